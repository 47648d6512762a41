#include "kythreaderrortext.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QSet>

#include <atomic>

// A thread's store is written by its own thread (set, clear) and pruned by
// whichever thread destroys an object; its mutex is uncontended otherwise.
// Lock order: the registry, then a store; set and clear take only the store.

namespace {

struct ThreadStore
{
    QMutex mutex;
    QHash<quint64, QString> texts;
};

struct Registry
{
    QMutex mutex;
    QSet<ThreadStore*> stores;
};

Q_GLOBAL_STATIC(Registry, s_registry)

std::atomic<quint64> s_nextKey{1};

// Set when the thread's store is destroyed. The main thread's store goes
// before the static objects of the process (plug-ins unloaded at exit, their
// channels with them); a call after that must not touch the store. Trivially
// destructible, so it stays readable until the thread is gone.
thread_local bool t_slotGone = false;

// Registered at the thread's first use, gone with the thread. A thread that
// ends after the registry (static destruction) finds it null.
struct ThreadSlot
{
    ThreadStore store;
    ThreadSlot()
    {
        if (Registry* registry = s_registry()) {
            QMutexLocker lock(&registry->mutex);
            registry->stores.insert(&store);
        }
    }
    ~ThreadSlot()
    {
        if (Registry* registry = s_registry()) {
            QMutexLocker lock(&registry->mutex);
            registry->stores.remove(&store);
        }
        t_slotGone = true;
    }
};

thread_local ThreadSlot t_slot;

} // namespace

KyThreadErrorText::KyThreadErrorText() : m_key(s_nextKey.fetch_add(1)) {}

KyThreadErrorText::~KyThreadErrorText()
{
    Registry* registry = s_registry();
    if (!registry)
        return;
    QMutexLocker lock(&registry->mutex);
    for (ThreadStore* store : qAsConst(registry->stores)) {
        QMutexLocker storeLock(&store->mutex);
        store->texts.remove(m_key);
    }
}

QString KyThreadErrorText::text() const
{
    if (t_slotGone)
        return QString();
    ThreadStore& store = t_slot.store;
    QMutexLocker lock(&store.mutex);
    return store.texts.value(m_key);
}

void KyThreadErrorText::set(const QString& text)
{
    if (t_slotGone)
        return; // the thread is ending: nobody reads its texts any more
    ThreadStore& store = t_slot.store;
    QMutexLocker lock(&store.mutex);
    store.texts.insert(m_key, text);
}

void KyThreadErrorText::clear()
{
    if (t_slotGone)
        return;
    ThreadStore& store = t_slot.store;
    QMutexLocker lock(&store.mutex);
    store.texts.remove(m_key);
}

int KyThreadErrorText::storedCount()
{
    Registry* registry = s_registry();
    if (!registry)
        return 0;
    int count = 0;
    QMutexLocker lock(&registry->mutex);
    for (ThreadStore* store : qAsConst(registry->stores)) {
        QMutexLocker storeLock(&store->mutex);
        count += store->texts.size();
    }
    return count;
}
