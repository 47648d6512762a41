// KyUDPSocketSourcePrivate: opening, reading and closing the socket of each
// mode on the source's capturing thread (the worker, or the live capture
// thread in live playback), the
// spy reception on the Ethernet source's dispatch or the regeneration thread.
#include "kyudpsocketsourceprivate.h"

#include "kyethernetframedata.h"
#include "kyethernetsource.h"
#include "kyproject.h"
#include "kyprotocolinfo.h"
#include "kyqueue.h"
#include "kytimerbase.h"
#include "kyudpbatchreceiver.h"
#include "kyudpdata.h"
#include "kyudpsocketsource.h"

#include <QtCore/QFile>
#include <QtCore/QMutexLocker>
#include <QtCore/QStringList>
#include <QtNetwork/QHostInfo>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QUdpSocket>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {

// The first address host resolves to; null when it gives none.
QHostAddress resolve(const QString& host)
{
    const QList<QHostAddress> addresses = QHostInfo::fromName(host).addresses();
    return addresses.isEmpty() ? QHostAddress() : addresses.first();
}

// One spy end point "host[:port]": an empty host is any host, a missing or
// empty port part port 0 (any). False when a host is given but resolves to
// nothing.
bool resolveEndPoint(const QString& text, QHostAddress& address, int& port)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    const QString host = parts.at(0).trimmed();
    if (host.isEmpty()) {
        address = QHostAddress(QHostAddress::Any);
    } else {
        address = resolve(host);
        if (address.isNull())
            return false;
    }
    port = parts.size() >= 2 && !parts.at(1).isEmpty() ? parts.at(1).toInt() : 0;
    return true;
}

// The socket address of a destination for a socket of family (AF_INET,
// AF_INET6): an IPv4 address becomes its mapped IPv6 address for an IPv6
// socket. False when the socket's family cannot reach it.
bool destinationOf(const QHostAddress& address, quint16 port, int family, sockaddr_storage& to, socklen_t& length)
{
    to = sockaddr_storage{};
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    if (family == AF_INET) {
        if (!isIPv4)
            return false;
        auto* a = reinterpret_cast<sockaddr_in*>(&to);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(ipv4);
        length = sizeof *a;
        return true;
    }
    if (family != AF_INET6 || address.isNull())
        return false;
    auto* a = reinterpret_cast<sockaddr_in6*>(&to);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        a->sin6_addr.s6_addr[10] = 0xff;
        a->sin6_addr.s6_addr[11] = 0xff;
        const quint32 network = htonl(ipv4);
        std::memcpy(&a->sin6_addr.s6_addr[12], &network, sizeof network);
    } else {
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(a->sin6_addr.s6_addr, bytes.c, sizeof a->sin6_addr.s6_addr);
        const QString scope = address.scopeId();
        if (!scope.isEmpty()) {
            bool numeric = false;
            a->sin6_scope_id = scope.toUInt(&numeric);
            if (!numeric)
                a->sin6_scope_id = if_nametoindex(scope.toLocal8Bit().constData());
        }
    }
    length = sizeof *a;
    return true;
}

} // namespace

KyUDPSocketSourcePrivate::KyUDPSocketSourcePrivate(KyUDPSocketSource* owner)
    : source(owner)
    , qmlProxy(new KyUDPSocketSourceQMLProxy(owner))
{
}

KyUDPSocketSourcePrivate::~KyUDPSocketSourcePrivate()
{
    if (m_receiver && recordQueue)
        disconnect(recordQueue.get(), nullptr, this, nullptr);
    if (m_subscribed && ethernetSource)
        ethernetSource->unsubscribeForL3Data(0x0800, 17, this);
    delete socket;
    delete regenerationFile;
}

void KyUDPSocketSourcePrivate::resetByteCounters()
{
    receivedBytes = 0;
    transmittedBytes = 0;
}

void KyUDPSocketSourcePrivate::setInterfaceName(const QString& name)
{
    QMutexLocker locker(&mutex);
    m_livePlayback.setInterfaceName(name);
}

