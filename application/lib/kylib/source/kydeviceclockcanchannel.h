#ifndef KYDEVICECLOCKCANCHANNEL_H
#define KYDEVICECLOCKCANCHANNEL_H

#include "kycanchannel.h"
#include "kygenericpacketdevice.h"
#include "kylib_global.h"
#include "kythreaderrortext.h"

#include <QtCore/QString>

class KyTimerBase;

// Base of the CAN channels whose interface stamps frames with a free-running
// hardware timer: the device clock (KyGenericPacketDevice, 32-bit
// microseconds by default) behind the channel's time calls, and the last
// error text per calling thread. The subclass reads its timer in
// getDeviceTimeInUs.
//
// The device clock belongs to the channel's reading thread (see
// KyGenericPacketDevice); the error text is kept per thread.
class KYLIB_EXPORT KyDeviceClockCANChannel : public KyCANChannel, public KyGenericPacketDevice
{
public:
    // The last setError of the calling thread.
    QString getLastErrorString() override;
    // adjustDeviceTimeDrift(reset).
    bool adjustTimeDrift(bool reset) override;
    // synchToTimerOffset(timer).
    void synchToTimer(KyTimerBase* timer) override;
    // The device timer (getDeviceTimeInUs) on the application clock; -1 when
    // it cannot be read.
    qint64 getCurrentTimeInUs() override;

protected:
    KyDeviceClockCANChannel();
    ~KyDeviceClockCANChannel() override;

    // Sets or clears the calling thread's error text.
    void setError(const QString& text);
    void clearError();

private:
    KyThreadErrorText m_lastError;
};

#endif // KYDEVICECLOCKCANCHANNEL_H
