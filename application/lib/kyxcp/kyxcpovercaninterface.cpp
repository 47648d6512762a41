// XCP on CAN: framing of packets into classic CAN frames; worker thread.
#include "kyxcpovercaninterface.h"

#include "kycaninterface.h"
#include "kytimerbase.h"

namespace {

constexpr quint32 ExtendedIdBit = 0x80000000u;
constexpr quint32 RemoteFrame = 0x1;
constexpr quint32 StandardFrame = 0x2;
constexpr quint32 ExtendedFrame = 0x4;
constexpr quint32 ErrorFrame = 0x20;
// A read of the receive wait: a stop request is seen within one.
constexpr qint64 CanReadSliceInMs = 100;

} // namespace

KyXCPOverCANInterface::KyXCPOverCANInterface(KyCANInterface* can, quint32 transmitId, quint32 receiveId,
                                             bool padding)
    : KyXCPOverCANInterface(can, transmitId, receiveId, padding, 8)
{
}

KyXCPOverCANInterface::KyXCPOverCANInterface(KyCANInterface* can, quint32 transmitId, quint32 receiveId,
                                             bool padding, int maxPacketLength)
    : KyXCPInterface(maxPacketLength, true)
    , m_can(can)
    , m_transmitId(transmitId)
    , m_receiveId(receiveId)
    , m_padding(padding)
{
    Q_ASSERT(m_can);
}

KyXCPOverCANInterface::~KyXCPOverCANInterface() = default;

bool KyXCPOverCANInterface::open()
{
    return true;
}

bool KyXCPOverCANInterface::close()
{
    return true;
}

int KyXCPOverCANInterface::receive(QByteArray& packet, qint64& timeInUs, int timeoutInMs)
{
    const qint64 deadline = KyTimerBase::getCurrentTimeInUs() + qint64(timeoutInMs) * 1000;
    const quint32 wanted = m_receiveId & ~ExtendedIdBit;
    // 0x123 standard and 0x123 extended are two identifiers.
    const bool wantedExtended = (m_receiveId & ExtendedIdBit) != 0;
    qint64 remaining = timeoutInMs;
    do {
        quint32 id = 0;
        quint32 flags = 0;
        QByteArray data;
        qint64 time = 0;
        const int result = m_can->canRead(id, data, flags, time, int(qBound<qint64>(0, remaining, CanReadSliceInMs)));
        if (result == ReceiveTimeout && !isActive())
            return ReceiveTimeout;
        if (result != 0 && result != ReceiveTimeout)
            return result;
        if (result == 0 && id == wanted && ((flags & ExtendedFrame) != 0) == wantedExtended
            && !(flags & (RemoteFrame | ErrorFrame))) {
            packet = data;
            timeInUs = time;
            return 0;
        }
        remaining = (deadline - KyTimerBase::getCurrentTimeInUs()) / 1000;
    } while (remaining > 0);
    return ReceiveTimeout;
}

int KyXCPOverCANInterface::send(const QByteArray& packet, int timeoutInMs)
{
    QByteArray bytes = packet;
    if (m_padding && bytes.size() < 8)
        bytes.append(QByteArray(8 - bytes.size(), '\0'));
    return sendFrame(bytes, 0, timeoutInMs);
}

int KyXCPOverCANInterface::sendFrame(const QByteArray& bytes, quint32 extraFlags, int timeoutInMs)
{
    const quint32 flags = ((m_transmitId & ExtendedIdBit) ? ExtendedFrame : StandardFrame) | extraFlags;
    return m_can->canSend(m_transmitId & ~ExtendedIdBit, bytes, flags, timeoutInMs);
}