bool KyUDPSocketSourcePrivate::openSocket()
{
    bool connected = false;
    bool opened = false;
    {
        QMutexLocker locker(&mutex);
        if (m_subscribed && ethernetSource)
            ethernetSource->unsubscribeForL3Data(0x0800, 17, this);
        m_subscribed = false;
        if (m_receiver && recordQueue)
            disconnect(recordQueue.get(), nullptr, this, nullptr);
        m_receiver.reset();
        m_descriptor = -1;
        m_sendDescriptor = -1;
        m_sendFamily = 0;
        m_localAddress = QHostAddress();
        m_localPort = 0;
        m_peerAddress = QHostAddress();
        m_peerPort = 0;
        m_taken.clear();
        // The first call reads the socket whatever the queue holds.
        m_takenSinceRead = ReadInterval;
        m_lastReadCount = 1;
        m_overrun = false;
        delete socket;
        socket = new QUdpSocket;
        recordQueue = KyReference<KyQueue>(new KyQueue(RecordQueueCapacity));
        m_livePlayback.setInterfaceName(m_livePlayback.interfaceName);
        m_openMode = socketMode;
        const bool livePlaying = source->isLivePlaybacking();
        switch (socketMode) {
        case 0:
            opened = connected = openClient();
            break;
        case 1:
            opened = openServer();
            break;
        default:
            opened = livePlaying ? openLivePlaybackSpy() : openSpy();
            break;
        }
        if (opened) {
            // The senders' end of the socket (none for a spy's unbound one).
            const int descriptor = int(socket->socketDescriptor());
            sockaddr_storage local{};
            socklen_t length = sizeof local;
            if (descriptor >= 0 && ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
                m_sendDescriptor = descriptor;
                m_sendFamily = local.ss_family;
            }
            m_localAddress = socket->localAddress();
            m_localPort = socket->localPort();
            m_peerAddress = socket->peerAddress();
            m_peerPort = socket->peerPort();
        }
        if (opened && m_openMode != 2) {
            // Room for a burst the capture is too busy to read at once.
            socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, ReceiveBufferBytes);
            startBatchReception();
        }
    }
    // Outside the mutex: a receiver may send at once.
    if (connected)
        emit source->socketConnected();
    return opened;
}

bool KyUDPSocketSourcePrivate::openClient()
{
    const QHostAddress peer = resolve(clientAddress);
    if (peer.isNull()) {
        source->logMessage(QStringLiteral("ERROR: failed to resolve network address: ") + clientAddress);
        return false;
    }
    socket->connectToHost(peer, quint16(port), QIODevice::ReadWrite);
    if (!socket->waitForConnected(ConnectTimeoutMs)) {
        source->logMessage(QStringLiteral("ERROR: failed to connect to host: ") + socket->errorString());
        return false;
    }
    resetByteCounters();
    return true;
}

bool KyUDPSocketSourcePrivate::openServer()
{
    const QHostAddress listen = resolve(listenAddress);
    if (listen.isNull()) {
        source->logMessage(QStringLiteral("ERROR: failed to resolve network address: ") + listenAddress);
        return false;
    }
    // The filter holds in live playback too: a server that takes one
    // sender's datagrams records only those, whatever it plays meanwhile.
    filterAddress = QHostAddress();
    if (!clientAddressFilter.isEmpty()) {
        filterAddress = resolve(clientAddressFilter);
        if (filterAddress.isNull()) {
            source->logMessage(QStringLiteral("ERROR: failed to resolve network address: ") + clientAddressFilter);
            return false;
        }
    }
    QAbstractSocket::BindMode flags = QAbstractSocket::DefaultForPlatform;
    if (shareAddress)
        flags |= QAbstractSocket::ShareAddress;
    if (reuseAddress)
        flags |= QAbstractSocket::ReuseAddressHint;
    if (!socket->bind(listen, quint16(port), flags)) {
        source->logMessage(QStringLiteral("ERROR: failed to bind socket to address: ") + listenAddress);
        return false;
    }
    resetByteCounters();
    return true;
}

