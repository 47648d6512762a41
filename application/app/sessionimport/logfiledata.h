#ifndef LOGFILEDATA_H
#define LOGFILEDATA_H

// One output log of the phone sensor conversion: the open file, a data
// stream on it, its log data file and the source whose records it takes.
// Destroying it closes the file. Worker thread of the import.

#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>

class KyAndroidSensorSource;
class KyLogDataFile;

class LogFileData : public KyObject
{
    Q_OBJECT
public:
    LogFileData(KyLogDataFile* logFile, KyAndroidSensorSource* source);

    // "-- LogFileData".
    const QString getObjectText() override;

    QFile file;
    QDataStream stream;
    KyReference<KyLogDataFile> logFile;
    KyReference<KyAndroidSensorSource> source;

protected:
    ~LogFileData() override;
};

#endif // LOGFILEDATA_H
