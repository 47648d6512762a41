// A TCP spy source's log rebuilt from a session's Ethernet log, end to end:
// scapy writes a pcap of one connection, the "PCAP" importer makes a session
// of it, a spy on the imported Ethernet source gets its log regenerated when
// the session becomes current (or through its "Regenerate socket data ..."
// action); the streams of its records are checked against what scapy sent
// and against tshark's reassembly of the pcap and of the session's export.
#include "kyethernetsource.h"
#include "kyethernettestlog.h"
#include "kyethernettshark.h"
#include "kyexporter.h"
#include "kysession.h"
#include "kysourcefactory.h"
#include "kytcpdata.h"
#include "kytcpsocketsource.h"
#include "kytestdialogrunner.h"
#include "kytestpaths.h"
#include "kytestproject.h"
#include "kytestrecording.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>

#include <memory>

namespace {

const QString Server = QStringLiteral("10.1.0.1");
const QString Client = QStringLiteral("10.1.0.2");

// What a spy's log holds: the headers and the records, payloads joined per
// direction, connection events and message texts apart.
struct SpyLog
{
    qint64 magic = 0;
    QString header;
    qint64 dataMagic = 0;
    QString dataHeader;
    QList<KyReference<KyTCPData>> records;
    QByteArray clientToServer;
    QByteArray serverToClient;
    // "connect 0x20000", "disconnect 0x100000 RST" ...: the kind, the
    // connection-state bits and an RST among the TCP flags.
    QStringList events;
    QStringList messages;

    bool read(const QString& path)
    {
        QFile index(path);
        QFile data(path + QStringLiteral(".data"));
        if (!index.open(QIODevice::ReadOnly) || !data.open(QIODevice::ReadOnly))
            return false;
        QDataStream i(&index);
        QDataStream d(&data);
        i.setVersion(12);
        d.setVersion(12);
        i >> magic >> header;
        d >> dataMagic >> dataHeader;
        while (!i.atEnd()) {
            KyTCPData* r = KyTCPData::read(i, d);
            if (!r)
                return false;
            records << KyReference<KyTCPData>(r);
            const uint flags = r->getFlags();
            if (flags & KyTCPData::Message) {
                messages << QString::fromUtf8(r->getPayload());
            } else if (!r->getPayload().isEmpty()) {
                (flags & KyTCPData::Received ? serverToClient : clientToServer) += r->getPayload();
            } else if (flags & (KyTCPData::Connection | KyTCPData::Disconnection)) {
                QString e = QStringLiteral("%1 0x%2")
                                .arg(flags & KyTCPData::Connection ? "connect" : "disconnect")
                                .arg(flags & 0x1F0000, 0, 16);
                if ((flags >> 8) & KyTCPData::RST)
                    e += QStringLiteral(" RST");
                events << e;
            }
        }
        return true;
    }
};

// stream without the bytes of the lost ranges ([offset, size] pairs).
QByteArray withoutRanges(QByteArray stream, const QJsonArray& ranges)
{
    for (int k = ranges.size() - 1; k >= 0; --k) {
        const QJsonArray r = ranges.at(k).toArray();
        stream.remove(r.at(0).toInt(), r.at(1).toInt());
    }
    return stream;
}

// stream up to the first lost range.
QByteArray upToFirstRange(const QByteArray& stream, const QJsonArray& ranges)
{
    return ranges.isEmpty() ? stream : stream.left(ranges.at(0).toArray().at(0).toInt());
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestKyTCPSpyRegeneration : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    KyReference<KyTCPSocketSource> m_spy;
    KyReference<KyLogDataFile> m_ethernetLog;
    QStringList m_log;
    QJsonObject m_sent;

    QString pcapPath() const { return m_dir->filePath(QStringLiteral("case.pcap")); }

    // Writes the pcap of the case, imports it into a new session and adds a
    // spy (asynchronous data, so that records end where segments end) on
    // the imported Ethernet source; the session is then made current again
    // with a dialog runner answering the progress dialog.
    bool importCase(const QString& name, KyTestDialogRunner& runner)
    {
        const QByteArray json =
            kyTestRun(QStringLiteral("/usr/bin/python3"),
                      {kyTestSourceDir() + QStringLiteral("/lib/kyethernet/make_tcp_spy_cases_pcap.py"), name,
                       pcapPath()});
        m_sent = QJsonDocument::fromJson(json).object();
        if (m_sent.isEmpty())
            return false;
        {
            KyTestDialogRunner importRunner;
            importRunner.answers << [](QDialog*) { return int(QDialog::Accepted); };
            kyTestPcapImporter()->importSession(m_project.data(), pcapPath(), nullptr, nullptr);
        }
        QCoreApplication::processEvents();
        const QList<KyReference<KySession>> sessions = m_project->getAllSessionList();
        if (sessions.size() != 1 || sessions.first()->count() != 1)
            return false;
        KySession* session = sessions.first().data();
        m_ethernetLog = session->getLogFile(0);
        auto* ethernet = qobject_cast<KyEthernetSource*>(m_ethernetLog->getSource().data());
        if (!ethernet)
            return false;

        m_spy = new KyTCPSocketSource(m_project.data());
        connect(m_spy.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        m_spy->setSocketPort(502);
        m_spy->setDataMode(2);
        m_spy->setSocketMode(2);
        m_spy->setEthernetSource(ethernet);
        m_spy->setSpyToAddress(Server);
        m_project->addDataSource(m_spy.data());

        runner.answers << [](QDialog* d) { return d->exec(); };
        m_project->setCurrentSession(nullptr);
        m_project->setCurrentSession(session);
        return true;
    }

    QString spyLogPath() const
    {
        const KyReference<KyLogDataFile> file = kyTestLogFile(m_project->getCurrentSession(), m_spy.data());
        return file ? file->getPathAndFileName() : QString();
    }

private slots:
    void initTestCase()
    {
        KySourceFactory::instance()->loadPlugins();
        QVERIFY2(kyTestPcapImporter(), "ethernet_source did not register the PCAP importer");
    }

    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->filePath(QStringLiteral("project")));
        m_log.clear();
    }

