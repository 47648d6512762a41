#include "kyvirtualcanchannel.h"

#include "canmessage.h"
#include "kyglobalsettings.h"
#include "kyvirtualcandriver.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QHash>
#include <QtCore/QDebug>

#include <cstring>

namespace {
constexpr quint32 FlagStandard = 0x2;
constexpr quint32 FlagExtended = 0x4;
constexpr quint32 FlagTransmitAck = 0x40;
constexpr quint32 FlagCanFd = 0x80000;

// Last error text per thread and channel. QThreadStorage does not fit here:
// its slots are recycled when a channel is destroyed while threads still hold
// values, which hands a stale value to another storage.
thread_local QHash<quint64, QString> t_lastErrors;
std::atomic<quint64> s_nextErrorKey{1};

QString networkKey(int index)
{
    return QStringLiteral("VirtualCAN") + QString::number(index) + QStringLiteral("Network");
}
} // namespace

KyVirtualCANChannel::KyVirtualCANChannel(int index, KyVirtualCANDriver* driver)
    : m_index(index),
      m_driver(driver),
      m_network(QStringLiteral("default")),
      m_queue(new KyQueue(QueueCapacity)),
      m_clock(new KyTimer),
      m_errorKey(s_nextErrorKey.fetch_add(1))
{
    if (const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance()) {
        const QString network = settings->getString(networkKey(index)).trimmed();
        if (!network.isEmpty())
            m_network = network;
    }
}

KyVirtualCANChannel::~KyVirtualCANChannel()
{
    if (m_open.load()) {
        qDebug() << " open in destructor: " << m_index;
        closeChannel();
    }
}

const QString KyVirtualCANChannel::getObjectText()
{
    return QStringLiteral("Virtual CAN channel %1").arg(m_index);
}

void KyVirtualCANChannel::setError(const QString& text)
{
    t_lastErrors.insert(m_errorKey, text);
}

QString KyVirtualCANChannel::getLastErrorString()
{
    return t_lastErrors.value(m_errorKey);
}

QString KyVirtualCANChannel::getNetwork() const
{
    QMutexLocker lock(&m_networkMutex);
    return m_network;
}

void KyVirtualCANChannel::setNetwork(const QString& network)
{
    {
        QMutexLocker lock(&m_networkMutex);
        m_network = network;
    }
    if (const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance())
        settings->setString(networkKey(m_index), network, true);
}

bool KyVirtualCANChannel::open(quint32 flags)
{
    m_driver->driverRef();
    if (m_open.load()) {
        setError(QStringLiteral("CAN channel already open"));
        m_driver->driverUnref();
        return false;
    }
    if (flags & KyCANChannel::OpenShared) {
        setError(QStringLiteral("Shared mode not supported on this CAN channel"));
        m_driver->driverUnref();
        return false;
    }
    m_canFd.store((flags & KyCANChannel::OpenCanFd) != 0);

    const QString network = getNetwork();
    QList<KyReference<KyVirtualCANChannel>> peers;
    for (const KyReference<KyVirtualCANChannel>& channel : m_driver->channelSnapshot()) {
        if (channel->getNetwork() == network)
            peers.append(channel);
    }
    {
        QMutexLocker lock(&m_peerMutex);
        m_peers = peers;
    }
    m_open.store(true);
    return true;
}

bool KyVirtualCANChannel::close()
{
    if (!m_open.load()) {
        setError(QStringLiteral("CAN channel not open"));
        return false;
    }
    closeChannel();
    return true;
}

void KyVirtualCANChannel::closeChannel()
{
    if (m_onBus.load())
        busOff();
    m_queue->clear();
    m_open.store(false);
    m_canFd.store(false);
    QList<KyReference<KyVirtualCANChannel>> peers;
    {
        QMutexLocker lock(&m_peerMutex);
        peers.swap(m_peers);
    }
    peers.clear(); // outside the lock: may destroy a detached peer
    m_driver->driverUnref();
}

quint32 KyVirtualCANChannel::getCapabilities()
{
    return KyCANChannel::CapVirtual | KyCANChannel::CapCanFd;
}

