#ifndef KYGENERICPACKETDEVICE_H
#define KYGENERICPACKETDEVICE_H

#include "kylib_global.h"
#include "kyreference.h"
#include "kytimerbase.h"

// Device clock mixed into driver channels whose devices stamp frames with a
// free-running hardware timer (by default 32-bit microseconds, wrapping
// after 2^32 µs, about 71.6 minutes). It measures the device's latency and
// drift against the host, unwraps the timer and the event time stamps, and
// converts event time stamps into project-clock times that never go
// backwards.
//
// A channel uses it in this order: adjustTimeDrift(reset) ->
// adjustDeviceTimeDrift(reset); synchToTimer(clock) -> synchToTimerOffset;
// every frame read -> caluclateTimeStamp; a read that timed out ->
// onReadTimeoutCheck(); getCurrentTimeInUs -> getDeviceTimeInUs then
// deviceClockTimeStamp (or -1).
//
// All times are microseconds. Not locked: a device belongs to one channel
// and is used from the thread that reads it. (The names caluclateTimeStamp
// and ajdustDeviceTimeDrift are the ones the driver libraries call.)
class KYLIB_EXPORT KyGenericPacketDevice
{
public:
    static constexpr qint64 MaxInitialDriftInUs = 1200;
    static constexpr qint64 MaxDriftStepInUs = 250;
    static constexpr qint64 MaxWrapDistanceInUs = 5000000;
    static constexpr int LatencyRounds = 100;
    static constexpr int DriftSamples = 16;
    // Reads of the device time at the start of the drift clock until one
    // takes at most twice the fastest round trip plus the slack.
    static constexpr int ReferenceReadAttempts = 10;
    static constexpr qint64 ReferenceReadSlackInUs = 10;

    explicit KyGenericPacketDevice(quint64 timerMask = 0xFFFFFFFFu, quint64 wrapIncrement = 0x100000000ull);
    // Copies every field; the copy shares the drift clock.
    KyGenericPacketDevice(const KyGenericPacketDevice& other) = default;
    KyGenericPacketDevice& operator=(const KyGenericPacketDevice& other) = default;
    virtual ~KyGenericPacketDevice();

    // Reads the device's current timer value, passes it through
    // adjustDeviceTimerWrapAround and returns true; false when the device
    // cannot be read.
    virtual bool getDeviceTimeInUs(qint64& time) = 0;

    // reset: a new measurement epoch (wrap state cleared, latency measured,
    // drift clock restarted, drift sampled and clamped to +-1200 µs, no
    // drift rate until the first tick).
    // Otherwise one drift tick (at most 250 µs). False when a device read failed.
    bool adjustDeviceTimeDrift(bool reset);
    // Moves the drift toward a drift the channel measured by other means, by
    // at most 250 µs; deviceTimeInUs 0 leaves the drift rate alone.
    void ajdustDeviceTimeDrift(qint64 deviceTimeInUs, qint64 measuredDriftInUs);
    // sync offset + time - truncate(time * drift rate): the conversion
    // without wrap handling and without the monotonic guard.
    qint64 calculateTimeDrift(qint64 time) const;
    // An event time stamp of the device as a project-clock time; results
    // never decrease (an earlier one becomes the previous result + 1).
    qint64 caluclateTimeStamp(qint64 eventTimeStamp);
    // A reading of the device clock (a getDeviceTimeInUs value: unwrapped,
    // the initial adjust already taken off) as a project-clock time: the
    // conversion of the frame times without their event-stamp handling, so
    // the event state is left alone. Readings never decrease (an earlier
    // one becomes the previous reading + 1); a reset starts them afresh.
    qint64 deviceClockTimeStamp(qint64 deviceTimeInUs);
    // sync offset = start of the drift clock - start of projectClock.
    void synchToTimerOffset(KyTimerBase* projectClock);
    // After a read time-out: a timer wrap seen meanwhile is not taken for an
    // event wrap later.
    void onReadTimeoutCheck();

    qint64 getTimeDriftInUs() const { return m_timeDriftInUs; }
    qint64 getLastDriverTimeStampInUs() const { return m_lastDriverTimeStampInUs; }
    qint64 getInitialTimeAdjustInUs() const { return m_initialTimeAdjustInUs; }
    double getDriftRate() const { return m_driftRate; }
    qint64 getLatencyInUs() const { return m_latencyInUs; }
    qint64 getSyncOffsetInUs() const { return m_syncOffsetInUs; }

protected:
    // Masks a raw timer value, counts a wrap when it went backwards, and puts
    // it on the device time line (wrap offset added, initial adjust taken off).
    void adjustDeviceTimerWrapAround(qint64& time);
    // The same for event time stamps; a stamp that went backwards is a wrap
    // only when the device clock confirms it within 5 s, else it is taken as
    // out of order and becomes the previous stamp + 1.
    void adjustEventTimestampWrapAround(qint64& time);

    // Replaces the host clock of all measurements (a test clock).
    void setDriftClock(KyTimerBase* clock) { m_driftClock = clock; }

    qint64 m_timeDriftInUs = 0;
    qint64 m_lastDriverTimeStampInUs = 0;
    qint64 m_lastHostTimeInUs = 0;
    // Device time of the last drift sample; channels also keep here what
    // their getDeviceTimeInUs returned.
    qint64 m_lastDeviceTimeInUs = 0;
    qint64 m_lastEventTimeStampInUs = 0;
    qint64 m_timerWrapOffsetInUs = 0;
    qint64 m_eventWrapOffsetInUs = 0;
    double m_driftRate = 0.0;
    qint64 m_syncOffsetInUs = 0;
    qint64 m_latencyInUs = 0;
    qint64 m_initialTimeAdjustInUs = 0;
    qint64 m_lastTimeStampInUs = 0;
    qint64 m_lastClockReadingInUs = 0;
    KyReference<KyTimerBase> m_driftClock;
    quint64 m_timerMask;
    quint64 m_wrapIncrement;
};

#endif // KYGENERICPACKETDEVICE_H
