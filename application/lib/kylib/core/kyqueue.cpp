#include "kyqueue.h"

#include <vector>

namespace {
inline QDeadlineTimer deadlineFor(int timeoutInMs)
{
    return timeoutInMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutInMs);
}
} // namespace

KyQueue::KyQueue(unsigned int capacity)
    : m_capacity(capacity),
      m_ringSize(capacity + 1),
      m_ring(new KyRefCountingObjBase*[capacity + 1]()),
      m_batch(new KyRefCountingObjBase*[capacity > 0 ? capacity : 1]())
{
}

KyQueue::~KyQueue()
{
    // Only the last reference's release gets here: nobody else uses the queue.
    clearUnlocked();
    delete[] m_ring;
    delete[] m_batch;
}

bool KyQueue::waitLocked(int timeoutInMs, const QDeadlineTimer& deadline)
{
    ++m_waiters;
    if (timeoutInMs < 0) {
        m_waitCondition.wait(&m_mutex);
        return true;
    }
    return m_waitCondition.wait(&m_mutex, deadline);
}

void KyQueue::put(KyRefCountingObjBase* object, int timeoutInMs, bool* dropped)
{
    Q_ASSERT(object);
    if (!object) {
        // A null element would read as "timed out" at the consumer.
        if (dropped)
            *dropped = true;
        return;
    }
    // Adopting a floating object happens in the producer's thread, before
    // the object is shared; it needs no lock.
    object->sinkRef();

    m_mutex.lock();
    unsigned int count = m_queuedCount.load(std::memory_order_relaxed);
    if (count >= m_capacity) {
        const QDeadlineTimer deadline = timeoutInMs > 0 ? deadlineFor(timeoutInMs) : QDeadlineTimer();
        while ((count = m_queuedCount.load(std::memory_order_relaxed)) >= m_capacity) {
            if (timeoutInMs == 0
                || (!waitLocked(timeoutInMs, deadline)
                    && m_queuedCount.load(std::memory_order_relaxed) >= m_capacity)) {
                m_mutex.unlock();
                if (dropped)
                    *dropped = true;
                // Outside the lock: this may delete the object.
                object->unref();
                return;
            }
        }
    }

    m_ring[m_tail] = object;
    m_tail = (m_tail + 1 == m_ringSize) ? 0 : m_tail + 1;
    m_queuedCount.store(count + 1, std::memory_order_relaxed);
    wakeWaiters();
    m_mutex.unlock();

    if (dropped)
        *dropped = false;
    // Emitted after unlocking so that a directly connected slot may use the
    // queue and a queued connection's event posting does not hold up
    // consumers.
    if (count == 0)
        emit dataAvailable();
}

int KyQueue::putAll(KyRefCountingObjBase* const* objects, int count, int timeoutInMs)
{
    for (int i = 0; i < count; ++i) {
        Q_ASSERT(objects[i]);
        objects[i]->sinkRef();
    }
    const QDeadlineTimer deadline = timeoutInMs > 0 ? deadlineFor(timeoutInMs) : QDeadlineTimer();
    int next = 0;
    while (next < count) {
        m_mutex.lock();
        unsigned int queued;
        bool timedOut = false;
        while ((queued = m_queuedCount.load(std::memory_order_relaxed)) >= m_capacity) {
            if (timeoutInMs == 0
                || (!waitLocked(timeoutInMs, deadline)
                    && m_queuedCount.load(std::memory_order_relaxed) >= m_capacity)) {
                timedOut = true;
                break;
            }
        }
        if (timedOut) {
            m_mutex.unlock();
            break;
        }
        const unsigned int run = qMin(m_capacity - queued, unsigned(count - next));
        for (unsigned int i = 0; i < run; ++i) {
            m_ring[m_tail] = objects[next++];
            m_tail = (m_tail + 1 == m_ringSize) ? 0 : m_tail + 1;
        }
        m_queuedCount.store(queued + run, std::memory_order_relaxed);
        wakeWaiters();
        m_mutex.unlock();
        // After unlocking, as in put().
        if (queued == 0)
            emit dataAvailable();
    }
    // Outside the lock: releasing may delete the objects.
    for (int i = next; i < count; ++i)
        objects[i]->unref();
    return count - next;
}

KyRefCountingObjBase* KyQueue::get(int timeoutInMs, bool* timedOut)
{
    m_mutex.lock();
    unsigned int count = m_queuedCount.load(std::memory_order_relaxed);
    if (count == 0) {
        if (timeoutInMs == 0) {
            m_mutex.unlock();
            if (timedOut)
                *timedOut = true;
            return nullptr;
        }
        const QDeadlineTimer deadline = deadlineFor(timeoutInMs);
        while ((count = m_queuedCount.load(std::memory_order_relaxed)) == 0) {
            if (!waitLocked(timeoutInMs, deadline) && m_queuedCount.load(std::memory_order_relaxed) == 0) {
                m_mutex.unlock();
                if (timedOut)
                    *timedOut = true;
                return nullptr;
            }
        }
    }

    KyRefCountingObjBase* object = m_ring[m_head];
    m_ring[m_head] = nullptr;
    m_head = (m_head + 1 == m_ringSize) ? 0 : m_head + 1;
    m_queuedCount.store(count - 1, std::memory_order_relaxed);
    wakeWaiters();
    m_mutex.unlock();

    if (timedOut)
        *timedOut = false;
    return object;
}

