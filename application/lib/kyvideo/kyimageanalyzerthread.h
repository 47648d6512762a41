#ifndef KYIMAGEANALYZERTHREAD_H
#define KYIMAGEANALYZERTHREAD_H

// Runs a set of image processors on the newest video frame in a thread of
// its own. At most one frame waits: a newer frame replaces one still
// pending. Processors run outside the lock, so queueing, adding, removing
// and finding never wait for an analysis. The object lives in its owner's
// (GUI) thread: the processors' lists arrive there through queued
// connections and are merged into updateObjectList. The owner calls
// stopAndDelete() instead of deleting it.

#include "kyimageprocessor.h"
#include "kyreference.h"
#include "kyvideo_global.h"
#include "kyvideoframedata.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>

#include <atomic>

class KYVIDEO_EXPORT KyImageAnalyzerThread : public QThread
{
    Q_OBJECT
public:
    KyImageAnalyzerThread();

    // Appends (the same processor twice is held and connected twice).
    void addImageProcessor(KyReference<KyImageProcessor> processor);
    // Drops the key's list and the first entry of that processor, then emits
    // the merged list of the others (while holding the lock: a receiver
    // connected directly must not call back into this object).
    void removeImageProcessor(KyReference<KyImageProcessor> processor);
    // The first attached processor whose key equals key; null when none.
    KyReference<KyImageProcessor> findImageProcessor(const QString& key);
    QList<KyReference<KyImageProcessor>> getImageProcessorList();
    int imageProcessorCount();

    // Makes frame the pending one (releasing the one still waiting) and wakes
    // the thread. Any thread; never blocks beyond the lock.
    void queueVideoFrameData(KyReference<KyVideoFrameData> frame);

    // Stops the loop, waits until run() has returned (an analysis under way
    // finishes its current processor call first), then deletes the object.
    void stopAndDelete();

signals:
    // The merged objects of all processors (owner's thread).
    void updateObjectList(QList<KyImageProcessor::Object> object_list);

protected:
    void run() override;

private slots:
    void onUpdateObjectList(QString key, QList<KyImageProcessor::Object> object_list);

private:
    ~KyImageAnalyzerThread() override;
    QList<KyImageProcessor::Object> mergedList() const;

    // Owner's thread only.
    QHash<QString, QList<KyImageProcessor::Object>> m_objectLists;
    // Guarded by m_mutex.
    QList<KyReference<KyImageProcessor>> m_processors;
    KyReference<KyVideoFrameData> m_pendingFrame;
    std::atomic<bool> m_running{true};
    QMutex m_mutex;
    QWaitCondition m_frameArrived;
};

#endif // KYIMAGEANALYZERTHREAD_H
