#ifndef KYETHERNETTESTLOG_H
#define KYETHERNETTESTLOG_H

// What the Ethernet tests share: the frames of an Ethernet log (".etg" and
// its ".data" side file), the "PCAP" importer, tshark's and scapy's
// programs. Main thread only.

#include "kyethernetframedata.h"
#include "kyglobalimporterfactory.h"
#include "kylogdatafile.h"
#include "kyreference.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

struct KyEthernetTestLog
{
    quint64 magic = 0;
    QString header;
    quint64 dataMagic = 0;
    QString dataHeader;
    QList<KyReference<KyEthernetFrameData>> frames;

    // Reads the log at path; false when a file cannot be opened or a
    // record cannot be read.
    bool read(const QString& path)
    {
        QFile index(path);
        QFile data(path + QStringLiteral(".data"));
        if (!index.open(QIODevice::ReadOnly) || !data.open(QIODevice::ReadOnly))
            return false;
        QDataStream i(&index);
        QDataStream d(&data);
        for (QDataStream* s : {&i, &d}) {
            s->setVersion(12);
            s->setByteOrder(QDataStream::BigEndian);
        }
        qint64 m = 0;
        i >> m >> header;
        magic = quint64(m);
        d >> m >> dataHeader;
        dataMagic = quint64(m);
        while (!i.atEnd()) {
            KyEthernetFrameData* f = KyEthernetFrameData::read(i, d);
            if (!f)
                return false;
            frames << KyReference<KyEthernetFrameData>(f);
        }
        return true;
    }
};

// The registered "PCAP" session importer; null when the plug-in did not
// register it.
inline KyGlobalImporter* kyTestPcapImporter()
{
    for (const KyReference<KyGlobalImporter>& i : KyGlobalImporterFactory::instance()->getImporterList()) {
        if (i->getObjectText() == QLatin1String("PCAP"))
            return i.data();
    }
    return nullptr;
}

// Runs program with arguments; its standard output, or a null array (with
// a warning) when it fails.
inline QByteArray kyTestRun(const QString& program, const QStringList& arguments, int timeoutInMs = 60000)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(timeoutInMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
        return QByteArray();
    }
    const QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

#endif // KYETHERNETTESTLOG_H
