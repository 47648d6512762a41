#ifndef KYDATATRIGGER_H
#define KYDATATRIGGER_H

#include "kylib_global.h"
#include "kyqueue.h"
#include "kyreference.h"
#include "kytrigger.h"

#include <QtCore/QList>

#include <functional>

class KyData;

// A trigger that judges the data of its watched source.
//
// While started it holds a listener queue of that source. Each batch the
// queue reports (dataAvailable(), queued into the trigger's thread) is taken
// out under the queue's lock and judged outside it, so the source's producer
// never waits for a condition, however long it runs (a script may wait in
// delay()). A batch that is reported while an earlier one is still being
// judged -- the condition processes events while it waits -- is judged after
// that one, in order, never nested inside it.
//
// Three cycles, chosen at start():
// - resettable (the action has a reset condition): per batch, isTriggered()
//   is read once; every datum goes to evaluateResetCondition() when it was
//   true, else to evaluate();
// - continuous (no reset condition, and the Qt property
//   "resetRecordLimitTimer" reads true): every datum goes to evaluate() and
//   the queue is kept;
// - one-shot (otherwise): every datum goes to evaluate(); once triggered,
//   the queue is given back.
//
// GUI thread only.
class KYLIB_EXPORT KyDataTrigger : public KyTrigger
{
    Q_OBJECT
public:
    KyDataTrigger(KyProject* project, KySource* source);

    // Without a source nothing happens. Otherwise stops first, acquires a new
    // listener queue from the source, connects the cycle's slot and calls
    // engage().
    void start() override;
    // Drops a pending delayed action and gives the queue back.
    void stop() override;

public slots:
    // Gives the queue back to the source it was taken from, if one is held.
    void releaseEventQueue();
    void onDataAvailable();
    void onDataAvailableForResetableTrigger();
    void onDataAvailableForContinuosTrigger();

protected:
    ~KyDataTrigger() override;

    // Judge one datum; a derived class that keeps it takes its own reference.
    virtual void evaluate(KyData* datum) = 0;
    virtual void evaluateResetCondition(KyData* datum) = 0;
    // Called once at the end of every start().
    virtual void engage() = 0;

    // Takes out every datum of queue (under its lock) and hands each to
    // handler outside the lock. Called while another batch of this trigger
    // is being judged, it only notes the request; the outer call carries it
    // out after its own batch. A batch whose queue is given back meanwhile
    // is not judged further.
    void drainQueue(const KyReference<KyQueue>& queue, const std::function<void(KyData*)>& handler,
                    const std::function<void()>& afterBatch = {}, const std::function<void()>& beforeBatch = {});
    // The queue currently held for the watched source; null when stopped.
    KyReference<KyQueue> getEventQueue() const { return m_eventQueue; }
    // Whether queue is still taken by this trigger; derived classes that hold
    // further queues answer for them too.
    virtual bool holdsQueue(KyQueue* queue) const;

private:
    struct PendingDrain
    {
        KyReference<KyQueue> queue;
        std::function<void(KyData*)> handler;
        std::function<void()> afterBatch;
        std::function<void()> beforeBatch;
    };
    void drainOnce(const PendingDrain& drain);

    KyReference<KyQueue> m_eventQueue;
    KyReference<KySource> m_queueSource; // the source m_eventQueue came from
    bool m_draining = false;
    bool m_batchTriggered = false; // isTriggered() when the current resettable batch began
    QList<PendingDrain> m_pendingDrains;
};

#endif // KYDATATRIGGER_H