    void cleanup()
    {
        m_project->stop();
        QCoreApplication::processEvents();
        m_spy.reset();
        m_ethernetLog.reset();
        m_project.reset();
        m_dir.reset();
    }

    // The session change regenerates the missing log; the streams per
    // direction are what the applications sent and what tshark reassembles
    // of the pcap and of the Ethernet log's PCAP export. A lost segment
    // holds its direction back (the later segments wait for it); 130
    // segments behind a lost one make the stream skip the gap with a
    // message record. Every record carries the time of the recorded frame
    // that made it, also before time zero and where the times go back.
    void regeneratedStreams_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("messages");
        // With a lost range: true when the stream skips it, false when it
        // stops there.
        QTest::addColumn<bool>("skipsGap");
        const QStringList whole{"connect 0x20000", "connect 0x40000", "disconnect 0x80000", "disconnect 0x100000"};
        QTest::newRow("handshake, data both ways, FIN, FIN-ACK") << "basic" << whole << QStringList() << false;
        QTest::newRow("RST") << "rst" << QStringList{"connect 0x20000", "connect 0x40000", "disconnect 0x100000 RST"}
                             << QStringList() << false;
        QTest::newRow("SYN and SYN-ACK sent twice")
            << "retransmit"
            << QStringList{"connect 0x20000", "connect 0x30000", "connect 0x40000", "connect 0x50000",
                           "disconnect 0x80000", "disconnect 0x100000"}
            << QStringList() << false;
        QTest::newRow("order 1-3-2") << "order132" << whole << QStringList() << false;
        QTest::newRow("joining mid-stream") << "midstream" << QStringList{"disconnect 0x80000", "disconnect 0x100000"}
                                            << QStringList() << false;
        QTest::newRow("sequence wrap") << "wrap" << whole << QStringList() << false;
        QTest::newRow("lost segment") << "lost" << whole << QStringList() << false;
        QTest::newRow("130 segments ahead") << "ahead130" << whole
                                            << QStringList{"TCP stream gap: 300 bytes lost"} << true;
        QTest::newRow("before time zero, a time going back") << "early" << whole << QStringList() << false;
    }
    void regeneratedStreams()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, events);
        QFETCH(QStringList, messages);
        QFETCH(bool, skipsGap);
        KyTestDialogRunner runner;
        QVERIFY(importCase(name, runner));
        QCOMPARE(runner.titles.size(), 1);
        QVERIFY2(m_log.filter("ERROR").isEmpty(), qPrintable(m_log.join('\n')));

        SpyLog log;
        QVERIFY(log.read(spyLogPath()));
        QCOMPARE(quint64(log.magic), KyTCPSocketSource::LogMagic);
        QCOMPARE(log.header, QStringLiteral("TCP meta-data log file"));
        QCOMPARE(quint64(log.dataMagic), KyTCPSocketSource::DataMagic);
        QCOMPARE(log.dataHeader, QStringLiteral("TCP packet data log file [REGEN]"));
        QCOMPARE(log.events, events);
        QCOMPARE(log.messages, messages);
        // The source itself plays it: positioned on it by the session check.
        const KyReference<KyData> played = m_spy->getData(1);
        QVERIFY(played);
        QCOMPARE(played->getTimeStampInUs(), log.records.first()->getTimeStampInUs());

        const QByteArray sentC2S = QByteArray::fromHex(m_sent.value("c2s").toString().toLatin1());
        const QByteArray sentS2C = QByteArray::fromHex(m_sent.value("s2c").toString().toLatin1());
        const QJsonObject lost = m_sent.value("lost").toObject();
        const QJsonArray lostC2S = lost.value("c2s").toArray();
        const QJsonArray lostS2C = lost.value("s2c").toArray();
        QCOMPARE(log.clientToServer,
                 skipsGap ? withoutRanges(sentC2S, lostC2S) : upToFirstRange(sentC2S, lostC2S));
        QCOMPARE(log.serverToClient,
                 skipsGap ? withoutRanges(sentS2C, lostS2C) : upToFirstRange(sentS2C, lostS2C));

        // tshark on the pcap and on the export of the session's Ethernet log.
        KyExporter* exporter = nullptr;
        for (const KyReference<KyExporter>& e : m_ethernetLog->getSource()->exporters()) {
            if (e->getObjectText() == QLatin1String("Export to PCAP"))
                exporter = e.data();
        }
        QVERIFY(exporter);
        const QString exported = m_dir->filePath(QStringLiteral("exported.pcap"));
        {
            KyTestDialogRunner exportRunner;
            exportRunner.answers << [](QDialog*) { return int(QDialog::Accepted); };
            exporter->exportLogFile(m_ethernetLog.data(), exported);
        }
        QByteArray pcapC2S, pcapS2C, exportC2S, exportS2C;
        QVERIFY(kyTsharkFollowTcp(pcapPath(), Client, pcapC2S, pcapS2C));
        QVERIFY(kyTsharkFollowTcp(exported, Client, exportC2S, exportS2C));
        QCOMPARE(exportC2S, pcapC2S);
        QCOMPARE(exportS2C, pcapS2C);
        if (lostC2S.isEmpty() && lostS2C.isEmpty()) {
            QCOMPARE(log.clientToServer, pcapC2S);
            QCOMPARE(log.serverToClient, pcapS2C);
        }

        // Both times of every record are those of a recorded frame (the
        // frames' times differ), in the frames' order.
        KyEthernetTestLog frames;
        QVERIFY(frames.read(m_ethernetLog->getPathAndFileName()));
        QHash<qint64, int> frameAt; // time -> frame index
        for (int i = 0; i < frames.frames.size(); ++i)
            frameAt.insert(frames.frames.at(i)->getTimeStampInUs(), i);
        QCOMPARE(frameAt.size(), frames.frames.size());
        int last = 0;
        for (const auto& r : qAsConst(log.records)) {
            const qint64 t = r->getTimeStampInUs();
            QVERIFY2(frameAt.contains(t), qPrintable(QString::number(t)));
            QCOMPARE(r->getDeviceTime(), t);
            QVERIFY2(frameAt.value(t) >= last, qPrintable(QString::number(t)));
            last = frameAt.value(t);
        }
    }

    // A rebuild through the action whose spied host no longer resolves
    // says so and leaves the log there was, both files, untouched.
    void failedLookupKeepsTheLog()
    {
        KyTestDialogRunner runner;
        QVERIFY(importCase(QStringLiteral("basic"), runner));
        const QString path = spyLogPath();
        const QByteArray side = contents(path + ".data");
        QVERIFY(side.size() > 100);
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old log");
        old.close();

        m_spy->setSpyToAddress(QStringLiteral("no-such-host.invalid"));
        const QList<QAction*> actions = m_spy->actions(nullptr);
        QVERIFY(!actions.isEmpty());
        QCOMPARE(actions.first()->text(), QStringLiteral("Regenerate socket data ..."));
        runner.answers << [](QDialog* d) { return d->exec(); };
        actions.first()->trigger();
        QCOMPARE(runner.titles.size(), 2);
        QVERIFY2(m_log.filter("ERROR: failed to resolve network address: no-such-host.invalid").size() == 1,
                 qPrintable(m_log.join('\n')));
        QCOMPARE(contents(path), QByteArray("old log"));
        QCOMPARE(contents(path + ".data"), side);
    }
};

QTEST_MAIN(TestKyTCPSpyRegeneration)
#include "tst_kytcpspyregeneration.moc"
