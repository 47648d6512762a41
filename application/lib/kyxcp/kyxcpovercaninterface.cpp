// XCP on CAN: framing of packets into classic CAN frames; worker thread.
#include "kyxcpovercaninterface.h"

#include "kycaninterface.h"
#include "kytimerbase.h"

namespace {

constexpr quint32 ExtendedIdBit = 0x80000000u;
constexpr quint32 StandardFrame = 0x2;
constexpr quint32 ExtendedFrame = 0x4;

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
    qint64 remaining = timeoutInMs;
    do {
        quint32 id = 0;
        quint32 flags = 0;
        QByteArray data;
        qint64 time = 0;
        const int result = m_can->canRead(id, data, flags, time, int(qMax<qint64>(remaining, 0)));
        if (result != 0)
            return result;
        if (id == wanted) {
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
