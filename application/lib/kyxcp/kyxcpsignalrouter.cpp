// KyXCPSignalRouter: the signal-name table of an XCP source's signal
// sources. add/remove on the GUI thread, route on the worker or playback
// thread.
#include "kyxcpsignalrouter.h"

#include "kyxcpdata.h"
#include "kyxcpsignalsource.h"

void KyXCPSignalRouter::add(const QString& name, KyXCPSignalSource* source)
{
    if (!source)
        return;
    QMutexLocker lock(&m_mutex);
    m_sources[name].append(source);
}

void KyXCPSignalRouter::remove(const QString& name, KyXCPSignalSource* source)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_sources.find(name);
    if (it == m_sources.end())
        return;
    it->removeOne(source);
    if (it->isEmpty())
        m_sources.erase(it);
}

bool KyXCPSignalRouter::route(const KyReference<KyData>& data)
{
    // Every record of an XCP source is a KyXCPData.
    const auto* record = dynamic_cast<const KyXCPData*>(data.data());
    if (!record)
        return true;
    // Held while dispatching: a source leaving waits until this record is
    // out (the dispatch only puts into queues, it never waits).
    QMutexLocker lock(&m_mutex);
    const auto it = m_sources.constFind(record->getSignalName());
    if (it == m_sources.constEnd())
        return true;
    bool allTaken = true;
    for (KyXCPSignalSource* source : *it) {
        if (!source->dispatchRouted(data))
            allTaken = false;
    }
    return allTaken;
}
