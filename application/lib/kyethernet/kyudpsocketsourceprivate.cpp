// KyUDPSocketSourcePrivate: opening the socket of each mode and receiving on
// the source's worker thread (the live capture thread in live playback), the
// spy reception on the Ethernet source's dispatch or the regeneration thread.
#include "kyudpsocketsourceprivate.h"

#include "kyethernetframedata.h"
#include "kyethernetsource.h"
#include "kyproject.h"
#include "kyprotocolinfo.h"
#include "kyqueue.h"
#include "kytimerbase.h"
#include "kyudpdata.h"
#include "kyudpsocketsource.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QStringList>
#include <QtNetwork/QHostInfo>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QUdpSocket>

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

} // namespace

KyUDPSocketSourcePrivate::KyUDPSocketSourcePrivate(KyUDPSocketSource* owner)
    : source(owner)
    , qmlProxy(new KyUDPSocketSourceQMLProxy(owner))
{
    if (KyProject* project = owner->getProject()) {
        connect(project, &KyProject::newSourceAdded, this, &KyUDPSocketSourcePrivate::onSourceAdded);
        connect(project, &KyProject::componentRemoved, this, &KyUDPSocketSourcePrivate::onComponentRemoved);
    }
}

KyUDPSocketSourcePrivate::~KyUDPSocketSourcePrivate()
{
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

void KyUDPSocketSourcePrivate::closeSocket()
{
    QMutexLocker locker(&mutex);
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

    bool dropped = false;
    bool pending = socket->hasPendingDatagrams();
    if (!pending && queue->elementCount() == 0) {
        socket->waitForReadyRead(timeoutMs);
        pending = socket->hasPendingDatagrams();
    }
    if (pending) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid()) {
            error = true;
            if (!source->isLivePlaybacking())
                source->logMessage(QStringLiteral("ERROR: failed to receive UDP packet"));
        } else if (m_openMode == 1 && !filterAddress.isNull()
                   && !datagram.senderAddress().isEqual(filterAddress, QHostAddress::TolerantConversion)) {
            // Another sender than the server's filter: dropped without a trace.
        } else {
            const QByteArray payload = datagram.data();
            receivedBytes += payload.size();
            QMutexLocker locker(&mutex);
            const qint64 now = clock ? clock->elapsedInUs() : 0;
            KyReference<KyData> record(new KyUDPData(quint16(datagram.senderPort()),
                                                     quint16(datagram.destinationPort()), datagram.senderAddress(),
                                                     datagram.destinationAddress(), KyUDPData::Received, payload,
                                                     now, now));
            queue->put(record.get(), 0, &dropped);
        }
    }
    KyReference<KyData> out = KyReference<KyData>::adopt(static_cast<KyData*>(queue->get(0)));
    if (out && dropped)
        static_cast<KyUDPData*>(out.get())->setOverrunFlag();
    return out;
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
    // end (recorded as received), to-from the reverse (transmitted).
    const QHostAddress any(QHostAddress::Any);
    const bool toAny = toAddress == any;
    const bool fromAny = fromAddress == any;
    bool fromTo = true;
    if (toAny && fromAny) {
        if (fromPort != 0 && dstPort == fromPort && dstPort != toPort)
            fromTo = false;
        if (toPort != 0 && srcPort == toPort && srcPort != fromPort)
            fromTo = false;
    } else if (toAny && src == fromAddress) {
        fromTo = true;
    } else if (toAny || src == toAddress) {
        fromTo = false;
        if (!fromAny && dst != fromAddress)
            return;
    } else {
        if (dst != toAddress)
            return;
        fromTo = true;
        if (!fromAny && src != fromAddress)
            return;
    }
    if (fromTo) {
        if ((fromPort != 0 && fromPort != srcPort) || (toPort != 0 && toPort != dstPort))
            return;
    } else if ((fromPort != 0 && fromPort != dstPort) || (toPort != 0 && toPort != srcPort)) {
        return;
    }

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

void KyUDPSocketSourcePrivate::onSourceAdded(KySource* added)
{
    if (qobject_cast<KyEthernetSource*>(added))
        emit source->propertyChanged(QStringLiteral("ethernetSource"));
}

void KyUDPSocketSourcePrivate::onComponentRemoved(KyComponent* component)
{
    // The reference to a removed Ethernet source is kept: the project saves
    // it and the user changes it.
    if (qobject_cast<KyEthernetSource*>(component))
        emit source->propertyChanged(QStringLiteral("ethernetSource"));
}
