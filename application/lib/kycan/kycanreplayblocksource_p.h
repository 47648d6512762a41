#ifndef KYCANREPLAYBLOCKSOURCE_P_H
#define KYCANREPLAYBLOCKSOURCE_P_H

#include "kycansource.h"
#include "kylogdatafile.h"
#include "kyreference.h"

#include <QtCore/QObject>

class KyCANReplayBlockSource;
class KyCANReplayThread;
class KyProject;

// State of a KyCANReplayBlockSource; GUI thread, except that the replay
// thread reads the CAN source and the log's path (both fixed while it runs).
class KyCANReplayBlockSourcePrivate : public QObject
{
    Q_OBJECT
public:
    explicit KyCANReplayBlockSourcePrivate(KyCANReplayBlockSource* _owner)
        : owner(_owner)
    {
    }

    KyCANReplayBlockSource* owner;
    KyReference<KyCANSource> canSource;
    KyReference<KyLogDataFile> logDataFile;
    qint64 logDataFileId = -1;
    KyCANReplayThread* replayThread = nullptr; // owned
    KyProject* project = nullptr;
};

#endif // KYCANREPLAYBLOCKSOURCE_P_H
