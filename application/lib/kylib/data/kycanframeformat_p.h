#ifndef KYCANFRAMEFORMAT_P_H
#define KYCANFRAMEFORMAT_P_H

// Internal helpers shared by the CAN and CAN FD frame records: trace texts
// and the fixed record layout of packet log data files. Not exported.

#include <QtCore/QDataStream>
#include <QtCore/QString>
#include <QtCore/QtEndian>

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

// Nine-character flags column.
QString flagsText(quint32 flags, bool canFd);
// Status report of an error frame with FlagStatus (driver status).
QString statusText(quint32 id, const uchar* data);
// count bytes as "%02x", separated by one blank.
QString hexBytes(const uchar* data, int count);
// Statistics records: status flag and top 8 identifier bits 0xC0.
inline bool isStatistic(quint32 id, quint32 flags)
{
    return (flags & FlagStatus) && (id >> 24) == 0xC0;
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
