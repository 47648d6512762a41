/*
 * Converts between real time and playback time at an adjustable speed. Readings are computed under
 * the mutex from the start offset, speed and time offset. Delays and sleeps convert the other way
 * with a copy of the speed, and the mutex is released before sleeping so that another thread can
 * change the speed meanwhile.
 */
#include "kyplaybacktimer.h"

#include <QtCore/QThread>

#include <cmath>
#include <limits>

namespace {
constexpr qint64 kMaxSlice = 10000; // us of real time per sleep slice
constexpr qint64 kMaxSpeed = qint64(1) << 30; // keeps products inside 64 bits
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// Real microseconds for clockUs of playback at the given speed word
// (speed > 0), saturating instead of wrapping.
qint64 toReal(qint64 clockUs, qint64 speed)
{
    // Above this limit the product would overflow, so the result is capped at kMax / speed.
    if (clockUs > kMax / KyPlaybackTimer::NormalSpeed)
        return kMax / speed;
    return clockUs * KyPlaybackTimer::NormalSpeed / speed;
}
} // namespace

KyPlaybackTimer::KyPlaybackTimer() = default;

KyPlaybackTimer::~KyPlaybackTimer() = default;

// The caller must hold m_mutex. At speed 2048, 1000 us of real time add 500 us to the offset.
qint64 KyPlaybackTimer::elapsedLocked(qint64 now) const
{
    return (now - m_startTimeOffset.load(std::memory_order_relaxed)) * m_speed / NormalSpeed
        + m_timeOffset;
}

qint64 KyPlaybackTimer::speedWord() const
{
    QMutexLocker lock(&m_mutex);
    return m_speed;
}

void KyPlaybackTimer::restart()
{
    QMutexLocker lock(&m_mutex);
    // Runs with the non-recursive mutex held, so the base method must not call anything here that
    // locks it. The speed is kept.
    KyTimerBase::restart();
    m_timeOffset = 0;
}

void KyPlaybackTimer::setTimeOffsetInUs(qint64 timeInUs)
{
    QMutexLocker lock(&m_mutex);
    m_timeOffset = timeInUs;
    m_startTimeOffset.store(getCurrentTimeInUs(), std::memory_order_relaxed);
}

qint64 KyPlaybackTimer::elapsedInUs() const
{
    // The time is taken under the lock so that it is never older than a
    // start offset a writer has just stored.
    QMutexLocker lock(&m_mutex);
    return elapsedLocked(getCurrentTimeInUs());
}

qint64 KyPlaybackTimer::getDelayTimeInUs(qint64 clockDelayInUs) const
{
    const qint64 speed = speedWord();
    if (speed == 0) {
        if (clockDelayInUs == 0)
            return 0;
        return clockDelayInUs > 0 ? kMax : std::numeric_limits<qint64>::min();
    }
    if (clockDelayInUs < 0)
        return -toReal(-clockDelayInUs, speed);
    return toReal(clockDelayInUs, speed);
}

void KyPlaybackTimer::usleep(unsigned long clockTimeInUs, volatile bool* running)
{
    // Capped at half the range to leave room for the clock reading added below.
    const qint64 us = clockTimeInUs > quint64(kMax / 2) ? kMax / 2 : qint64(clockTimeInUs);
    const qint64 speed = speedWord();
    if (speed > 0) {
        const qint64 real = toReal(us, speed);
        // A wait below one slice is a single sleep that neither checks running nor follows a speed
        // change.
        if (real < kMaxSlice) {
            QThread::usleep(static_cast<unsigned long>(real));
            return;
        }
    }
    // The target is in playback time, so a speed change during the wait alters the real time left.
    const qint64 target = elapsedInUs() + us;
    while (!running || *running) {
        const qint64 remaining = target - elapsedInUs();
        if (remaining < 1)
            return;
        const qint64 s = speedWord();
        const qint64 slice = s == 0 ? kMaxSlice : qMin(toReal(remaining, s), kMaxSlice);
        QThread::usleep(static_cast<unsigned long>(slice));
    }
}

float KyPlaybackTimer::getSpeed() const
{
    return float(speedWord()) / float(NormalSpeed);
}

void KyPlaybackTimer::setSpeed(float factor)
{
    // Stays 0 for NaN, negative and too small factors; 0.5 gives 2048.
    qint64 word = 0;
    const double scaled = double(factor) * NormalSpeed;
    if (std::isfinite(scaled) && scaled >= 1.0)
        word = scaled >= double(kMaxSpeed) ? kMaxSpeed : qint64(scaled);
    else if (std::isinf(scaled) && scaled > 0)
        word = kMaxSpeed;

    QMutexLocker lock(&m_mutex);
    const qint64 now = getCurrentTimeInUs();
    // The reading at the old speed becomes the new offset before m_speed changes; otherwise the
    // new speed would also scale time already played. After 2 s at normal speed, 1 s at double
    // speed reads 4 s.
    m_timeOffset = elapsedLocked(now);
    m_startTimeOffset.store(now, std::memory_order_relaxed);
    m_speed = word;
}