bool KyUDPSocketSourcePrivate::openLivePlaybackSpy()
{
    const QHostAddress any = resolve(QStringLiteral("0.0.0.0"));
    bool bound = false;
    for (int attempt = 0; !any.isNull() && !bound && attempt < UniqueBindAttempts; ++attempt)
        bound = socket->bind(any, 0);
    if (!bound) {
        source->logMessage(QStringLiteral("ERROR: failed to bind socket to unique address"));
        return false;
    }
    resetByteCounters();
    return true;
}

bool KyUDPSocketSourcePrivate::openSpy()
{
    if (!resolveSpyEndPoints())
        return false;
    ethernetSource->subscribeForL3Data(0x0800, 17, this, SLOT(processUDPData(KyEthernetFrameData*,KyProtocolInfo*)));
    m_subscribed = true;
    resetByteCounters();
    return true;
}

bool KyUDPSocketSourcePrivate::resolveSpyEndPoints()
{
    if (!ethernetSource)
        return false;
    if (!resolveEndPoint(spyToAddress, toAddress, toPort)) {
        source->logMessage(QStringLiteral("ERROR: [2] failed to resolve network address: ") + spyToAddress);
        return false;
    }
    if (!resolveEndPoint(spyFromAddress, fromAddress, fromPort)) {
        source->logMessage(QStringLiteral("ERROR: [3] failed to resolve network address: ") + spyFromAddress);
        return false;
    }
    return true;
}

void KyUDPSocketSourcePrivate::startBatchReception()
{
    const int descriptor = int(socket->socketDescriptor());
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (descriptor < 0 || ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0
        || local.ss_family != AF_INET)
        return;
    auto receiver = std::make_unique<KyUDPBatchReceiver>(descriptor, socket->localPort());
    if (!receiver->isValid())
        return;
    // Every record put into the queue ends a wait for the socket; the
    // connection goes before the receiver does (closeSocket).
    KyUDPBatchReceiver* wakeable = receiver.get();
    connect(recordQueue.get(), &KyQueue::dataAvailable, this, [wakeable] { wakeable->wake(); }, Qt::DirectConnection);
    m_receiver = std::move(receiver);
    m_descriptor = descriptor;
}

qint64 KyUDPSocketSourcePrivate::sendDatagram(const QByteArray& data, const QHostAddress& address, quint16 port,
                                              uint interfaceIndex)
{
    sockaddr_storage to;
    socklen_t toLength = 0;
    if (m_sendDescriptor < 0) {
        errno = EBADF;
        return -1;
    }
    if (!destinationOf(address, port, m_sendFamily, to, toLength)) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    iovec part{const_cast<char*>(data.constData()), size_t(data.size())};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = toLength;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // The interface that sends goes with the datagram, as QUdpSocket
    // hands a datagram's interface index on.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
    if (interfaceIndex != 0) {
        message.msg_control = control;
        cmsghdr* header = reinterpret_cast<cmsghdr*>(control);
        if (m_sendFamily == AF_INET6) {
            in6_pktinfo info{};
            info.ipi6_ifindex = interfaceIndex;
            header->cmsg_level = IPPROTO_IPV6;
            header->cmsg_type = IPV6_PKTINFO;
            header->cmsg_len = CMSG_LEN(sizeof info);
            std::memcpy(CMSG_DATA(header), &info, sizeof info);
            message.msg_controllen = CMSG_SPACE(sizeof info);
        } else {
            in_pktinfo info{};
            info.ipi_ifindex = int(interfaceIndex);
            header->cmsg_level = IPPROTO_IP;
            header->cmsg_type = IP_PKTINFO;
            header->cmsg_len = CMSG_LEN(sizeof info);
            std::memcpy(CMSG_DATA(header), &info, sizeof info);
            message.msg_controllen = CMSG_SPACE(sizeof info);
        }
    }
    ssize_t sent;
    do
        sent = ::sendmsg(m_sendDescriptor, &message, 0);
    while (sent < 0 && errno == EINTR);
    return sent;
}

qint64 KyUDPSocketSourcePrivate::sendConnected(const QByteArray& data)
{
    if (m_sendDescriptor < 0) {
        errno = EBADF;
        return -1;
    }
    ssize_t sent;
    do
        sent = ::send(m_sendDescriptor, data.constData(), size_t(data.size()), 0);
    while (sent < 0 && errno == EINTR);
    return sent;
}

