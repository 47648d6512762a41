#ifndef KYETHERNETSOURCEPRIVATE_H
#define KYETHERNETSOURCEPRIVATE_H

// State of a KyEthernetSource, reached directly by the capture subclasses.
// Settings belong to the GUI thread (the subclass reads them when it opens
// its device); the dispatch thread pointer is guarded by dispatchLock, the
// socket keys by socketKeyLock.

#include "kyethernet_global.h"

#include <QtCore/QMutex>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <atomic>

class KyEthernetFrameData;
class KyEthernetSource;
class KyEthernetSubHandlerThread;

class KYETHERNET_EXPORT KyEthernetSourcePrivate
{
public:
    KyEthernetSourcePrivate(KyEthernetSource* owner, const QString& deviceName, const QString& friendlyName,
                            int deviceIndex);
    // Stops a running dispatch thread (as stopSubHandlerThread) and drops
    // the socket keys.
    ~KyEthernetSourcePrivate();

    // The default short name: the friendly name's first character in upper
    // case, "NET" and the device index ("eth0", 3 gives "ENET3"). GUI thread.
    void updateDisplayName();

    // Creates and starts the dispatch thread when none runs. Takes no lock:
    // the caller holds dispatchLock or is alone.
    void startSubHandlerThread();
    // Takes the thread out under dispatchLock, then stops it (its queued
    // frames are still delivered) and deletes it with its subscriptions.
    // Nothing when none runs. Any thread but the dispatch thread itself.
    void stopSubHandlerThread();
    // Hands a captured frame to the dispatch thread, without waiting: a full
    // queue drops it for the subscribers only. Nothing when no thread runs.
    // Capture thread; cheap when no thread runs.
    void feedSubHandlerThread(KyEthernetFrameData* frame);

    KyEthernetSource* const owner;
    QString defaultDisplayName;
    QString friendlyName;
    QString deviceName;
    int deviceIndex;
    QString userDisplayText;
    QString userShortDisplayText;
    int mtu = 1516;
    bool promiscuous = true;

    // Serialises starting and stopping the dispatch thread and changing
    // subscriptions (which may wait for a frame's delivery).
    QMutex dispatchLock;
    // Guards handing a frame to the thread against its stop. Separate from
    // dispatchLock so that feeding never waits for a delivery.
    QMutex feedLock;
    // Written under dispatchLock and feedLock; read without a lock only to
    // skip feeding while no thread runs.
    std::atomic<KyEthernetSubHandlerThread*> dispatchThread{nullptr};

    mutable QMutex socketKeyLock;
    QSet<QString> socketKeys;

private:
    Q_DISABLE_COPY(KyEthernetSourcePrivate)
};

#endif // KYETHERNETSOURCEPRIVATE_H
