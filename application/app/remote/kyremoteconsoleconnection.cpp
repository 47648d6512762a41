// A remote console client's TCP connection on its own descriptor (GUI
// thread): bounded reading, the end of the client's sending kept apart from
// a lost connection, queued replies, and the bytes the client has not taken.

#include "kyremoteconsoleconnection.h"

#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtNetwork/QHostAddress>

#include <cerrno>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Bytes taken from the kernel per receive call.
constexpr int ConsoleReceiveChunk = 65536;

QString consolePeerText(int fd)
{
    sockaddr_storage peer{};
    socklen_t size = sizeof(peer);
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
        return QStringLiteral("(unknown)");
    quint16 port = 0;
    if (peer.ss_family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
    else if (peer.ss_family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
    return QHostAddress(reinterpret_cast<const sockaddr*>(&peer)).toString() + QLatin1Char(':')
        + QString::number(port);
}

} // namespace

KyRemoteConsoleConnection::KyRemoteConsoleConnection(int descriptor, int inputBufferBytes, QObject* parent)
    : QObject(parent), m_fd(descriptor), m_inputBufferBytes(inputBufferBytes)
{
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_fd, F_SETFD, FD_CLOEXEC);
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    m_peer = consolePeerText(m_fd);

    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &KyRemoteConsoleConnection::onReadable);
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &KyRemoteConsoleConnection::onWritable);
    m_check = new QTimer(this);
    m_check->setInterval(CheckIntervalMs);
    connect(m_check, &QTimer::timeout, this, &KyRemoteConsoleConnection::onCheck);
    m_lingerDeadline = new QTimer(this);
    m_lingerDeadline->setSingleShot(true);
    connect(m_lingerDeadline, &QTimer::timeout, this, [this]() {
        closeDescriptor();
        deleteLater();
    });
}

KyRemoteConsoleConnection::~KyRemoteConsoleConnection()
{
    closeDescriptor();
}

void KyRemoteConsoleConnection::closeDescriptor()
{
    if (m_fd < 0)
        return;
    // The notifiers go before their descriptor.
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    m_check->stop();
    m_lingerDeadline->stop();
    ::close(m_fd);
    m_fd = -1;
}

void KyRemoteConsoleConnection::fail()
{
    closeDescriptor();
    if (m_finishing) {
        deleteLater();
        return;
    }
    emit lost();
}

