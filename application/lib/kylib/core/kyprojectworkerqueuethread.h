#ifndef KYPROJECTWORKERQUEUETHREAD_H
#define KYPROJECTWORKERQUEUETHREAD_H

#include "kylib_global.h"

#include <QtCore/QThread>

// Worker thread of KyProjectWorkerQueue: would run the queue's jobs in
// posting order and report each one's start and end. The queue never makes
// one (it runs no jobs).
class KYLIB_EXPORT KyProjectWorkerQueueThread : public QThread
{
    Q_OBJECT
public:
    explicit KyProjectWorkerQueueThread(QObject* parent = nullptr);
    ~KyProjectWorkerQueueThread() override;

signals:
    void jobStarted(uint job_id);
    void jobDone(uint job_id);
};

#endif // KYPROJECTWORKERQUEUETHREAD_H
