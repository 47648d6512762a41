#include "kyvirtualcanchannel.h"

#include "kyglobalsettings.h"
#include "kyvirtualcandriver.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDebug>

#include <chrono>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {
constexpr quint32 FlagStandard = 0x2;
constexpr quint32 FlagExtended = 0x4;
constexpr quint32 FlagTransmitAck = 0x40;
constexpr quint32 FlagCanFd = 0x80000;

inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Locks a mutex that is held only for a few hundred nanoseconds at a time:
// a writer and a reader taking turns at full speed spin briefly instead of
// sleeping in the kernel and being woken.
class SpinningLocker
{
public:
    explicit SpinningLocker(QMutex* mutex) : m_mutex(mutex)
    {
        for (int i = 0; i < 256; ++i) {
            if (m_mutex->tryLock())
                return;
            cpuRelax();
        }
        m_mutex->lock();
    }
    ~SpinningLocker() { unlock(); }
    void unlock()
    {
        if (m_mutex) {
            m_mutex->unlock();
            m_mutex = nullptr;
        }
    }

private:
    QMutex* m_mutex;
};

QString networkKey(int index)
{
    return QStringLiteral("VirtualCAN") + QString::number(index) + QStringLiteral("Network");
}
} // namespace

KyVirtualCANChannel::KyVirtualCANChannel(int index, const QString& network, KyVirtualCANDriver* driver)
    : m_index(index),
      m_driver(driver),
      m_network(QStringLiteral("default")),
      m_ring(QueueCapacity + 1),
      m_clock(new KyTimer)
{
    const QString trimmed = network.trimmed();
    if (!trimmed.isEmpty())
        m_network = trimmed;
}

KyVirtualCANChannel::~KyVirtualCANChannel()
{
    if (m_open.load()) {
        qCDebug(lcVirtualCan) << " open in destructor: " << m_index;
        closeChannel();
    }
}

const QString KyVirtualCANChannel::getObjectText()
{
    return QStringLiteral("Virtual CAN channel %1").arg(m_index);
}

void KyVirtualCANChannel::setError(const QString& text)
{
    m_lastError.set(text);
}

QString KyVirtualCANChannel::getLastErrorString()
{
    return m_lastError.text();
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
    QString error;
    QList<KyReference<KyVirtualCANChannel>> peers;
    if (!(flags & KyCANChannel::OpenShared)) {
        const QString network = getNetwork();
        for (const KyReference<KyVirtualCANChannel>& channel : m_driver->channelSnapshot()) {
            if (channel->getNetwork() == network)
                peers.append(channel);
        }
    }
    {
        // Check and mark in one step: of two threads opening at once, one
        // gets the channel and the other "already open".
        QMutexLocker lock(&m_queueMutex);
        if (m_open.load(std::memory_order_relaxed)) {
            error = QStringLiteral("CAN channel already open");
        } else if (flags & KyCANChannel::OpenShared) {
            error = QStringLiteral("Shared mode not supported on this CAN channel");
        } else {
            m_canFd.store((flags & KyCANChannel::OpenCanFd) != 0);
            {
                QMutexLocker setup(&m_setupMutex);
                m_openFlags = flags;
                m_busParameters.clear();
                m_busParametersFd.clear();
            }
            m_peers.swap(peers);
            clearQueueLocked();
            m_open.store(true);
        }
    }
    peers.clear(); // outside the lock: may destroy a detached peer
    if (!error.isEmpty()) {
        setError(error);
        m_driver->driverUnref();
        return false;
    }
    return true;
}

bool KyVirtualCANChannel::close()
{
    if (!closeChannel()) {
        setError(QStringLiteral("CAN channel not open"));
        return false;
    }
    return true;
}

bool KyVirtualCANChannel::closeChannel()
{
    QList<KyReference<KyVirtualCANChannel>> peers;
    {
        QMutexLocker lock(&m_queueMutex);
        if (!m_open.load(std::memory_order_relaxed))
            return false; // closed by another thread meanwhile
        m_onBus.store(false);
        m_open.store(false);
        m_canFd.store(false);
        clearQueueLocked();
        peers.swap(m_peers);
    }
    wakeThrottle();
    peers.clear(); // outside the lock: may destroy a detached peer
    m_driver->driverUnref();
    return true;
}

void KyVirtualCANChannel::clearQueueLocked()
{
    m_head = m_tail = 0;
    m_count.store(0, std::memory_order_relaxed);
    m_overrun = false;
    // Writers waiting for room look again (and give up when off bus).
    if (m_sleepingWriters > 0)
        m_notFull.wakeAll();
}

void KyVirtualCANChannel::wakeThrottle()
{
    QMutexLocker lock(&m_throttleMutex);
    m_throttleWait.wakeAll(); // a writer waiting for bus time gives up
}

quint32 KyVirtualCANChannel::getCapabilities()
{
    return KyCANChannel::CapVirtual | KyCANChannel::CapCanFd;
}

