#ifndef PHONEFIXTURE_H
#define PHONEFIXTURE_H

// Shared by the phone-session tests: runs phone_fixture.py and reads the
// records of the logs an import wrote.

#include "kycanframedata.h"
#include "kycansource.h"
#include "kylogdatafile.h"
#include "kytestpaths.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtTest/QtTest>

// phone_fixture.py with arguments; its standard output, trimmed, or
// "failed" (with its standard error as a warning).
inline QString phoneFixture(const QStringList& arguments, int timeoutMs = 120000)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{kyTestSourceDir() + QStringLiteral("/app/sessionimport/phone_fixture.py")} + arguments);
    if (!python.waitForFinished(timeoutMs) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        qWarning("%s", python.readAllStandardError().constData());
        return QStringLiteral("failed");
    }
    return QString::fromUtf8(python.readAllStandardOutput().trimmed());
}

// The records of a "clg" log as "<id hex> f<flags hex> <data hex> t<time>
// d<device time>"; statistics frames only when withStatistics. The header
// text goes to *header.
inline QStringList phoneCanRecords(const QString& path, bool withStatistics, QString* header = nullptr)
{
    QStringList out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("no file")};
    QDataStream s(&f);
    s.setByteOrder(QDataStream::BigEndian);
    quint64 magic = 0;
    QString text;
    s >> magic >> text;
    if (header)
        *header = text;
    if (magic != KyCANSource::LogMagic)
        return {QStringLiteral("bad magic")};
    while (!s.atEnd()) {
        const KyReference<KyCANFrameData> c(KyCANFrameData::read(s));
        if (!c)
            break;
        const bool statistics = c->getFlags() & 0x10000;
        if (statistics != withStatistics)
            continue;
        const QByteArray data(reinterpret_cast<const char*>(c->data()), int(c->size()));
        if (statistics)
            out << QStringLiteral("%1 t%2 v%3")
                       .arg(c->getId(), 0, 16)
                       .arg(c->getTimeStampInUs())
                       .arg(qFromLittleEndian<quint32>(c->data()));
        else
            out << QStringLiteral("%1 f%2 %3 t%4 d%5")
                       .arg(c->getId(), 0, 16)
                       .arg(c->getFlags(), 0, 16)
                       .arg(QString::fromLatin1(data.toHex()))
                       .arg(c->getTimeStampInUs())
                       .arg(c->getDeviceTimeStampInUs());
    }
    return out;
}

#endif // PHONEFIXTURE_H
