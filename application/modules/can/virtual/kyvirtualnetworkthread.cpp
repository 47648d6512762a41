#include "kyvirtualnetworkthread.h"

#include "kycanchannel.h"
#include "kytimerbase.h"
#include "kyvirtualcanchannel.h"
#include "kyvirtualcandatagram.h"
#include "kyvirtualcandriver.h"
#include "kyvirtualcanudpsocket.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace {
constexpr quint32 DatagramFlagRemote = 0x1;
constexpr quint32 DatagramFlagTransmitAck = 0x40;
constexpr quint32 DatagramFlagErrorBits = 0xff00; // error bits, hardware and software overrun among them
constexpr quint32 DatagramFlagCanFd = 0x80000;
// Warnings about invalid frames name at most this many hosts per thread, so
// that a stream of forged host ids cannot flood the log.
constexpr int MaxWarnedHosts = 64;
} // namespace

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

void KyVirtualNetworkThread::requestStop()
{
    m_running.store(false);
}

void KyVirtualNetworkThread::stopThread()
{
    requestStop();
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
        // Everything the socket holds, so that the kernel's buffer never
        // fills while datagrams wait for the next round.
        while (m_running.load() && receiveOne(fd)) {
        }
    }
    QMutexLocker lock(&m_mutex);
    delete m_socket;
    m_socket = nullptr;
}

bool KyVirtualNetworkThread::receiveOne(int fd)
{
    const qint64 receptionTime = KyTimerBase::getCurrentTimeInUs();
    // One byte more than a datagram, so that a longer one shows as longer;
    // MSG_TRUNC reports the real size of anything bigger still.
    char buffer[KyVirtualCANDatagram::Size + 1];
    const ssize_t size = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT | MSG_TRUNC);
    if (size < 0)
        return errno == EINTR;
    takeDatagram(buffer, qint64(size), receptionTime);
    return true;
}

void KyVirtualNetworkThread::takeDatagram(const char* bytes, qint64 size, qint64 receptionTimeInUs)
{
    if (size != KyVirtualCANDatagram::Size)
        return;
    KyVirtualCANDatagram datagram;
    if (!KyVirtualCANDatagram::decode(QByteArray::fromRawData(bytes, int(size)), datagram))
        return;
    if (qint64(datagram.hostId) == m_hostId)
        return; // our own frame, already delivered in-process
    if (!isValidFrame(datagram))
        return;
    // Only the receiving driver reports its own transmissions, error bits
    // and overruns; another host's flags for these mean nothing here. An
    // error frame stays one: the other host's channel sent it as such.
    datagram.flags &= ~(DatagramFlagTransmitAck | DatagramFlagErrorBits);
    m_driver->deliverFromNetwork(receptionTimeInUs, datagram.id, datagram.data, datagram.length, datagram.flags,
                                 datagram.network);
}

bool KyVirtualNetworkThread::isValidFrame(const KyVirtualCANDatagram& datagram)
{
    const bool fd = (datagram.flags & DatagramFlagCanFd) != 0;
    const quint32 n = datagram.length;
    QString fault;
    if (!(fd ? KyCANChannel::isValidCanFdLength(n) : n <= 8)) {
        fault = QStringLiteral("a length not valid for their kind (%1 bytes, %2)")
                    .arg(n)
                    .arg(fd ? QStringLiteral("CAN FD") : QStringLiteral("classic CAN"));
    } else {
        bool extended = false;
        QString refusal;
        if (KyCANChannel::checkFrameKind(datagram.id, datagram.flags, KyVirtualCANChannel::SendableFrameKinds,
                                         extended, refusal)
            != KyCANFlags::SendOk) {
            fault = QStringLiteral("a kind no write sends (identifier 0x%1, flags 0x%2: %3)")
                        .arg(datagram.id, 0, 16)
                        .arg(datagram.flags, 0, 16)
                        .arg(refusal);
        } else if ((datagram.flags & DatagramFlagRemote)
                   && std::any_of(datagram.data, datagram.data + n, [](quint8 b) { return b != 0; })) {
            // A write sends a remote request's DLC without its data.
            fault = QStringLiteral("data bytes in a remote request (identifier 0x%1, %2 bytes)")
                        .arg(datagram.id, 0, 16)
                        .arg(n);
        }
    }
    if (fault.isEmpty())
        return true;
    if (m_warnedHosts.size() < MaxWarnedHosts && !m_warnedHosts.contains(datagram.hostId)) {
        m_warnedHosts.insert(datagram.hostId);
        qWarning().noquote() << QStringLiteral("ERROR: dropped malformed virtual CAN frames of host %1 with %2")
                                    .arg(datagram.hostId, 16, 16, QLatin1Char('0'))
                                    .arg(fault);
    }
    return false;
}
