#ifndef KYPROJECTWORKERQUEUE_H
#define KYPROJECTWORKERQUEUE_H

#include "kylib_global.h"
#include "kyobject.h"

#include <QtCore/QMap>
#include <QtCore/QString>

#include <functional>

class KyProjectWorkerQueueThread;

// Interface of a queue for named project jobs on a worker thread. Nothing
// posts jobs to it and it runs none: postJob drops the job unrun and hands
// out no job id (0), and no worker thread is ever made.
class KYLIB_EXPORT KyProjectWorkerQueue : public KyObject
{
    Q_OBJECT
public:
    KyProjectWorkerQueue();

    const QString getObjectText() override;

    // Does nothing.
    void start();
    // Whether a worker thread exists: always false.
    bool isStarted() const;
    // Jobs waiting or running: always 0.
    int activeJobCount() const;
    // Releases job and done without calling them; returns 0 (no job id).
    uint postJob(const QString& name, std::function<void()> job, std::function<void()> done);

protected:
    ~KyProjectWorkerQueue() override;

private:
    KyProjectWorkerQueueThread* m_thread = nullptr;
    uint m_jobCounter = 0;
    QMap<uint, QString> m_jobs;
};

#endif // KYPROJECTWORKERQUEUE_H