bool KyQueue::waitForData(int timeoutInMs)
{
    QMutexLocker locker(&m_mutex);
    if (m_queuedCount.load(std::memory_order_relaxed) != 0)
        return true;
    if (timeoutInMs == 0)
        return false;
    const QDeadlineTimer deadline = deadlineFor(timeoutInMs);
    while (m_queuedCount.load(std::memory_order_relaxed) == 0) {
        if (!waitLocked(timeoutInMs, deadline))
            return m_queuedCount.load(std::memory_order_relaxed) != 0;
    }
    return true;
}

void KyQueue::flush()
{
    QMutexLocker locker(&m_mutex);
    while (m_queuedCount.load(std::memory_order_relaxed) != 0)
        waitLocked(-1, QDeadlineTimer());
}

void KyQueue::clear()
{
    QMutexLocker locker(&m_mutex);
    clearUnlocked();
    // Room for blocked producers, and flush() may return.
    wakeWaiters();
}

void KyQueue::clearUnlocked()
{
    while (m_head != m_tail) {
        KyRefCountingObjBase* object = m_ring[m_head];
        m_ring[m_head] = nullptr;
        m_head = (m_head + 1 == m_ringSize) ? 0 : m_head + 1;
        if (object)
            object->unref();
    }
    m_queuedCount.store(0, std::memory_order_relaxed);
}

unsigned int KyQueue::elementCount() const
{
    return m_queuedCount.load(std::memory_order_relaxed);
}

bool KyQueue::isEmpty() const
{
    return m_queuedCount.load(std::memory_order_relaxed) == 0;
}

void KyQueue::processAll(const Callback& callback)
{
    // The preallocated batch serves one processAll at a time; a concurrent
    // or nested call uses storage of its own.
    const bool ownBatch = !m_batchBusy.exchange(true, std::memory_order_acquire);
    std::vector<KyRefCountingObjBase*> spare;
    KyRefCountingObjBase** batch = m_batch;

    m_mutex.lock();
    const unsigned int n = m_queuedCount.load(std::memory_order_relaxed);
    if (n != 0) {
        if (!ownBatch) {
            spare.resize(n);
            batch = spare.data();
        }
        const unsigned int firstRun = qMin(n, m_ringSize - m_head);
        for (unsigned int i = 0; i < firstRun; ++i) {
            batch[i] = m_ring[m_head + i];
            m_ring[m_head + i] = nullptr;
        }
        for (unsigned int i = firstRun; i < n; ++i) {
            batch[i] = m_ring[i - firstRun];
            m_ring[i - firstRun] = nullptr;
        }
        m_head = (m_head + n) % m_ringSize;
        m_queuedCount.store(0, std::memory_order_relaxed);
        wakeWaiters();
    }
    m_mutex.unlock();

    // Releases what the callback has not yet consumed, also when it throws.
    struct Release
    {
        KyRefCountingObjBase** batch;
        unsigned int next;
        unsigned int n;
        std::atomic<bool>* busy;
        ~Release()
        {
            for (; next < n; ++next)
                batch[next]->unref();
            if (busy)
                busy->store(false, std::memory_order_release);
        }
    } release{batch, 0, n, ownBatch ? &m_batchBusy : nullptr};

    while (release.next < n) {
        KyRefCountingObjBase* object = batch[release.next];
        callback(object);
        ++release.next;
        object->unref();
    }
}

void KyQueue::processAllLocked(const Callback& callback)
{
    QMutexLocker locker(&m_mutex);
    while (m_head != m_tail) {
        KyRefCountingObjBase* object = m_ring[m_head];
        m_ring[m_head] = nullptr;
        m_head = (m_head + 1 == m_ringSize) ? 0 : m_head + 1;
        m_queuedCount.fetch_sub(1, std::memory_order_relaxed);
        // Released even when the callback throws.
        KyReference<KyRefCountingObjBase> held = KyReference<KyRefCountingObjBase>::adopt(object);
        callback(object);
    }
    m_queuedCount.store(0, std::memory_order_relaxed);
    wakeWaiters();
}

KyReference<KyRefCountingObjBase> KyQueue::takeLatest()
{
    QMutexLocker locker(&m_mutex);
    if (m_head == m_tail)
        return KyReference<KyRefCountingObjBase>();
    const unsigned int newestIndex = (m_tail == 0 ? m_ringSize : m_tail) - 1;
    KyRefCountingObjBase* newest = m_ring[newestIndex];
    m_ring[newestIndex] = nullptr;
    m_tail = newestIndex;
    clearUnlocked();
    wakeWaiters();
    return KyReference<KyRefCountingObjBase>::adopt(newest);
}

const QString KyQueue::getObjectText()
{
    return QString::asprintf("Queue %p elements: %d", static_cast<void*>(this),
                             static_cast<int>(m_queuedCount.load(std::memory_order_relaxed)));
}
