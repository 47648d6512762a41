// The FTP and WiFi transfer controllers against pyftpdlib and the scripted
// phone on 127.0.0.1: the FTP scan (sessions with and without metadata, a
// file entry, an empty directory, hostile names, a wrong password, a server
// that never greets), download runs imported in turn with byte-equal files,
// a failed file ending the run once, a file held against SIZE (else the
// listing) and a half or broken-off file never imported, a half or
// broken-off metadata file leaving its session out, metadata the XML pass
// refuses said, jobs without files skipped and said, directory names kept
// inside the download folder, list requests refused during a run, and the
// trigger sync asked first.
#include "kyftptransfercontroller.h"
#include "kyscripttrigger.h"
#include "kysyncnetwork.h"
#include "kytestdialogprovider.h"
#include "kytestftpserver.h"
#include "kytestphone.h"
#include "kytestproject.h"
#include "kywifitransfercontroller.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

namespace {
const char* const User = "fieldteam";
const char* const Password = "Pw-7f3k-never-shown";

const char* const DesktopMetadata =
    "<?xml version=\"1.0\"?><PelkoraSession><SessionData name=\"Brake test\" comment=\"wet\""
    " time_length_in_us=\"5000000\" pelkora_version=\"6.0\" pelkora_build_number=\"28\"/>"
    "<DateTime year=\"2021\" month=\"3\" day=\"5\" hour=\"10\" minute=\"15\" second=\"0\"/></PelkoraSession>";

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// What the importer was handed, with the files it found.
struct Import
{
    QString directoryName;
    bool hadMetadata = false;
    QString metadata;
    bool move = false;
    QMap<QString, QByteArray> files;
    int phoneRequestsSoFar = 0;
};

template <class C>
struct Controller
{
    QList<Import> imports;
    std::function<int()> requestCount = [] { return 0; };
    KyReference<C> c{new C([this](KyProject*, const QString& dir, const QString* metadata, bool move) {
        Import i;
        i.directoryName = QDir(dir).dirName();
        i.hadMetadata = metadata != nullptr;
        if (metadata)
            i.metadata = *metadata;
        i.move = move;
        for (const QString& name : QDir(dir).entryList(QDir::Files))
            i.files.insert(name, readFile(dir + '/' + name));
        i.phoneRequestsSoFar = requestCount();
        imports << i;
    })};
    C* operator->() const { return c.data(); }
    C* get() const { return c.data(); }
};

// A protocol whose every file arrives at once, whatever the job names: the
// controller's own checks are all that stand between the names and the
// import.
class FetchAnything : public KyTransferController
{
public:
    using KyTransferController::KyTransferController;
    const QString getObjectText() override { return QStringLiteral("fetch anything"); }
    void requestSessionList(const QString&) override {}
    QList<KyReference<KySyncSessionRecord>> getSessionList() override { return {}; }
    void synchronizeDevice(const QString&) override {}

protected:
    void beginJob(KySyncSessionRecord*) override {}
    void fetchFile(const QString&) override
    {
        QTimer::singleShot(0, this, [this] { fileDone(true); });
    }
};

QStringList texts(const QSignalSpy& spy)
{
    QStringList out;
    for (const auto& args : spy)
        out << args.first().toString();
    return out;
}

KySyncSessionRecord* record(const QString& location, const QString& dirName, const QStringList& files)
{
    auto* r = new KySyncSessionRecord(location);
    r->dirName = dirName;
    r->fileList = files;
    return r;
}
} // namespace

class tst_KyTransferControllers : public QObject
{
    Q_OBJECT

