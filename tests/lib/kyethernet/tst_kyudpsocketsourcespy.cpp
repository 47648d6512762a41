// The UDP socket source's spy reception, run by regeneration ("Regenerate
// socket data ...") over the recorded frames of a scapy-made pcap: which
// datagrams each pair of spy end points records, in which direction, and
// with which ends and payloads, checked against tshark's reading of the same
// pcap; the corrupt-length record; and failures to start.
#include "kydatasourceiterator.h"
#include "kyethernettestsource.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kytestdialogrunner.h"
#include "kytestpaths.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kyudpdata.h"
#include "kyudpsocketsource.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtTest/QtTest>

#include <memory>

namespace {

// The frames of a classic little-endian pcap file; empty when unreadable.
QList<QByteArray> readPcap(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    // The global header takes 24 bytes, so anything shorter or with another magic number gives an
    // empty list, which the frame count check in initTestCase() then catches.
    if (bytes.size() < 24 || qFromLittleEndian<quint32>(bytes.constData()) != 0xa1b2c3d4u)
        return {};
    QList<QByteArray> frames;
    int pos = 24;
    // Each record is a 16-byte header followed by its bytes, with the captured length at offset 8.
    // For a first frame of 60 bytes the header is at 24, the data at 40 and the next header at
    // 100. The pcap's own timestamps are passed over, since the test gives the frames its own
    // times.
    while (pos + 16 <= bytes.size()) {
        const int length = int(qFromLittleEndian<quint32>(bytes.constData() + pos + 8));
        frames << bytes.mid(pos + 16, length);
        pos += 16 + length;
    }
    return frames;
}

// tshark's "source, source port, destination, destination port, data" of
// each frame, tab-separated; empty when tshark is missing or fails.
QStringList tsharkUdpFields(const QString& pcapPath)
{
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty())
        return {};
    QProcess p;
    // The order of the -e options must stay the same as the order in fields(), because
    // directions() compares the two as plain strings. A frame without UDP still gets a line, with
    // empty columns, so a line's index is the frame's index.
    p.start(tshark, {QStringLiteral("-r"), pcapPath, QStringLiteral("-T"), QStringLiteral("fields"),
                     QStringLiteral("-e"), QStringLiteral("ip.src"), QStringLiteral("-e"),
                     QStringLiteral("udp.srcport"), QStringLiteral("-e"), QStringLiteral("ip.dst"),
                     QStringLiteral("-e"), QStringLiteral("udp.dstport"), QStringLiteral("-e"),
                     QStringLiteral("data")});
    // waitForFinished() also returns false when the program could not be started.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    QStringList lines = QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    // The output ends with a newline, which leaves one empty string after the split; keeping it
    // would make the line count differ from the frame count.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A record's ends and payload in tshark's form.
QString fields(const KyUDPData* r, const QByteArray& payload)
{
    // An empty payload still adds its column, so the line then ends with a tab.
    return QStringList{r->getSenderAddrress().toString(), QString::number(r->getSenderPort()),
                       r->getReceiverAddrress().toString(), QString::number(r->getReceiverPort()),
                       QString::fromLatin1(payload.toHex())}
        .join(QLatin1Char('\t'));
}

// Frame i gets the time (i + 1) * 10000 microseconds: 10000 for frame 0 and 120000 for frame 11.
constexpr qint64 FrameSpacingUs = 10000;

} // namespace

// One expected record: the pcap frame it comes from and its flags.
struct Spied
{
    // Zero-based index into both m_frames and m_tshark.
    int frame;
    // The direction flag alone; directions() adds 0x8 itself for the corrupt-length record.
    uint flags;
};
// Lets QFETCH and addColumn carry the list; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QList<Spied>)

