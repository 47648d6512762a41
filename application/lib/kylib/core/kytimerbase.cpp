/*
 * Bases clock readings on one monotonic source and turns microsecond counts into text. A clock
 * such as KyTimer subtracts the atomically held start offset from the current time; restart and
 * the offset setters move that start. The text functions share one splitting step, and a
 * process-wide flag picks which of them formatTime uses.
 */
#include "kytimerbase.h"

#include <QtCore/QThread>

#include <time.h>

namespace {
std::atomic<bool> s_microSeconds{false};

inline qint64 monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct TimeParts
{
    bool negative;
    quint64 hours;
    int minutes, seconds, milliseconds, microseconds;
};

// Breaks a time into a sign and the parts of its magnitude: -3723004005 gives negative, 1 h, 2
// min, 3 s, 4 ms and 5 us.
TimeParts split(qint64 timeInUs)
{
    TimeParts p;
    p.negative = timeInUs < 0;
    // Unsigned negation keeps the minimum qint64 representable.
    const quint64 t = p.negative ? (0 - quint64(timeInUs)) : quint64(timeInUs);
    const quint64 ms = t / 1000;
    p.hours = ms / 3600000;
    quint64 r = ms - p.hours * 3600000;
    p.minutes = int(r / 60000);
    r -= quint64(p.minutes) * 60000;
    p.seconds = int(r / 1000);
    p.milliseconds = int(r - quint64(p.seconds) * 1000);
    p.microseconds = int(t - ms * 1000);
    return p;
}
} // namespace

KyTimerBase::KyTimerBase()
    : m_startTimeOffset(getCurrentTimeInUs()), m_realtimeClockStartTime(getCurrentTimeInUs())
{
}

KyTimerBase::~KyTimerBase() = default;

void KyTimerBase::restart()
{
    m_startTimeOffset.store(getCurrentTimeInUs(), std::memory_order_relaxed);
    // The two stores are separate, so another thread may briefly see the new start together with
    // the old real-time start.
    m_realtimeClockStartTime.store(getCurrentTimeInUs(), std::memory_order_relaxed);
}

void KyTimerBase::setTimeOffsetInUs(qint64 timeInUs)
{
    // At monotonic time 10000000 a request for 4000000 puts the start at 6000000; the real-time
    // start stays as it was.
    m_startTimeOffset.store(getCurrentTimeInUs() - timeInUs, std::memory_order_relaxed);
}

void KyTimerBase::setTimeOffsetInMs(qint64 timeInMs)
{
    setTimeOffsetInUs(timeInMs * 1000);
}

qint64 KyTimerBase::elapsedInMs() const
{
    // The division truncates toward zero: -1500 us reads as -1 ms.
    return elapsedInUs() / 1000;
}

qint64 KyTimerBase::getDelayTimeInUs(qint64 clockDelayInUs) const
{
    // Clock time and real time run one to one in the base, matching the plain sleep in usleep.
    return clockDelayInUs;
}

void KyTimerBase::usleep(unsigned long clockTimeInUs, volatile bool* running)
{
    Q_UNUSED(running);
    QThread::usleep(clockTimeInUs);
}

qint64 KyTimerBase::getCurrentTimeInUs()
{
    return monotonicNs() / 1000;
}

qint64 KyTimerBase::getRealtimeClockInUs()
{
    return getCurrentTimeInUs();
}

qint64 KyTimerBase::getCurrentTimeInMs()
{
    return monotonicNs() / 1000000;
}

bool KyTimerBase::isDefaultTimeFormatMicroSeconds()
{
    return s_microSeconds.load(std::memory_order_relaxed);
}

void KyTimerBase::setDefaultTimeFormatToMicroSeconds(bool on)
{
    s_microSeconds.store(on, std::memory_order_relaxed);
}

QString KyTimerBase::formatTime(qint64 timeInUs)
{
    return isDefaultTimeFormatMicroSeconds() ? formatTimeInUs(timeInUs) : formatTimeInMs(timeInUs);
}

QString KyTimerBase::formatTimeInMs(qint64 timeInUs)
{
    // Microseconds short of a full millisecond are cut, not rounded, yet the sign stays: -5 gives
    // "-00:00:00.000".
    const TimeParts p = split(timeInUs);
    return QString::asprintf("%s%02llu:%02d:%02d.%03d", p.negative ? "-" : "",
                             static_cast<unsigned long long>(p.hours), p.minutes, p.seconds,
                             p.milliseconds);
}

QString KyTimerBase::formatTimeInUs(qint64 timeInUs)
{
    const TimeParts p = split(timeInUs);
    return QString::asprintf("%s%02llu:%02d:%02d,%03d.%03d", p.negative ? "-" : "",
                             static_cast<unsigned long long>(p.hours), p.minutes, p.seconds,
                             p.milliseconds, p.microseconds);
}
