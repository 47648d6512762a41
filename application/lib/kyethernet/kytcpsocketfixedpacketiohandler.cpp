// KyTCPSocketFixedPacketIOHandler: fixed-size framing. Worker thread.
#include "kytcpsocketfixedpacketiohandler.h"

#include "kyabstracttcpsocketwrapper.h"
#include "kydata.h"
#include "kytimerbase.h"

KyTCPSocketFixedPacketIOHandler::KyTCPSocketFixedPacketIOHandler(int packetSize)
    : m_packetSize(qMax(1, packetSize))
{
}

KyTCPSocketFixedPacketIOHandler::~KyTCPSocketFixedPacketIOHandler() = default;

KyReference<KyData> KyTCPSocketFixedPacketIOHandler::readPacket(KyAbstractTCPSocketWrapper* socket, int timeoutMs,
                                                                KyTimerBase* clock, bool& error)
{
    const qint64 deadline = KyTimerBase::getCurrentTimeInMs() + timeoutMs;
    while (m_pending.size() < m_packetSize) {
        if (!waitForBytes(socket, deadline))
            return {};
        const int missing = m_packetSize - m_pending.size();
        const int old = m_pending.size();
        m_pending.resize(m_packetSize);
        const qint64 n = socket->read(m_pending.data() + old, missing);
        m_pending.resize(old + int(qMax<qint64>(n, 0)));
        if (n < 0) {
            if (isClosed(socket))
                return createPacketData(clock, Disconnection | StreamEnd);
            takeSocketFailure(socket, error);
            return createPacketData(clock, Message | StreamEnd);
        }
        if (KyTimerBase::getCurrentTimeInMs() >= deadline && m_pending.size() < m_packetSize)
            return {};
    }
    return createPacketData(clock, Received);
}

KyReference<KyData> KyTCPSocketFixedPacketIOHandler::extractPacket(KyTimerBase* clock, QByteArray& input, int& flags)
{
    const int missing = m_packetSize - m_pending.size();
    if (input.size() < missing) {
        if (!(flags & Disconnection))
            return {};
        m_pending.append(input);
        input.clear();
        if (m_pending.isEmpty())
            return {};
        const int recordFlags = flags | StreamEnd;
        flags &= ~Disconnection;
        return createPacketData(clock, recordFlags);
    }
    m_pending.append(input.constData(), missing);
    input.remove(0, missing);
    return createPacketData(clock, flags);
}
