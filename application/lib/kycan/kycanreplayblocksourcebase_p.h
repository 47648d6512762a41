#ifndef KYCANREPLAYBLOCKSOURCEBASE_P_H
#define KYCANREPLAYBLOCKSOURCEBASE_P_H

#include "kycansourcebase.h"
#include "kylogdatafile.h"
#include "kyreference.h"

#include <QtCore/QObject>

class KyCANReplayBlockSourceBase;
class KyCANReplayThread;
class KyProject;

// State of a KyCANReplayBlockSourceBase; GUI thread, except that the replay
// thread reads the source and the log's path (both fixed while it runs).
class KyCANReplayBlockSourcePrivate : public QObject
{
    Q_OBJECT
public:
    explicit KyCANReplayBlockSourcePrivate(KyCANReplayBlockSourceBase* _owner)
        : owner(_owner)
    {
    }

    KyCANReplayBlockSourceBase* owner;
    KyReference<KyCANSourceBase> source;
    KyReference<KyLogDataFile> logDataFile;
    qint64 logDataFileId = -1;
    KyCANReplayThread* replayThread = nullptr; // owned
    KyProject* project = nullptr;
    const char* kindName = "";  // "CAN" or "CAN FD", in messages
    QString sourceAttribute; // project-file attribute of the source's id
};

#endif // KYCANREPLAYBLOCKSOURCEBASE_P_H
