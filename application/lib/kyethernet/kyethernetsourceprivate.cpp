// KyEthernetSourcePrivate: the default short name and the life of the
// layer-3 dispatch thread. Any thread for the dispatch operations.
#include "kyethernetsourceprivate.h"

#include "kyethernetframedata.h"
#include "kyethernetsubhandlerthread.h"

KyEthernetSourcePrivate::KyEthernetSourcePrivate(KyEthernetSource* _owner, const QString& _deviceName,
                                                 const QString& _friendlyName, int _deviceIndex)
    : owner(_owner), friendlyName(_friendlyName), deviceName(_deviceName), deviceIndex(_deviceIndex)
{
}

KyEthernetSourcePrivate::~KyEthernetSourcePrivate()
{
    stopSubHandlerThread();
    QMutexLocker lock(&socketKeyLock);
    socketKeys.clear();
}

void KyEthernetSourcePrivate::updateDisplayName()
{
    defaultDisplayName.clear();
    if (!friendlyName.isEmpty())
        defaultDisplayName = friendlyName.left(1).toUpper();
    defaultDisplayName += QStringLiteral("NET") + QString::number(deviceIndex);
}

void KyEthernetSourcePrivate::startSubHandlerThread()
{
    if (dispatchThread.load())
        return;
    auto* thread = new KyEthernetSubHandlerThread(owner);
    thread->start(QThread::InheritPriority);
    QMutexLocker lock(&feedLock);
    dispatchThread.store(thread);
}

void KyEthernetSourcePrivate::stopSubHandlerThread()
{
    KyEthernetSubHandlerThread* thread = nullptr;
    {
        QMutexLocker lock(&dispatchLock);
        QMutexLocker feeding(&feedLock);
        thread = dispatchThread.exchange(nullptr);
    }
    if (!thread)
        return;
    thread->stop();
    delete thread;
}

void KyEthernetSourcePrivate::feedSubHandlerThread(KyEthernetFrameData* frame)
{
    if (!dispatchThread.load(std::memory_order_relaxed))
        return;
    // Under the lock, so that a thread being stopped is never fed.
    QMutexLocker lock(&feedLock);
    if (KyEthernetSubHandlerThread* thread = dispatchThread.load())
        thread->feed(frame);
}