    // Starts server and has c (given the project) list its sessions.
    void listFrom(KyTestFtpServer& server, Controller<KyFTPTransferController>& c)
    {
        QVERIFY2(server.start(), qPrintable(server.error()));
        c->setProject(m_project.data());
        QSignalSpy loaded(c.get(), &KyTransferController::newSessionListLoaded);
        c->requestSessionList(QString("ftp://%1:%2@127.0.0.1:%3/").arg(User, Password).arg(server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 20000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_sessions.isValid() && m_empty.isValid() && m_projectDir.isValid());
        const QString r = m_sessions.path();
        m_a = QByteArray(300000, 'a');
        for (int i = 0; i < m_a.size(); i += 7)
            m_a[i] = char(i);
        QVERIFY(writeFile(r + "/CAN_20200101_120000/a.bin", m_a));
        QVERIFY(writeFile(r + "/CAN_20200101_120000/b.txt", "bee"));
        QVERIFY(QDir(r).mkpath("CAN_20200101_120000/subdir"));
        QVERIFY(writeFile(r + "/desk_20210305_101500/Pelkora.session", DesktopMetadata));
        QVERIFY(writeFile(r + "/desk_20210305_101500/log.gz", "gzipped"));
        QVERIFY(writeFile(r + "/notes.txt", "not a session"));
        QVERIFY(QDir(r).mkpath("holiday photos")); // no metadata, no pattern: skipped
        // Two roots whose last entry ends the scan the hard way: its listing
        // is refused, or its metadata does not parse and its name gives no date.
        QVERIFY(m_lastRefused.isValid() && m_lastUnparsed.isValid());
        for (const QString& root : {m_lastRefused.path(), m_lastUnparsed.path()})
            QVERIFY(writeFile(root + "/CAN_20200101_120000/a.bin", "x"));
        QVERIFY(writeFile(m_lastRefused.path() + "/z_20200102_120000/b.bin", "y"));
        QVERIFY(writeFile(m_lastUnparsed.path() + "/zz notes/Pelkora.session", "not a session file"));
        // Metadata the XML pass refuses: nested too deep, entities declared.
        QVERIFY(m_refusedMetadata.isValid());
        const QByteArray entities = "<?xml version=\"1.0\"?><!DOCTYPE PelkoraSession [<!ENTITY n \"Brake\">]>"
                                    "<PelkoraSession><SessionData name=\"&n;\"/><DateTime year=\"2021\"/>"
                                    "</PelkoraSession>";
        for (const QString& dir : {"deep_20200103_120000", "ents_20200104_120000", "no date"})
            QVERIFY(writeFile(m_refusedMetadata.path() + '/' + dir + "/x.bin", "x"));
        QVERIFY(writeFile(m_refusedMetadata.path() + "/deep_20200103_120000/Pelkora.session",
                          "<?xml version=\"1.0\"?><PelkoraSession>" + QByteArray("<a>").repeated(300)
                              + QByteArray("</a>").repeated(300) + "</PelkoraSession>"));
        QVERIFY(writeFile(m_refusedMetadata.path() + "/ents_20200104_120000/Pelkora.session", entities));
        QVERIFY(writeFile(m_refusedMetadata.path() + "/no date/Pelkora.session", entities));
        m_project = new KyTestProject(QStringLiteral("P"), m_projectDir.path());
    }

    void cleanupTestCase() { m_project.reset(); }

    void ftpScan_data()
    {
        // "sessions", "empty", "lastRefused", "lastUnparsed" or "refusedMetadata"
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("sessions"); // "dirName|name|date|size|files"
        QTest::addColumn<QString>("lastStatus");
        QTest::addColumn<QStringList>("alsoStatus");
        const QStringList both{"CAN_20200101_120000|<un-named>|2020-01-01T12:00:00|300003|a.bin,b.txt",
                               "desk_20210305_101500|Brake test|2021-03-05T10:15:00|7|log.gz"};
        QTest::newRow("sessions with and without metadata")
            << "sessions"
            << "unix" << Password << both << "Download of session list done"
            << QStringList{"Connecting to 127.0.0.1 ...", "Connected to 127.0.0.1", "Scanning notes.txt ..."};
        QTest::newRow("DOS listing") << "sessions"
                                     << "dos" << Password << both << "Download of session list done" << QStringList();
        QTest::newRow("hostile names skipped")
            << "sessions"
            << "hostile" << Password << both << "Download of session list done"
            << QStringList{"ERROR: invalid file name from device: ../evil", "ERROR: invalid file name from device: ..",
                           "ERROR: invalid file name from device: a/b",
                           "ERROR: invalid file name from device: back\\slash",
                           "ERROR: invalid file name from device: ctl\\x01x",
                           "ERROR: invalid file name from device: ../../CAN_20200101_120000"};
        QTest::newRow("empty directory") << "empty"
                                         << "unix" << Password << QStringList() << "No session found on FTP server"
                                         << QStringList();
        // The sessions found before are announced; the refused listing's
        // error is the last line.
        const QStringList first{"CAN_20200101_120000|<un-named>|2020-01-01T12:00:00|1|a.bin"};
        QTest::newRow("last listing refused")
            << "lastRefused"
            << "unix,nolist=z_20200102_120000" << Password << first
            << "ERROR: failed to list files in z_20200102_120000: 550 Not enough privileges."
            << QStringList{"Download of session list done"};
        QTest::newRow("last metadata unreadable, name without a date")
            << "lastUnparsed"
            << "unix" << Password << first << "Download of session list done"
            << QStringList{"Scanning zz notes ...", "ERROR: session metadata /zz notes/Pelkora.session unreadable: "
                                                    "Start tag expected. (line 1); session zz notes not listed"};
        // Each refusal is said, naming the file; a dated entry is listed
        // without its metadata.
        const QString refused = QStringLiteral("ERROR: session metadata /%1/Pelkora.session unreadable: %2 (line 1); "
                                               "session %1 %3");
        QTest::newRow("metadata refused by the XML pass")
            << "refusedMetadata"
            << "unix" << Password
            << QStringList{"deep_20200103_120000|<un-named>|2020-01-03T12:00:00|1|x.bin",
                           "ents_20200104_120000|<un-named>|2020-01-04T12:00:00|1|x.bin"}
            << "Download of session list done"
            << QStringList{refused.arg("deep_20200103_120000", "elements are nested more than 256 levels deep",
                                       "listed without it"),
                           refused.arg("ents_20200104_120000", "entity declarations are not accepted",
                                       "listed without it"),
                           refused.arg("no date", "entity declarations are not accepted", "not listed")};
        // Sizes a server may list: their sum stops at 2^63 - 1.
        QTest::newRow("sizes of 2^62")
            << "sessions"
            << "unix,hugesize" << Password
            << QStringList{"CAN_20200101_120000|<un-named>|2020-01-01T12:00:00|9223372036854775807|a.bin,b.txt",
                           "desk_20210305_101500|Brake test|2021-03-05T10:15:00|4611686018427387904|log.gz"}
            << "Download of session list done" << QStringList();
        QTest::newRow("wrong password") << "sessions"
                                        << "unix"
                                        << "wrong" << QStringList() << "ERROR: Login failed: 530 Authentication failed."
                                        << QStringList();
    }

    void ftpScan()
    {
        QFETCH(QString, root);
        QFETCH(QString, mode);
        QFETCH(QString, password);
        QFETCH(QStringList, sessions);
        QFETCH(QString, lastStatus);
        QFETCH(QStringList, alsoStatus);
        const QMap<QString, QString> roots{{"sessions", m_sessions.path()},
                                           {"empty", m_empty.path()},
                                           {"lastRefused", m_lastRefused.path()},
                                           {"lastUnparsed", m_lastUnparsed.path()},
                                           {"refusedMetadata", m_refusedMetadata.path()}};
        KyTestFtpServer server(roots.value(root), User, Password, mode);
        QVERIFY2(server.start(), qPrintable(server.error()));
        Controller<KyFTPTransferController> c;
        QSignalSpy loaded(c.get(), &KyTransferController::newSessionListLoaded);
        QSignalSpy status(c.get(), &KyTransferController::newStatusMessage);
        const QString location = QString("ftp://%1:%2@127.0.0.1:%3/").arg(User, password).arg(server.port());
        c->requestSessionList(location);
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty() && status.last().first().toString() == lastStatus, 20000);
        QCOMPARE(loaded.size(), sessions.isEmpty() && password != Password ? 0 : 1);
        for (const QString& s : alsoStatus)
            QVERIFY2(texts(status).contains(s), qPrintable(texts(status).join('\n')));
        QStringList got;
        for (const auto& s : c->getSessionList()) {
            QStringList files = s->fileList;
            files.sort();
            got << QStringList{s->dirName, s->name, s->dateTime.toString(Qt::ISODate), QString::number(s->size),
                               files.join(',')}
                       .join('|');
            QCOMPARE(s->location, QString("ftp://%1@127.0.0.1:%2/").arg(User).arg(server.port()));
        }
        got.sort();
        QCOMPARE(got, sessions);
        for (const QString& line : texts(status))
            QVERIFY(!line.contains(Password));
    }

