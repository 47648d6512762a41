#ifndef KYTIMERBASE_H
#define KYTIMERBASE_H

#include "kylib_global.h"
#include "kyrefcountingobjbase.h"

#include <QtCore/QString>

#include <atomic>

// Base of every clock of the system. All times are signed 64-bit
// microseconds on the monotonic clock (CLOCK_MONOTONIC); a clock reads 0 at
// its start time offset. Clocks are counted objects, handed around as
// KyReference<KyTimerBase>, and are read from many threads at once.
//
// The static part also gives the time texts of trace views and logs; every
// time text of the system goes through formatTime().
class KYLIB_EXPORT KyTimerBase : public KyRefCountingObjBase
{
public:
    KyTimerBase();

    // Sets the start (and the real-time start) to now: the clock reads 0.
    virtual void restart();
    // Moves the start so that the clock reads timeInUs at this moment.
    virtual void setTimeOffsetInUs(qint64 timeInUs);
    virtual qint64 elapsedInMs() const;
    virtual qint64 elapsedInUs() const = 0;
    // Real microseconds that a span of clockDelayInUs of this clock takes.
    virtual qint64 getDelayTimeInUs(qint64 clockDelayInUs) const;
    // Sleeps for a span of this clock's time. The base sleeps the full real
    // time and does not look at *running.
    virtual void usleep(unsigned long clockTimeInUs, volatile bool* running);

    void setTimeOffsetInMs(qint64 timeInMs);

    // Monotonic time at which the clock reads 0.
    qint64 getStartTimeOffset() const { return m_startTimeOffset.load(std::memory_order_relaxed); }
    // Monotonic time of the last construction or restart().
    qint64 getRealtimeClockStartTime() const { return m_realtimeClockStartTime.load(std::memory_order_relaxed); }

    // Current monotonic time in microseconds / milliseconds.
    static qint64 getCurrentTimeInUs();
    static qint64 getRealtimeClockInUs();
    static qint64 getCurrentTimeInMs();

    // Process-wide switch: show times with microseconds. False at start; the
    // global settings set it from "useMicroSecondsResolutionForTimeStamps".
    static bool isDefaultTimeFormatMicroSeconds();
    static void setDefaultTimeFormatToMicroSeconds(bool on);

    // formatTimeInUs when the switch is on, else formatTimeInMs.
    static QString formatTime(qint64 timeInUs);
    // "hh:mm:ss.mmm"; hours are not wrapped at 24. Negative times get a
    // leading '-' before the text of their absolute value.
    static QString formatTimeInMs(qint64 timeInUs);
    // "hh:mm:ss,mmm.uuu".
    static QString formatTimeInUs(qint64 timeInUs);

protected:
    ~KyTimerBase() override;

    // Atomic so that readers in other threads never see a torn value; clocks
    // whose reading depends on more than this one field lock on their own.
    std::atomic<qint64> m_startTimeOffset;
    std::atomic<qint64> m_realtimeClockStartTime;
};

#endif // KYTIMERBASE_H
