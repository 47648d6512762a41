#ifndef KYTESTLIDARREFERENCE_H
#define KYTESTLIDARREFERENCE_H

// Runs one of the lidar tests' Python references (packets built from the
// packet tables and their own decoding), and compares a parser's published
// arrays with the reference's: positions within 1 mm (0.001), colours exact
// to float rounding. Header only.

#include "kytestpaths.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtTest/QtTest>

#include <cmath>

struct KyTestLidarReference
{
    QList<QByteArray> packets;
    QJsonObject expected;

    // script: path below tests/; args after it; the script writes
    // packets.bin and expected.json into the folder given last.
    bool run(const QString& script, const QStringList& args)
    {
        QTemporaryDir dir;
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"), QStringList{kyTestSourceDir() + QLatin1Char('/') + script} + args
                                                         + QStringList{dir.path()});
        if (!py.waitForFinished(120000) || py.exitStatus() != QProcess::NormalExit || py.exitCode() != 0) {
            qWarning().noquote() << py.readAllStandardError();
            return false;
        }
        QFile pk(dir.filePath(QStringLiteral("packets.bin")));
        QFile ex(dir.filePath(QStringLiteral("expected.json")));
        if (!pk.open(QIODevice::ReadOnly) || !ex.open(QIODevice::ReadOnly))
            return false;
        const QByteArray all = pk.readAll();
        for (int at = 0; at + 4 <= all.size();) {
            const int n = int(qFromLittleEndian<quint32>(all.constData() + at));
            packets.append(all.mid(at + 4, n));
            at += 4 + n;
        }
        expected = QJsonDocument::fromJson(ex.readAll()).object();
        return true;
    }

    int value(const char* key) const { return expected.value(QLatin1String(key)).toInt(); }

    // Empty when equal, else the first difference.
    QString compare(const QVector<float>& pos, const QVector<float>& col, double posTolerance = 0.001) const
    {
        const QJsonArray ePos = expected.value(QStringLiteral("positions")).toArray();
        const QJsonArray eCol = expected.value(QStringLiteral("colours")).toArray();
        if (pos.size() != ePos.size() || col.size() != eCol.size())
            return QStringLiteral("sizes %1/%2 vs %3/%4").arg(pos.size()).arg(col.size()).arg(ePos.size()).arg(eCol.size());
        for (int i = 0; i < pos.size(); ++i) {
            if (std::fabs(pos[i] - ePos[i].toDouble()) > posTolerance)
                return QStringLiteral("position %1: %2 vs %3").arg(i).arg(pos[i]).arg(ePos[i].toDouble());
            if (std::fabs(col[i] - eCol[i].toDouble()) > 1e-6)
                return QStringLiteral("colour %1: %2 vs %3").arg(i).arg(col[i]).arg(eCol[i].toDouble());
        }
        return QString();
    }
};

#endif // KYTESTLIDARREFERENCE_H