bool KyVirtualCANChannel::busOn()
{
    QMutexLocker lock(&m_throttleMutex);
    if (m_onBus.load())
        return true;
    m_clock->restart();
    m_windowIndex = 0;
    m_windowBits = 0;
    m_loadBits = 0;
    m_loadTimeInMs = 0;
    m_onBus.store(true);
    return true;
}

bool KyVirtualCANChannel::busOff()
{
    QMutexLocker lock(&m_throttleMutex);
    m_onBus.store(false);
    m_throttleWait.wakeAll(); // a writer waiting for bus time gives up
    return true;
}

bool KyVirtualCANChannel::setBusParameters(int bitRate, int, int)
{
    if (bitRate < 10000 || bitRate > 1000000)
        return false;
    m_bitRate.store(bitRate);
    return true;
}

bool KyVirtualCANChannel::setBusParametersFd(int dataBitRate, int, int)
{
    return m_canFd.load() && dataBitRate >= 10000 && dataBitRate <= 8000000;
}

bool KyVirtualCANChannel::setDriverMode(int)
{
    return true;
}

KyCANFlags::ReadResult KyVirtualCANChannel::read(quint32& id, quint8* data, quint32& length, quint32& flags,
                                                 qint64& deviceTimeInUs, qint64& timeInUs, int timeoutInMs)
{
    const KyReference<CanMessage> message =
        KyReference<CanMessage>::adopt(static_cast<CanMessage*>(m_queue->get(timeoutInMs)));
    if (!message)
        return ReadTimeout;
    id = message->id;
    length = message->length;
    flags = message->flags;
    if (length > 0)
        std::memcpy(data, message->data, length);
    deviceTimeInUs = message->timeStampInUs;
    timeInUs = message->timeStampInUs - m_timeBaseInUs.load();
    return ReadOk;
}

qint64 KyVirtualCANChannel::frameBits(quint32 flags, quint32 length)
{
    return ((flags & FlagStandard) ? 44 : 63) + 8 * qint64(length);
}

KyCANFlags::SendResult KyVirtualCANChannel::write(quint32 id, const quint8* data, quint32 length, quint32 flags,
                                                  int timeoutInMs)
{
    const bool canFd = m_canFd.load();
    if (length > 8) {
        if (!canFd || !(flags & FlagCanFd)) {
            setError(QStringLiteral("Invalid parameter, DLC > 8"));
            return SendInvalidParameter;
        }
        if (!isValidCanFdLength(length)) {
            setError(QStringLiteral("Invalid parameter, allowed data length can be one of the following 0-8, 12, "
                                    "16, 20, 24, 32, 48, 64."));
            return SendInvalidParameter;
        }
    }
    if (!(flags & (FlagStandard | FlagExtended))) {
        setError(QStringLiteral("Message type Standard or Extended must be specified"));
        return SendInvalidParameter;
    }
    const SendResult timedOut = timeoutInMs == 0 ? SendQueueFull : SendTimeout;
    if (!reserveBusTime(frameBits(flags, length), timeoutInMs)) {
        setError(QStringLiteral("Transmit timeout"));
        return timedOut;
    }

    QList<KyReference<KyVirtualCANChannel>> peers;
    {
        QMutexLocker lock(&m_peerMutex);
        peers = m_peers; // shared copy: a close on another thread cannot pull it away
    }
    const qint64 now = KyTimerBase::getCurrentTimeInUs();
    const bool fdFrame = (flags & FlagCanFd) != 0;
    // One message for the other peers and one, acknowledged, for the writer;
    // queued messages are only read, so peers share them.
    KyReference<CanMessage> toPeers;
    bool reached = false;
    for (const KyReference<KyVirtualCANChannel>& peer : qAsConst(peers)) {
        if (!peer->isOnBus())
            continue;
        reached = true;
        if (fdFrame && !peer->isCanFdMode())
            continue;
        KyReference<CanMessage> message;
        if (peer.data() == this) {
            message = new CanMessage(id, data, length, flags | FlagTransmitAck, now);
        } else {
            if (!toPeers)
                toPeers = new CanMessage(id, data, length, flags & ~FlagTransmitAck, now);
            message = toPeers;
        }
        bool dropped = false;
        peer->m_queue->put(message.data(), timeoutInMs, &dropped);
        if (dropped) {
            setError(QStringLiteral("Transmit timeout"));
            return timedOut;
        }
    }

    if (m_driver->isForwardingEnabled()) // the name costs a lock and a copy per frame
        m_driver->forwardToNetwork(id, data, length, flags, getNetwork());

    if (!reached) {
        setError(QStringLiteral("Failed to transmit, bus-off"));
        return SendNotOnBus;
    }
    return SendOk;
}

