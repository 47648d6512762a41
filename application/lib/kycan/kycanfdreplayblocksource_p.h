#ifndef KYCANFDREPLAYBLOCKSOURCE_P_H
#define KYCANFDREPLAYBLOCKSOURCE_P_H

#include "kycanfdsource.h"
#include "kylogdatafile.h"
#include "kyreference.h"

#include <QtCore/QObject>

class KyCANFDReplayBlockSource;
class KyCANFDReplayThread;
class KyProject;

// State of a KyCANFDReplayBlockSource; GUI thread, except that the replay
// thread reads the CAN FD source and the log's path (both fixed while it runs).
class KyCANFDReplayBlockSourcePrivate : public QObject
{
    Q_OBJECT
public:
    explicit KyCANFDReplayBlockSourcePrivate(KyCANFDReplayBlockSource* _owner)
        : owner(_owner)
    {
    }

    KyCANFDReplayBlockSource* owner;
    KyReference<KyCANFDSource> canFDSource;
    KyReference<KyLogDataFile> logDataFile;
    qint64 logDataFileId = -1;
    KyCANFDReplayThread* replayThread = nullptr; // owned
    KyProject* project = nullptr;
};

#endif // KYCANFDREPLAYBLOCKSOURCE_P_H
