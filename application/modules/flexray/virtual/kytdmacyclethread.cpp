// The cycle thread of the emulated FlexRay cluster (run() on its own
// thread) and the slot tables senders fill from theirs.
#include "kytdmacyclethread.h"

#include "kytdmaport.h"
#include "kytimerbase.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutexLocker>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {
constexpr qint32 CycleFlagNullFrame = 0x4;
constexpr qint32 FlagsCycleStart = 0x8008;
constexpr quint16 CycleStartLength = 16;
} // namespace

bool KyTDMATiming::compute(const KyTDMAConfig& config, KyTDMATiming* timing, QString* reason)
{
    auto refuse = [reason](const QString& text) {
        if (reason)
            *reason = text;
        return false;
    };
    if (config.baudRate <= 0)
        return refuse(QStringLiteral("baud rate %1").arg(config.baudRate));
    const qint64 microtickInNs = (1000000 / config.baudRate) / 4;
    if (microtickInNs == 0)
        return refuse(QStringLiteral("baud rate %1 gives no microtick").arg(config.baudRate));
    if (config.microPerCycle <= 0)
        return refuse(QStringLiteral("%1 microticks per cycle").arg(config.microPerCycle));
    const qint64 cycle = microtickInNs * config.microPerCycle / 1000;
    if (cycle <= 0 || cycle > 0x7fffffff)
        return refuse(QStringLiteral("cycle length %1 us").arg(cycle));
    if (config.numberOfStaticSlots < 0 || config.numberOfMiniSlots < 0
        || config.numberOfStaticSlots + config.numberOfMiniSlots == 0)
        return refuse(QStringLiteral("%1 static slots and %2 minislots")
                          .arg(config.numberOfStaticSlots)
                          .arg(config.numberOfMiniSlots));
    if (config.NIT > cycle)
        return refuse(QStringLiteral("network idle time %1 longer than the cycle").arg(config.NIT));
    timing->cycleLengthInUs = cycle;
    timing->slotLengthInNs =
        (cycle - config.NIT) * 1000 / (config.numberOfStaticSlots + config.numberOfMiniSlots);
    timing->staticPayloadSize = 2 * config.payloadLengthStatic;
    timing->staticSlots = config.numberOfStaticSlots;
    timing->miniSlots = config.numberOfMiniSlots;
    return true;
}

KyTDMACycleThread::KyTDMACycleThread(const QList<KyTDMAPort*>& ports, const KyTDMATiming& timing)
    : m_ports(ports)
    , m_timing(timing)
    , m_clockStart(KyTimerBase::getCurrentTimeInUs())
    , m_staticSlots(timing.staticSlots)
    , m_miniSlots(timing.miniSlots)
{
    KyFlexRayFrameRecord start;
    start.flags = FlagsCycleStart;
    start.length = CycleStartLength;
    m_cycleStartFrames.append(start);
}

KyTDMACycleThread::~KyTDMACycleThread()
{
    stop();
    wait();
}

void KyTDMACycleThread::stop()
{
    QMutexLocker lock(&m_mutex);
    m_running = false;
    m_wakeUp.wakeAll();
}

qint64 KyTDMACycleThread::cycleTimeInUs() const
{
    return KyTimerBase::getCurrentTimeInUs() - m_clockStart;
}

bool KyTDMACycleThread::isOccupied(const KyFlexRayEvent* entry)
{
    if (!entry || entry->mode() == KyFlexRayEvent::Cyclic || entry->mode() == KyFlexRayEvent::Off
        || entry->frames().isEmpty())
        return false;
    // A send-once entry that went out keeps sending null frames: free.
    return !(entry->mode() == KyFlexRayEvent::SendOnce && (entry->frames().at(0).flags & CycleFlagNullFrame));
}

