#ifndef KYCANFRAMEFORMAT_P_H
#define KYCANFRAMEFORMAT_P_H

// Internal helpers shared by the CAN and CAN FD frame records: payload
// handling, trace texts, script values, equality and the fixed record layout
// of packet log data files. Not exported.

#include "kydata.h"

#include <QtCore/QDataStream>
#include <QtCore/QString>
#include <QtCore/QtEndian>
#include <QtScript/QScriptEngine>
#include <QtScript/QScriptValue>

#include <cstddef>
#include <cstring>

class KySource;

namespace KyCANFrameFormat {

// CAN flag word bits used by the texts.
enum : quint32 {
    FlagRemote = 0x00000001,
    FlagExtended = 0x00000004,
    FlagWakeUp = 0x00000008,
    FlagNERR = 0x00000010,
    FlagErrorFrame = 0x00000020,
    FlagTxAck = 0x00000040,
    FlagHwOverrun = 0x00000200,
    FlagSwOverrun = 0x00000400,
    FlagErrorMask = 0x0000F900,
    FlagStatus = 0x00010000,
    FlagFDF = 0x00080000,
    FlagBRS = 0x00100000
};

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

// Nine-character flags column.
QString flagsText(quint32 flags, bool canFd);
// Status report of an error frame with FlagStatus (driver status).
QString statusText(quint32 id, const uchar* data);
// count bytes as "%02x", separated by one blank.
QString hexBytes(const uchar* data, int count);
// Identifier as "%08x", followed by "x" for an extended frame.
QString idText(quint32 id, quint32 flags);
// Length as "%4d".
QString dlcText(uint length);
// KyTimerBase::formatTime of the time stamp less the source's presentation
// time offset (no offset without source).
QString applicationTimeText(qint64 timeStampInUs, const KySource* source);
// Statistics records: status flag and top 8 identifier bits 0xC0.
inline bool isStatistic(quint32 id, quint32 flags)
{
    return (flags & FlagStatus) && (id >> 24) == 0xC0;
}

// Record is KyCANFrameData or KyCANFDFrameData.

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

// Fixed-size field encoding in the stream's byte order.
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

// The 25 bytes that start both record layouts.
struct RecordHead
{
    qint64 time;
    qint64 deviceTime;
    quint32 flags;
    quint32 id;
    uint length;
};

inline void writeHead(uchar* buf, const RecordHead& h, bool bigEndian)
{
    uchar* p = buf;
    put<qint64>(p, h.time, bigEndian);
    put<qint64>(p, h.deviceTime, bigEndian);
    put<qint32>(p, qint32(h.flags), bigEndian);
    put<qint32>(p, qint32(h.id), bigEndian);
    *p = uchar(h.length);
}

// Reads the 25 head bytes; bytes missing at the stream's end read as 0 (the
// stream's status tells the caller).
inline RecordHead readHead(QDataStream& stream)
{
    uchar buf[25] = {};
    stream.readRawData(reinterpret_cast<char*>(buf), int(sizeof(buf)));
    const bool be = stream.byteOrder() == QDataStream::BigEndian;
    const uchar* p = buf;
    RecordHead h;
    h.time = take<qint64>(p, be);
    h.deviceTime = take<qint64>(p, be);
    h.flags = quint32(take<qint32>(p, be));
    h.id = quint32(take<qint32>(p, be));
    h.length = *p;
    return h;
}

} // namespace KyCANFrameFormat

#endif // KYCANFRAMEFORMAT_P_H
