// KyGPSPositioningThread: the thread that runs one Qt position source for
// KyGPSLocationSensor and queues its fixes. Internal to the library.
#ifndef KYGPSPOSITIONINGTHREAD_H
#define KYGPSPOSITIONINGTHREAD_H

#include "kyqueue.h"
#include "kyreference.h"
#include "kytimerbase.h"

#include <QtCore/QSemaphore>
#include <QtCore/QString>
#include <QtCore/QThread>
#include <QtCore/QVariantMap>

#include <atomic>

class QGeoPositionInfo;
class QGeoPositionInfoSource;

// The position source is created, run (event loop) and deleted on this
// thread. Each update is converted to a fix and put into the queue without
// waiting; a fix the full queue cannot take is dropped and counted.
//
// The other methods are called by the thread that owns this object (the
// capture thread); the destructor ends the thread and waits for it.
class KyGPSPositioningThread : public QThread
{
    Q_OBJECT
public:
    KyGPSPositioningThread(const QString& sourceName, const QVariantMap& parameters, KyQueue* queue,
                           KyTimerBase* captureTimer);
    ~KyGPSPositioningThread() override;

    // Starts the thread and waits until the source exists and its updates
    // have started; false (the thread has ended) when the plug-in gave none.
    bool startSource();

    // Sets the source's update interval on the positioning thread and waits
    // for it; returns the interval the source then reports, -1 without a
    // source.
    int applyUpdateInterval(int intervalInMs);

    quint64 droppedCount() const { return m_dropped.load(std::memory_order_relaxed); }

protected:
    void run() override;

private:
    // Positioning thread.
    void onPositionUpdated(const QGeoPositionInfo& info);

    const QString m_sourceName;
    const QVariantMap m_parameters;
    const KyReference<KyQueue> m_queue;
    const KyReference<KyTimerBase> m_captureTimer;
    QSemaphore m_started;
    // Written by the positioning thread before m_started is released and
    // cleared after its event loop ended.
    QGeoPositionInfoSource* m_source = nullptr;
    std::atomic<quint64> m_dropped{0};
};

#endif // KYGPSPOSITIONINGTHREAD_H
