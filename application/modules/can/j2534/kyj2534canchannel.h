#ifndef KYJ2534CANCHANNEL_H
#define KYJ2534CANCHANNEL_H

#include "kycanchannel.h"
#include "kythreaderrortext.h"
#include "kyreference.h"
#include "kytimer.h"

#include <QtCore/QString>

#include <atomic>

class KyJ2534CANDriver;
class KyJ2534ISO9141Channel;
class KyJ2534Loader;

// One CAN channel of a PassThru device: a PassThru CAN connection (both
// identifier lengths, loop-back on, two pass-all filters) while on bus.
// Frames this channel sent come back from read as transmit acknowledges.
//
// Threads: every operation except the plain getters runs under the device
// mutex. read asks the library without waiting and, while nothing has come,
// sleeps ReadPollInUs between tries with the mutex released, so a writer or
// another channel of the device is never held up for a read's time-out.
// Error texts are kept per calling thread.
//
// Times: device time is the message's time stamp (µs of the device's clock);
// the other time is the host clock minus the time base. adjustTimeDrift(true)
// sets the base to now; synchToTimer sets it to the clock's start, so that
// the times are those of the capture clock (a source sets up capture a while
// after its project's clock started).
class KyJ2534CANChannel : public KyCANChannel
{
    Q_OBJECT
public:
    // Pause between two tries of a waiting read (µs).
    static constexpr int ReadPollInUs = 1000;

    KyJ2534CANChannel(KyJ2534CANDriver* driver, KyJ2534Loader* loader, int deviceIndex, int channelIndex);

    const QString getObjectText() override;
    QString getLastErrorString() override;
    bool open(quint32 flags) override;
    bool close() override;
    quint32 getCapabilities() override;
    bool busOn() override;
    bool busOff() override;
    // 10000 to 1000000 bit/s; sample point and SJW are kept, not sent.
    bool setBusParameters(int bitRate, int samplePoint, int sjw) override;
    bool setDriverMode(int mode) override;
    // None: a PassThru CAN connection sends data frames only (no remote
    // frame, error frame or high-voltage wake-up on the CAN protocol).
    quint32 getSendableFrameKinds() override;
    ReadResult read(quint32& id, quint8* data, quint32& length, quint32& flags, qint64& deviceTimeInUs,
                    qint64& timeInUs, int timeoutInMs) override;
    SendResult write(quint32 id, const quint8* data, quint32 length, quint32 flags, int timeoutInMs) override;
    bool adjustTimeDrift(bool reset) override;
    void synchToTimer(KyTimerBase* timer) override;
    qint64 getCurrentTimeInUs() override;
    quint64 getSerialNumber() override;
    int getBusLoad() override;
    // The device's K-line while this channel is open and on bus; null otherwise.
    KyISO9141Channel* getISO9141Channel() override;
    KyCANDriver* getDriver() override;

    KyJ2534Loader* loader() const { return m_loader.data(); }
    int getDeviceIndex() const { return m_deviceIndex; }
    int getChannelIndex() const { return m_channelIndex; }

protected:
    ~KyJ2534CANChannel() override;

private:
    friend class KyJ2534ISO9141Channel;

    // All under the device mutex.
    bool closeUnlocked();
    bool busOffUnlocked();
    bool connectChannel();
    void disconnectChannel();
    bool applyBusConfig();
    bool startPassFilters();
    void stopPassFilters();
    bool startPassFilter(bool extended);
    void setError(const QString& text) { m_error.set(text); }
    void setErrorFromLibrary();

    KyJ2534CANDriver* const m_driver;
    const KyReference<KyJ2534Loader> m_loader;
    const int m_deviceIndex;
    const int m_channelIndex;

    // Under the device mutex.
    qint64 m_deviceId = -1;
    qint64 m_channelId = -1;
    qint64 m_standardFilterId = -1;
    qint64 m_extendedFilterId = -1;
    int m_bitRate = -1;
    int m_samplePoint = 0;
    int m_sjw = 0;
    bool m_open = false;
    bool m_onBus = false;
    // The library reported lost messages; the next frame read is flagged.
    bool m_overrunPending = false;
    const KyReference<KyTimer> m_clock;
    qint64 m_loadBits = 0;
    qint64 m_loadTimeInMs = 0;
    // Made on the first request while on bus; closed at bus off but kept
    // with the channel, since a script may still hold it.
    KyReference<KyJ2534ISO9141Channel> m_kLine;

    std::atomic<qint64> m_timeBaseInUs{0};
    KyThreadErrorText m_error;
};

#endif // KYJ2534CANCHANNEL_H
