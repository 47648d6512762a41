/*
 * Gives scripts a stopwatch by forwarding each call to one KyTimer, created with the object and
 * held by reference.
 */
#include "kyscripttimer.h"

#include "kytimer.h"

KyScriptTimer::KyScriptTimer()
    : m_clock(new KyTimer())
{
}

KyScriptTimer::~KyScriptTimer() = default;

void KyScriptTimer::restart()
{
    m_clock->restart();
}

int KyScriptTimer::elapsedInMs() const
{
    return static_cast<int>(m_clock->elapsedInMs());
}

double KyScriptTimer::elapsedInUs() const
{
    return static_cast<double>(m_clock->elapsedInUs());
}
