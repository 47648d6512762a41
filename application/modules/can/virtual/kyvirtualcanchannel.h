#ifndef KYVIRTUALCANCHANNEL_H
#define KYVIRTUALCANCHANNEL_H

#include "kycanchannel.h"
#include "kyreference.h"
#include "kythreaderrortext.h"
#include "kytimer.h"

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QWaitCondition>

#include <atomic>
#include <vector>

class KyVirtualCANDriver;

// A CAN / CAN FD channel that exists only in software. A frame written on it
// reaches every channel of the same named network that is on bus (the
// writer included, with the transmit-acknowledge flag; an acknowledge that
// finds the writer's own queue full is lost, marked as an overrun), paced
// by the channel's bit rate (none set: unpaced); frames from the network
// (other programs and hosts) arrive through putNetworkFrame.
//
// Threads: open, close and read by the owning source's worker; write from
// any thread; putNetworkFrame from the driver's network thread. Constructed
// by the driver on its own (GUI) thread. The peer set is fixed at open;
// error texts are kept per calling thread.
class KyVirtualCANChannel : public KyCANChannel
{
    Q_OBJECT
    // The network this channel belongs to ("default"); stored in the global
    // settings (so written on the GUI thread only). Frames written here
    // follow the name of the peers at the writer's open; frames from the
    // network follow it at once.
    Q_PROPERTY(QString network READ getNetwork WRITE setNetwork)
    // What the channel was asked at its last open, so a test can see how a
    // source set it up: the open flags, and the accepted timing of each
    // phase as [bit rate, sample point, SJW] (empty until set after that
    // open). Kept after close.
    Q_PROPERTY(uint openFlags READ getOpenFlags)
    Q_PROPERTY(QVariantList busParameters READ getBusParameters)
    Q_PROPERTY(QVariantList busParametersFd READ getBusParametersFd)
public:
    static constexpr int QueueCapacity = 2047;
    static constexpr int ThrottleWindowInMs = 100;
    static constexpr int NetworkThrottleTimeoutInMs = 200;
    // Set on the first frame queued after frames from the network were
    // dropped on a full receive queue (the software-overrun bit of the
    // frame flags).
    static constexpr quint32 FlagQueueOverrun = 0x400;

    // network: the channel's network name from the settings (the driver
    // reads them; empty means "default").
    KyVirtualCANChannel(int index, const QString& network, KyVirtualCANDriver* driver);

    const QString getObjectText() override;
    QString getLastErrorString() override;
    bool open(quint32 flags) override;
    bool close() override;
    quint32 getCapabilities() override;
    bool busOn() override;
    bool busOff() override;
    // bitRate in bit/s, 10000..1000000; 0 takes the rate away, so the
    // channel's frames are no longer paced (a bus as fast as the host).
    bool setBusParameters(int bitRate, int samplePoint, int sjw) override;
    bool setBusParametersFd(int dataBitRate, int samplePoint, int sjw) override;
    bool setDriverMode(int mode) override;
    // SendableFrameKinds: every kind, the peers get the frame as written.
    quint32 getSendableFrameKinds() override;
    static constexpr quint32 SendableFrameKinds = FrameRemote | FrameWakeUp | FrameError;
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
    QString getNetwork() const;
    void setNetwork(const QString& network);
    bool isOpen() const { return m_open.load(std::memory_order_relaxed); }
    bool isOnBus() const { return m_onBus.load(std::memory_order_relaxed); }
    bool isCanFdMode() const { return m_canFd.load(std::memory_order_relaxed); }
    quint32 getOpenFlags() const;
    QVariantList getBusParameters() const;
    QVariantList getBusParametersFd() const;

    // A frame from another program or host, stamped with its reception time
    // (host monotonic clock). Dropped when the channel is not on bus, cannot
    // take the frame's format or has no room on the bus within 200 ms; never
    // waits for room in the receive queue: a frame that finds it full is
    // dropped and the next queued frame carries FlagQueueOverrun.
    // Network thread.
    void putNetworkFrame(qint64 receptionTimeInUs, quint32 id, const quint8* data, quint32 length, quint32 flags);

