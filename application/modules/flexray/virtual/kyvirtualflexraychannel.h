#ifndef KYVIRTUALFLEXRAYCHANNEL_H
#define KYVIRTUALFLEXRAYCHANNEL_H

#include "kyflexraychannel.h"
#include "kyflexrayevent.h"
#include "kyqueue.h"
#include "kyreference.h"
#include "kytdmaport.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QString>

#include <atomic>

class KyFlexRayTDMAEmu;
class KyVirtualFlexRayDriver;

// One channel of the virtual FlexRay cluster. What any active channel
// transmits, every active channel (the sender too, flag 0x40) reads in the
// slot and cycle the emulated schedule places it; times are counted from
// this channel's activation. The event queue holds up to 2047 events (more
// are dropped).
//
// Threads: read runs on the source's capture thread and blocks in the
// queue; write, open, activate and close on the GUI or script thread; the
// cycle thread fills the queue. m_lock guards the open flag, the emulator
// reference, the schedules and the per-thread error texts.
class KyVirtualFlexRayChannel : public KyFlexRayChannel, public KyTDMAPort
{
    Q_OBJECT
public:
    static constexpr int QueueCapacity = 2047;

    KyVirtualFlexRayChannel(int index, KyVirtualFlexRayDriver* driver);

    const QString getObjectText() override;
    QString getLastErrorString() override;
    bool open() override;
    bool close() override;
    quint32 getCapabilities() override;
    bool activate(const ClusterConfig& config, bool spyMode, bool wakeupMode, bool coldStartMode,
                  int startupSlotId) override;
    bool deactivate() override;
    int read(quint16& slotId, quint8& cycleCount, quint8* payload, quint16& length, quint32& flags,
             qint64& timeInUs, int timeoutInMs) override;
    int write(quint32 txMode, quint8 baseCycle, quint8 cycleRepetition, quint16 slotId, const quint8* payload,
              quint16 length, quint32 flags, int timeoutInMs) override;

    bool isTDMAActive() const override { return m_activated.load(); }
    void deliverTDMAEvent(KyFlexRayEvent* event) override;
    void setTDMAError(const QString& text) override { setLastError(text); }

    int index() const { return m_index; }

protected:
    ~KyVirtualFlexRayChannel() override;

private:
    void setLastError(const QString& text);
    int fail(int result, const QString& text)
    {
        setLastError(text);
        return result;
    }

    KyVirtualFlexRayDriver* m_driver; // owner
    const int m_index;
    const KyReference<KyQueue> m_queue;
    mutable QMutex m_lock;
    bool m_open = false;
    std::atomic<bool> m_activated{false};
    KyReference<KyFlexRayTDMAEmu> m_emulator;             // while activated
    std::atomic<qint64> m_timeBase{0};                    // cycle clock (us) at activation
    QMap<quint16, QVector<KyFlexRayFrameRecord>> m_schedules; // by slot id, up to 64 cycles
    QHash<Qt::HANDLE, QString> m_lastErrors;              // by thread
};

#endif // KYVIRTUALFLEXRAYCHANNEL_H