    void ftpConnectTimeout()
    {
        QTcpServer silent; // accepts, never greets
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        Controller<KyFTPTransferController> c;
        QSignalSpy status(c.get(), &KyTransferController::newStatusMessage);
        QElapsedTimer t;
        t.start();
        c->requestSessionList(QString("ftp://u:p@127.0.0.1:%1/data").arg(silent.serverPort()));
        QCOMPARE(texts(status), QStringList{"Connecting to 127.0.0.1 ..."});
        QTRY_COMPARE_WITH_TIMEOUT(status.size(), 2, 12000);
        QVERIFY2(t.elapsed() >= 7900, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(status.last().first().toString(), QStringLiteral("ERROR: connect timed out"));
        QTest::qWait(200);
        QCOMPARE(status.size(), 2);
    }

    void ftpDownloadRun()
    {
        KyTestFtpServer server(m_sessions.path(), User, Password);
        QVERIFY2(server.start(), qPrintable(server.error()));
        Controller<KyFTPTransferController> c;
        c->setProject(m_project.data());
        QSignalSpy loaded(c.get(), &KyTransferController::newSessionListLoaded);
        QSignalSpy status(c.get(), &KyTransferController::newStatusMessage);
        QSignalSpy finished(c.get(), &KyTransferController::importFinished);
        c->requestSessionList(QString("ftp://%1:%2@127.0.0.1:%3").arg(User, Password).arg(server.port()));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 20000);
        auto list = c->getSessionList();
        QCOMPARE(list.size(), 2);
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->dirName < b->dirName; });
        // A job without files is skipped; both others are imported in turn.
        const QString location = list.first()->location;
        c->addDownloadJob(record(location, "nothing_20200101_000000", {}));
        c->addDownloadJob(list.at(0).data());
        c->addDownloadJob(list.at(1).data());
        c->downloadNext();
        QVERIFY(c->isDownloadRunning());
        c->requestSessionList(QString("ftp://%1:%2@127.0.0.1:%3").arg(User, Password).arg(server.port()));
        QCOMPARE(status.last().first().toString(),
                 QStringLiteral("ERROR: the session list cannot be requested while sessions are imported"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(status.last().first().toString(), QStringLiteral("Download complete!"));
        QCOMPARE(c.imports.size(), 2);
        QCOMPARE(c.imports.at(0).directoryName, QStringLiteral("CAN_20200101_120000"));
        QVERIFY(!c.imports.at(0).hadMetadata);
        QVERIFY(c.imports.at(0).move);
        QCOMPARE(c.imports.at(0).files.keys(), (QStringList{"a.bin", "b.txt"}));
        QVERIFY(c.imports.at(0).files.value("a.bin") == m_a);
        QCOMPARE(c.imports.at(0).files.value("b.txt"), QByteArray("bee"));
        QCOMPARE(c.imports.at(1).directoryName, QStringLiteral("desk_20210305_101500"));
        QCOMPARE(c.imports.at(1).metadata, QString(DesktopMetadata));
        QCOMPARE(c.imports.at(1).files.value("log.gz"), QByteArray("gzipped"));
        QVERIFY(texts(status).contains("Importing CAN_20200101_120000 ..."));
        QVERIFY(texts(status).contains("WARNING: session nothing_20200101_000000 lists no files, not imported"));
        QVERIFY(!c->isDownloadRunning());
        QTest::qWait(100);
        QCOMPARE(finished.size(), 1);
        for (const QString& line : texts(status))
            QVERIFY(!line.contains(Password));
    }

    void ftpFailedFileEndsRunOnce_data()
    {
        QTest::addColumn<QString>("dirName");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("status");
        QTest::newRow("missing on the server") << "CAN_20200101_120000"
                                               << "missing.bin"
                                               << "ERROR: failed to transfer file from FTP "
                                                  "/CAN_20200101_120000/missing.bin: 550 No such file or directory.";
        QTest::newRow("file name leaving the directory")
            << "CAN_20200101_120000"
            << "../../escape.bin"
            << "ERROR: invalid file name from device: ../../escape.bin";
        QTest::newRow("directory name leaving the folder") << ".."
                                                           << "a.bin"
                                                           << "ERROR: invalid file name from device: ..";
    }

    void ftpFailedFileEndsRunOnce()
    {
        QFETCH(QString, dirName);
        QFETCH(QString, file);
        QFETCH(QString, status);
        KyTestFtpServer server(m_sessions.path(), User, Password);
        Controller<KyFTPTransferController> c;
        listFrom(server, c);
        if (QTest::currentTestFailed())
            return;
        QSignalSpy messages(c.get(), &KyTransferController::newStatusMessage);
        QSignalSpy finished(c.get(), &KyTransferController::importFinished);
        const QString location = c->getSessionList().first()->location;
        c->addDownloadJob(record(location, "desk_20210305_101500", {"log.gz"}));
        c->addDownloadJob(record(location, dirName, {"b.txt", file}));
        c->downloadNext();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QTest::qWait(200);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(c.imports.size(), 1); // the first stays imported
        QVERIFY2(texts(messages).contains(status), qPrintable(texts(messages).join('\n')));
        QVERIFY(!QFileInfo::exists(QFileInfo(c->temporaryPath()).path() + "/escape.bin"));
        QVERIFY(!texts(messages).contains("Download complete!"));
    }

    // A downloaded file is held against the server's SIZE answer, and
    // against its listing only when there is none (a listing may round or
    // be older than the file). A server that sends half of each file and
    // then reports the transfer complete, or ends the transfer there with
    // 426 or 451: the file fails with its name and both counts and its
    // session is not imported; a listing 1000 bytes off fails it only
    // without SIZE.
    void ftpDownloadHeldAgainstSize_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("status"); // empty: imported whole
        const QString file = QStringLiteral("ERROR: failed to transfer file from FTP /CAN_20200101_120000/a.bin: ");
        QTest::newRow("half, SIZE answered")
            << "unix,half" << file + "received 150000 bytes, the server gave its size as 300000";
        QTest::newRow("half, no SIZE") << "unix,half,nosize"
                                       << file + "received 150000 bytes, the listing gave its size as 300000";
        QTest::newRow("listing 1000 bytes off, SIZE answered") << "unix,listsize" << QString();
        QTest::newRow("listing 1000 bytes off, no SIZE")
            << "unix,listsize,nosize" << file + "received 300000 bytes, the listing gave its size as 301000";
        QTest::newRow("426 after half, SIZE answered")
            << "unix,break=426"
            << file + "received 150000 bytes, the server gave its size as 300000 (426 Transfer aborted; 150000 bytes "
                      "transmitted.)";
        QTest::newRow("451 after half, no SIZE")
            << "unix,break=451,nosize"
            << file + "received 150000 bytes, the listing gave its size as 300000 (451 Local error in processing; "
                      "150000 bytes transmitted.)";
    }
    void ftpDownloadHeldAgainstSize()
    {
        QFETCH(QString, mode);
        QFETCH(QString, status);
        KyTestFtpServer server(m_sessions.path(), User, Password, mode);
        Controller<KyFTPTransferController> c;
        listFrom(server, c);
        if (QTest::currentTestFailed())
            return;
        QSignalSpy messages(c.get(), &KyTransferController::newStatusMessage);
        QSignalSpy finished(c.get(), &KyTransferController::importFinished);
        KyReference<KySyncSessionRecord> session;
        for (const auto& s : c->getSessionList())
            if (s->dirName == QLatin1String("CAN_20200101_120000"))
                session = s;
        QVERIFY(session);
        QCOMPARE(session->fileList.first(), QStringLiteral("a.bin"));
        c->addDownloadJob(session.data());
        c->downloadNext();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        if (status.isEmpty()) {
            QCOMPARE(texts(messages).last(), QStringLiteral("Download complete!"));
            QCOMPARE(c.imports.size(), 1);
            QVERIFY(c.imports.first().files.value("a.bin") == m_a);
        } else {
            QVERIFY2(texts(messages).contains(status), qPrintable(texts(messages).join('\n')));
            QCOMPARE(c.imports.size(), 0);
            QVERIFY(!texts(messages).contains("Download complete!"));
        }
    }

    // A server that sends half of the metadata file, and then reports the
    // transfer complete or ends it with 426 or 451: the session is left out
    // of the list (not taken as one without metadata), the line names the
    // file and the counts (%1 received, %2 the size), and the other sessions
    // are listed.
    void ftpHalfMetadataNotListed_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("counts");
        QTest::newRow("SIZE answered") << "unix,half" << "received %1 bytes, the server gave its size as %2";
        QTest::newRow("no SIZE") << "unix,half,nosize" << "received %1 bytes, the listing gave its size as %2";
        QTest::newRow("426, SIZE answered")
            << "unix,break=426"
            << "received %1 bytes, the server gave its size as %2 (426 Transfer aborted; %1 bytes transmitted.)";
        QTest::newRow("451, SIZE answered") << "unix,break=451"
                                            << "received %1 bytes, the server gave its size as %2 (451 Local error "
                                               "in processing; %1 bytes transmitted.)";
        // The listing that would give the size comes after the metadata.
        QTest::newRow("426, no SIZE") << "unix,break=426,nosize"
                                      << "received %1 bytes (426 Transfer aborted; %1 bytes transmitted.)";
    }
    void ftpHalfMetadataNotListed()
    {
        QFETCH(QString, mode);
        QFETCH(QString, counts);
        KyTestFtpServer server(m_sessions.path(), User, Password, mode);
        Controller<KyFTPTransferController> c;
        QSignalSpy status(c.get(), &KyTransferController::newStatusMessage);
        listFrom(server, c);
        if (QTest::currentTestFailed())
            return;
        const int size = int(qstrlen(DesktopMetadata));
        const QString line = "ERROR: failed to transfer file from FTP /desk_20210305_101500/Pelkora.session: "
                             + counts.arg(size / 2).arg(size) + "; session desk_20210305_101500 not listed";
        QVERIFY2(texts(status).contains(line), qPrintable(texts(status).join('\n')));
        QStringList listed;
        for (const auto& s : c->getSessionList())
            listed << s->dirName;
        QCOMPARE(listed, QStringList{"CAN_20200101_120000"});
    }

    void wifiRunImportsInTurn_data()
    {
        QTest::addColumn<QStringList>("scenarios");
        QTest::addColumn<int>("imports");
        QTest::addColumn<QString>("lastStatus");
        QTest::newRow("two jobs") << QStringList{"file:whole"} << 2 << "Transfer of d completed";
        QTest::newRow("second job's file refused")
            << QStringList{"file:whole", "file:whole", "file:refuse"} << 1 << "ERROR: Invalid response from device";
    }

    void wifiRunImportsInTurn()
    {
        QFETCH(QStringList, scenarios);
        QFETCH(int, imports);
        QFETCH(QString, lastStatus);
        QTemporaryDir root;
        QVERIFY(writeFile(root.filePath("one/d.txt"), "first d"));
        QVERIFY(writeFile(root.filePath("one/e.txt"), "first e"));
        QVERIFY(writeFile(root.filePath("two/d.txt"), "second d"));
        KyTestPhone phone(root.path(), scenarios);
        QVERIFY2(phone.start(), qPrintable(phone.error()));
        KySyncNetwork n;
        n.transferPort = phone.port();
        const KySyncNetwork previous = KySyncNetwork::setCurrent(n);
        Controller<KyWiFiTransferController> c;
        c.requestCount = [&phone] { return phone.linesStarting("REQ ").size(); };
        c->setProject(m_project.data());
        QSignalSpy finished(c.get(), &KyTransferController::importFinished);
        QSignalSpy status(c.get(), &KyTransferController::newStatusMessage);
        c->addDownloadJob(record("127.0.0.1", "one", {"d.txt", "e.txt"}));
        c->addDownloadJob(record("127.0.0.1", "two", {"d.txt"}));
        c->downloadNext();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QTest::qWait(200);
        KySyncNetwork::setCurrent(previous);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(status.last().first().toString(), lastStatus);
        QCOMPARE(c.imports.size(), imports);
        QCOMPARE(c.imports.at(0).directoryName, QStringLiteral("one"));
        QCOMPARE(c.imports.at(0).files.value("d.txt"), QByteArray("first d"));
        QCOMPARE(c.imports.at(0).files.value("e.txt"), QByteArray("first e"));
        // Imported before the second job's first file was asked for.
        QCOMPARE(c.imports.at(0).phoneRequestsSoFar, 2);
        if (imports == 2)
            QCOMPARE(c.imports.at(1).files.value("d.txt"), QByteArray("second d"));
        QCOMPARE(c->getProgress(), 100.0f);
    }

    void wifiIgnoresListWhileBusyAndAsksBeforeSync()
    {
        QTemporaryDir root;
        KyTestPhone phone(root.path(), {"silent", "sync:ok"});
        QVERIFY2(phone.start(), qPrintable(phone.error()));
        KySyncNetwork n;
        n.transferPort = phone.port();
        const KySyncNetwork previous = KySyncNetwork::setCurrent(n);
        Controller<KyWiFiTransferController> c;
        c->setProject(m_project.data());
        c->requestSessionList("127.0.0.1");
        c->requestSessionList("127.0.0.1"); // busy: ignored
        QVERIFY(phone.waitFor("REQ "));
        QTest::qWait(300);
        QCOMPARE(phone.linesStarting("REQ ").size(), 1);
        c->transfer()->resetTransfer();
        QVERIFY(phone.waitFor("CLOSED"));

        auto* script = new KyScriptTrigger(m_project.data(), nullptr);
        script->setBody(QStringLiteral("return value > 3;"));
        m_project->addTrigger(script);
        const int count = m_project->getTriggerList().size();
        KyTestDialogProvider dialogs;
        dialogs.yesNoAnswers << false << true;
        c->setLocationLabel("Pixel,K9");
        c->synchronizeDevice("127.0.0.1");
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests.first().text,
                 QString("Send %1 trigger definition(s) of the project, scripts included, to the phone Pixel,K9 "
                         "(127.0.0.1)?")
                     .arg(count));
        QTest::qWait(300);
        QCOMPARE(phone.linesStarting("REQ ").size(), 1); // No: nothing sent
        QSignalSpy status(c.get(), &KyTransferController::newStatusMessage);
        c->synchronizeDevice("127.0.0.1");
        QTRY_VERIFY_WITH_TIMEOUT(texts(status).contains("Device successfully synchronized."), 10000);
        const QByteArray payload = QByteArray::fromHex(phone.linesStarting("PAYLOAD ").value(0).toLatin1());
        QVERIFY2(payload.contains("<!DOCTYPE Pelkora>") && payload.contains("<KySyncData>")
                     && payload.contains("<TriggerDef") && payload.contains("script-body=\"return value > 3;\""),
                 payload.constData());
        QCOMPARE(payload.count("<TriggerDef"), count);
        KySyncNetwork::setCurrent(previous);
    }

    // The import takes the job's directory name only as a plain name inside
    // the temporary directory, whichever protocol fetched its files.
    void importRefusesDirectoryOutside()
    {
        Controller<FetchAnything> c;
        c->setProject(m_project.data());
        QSignalSpy messages(c.get(), &KyTransferController::newStatusMessage);
        QSignalSpy finished(c.get(), &KyTransferController::importFinished);
        c->addDownloadJob(record("here", "../outside", {"x"}));
        c->addDownloadJob(record("here", "inside_20200101_120000", {"x"}));
        c->downloadNext();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QCOMPARE(texts(messages), QStringList{"ERROR: invalid file name from device: ../outside"});
        QCOMPARE(c.imports.size(), 1);
        QCOMPARE(c.imports.first().directoryName, QStringLiteral("inside_20200101_120000"));
    }

    void ftpSynchronizeDoesNothing()
    {
        Controller<KyFTPTransferController> c;
        c->setProject(m_project.data());
        KyTestDialogProvider dialogs;
        QSignalSpy status(c.get(), &KyTransferController::newStatusMessage);
        c->synchronizeDevice("ftp://127.0.0.1/");
        QTest::qWait(50);
        QCOMPARE(dialogs.requests.size(), 0);
        QCOMPARE(status.size(), 0);
    }

private:
    QTemporaryDir m_sessions;
    QTemporaryDir m_empty;
    QTemporaryDir m_lastRefused;
    QTemporaryDir m_lastUnparsed;
    QTemporaryDir m_refusedMetadata;
    QTemporaryDir m_projectDir;
    QByteArray m_a;
    KyReference<KyTestProject> m_project;
};

QTEST_MAIN(tst_KyTransferControllers)
#include "tst_kytransfercontrollers.moc"