void KyUDPSocketSourcePrivate::sendDatagrams(Outgoing* datagrams, int count, uint interfaceIndex, KyTimerBase* clock)
{
    const bool direct = m_sendDescriptor >= 0 && m_sendFamily == AF_INET && interfaceIndex == 0;
    mmsghdr messages[SendBatchSize];
    iovec parts[SendBatchSize];
    sockaddr_in to[SendBatchSize];
    int i = 0;
    while (i < count) {
        int run = 0;
        while (direct && run < SendBatchSize && i + run < count
               && datagrams[i + run].address.protocol() == QAbstractSocket::IPv4Protocol) {
            const Outgoing& o = datagrams[i + run];
            to[run] = sockaddr_in{};
            to[run].sin_family = AF_INET;
            to[run].sin_port = htons(o.port);
            to[run].sin_addr.s_addr = htonl(o.address.toIPv4Address());
            parts[run].iov_base = const_cast<char*>(o.payload.constData());
            parts[run].iov_len = size_t(o.payload.size());
            messages[run] = mmsghdr{};
            messages[run].msg_hdr.msg_name = &to[run];
            messages[run].msg_hdr.msg_namelen = sizeof to[run];
            messages[run].msg_hdr.msg_iov = &parts[run];
            messages[run].msg_hdr.msg_iovlen = 1;
            ++run;
        }
        if (run == 0) {
            Outgoing& o = datagrams[i++];
            o.time = clock ? clock->elapsedInUs() : 0;
            o.sent = sendDatagram(o.payload, o.address, o.port, interfaceIndex) >= 0;
            continue;
        }
        // The kernel stops at the first datagram it refuses and reports those
        // before it; the call after that reports the refusal itself.
        for (int done = 0; done < run;) {
            const qint64 time = clock ? clock->elapsedInUs() : 0;
            const int n = ::sendmmsg(m_sendDescriptor, messages + done, unsigned(run - done), 0);
            if (n < 0 && errno == EINTR)
                continue;
            const int taken = n < 0 ? 1 : n;
            for (int k = done; k < done + taken; ++k) {
                datagrams[i + k].sent = n >= 0;
                datagrams[i + k].time = time;
            }
            done += taken;
        }
        i += run;
    }
}

void KyUDPSocketSourcePrivate::closeSocket()
{
    QMutexLocker locker(&mutex);
    // Every put into the queue is made under the mutex or on the capture
    // thread, which is done by now: no wake-up is in progress.
    if (m_receiver && recordQueue)
        disconnect(recordQueue.get(), nullptr, this, nullptr);
    m_receiver.reset();
    m_descriptor = -1;
    m_sendDescriptor = -1;
    m_sendFamily = 0;
    m_localAddress = QHostAddress();
    m_localPort = 0;
    m_peerAddress = QHostAddress();
    m_peerPort = 0;
    m_taken.clear();
    delete socket;
    socket = nullptr;
    // The unsubscription waits for a dispatch in progress, so the spy
    // reception never meets a released queue.
    if (m_subscribed && ethernetSource)
        ethernetSource->unsubscribeForL3Data(0x0800, 17, this);
    m_subscribed = false;
    recordQueue = nullptr;
}

