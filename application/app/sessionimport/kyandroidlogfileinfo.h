#ifndef KYANDROIDLOGFILEINFO_H
#define KYANDROIDLOGFILEINFO_H

// One "LogFile" element of a session metadata file: a log of a session in
// the desktop program's own format. A plain value.

#include <QtCore/QString>

struct KyAndroidLogFileInfo
{
    QString fileName;
    QString suffix;
    // As KyLogDataFile::setSyncStartDelay takes it, us.
    qint64 syncStartDelay = 0;
    QString sourceText;
    QString sourceType;
    // -1 when the element has none.
    int sensorType = -1;
};

#endif // KYANDROIDLOGFILEINFO_H
