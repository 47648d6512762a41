// A channel of the virtual FlexRay cluster: read on the capture thread,
// write and the life cycle on the GUI or script thread.
#include "kyvirtualflexraychannel.h"

#include "kyflexraytdmaemu.h"
#include "kyvirtualflexraydriver.h"
#include "kyvirtualflexraylog.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QThread>

#include <algorithm>
#include <cstring>

namespace {
constexpr quint32 FlagNullFrame = 0x4;
constexpr quint32 FlagTransmitted = 0x40;
constexpr int ScheduleCycles = 64;

KyTDMAConfig tdmaConfig(const KyFlexRayChannel::ClusterConfig& c)
{
    KyTDMAConfig t;
    t.baudRate = c.baudrate;
    t.numberOfStaticSlots = c.numberOfStaticSlots;
    t.numberOfMiniSlots = c.numberOfMiniSlots;
    t.macroPerCycle = c.macroPerCycle;
    t.microPerCycle = c.microPerCycle;
    t.NIT = c.NIT;
    t.payloadLengthStatic = c.payloadLengthStatic;
    return t;
}
} // namespace

KyVirtualFlexRayChannel::KyVirtualFlexRayChannel(int index, KyVirtualFlexRayDriver* driver)
    : m_driver(driver)
    , m_index(index)
    , m_queue(new KyQueue(QueueCapacity))
{
}

KyVirtualFlexRayChannel::~KyVirtualFlexRayChannel()
{
    bool open = false;
    {
        QMutexLocker lock(&m_lock);
        open = m_open;
    }
    if (open) {
        qCDebug(kyVirtualFlexRay) << "FlexRay CC " << m_index << " open in destructor: ";
        close();
    }
}

const QString KyVirtualFlexRayChannel::getObjectText()
{
    return QStringLiteral("Virtual FlexRay CC-%1").arg(m_index);
}

void KyVirtualFlexRayChannel::setLastError(const QString& text)
{
    QMutexLocker lock(&m_lock);
    m_lastErrors.insert(QThread::currentThreadId(), text);
}

QString KyVirtualFlexRayChannel::getLastErrorString()
{
    QMutexLocker lock(&m_lock);
    return m_lastErrors.value(QThread::currentThreadId());
}

bool KyVirtualFlexRayChannel::open()
{
    QMutexLocker lock(&m_lock);
    if (m_open) {
        lock.unlock();
        setLastError(QStringLiteral("FlexRay channel already open"));
        return false;
    }
    m_open = true;
    return true;
}

bool KyVirtualFlexRayChannel::close()
{
    {
        QMutexLocker lock(&m_lock);
        if (!m_open) {
            lock.unlock();
            setLastError(QStringLiteral("FlexRay channel not open"));
            return false;
        }
    }
    deactivate();
    m_queue->clear();
    QMutexLocker lock(&m_lock);
    m_schedules.clear();
    m_open = false;
    return true;
}

quint32 KyVirtualFlexRayChannel::getCapabilities()
{
    return CapabilityVirtual;
}

bool KyVirtualFlexRayChannel::activate(const ClusterConfig& config, bool, bool, bool, int)
{
    if (m_activated.load())
        return true;
    KyReference<KyFlexRayTDMAEmu> emulator = m_driver->acquireEmulator(tdmaConfig(config));
    if (!emulator) {
        setLastError(QStringLiteral("Failed to activate FlexRay channel, check cluster configuration"));
        return false;
    }
    m_timeBase.store(emulator->getCycleTimeInUs());
    {
        QMutexLocker lock(&m_lock);
        m_emulator = emulator;
    }
    m_activated.store(true);
    return true;
}

bool KyVirtualFlexRayChannel::deactivate()
{
    // Only an activation holds a count at the driver.
    if (!m_activated.exchange(false))
        return true;
    KyReference<KyFlexRayTDMAEmu> emulator;
    {
        QMutexLocker lock(&m_lock);
        std::swap(emulator, m_emulator);
    }
    m_driver->releaseEmulator();
    // The last reference stops the cycle thread here, outside m_lock.
    emulator.reset();
    return true;
}

void KyVirtualFlexRayChannel::deliverTDMAEvent(KyFlexRayEvent* event)
{
    m_queue->put(event, 0);
}