KyReference<KyData> KyUDPSocketSourcePrivate::nextRecord(int timeoutMs, KyTimerBase* clock, bool& error)
{
    KyReference<KyQueue> queue = recordQueue;
    if (!queue)
        return {};
    if (m_openMode == 2)
        return KyReference<KyData>::adopt(static_cast<KyData*>(queue->get(timeoutMs)));
    if (!socket)
        return {};

    if (m_receiver) {
        // Between queued records the socket is looked at every ReadInterval
        // records (read only when it holds something: the read takes the
        // mutex senders need). With no record waiting it is read at once
        // while the last read found datagrams (more are likely waiting),
        // else only once the wait finds it readable: one system call per
        // wait, not two.
        if (m_taken.empty() && queue->isEmpty()) {
            if (m_lastReadCount > 0 || timeoutMs == 0)
                error = !readDatagrams(queue.get(), clock);
        } else if (++m_takenSinceRead >= ReadInterval) {
            m_takenSinceRead = 0;
            if (m_receiver->isReadable())
                error = !readDatagrams(queue.get(), clock);
        }
        if (!error && timeoutMs != 0 && m_taken.empty() && queue->isEmpty()) {
            // A short wait per run of copies: a copy handed out after it
            // renews it; when none came, the next wait is woken by the
            // sender again.
            const bool run = m_copiesFlowing;
            m_copiesFlowing = false;
            if (m_receiver->wait(run ? qMin(timeoutMs, int(CopyRunWaitMs)) : timeoutMs, queue.get(), !run))
                error = !readDatagrams(queue.get(), clock);
        }
        // The queued records are taken all at once (one lock the senders
        // meet instead of one per record) and handed out one per call.
        if (m_taken.empty()) {
            queue->processAll([this](KyRefCountingObjBase* object) {
                m_taken.emplace_back(static_cast<KyData*>(object));
            });
        }
    } else {
        bool pending = socket->hasPendingDatagrams();
        if (!pending && queue->elementCount() == 0) {
            socket->waitForReadyRead(timeoutMs);
            pending = socket->hasPendingDatagrams();
        }
        if (pending)
            error = !readDatagram(queue.get(), clock);
    }
    if (error && !source->isLivePlaybacking())
        source->logMessage(QStringLiteral("ERROR: failed to receive UDP packet"));
    KyReference<KyData> out;
    if (m_receiver) {
        if (!m_taken.empty()) {
            out = std::move(m_taken.front());
            m_taken.pop_front();
        }
    } else {
        out = KyReference<KyData>::adopt(static_cast<KyData*>(queue->get(0)));
    }
    if (!out)
        return out;
    auto* udp = static_cast<KyUDPData*>(out.get());
    if (m_overrun) {
        udp->setOverrunFlag();
        m_overrun = false;
    }
    if (m_receiver && (udp->getFlags() & KyUDPData::Transmitted)) {
        const qint64 now = KyTimerBase::getCurrentTimeInUs();
        m_copiesFlowing = now - m_lastCopyTime < CopyRunGapUs;
        m_lastCopyTime = now;
    }
    return out;
}

bool KyUDPSocketSourcePrivate::readDatagrams(KyQueue* queue, KyTimerBase* clock)
{
    m_takenSinceRead = 0;
    // Under the mutex from the look at the room to the last put: sends
    // queue their copies under it, so no datagram read here finds the queue
    // full. With no room at all one datagram is read and dropped, and the
    // next record handed out carries the overrun mark.
    QMutexLocker locker(&mutex);
    const int room = int(queue->capacity()) - int(queue->elementCount());
    const int count = m_receiver->receive(qBound(1, room, int(KyUDPBatchReceiver::BatchSize)));
    m_lastReadCount = qMax(count, 0);
    if (count < 0)
        return false;
    const quint16 destinationPort = m_receiver->destinationPort();
    for (int i = 0; i < count; ++i) {
        const QHostAddress sender = m_receiver->senderAddress(i);
        // Another sender than the server's filter: dropped without a trace.
        if (m_openMode == 1 && !filterAddress.isNull()
            && !sender.isEqual(filterAddress, QHostAddress::TolerantConversion))
            continue;
        queueReceived(queue, clock, m_receiver->senderPort(i), destinationPort, sender,
                      m_receiver->destinationAddress(i),
                      QByteArray(m_receiver->payload(i), m_receiver->payloadSize(i)));
    }
    return true;
}

bool KyUDPSocketSourcePrivate::readDatagram(KyQueue* queue, KyTimerBase* clock)
{
    const QNetworkDatagram datagram = socket->receiveDatagram();
    if (!datagram.isValid())
        return false;
    // Another sender than the server's filter: dropped without a trace.
    if (m_openMode == 1 && !filterAddress.isNull()
        && !datagram.senderAddress().isEqual(filterAddress, QHostAddress::TolerantConversion))
        return true;
    QMutexLocker locker(&mutex);
    queueReceived(queue, clock, quint16(datagram.senderPort()), quint16(datagram.destinationPort()),
                  datagram.senderAddress(), datagram.destinationAddress(), datagram.data());
    return true;
}

