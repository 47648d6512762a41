// KyTCPSocketIOHandler: record creation and the helpers the framings share.
// Worker thread (createSentPacketData: the sending thread).
#include "kytcpsocketiohandler.h"

#include "kyabstracttcpsocketwrapper.h"
#include "kytcpdata.h"
#include "kytimerbase.h"

KyTCPSocketIOHandler::KyTCPSocketIOHandler() = default;

KyTCPSocketIOHandler::~KyTCPSocketIOHandler() = default;

KyReference<KyData> KyTCPSocketIOHandler::createPacketData(KyTimerBase* clock, int flags)
{
    QByteArray payload;
    payload.swap(m_pending);
    if (flags & Received)
        receivedBytes += payload.size();
    if (flags & Transmitted)
        transmittedBytes += payload.size();
    const qint64 now = clock->elapsedInUs();
    return KyReference<KyData>(
        new KyTCPData(peerPort, localPort, peerAddress, localAddress, uint(flags), payload, now, now));
}

KyReference<KyData> KyTCPSocketIOHandler::createSentPacketData(KyTimerBase* clock, const QByteArray& bytes)
{
    transmittedBytes += bytes.size();
    const qint64 now = clock->elapsedInUs();
    return KyReference<KyData>(
        new KyTCPData(peerPort, localPort, peerAddress, localAddress, uint(Transmitted), bytes, now, now));
}

void KyTCPSocketIOHandler::takeSocketFailure(KyAbstractTCPSocketWrapper* socket, bool& error)
{
    ++errorCount;
    error = true;
    m_pending = socket->errorString().toUtf8();
}

bool KyTCPSocketIOHandler::isClosed(KyAbstractTCPSocketWrapper* socket)
{
    return socket->error() == QAbstractSocket::RemoteHostClosedError;
}

bool KyTCPSocketIOHandler::waitForBytes(KyAbstractTCPSocketWrapper* socket, qint64 deadline)
{
    if (socket->bytesAvailable() > 0)
        return true;
    // waitForReadyRead also fails when the peer closes; the read that follows
    // then returns -1 and reports the close.
    if (!socket->isConnected())
        return true;
    const qint64 left = deadline - KyTimerBase::getCurrentTimeInMs();
    if (left <= 0)
        return false;
    if (socket->waitForReadyRead(int(left)))
        return true;
    return !socket->isConnected();
}
