#ifndef KYCANTESTREADER_H
#define KYCANTESTREADER_H

// Runs one of the Python reader scripts beside the export tests and hands
// back what it printed: every line of its output is one JSON document.
// Debian's /usr/bin/python3 (with python3-can and python3-canmatrix) is
// used, not one found earlier on PATH. Main thread only; waits up to 2 min.

#include "kytestpaths.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

// script: the file name below tests/lib/kycan; missing: the failure
// message when python does not start. A failure of the script fails the
// running test and gives an empty list.
inline QList<QJsonValue> kyTestRunReader(const char* script, const QStringList& arguments, const char* missing)
{
    QList<QJsonValue> out;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{kyTestSourceDir() + QStringLiteral("/lib/kycan/") + QLatin1String(script)} + arguments);
    if (!python.waitForStarted(10000)) {
        QTest::qFail(missing, __FILE__, __LINE__);
        return out;
    }
    python.waitForFinished(120000);
    if (python.exitCode() != 0) {
        QTest::qFail(qPrintable(QStringLiteral("reader failed (%1): %2")
                                    .arg(python.exitCode())
                                    .arg(QString::fromLocal8Bit(python.readAllStandardError()))),
                     __FILE__, __LINE__);
        return out;
    }
    for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        out << (doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()));
    }
    return out;
}

// The whole file; empty when it cannot be read.
inline QByteArray kyTestReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

#endif // KYCANTESTREADER_H
