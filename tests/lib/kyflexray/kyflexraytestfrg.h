#ifndef KYFLEXRAYTESTFRG_H
#define KYFLEXRAYTESTFRG_H

// The independent reader and writer of "frg" files (frgfile.py, struct
// only) run through /usr/bin/python3.

#include "kytestpaths.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

inline QJsonObject kyPythonReadFRG(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {kyTestSourceDir() + QStringLiteral("/lib/kyflexray/frgfile.py"), QStringLiteral("read"), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QJsonObject();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

inline bool kyPythonWriteFRG(const QString& path, const QJsonObject& document)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {kyTestSourceDir() + QStringLiteral("/lib/kyflexray/frgfile.py"), QStringLiteral("write"), path,
             QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact))});
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

inline QJsonObject kyFRGRecord(qint64 time, qint64 event, quint32 flags, int slot, int cycle, int length,
                               const QList<int>& data)
{
    QJsonArray bytes;
    for (int b : data)
        bytes.append(b);
    for (int i = data.size(); i < 254; ++i)
        bytes.append(0);
    return QJsonObject{{QStringLiteral("time"), double(time)},  {QStringLiteral("event"), double(event)},
                       {QStringLiteral("flags"), double(flags)}, {QStringLiteral("slot"), slot},
                       {QStringLiteral("cycle"), cycle},         {QStringLiteral("length"), length},
                       {QStringLiteral("data"), bytes}};
}

#endif // KYFLEXRAYTESTFRG_H