bool KyVirtualCANChannel::reserveBusTime(qint64 bits, int timeoutInMs)
{
    const int bitRate = m_bitRate.load();
    QMutexLocker lock(&m_throttleMutex);
    if (bitRate <= 0) {
        // Never set: no limit, only the load account.
        m_loadBits += bits;
        return true;
    }
    const qint64 budget = bitRate / 10;
    const QDeadlineTimer deadline(timeoutInMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutInMs));
    for (;;) {
        const qint64 t = m_clock->elapsedInMs();
        const qint64 window = t / ThrottleWindowInMs;
        if (window != m_windowIndex) {
            m_windowIndex = window;
            m_windowBits = 0;
        }
        if (m_windowBits + bits <= budget) {
            m_windowBits += bits;
            m_loadBits += bits;
            return true;
        }
        if (timeoutInMs == 0 || deadline.hasExpired())
            return false;
        // Sleep to the start of the next window (or the deadline) and try again.
        const qint64 toNextWindow = ThrottleWindowInMs - t % ThrottleWindowInMs;
        const qint64 remaining = deadline.isForever() ? toNextWindow : qMin(toNextWindow, deadline.remainingTime());
        m_throttleWait.wait(&m_throttleMutex, QDeadlineTimer(qMax<qint64>(remaining, 1)));
        if (!m_onBus.load())
            return false;
    }
}

void KyVirtualCANChannel::putNetworkFrame(qint64 receptionTimeInUs, quint32 id, const quint8* data, quint32 length,
                                          quint32 flags)
{
    if (!m_open.load() || !m_onBus.load())
        return;
    if (((flags & FlagCanFd) || length > 8) && !m_canFd.load())
        return;
    if (!(flags & (FlagStandard | FlagExtended))) {
        qWarning() << "ERROR: CAN message must have Standard or Extended flag set";
        return;
    }
    if (!reserveBusTime(frameBits(flags, length), NetworkThrottleTimeoutInMs))
        return;
    m_queue->put(new CanMessage(id, data, length, flags, receptionTimeInUs), NetworkQueueTimeoutInMs);
}

bool KyVirtualCANChannel::adjustTimeDrift(bool reset)
{
    if (reset)
        m_timeBaseInUs.store(KyTimerBase::getCurrentTimeInUs());
    return true;
}

void KyVirtualCANChannel::synchToTimer(KyTimerBase* timer)
{
    if (!timer)
        return;
    const qint64 old = m_timeBaseInUs.load();
    const qint64 start = timer->getStartTimeOffset();
    m_timeBaseInUs.store(start);
    qDebug() << "V Synch to timer: " << old - start;
    qDebug() << "V         timer: " << start;
    qDebug() << "V   drift-timer: " << old;
    qDebug() << "V Synch offset: " << old - start;
}

qint64 KyVirtualCANChannel::getCurrentTimeInUs()
{
    return KyTimerBase::getCurrentTimeInUs() - m_timeBaseInUs.load();
}

quint64 KyVirtualCANChannel::getSerialNumber()
{
    return quint64(quint32(m_index) - 0x7D010000u);
}

int KyVirtualCANChannel::getBusLoad()
{
    QMutexLocker lock(&m_throttleMutex);
    const qint64 t = m_clock->elapsedInMs();
    const qint64 bitRate = m_bitRate.load();
    qint64 load = 0;
    if (bitRate > 0) // no rate, no percentage of it
        load = (m_loadBits * 100000) / (bitRate * qMax<qint64>(t - m_loadTimeInMs, 1));
    m_loadTimeInMs = t;
    m_loadBits = 0;
    return int(load);
}

KyCANDriver* KyVirtualCANChannel::getDriver()
{
    return m_driver;
}
