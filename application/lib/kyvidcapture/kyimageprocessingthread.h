#ifndef KYIMAGEPROCESSINGTHREAD_H
#define KYIMAGEPROCESSINGTHREAD_H

// One per video source: runs the post-processors on the newest frame handed
// over. At most one frame waits; a newer one replaces it. The mutex is never
// held while a processor runs.

#include "kyimagepostprocessor.h"
#include "kyvidcapture_global.h"
#include "kyvideoframedata.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>

class KYVIDCAPTURE_EXPORT KyImageProcessingThread : public QThread
{
    Q_OBJECT
public:
    explicit KyImageProcessingThread(QObject* parent = nullptr);
    ~KyImageProcessingThread() override;

    // Keeps and returns an existing processor of that name, else inserts
    // `processor` and returns it.
    KyReference<KyImagePostProcessor> addPostProcessor(const QString& name, KyReference<KyImagePostProcessor> processor);
    // Replaces the pending frame (an unprocessed older one is dropped).
    void setFrame(KyReference<KyVideoFrameData> frame);
    // Ends the thread and waits for it.
    void stop();

protected:
    void run() override;

private:
    bool m_running = true;
    KyReference<KyVideoFrameData> m_frame;
    QMutex m_mutex;
    QWaitCondition m_wake;
    QHash<QString, KyReference<KyImagePostProcessor>> m_processors;
};

#endif // KYIMAGEPROCESSINGTHREAD_H
