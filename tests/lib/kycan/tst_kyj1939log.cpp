#include <QtTest/QtTest>

#include "kycandbc.h"
#include "kycantestreader.h"
#include "kycantestsqlitelog.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"
#include "kyexporter.h"
#include "kyj1939source_p.h"
#include "kyj1939testfixture.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"
#include "kytestpaths.h"
#include "kytestrecording.h"
#include "kyvectordbccomponent.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtWidgets/QAction>
#include <QtWidgets/QComboBox>
#include <QtXml/QDomDocument>

#include <atomic>

// The J1939 source around its engine: the SQLite log it records (read back
// with SQLite), playback with and without "Filter TP messages",
// regeneration from the CAN log, the project-file element, its settings,
// the "Attach to CAN source" dialog and both CSV exports (read back with
// Python's csv module, decoded values against canmatrix).
namespace {

// A J1939 database: a 17-byte message (PGN 0xFEEC, any source address)
// whose torque lies beyond the first 8 bytes, and EEC1 (PGN 0xF004).
const char* const Dbc = "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: Engine\n\n"
                        "BO_ 2566843646 EngineInfo: 17 Engine\n"
                        " SG_ EngineSpeed : 0|16@1+ (0.125,0) [0|8031.875] \"rpm\" Vector__XXX\n"
                        " SG_ EngineTorque : 120|8@1+ (1,-125) [-125|125] \"%\" Vector__XXX\n\n"
                        "BO_ 2364540158 EEC1: 8 Engine\n"
                        " SG_ ActualSpeed : 24|16@1+ (0.125,0) [0|8031.875] \"rpm\" Vector__XXX\n\n"
                        "BA_DEF_ \"ProtocolType\" STRING ;\n"
                        "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\",\"J1939PG\";\n"
                        "BA_DEF_DEF_ \"ProtocolType\" \"\";\nBA_DEF_DEF_ \"VFrameFormat\" \"J1939PG\";\n"
                        "BA_ \"ProtocolType\" \"J1939\";\n"
                        "BA_ \"VFrameFormat\" BO_ 2566843646 2;\nBA_ \"VFrameFormat\" BO_ 2364540158 2;\n";

// A BAM of 17 bytes (0x40 ...) for PGN 0xFEEC from 0x10, then EEC1.
const QStringList BamSession{"18ecff10x: 20 11 00 03 ff ec fe 00", "18ebff10x: 01 40 41 42 43 44 45 46",
                             "18ebff10x: 02 47 48 49 4a 4b 4c 4d", "18ebff10x: 03 4e 4f 50 51 52 53 54",
                             "0cf00410x: 00 00 00 80 3e 00 00 00"};
// A connection transfer of 9 bytes from 0x10 to the source in node mode
// (0x25), which answers.
const QStringList NodeSession{"1cec2510x: 10 09 00 02 ff 00 ef 00", "<", "1ceb2510x: 01 00 01 02 03 04 05 06",
                              "1ceb2510x: 02 07 08 ff ff ff ff ff", "<"};
const QString Message = QStringLiteral("0feec 10>ff 40 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50");

QByteArray readFile(const QString& path) { return kyTestReadFile(path); }

// Runs the reader script; every line of its output is one JSON document.
QList<QJsonValue> runReader(const QStringList& arguments)
{
    return kyTestRunReader("read_j1939_export.py", arguments, "/usr/bin/python3 does not start (install python3-canmatrix)");
}

// The number in front of a decoded cell's unit.
double cellValue(const QJsonValue& cell)
{
    return cell.toString().section(QLatin1Char(' '), 0, 0).toDouble();
}

} // namespace

class TestKyJ1939Log : public KyJ1939TestFixture
{
    Q_OBJECT

    // Rows of the source's database in the current session, as text.
    QStringList storedRows(const char* columns = "j1939_pgn, j1939_sa, j1939_da, j1939_p, hex(data), annotation")
    {
        bool opened = false;
        const QStringList rows = kyTestLogRows(logFile()->getPathAndFileName(), columns, &opened);
        return opened ? rows : QStringList{QStringLiteral("cannot open")};
    }

    QStringList indexes() { return kyTestLogIndexes(logFile()->getPathAndFileName()); }

