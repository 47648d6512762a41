#ifndef KYPLAYBACKTIMER_H
#define KYPLAYBACKTIMER_H

#include "kytimerbase.h"

#include <QtCore/QMutex>

// Clock of a replayed session, running at an adjustable speed.
//
// The speed is kept in units of 1/4096 (4096 = normal speed). The reading is
// (now - start) * speed / 4096 + timeOffset. Speed, time offset and start
// offset change together under one mutex, and every read takes the same
// mutex, so a reader in another thread always sees a consistent set.
//
// A factor below 1/4096 (also 0, negative or NaN) gives speed 0: the clock
// stands still at its current reading until the speed is raised again;
// getDelayTimeInUs() then answers "never" and usleep() waits in 10 ms slices
// until the clock moves or *running turns false.
class KYLIB_EXPORT KyPlaybackTimer : public KyTimerBase
{
public:
    KyPlaybackTimer();

    void restart() override;
    // The clock reads timeInUs now and runs on at the current speed.
    void setTimeOffsetInUs(qint64 timeInUs) override;
    qint64 elapsedInUs() const override;
    // Real time that clockDelayInUs of playback take: d * 4096 / speed.
    // At speed 0: 0 for d == 0, else the largest (or, for d < 0, smallest)
    // qint64.
    qint64 getDelayTimeInUs(qint64 clockDelayInUs) const override;
    // Sleeps until the clock has advanced by clockTimeInUs, in slices of at
    // most 10 ms that follow speed changes, and returns early when *running
    // turns false. A null running pointer counts as running.
    void usleep(unsigned long clockTimeInUs, volatile bool* running) override;

    float getSpeed() const;
    // Changes the speed without a jump in the clock's reading.
    void setSpeed(float factor);

    static constexpr qint64 NormalSpeed = 4096;

protected:
    ~KyPlaybackTimer() override;

private:
    qint64 speedWord() const;
    qint64 elapsedLocked(qint64 now) const;

    mutable QMutex m_mutex;
    qint64 m_speed = NormalSpeed;
    qint64 m_timeOffset = 0;
};

#endif // KYPLAYBACKTIMER_H
