#include "kygenericpacketdevice.h"

#include "kyliblog.h"
#include "kytimer.h"

#include <QtCore/QDebug>

#include <cstdlib>
#include <limits>

KyGenericPacketDevice::KyGenericPacketDevice(quint64 timerMask, quint64 wrapIncrement)
    : m_driftClock(new KyTimer), m_timerMask(timerMask), m_wrapIncrement(wrapIncrement)
{
}

KyGenericPacketDevice::~KyGenericPacketDevice() = default;

void KyGenericPacketDevice::adjustDeviceTimerWrapAround(qint64& time)
{
    time = qint64(quint64(time) & m_timerMask);
    const qint64 diff = time - m_lastDriverTimeStampInUs;
    if (diff < 0) {
        qCDebug(kyLib) << "Device timer has wrapped around: " << diff << m_lastDriverTimeStampInUs << time;
        m_timerWrapOffsetInUs += qint64(m_wrapIncrement);
    }
    m_lastDriverTimeStampInUs = time;
    time = time + m_timerWrapOffsetInUs - m_initialTimeAdjustInUs;
}

void KyGenericPacketDevice::adjustEventTimestampWrapAround(qint64& time)
{
    time = qint64(quint64(time) & m_timerMask);
    if (time < m_lastEventTimeStampInUs) {
        qint64 deviceNow = 0;
        if (!getDeviceTimeInUs(deviceNow)) {
            qWarning() << "FATAL: could not get time from device, everything is screwed up";
            return;
        }
        const qint64 d = std::llabs(deviceNow
                                    - (time + m_eventWrapOffsetInUs + qint64(m_wrapIncrement) - m_initialTimeAdjustInUs));
        if (d <= MaxWrapDistanceInUs) {
            qCDebug(kyLib) << "Event timestamp has wrapped around";
            m_eventWrapOffsetInUs += qint64(m_wrapIncrement);
            m_lastEventTimeStampInUs = time;
        } else {
            time = m_lastEventTimeStampInUs + 1;
            m_lastEventTimeStampInUs = qint64(quint64(m_lastEventTimeStampInUs + 1) & m_timerMask);
        }
    } else {
        m_lastEventTimeStampInUs = time;
    }
    time = time + m_eventWrapOffsetInUs - m_initialTimeAdjustInUs;
}

qint64 KyGenericPacketDevice::calculateTimeDrift(qint64 time) const
{
    return m_syncOffsetInUs + time - qint64(double(time) * m_driftRate);
}

qint64 KyGenericPacketDevice::caluclateTimeStamp(qint64 eventTimeStamp)
{
    qint64 t = eventTimeStamp;
    adjustEventTimestampWrapAround(t);
    qint64 result = calculateTimeDrift(t);
    if (result < m_lastTimeStampInUs)
        result = m_lastTimeStampInUs + 1;
    m_lastTimeStampInUs = result;
    return result;
}

qint64 KyGenericPacketDevice::deviceClockTimeStamp(qint64 deviceTimeInUs)
{
    // getDeviceTimeInUs has unwrapped the timer and taken the initial adjust
    // off; the event path would take it off a second time and move the
    // event-stamp state that frame times depend on.
    qint64 result = calculateTimeDrift(deviceTimeInUs);
    if (result < m_lastClockReadingInUs)
        result = m_lastClockReadingInUs + 1;
    m_lastClockReadingInUs = result;
    return result;
}

