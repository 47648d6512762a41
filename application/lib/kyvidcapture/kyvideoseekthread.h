#ifndef KYVIDEOSEEKTHREAD_H
#define KYVIDEOSEEKTHREAD_H

// A video source's seek worker: positions the source's open video log at a
// requested time and decodes the frames around it into the source's frame
// cache (the window ends one frame after the target, so the frames before
// it stay available for stepping back). Created at the source's first seek,
// sleeps between requests, ended when the source is destroyed. Requests,
// cancel, stop and the idle wait come from the source's (GUI) thread.

#include "kyvidcapture_global.h"

#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>

class KyVideoSource;

class KYVIDCAPTURE_EXPORT KyVideoSeekThread : public QThread
{
    Q_OBJECT
public:
    explicit KyVideoSeekThread(KyVideoSource* source);
    ~KyVideoSeekThread() override;

    void requestSeek(qint64 timeInUs);
    // Stops a fill in progress at its next frame.
    void cancelSeek();
    void requestStop();
    // Returns once no request is being handled (or the thread stopped).
    void waitForIdle();
    bool isIdle() const;
    // Waits for the thread to finish and deletes it.
    void stopAndDelete();

protected:
    void run() override;

private:
    void handleSeekRequest();
    void doSeek();
    bool requested() const;

    KyVideoSource* m_source; // not owned
    mutable QMutex m_mutex;
    QWaitCondition m_request;
    QWaitCondition m_idleCondition;
    bool m_running = true;
    bool m_requested = false;
    bool m_idle = true;
    qint64 m_target = 0;
};

#endif // KYVIDEOSEEKTHREAD_H
