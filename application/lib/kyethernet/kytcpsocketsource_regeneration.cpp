// KyTCPSocketSource: rebuilding the log of a spy from the spied Ethernet
// source's recording. Regeneration thread.
#include "kytcpsocketsource.h"

#include "kylogdatafile.h"
#include "kytcpsocketsourceprivate.h"

// Spy mode has no handler in this build yet, so a regeneration cannot run:
// it is refused before anything is written and the old log stays.
bool KyTCPSocketSource::startGenerateSocketData(KyLogDataFile*)
{
    logMessage(QStringLiteral("ERROR: socket data cannot be regenerated: spy mode is not available"));
    return false;
}

void KyTCPSocketSource::processData(KyReference<KyData>)
{
}

void KyTCPSocketSource::finishGenerateSocketData()
{
}
