// KyTCPSocketServerHandler: listen, serve the latest client. Capturing thread;
// new connections arrive during the handler's waits.
#include "kytcpsocketserverhandler.h"

#include "kydata.h"
#include "kytcpdata.h"
#include "kytcpsocketiohandler.h"
#include "kytcpsocketsource.h"
#include "kytcpsocketsourceprivate.h"
#include "kytcpsocketwrapper.h"
#include "kytimerbase.h"

#include <QtCore/QMutexLocker>
#include <QtNetwork/QHostInfo>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

KyTCPSocketServerHandler::KyTCPSocketServerHandler(KyTCPSocketSourcePrivate* owner)
    : KyTCPSocketHandler(owner)
    , m_server(new QTcpServer(this))
    , m_io(owner->createIOHandler())
{
}

KyTCPSocketServerHandler::~KyTCPSocketServerHandler()
{
    m_io = nullptr;
    m_connection = nullptr;
}

bool KyTCPSocketServerHandler::setupHandler()
{
    const QString host = m_owner->listenAddress;
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.addresses().isEmpty()) {
        m_owner->source->logMessage(QStringLiteral("ERROR: failed to resolve network address: ") + host);
        return false;
    }
    connect(m_server, &QTcpServer::newConnection, this, &KyTCPSocketServerHandler::onNewConnection);
    if (!m_server->listen(info.addresses().first(), m_owner->port)) {
        m_owner->source->logMessage(QStringLiteral("ERROR: failed to start TCP server: ") + host);
        return false;
    }
    return true;
}

quint16 KyTCPSocketServerHandler::serverPort() const
{
    return m_server->serverPort();
}

KyTCPSocketServerHandler::Event KyTCPSocketServerHandler::currentEndpoints(int flags) const
{
    return Event{flags, m_io->peerPort, m_io->localPort, m_io->peerAddress, m_io->localAddress};
}

KyReference<KyData> KyTCPSocketServerHandler::eventRecord(KyTimerBase* clock, const Event& event) const
{
    const qint64 now = clock->elapsedInUs();
    return KyReference<KyData>(new KyTCPData(event.peerPort, event.localPort, event.peerAddress,
                                             event.localAddress, uint(event.flags), QByteArray(), now, now));
}

void KyTCPSocketServerHandler::onNewConnection()
{
    QMutexLocker locker(&m_owner->mutex);
    QTcpSocket* socket = m_server->nextPendingConnection();
    if (!socket)
        return;
    socket->setParent(nullptr);
    const bool takeover = !m_connection.isNull();
    if (takeover)
        m_events.append(currentEndpoints(KyTCPSocketIOHandler::Disconnection));
    // Releasing the previous wrapper deletes its socket, which closes it.
    m_connection = KyReference<KyTCPSocketWrapper>(new KyTCPSocketWrapper(socket));
    m_io->localPort = m_owner->port;
    m_io->peerPort = socket->peerPort();
    m_io->localAddress = socket->localAddress();
    m_io->peerAddress = socket->peerAddress();
    m_events.append(currentEndpoints(KyTCPSocketIOHandler::Connection));
    locker.unlock();
    if (takeover)
        m_owner->source->logMessage(QStringLiteral("INFO: TCP client %1:%2 took over the server connection")
                                        .arg(socket->peerAddress().toString())
                                        .arg(socket->peerPort()));
}

KyReference<KyData> KyTCPSocketServerHandler::captureData(int timeoutMs, KyTimerBase* clock, bool& error)
{
    // readPacket blocks on the current connection only; a client waiting to
    // take over is accepted here.
    if (m_connection)
        m_server->waitForNewConnection(0);
    if (!m_events.isEmpty())
        return eventRecord(clock, m_events.takeFirst());

    if (m_connection && !m_connection->isConnected()) {
        KyReference<KyData> record = m_io->readPacket(m_connection.get(), 0, clock, error);
        if (!record)
            record = eventRecord(clock, currentEndpoints(KyTCPSocketIOHandler::Disconnection));
        QMutexLocker locker(&m_owner->mutex);
        m_connection = nullptr;
        return record;
    }
    if (m_connection)
        return m_io->readPacket(m_connection.get(), timeoutMs, clock, error);

    if (!waitFor(timeoutMs, [this] { return !m_events.isEmpty(); }))
        return {};
    return eventRecord(clock, m_events.takeFirst());
}

KyReference<KyData> KyTCPSocketServerHandler::sendData(KyTimerBase* clock, const QByteArray& bytes, bool& complete)
{
    complete = false;
    if (!isConnected())
        return {};
    const qint64 written = m_connection->writeDirect(bytes, SendTimeoutMs);
    if (written <= 0)
        return {};
    complete = written == bytes.size();
    return m_io->createSentPacketData(clock, complete ? bytes : bytes.left(int(written)));
}

void KyTCPSocketServerHandler::updateStatistics()
{
    emitStatistics(m_io.get());
}

bool KyTCPSocketServerHandler::isConnected()
{
    return m_connection && m_connection->isConnected();
}

QString KyTCPSocketServerHandler::getLastErrorString()
{
    return m_connection ? m_connection->errorString() : QString();
}

void KyTCPSocketServerHandler::dropConnection()
{
    if (m_connection)
        m_connection->shutdownDirect();
}
