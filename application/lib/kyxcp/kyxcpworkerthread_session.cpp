// The session of the XCP worker thread.
#include "kyxcpworkerthread.h"

// SCAFFOLD (xcpsession): replace with the session.
void KyXCPWorkerThread::run()
{
}