bool KyGenericPacketDevice::adjustDeviceTimeDrift(bool reset)
{
    if (!reset) {
        const qint64 host = m_driftClock->elapsedInUs() + m_latencyInUs;
        qint64 device = 0;
        if (!getDeviceTimeInUs(device))
            return false;
        const qint64 e1 = m_timeDriftInUs + host - device;
        const double inner = double(host - m_lastHostTimeInUs)
            - ((double(device) - double(device) * m_driftRate)
               - (double(m_lastDeviceTimeInUs) - double(m_lastDeviceTimeInUs) * m_driftRate));
        const qint64 e2 = std::llabs(qint64(inner));
        const qint64 step = qMin(MaxDriftStepInUs, qMin(e2, std::llabs(e1)));
        if (e1 <= 0)
            m_timeDriftInUs += step;
        else
            m_timeDriftInUs -= step;
        if (device != 0)
            m_driftRate = double(m_timeDriftInUs) / double(device);
        m_lastHostTimeInUs = host;
        m_lastDeviceTimeInUs = device;
        return true;
    }

    m_lastDriverTimeStampInUs = 0;
    m_lastEventTimeStampInUs = 0;
    m_lastTimeStampInUs = 0;
    m_lastClockReadingInUs = 0;
    m_timerWrapOffsetInUs = 0;
    m_eventWrapOffsetInUs = 0;
    m_driftRate = 0.0;
    m_latencyInUs = 0;

    qint64 device = 0;
    qint64 sum = 0;
    qint64 fastest = std::numeric_limits<qint64>::max();
    for (int i = 0; i < LatencyRounds; ++i) {
        const qint64 before = KyTimerBase::getCurrentTimeInUs();
        // The fastest read on the drift clock, the clock the reference read
        // below is timed with.
        const qint64 start = m_driftClock->elapsedInUs();
        if (!getDeviceTimeInUs(device))
            return false;
        fastest = qMin(fastest, m_driftClock->elapsedInUs() - start);
        sum += KyTimerBase::getCurrentTimeInUs() - before;
    }
    const qint64 mean = sum / LatencyRounds;
    qCDebug(kyLib) << "Avg round trip:" << mean;
    m_latencyInUs = mean / 2;

    // The device time at the start of the drift clock. A read that took much
    // longer than the fastest round trip was interrupted (the thread lost the
    // processor): its value belongs to an unknown moment of that span, and
    // taking it would shift every frame time by up to the span. Such a read
    // is repeated; the tightest one counts, the device answering the latency
    // after the read began (as in the samples below).
    m_initialTimeAdjustInUs = 0;
    m_driftClock->restart();
    qint64 tightest = std::numeric_limits<qint64>::max();
    qint64 adjust = 0;
    for (int attempt = 0; attempt < ReferenceReadAttempts; ++attempt) {
        const qint64 before = m_driftClock->elapsedInUs();
        qint64 reference = 0;
        if (!getDeviceTimeInUs(reference))
            return false;
        const qint64 after = m_driftClock->elapsedInUs();
        if (after - before < tightest) {
            tightest = after - before;
            device = reference;
            adjust = reference - (before + m_latencyInUs);
        }
        if (tightest <= 2 * fastest + ReferenceReadSlackInUs)
            break;
    }
    m_initialTimeAdjustInUs = adjust;
    qCDebug(kyLib) << "initial_time_adjust_in_us" << m_initialTimeAdjustInUs << device << m_driftClock->elapsedInUs();

    if (!getDeviceTimeInUs(device))
        return false;
    m_timeDriftInUs = device - m_driftClock->elapsedInUs();

    for (int i = 0; i < DriftSamples; ++i) {
        const qint64 host = m_driftClock->elapsedInUs() + m_latencyInUs;
        if (!getDeviceTimeInUs(device))
            return false;
        m_lastDeviceTimeInUs = device;
        m_lastHostTimeInUs = host;
        const qint64 d = device - host;
        if (std::llabs(d) < std::llabs(m_timeDriftInUs))
            m_timeDriftInUs = d;
    }
    m_timeDriftInUs = qBound(-MaxInitialDriftInUs, m_timeDriftInUs, MaxInitialDriftInUs);
    // No rate yet: the samples above span microseconds of device time, and
    // the drift divided by them would turn a microsecond of read noise into
    // a rate of percents (an interrupted read into one of several times the
    // clock), stamping a frame some milliseconds later far off, after the
    // end of its record say. The tracking ticks measure the rate over the
    // time the clocks actually run.
    m_driftRate = 0.0;
    qCDebug(kyLib) << " Init drift " << m_timeDriftInUs << "drift F" << m_driftRate;
    return true;
}

void KyGenericPacketDevice::ajdustDeviceTimeDrift(qint64 deviceTimeInUs, qint64 measuredDriftInUs)
{
    const qint64 diff = m_timeDriftInUs - measuredDriftInUs;
    const qint64 step = qMin(std::llabs(diff), MaxDriftStepInUs);
    if (diff <= 0)
        m_timeDriftInUs += step;
    else
        m_timeDriftInUs -= step;
    if (deviceTimeInUs != 0)
        m_driftRate = double(m_timeDriftInUs) / double(deviceTimeInUs);
}

void KyGenericPacketDevice::synchToTimerOffset(KyTimerBase* projectClock)
{
    if (!projectClock)
        return;
    m_syncOffsetInUs = m_driftClock->getStartTimeOffset() - projectClock->getStartTimeOffset();
    qCDebug(kyLib) << "Synch to timer: " << m_syncOffsetInUs;
    qCDebug(kyLib) << "         timer: " << projectClock->getStartTimeOffset();
    qCDebug(kyLib) << "   drift-timer: " << m_driftClock->getStartTimeOffset();
    qCDebug(kyLib) << "Synch offset: " << m_syncOffsetInUs;
}

void KyGenericPacketDevice::onReadTimeoutCheck()
{
    if (m_timerWrapOffsetInUs > m_eventWrapOffsetInUs) {
        m_eventWrapOffsetInUs = m_timerWrapOffsetInUs;
        m_lastEventTimeStampInUs = m_lastDriverTimeStampInUs;
    }
}
