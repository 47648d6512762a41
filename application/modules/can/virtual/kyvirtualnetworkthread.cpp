#include "kyvirtualnetworkthread.h"

#include "kytimerbase.h"
#include "kyvirtualcandatagram.h"
#include "kyvirtualcandriver.h"
#include "kyvirtualcanudpsocket.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>

#include <poll.h>
#include <sys/socket.h>

KyVirtualNetworkThread::KyVirtualNetworkThread(quint16 port, const QHostAddress& destination,
                                               KyVirtualCANDriver* driver)
    : m_port(port), m_destination(destination), m_socket(new KyVirtualCANUDPSocket), m_driver(driver)
{
}

KyVirtualNetworkThread::~KyVirtualNetworkThread()
{
    // A thread that never ran still owns its socket.
    delete m_socket;
}

bool KyVirtualNetworkThread::bindSocket()
{
    QMutexLocker lock(&m_mutex);
    if (!m_socket->bind(QHostAddress::AnyIPv4, m_port, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        qWarning().noquote() << QStringLiteral("ERROR: failed to bind socket - ") + m_socket->errorString();
        return false;
    }
    m_hostId = qint64(quintptr(this)) ^ qint64(QCoreApplication::applicationPid())
        ^ KyTimerBase::getCurrentTimeInUs();
    m_socket->moveToThread(this);
    return true;
}

void KyVirtualNetworkThread::broadcastFrame(quint32 id, const quint8* data, quint32 length, quint32 flags,
                                            const QString& network)
{
    KyVirtualCANDatagram datagram;
    datagram.hostId = quint64(m_hostId);
    datagram.id = id;
    datagram.flags = flags;
    datagram.length = qMin<quint32>(length, KyVirtualCANDatagram::MaxDataLength);
    if (datagram.length > 0)
        memcpy(datagram.data, data, datagram.length);
    datagram.network = network;
    const QByteArray bytes = datagram.encode();

    QMutexLocker lock(&m_mutex);
    if (!m_socket)
        return;
    if (m_socket->writeDatagramDirect(bytes.constData(), bytes.size(), m_destination, m_port) < 0)
        qWarning().noquote() << QStringLiteral("ERROR: failed to broadcast UDP packet ") + m_socket->lastSendError();
}

void KyVirtualNetworkThread::stopThread()
{
    m_running.store(false);
    wait();
}

void KyVirtualNetworkThread::run()
{
    const int fd = int(m_socket->socketDescriptor());
    while (m_running.load()) {
        pollfd p;
        p.fd = fd;
        p.events = POLLIN;
        p.revents = 0;
        const int ready = ::poll(&p, 1, 100);
        if (ready <= 0 || !(p.revents & POLLIN))
            continue;
        receiveOne(fd);
    }
    QMutexLocker lock(&m_mutex);
    delete m_socket;
    m_socket = nullptr;
}

void KyVirtualNetworkThread::receiveOne(int fd)
{
    const qint64 receptionTime = KyTimerBase::getCurrentTimeInUs();
    // One byte more than a datagram, so that a longer one shows as longer;
    // MSG_TRUNC reports the real size of anything bigger still.
    char buffer[KyVirtualCANDatagram::Size + 1];
    const ssize_t size = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT | MSG_TRUNC);
    if (size != KyVirtualCANDatagram::Size)
        return;
    KyVirtualCANDatagram datagram;
    if (!KyVirtualCANDatagram::decode(QByteArray::fromRawData(buffer, int(size)), datagram))
        return;
    if (qint64(datagram.hostId) == m_hostId)
        return; // our own frame, already delivered in-process
    m_driver->deliverFromNetwork(receptionTime, datagram.id, datagram.data, datagram.length, datagram.flags,
                                 datagram.network);
}
