#ifndef KYFRAMEFORMAT_H
#define KYFRAMEFORMAT_H

// Helpers shared by the bus frame records (CAN, CAN FD, LIN, FlexRay): the
// payload copy, cached trace texts, the application time column, hex byte
// texts, fixed-size records of packet logs and their field encoding. Each
// record keeps its own layout and texts; these are the pieces they share
// (the common fields and accessors are KyBusFrameData's).

#include "kydata.h"
#include "kylib_global.h"
#include "kyreference.h"

#include <QtCore/QDataStream>
#include <QtCore/QString>
#include <QtCore/QtEndian>

#include <cstddef>
#include <cstring>

class KySource;

namespace KyFrameFormat {

// Copies count bytes of src (none when src is null) to the front of the
// payload and zeroes the rest. count must not exceed N.
template <std::size_t N>
inline void setPayload(uchar (&payload)[N], const void* src, std::size_t count)
{
    if (src)
        std::memcpy(payload, src, count);
    else
        count = 0;
    std::memset(payload + count, 0, N - count);
}

// The records' trace texts are computed on first request and cached: an
// empty slot is filled with make() and returned. A text that comes out empty
// is computed again on the next request.
template <typename Make>
inline const QString& cachedText(QString& slot, Make make)
{
    if (slot.isEmpty())
        slot = make();
    return slot;
}

// count bytes as "%02x", separated by one blank; empty for count <= 0.
KYLIB_EXPORT QString hexBytes(const uchar* data, int count);
// KyTimerBase::formatTime of the time stamp less the source's presentation
// time offset (no offset without source).
KYLIB_EXPORT QString applicationTimeText(qint64 timeStampInUs, const KySource* source);

// Reads one whole fixed-size record of size bytes into buf. False at the
// stream's end, and false with the stream status ReadPastEnd for a record
// cut short. A record is always taken whole, so one with an invalid field
// never shifts the records after it.
KYLIB_EXPORT bool readRecord(QDataStream& stream, uchar* buf, int size);

// The next record Record::read accepts: the ones it refuses (null with the
// stream still Ok, their bytes consumed) are skipped. Null at the stream's
// end or once the stream fails.
template <typename Record>
KyReference<KyData> readNextValidRecord(QDataStream& stream)
{
    for (;;) {
        KyReference<KyData> record(Record::read(stream));
        if (stream.status() != QDataStream::Ok)
            return KyReference<KyData>();
        if (record || stream.atEnd())
            return record;
    }
}

// Fixed-size field encoding in the given byte order; p moves past the field.
template <typename T>
inline void put(uchar*& p, T value, bool bigEndian)
{
    if (bigEndian)
        qToBigEndian<T>(value, p);
    else
        qToLittleEndian<T>(value, p);
    p += sizeof(T);
}

template <typename T>
inline T take(const uchar*& p, bool bigEndian)
{
    const T v = bigEndian ? qFromBigEndian<T>(p) : qFromLittleEndian<T>(p);
    p += sizeof(T);
    return v;
}

} // namespace KyFrameFormat

#endif // KYFRAMEFORMAT_H