    // Grants bits of bus time in the current 100 ms window of the channel's
    // clock (budget bit rate / 10). A frame that does not fit waits for the
    // next window and is checked again until timeoutInMs has passed; with
    // time-out 0 only what fits now is granted. A channel whose bit rate was
    // never set is not limited. Going off bus ends a wait at once (refused).
    bool reserveBusTime(qint64 bits, int timeoutInMs);

    // Frame size for the bus-time account: 44 bits (standard) or 63
    // (extended) plus 8 per data byte.
    static qint64 frameBits(quint32 flags, quint32 length);

protected:
    ~KyVirtualCANChannel() override;

private:
    // One queued frame, stored by value in the receive ring.
    struct Frame
    {
        quint32 id;
        quint32 length;
        quint32 flags;
        qint64 timeStampInUs; // host monotonic clock
        quint8 data[64];
    };
    enum PutResult { Stored, QueueFull, NotOnBus };

    void setError(const QString& text);
    // Goes off bus, empties the queue, releases the peers and the driver
    // reference; false when the channel was not open. The check and the
    // change are one step, so of two closing threads only one succeeds.
    bool closeChannel();
    void wakeThrottle();
    // Queues the frame when the channel is open and has been on bus since
    // before timeStampInUs, waiting for room as timeoutInMs allows (-1
    // without limit). The state is checked under m_queueMutex, so a frame
    // never lands in a queue that was emptied by close, open or bus-on after
    // the frame was stamped.
    PutResult put(quint32 id, const quint8* data, quint32 length, quint32 flags, qint64 timeStampInUs,
                  int timeoutInMs, bool markOverrunWhenFull);
    void clearQueueLocked();
    // Spins briefly until predicate() holds (a frame every microsecond or
    // so needs no sleep and no wake-up); false when it did not.
    template <class Predicate>
    static bool spinUntil(Predicate predicate);

    const int m_index;
    KyVirtualCANDriver* const m_driver;

    mutable QMutex m_networkMutex;
    QString m_network;

    // Open/close transitions, the peer list and the receive ring, guarded by
    // m_queueMutex. The atomics mirror the state for reads without the lock;
    // they are written under it.
    QMutex m_queueMutex;
    QWaitCondition m_notEmpty;
    QWaitCondition m_notFull;
    QList<KyReference<KyVirtualCANChannel>> m_peers;
    std::vector<Frame> m_ring; // QueueCapacity + 1 slots
    unsigned int m_head = 0;   // oldest frame
    unsigned int m_tail = 0;   // next free slot
    std::atomic<unsigned int> m_count{0};
    int m_sleepingReaders = 0;
    int m_sleepingWriters = 0;
    bool m_overrun = false;      // frames dropped since the last one queued
    qint64 m_busOnTimeInUs = 0;  // host clock of the last bus-on
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_onBus{false};
    std::atomic<bool> m_canFd{false};

    std::atomic<int> m_bitRate{-1};

    // The set-up of the last open (openFlags and the bus-parameter
    // properties), guarded by m_setupMutex.
    mutable QMutex m_setupMutex;
    quint32 m_openFlags = 0;
    QVariantList m_busParameters;
    QVariantList m_busParametersFd;

    // Throttle and bus-load account, guarded by m_throttleMutex.
    QMutex m_throttleMutex;
    QWaitCondition m_throttleWait; // woken by busOff
    KyReference<KyTimerBase> m_clock;
    qint64 m_windowIndex = 0;
    qint64 m_windowBits = 0;
    qint64 m_loadBits = 0;
    qint64 m_loadTimeInMs = 0;

    std::atomic<qint64> m_timeBaseInUs{0};
    // The last error text per calling thread.
    KyThreadErrorText m_lastError;
};

#endif // KYVIRTUALCANCHANNEL_H
