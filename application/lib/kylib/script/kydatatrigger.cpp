#include "kydatatrigger.h"

#include "kydata.h"
#include "kyqueue.h"
#include "kysource.h"

#include <QtCore/QVariant>

KyDataTrigger::KyDataTrigger(KyProject* project, KySource* source)
    : KyTrigger(project, source)
{
}

KyDataTrigger::~KyDataTrigger()
{
    KyTrigger::stop();
    releaseEventQueue();
}

void KyDataTrigger::start()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    stop();
    m_eventQueue = KyReference<KyQueue>(source->acquireDataQeue());
    m_queueSource = source;

    if (hasResetCondition()) {
        connect(m_eventQueue.data(), &KyQueue::dataAvailable, this,
                &KyDataTrigger::onDataAvailableForResetableTrigger, Qt::QueuedConnection);
    } else if (property("resetRecordLimitTimer").toBool()) {
        connect(m_eventQueue.data(), &KyQueue::dataAvailable, this,
                &KyDataTrigger::onDataAvailableForContinuosTrigger, Qt::QueuedConnection);
    } else {
        connect(m_eventQueue.data(), &KyQueue::dataAvailable, this, &KyDataTrigger::onDataAvailable,
                Qt::QueuedConnection);
    }
    engage();
}

void KyDataTrigger::stop()
{
    KyTrigger::stop();
    releaseEventQueue();
}

void KyDataTrigger::releaseEventQueue()
{
    if (!m_eventQueue)
        return;
    disconnect(m_eventQueue.data(), nullptr, this, nullptr);
    if (m_queueSource)
        m_queueSource->releaseDataQueue(m_eventQueue);
    m_eventQueue.reset();
    m_queueSource.reset();
}

void KyDataTrigger::onDataAvailable()
{
    drainQueue(
        m_eventQueue, [this](KyData* datum) { evaluate(datum); },
        [this]() {
            if (isTriggered())
                releaseEventQueue();
        });
}

void KyDataTrigger::onDataAvailableForResetableTrigger()
{
    // The choice between condition and reset test is made once per batch,
    // when the batch is judged.
    drainQueue(
        m_eventQueue,
        [this](KyData* datum) {
            if (m_batchTriggered)
                evaluateResetCondition(datum);
            else
                evaluate(datum);
        },
        {}, [this]() { m_batchTriggered = isTriggered(); });
}

void KyDataTrigger::onDataAvailableForContinuosTrigger()
{
    drainQueue(m_eventQueue, [this](KyData* datum) { evaluate(datum); });
}

bool KyDataTrigger::holdsQueue(KyQueue* queue) const
{
    return queue && m_eventQueue.data() == queue;
}

void KyDataTrigger::drainQueue(const KyReference<KyQueue>& queue, const std::function<void(KyData*)>& handler,
                               const std::function<void()>& afterBatch, const std::function<void()>& beforeBatch)
{
    if (!queue)
        return;
    PendingDrain drain{queue, handler, afterBatch, beforeBatch};
    if (m_draining) {
        // A condition of the current batch is processing events (delay()):
        // this batch waits its turn.
        for (const PendingDrain& pending : qAsConst(m_pendingDrains)) {
            if (pending.queue == queue)
                return; // that drain takes out whatever is queued by then
        }
        m_pendingDrains.append(drain);
        return;
    }
    m_draining = true;
    drainOnce(drain);
    while (!m_pendingDrains.isEmpty()) {
        const PendingDrain next = m_pendingDrains.takeFirst();
        drainOnce(next);
    }
    m_draining = false;
}

void KyDataTrigger::drainOnce(const PendingDrain& drain)
{
    KyQueue* queue = drain.queue.data();
    if (!holdsQueue(queue))
        return;
    if (drain.beforeBatch)
        drain.beforeBatch();
    queue->processAll([this, queue, &drain](KyRefCountingObjBase* object) {
        // Given back meanwhile (stopped, or fired in the one-shot cycle):
        // the rest of the batch is dropped with the batch.
        if (!holdsQueue(queue))
            return;
        drain.handler(static_cast<KyData*>(object));
    });
    if (drain.afterBatch && holdsQueue(queue))
        drain.afterBatch();
}
