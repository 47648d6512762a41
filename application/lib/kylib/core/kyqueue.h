#ifndef KYQUEUE_H
#define KYQUEUE_H

#include "kylib_global.h"
#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QMutex>
#include <QtCore/QWaitCondition>

#include <atomic>
#include <functional>

// Bounded first-in-first-out channel of counted objects between threads.
//
// The capacity is fixed at construction and all storage is allocated then:
// put and get allocate nothing and cost one lock, one reference operation and
// at most one wake-up. Every queued pointer carries one reference owned by the
// queue.
//
// Timeouts are in milliseconds: -1 waits without limit, 0 does not wait, a
// positive value bounds the whole call.
//
// dataAvailable() is emitted once each time the queue turns from empty to
// non-empty, in the putting thread, after the queue's lock has been released.
// A listener drains the queue (get with timeout 0 until it returns null, or
// one of the bulk operations) when it receives the signal; elements that
// arrive during the drain send no further signal unless the queue ran empty
// in between.
//
// Thread safety: any number of producers and consumers. Every operation but
// elementCount() and isEmpty() holds the queue's mutex (not recursive).
class KYLIB_EXPORT KyQueue : public KyObject
{
    Q_OBJECT
public:
    // Receives one element; the queue releases its reference afterwards.
    using Callback = std::function<void(KyRefCountingObjBase*)>;

    explicit KyQueue(unsigned int capacity = 1023);

    // Queues object (must not be null), taking a reference with sinkRef()
    // (a floating object is adopted). When the queue is full, waits for room
    // as the timeout allows; if none comes, the object is dropped: *dropped
    // is set to true and the reference taken for it is released, which
    // deletes an object nobody else holds. *dropped is false when stored.
    void put(KyRefCountingObjBase* object, int timeoutInMs, bool* dropped = nullptr);

    // Queues count objects (none null) in order as put() does, taking the
    // lock once for every run of them that finds room instead of once per
    // object. The timeout bounds the whole call; objects that find no room in
    // time are dropped (their references released) and counted. Returns the
    // number dropped. dataAvailable() follows each run that found the queue
    // empty.
    int putAll(KyRefCountingObjBase* const* objects, int count, int timeoutInMs);

    // Takes the oldest element, waiting for one as the timeout allows. The
    // queue's reference passes to the caller, who releases it once (e.g.
    // KyReference<T>::adopt). Returns null with *timedOut true when nothing
    // came in time.
    KyRefCountingObjBase* get(int timeoutInMs, bool* timedOut = nullptr);

    // True as soon as the queue holds an element; false when the timeout
    // runs out first.
    bool waitForData(int timeoutInMs);

    // Blocks until consumers have emptied the queue.
    void flush();

    // Releases every queued element.
    void clear();

    // Read without the lock: a snapshot for diagnostics and polling.
    unsigned int elementCount() const;
    bool isEmpty() const;
    unsigned int capacity() const { return m_capacity; }

    // Takes every queued element (oldest first) under the lock, then calls
    // callback for each outside the lock and releases it. The callback may use
    // the queue.
    void processAll(const Callback& callback);

    // Takes and hands every queued element to callback while the lock is held
    // (producers wait meanwhile); the callback must not use the queue.
    void processAllLocked(const Callback& callback);

    // Empties the queue and returns its newest element (carrying the queue's
    // former reference), releasing the older ones; null when empty.
    KyReference<KyRefCountingObjBase> takeLatest();

    // "Queue <address> elements: <count>"
    const QString getObjectText() override;

signals:
    void dataAvailable();

protected:
    ~KyQueue() override;

private:
    void clearUnlocked();
    // Wakes every thread waiting on the condition, if any. Waiters of all
    // kinds (get, put, flush) share one condition, so waking only one could
    // pick a thread whose own condition is not met and lose the wake-up.
    void wakeWaiters()
    {
        if (m_waiters != 0) {
            m_waiters = 0;
            m_waitCondition.wakeAll();
        }
    }
    // Registers for a wake-up and waits on the condition (m_mutex held);
    // false when the deadline passed.
    bool waitLocked(int timeoutInMs, const QDeadlineTimer& deadline);

    QWaitCondition m_waitCondition;
    mutable QMutex m_mutex;
    const unsigned int m_capacity;
    const unsigned int m_ringSize;       // m_capacity + 1
    KyRefCountingObjBase** m_ring;       // m_ringSize slots
    KyRefCountingObjBase** m_batch;      // m_capacity slots, scratch of processAll
    unsigned int m_head = 0;             // oldest element
    unsigned int m_tail = 0;             // next free slot
    std::atomic<unsigned int> m_queuedCount{0};
    // Threads that registered for a wake-up since the last wakeWaiters();
    // a waiter that must wait again registers again. Guarded by m_mutex.
    unsigned int m_waiters = 0;
    std::atomic<bool> m_batchBusy{false}; // m_batch is in use by a processAll
};

#endif // KYQUEUE_H
