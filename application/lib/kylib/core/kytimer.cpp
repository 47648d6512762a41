/*
 * Reads the monotonic clock relative to an atomically loaded start offset.
 */
#include "kytimer.h"

KyTimer::KyTimer() = default;

KyTimer::~KyTimer() = default;

qint64 KyTimer::elapsedInUs() const
{
    return getCurrentTimeInUs() - m_startTimeOffset.load(std::memory_order_relaxed);
}