    KyReference<KyLogDataFile> logFile() { return kyTestLogFile(m_project->getCurrentSession(), m_j1939.data()); }

    void recordSession(const QStringList& frames, int records)
    {
        QVERIFY(arm());
        QVERIFY(m_project->startRecord(QStringLiteral("Run"), QString()));
        play(frames);
        QCOMPARE(takeRecords(records).size(), records);
        QTest::qWait(300);
        QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
        m_project->stop();
        if (seekDone.isEmpty())
            QVERIFY(seekDone.wait(5000));
    }

    KyExporter* findExporter(const QString& text)
    {
        for (const KyReference<KyExporter>& e : m_j1939->exporters()) {
            if (e->getObjectText() == text)
                return e.data();
        }
        return nullptr;
    }

    KyReference<KyCANDBC> attachDatabase()
    {
        const QString path = m_dir->filePath(QStringLiteral("j1939.dbc"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return KyReference<KyCANDBC>();
        f.write(Dbc);
        f.close();
        m_dbcComponent = new KyVectorDBCComponent(m_project.data());
        m_dbcComponent->loadDBC(path, QString());
        KyReference<KyCANDBC> dbc(qobject_cast<KyCANDBC*>(m_dbcComponent->getDBC()));
        if (dbc)
            m_j1939->attachDBC(dbc);
        return dbc;
    }

    KyReference<KyVectorDBCComponent> m_dbcComponent;
    KyTestDialogProvider* m_dialogs = nullptr;

private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }
    void init()
    {
        QVERIFY(initJ1939());
        m_dialogs = new KyTestDialogProvider;
    }
    void cleanup()
    {
        delete m_dialogs;
        m_dialogs = nullptr;
        m_dbcComponent.reset();
        cleanupJ1939();
    }

    // One row per frame taken in and per message, in time order (the
    // message one microsecond after the packet that completed it); only
    // the PGN is indexed.
    void storedRowsReadBack()
    {
        recordSession(BamSession, 6);
        QCOMPARE(storedRows(),
                 (QStringList{"60416|16|255|6|20110003ffecfe00|", "60160|16|255|6|0140414243444546|",
                              "60160|16|255|6|024748494a4b4c4d|", "60160|16|255|6|034e4f5051525354|",
                              "65260|16|255|6|404142434445464748494a4b4c4d4e4f50|",
                              "61444|16|255|3|000000803e000000|"}));
        QCOMPARE(storedRows("flags, can_id")[0], QStringLiteral("4|") + QString::number(0x18ECFF10));
        const QStringList names = indexes();
        QVERIFY2(names.contains("j1939_pgn_i"), qPrintable(names.join(',')));
        for (const char* plain : {"flags_i", "can_id_i", "j1939_sa_i", "data_i", "annotation_i"})
            QVERIFY(!names.contains(QLatin1String(plain)));
    }

    // Playback: with the filter only the message and the plain frame; no
    // transfer is reassembled again.
    void playback_data()
    {
        QTest::addColumn<bool>("filter");
        QTest::addColumn<QStringList>("records");
        QTest::newRow("filter TP messages") << true << QStringList{Message, "0f004 10>ff 00 00 00 80 3e 00 00 00"};
        QTest::newRow("every row") << false
                                   << QStringList{"0ec00 10>ff 20 11 00 03 ff ec fe 00",
                                                  "0eb00 10>ff 01 40 41 42 43 44 45 46",
                                                  "0eb00 10>ff 02 47 48 49 4a 4b 4c 4d",
                                                  "0eb00 10>ff 03 4e 4f 50 51 52 53 54", Message,
                                                  "0f004 10>ff 00 00 00 80 3e 00 00 00"};
    }

    void playback()
    {
        QFETCH(bool, filter);
        QFETCH(QStringList, records);
        recordSession(BamSession, 6);
        while (KyReference<KyRefCountingObjBase>::adopt(m_records->get(0)))
            ;
        m_j1939->setFilterTPMessages(filter);
        QVERIFY(m_project->playSession(m_project->getCurrentSession()));
        QCOMPARE(takeRecords(records.size(), 5000), records);
        QCOMPARE(takeRecords(1, 300), QStringList());
    }

    // Regeneration in node mode from the CAN source's log gives the rows
    // recorded (the source's answers are in that log) and sends no answer
    // for the recorded transfers.
    void regeneration()
    {
        m_j1939->setMode(KyJ1939Source::Node);
        m_j1939->setNodeAddress(0x25);
        recordSession(BamSession + NodeSession, 6 + 6);
        const QStringList recorded = storedRows();
        QCOMPARE(recorded.size(), 12);
        QVERIFY(recorded.contains("61184|16|37|7|000102030405060708|"));
        QVERIFY(QFile::remove(logFile()->getPathAndFileName()));
        KyTestDialogRunner runner;
        runner.answers << [](QDialog* d) { return d->exec(); };
        QList<QAction*> actions = m_j1939->actions(nullptr);
        QCOMPARE(actions.first()->text(), QStringLiteral("Regenerate metadata ..."));
        actions.first()->trigger();
        qDeleteAll(actions);
        // Stamped from the CAN log now: frames sent back to back may share a
        // microsecond, so rows compare as a set.
        QStringList regenerated = storedRows();
        regenerated.sort();
        QStringList expected = recorded;
        expected.sort();
        QCOMPARE(regenerated, expected);
        QCOMPARE(m_log.filter(QStringLiteral("ERROR")), QStringList());
        QCOMPARE(peerRead(1, 200), QStringList());
    }

    void projectElement()
    {
        m_j1939->setMode(1);
        m_j1939->setNodeAddress(0x125); // low 8 bits kept
        m_j1939->setCtsPacketCount(16);
        m_j1939->setFilterTPMessages(true);
        const KyReference<KyCANDBC> dbc = attachDatabase();
        QVERIFY(dbc);
        m_project->addDBC(m_dbcComponent.data());
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("source"));
        m_j1939->save(doc, e);
        QCOMPARE(e.attribute("type"), QStringLiteral("j1939-tp"));
        QCOMPARE(e.attribute("can_source_id"), QString::number(m_source->getObjectID()));
        QCOMPARE(e.attribute("mode"), QStringLiteral("1"));
        QCOMPARE(e.attribute("node_address"), QStringLiteral("37"));
        QCOMPARE(e.attribute("ctc_packet_count"), QStringLiteral("16"));
        QCOMPARE(e.attribute("filter_tp_messages"), QStringLiteral("1"));
        QVERIFY(!e.hasAttribute("timeout_in_ms"));
        QCOMPARE(e.firstChildElement("attached_dbc_list").firstChildElement("dbc").attribute("name"),
                 dbc->getObjectText());

        m_j1939->setTimeoutInMs(500);
        KySourceDescriptor* descriptor = KySourceFactory::instance()->getDescriptorByName("j1939-tp");
        QVERIFY(descriptor);
        KyReference<KyDataSource> loaded(descriptor->load(m_project.data(), e));
        auto* j = qobject_cast<KyJ1939Source*>(loaded.data());
        QVERIFY(j);
        QCOMPARE(j->getCANSource().data(), m_source.data());
        QCOMPARE(j->getMode(), 1);
        QCOMPARE(j->getNodeAddress(), 0x25);
        QCOMPARE(j->getCtsPacketCount(), 16);
        QCOMPARE(j->getFilterTPMessages(), true);
        QCOMPARE(j->getTimeoutInMs(), 1200);
        QCOMPARE(j->getAttachedDBCList().size(), 1);
        QCOMPARE(j->getAttachedDBCList().first().data(), dbc.data());
        QCOMPARE(j->getObjectText(), QStringLiteral("J1939->") + m_source->getDisplayText());

        // Without can_source_id: no CAN source, preparing fails; a packet
        // count of 0 loads as 1, an unknown mode as Spy.
        e.removeAttribute(QStringLiteral("can_source_id"));
        e.setAttribute(QStringLiteral("ctc_packet_count"), QStringLiteral("0"));
        e.setAttribute(QStringLiteral("mode"), QStringLiteral("2"));
        KyReference<KyDataSource> orphan(descriptor->load(m_project.data(), e));
        auto* unbound = qobject_cast<KyJ1939Source*>(orphan.data());
        QVERIFY(!unbound->getCANSource());
        QCOMPARE(unbound->getObjectText(), QStringLiteral("J1939->Unknown"));
        QCOMPARE(unbound->getDisplayText(), QStringLiteral("----"));
        QCOMPARE(unbound->getCtsPacketCount(), 1);
        QCOMPARE(unbound->getMode(), 0);
        QVERIFY(!unbound->prepare(nullptr));
        unbound->stop();
    }

