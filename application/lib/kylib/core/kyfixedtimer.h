#ifndef KYFIXEDTIMER_H
#define KYFIXEDTIMER_H

#include "kytimerbase.h"

// Settable clock with which importers and log rebuilders stamp records with
// the times they read. It starts at 0. setCurrentTimeInUs never repeats a
// reading: setting a time that is not later than the current one advances
// the clock by 1 us instead, so records stamped after each call have
// strictly increasing times. jumpToTimeInUs reads exactly the time given.
// restart() and setTimeOffsetInUs() do not change what it reads.
class KYLIB_EXPORT KyFixedTimer : public KyTimerBase
{
public:
    KyFixedTimer();

    qint64 elapsedInUs() const override;
    void setCurrentTimeInUs(qint64 timeInUs);
    // Reads timeInUs from now on, also when that is not later than the
    // current reading (before time zero, or a time that goes back): for
    // records rebuilt from recorded frames, which keep each frame's time.
    void jumpToTimeInUs(qint64 timeInUs);

protected:
    ~KyFixedTimer() override;

private:
    std::atomic<qint64> m_currentTime{0};
};

#endif // KYFIXEDTIMER_H
