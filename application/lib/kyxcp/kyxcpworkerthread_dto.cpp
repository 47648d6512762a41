// DTO decoding of the XCP worker thread.
#include "kyxcpworkerthread.h"

// SCAFFOLD (xcpdaq): replace.
void KyXCPWorkerThread::decodeDTO(const QByteArray&, qint64) {}