int KyTDMACycleThread::queueTransmission(KyFlexRayEvent* event, int timeoutInMs, QString* error)
{
    // Released after the lock when the event is refused.
    KyReference<KyFlexRayEvent> incoming(event);
    QMutexLocker lock(&m_mutex);
    const int slotId = event->slotId();
    if (slotId == 0) {
        *error = QStringLiteral("Invalid slot-ID");
        return -3;
    }
    QElapsedTimer waited;
    if (slotId <= m_timing.staticSlots) {
        const int k = slotId - 1;
        if (isOccupied(m_staticSlots.at(k).data())) {
            if (timeoutInMs <= 0) {
                *error = QStringLiteral("Static slot already occupied");
                return -2;
            }
            // The entry comes free within one cycle or not at all.
            const qint64 limit = std::min<qint64>(timeoutInMs, m_timing.cycleLengthInUs / 1000);
            waited.start();
            qint64 budget = limit;
            while (budget > 0 && isOccupied(m_staticSlots.at(k).data())) {
                m_waitingSlot = k;
                m_wakeUp.wait(&m_mutex, ulong(budget));
                budget = limit - waited.elapsed();
            }
            if (isOccupied(m_staticSlots.at(k).data())) {
                *error = QStringLiteral("Static slot already occupied");
                return -1;
            }
        }
        std::swap(m_staticSlots[k], incoming);
    } else {
        const int k = slotId - m_timing.staticSlots - 1;
        if (k >= m_timing.miniSlots) {
            *error = QStringLiteral("Invalid mini-slot-ID");
            return -3;
        }
        waited.start();
        qint64 budget = timeoutInMs;
        while (budget > 0 && m_miniSlots.at(k)) {
            m_wakeUp.wait(&m_mutex, ulong(budget));
            budget = timeoutInMs - waited.elapsed();
        }
        if (m_miniSlots.at(k)) {
            if (timeoutInMs > 0) {
                *error = QStringLiteral("Transmit timeout");
                return -1;
            }
            *error = QStringLiteral("Minislot already occupied");
            return -2;
        }
        std::swap(m_miniSlots[k], incoming);
    }
    // Every waiter re-checks its own condition (the cycle thread just
    // recomputes its wait), so no wake-up meant for a sender is lost.
    m_wakeUp.wakeAll();
    return 0;
}

bool KyTDMACycleThread::waitUntil(qint64 timeInUs)
{
    for (;;) {
        if (!m_running)
            return false;
        const qint64 delay = timeInUs - cycleTimeInUs();
        if (delay <= 0)
            return true;
        if (delay >= 1000) {
            m_wakeUp.wait(&m_mutex, ulong(delay / 1000));
        } else {
            // Without the mutex: with cycles of a millisecond or less every
            // wait is this sleep, and senders would never get the tables.
            m_mutex.unlock();
            QThread::usleep(ulong(delay));
            m_mutex.lock();
        }
    }
}

void KyTDMACycleThread::dispatch(KyFlexRayEvent* event, qint64 timeInUs, quint8 cycle)
{
    event->setTime(timeInUs);
    event->setCycle(cycle);
    for (KyTDMAPort* port : m_ports) {
        if (port->isTDMAActive())
            port->deliverTDMAEvent(event);
    }
}

void KyTDMACycleThread::run()
{
#ifdef Q_OS_LINUX
    // Slots are microseconds apart: the default 50 us timer slack of a
    // thread would add to every wait.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    const qint64 cycleLength = m_timing.cycleLengthInUs;
    QMutexLocker lock(&m_mutex);
    while (m_running) {
        // A cycle the thread overran is skipped: n counts real time.
        const qint64 n = cycleTimeInUs() / cycleLength;
        const qint64 cycleStart = n * cycleLength;
        const quint8 cycle = quint8(n % 64);

        // Each cycle's record is its own object: a late reader still sees
        // the cycle it was queued in.
        {
            const KyReference<KyFlexRayEvent> start(new KyFlexRayEvent);
            start->setFrames(m_cycleStartFrames);
            dispatch(start.data(), cycleStart, cycle);
        }

        for (int k = 0; k < m_timing.staticSlots && m_running; ++k) {
            KyReference<KyFlexRayEvent>& entry = m_staticSlots[k];
            if (!entry || entry->frames().isEmpty())
                continue;
            KyReference<KyFlexRayEvent> chosen;
            switch (entry->mode()) {
            case KyFlexRayEvent::Cyclic:
                chosen = entry->clone();
                if (entry->frames().size() <= 64)
                    chosen->setFrameIndex(int(n % entry->frames().size()));
                break;
            case KyFlexRayEvent::SendOnce: {
                chosen = entry->clone();
                // The copy keeps the data: the shared list detaches here.
                entry->setFrameIndex(0);
                KyFlexRayFrameRecord& first = entry->frames()[0];
                first.flags |= CycleFlagNullFrame;
                first.length = 0;
                break;
            }
            case KyFlexRayEvent::Off:
                chosen = entry;
                entry.reset();
                break;
            default:
                continue;
            }
            if (k == m_waitingSlot) {
                m_waitingSlot = -1;
                m_wakeUp.wakeAll();
            }
            const qint64 slotStart = cycleStart + m_timing.staticSlotOffsetInUs(k);
            if (!waitUntil(slotStart))
                break;
            dispatch(chosen.data(), slotStart, cycle);
        }

        for (int k = 0; k < m_timing.miniSlots && m_running; ++k) {
            if (!m_miniSlots.at(k))
                continue;
            KyReference<KyFlexRayEvent> chosen;
            std::swap(chosen, m_miniSlots[k]);
            const qint64 slotStart = cycleStart + m_timing.miniSlotOffsetInUs(k);
            if (!waitUntil(slotStart))
                break;
            dispatch(chosen.data(), slotStart, cycle);
            m_wakeUp.wakeAll();
        }

        waitUntil(cycleStart + cycleLength);
    }
}