bool KyVirtualCANChannel::busOn()
{
    QMutexLocker lock(&m_queueMutex);
    if (m_onBus.load(std::memory_order_relaxed))
        return true;
    {
        QMutexLocker throttle(&m_throttleMutex);
        m_clock->restart();
        m_windowIndex = 0;
        m_windowBits = 0;
        m_loadBits = 0;
        m_loadTimeInMs = 0;
    }
    // Nothing from before this moment is delivered from now on.
    clearQueueLocked();
    m_busOnTimeInUs = KyTimerBase::getCurrentTimeInUs();
    m_onBus.store(true);
    return true;
}

bool KyVirtualCANChannel::busOff()
{
    {
        QMutexLocker lock(&m_queueMutex);
        m_onBus.store(false);
        if (m_sleepingWriters > 0)
            m_notFull.wakeAll();
    }
    wakeThrottle();
    return true;
}

bool KyVirtualCANChannel::setBusParameters(int bitRate, int samplePoint, int sjw)
{
    if (bitRate != 0 && (bitRate < 10000 || bitRate > 1000000))
        return false;
    // 0: as never set, no pacing and no bus-load figure.
    m_bitRate.store(bitRate == 0 ? -1 : bitRate);
    QMutexLocker setup(&m_setupMutex);
    m_busParameters = {bitRate, samplePoint, sjw};
    return true;
}

bool KyVirtualCANChannel::setBusParametersFd(int dataBitRate, int samplePoint, int sjw)
{
    if (!m_canFd.load() || dataBitRate < 10000 || dataBitRate > 8000000)
        return false;
    QMutexLocker setup(&m_setupMutex);
    m_busParametersFd = {dataBitRate, samplePoint, sjw};
    return true;
}

quint32 KyVirtualCANChannel::getOpenFlags() const
{
    QMutexLocker setup(&m_setupMutex);
    return m_openFlags;
}

QVariantList KyVirtualCANChannel::getBusParameters() const
{
    QMutexLocker setup(&m_setupMutex);
    return m_busParameters;
}

QVariantList KyVirtualCANChannel::getBusParametersFd() const
{
    QMutexLocker setup(&m_setupMutex);
    return m_busParametersFd;
}

bool KyVirtualCANChannel::setDriverMode(int)
{
    return true;
}

template <class Predicate>
bool KyVirtualCANChannel::spinUntil(Predicate predicate)
{
    // About 50 us: many frames' time at full speed, so a steady stream
    // passes without sleeping and waking threads; nothing next to any
    // time-out a caller gives.
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (predicate())
                return true;
            cpuRelax();
        }
        if (std::chrono::steady_clock::now() >= end)
            return predicate();
    }
}

KyCANFlags::ReadResult KyVirtualCANChannel::read(quint32& id, quint8* data, quint32& length, quint32& flags,
                                                 qint64& deviceTimeInUs, qint64& timeInUs, int timeoutInMs)
{
    if (timeoutInMs != 0 && m_count.load(std::memory_order_relaxed) == 0)
        spinUntil([this] { return m_count.load(std::memory_order_relaxed) != 0; });
    SpinningLocker lock(&m_queueMutex);
    if (m_count.load(std::memory_order_relaxed) == 0) {
        if (timeoutInMs == 0)
            return ReadTimeout;
        const QDeadlineTimer deadline(timeoutInMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutInMs));
        while (m_count.load(std::memory_order_relaxed) == 0) {
            if (deadline.hasExpired())
                return ReadTimeout;
            ++m_sleepingReaders;
            m_notEmpty.wait(&m_queueMutex, deadline);
            --m_sleepingReaders;
        }
    }
    const Frame& frame = m_ring[m_head];
    id = frame.id;
    length = frame.length;
    flags = frame.flags;
    if (length > 0)
        std::memcpy(data, frame.data, length);
    deviceTimeInUs = frame.timeStampInUs;
    m_head = m_head + 1 == m_ring.size() ? 0 : m_head + 1;
    m_count.store(m_count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    if (m_sleepingWriters > 0)
        m_notFull.wakeOne();
    lock.unlock();
    timeInUs = deviceTimeInUs - m_timeBaseInUs.load();
    return ReadOk;
}