    void settings()
    {
        m_j1939->setFilterTPMessages(true);
        QSignalSpy changed(m_j1939.data(), &KyComponent::propertyChanged);
        m_j1939->setMode(2);
        QCOMPARE(m_j1939->getMode(), 0);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("nodeAddress"));
        QCOMPARE(changed.at(1).at(0).toString(), QStringLiteral("ctsPacketCount"));
        QVERIFY(!m_j1939->property("nodeAddressEnabled").toBool());
        m_j1939->setProperty("mode", 1);
        QVERIFY(m_j1939->property("ctsPacketCountEnabled").toBool());
        m_j1939->setProperty("ctsPacketCount", 0);
        QCOMPARE(m_j1939->getCtsPacketCount(), 1);
        m_j1939->setProperty("ctsPacketCount", 300);
        QCOMPARE(m_j1939->getCtsPacketCount(), 255);
        QCOMPARE(m_j1939->property("modeList").toStringList(), (QStringList{"Spy", "Node"}));
        QCOMPARE(m_j1939->getFilterCondition(), QStringLiteral("AND NOT j1939_pgn=60416 AND NOT j1939_pgn=60160 "));
        m_j1939->setFilterTPMessages(false);
        QCOMPARE(m_j1939->getFilterCondition(), QString());
    }

    void attachDialog()
    {
        KySourceDescriptor* descriptor = KySourceFactory::instance()->getDescriptorByName("j1939-tp");
        QVERIFY(descriptor);
        QCOMPARE(descriptor->getDescription(), QStringLiteral("J1939 Transport Protocol"));
        KyTestDialogRunner runner;
        runner.answers << [](QDialog*) { return int(QDialog::Accepted); };
        KyReference<KyDataSource> made(descriptor->create(m_project.data(), nullptr));
        QCOMPARE(runner.titles, QStringList{"Attach to CAN source"});
        QCOMPARE(qobject_cast<KyJ1939Source*>(made.data())->getCANSource().data(), m_source.data());
        QVERIFY(!descriptor->create(m_project.data(), nullptr)); // cancelled

        QTemporaryDir dir;
        KyReference<KyTestProject> empty(new KyTestProject(QStringLiteral("E"), dir.path()));
        QVERIFY(!descriptor->create(empty.data(), nullptr));
        QCOMPARE(m_dialogs->requests.size(), 1);
        QCOMPARE(m_dialogs->requests[0].text, QStringLiteral("No CAN sources in the project"));
    }

    // "Export to CSV": every record with its J1939 fields and all its bytes,
    // read back with Python's csv module; twice through one exporter.
    void recordCsv()
    {
        recordSession(BamSession, 6);
        KyExporter* exporter = findExporter(QStringLiteral("Export to CSV"));
        QVERIFY(exporter);
        QCOMPARE(m_j1939->exporters().first().data(), exporter);
        const QString first = m_dir->filePath(QStringLiteral("j1.csv"));
        const QString second = m_dir->filePath(QStringLiteral("j2.csv"));
        exporter->exportLogFile(logFile().data(), first);
        exporter->exportLogFile(logFile().data(), second);
        QVERIFY(!readFile(first).isEmpty());
        QCOMPARE(readFile(second), readFile(first));
        const QList<QJsonValue> rows = runReader({QStringLiteral("csv"), first});
        QCOMPARE(rows.size(), 7);
        const QJsonArray header = rows[0].toArray();
        QCOMPARE(header.size(), 30);
        QCOMPARE(header[3].toString(), QStringLiteral("CAN-ID"));
        QCOMPARE(header[8].toString(), QStringLiteral("DLen"));
        QCOMPARE(header[29].toString(), QStringLiteral("D20"));
        QList<int> sizes;
        for (int i = 1; i < rows.size(); ++i)
            sizes << rows[i].toArray().size();
        QCOMPARE(sizes, (QList<int>{17, 17, 17, 17, 26, 17}));
        const QJsonArray message = rows[5].toArray();
        QCOMPARE(message[2].toString(), QStringLiteral("4"));
        QCOMPARE(message[3].toString(), QString::number(0x18FEEC10));
        QCOMPARE(message[4].toString(), QStringLiteral("16"));
        QCOMPARE(message[5].toString(), QStringLiteral("255"));
        QCOMPARE(message[6].toString(), QStringLiteral("65260"));
        QCOMPARE(message[7].toString(), QStringLiteral("6"));
        QCOMPARE(message[8].toString(), QStringLiteral("17"));
        QCOMPARE(message[9].toString(), QStringLiteral("64"));
        QCOMPARE(message[25].toString(), QStringLiteral("80"));
        QVERIFY(message[0].toString().toLongLong() > rows[4].toArray()[0].toString().toLongLong());
    }

    // "Export to CSV using DBC": decoded through the J1939 translator, each
    // value as canmatrix decodes the message (frame_by_pgn); cells empty
    // until their message occurs; twice through one exporter gives the same
    // file, and the databases are never reset.
    void decodedCsv()
    {
        recordSession(BamSession, 6);
        const KyReference<KyCANDBC> dbc = attachDatabase();
        QVERIFY(dbc);
        std::atomic<int> resets{0};
        QList<QMetaObject::Connection> connections;
        for (const KyReference<KyDBCMessage>& message : dbc->getMessageList()) {
            for (int i = 0; i < message->getSignalCount(); ++i)
                connections << connect(message->getSignal(i).data(), &KyDBCSignal::signalReset,
                                       [&resets] { ++resets; });
        }
        KyExporter* exporter = findExporter(QStringLiteral("Export to CSV using DBC"));
        QVERIFY(exporter);
        const QString first = m_dir->filePath(QStringLiteral("d1.csv"));
        const QString second = m_dir->filePath(QStringLiteral("d2.csv"));
        exporter->exportLogFile(logFile().data(), first);
        exporter->exportLogFile(logFile().data(), second);
        for (const QMetaObject::Connection& c : connections)
            disconnect(c);
        QCOMPARE(resets.load(), 0);
        QVERIFY(!readFile(first).isEmpty());
        QCOMPARE(readFile(second), readFile(first));

        const QList<QJsonValue> rows = runReader({QStringLiteral("csv"), first});
        QCOMPARE(rows.size(), 7);
        QCOMPARE(rows[0].toArray().toVariantList(),
                 (QVariantList{"Time(us)", "ActualSpeed", "EngineSpeed", "EngineTorque"}));
        for (int i = 1; i <= 4; ++i) // BAM and packets decode nothing
            QCOMPARE(rows[i].toArray().toVariantList().mid(1), (QVariantList{"", "", ""}));

        const QString frames = m_dir->filePath(QStringLiteral("frames.json"));
        QFile f(frames);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"([{"pgn": 65260, "data": "404142434445464748494a4b4c4d4e4f50"},
                   {"pgn": 61444, "data": "000000803e000000"}])");
        f.close();
        const QList<QJsonValue> expected =
            runReader({QStringLiteral("decode"), m_dir->filePath(QStringLiteral("j1939.dbc")), frames});
        QCOMPARE(expected.size(), 2);
        const QJsonArray message = rows[5].toArray();
        QCOMPARE(message[1].toString(), QString());
        QCOMPARE(cellValue(message[2]), expected[0].toObject()["EngineSpeed"].toDouble());
        QCOMPARE(cellValue(message[3]), expected[0].toObject()["EngineTorque"].toDouble());
        const QJsonArray eec1 = rows[6].toArray();
        QCOMPARE(cellValue(eec1[1]), expected[1].toObject()["ActualSpeed"].toDouble());
        QCOMPARE(eec1[2], message[2]); // carried forward
    }

    void decodedCsvWithoutDatabase()
    {
        recordSession(BamSession, 6);
        const QString target = m_dir->filePath(QStringLiteral("none.csv"));
        findExporter(QStringLiteral("Export to CSV using DBC"))->exportLogFile(logFile().data(), target);
        QVERIFY(!QFile::exists(target));
        QTRY_COMPARE(m_log.filter(QStringLiteral("No DBC attached to CAN source")).size(), 1);
    }
};

QTEST_MAIN(TestKyJ1939Log)
#include "tst_kyj1939log.moc"
