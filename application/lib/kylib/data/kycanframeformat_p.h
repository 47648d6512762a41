#ifndef KYCANFRAMEFORMAT_P_H
#define KYCANFRAMEFORMAT_P_H

// Internal helpers of the CAN and CAN FD frame records: their flag, status,
// identifier and length texts and the head their packet log records share.
// Not exported; what all frame records share is in kyframeformat.h.

#include "kydata.h"
#include "kyframeformat.h"

#include <QtCore/QDataStream>
#include <QtCore/QString>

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

// The helpers every frame record uses, under this namespace for the CAN
// records' code.
using KyFrameFormat::cachedText;
using KyFrameFormat::hexBytes;
using KyFrameFormat::put;
using KyFrameFormat::setPayload;
using KyFrameFormat::take;

// Nine-character flags column.
QString flagsText(quint32 flags, bool canFd);
// Status report of an error frame with FlagStatus (driver status).
QString statusText(quint32 id, const uchar* data);
// Identifier as "%08x", followed by "x" for an extended frame.
QString idText(quint32 id, quint32 flags);
// Length as "%4d".
QString dlcText(uint length);
// Statistics records: status flag and top 8 identifier bits 0xC0.
inline bool isStatistic(quint32 id, quint32 flags)
{
    return (flags & FlagStatus) && (id >> 24) == 0xC0;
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