int KyVirtualFlexRayChannel::read(quint16& slotId, quint8& cycleCount, quint8* payload, quint16& length,
                                  quint32& flags, qint64& timeInUs, int timeoutInMs)
{
    const KyReference<KyFlexRayEvent> event =
        KyReference<KyFlexRayEvent>::adopt(static_cast<KyFlexRayEvent*>(m_queue->get(timeoutInMs)));
    if (!event)
        return Timeout;
    if (event->frames().isEmpty())
        return fail(Busy, QStringLiteral("Empty FlexRay event"));
    const QVector<KyFlexRayFrameRecord>& frames = event->frames();
    const int index = event->frameIndex() < frames.size() ? event->frameIndex() : 0;
    const KyFlexRayFrameRecord& frame = frames.at(index);
    slotId = event->slotId();
    cycleCount = event->cycle();
    length = frame.length;
    flags = quint32(frame.flags);
    if (event->sender() == static_cast<KyTDMAPort*>(this))
        flags |= FlagTransmitted;
    timeInUs = event->time() - m_timeBase.load();
    if (payload)
        std::memcpy(payload, frame.payload, KyFlexRayFrameRecord::PayloadSize);
    else
        flags |= FlagNullFrame;
    return Ok;
}

int KyVirtualFlexRayChannel::write(quint32 txMode, quint8 baseCycle, quint8 cycleRepetition, quint16 slotId,
                                   const quint8* payload, quint16 length, quint32 flags, int timeoutInMs)
{
    KyReference<KyFlexRayTDMAEmu> emulator;
    {
        QMutexLocker lock(&m_lock);
        emulator = m_emulator;
    }
    if (!emulator)
        return fail(NotActivated, QStringLiteral("Channel is not activated"));
    const QString unfit = checkTransmission(slotId, length);
    if (!unfit.isEmpty())
        return fail(InvalidArgument, unfit);
    switch (cycleRepetition) {
    case 1: case 2: case 4: case 8: case 16: case 32: case 64:
        break;
    default:
        return fail(InvalidArgument, QStringLiteral("Invalid cycle repetition, must be power of 2"));
    }

    KyFlexRayFrameRecord frame;
    frame.flags = qint32(flags);
    frame.length = length;
    if (payload)
        std::memcpy(frame.payload, payload, std::min<int>(length, KyFlexRayFrameRecord::PayloadSize));

    const KyReference<KyFlexRayEvent> event(new KyFlexRayEvent(this));
    quint32 mode = txMode;
    const KyTDMAConfig config = emulator->config();
    if (slotId > config.numberOfStaticSlots) {
        // Dynamic segment: sent once in its minislot, whatever the mode.
        event->setFrames({frame});
    } else {
        if (length != 2 * config.payloadLengthStatic)
            return fail(InvalidArgument, QStringLiteral("Invalid length of static frame"));
        auto onCycle = [&](int c) { return c % cycleRepetition == baseCycle; };
        if (flags & FlagTxOnSchedule) {
            if (txMode != TxCyclic)
                return fail(InvalidArgument,
                            QStringLiteral("Invalid TX mode, only Cyclic is allowed when TxOnSchedule flag is set"));
            QMutexLocker lock(&m_lock);
            QVector<KyFlexRayFrameRecord>& schedule = m_schedules[slotId];
            for (int c = 0; c < ScheduleCycles; ++c) {
                if (c >= schedule.size())
                    schedule.append(onCycle(c) ? frame : KyFlexRayFrameRecord::nullFrame());
                else if (onCycle(c))
                    schedule[c] = frame;
            }
            event->setFrames(schedule);
            mode = TxCyclic;
        } else if (txMode == TxCyclic) {
            event->setFrames({frame});
        } else if (txMode == TxOff) {
            QMutexLocker lock(&m_lock);
            QVector<KyFlexRayFrameRecord>& schedule = m_schedules[slotId];
            int silent = 0;
            for (int c = 0; c < schedule.size(); ++c) {
                if (onCycle(c))
                    schedule[c] = KyFlexRayFrameRecord::nullFrame();
                if (schedule.at(c).flags == qint32(FlagNullFrame))
                    ++silent;
            }
            if (silent == schedule.size()) {
                // Nothing left to send: the slot goes silent.
                schedule.clear();
            } else {
                // The remaining cycles keep sending.
                event->setFrames(schedule);
                mode = TxCyclic;
            }
        } else {
            return fail(InvalidArgument, QStringLiteral("Invalid TX mode"));
        }
    }
    event->setMode(int(mode));
    event->setSlotId(slotId);
    const int result = emulator->queueTransmission(event.data(), timeoutInMs);
    if (result == Ok)
        setLastError(QString());
    return result;
}
