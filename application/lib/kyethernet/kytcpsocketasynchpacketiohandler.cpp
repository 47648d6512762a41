// KyTCPSocketAsynchPacketIOHandler: records of what arrives. Worker thread.
#include "kytcpsocketasynchpacketiohandler.h"

#include "kyabstracttcpsocketwrapper.h"
#include "kydata.h"
#include "kytimerbase.h"

KyTCPSocketAsynchPacketIOHandler::KyTCPSocketAsynchPacketIOHandler() = default;

KyTCPSocketAsynchPacketIOHandler::~KyTCPSocketAsynchPacketIOHandler() = default;

KyReference<KyData> KyTCPSocketAsynchPacketIOHandler::extractPacket(KyTimerBase* clock, QByteArray& input,
                                                                    int& flags)
{
    m_pending.append(input);
    input.clear();
    if (m_pending.isEmpty())
        return {};
    return createPacketData(clock, flags);
}

KyReference<KyData> KyTCPSocketAsynchPacketIOHandler::readPacket(KyAbstractTCPSocketWrapper* socket, int timeoutMs,
                                                                 KyTimerBase* clock, bool& error)
{
    const qint64 deadline = KyTimerBase::getCurrentTimeInMs() + timeoutMs;
    if (!waitForBytes(socket, deadline))
        return {};
    const qint64 available = qMax<qint64>(socket->bytesAvailable(), 1);
    QByteArray bytes(int(available), Qt::Uninitialized);
    const qint64 n = socket->read(bytes.data(), available);
    if (n < 0) {
        if (isClosed(socket))
            return createPacketData(clock, Received | StreamEnd | Disconnection);
        takeSocketFailure(socket, error);
        return createPacketData(clock, Received | StreamEnd | Message);
    }
    bytes.resize(int(n));
    int flags = Received;
    return extractPacket(clock, bytes, flags);
}
