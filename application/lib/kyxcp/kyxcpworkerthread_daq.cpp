// DAQ commands and the DAQ list layout of the XCP worker thread.
#include "kyxcpworkerthread.h"

// SCAFFOLD (xcpdaq): replace every body.
int KyXCPWorkerThread::getDaqResolutionInfo() { return CommandTimeout; }
int KyXCPWorkerThread::getDaqProcessorInfo() { return CommandTimeout; }
int KyXCPWorkerThread::freeDaq() { return CommandTimeout; }
int KyXCPWorkerThread::allocDaq(quint16) { return CommandTimeout; }
int KyXCPWorkerThread::allocOdt(quint16, quint8) { return CommandTimeout; }
int KyXCPWorkerThread::allocOdtEntry(quint16, quint8, quint8) { return CommandTimeout; }
int KyXCPWorkerThread::setDaqPointer(quint16, quint8, quint8) { return CommandTimeout; }
int KyXCPWorkerThread::writeDaq(quint8, quint8, quint8, quint32) { return CommandTimeout; }
int KyXCPWorkerThread::setDaqListMode(quint8, quint16, quint16, quint8, quint8) { return CommandTimeout; }
int KyXCPWorkerThread::startStopDaqList(quint8, quint16) { return CommandTimeout; }
int KyXCPWorkerThread::startStopSynch(quint8) { return CommandTimeout; }
void KyXCPWorkerThread::setupDAQ() {}