class TestKyUDPSocketSourceSpy : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_pcap;
    QList<QByteArray> m_frames;
    QStringList m_tshark;
    // Shared by all tests, so each test takes its spy out again.
    KyReference<KyTestProject> m_project;
    KyReference<KyEthernetTestSource> m_ethernet;
    // Messages of the spies added since the last init().
    QStringList m_log;

    // A spy on the Ethernet source, added to the project.
    KyReference<KyUDPSocketSource> addSpy(const QString& from, const QString& to)
    {
        KyReference<KyUDPSocketSource> spy(new KyUDPSocketSource(m_project.get()));
        // Connected before the setters run, so that messages they cause are gathered too.
        connect(spy.get(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        m_project->addDataSource(spy.get());
        spy->setSocketMode(2);
        spy->setSpyFromAddress(from);
        spy->setSpyToAddress(to);
        return spy;
    }

    // Runs "Regenerate socket data ..." of the source and returns its log's
    // records.
    QList<KyReference<KyUDPData>> regenerate(KyUDPSocketSource* source)
    {
        // The runner has to exist before regenerateSocketData() opens its dialog; its single
        // answer simply executes that dialog.
        KyTestDialogRunner runner;
        runner.answers << [](QDialog* d) { return d->exec(); };
        source->regenerateSocketData();
        QList<KyReference<KyUDPData>> records;
        KyReference<KyLogDataFile> file = kyTestLogFile(m_project->getCurrentSession(), source);
        if (!file)
            return records;
        KyReference<KyDataSourceIterator> it = source->startIterate(file.get());
        // A null iterator ends the loop at once and gives an empty list. The cast is unchecked and
        // relies on this source's log holding nothing but KyUDPData.
        while (KyReference<KyData> data = it ? it->nextData() : KyReference<KyData>())
            records << KyReference<KyUDPData>(static_cast<KyUDPData*>(data.get()));
        return records;
    }

private slots:
    void initTestCase()
    {
        m_dir.reset(new QTemporaryDir);
        m_pcap = m_dir->filePath(QStringLiteral("spy.pcap"));
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {kyTestSourceDir() + QStringLiteral("/lib/kyethernet/make_udp_spy_pcap.py"), m_pcap});
        // A skip here skips every test function, as none can run without the pcap.
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            QSKIP("python3 with scapy is needed to make the pcap");
        m_frames = readPcap(m_pcap);
        // The expected lists name frames by number, so a change in the script's frames has to be
        // followed there.
        QCOMPARE(m_frames.size(), 12);
        m_tshark = tsharkUdpFields(m_pcap);
        if (m_tshark.isEmpty())
            QSKIP("tshark is needed to read the pcap");
        QCOMPARE(m_tshark.size(), m_frames.size());

        // The frames recorded by an Ethernet source, 10 ms apart.
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_ethernet = new KyEthernetTestSource;
        m_project->addDataSource(m_ethernet.get());
        // Recording has to be running before the frames are added, as regeneration reads them back
        // from this session.
        QVERIFY(kyTestArmAndRecord(m_project.get()));
        for (int i = 0; i < m_frames.size(); ++i)
            m_ethernet->addFrame(m_frames.at(i), -1, (i + 1) * FrameSpacingUs);
        // Stopping waits until the source has consumed all frames; the short wait after it keeps
        // the event loop running for work still queued.
        QVERIFY(m_ethernet->waitUntilConsumed(5000));
        QTest::qWait(50);
        kyTestStopAndGetLogPath(m_project.get(), m_ethernet.get());
        QVERIFY(m_project->getCurrentSession());
    }

    void cleanupTestCase()
    {
        if (m_project)
            m_project->stop();
        m_ethernet.reset();
        m_project.reset();
    }

    void init() { m_log.clear(); }

    // Frames: 0 10.0.0.1:5000->10.0.0.2:2368, 1 the reverse,
    // 2 10.0.0.3:6000->10.0.0.2:2368, 3 the reverse,
    // 4 10.0.0.1:5000->10.0.0.2:9999, 5 10.0.0.4:7000->10.0.0.5:8000,
    // 6 TCP, 7 ARP, 8 like 0 with a UDP length beyond the frame,
    // 9 an empty datagram like 1, 10 127.0.0.1:5000->127.0.0.1:2368,
    // 11 the reverse.
    void directions_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QList<Spied>>("expected");
        // rx marks a datagram going towards the To end, tx one coming from it.
        const uint rx = 0x4;
        const uint tx = 0x40;
        // Frames 6 and 7 are not UDP and so appear in no row.
        QTest::newRow("any ends: everything received")
            << "" << "" << QList<Spied>{{0, rx}, {1, rx}, {2, rx}, {3, rx}, {4, rx}, {5, rx}, {8, rx}, {9, rx},
                                        {10, rx}, {11, rx}};
        QTest::newRow("to host and port") << "" << "10.0.0.2:2368"
                                          << QList<Spied>{{0, rx}, {1, tx}, {2, rx}, {3, tx}, {8, rx}, {9, tx}};
        QTest::newRow("to host and port, from host")
            << "10.0.0.1" << "10.0.0.2:2368" << QList<Spied>{{0, rx}, {1, tx}, {8, rx}, {9, tx}};
        // With only a From end, what leaves that host is rx, whatever its destination, which
        // brings in frame 4.
        QTest::newRow("from host only")
            << "10.0.0.1" << "" << QList<Spied>{{0, rx}, {1, tx}, {4, rx}, {8, rx}, {9, tx}};
        QTest::newRow("from host and port to host")
            << "10.0.0.3:6000" << "10.0.0.2" << QList<Spied>{{2, rx}, {3, tx}};
        // A port without a host matches on any host, so the loopback frames 10 and 11 join in,
        // while 2 and 3 drop out for their port 6000.
        QTest::newRow("ports only") << ":5000" << ":2368"
                                    << QList<Spied>{{0, rx}, {1, tx}, {8, rx}, {9, tx}, {10, rx}, {11, tx}};
        QTest::newRow("to port only") << "" << ":2368"
                                      << QList<Spied>{{0, rx}, {1, tx}, {2, rx}, {3, tx}, {8, rx}, {9, tx},
                                                      {10, rx}, {11, tx}};
        // Client and server on one host: the server's port tells the
        // directions apart.
        QTest::newRow("server on the client's host") << "" << "127.0.0.1:2368"
                                                     << QList<Spied>{{10, rx}, {11, tx}};
        QTest::newRow("server and client host alike")
            << "127.0.0.1" << "127.0.0.1:2368" << QList<Spied>{{10, rx}, {11, tx}};
        QTest::newRow("both ends on one host with ports")
            << "127.0.0.1:5000" << "127.0.0.1:2368" << QList<Spied>{{10, rx}, {11, tx}};
        QTest::newRow("nobody") << "10.0.0.7" << "10.0.0.8" << QList<Spied>{};
    }
    void directions()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QList<Spied>, expected);
        KyReference<KyUDPSocketSource> spy = addSpy(from, to);
        const QList<KyReference<KyUDPData>> records = regenerate(spy.get());
        // Removed before the first check, because a failing check returns from the function and
        // would leave the spy in the project for the following rows.
        m_project->removeDataSource(spy.get());
        QVERIFY2(m_log.filter(QStringLiteral("ERROR")).isEmpty(), qPrintable(m_log.join('\n')));

        QStringList got;
        QStringList want;
        for (const KyReference<KyUDPData>& r : records) {
            // Flag 0x8 marks a record whose payload is a message text instead of datagram bytes,
            // so the text is compared on its own and left out of the line.
            const bool message = r->getFlags() & 0x8;
            got << QStringLiteral("%1 %2 %3").arg(r->getFlags(), 0, 16).arg(r->getDeviceTime()).arg(
                fields(r.get(), message ? QByteArray() : r->getPayload()));
            if (message)
                QCOMPARE(r->getPayload(), QByteArray("UDP packet corrupt, invalid length"));
            // The fixed clock follows the frames' times.
            QCOMPARE(r->getTimeStampInUs(), r->getDeviceTime());
        }
        for (const Spied& s : expected) {
            const qint64 time = (s.frame + 1) * FrameSpacingUs;
            QString line = m_tshark.at(s.frame);
            // Frame 8 yields two records with the same time: flags 4 | 8 give "c 90000 ..."
            // without payload, then "4 90000 ..." with it.
            if (s.frame == 8) { // the corrupt-length record comes first, without payload
                QStringList parts = line.split(QLatin1Char('\t'));
                // The last column is emptied, not removed, to keep the trailing tab that fields()
                // writes for an empty payload.
                parts.last().clear();
                want << QStringLiteral("%1 %2 %3").arg(s.flags | 0x8, 0, 16).arg(time).arg(parts.join('\t'));
            }
            want << QStringLiteral("%1 %2 %3").arg(s.flags, 0, 16).arg(time).arg(line);
        }
        // Comparing whole lists also checks the number and the order of the records.
        QCOMPARE(got, want);
    }

    // The regenerated log's side stream says so in its header.
    void regeneratedHeader()
    {
        KyReference<KyUDPSocketSource> spy = addSpy(QString(), QStringLiteral("10.0.0.2:2368"));
        QVERIFY(!regenerate(spy.get()).isEmpty());
        KyReference<KyLogDataFile> file = kyTestLogFile(m_project->getCurrentSession(), spy.get());
        QVERIFY(file->getPathAndFileName().endsWith(QStringLiteral(".udp")));
        QFile side(file->getPathAndFileName() + QStringLiteral(".data"));
        QVERIFY(side.open(QIODevice::ReadOnly));
        QDataStream s(&side);
        // The version is fixed so that the string is decoded the same way whatever the running
        // Qt's default is.
        s.setVersion(12);
        qint64 magic = 0;
        QString text;
        // The header starts with the 64-bit magic, followed by the text as a serialized QString.
        s >> magic >> text;
        m_project->removeDataSource(spy.get());
        QCOMPARE(quint64(magic), KyUDPSocketSource::DataMagic);
        QCOMPARE(text, QStringLiteral("UDP packet data log file [REGEN]"));
    }

    // An end point that does not resolve stops the regeneration before it
    // writes, with the message of the end point.
    void unresolvableEndPoint_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("message");
        // The top-level name "invalid" is reserved and never resolves. Each row leaves the other
        // end empty, so just one end can fail; the number in brackets tells which, 2 for To and 3
        // for From.
        QTest::newRow("to") << "" << "no-such-host.invalid:1"
                            << "ERROR: [2] failed to resolve network address: no-such-host.invalid:1";
        QTest::newRow("from") << "no-such-host.invalid" << ""
                              << "ERROR: [3] failed to resolve network address: no-such-host.invalid";
    }
    void unresolvableEndPoint()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, message);
        KyReference<KyUDPSocketSource> spy = addSpy(from, to);
        QVERIFY(regenerate(spy.get()).isEmpty());
        m_project->removeDataSource(spy.get());
        // filter() matches substrings, so text around the message is allowed, but it must be
        // logged exactly once.
        QCOMPARE(m_log.filter(message).size(), 1);
    }
};

QTEST_MAIN(TestKyUDPSocketSourceSpy)
#include "tst_kyudpsocketsourcespy.moc"
