#ifndef KYFRAMEFORMAT_H
#define KYFRAMEFORMAT_H

// Helpers shared by the bus frame records (CAN, CAN FD, LIN, FlexRay): the
// payload copy, cached trace texts, the application time column, hex byte
// texts, fixed-size records of packet logs and their field encoding, and
// equality and script values of the records with a device time stamp. Each
// record keeps its own layout and texts; these are the pieces they share.

#include "kydata.h"
#include "kylib_global.h"
#include "kyreference.h"

#include <QtCore/QDataStream>
#include <QtCore/QString>
#include <QtCore/QtEndian>
#include <QtScript/QScriptEngine>
#include <QtScript/QScriptValue>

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

// Record is a frame record with getTimeStampInUs, getDeviceTimeStampInUs,
// getId, getFlags, size, data and MaxLength (CAN, CAN FD and LIN frames).

// Whether other is a record of the same kind (typeId) with the same times,
// identifier, flags, length and all Record::MaxLength payload bytes.
template <typename Record>
inline bool sameFrame(const Record& record, const KyData* other, quint64 typeId)
{
    if (!other || other->getTypeID() != typeId)
        return false;
    const auto& o = static_cast<const Record&>(*other);
    return o.getTimeStampInUs() == record.getTimeStampInUs()
        && o.getDeviceTimeStampInUs() == record.getDeviceTimeStampInUs() && o.getId() == record.getId()
        && o.getFlags() == record.getFlags() && o.size() == record.size()
        && std::memcmp(o.data(), record.data(), Record::MaxLength) == 0;
}

// [time, device time, flags, id, data]; data is an array of Record::MaxLength
// entries of which the first size() are set.
template <typename Record>
inline QScriptValue frameScriptValue(QScriptEngine* engine, const Record& record)
{
    QScriptValue array = engine->newArray(5);
    array.setProperty(0, QScriptValue(double(record.getTimeStampInUs())));
    array.setProperty(1, QScriptValue(double(record.getDeviceTimeStampInUs())));
    array.setProperty(2, QScriptValue(uint(record.getFlags())));
    array.setProperty(3, QScriptValue(uint(record.getId())));
    QScriptValue bytes = engine->newArray(Record::MaxLength);
    const uchar* data = record.data();
    for (quint32 i = 0; i < record.size(); ++i)
        bytes.setProperty(i, QScriptValue(uint(data[i])));
    array.setProperty(4, bytes);
    return array;
}

} // namespace KyFrameFormat

#endif // KYFRAMEFORMAT_H
