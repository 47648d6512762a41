#ifndef KYTESTCLOCK_H
#define KYTESTCLOCK_H

// A clock that stands still until a test (or a KyTestPacketSource driving
// it) moves it: elapsedInUs() reads exactly what was set. Real-time
// conversions are those of the base (1:1).
//
//     KyReference<KyTestClock> clock(new KyTestClock);
//     clock->setNow(1500000);

#include "kytimerbase.h"

#include <atomic>

class KyTestClock : public KyTimerBase
{
public:
    KyTestClock() = default;

    qint64 elapsedInUs() const override { return m_now.load(); }
    void setNow(qint64 timeInUs) { m_now.store(timeInUs); }
    void advance(qint64 deltaInUs) { m_now.fetch_add(deltaInUs); }

protected:
    ~KyTestClock() override = default;

private:
    std::atomic<qint64> m_now{0};
};

#endif // KYTESTCLOCK_H
