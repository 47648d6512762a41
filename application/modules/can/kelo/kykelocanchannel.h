#ifndef KYKELOCANCHANNEL_H
#define KYKELOCANCHANNEL_H

#include "kydeviceclockcanchannel.h"
#include "kykelorecord.h"

#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QWaitCondition>

#include <atomic>
#include <cstdint>

class KyKeloUSBDevice;

// One CAN / CAN FD channel of a Kelo interface. read runs on the reader's
// thread, write on the writer's; the on* record handlers run on the
// interface's USB event thread. RX lock: receive ring; TX lock: pending
// transmissions, outstanding count, transaction counter (held across the
// send so frames leave in transaction-id order). No path holds both.
// The device clock counts interface ticks / divisor, modulo 2^32 µs.
class KyKeloCANChannel : public KyDeviceClockCANChannel
{
    Q_OBJECT
public:
    static constexpr int RxSlots = 2048;  // one kept free: 2047 frames
    static constexpr int TxSlots = 1024;  // one kept free: 1023 pending

    KyKeloCANChannel(int index, KyKeloUSBDevice* interface);

    const QString getObjectText() override;
    bool open(quint32 flags) override;
    bool close() override;
    quint32 getCapabilities() override;
    bool busOn() override;
    bool busOff() override;
    bool setBusParameters(int bitRate, int samplePoint, int sjw) override;
    bool setBusParametersFd(int dataBitRate, int samplePoint, int sjw) override;
    bool setDriverMode(int mode) override;
    // Remote requests only: the interface's transmit records have no form
    // for an error frame or a wake-up request.
    quint32 getSendableFrameKinds() override;
    ReadResult read(quint32& id, quint8* data, quint32& length, quint32& flags, qint64& deviceTimeInUs,
                    qint64& timeInUs, int timeoutInMs) override;
    SendResult write(quint32 id, const quint8* data, quint32 length, quint32 flags, int timeoutInMs) override;
    // A drift tick (enable false) is refused while the interface's averaged
    // clock records steer the drift; enable also lets them steer it.
    bool adjustTimeDrift(bool enable) override;
    // 0 while closed or when the clock cannot be read.
    qint64 getCurrentTimeInUs() override;
    quint64 getSerialNumber() override;
    int getBusLoad() override;
    KyCANDriver* getDriver() override;
    bool getDeviceTimeInUs(qint64& time) override;

    // Record handlers (USB event thread).
    void onTxAck(const uint8_t* r);
    void onClassicFrame(const uint8_t* r);
    void onFDFramePart1(const uint8_t* r);
    void onFDFramePart2(const uint8_t* r);
    void onFDFramePart3(const uint8_t* r);
    // A clock record after the interface's averaging (USB event thread).
    void onClockRecord(qint64 deviceUs, qint64 measuredDrift);
    // The interface object is going away.
    void forgetInterface();

    int index() const { return m_index; }
    bool isOpenNow() const { return m_openCount.load() > 0; }
    int maxOutstanding() const { return m_maxOutstanding; }
    // Clock records that moved this channel's drift (tests read it by name).
    Q_INVOKABLE int driftUpdates() const { return m_driftUpdates.load(); }

protected:
    ~KyKeloCANChannel() override;

private:
    struct RxEntry
    {
        uint64_t ticks;
        quint32 id;
        quint32 flags;
        quint32 length;
        uint8_t data[64];
    };
    struct TxEntry
    {
        quint32 id;
        quint32 recordFlags;
        quint8 transactionId;
        quint32 length;
        uint8_t data[64];
    };

    bool isOpen();
    bool command(const KyKelo::Record& record, KyKelo::Record& reply, const char* failure);
    void clearPendingTx(); // takes the TX lock
    void storeFrame(uint64_t ticks, quint32 id, quint32 flags, quint32 length, const uint8_t* data);
    bool waitForTxSpace(int& timeoutInMs); // under the TX lock
    // A CAN FD frame of a length write has checked.
    SendResult writeFD(quint32 id, const quint8* data, quint32 length, bool extended, quint32 flags, int timeoutInMs);
    SendResult sendRecords(const KyKelo::Record* records, int count, const TxEntry& entry, int timeoutInMs);

    const int m_index;
    KyKeloUSBDevice* m_interface; // cleared by forgetInterface
    QString m_name;
    quint32 m_serial;
    std::atomic<int> m_openCount{0};
    std::atomic<bool> m_fdMode{false};
    // Set by a bus-on the interface answered, cleared by bus-off and close.
    std::atomic<bool> m_onBus{false};
    std::atomic<int> m_driftTracked{0};
    std::atomic<int> m_driftUpdates{0};

    QMutex m_rxLock;
    QWaitCondition m_rxCondition;
    RxEntry m_rx[RxSlots];
    int m_rxRead = 0, m_rxWrite = 0;
    int m_rxWaiters = 0; // readers in wait, under the RX lock
    uint8_t m_fdStage[2][32];

    QMutex m_txLock;
    QWaitCondition m_txCondition;
    TxEntry m_tx[TxSlots];
    int m_txRead = 0, m_txWrite = 0;
    int m_outstanding = 0;
    int m_transactionCounter = 0;

    int m_maxOutstanding = 31;
    uint64_t m_startTimeUs = 0;
    quint32 m_divisor = 1;
    std::atomic<int> m_bitRate{0};
    std::atomic<qint64> m_busLoadBits{0};
    qint64 m_busLoadBase = 0;
};

#endif // KYKELOCANCHANNEL_H
