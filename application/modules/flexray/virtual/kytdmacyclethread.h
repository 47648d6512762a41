#ifndef KYTDMACYCLETHREAD_H
#define KYTDMACYCLETHREAD_H

#include "kyflexrayevent.h"
#include "kyreference.h"
#include "kytdmaconfig.h"

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtCore/QVector>
#include <QtCore/QWaitCondition>

class KyTDMAPort;

// The communication cycle of the emulated FlexRay cluster in real time. At
// every cycle start it hands a cycle-start record to every active port, then
// walks the static slots and the minislots at their instants (KyTDMATiming)
// and hands each transmission due to every active port.
//
// Static slot entries repeat by their mode (cyclic: frame n mod count in
// cycle n; send once: the data once, null frames afterwards; off: once, then
// removed); a minislot entry is sent once and removed.
//
// Threads: run() holds m_mutex except inside its waits, so senders
// (queueTransmission, on their own threads) change the slot tables only
// while the thread waits for the next slot. The cycle clock starts when the
// object is created: cycle 0 begins then.
class KyTDMACycleThread : public QThread
{
    Q_OBJECT
public:
    KyTDMACycleThread(const QList<KyTDMAPort*>& ports, const KyTDMATiming& timing);
    // Stops the thread and waits for it without limit.
    ~KyTDMACycleThread() override;

    // Clears the running flag and wakes the thread; it ends within one wait.
    void stop();

    // Microseconds since the object was created (monotonic).
    qint64 cycleTimeInUs() const;
    const KyTDMATiming& timing() const { return m_timing; }

    // Stores the event in its slot entry: 0 stored, -1 time-out, -2 occupied
    // without waiting, -3 invalid slot id; *error gets the failure text.
    // Sender's thread; waits at most timeoutInMs (static slots: at most one
    // cycle) for an occupied entry to come free.
    int queueTransmission(KyFlexRayEvent* event, int timeoutInMs, QString* error);

protected:
    void run() override;

private:
    // Waits (m_mutex held on entry and return, given up meanwhile) until
    // the cycle clock reads timeInUs: whole milliseconds on the condition,
    // the rest in a sleep. False when stopped meanwhile.
    bool waitUntil(qint64 timeInUs);
    void dispatch(KyFlexRayEvent* event, qint64 timeInUs, quint8 cycle);
    static bool isOccupied(const KyFlexRayEvent* entry);

    const QList<KyTDMAPort*> m_ports;
    const KyTDMATiming m_timing;
    const qint64 m_clockStart; // monotonic us
    QMutex m_mutex;
    QWaitCondition m_wakeUp;
    bool m_running = true;     // under m_mutex
    int m_waitingSlot = -1;    // static slot index a sender waits for
    QVector<KyReference<KyFlexRayEvent>> m_staticSlots; // entry k: slot id k + 1
    QVector<KyReference<KyFlexRayEvent>> m_miniSlots;   // entry k: slot id staticSlots + k + 1
    QVector<KyFlexRayFrameRecord> m_cycleStartFrames;   // shared by every cycle-start record
};

#endif // KYTDMACYCLETHREAD_H
