#include "kyprojectworkerqueuethread.h"

KyProjectWorkerQueueThread::KyProjectWorkerQueueThread(QObject* parent) : QThread(parent) {}

KyProjectWorkerQueueThread::~KyProjectWorkerQueueThread() = default;
