#ifndef KYPEAKCANCHANNEL_H
#define KYPEAKCANCHANNEL_H

#include "kycanchannel.h"
#include "kypcanbasic.h"
#include "kyreference.h"
#include "kythreaderrortext.h"
#include "kytimer.h"

#include <QtCore/QMutex>
#include <QtCore/QString>

#include <atomic>
#include <vector>

class KyPeakCANDriver;

// One classic CAN channel of a PEAK USB interface. Every frame written is
// returned once more by read, as a transmit acknowledge, before the frames
// waiting in the library's receive queue.
//
// Threads: open, close, bus-on and bus-off by the owning source's worker;
// read and write from any thread. m_mutex guards only the sent queue; write
// holds it for its whole run (retries included), so writers are serialised
// and a reader looks for acknowledges only between writes. The library's
// read and the wait for the receive descriptor run outside it. Error texts
// are kept per calling thread.
//
// Times: device time of a received frame is the interface's time stamp in
// µs; of an acknowledge, the host clock (monotonic µs) at the send. The
// other time is the host clock minus the time base. adjustTimeDrift(true)
// sets the base to now; synchToTimer sets it to the clock's start, so that
// the times are those of the capture clock (a source sets up capture a while
// after its project's clock started).
class KyPeakCANChannel : public KyCANChannel
{
    Q_OBJECT
    // The library's handle of the channel (0x51.. USB channel 1..).
    Q_PROPERTY(int handle READ getHandleValue)
public:
    // A write that finds more unreturned sent frames than this is refused.
    static constexpr int SentQueueLimit = 1000;
    // Pause between two tries of a write the library found its transmit
    // queue full for.
    static constexpr int TransmitRetryInMs = 2;

    KyPeakCANChannel(int index, quint16 handle, KyPeakCANDriver* driver);

    const QString getObjectText() override;
    QString getLastErrorString() override;
    bool open(quint32 flags) override;
    bool close() override;
    quint32 getCapabilities() override;
    bool busOn() override;
    bool busOff() override;
    // Only the bit rate counts (one of the library's table); it takes effect
    // at the next bus-on.
    bool setBusParameters(int bitRate, int samplePoint, int sjw) override;
    // Silent (1) switches the interface to listen only, normal (4) back.
    bool setDriverMode(int mode) override;
    // Remote requests only: PCAN-Basic's message types mark error frames
    // as received, and it has no wake-up request.
    quint32 getSendableFrameKinds() override;
    ReadResult read(quint32& id, quint8* data, quint32& length, quint32& flags, qint64& deviceTimeInUs,
                    qint64& timeInUs, int timeoutInMs) override;
    SendResult write(quint32 id, const quint8* data, quint32 length, quint32 flags, int timeoutInMs) override;
    bool adjustTimeDrift(bool reset) override;
    void synchToTimer(KyTimerBase* timer) override;
    qint64 getCurrentTimeInUs() override;
    quint64 getSerialNumber() override;
    int getBusLoad() override;
    KyCANDriver* getDriver() override;

    int getIndex() const { return m_index; }
    quint16 getHandle() const { return m_handle; }
    int getHandleValue() const { return m_handle; }
    bool isOpen() const { return m_open.load(std::memory_order_relaxed); }
    bool isOnBus() const { return m_onBus.load(std::memory_order_relaxed); }
    // The receive descriptor handed to the library (an eventfd), -1 when it
    // could not be made.
    int receiveDescriptor() const { return m_eventFd; }
    // What a waiting read sleeps on while on bus: the receive descriptor
    // when the library took it, else the library's own descriptor, else -1
    // (the queue is looked at every millisecond).
    int waitDescriptor() const { return m_waitFd.load(std::memory_order_relaxed); }

protected:
    ~KyPeakCANChannel() override;

private:
    struct SentFrame
    {
        KyPCANBasic::Message message;
        qint64 sendTimeInUs; // host monotonic clock
    };

    void setError(const QString& text);
    // Off the bus without asking the library; wakes a waiting reader.
    void leaveBus();
    // The library's text of a status as the calling thread's last error.
    void setErrorFromStatus(quint32 status);
    // Waits until the receive descriptor is signalled or the deadline (host
    // µs, -1 none) passes; false on the deadline.
    bool waitForReception(qint64 deadlineInUs);

    const int m_index;
    const quint16 m_handle;
    KyPeakCANDriver* const m_driver;
    const KyPCANBasic::Api* const m_api;
    int m_eventFd = -1;
    // Set at bus-on, see waitDescriptor().
    std::atomic<int> m_waitFd{-1};

    std::atomic<quint16> m_bitRateCode{0x001C}; // 500 kbit/s
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_onBus{false};
    // Set when close left the bus after a failed release: the next bus-on
    // releases the interface first.
    std::atomic<bool> m_releasePending{false};
    std::atomic<qint64> m_timeBaseInUs{0};

    QMutex m_mutex;
    KyReference<KyTimer> m_timer; // times a write's retries; under m_mutex
    // Sent frames not yet returned, oldest at m_sentHead: a ring of
    // SentQueueLimit + 1 slots (the most a write lets in), under m_mutex.
    std::vector<SentFrame> m_sent;
    int m_sentHead = 0;
    // Frames in m_sent; written under m_mutex, so a reader finds an empty
    // queue without the lock.
    std::atomic<int> m_sentCount{0};

    KyThreadErrorText m_lastError;
};

#endif // KYPEAKCANCHANNEL_H
