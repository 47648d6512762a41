// KyTCPSocketWrapper: reads on the worker thread; writeDirect on the sending
// thread goes straight to the descriptor so that it never touches the socket
// object's buffers, which the worker uses at the same time.
#include "kytcpsocketwrapper.h"

#include "kytimerbase.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

KyTCPSocketWrapper::KyTCPSocketWrapper(QTcpSocket* socket)
    : m_socket(socket)
{
}

KyTCPSocketWrapper::~KyTCPSocketWrapper()
{
    delete m_socket;
}

QAbstractSocket::SocketError KyTCPSocketWrapper::error() const
{
    return m_socket->error();
}

QString KyTCPSocketWrapper::errorString() const
{
    // Kept after the close too: the error records carry it.
    return m_socket->errorString();
}

qint64 KyTCPSocketWrapper::bytesAvailable() const
{
    return m_socket->bytesAvailable();
}

bool KyTCPSocketWrapper::waitForReadyRead(int ms)
{
    return m_socket->waitForReadyRead(ms);
}

qint64 KyTCPSocketWrapper::read(char* data, qint64 max)
{
    if (!m_socket->isOpen())
        return -1;
    return m_socket->read(data, max);
}

bool KyTCPSocketWrapper::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

qint64 KyTCPSocketWrapper::writeDirect(const QByteArray& bytes, int timeoutMs)
{
    const qintptr fd = m_socket->socketDescriptor();
    if (fd < 0)
        return -1;
    const qint64 deadline = KyTimerBase::getCurrentTimeInMs() + timeoutMs;
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::send(int(fd), bytes.constData() + written, size_t(bytes.size() - written),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return written > 0 ? written : -1;
        // The kernel's send buffer is full: wait for room until the deadline.
        const qint64 left = deadline - KyTimerBase::getCurrentTimeInMs();
        if (left <= 0)
            break;
        pollfd p{int(fd), POLLOUT, 0};
        if (::poll(&p, 1, int(left)) < 0 && errno != EINTR)
            break;
    }
    return written;
}

void KyTCPSocketWrapper::shutdownDirect()
{
    const qintptr fd = m_socket->socketDescriptor();
    if (fd >= 0)
        ::shutdown(int(fd), SHUT_RDWR);
}
