// KyTCPSocketClientHandler: connect, read, reconnect. Capturing thread; the
// socket signals arrive during the handler's waits.
#include "kytcpsocketclienthandler.h"

#include "kydata.h"
#include "kytcpdata.h"
#include "kytcpsocket.h"
#include "kytcpsocketiohandler.h"
#include "kytcpsocketsource.h"
#include "kytcpsocketsourceprivate.h"
#include "kytcpsocketwrapper.h"
#include "kytimerbase.h"

#include <QtNetwork/QHostInfo>

KyTCPSocketClientHandler::KyTCPSocketClientHandler(KyTCPSocketSourcePrivate* owner)
    : KyTCPSocketHandler(owner)
    , m_io(owner->createIOHandler())
    , m_reconnectTimer(new QTimer(this))
{
    qRegisterMetaType<QAbstractSocket::SocketError>();
    m_reconnectTimer->setSingleShot(true);
}

KyTCPSocketClientHandler::~KyTCPSocketClientHandler()
{
    m_io = nullptr;
    // Deleting the socket closes the connection; its signals must not reach
    // this half-destroyed handler.
    if (m_wrapper)
        m_wrapper->socket()->disconnect(this);
    m_wrapper = nullptr;
}

bool KyTCPSocketClientHandler::setupHandler()
{
    auto* socket = new KyTCPSocket();
    m_wrapper = KyReference<KyTCPSocketWrapper>(new KyTCPSocketWrapper(socket));
    connect(socket, &QAbstractSocket::connected, this, &KyTCPSocketClientHandler::onSocketConnected);
    connect(socket, &QAbstractSocket::disconnected, this, &KyTCPSocketClientHandler::onSocketDisconnected);
    connect(socket, &QAbstractSocket::errorOccurred, this,
            &KyTCPSocketClientHandler::onSocketError);
    return true;
}

bool KyTCPSocketClientHandler::connectToPeer()
{
    m_error = false;
    const QString host = m_owner->clientAddress;
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.addresses().isEmpty()) {
        m_owner->source->logMessage(QStringLiteral("ERROR: failed to resolve network address: ") + host);
        return false;
    }
    m_attemptAddress = info.addresses().first();
    // Until the connection is made this stands for the peer's address.
    m_io->localAddress = m_attemptAddress;
    m_wrapper->socket()->connectToHost(m_attemptAddress, m_owner->port, QIODevice::ReadWrite);
    return true;
}

KyReference<KyData> KyTCPSocketClientHandler::captureData(int timeoutMs, KyTimerBase* clock, bool& error)
{
    QTcpSocket* socket = m_wrapper->socket();
    if (socket->state() == QAbstractSocket::ConnectedState)
        return m_io->readPacket(m_wrapper.get(), timeoutMs, clock, error);

    if (m_reconnectTimer->isActive()) {
        waitFor(timeoutMs, [this] { return !m_reconnectTimer->isActive(); });
        if (m_reconnectTimer->isActive())
            return {};
    }
    if (socket->state() == QAbstractSocket::UnconnectedState && !connectToPeer()) {
        error = true;
        return {};
    }
    waitFor(timeoutMs, [this, socket] { return m_error || socket->state() == QAbstractSocket::ConnectedState; });

    if (m_error) {
        m_reconnectTimer->start(ReconnectDelayMs);
        ++m_io->errorCount;
        error = true;
        const qint64 now = clock->elapsedInUs();
        return KyReference<KyData>(new KyTCPData(0, m_owner->port, QHostAddress(), m_attemptAddress,
                                                 uint(KyTCPSocketIOHandler::Message),
                                                 socket->errorString().toUtf8(), now, now));
    }
    if (socket->state() == QAbstractSocket::ConnectedState) {
        const qint64 now = clock->elapsedInUs();
        return KyReference<KyData>(new KyTCPData(m_io->localPort, m_io->peerPort, m_io->localAddress,
                                                 m_io->peerAddress, uint(KyTCPSocketIOHandler::Connection),
                                                 QByteArray(), now, now));
    }
    return {};
}

void KyTCPSocketClientHandler::onSocketConnected()
{
    QTcpSocket* socket = m_wrapper->socket();
    qCDebug(kyEthernet) << "TCP client connected to" << socket->peerAddress() << socket->peerPort();
    m_io->peerPort = m_owner->port;
    m_io->localPort = socket->localPort();
    m_io->peerAddress = socket->peerAddress();
    m_io->localAddress = socket->localAddress();
    emit m_owner->source->socketConnected();
}

void KyTCPSocketClientHandler::onSocketDisconnected()
{
    qCDebug(kyEthernet) << "TCP client disconnected";
    emit m_owner->source->socketDisconnected();
}

void KyTCPSocketClientHandler::onSocketError(QAbstractSocket::SocketError)
{
    m_error = true;
}

KyReference<KyData> KyTCPSocketClientHandler::sendData(KyTimerBase* clock, const QByteArray& bytes, bool& complete)
{
    complete = false;
    if (!isConnected())
        return {};
    const qint64 written = m_wrapper->writeDirect(bytes, SendTimeoutMs);
    if (written <= 0)
        return {};
    complete = written == bytes.size();
    return m_io->createSentPacketData(clock, complete ? bytes : bytes.left(int(written)));
}

void KyTCPSocketClientHandler::updateStatistics()
{
    emitStatistics(m_io.get());
}

bool KyTCPSocketClientHandler::isConnected()
{
    return m_wrapper && m_wrapper->isConnected();
}

QString KyTCPSocketClientHandler::getLastErrorString()
{
    return m_wrapper ? m_wrapper->errorString() : QString();
}

void KyTCPSocketClientHandler::dropConnection()
{
    if (m_wrapper)
        m_wrapper->shutdownDirect();
}