bool KyRemoteConsoleConnection::fillInput()
{
    char chunk[ConsoleReceiveChunk];
    while (m_fd >= 0 && !m_inputEnded) {
        // While finishing, input is read only to be dropped.
        const int room = m_finishing ? int(sizeof(chunk)) : m_inputBufferBytes - m_input.size();
        if (room <= 0)
            break;
        const ssize_t n = ::recv(m_fd, chunk, size_t(qMin<int>(room, int(sizeof(chunk)))), MSG_DONTWAIT);
        if (n > 0) {
            if (!m_finishing)
                m_input.append(chunk, int(n));
            continue;
        }
        if (n == 0) {
            m_inputEnded = true;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        fail();
        return false;
    }
    if (m_fd >= 0)
        m_readNotifier->setEnabled(!m_inputEnded && (m_finishing || m_input.size() < m_inputBufferBytes));
    return m_fd >= 0;
}

void KyRemoteConsoleConnection::onReadable()
{
    const int before = m_input.size();
    const bool endedBefore = m_inputEnded;
    if (!fillInput())
        return;
    updateChecks();
    if (m_finishing) {
        completeFinish();
        return;
    }
    if (m_input.size() != before || m_inputEnded != endedBefore)
        emit readyRead();
}

QByteArray KyRemoteConsoleConnection::read(int maxBytes)
{
    if (m_input.size() < maxBytes && !m_finishing && !fillInput())
        return QByteArray();
    const QByteArray taken = m_input.left(maxBytes);
    m_input.remove(0, taken.size());
    if (m_fd >= 0 && !m_inputEnded && m_input.size() < m_inputBufferBytes)
        m_readNotifier->setEnabled(true);
    updateChecks();
    return taken;
}

void KyRemoteConsoleConnection::write(const QByteArray& bytes)
{
    if (m_fd < 0 || m_finishing || bytes.isEmpty())
        return;
    if (m_outputOffset > 0 && m_outputOffset >= m_output.size() / 2) {
        m_output.remove(0, m_outputOffset);
        m_outputOffset = 0;
    }
    m_output.append(bytes);
    m_written += bytes.size();
    if (sendOutput())
        updateChecks();
}

bool KyRemoteConsoleConnection::sendOutput()
{
    while (m_fd >= 0 && m_outputOffset < m_output.size()) {
        const ssize_t n = ::send(m_fd, m_output.constData() + m_outputOffset, size_t(m_output.size() - m_outputOffset),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_outputOffset += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        fail();
        return false;
    }
    if (m_outputOffset >= m_output.size()) {
        m_output.clear();
        m_outputOffset = 0;
    }
    m_writeNotifier->setEnabled(bytesToWrite() > 0);
    return true;
}

void KyRemoteConsoleConnection::onWritable()
{
    const qint64 before = bytesToWrite();
    if (!sendOutput())
        return;
    updateChecks();
    if (m_finishing) {
        lookAtProgress();
        completeFinish();
        return;
    }
    if (bytesToWrite() < before)
        emit repliesTaken();
}

qint64 KyRemoteConsoleConnection::unsentBytes() const
{
    int queued = 0;
    if (m_fd < 0 || ::ioctl(m_fd, SIOCOUTQ, &queued) != 0)
        queued = 0;
    return bytesToWrite() + queued;
}

void KyRemoteConsoleConnection::setLowDelay(bool on)
{
    const int value = on ? 1 : 0;
    if (m_fd >= 0)
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value));
}

bool KyRemoteConsoleConnection::lookAtProgress()
{
    // What the client took: every byte queued minus those it has not taken.
    const qint64 taken = m_written - unsentBytes();
    if (taken <= m_taken)
        return false;
    m_taken = taken;
    if (m_finishing) {
        // Once its input has ended, a client is given time as long as it
        // takes replies.
        if (m_inputEnded && m_lingerDeadline->isActive())
            m_lingerDeadline->start();
        return true;
    }
    emit repliesTaken();
    return true;
}

void KyRemoteConsoleConnection::onCheck()
{
    if (m_fd < 0)
        return;
    if (m_inputEnded) {
        // Nothing shows a reset once the input has ended (the descriptor
        // stays readable) but the socket's error.
        int error = 0;
        socklen_t size = sizeof(error);
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0) {
            fail();
            return;
        }
    }
    lookAtProgress();
    updateChecks();
}

void KyRemoteConsoleConnection::updateChecks()
{
    if (m_fd < 0)
        return;
    const bool needed = m_inputEnded || m_finishing || bytesToWrite() > 0;
    if (needed && !m_check->isActive()) {
        // Progress counts from here.
        m_taken = qMax(m_taken, m_written - unsentBytes());
        m_check->start();
    } else if (!needed && m_check->isActive()) {
        m_check->stop();
    }
}

void KyRemoteConsoleConnection::finish(int lingerMs)
{
    if (m_finishing)
        return;
    m_finishing = true;
    m_input.clear();
    if (m_fd < 0) {
        deleteLater();
        return;
    }
    m_lingerDeadline->start(lingerMs);
    if (!fillInput())
        return;
    updateChecks();
    completeFinish();
}

void KyRemoteConsoleConnection::completeFinish()
{
    if (m_fd < 0 || bytesToWrite() > 0)
        return;
    if (!m_sendingShut) {
        // The end of the stream follows the replies.
        ::shutdown(m_fd, SHUT_WR);
        m_sendingShut = true;
    }
    if (m_inputEnded) {
        // Nothing unread: the kernel delivers what it holds and the end.
        closeDescriptor();
        deleteLater();
    }
}
