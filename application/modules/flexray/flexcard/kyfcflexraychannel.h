#ifndef KYFCFLEXRAYCHANNEL_H
#define KYFCFLEXRAYCHANNEL_H

#include "kyfcbase.h"
#include "kyfcchannelbase.h"
#include "kyflexraychannel.h"
#include "kyreference.h"
#include "kytimer.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QString>

#include <atomic>

class KyFCFlexRayDriver;

// One FlexRay controller of a FlexCard board. While open it is a reader of
// the board's packet stream: it hands CAN packets to the board's CAN rings
// and FlexRay packets of the board's other controller to that controller's
// ring (KyFCDevice), and decodes its own.
//
// Threads: read on the FlexRay source's capture thread (it alone uses the
// pending packets, the receive timer and the clock helper); write from
// scripts, database components and the traffic generator on other threads;
// open, activate, deactivate and close on the source's set-up thread.
// m_bufferMutex guards the buffer records (free list and map) across
// activation, deactivation and write. Error texts are kept per thread.
class KyFCFlexRayChannel : public KyFlexRayChannel, public KyFCChannelBase
{
    Q_OBJECT
public:
    // Pool buffers configured at every activation.
    static constexpr int PoolBuffers = 24;

    // The device's floating reference is adopted.
    KyFCFlexRayChannel(KyFCDevice* device, int controller, KyFCFlexRayDriver* driver);

    const QString getObjectText() override;
    QString getLastErrorString() override;
    bool open() override;
    bool close() override;
    quint32 getCapabilities() override;
    bool activate(const ClusterConfig& config, bool spyMode, bool wakeupMode, bool coldStartMode,
                  int startupSlotId) override;
    bool deactivate() override;
    // Receive: 0 a record, -1 nothing within the time-out, -2 failure.
    int read(quint16& slotId, quint8& cycleCount, quint8* payload, quint16& length, quint32& flags,
             qint64& timeInUs, int timeoutInMs) override;
    // Transmit: 0 done, -3 invalid arguments, -4 no free buffer or an fcBase
    // failure. The time-out is not used.
    int write(quint32 txMode, quint8 baseCycle, quint8 cycleRepetition, quint16 slotId, const quint8* payload,
              quint16 length, quint32 flags, int timeoutInMs) override;
    bool adjustTimeDrift(bool reset) override;
    quint64 getSerialNumber() override;

    int getController() const { return m_controller; }
    bool isOpen() const { return getCardHandle() != nullptr; }
    bool isActivated() const { return m_activated.load(); }

    // The 69 controller configuration words of a cluster configuration;
    // false when the baud rate has no code.
    static bool configurationWords(const ClusterConfig& config, quint32* words);
    // Key of a transmission's buffer.
    static quint32 transmitKey(quint32 channelValue, quint32 baseCycle, quint32 repetition, quint32 slotId);
    // The error and status texts of records of types 3 and 4.
    QString errorText(quint32 type, quint32 detail) const;
    static QString statusText(quint32 type, quint32 cycle, quint32 detail);

protected:
    ~KyFCFlexRayChannel() override;

private:
    struct Buffer
    {
        quint32 id = 0;
        quint32 words[KyFCBase::BufferWords] = {};
    };

    int fail(int result, const QString& text)
    {
        setError(text);
        return result;
    }
    bool deactivateLocked();
    bool configureBuffers();
    void releasePackets();
    // Decodes one packet into record; 0 a record (for `controller`), -1
    // none, -2 failure.
    int decode(const KyFCBase::Packet* packet, KyFCDevice::FlexRayRecord& record, quint32& controller);

    KyFCFlexRayDriver* const m_driver;
    const int m_controller;
    KyReference<KyTimer> m_receiveTimer;
    std::atomic<bool> m_activated{false};
    bool m_spyMode = false;
    bool m_wakeupMode = false;
    bool m_coldStartMode = false;
    int m_startupSlotId = 0;
    quint32 m_config[KyFCBase::FlexRayConfigWords] = {};

    QMutex m_bufferMutex;
    QList<Buffer> m_freeBuffers;      // under m_bufferMutex
    QMap<quint32, Buffer> m_txBuffers; // by transmit key, under m_bufferMutex

    KyFCBase::Packet* m_pending = nullptr;
    const KyFCBase::Packet* m_current = nullptr;
    QHash<int, QString> m_errorNames;
};

#endif // KYFCFLEXRAYCHANNEL_H
