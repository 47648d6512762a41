/*
 * Runs a Python script as a child process, so that files can be checked by code that shares
 * nothing with the C++ reader and writer. Documents cross the boundary as JSON: on standard output
 * when reading, as a command argument when writing. kyLLGRecord() builds one record object for
 * such a document.
 */
#ifndef KYLINTESTLLG_H
#define KYLINTESTLLG_H

// The independent reader and writer of "llg" files (llgfile.py, struct
// only) run through /usr/bin/python3.

#include "kytestpaths.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

inline QJsonObject kyPythonReadLLG(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {kyTestSourceDir() + QStringLiteral("/lib/kylin/llgfile.py"), QStringLiteral("read"), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QJsonObject();
    // Output that is not a JSON object also gives an empty object, the same result as a failed
    // run.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

inline bool kyPythonWriteLLG(const QString& path, const QJsonObject& document)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {kyTestSourceDir() + QStringLiteral("/lib/kylin/llgfile.py"), QStringLiteral("write"), path,
             QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Compact))});
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

inline QJsonObject kyLLGRecord(qint64 time, qint64 hw, quint32 flags, int id, int length, const QList<int>& data)
{
    QJsonArray bytes;
    for (int b : data)
        bytes.append(b);
    // Numbers travel as doubles, exact up to 2^53.
    return QJsonObject{{QStringLiteral("time"), double(time)}, {QStringLiteral("hw"), double(hw)},
                       {QStringLiteral("flags"), double(flags)}, {QStringLiteral("id"), id},
                       {QStringLiteral("length"), length},   {QStringLiteral("data"), bytes}};
}

#endif // KYLINTESTLLG_H
