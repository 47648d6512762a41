#ifndef KYETHERNETSUBHANDLERTHREAD_H
#define KYETHERNETSUBHANDLERTHREAD_H

// The layer-3 dispatch thread of one Ethernet source: takes captured frames
// from its input queue, decodes each once and calls every subscriber whose
// (network protocol, transport protocol) key matches, in this thread.

#include "kyethernet_global.h"
#include "kyreference.h"

#include <QtCore/QMultiMap>
#include <QtCore/QMutex>
#include <QtCore/QThread>

class KyEthernetFrameData;
class KyEthernetSource;
class KyProtocolInfo;
class KyQueue;
class QObject;

class KYETHERNET_EXPORT KyEthernetSubHandlerThread : public QThread
{
    Q_OBJECT
public:
    static constexpr unsigned int QueueCapacity = 1023;

    explicit KyEthernetSubHandlerThread(KyEthernetSource* source);
    // Stops the thread first when it still runs.
    ~KyEthernetSubHandlerThread() override;

    // Adds receiver's slot member ("1slot(KyEthernetFrameData*,KyProtocolInfo*)"
    // or without the leading "1") under the key, before the subscribers
    // already there. The pointer is kept, not copied: it must stay valid
    // while the subscription lasts. A member that names no slot is stored
    // and never called. An equal subscription is added again. Waits while a
    // frame is being delivered.
    void addSubscriber(quint16 networkProtocol, quint16 transportProtocol, QObject* receiver, const char* member);
    // Removes every subscription of receiver under the key.
    void removeSubscriber(quint16 networkProtocol, quint16 transportProtocol, QObject* receiver);

    // Without waiting; a full queue drops the frame. Any thread.
    void feed(KyEthernetFrameData* frame);
    // Puts the stop frame (waiting for room) and waits until the thread has
    // ended. Every frame queued before is still
    // delivered. Not from the thread itself.
    void stop();

    KyEthernetSource* source() const { return m_source; }

protected:
    void run() override;

private:
    struct Subscriber
    {
        QObject* receiver;
        const char* member;
        int methodIndex; // -1: no such slot
    };

    static quint32 key(quint16 networkProtocol, quint16 transportProtocol)
    {
        return (quint32(networkProtocol) << 16) | transportProtocol;
    }
    void deliver(KyEthernetFrameData* frame, KyProtocolInfo* info);

    KyEthernetSource* const m_source;
    KyReference<KyQueue> m_queue;
    mutable QMutex m_subscriptionLock; // held while frames are delivered
    QMultiMap<quint32, Subscriber> m_subscribers;
};

#endif // KYETHERNETSUBHANDLERTHREAD_H
