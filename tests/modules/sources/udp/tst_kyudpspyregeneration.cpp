// A UDP spy's log rebuilt from a session the "PCAP" importer of the Ethernet
// source plug-in makes of a scapy-written capture whose packets lie partly
// before the first packet's second (before the session's time zero) and go
// back in time: every record carries its datagram's frame time, in the
// capture's order, as tshark reads the capture.
#include "kyethernetsource.h"
#include "kyethernettestlog.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kysourcefactory.h"
#include "kytestdialogrunner.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kyudpdata.h"
#include "kyudpsocketsource.h"

#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

class TestKyUDPSpyRegeneration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KySourceFactory::instance()->loadPlugins();
        QVERIFY2(kyTestPcapImporter(), "ethernet_source did not register the PCAP importer");
        if (QStandardPaths::findExecutable(QStringLiteral("tshark")).isEmpty())
            QSKIP("tshark is needed to read the capture");
    }

    void framesBeforeTimeZeroKeepTheirTimes()
    {
        QTemporaryDir dir;
        const QString pcap = dir.filePath(QStringLiteral("early.pcap"));
        // The first packet sets the time base (its whole second); the second
        // and third lie before it, the fourth goes back behind the third.
        const QString script = QStringLiteral(
            "import sys\n"
            "from decimal import Decimal\n"
            "from scapy.all import Ether, IP, UDP, Raw, wrpcap\n"
            "def udp(src, sport, dst, dport, data, t):\n"
            "    p = Ether() / IP(src=src, dst=dst) / UDP(sport=sport, dport=dport) / Raw(data)\n"
            "    p.time = Decimal(t)\n"
            "    return p\n"
            "c, s = ('10.0.0.1', 5000), ('10.0.0.2', 2368)\n"
            "wrpcap(sys.argv[1], [udp(*c, *s, b'a0', '1700000000.25'), udp(*s, *c, b'b1', '1699999999.5'),\n"
            "                     udp(*c, *s, b'c2', '1699999999.75'), udp(*s, *c, b'd3', '1699999999.6'),\n"
            "                     udp(*c, *s, b'e4', '1700000001.0')])\n");
        QVERIFY(!kyTestRun(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, pcap}).isNull());

        // tshark's frames: "time source port destination port payload",
        // times in us from the first frame's second.
        const QByteArray fields = kyTestRun(
            QStandardPaths::findExecutable(QStringLiteral("tshark")),
            {"-r", pcap, "-T", "fields", "-e", "frame.time_epoch", "-e", "ip.src", "-e", "udp.srcport", "-e", "ip.dst",
             "-e", "udp.dstport", "-e", "data"});
        QStringList want;
        qint64 base = -1;
        for (const QByteArray& line : fields.split('\n')) {
            QList<QByteArray> cells = line.split('\t');
            if (cells.size() != 6)
                continue;
            const QList<QByteArray> epoch = cells[0].split('.');
            const qint64 seconds = epoch.value(0).toLongLong();
            if (base < 0)
                base = seconds;
            cells[0] = QByteArray::number((seconds - base) * 1000000 + epoch.value(1).left(6).toLongLong());
            want << QString::fromLatin1(cells.join(' '));
        }
        QCOMPARE(want.size(), 5);

        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.filePath(QStringLiteral("p"))));
        {
            KyTestDialogRunner importRunner;
            importRunner.answers << [](QDialog*) { return int(QDialog::Accepted); };
            kyTestPcapImporter()->importSession(project.data(), pcap, nullptr, nullptr);
        }
        QCoreApplication::processEvents();
        QCOMPARE(project->getAllSessionList().size(), 1);
        KySession* session = project->getAllSessionList().first().data();
        auto* ethernet = qobject_cast<KyEthernetSource*>(session->getLogFile(0)->getSource().data());
        QVERIFY(ethernet);

        KyReference<KyUDPSocketSource> spy(new KyUDPSocketSource(project.data()));
        QStringList log;
        connect(spy.data(), &KyComponent::newLogMessage, this, [&log](const QString& m) { log << m; });
        spy->setSocketMode(2);
        spy->setEthernetSource(ethernet);
        spy->setSpyToAddress(QStringLiteral("10.0.0.2:2368"));
        project->addDataSource(spy.data());
        // Making the session current again rebuilds the missing spy log.
        KyTestDialogRunner runner;
        runner.answers << [](QDialog* d) { return d->exec(); };
        project->setCurrentSession(nullptr);
        project->setCurrentSession(session);
        QCOMPARE(runner.titles.size(), 1);
        QVERIFY2(log.filter(QStringLiteral("ERROR")).isEmpty(), qPrintable(log.join('\n')));

        const KyReference<KyLogDataFile> file = kyTestLogFile(session, spy.data());
        QVERIFY(file);
        QFile index(file->getPathAndFileName());
        QFile data(file->getPathAndFileName() + QStringLiteral(".data"));
        QVERIFY(index.open(QIODevice::ReadOnly) && data.open(QIODevice::ReadOnly));
        QDataStream i(&index);
        QDataStream d(&data);
        i.setVersion(12);
        d.setVersion(12);
        qint64 magic = 0;
        QString header;
        i >> magic >> header;
        d >> magic >> header;
        QStringList got;
        while (!i.atEnd()) {
            const KyReference<KyUDPData> r(KyUDPData::read(i, d));
            QVERIFY(r);
            QCOMPARE(r->getDeviceTime(), r->getTimeStampInUs());
            got << QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(r->getTimeStampInUs())
                       .arg(r->getSenderAddrress().toString())
                       .arg(r->getSenderPort())
                       .arg(r->getReceiverAddrress().toString())
                       .arg(r->getReceiverPort())
                       .arg(QString::fromLatin1(r->getPayload().toHex()));
        }
        QCOMPARE(got, want);
        project->stop();
    }
};

QTEST_MAIN(TestKyUDPSpyRegeneration)
#include "tst_kyudpspyregeneration.moc"