KyVirtualCANChannel::PutResult KyVirtualCANChannel::put(quint32 id, const quint8* data, quint32 length,
                                                        quint32 flags, qint64 timeStampInUs, int timeoutInMs,
                                                        bool markOverrunWhenFull)
{
    if (timeoutInMs != 0 && m_count.load(std::memory_order_relaxed) >= QueueCapacity) {
        spinUntil([this] {
            return m_count.load(std::memory_order_relaxed) < QueueCapacity
                || !m_onBus.load(std::memory_order_relaxed);
        });
    }
    SpinningLocker lock(&m_queueMutex);
    QDeadlineTimer deadline;
    bool deadlineSet = false;
    for (;;) {
        // A frame stamped before the last bus-on belongs to an earlier
        // session of this channel (closed, reopened or off bus meanwhile).
        if (!m_open.load(std::memory_order_relaxed) || !m_onBus.load(std::memory_order_relaxed)
            || timeStampInUs < m_busOnTimeInUs)
            return NotOnBus;
        if (m_count.load(std::memory_order_relaxed) < QueueCapacity)
            break;
        if (!deadlineSet) {
            deadline = timeoutInMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutInMs);
            deadlineSet = true;
        }
        if (timeoutInMs == 0 || deadline.hasExpired()) {
            if (markOverrunWhenFull)
                m_overrun = true;
            return QueueFull;
        }
        ++m_sleepingWriters;
        m_notFull.wait(&m_queueMutex, deadline);
        --m_sleepingWriters;
    }
    Frame& frame = m_ring[m_tail];
    frame.id = id;
    frame.length = qMin<quint32>(length, sizeof(frame.data));
    frame.flags = flags;
    if (m_overrun) {
        frame.flags |= FlagQueueOverrun;
        m_overrun = false;
    }
    frame.timeStampInUs = timeStampInUs;
    if (frame.length > 0)
        std::memcpy(frame.data, data, frame.length);
    m_tail = m_tail + 1 == m_ring.size() ? 0 : m_tail + 1;
    m_count.store(m_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (m_sleepingReaders > 0)
        m_notEmpty.wakeOne();
    return Stored;
}

qint64 KyVirtualCANChannel::frameBits(quint32 flags, quint32 length)
{
    return ((flags & FlagStandard) ? 44 : 63) + 8 * qint64(length);
}

quint32 KyVirtualCANChannel::getSendableFrameKinds()
{
    return SendableFrameKinds;
}

KyCANFlags::SendResult KyVirtualCANChannel::write(quint32 id, const quint8* data, quint32 length, quint32 flags,
                                                  int timeoutInMs)
{
    const bool canFd = m_canFd.load(std::memory_order_relaxed);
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
    // A CAN FD frame of up to 8 bytes reaches no classic channel: refused,
    // not reported sent.
    if ((flags & FlagCanFd) && !canFd) {
        setError(QStringLiteral("Invalid parameter, CAN FD frame on a channel not open in CAN FD mode"));
        return SendInvalidParameter;
    }
    bool extended = false;
    QString refusal;
    if (checkFrameKind(id, flags, getSendableFrameKinds(), extended, refusal) != SendOk) {
        setError(refusal);
        return SendInvalidParameter;
    }
    // The peers get the one kind the frame goes out as (an error frame as
    // written: it needs none); a remote request its DLC without data.
    if (!(flags & FrameError))
        flags = (flags & ~(FlagStandard | FlagExtended)) | (extended ? FlagExtended : FlagStandard);
    static const quint8 noData[64] = {};
    const bool remote = (flags & FrameRemote) != 0;
    if (remote)
        data = noData;
    const SendResult timedOut = timeoutInMs == 0 ? SendQueueFull : SendTimeout;
    if (!reserveBusTime(frameBits(flags, remote ? 0 : length), timeoutInMs)) {
        setError(QStringLiteral("Transmit timeout"));
        return timedOut;
    }

    QList<KyReference<KyVirtualCANChannel>> peers;
    {
        QMutexLocker lock(&m_queueMutex);
        peers = m_peers; // shared copy: a close on another thread cannot pull it away
    }
    const qint64 now = KyTimerBase::getCurrentTimeInUs();
    const bool fdFrame = (flags & FlagCanFd) != 0;
    bool reached = false;
    for (const KyReference<KyVirtualCANChannel>& peer : qAsConst(peers)) {
        if (!peer->isOnBus())
            continue;
        reached = true;
        if (fdFrame && !peer->isCanFdMode())
            continue;
        const bool self = peer.data() == this;
        const quint32 peerFlags = self ? flags | FlagTransmitAck : flags & ~FlagTransmitAck;
        if (self) {
            // The writer's own acknowledge: a full receive queue loses it
            // (marked as an overrun), as a controller's receive buffer
            // would; the frame still goes out to the others.
            peer->put(id, data, length, peerFlags, now, 0, true);
            continue;
        }
        if (peer->put(id, data, length, peerFlags, now, timeoutInMs, false) == QueueFull) {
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
    const int bitRate = m_bitRate.load(std::memory_order_relaxed);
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
    if (!isOpen() || !isOnBus())
        return;
    if (((flags & FlagCanFd) || length > 8) && !isCanFdMode())
        return;
    if (!(flags & (FlagStandard | FlagExtended | FrameError))) {
        qWarning() << "ERROR: CAN message must have Standard or Extended flag set";
        return;
    }
    if (!reserveBusTime(frameBits(flags, length), NetworkThrottleTimeoutInMs))
        return;
    // Never waits: the network thread serves every network.
    put(id, data, length, flags, receptionTimeInUs, 0, true);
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
    qCDebug(lcVirtualCan) << "V Synch to timer: " << old - start;
    qCDebug(lcVirtualCan) << "V         timer: " << start;
    qCDebug(lcVirtualCan) << "V   drift-timer: " << old;
    qCDebug(lcVirtualCan) << "V Synch offset: " << old - start;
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
