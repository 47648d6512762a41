#include "kyfixedtimer.h"

KyFixedTimer::KyFixedTimer() = default;

KyFixedTimer::~KyFixedTimer() = default;

qint64 KyFixedTimer::elapsedInUs() const
{
    return m_currentTime.load(std::memory_order_relaxed);
}

void KyFixedTimer::setCurrentTimeInUs(qint64 timeInUs)
{
    qint64 current = m_currentTime.load(std::memory_order_relaxed);
    qint64 next;
    do {
        next = timeInUs > current ? timeInUs : current + 1;
    } while (!m_currentTime.compare_exchange_weak(current, next, std::memory_order_relaxed));
}

void KyFixedTimer::jumpToTimeInUs(qint64 timeInUs)
{
    m_currentTime.store(timeInUs, std::memory_order_relaxed);
}