void KyUDPSocketSourcePrivate::queueReceived(KyQueue* queue, KyTimerBase* clock, quint16 senderPort,
                                             quint16 destinationPort, const QHostAddress& sender,
                                             const QHostAddress& destination, const QByteArray& payload)
{
    receivedBytes += payload.size();
    const qint64 now = clock ? clock->elapsedInUs() : 0;
    KyReference<KyData> record(new KyUDPData(senderPort, destinationPort, sender, destination, KyUDPData::Received,
                                             payload, now, now));
    bool dropped = false;
    queue->put(record.get(), 0, &dropped);
    if (dropped)
        m_overrun = true;
}

void KyUDPSocketSourcePrivate::queueSpyRecord(KyData* record)
{
    KyReference<KyData> held(record);
    KyReference<KyQueue> queue = recordQueue;
    if (queue)
        queue->put(held.get(), 0); // a full queue drops it
}

void KyUDPSocketSourcePrivate::processUDPData(KyEthernetFrameData* frame, KyProtocolInfo* info)
{
    const KyProtocolInfo* ip = info ? info->child : nullptr;
    const KyProtocolInfo* udp = ip ? ip->child : nullptr;
    if (!frame || !udp || ip->protocol != 0x0800 || udp->protocol != 17)
        return;
    const QHostAddress src(quint32(ip->uintValue(KyProtocolInfo::SourceAddress)));
    const QHostAddress dst(quint32(ip->uintValue(KyProtocolInfo::DestinationAddress)));
    const int srcPort = int(udp->uintValue(KyProtocolInfo::SourcePort));
    const int dstPort = int(udp->uintValue(KyProtocolInfo::DestinationPort));

    // Direction: from-to is a datagram from the spy-from end to the spy-to
    // end (recorded as received), to-from the reverse (transmitted). An end
    // is its address and its port, either of which may be any: client and
    // server may share one host (a spy on "lo"), and then only the port
    // tells them apart. A datagram that fits both directions (both ends
    // alike, such as two empty ones) is from-to; one that fits neither is
    // not spied.
    const QHostAddress any(QHostAddress::Any);
    const auto isEnd = [&any](const QHostAddress& address, int port, const QHostAddress& endAddress,
                              int endPort) {
        return (endAddress == any || address == endAddress) && (endPort == 0 || port == endPort);
    };
    const bool fromTo = isEnd(src, srcPort, fromAddress, fromPort) && isEnd(dst, dstPort, toAddress, toPort);
    if (!fromTo && !(isEnd(src, srcPort, toAddress, toPort) && isEnd(dst, dstPort, fromAddress, fromPort)))
        return;

    const uint direction = fromTo ? KyUDPData::Received : KyUDPData::Transmitted;
    const QByteArray& bytes = frame->data();
    // The UDP length counts its 8-byte header; read as 16 bits like the field.
    const quint16 length = quint16(udp->uintValue(KyProtocolInfo::UdpLength) - 8);
    const int start = udp->offset + 8;
    const int present = qBound(0, bytes.size() - start, int(length));
    KyReference<KyTimerBase> clock = source->getCaptureTimer();
    const qint64 time = clock ? clock->elapsedInUs() : 0;
    const qint64 deviceTime = frame->getTimeStampInUs();
    if (bytes.size() < start + int(length)) {
        queueSpyRecord(new KyUDPData(quint16(srcPort), quint16(dstPort), src, dst, direction | KyUDPData::Message,
                                     QStringLiteral("UDP packet corrupt, invalid length").toUtf8(), deviceTime, time));
    }
    if (fromTo)
        receivedBytes += length;
    else
        transmittedBytes += length;
    queueSpyRecord(new KyUDPData(quint16(srcPort), quint16(dstPort), src, dst, direction,
                                 bytes.mid(start, present), deviceTime, time));
}
