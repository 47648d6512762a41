#ifndef XLCANCHANNEL_H
#define XLCANCHANNEL_H

#include "kycanchannel.h"
#include "kyreference.h"
#include "kythreaderrortext.h"
#include "kytimer.h"
#include "xlapi.h"

#include <QtCore/QMutex>
#include <QtCore/QString>

#include <atomic>

class QElapsedTimer;

class XlCANDriver;

// One CAN / CAN FD channel of a Vector interface: one XL port for this
// channel object from open to close, opened in CAN FD mode (interface
// version 4) when asked for and able to, else classic (version 3).
//
// Threads: open, close and write take m_mutex (the classic transmit event
// lives in the channel); read takes no lock and waits on the port's
// notification descriptor. Error texts are kept per calling thread.
//
// Times: device time is the event's time stamp (µs of the library's sync
// clock); the other time is that minus the time base. adjustTimeDrift(true)
// sets the base to the sync time now; synchToTimer moves it so that the
// times are those of the capture clock (a source sets up capture a while
// after its project's clock started).
class XlCANChannel : public KyCANChannel
{
    Q_OBJECT
public:
    static constexpr int ClockHz = 80000000;

    XlCANChannel(XlCANDriver* driver, const XLchannelConfig& entry);
    ~XlCANChannel() override;

    const QString getObjectText() override;
    QString getLastErrorString() override;
    bool open(quint32 flags) override;
    bool close() override;
    quint32 getCapabilities() override;
    bool busOn() override;
    bool busOff() override;
    bool setBusParameters(int bitRate, int samplePoint, int sjw) override;
    bool setBusParametersFd(int dataBitRate, int samplePoint, int sjw) override;
    bool setDriverMode(int mode) override;
    // Remote and wake-up requests: the library's transmit events have a flag
    // for each. Error frames are only received (the error frame flag of its
    // events marks what the bus carried).
    quint32 getSendableFrameKinds() override;
    ReadResult read(quint32& id, quint8* data, quint32& length, quint32& flags, qint64& deviceTimeInUs,
                    qint64& timeInUs, int timeoutInMs) override;
    SendResult write(quint32 id, const quint8* data, quint32 length, quint32 flags, int timeoutInMs) override;
    bool adjustTimeDrift(bool reset) override;
    // Keeps the base when the sync time cannot be read (the failure is the
    // calling thread's last error).
    void synchToTimer(KyTimerBase* timer) override;
    qint64 getCurrentTimeInUs() override;
    int getBusLoad() override;
    KyCANDriver* getDriver() override;

    // Time quanta split of one bit on the 80 MHz CAN FD clock for bitRate
    // (bit/s) nearest to samplePoint (percent); false when no prescaler of
    // 1 to 32 divides the clock into whole bits.
    static bool searchBitTiming(int bitRate, int samplePoint, int& tseg1, int& tseg2);

private:
    void setError(const QString& text);
    // The library's sync time in µs minus the time base; false on failure.
    bool readSyncTimeInUs(qint64& timeInUs);
    // Waits until the port reports something; false when timeoutInMs passed.
    bool waitForNotification(int timeoutInMs);
    // One event through `receive` (a library receive call giving its
    // status): when the queue is empty, waits for the notification once
    // (for what is left since *waited started, when given) and tries again.
    // ReadOk, ReadTimeout, or ReadError with the error text set.
    template <typename Receive>
    ReadResult receiveEvent(const Receive& receive, int timeoutInMs, QElapsedTimer* waited);
    ReadResult readFd(quint32& id, quint8* data, quint32& length, quint32& flags, qint64& deviceTimeInUs,
                      qint64& timeInUs, int timeoutInMs);
    ReadResult readClassic(quint32& id, quint8* data, quint32& length, quint32& flags, qint64& deviceTimeInUs,
                           qint64& timeInUs, int timeoutInMs);
    bool closeUnlocked();

    XlCANDriver* const m_driver;
    const XLchannelConfig m_entry;
    KyThreadErrorText m_lastError;

    QMutex m_nameMutex;
    QString m_displayName;
    bool m_virtualPrefixed = false;

    QMutex m_mutex;
    std::atomic<XLportHandle> m_port{XL_INVALID_PORTHANDLE};
    std::atomic<int> m_notifyFd{-1};
    const XLaccess m_accessMask;
    XLaccess m_permissionMask = 0;
    XLevent m_txEvent;
    KyReference<KyTimer> m_clock;
    std::atomic<qint64> m_loadBits{0};
    qint64 m_loadTimeInMs = 0;
    std::atomic<int> m_arbitrationBitRate{0};
    int m_dataBitRate = 0;
    std::atomic<bool> m_fdMode{false};
    bool m_fdNonIso = false;
    std::atomic<qint64> m_timeBase{0};
};

#endif // XLCANCHANNEL_H
