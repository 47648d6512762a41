// KyEthernetSubHandlerThread: decoding and delivery run on this thread;
// subscription changes and feeding come from other threads.
#include "kyethernetsubhandlerthread.h"

#include "kyetherparser.h"
#include "kyethernetframedata.h"
#include "kyprotocolinfo.h"
#include "kyqueue.h"

#include <QtCore/QMetaObject>

#include <memory>

KyEthernetSubHandlerThread::KyEthernetSubHandlerThread(KyEthernetSource* source)
    : m_source(source), m_queue(new KyQueue(QueueCapacity))
{
}

KyEthernetSubHandlerThread::~KyEthernetSubHandlerThread()
{
    if (isRunning())
        stop();
}

void KyEthernetSubHandlerThread::addSubscriber(quint16 networkProtocol, quint16 transportProtocol,
                                               QObject* receiver, const char* member)
{
    QMutexLocker lock(&m_subscriptionLock);
    QByteArray signature = QMetaObject::normalizedSignature(member);
    // The code that Qt's SLOT() puts in front of a slot signature.
    if (signature.startsWith('1'))
        signature.remove(0, 1);
    const int index = receiver ? receiver->metaObject()->indexOfSlot(signature.constData()) : -1;
    // QMultiMap puts a new value before the values already under its key.
    m_subscribers.insert(key(networkProtocol, transportProtocol), Subscriber{receiver, member, index});
}

void KyEthernetSubHandlerThread::removeSubscriber(quint16 networkProtocol, quint16 transportProtocol,
                                                  QObject* receiver)
{
    QMutexLocker lock(&m_subscriptionLock);
    auto it = m_subscribers.find(key(networkProtocol, transportProtocol));
    while (it != m_subscribers.end() && it.key() == key(networkProtocol, transportProtocol)) {
        if (it->receiver == receiver)
            it = m_subscribers.erase(it);
        else
            ++it;
    }
}

void KyEthernetSubHandlerThread::feed(KyEthernetFrameData* frame)
{
    m_queue->put(frame, 0);
}

void KyEthernetSubHandlerThread::stop()
{
    // The stop frame queues behind every frame already waiting.
    m_queue->put(new KyEthernetFrameData(QByteArray(), 0, 0, 0), -1);
    wait();
}

void KyEthernetSubHandlerThread::run()
{
    KyEtherParser* parser = KyEtherParser::instance();
    // Only the stop frame ends the loop, so that every frame queued before
    // it is delivered.
    bool stopped = false;
    while (!stopped) {
        if (!m_queue->waitForData(-1))
            continue;
        // All waiting frames in one take of the queue's lock; the queue
        // releases each frame after the call.
        m_queue->processAll([&](KyRefCountingObjBase* object) {
            if (stopped)
                return;
            auto* frame = static_cast<KyEthernetFrameData*>(object);
            if (frame->isNull()) {
                stopped = true;
                return;
            }
            const QByteArray& bytes = frame->data();
            const std::unique_ptr<KyProtocolInfo> info(parser->parse(nullptr, bytes, 0, bytes.size()));
            deliver(frame, info.get());
        });
    }
}

void KyEthernetSubHandlerThread::deliver(KyEthernetFrameData* frame, KyProtocolInfo* info)
{
    QMutexLocker lock(&m_subscriptionLock);
    if (!info || !info->child || !info->child->child)
        return;
    const quint32 k = key(info->child->protocol, info->child->child->protocol);
    // The lock is held during the calls, so the table cannot change under
    // the walk; newest subscription first.
    for (auto it = m_subscribers.constFind(k); it != m_subscribers.cend() && it.key() == k; ++it) {
        if (it->methodIndex < 0)
            continue;
        void* args[] = {nullptr, &frame, &info};
        QMetaObject::metacall(it->receiver, QMetaObject::InvokeMetaMethod, it->methodIndex, args);
    }
}
