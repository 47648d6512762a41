// The device clock and error text shared by the CAN channels with a hardware
// timer; time calls on the channel's reading thread.
#include "kydeviceclockcanchannel.h"

KyDeviceClockCANChannel::KyDeviceClockCANChannel() = default;

KyDeviceClockCANChannel::~KyDeviceClockCANChannel() = default;

void KyDeviceClockCANChannel::setError(const QString& text)
{
    m_lastError.set(text);
}

void KyDeviceClockCANChannel::clearError()
{
    m_lastError.clear();
}

QString KyDeviceClockCANChannel::getLastErrorString()
{
    return m_lastError.text();
}

bool KyDeviceClockCANChannel::adjustTimeDrift(bool reset)
{
    return adjustDeviceTimeDrift(reset);
}

void KyDeviceClockCANChannel::synchToTimer(KyTimerBase* timer)
{
    synchToTimerOffset(timer);
}

qint64 KyDeviceClockCANChannel::getCurrentTimeInUs()
{
    qint64 time = 0;
    if (!getDeviceTimeInUs(time))
        return -1;
    return deviceClockTimeStamp(time);
}
