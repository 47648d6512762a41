#ifndef KYKELOLINCHANNEL_H
#define KYKELOLINCHANNEL_H

#include "kykelorecord.h"
#include "kylinchannel.h"
#include "kythreaderrortext.h"

#include <QtCore/QMutex>
#include <QtCore/QWaitCondition>

#include <atomic>

class KyKeloUSBDevice;

// One LIN channel of a Kelo interface. Readers and writers on their own
// threads; onTransmitDone/onFrame on the interface's USB event thread. RX
// lock: receive ring; TX lock: pending flag and staged transmission (the
// transmit-done handler leaves it before taking the RX lock). read may send
// a restart command on the reader's thread (automatic bit rate).
class KyKeloLINChannel : public KyLINChannel
{
    Q_OBJECT
public:
    static constexpr int RxSlots = 33; // one kept free: 32 frames waiting
    static constexpr int Capabilities = 178;

    KyKeloLINChannel(int hwChannel, int number, KyKeloUSBDevice* interface);

    const QString getObjectText() override;
    QString getLastErrorString() override;
    bool open(bool master) override;
    bool close() override;
    int getCapabilities() override { return Capabilities; }
    bool busOn() override;
    bool busOff() override;
    bool setBitRate(int bitsPerSecond) override;
    bool setResponse(quint32 id, const quint8* data, quint32 length, quint32 flags) override;
    bool clearResponse(quint32 id) override;
    bool clearAllResponses() override;
    int read(quint32& id, quint8* data, quint32& length, quint32& flags, qint64& timeInUs, int timeoutInMs) override;
    int write(quint32 id, const quint8* data, quint32 length, quint32 flags, int timeoutInMs) override;
    int requestFrame(quint32 id) override;
    int sendWakeUp(int count) override;
    quint64 getSerialNumber() override;
    KyLINDriver* getDriver() override;

    int requestFrame(quint32 id, quint32 value);
    void onTransmitDone(const uint8_t* r);
    void onFrame(const uint8_t* r);
    void forgetInterface();
    int hwChannel() const { return m_hwChannel; }

protected:
    ~KyKeloLINChannel() override;

private:
    bool isOpen();
    void setError(const QString& text);
    bool command(const KyKelo::Record& record, const char* prefix, const char* failure);
    void storeFrame(const uint8_t* r);
    void restart();
    int transmit(const KyKelo::Record& record, int timeoutInMs, bool logTimeout, bool header);
    // Ok when the channel is open and on bus, else NotOnBus with the text.
    int checkCanSend();
    // False, with the invalid-parameter text, for an identifier above 0x3F
    // or more than 8 data bytes.
    bool checkFrame(quint32 id, quint32 length);

    const int m_hwChannel;
    const int m_number;
    KyKeloUSBDevice* m_interface;
    QString m_name;
    quint32 m_serial;
    std::atomic<int> m_openCount{0};
    std::atomic<bool> m_master{false};
    std::atomic<bool> m_autoBaud{false};
    // Set by a bus-on the interface answered, cleared by bus-off and close.
    std::atomic<bool> m_onBus{false};
    // The last error text per calling thread.
    KyThreadErrorText m_lastError;

    QMutex m_rxLock;
    QWaitCondition m_rxCondition;
    uint8_t m_rx[RxSlots][32];
    int m_rxRead = 0, m_rxWrite = 0;
    bool m_dropped = false; // a frame was dropped since the last read

    QMutex m_txLock;
    QWaitCondition m_txCondition;
    bool m_pending = false;
    KyKelo::Record m_staged;
};

#endif // KYKELOLINCHANNEL_H
