// KyEthernetSource: layer-3 subscriptions and socket keys. Any thread.
#include "kyethernetsource.h"

#include "kyethernetsourceprivate.h"
#include "kyethernetsubhandlerthread.h"

void KyEthernetSource::subscribeForL3Data(quint16 networkProtocol, quint16 transportProtocol, QObject* receiver,
                                          const char* member)
{
    QMutexLocker lock(&d->dispatchLock);
    d->startSubHandlerThread();
    d->dispatchThread.load()->addSubscriber(networkProtocol, transportProtocol, receiver, member);
}

void KyEthernetSource::unsubscribeForL3Data(quint16 networkProtocol, quint16 transportProtocol, QObject* receiver)
{
    QMutexLocker lock(&d->dispatchLock);
    if (KyEthernetSubHandlerThread* thread = d->dispatchThread.load())
        thread->removeSubscriber(networkProtocol, transportProtocol, receiver);
}

bool KyEthernetSource::registerSocketKey(const QString& key)
{
    QMutexLocker lock(&d->socketKeyLock);
    if (d->socketKeys.contains(key))
        return false;
    qCDebug(kyEthernet) << "Register key" << key;
    d->socketKeys.insert(key);
    return true;
}

void KyEthernetSource::unregisterSocketKey(const QString& key)
{
    QMutexLocker lock(&d->socketKeyLock);
    qCDebug(kyEthernet) << "Un-register key" << key;
    d->socketKeys.remove(key);
}

bool KyEthernetSource::isSocketKeyRegistered(const QString& key) const
{
    QMutexLocker lock(&d->socketKeyLock);
    return d->socketKeys.contains(key);
}

void KyEthernetSource::clearAllSocketKeys()
{
    QMutexLocker lock(&d->socketKeyLock);
    d->socketKeys.clear();
}
