#include "kyprojectworkerqueue.h"

KyProjectWorkerQueue::KyProjectWorkerQueue() = default;

KyProjectWorkerQueue::~KyProjectWorkerQueue() = default;

const QString KyProjectWorkerQueue::getObjectText()
{
    return QStringLiteral("KyProjectWorkerQueue");
}

void KyProjectWorkerQueue::start() {}

bool KyProjectWorkerQueue::isStarted() const
{
    return m_thread != nullptr;
}

int KyProjectWorkerQueue::activeJobCount() const
{
    return m_jobs.size();
}

uint KyProjectWorkerQueue::postJob(const QString& name, std::function<void()> job, std::function<void()> done)
{
    Q_UNUSED(name);
    // The functions (and whatever they captured) go with the arguments.
    job = nullptr;
    done = nullptr;
    return 0;
}
