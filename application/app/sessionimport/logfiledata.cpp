// LogFileData: an output log of the phone sensor conversion.
#include "logfiledata.h"

#include "kyandroidsensorsource.h"
#include "kylogdatafile.h"

LogFileData::LogFileData(KyLogDataFile* log, KyAndroidSensorSource* s) : logFile(log), source(s) {}

LogFileData::~LogFileData()
{
    stream.setDevice(nullptr);
    file.close();
}

const QString LogFileData::getObjectText()
{
    return QStringLiteral("-- LogFileData");
}
