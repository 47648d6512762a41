#ifndef KYKVASERCANCHANNEL_H
#define KYKVASERCANCHANNEL_H

#include "kydeviceclockcanchannel.h"

#include <QtCore/QMutex>

#include <atomic>

class KyKvaserCANDriver;
class KyKvaserCanlib;

// One CANlib channel. The device clock is CANlib's 32-bit microsecond timer
// (timer scale set to 1 µs at open), unwrapped by KyGenericPacketDevice.
//
// open, close and the destructor run under m_openMutex; read and write take
// no lock: a source reads on its worker while other components write on the
// same handle. The device-clock helper belongs to the reading thread.
class KyKvaserCANChannel : public KyDeviceClockCANChannel
{
    Q_OBJECT
public:
    KyKvaserCANChannel(int kvChannel, KyKvaserCANDriver* driver);

    const QString getObjectText() override;
    bool open(quint32 flags) override;
    bool close() override;
    quint32 getCapabilities() override;
    bool busOn() override;
    bool busOff() override;
    bool setBusParameters(int bitRate, int samplePoint, int sjw) override;
    bool setBusParametersFd(int dataBitRate, int samplePoint, int sjw) override;
    bool setDriverMode(int mode) override;
    // Remote and wake-up requests always (CANlib's message flags for them);
    // error frames where the interface generates them (its capability bit
    // canCHANNEL_CAP_GENERATE_ERROR, 0x10, read at open).
    quint32 getSendableFrameKinds() override;
    ReadResult read(quint32& id, quint8* data, quint32& length, quint32& flags, qint64& deviceTimeInUs,
                    qint64& timeInUs, int timeoutInMs) override;
    SendResult write(quint32 id, const quint8* data, quint32 length, quint32 flags, int timeoutInMs) override;
    quint64 getSerialNumber() override;
    int getBusLoad() override;
    KyCANDriver* getDriver() override;

    bool getDeviceTimeInUs(qint64& time) override;

    int getKvaserChannel() const { return m_kvChannel; }
    // getSerialNumber as it was when the channel was made: the interface
    // this object stands for, whatever sits at its CANlib number now.
    quint64 getIdentitySerial() const { return m_identitySerial; }
    bool isCanFdMode() const { return m_canFd.load(); }

    struct BitTiming
    {
        int prescaler = 0;
        int tseg1 = 0;
        int tseg2 = 0;
    };
    // Searches the bit timing for bitRate (bit/s) and samplePoint (percent)
    // from the channel's clock with prescalers first..last; false when none
    // comes within 0.1 % or the clock cannot be read.
    static bool searchBitTiming(const KyKvaserCanlib& canlib, int kvChannel, quint32 bitRate, int samplePoint,
                                int firstPrescaler, int lastPrescaler, BitTiming& timing);

protected:
    ~KyKvaserCANChannel() override;

private:
    void setStatusError(int status);
    bool closeUnlocked();
    bool setPredefinedRate(int handle, int bitRate, int sjw);

    KyKvaserCANDriver* m_driver;
    const KyKvaserCanlib& m_canlib;
    const int m_kvChannel;
    std::atomic<int> m_handle{-1};
    std::atomic<bool> m_canFd{false};
    std::atomic<bool> m_generatesErrorFrames{false};
    quint64 m_cardSerial = 0;
    quint64 m_identitySerial = 0;
    QMutex m_openMutex;
};

#endif // KYKVASERCANCHANNEL_H
