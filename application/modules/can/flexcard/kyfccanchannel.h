#ifndef KYFCCANCHANNEL_H
#define KYFCCANCHANNEL_H

#include "kycanchannel.h"
#include "kyfcchannelbase.h"
#include "kyreference.h"
#include "kytimer.h"

#include <QtCore/QMutex>
#include <QtCore/QString>

#include <atomic>

class KyFCCANDriver;

// One CAN controller of a FlexCard board. Frames come from the board's ring
// of this controller (KyFCDevice): a read fetches the board's packets itself
// unless a FlexRay channel of the board is open, whose receive loop then
// files them.
//
// Threads: read on the CAN source's capture thread (it alone uses the clock
// helper and the read timer); open, close and write serialised by m_mutex;
// bus on, bus off and the parameter calls by the source's set-up thread.
// Error texts are kept per calling thread.
class KyFCCANChannel : public KyCANChannel, public KyFCChannelBase
{
    Q_OBJECT
public:
    // The device's floating reference is adopted.
    KyFCCANChannel(KyFCDevice* device, int controller, KyFCCANDriver* driver);

    const QString getObjectText() override;
    QString getLastErrorString() override;
    bool open(quint32 flags) override;
    bool close() override;
    quint32 getCapabilities() override;
    bool busOn() override;
    bool busOff() override;
    // Only the bit rate counts (one of the board's table, bit/s).
    bool setBusParameters(int bitRate, int samplePoint, int sjw) override;
    // 1 silent, 4 normal, 8 normal with self reception; taken at bus on.
    bool setDriverMode(int mode) override;
    // None: fcBase's transmit queue takes data frames only.
    quint32 getSendableFrameKinds() override;
    ReadResult read(quint32& id, quint8* data, quint32& length, quint32& flags, qint64& deviceTimeInUs,
                    qint64& timeInUs, int timeoutInMs) override;
    SendResult write(quint32 id, const quint8* data, quint32 length, quint32 flags, int timeoutInMs) override;
    bool adjustTimeDrift(bool reset) override;
    void synchToTimer(KyTimerBase* timer) override;
    qint64 getCurrentTimeInUs() override;
    quint64 getSerialNumber() override;
    // Percent of the bit rate used since the last call (frames read).
    int getBusLoad() override;
    KyCANDriver* getDriver() override;

    int getController() const { return m_controller; }
    bool isOpen() const { return getCardHandle() != nullptr; }
    bool isOnBus() const { return m_busOn.load(); }

    // The board's configuration words 0 and 1 of a bit rate; false when the
    // rate is not in the table.
    static bool bitRateWords(int bitRate, quint32& word0, quint32& word1);

protected:
    ~KyFCCANChannel() override;

private:
    bool closeUnlocked();

    KyFCCANDriver* const m_driver;
    const int m_controller;
    KyReference<KyTimer> m_readTimer;
    std::atomic<bool> m_busOn{false};
    std::atomic<int> m_driverMode{ModeNormal};
    std::atomic<int> m_bitRate{0};
    // Bus load: bits of the frames read since the last reading; the timer
    // exists while the channel is open (under m_mutex for its replacement).
    std::atomic<qint64> m_bitCount{0};
    qint64 m_lastReadingInMs = 0;
    KyReference<KyTimer> m_busLoadTimer;
    QMutex m_mutex;
};

#endif // KYFCCANCHANNEL_H
