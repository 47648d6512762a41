// Queued calibration commands of the XCP worker thread.
#include "kyxcpworkerthread.h"

// SCAFFOLD (xcpsession): replace every body.
void KyXCPWorkerThread::queueSetMta(quint8, quint32) {}
void KyXCPWorkerThread::queueDownload(int, const QByteArray&) {}
void KyXCPWorkerThread::queueUpload(quint8, quint32, int) {}
void KyXCPWorkerThread::executeQueuedCommands() {}
void KyXCPWorkerThread::queueCommand(AsynchCommand*, const char*) {}
