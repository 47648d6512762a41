// The phone transfer protocol against the scripted Python phone on
// 127.0.0.1: the request bytes, session lists (split, at and over the size
// limit), files (header split, one segment, byte by byte, S = 0, extra bytes,
// refused, closed mid-file or before the header), refused paths and names,
// time-outs, sync data and connection failures.
#include "kyandroidtransfer.h"
#include "kysyncnetwork.h"
#include "kytestphone.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>
#include <QtXml/QDomDocument>

namespace {
const char* const ListXml =
    "<?xml version=\"1.0\"?><SessionList><Group>"
    "<Session name=\"Morning drive\" comment=\"A9 north\" dirname=\"CAN_20200131_235959\" size=\"1234\""
    " time-length=\"60000000\" video-start-offset=\"250\"><File name=\"can.gz\"/><Files><File name=\"video.mp4\"/>"
    "</Files></Session></Group>"
    "<Session name=\"\" dirname=\"odd name\"/></SessionList>";

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The transfer object with its own reference, dropped at scope end.
struct Transfer
{
    KyReference<KyAndroidTransfer> t{new KyAndroidTransfer()};
    KyAndroidTransfer* operator->() const { return t.data(); }
    KyAndroidTransfer* get() const { return t.data(); }
};

class NetworkScope
{
public:
    explicit NetworkScope(quint16 transferPort)
    {
        KySyncNetwork n;
        n.transferPort = transferPort;
        m_previous = KySyncNetwork::setCurrent(n);
    }
    ~NetworkScope() { KySyncNetwork::setCurrent(m_previous); }

private:
    KySyncNetwork m_previous;
};
} // namespace

class tst_KyAndroidTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QVERIFY(writeFile(m_root.filePath("list.xml"), ListXml));
        QVERIFY(QDir(m_root.path()).mkpath("abc"));
        m_small = "line one\nline two\n";
        QVERIFY(writeFile(m_root.filePath("abc/d.txt"), m_small));
        m_big = QByteArray(3 * 1024 * 1024 + 5, Qt::Uninitialized);
        for (int i = 0; i < m_big.size(); ++i)
            m_big[i] = char((i * 131) >> 3);
        QVERIFY(writeFile(m_root.filePath("abc/big.bin"), m_big));
    }

    void sessionList_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("sessions");
        QTest::addColumn<QString>("status");
        QTest::newRow("one segment") << "list:whole" << 2 << "";
        QTest::newRow("one byte per segment") << "list:bytewise" << 2 << "";
        QTest::newRow("N = 0x100000") << "list:exact" << 2 << "";
        QTest::newRow("N = 0x100001") << "list:over" << 0
                                      << "ERROR: Invalid response, list size exceeds maximum allowed limits";
    }

    void sessionList()
    {
        QFETCH(QString, scenario);
        QFETCH(int, sessions);
        QFETCH(QString, status);
        KyTestPhone phone(m_root.path(), {scenario});
        QVERIFY2(phone.start(), qPrintable(phone.error()));
        NetworkScope net(phone.port());
        Transfer t;
        QSignalSpy loaded(t.get(), &KyAndroidTransfer::newSessionListLoaded);
        QSignalSpy messages(t.get(), &KyAndroidTransfer::statusMessage);
        t->requestSessionList(QHostAddress::LocalHost);
        QCOMPARE(t->getTransferState(), KyAndroidTransfer::AwaitingSessionList);
        QVERIFY(phone.waitFor("REQ "));
        QCOMPARE(phone.linesStarting("REQ "), QStringList{"5577111400002002"});
        if (sessions == 0) {
            QTRY_COMPARE(messages.size(), 1);
            QCOMPARE(messages.first().first().toString(), status);
            QVERIFY(phone.waitFor("CLOSED"));
            QCOMPARE(phone.linesStarting("RESP "), QStringList());
            QCOMPARE(loaded.size(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 15000);
            QVERIFY(phone.waitFor("CLOSED"));
            QCOMPARE(phone.linesStarting("RESP "), QStringList{"50050014"});
            QCOMPARE(messages.size(), 0);
        }
        QCOMPARE(t->getTransferState(), KyAndroidTransfer::Idle);
        const auto list = t->getSessionList();
        QCOMPARE(list.size(), sessions);
        if (sessions) {
            const KySyncSessionRecord* s = list.first().data();
            QCOMPARE(s->location, QStringLiteral("127.0.0.1"));
            QVERIFY(s->listed);
            QCOMPARE(s->name, QStringLiteral("Morning drive"));
            QCOMPARE(s->comment, QStringLiteral("A9 north"));
            QCOMPARE(s->dirName, QStringLiteral("CAN_20200131_235959"));
            QCOMPARE(s->size, qint64(1234));
            QCOMPARE(s->timeLengthInUs, qint64(60000000));
            QCOMPARE(s->videoStartOffsetInUs, qint64(250));
            QCOMPARE(s->fileList, (QStringList{"can.gz", "video.mp4"}));
            QCOMPARE(s->dateTime, QDateTime(QDate(2020, 1, 31), QTime(23, 59, 59)));
            const KySyncSessionRecord* odd = list.at(1).data();
            QCOMPARE(odd->timeLengthInUs, qint64(-1));
            QCOMPARE(odd->size, qint64(0));
            QVERIFY(qAbs(odd->dateTime.secsTo(QDateTime::currentDateTime())) < 60);
            QCOMPARE(const_cast<KySyncSessionRecord*>(odd)->getObjectText(), QStringLiteral("<un-named session>"));
        }
    }

    // A list that the bounded pass refuses holds no session and says why;
    // the transfer ends as after any list.
    void refusedSessionList_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<QString>("status");
        const auto deep = [](const QByteArray& prolog, int levels) {
            return prolog + "<SessionList>" + QByteArray("<Group>").repeated(levels - 1)
                + "<Session name=\"n\" dirname=\"CAN_20200131_235959\"/>" + QByteArray("</Group>").repeated(levels - 1)
                + "</SessionList>";
        };
        const QString prefix = QStringLiteral("ERROR: Invalid response, session list unreadable: ");
        // 350 KB: the document parser overflowed the stack.
        QTest::newRow("50,000 levels") << deep("<?xml version=\"1.0\"?>", 50000)
                                       << prefix + "elements are nested more than 256 levels deep (line 1)";
        QTest::newRow("50,000 levels, unknown encoding")
            << deep("<?xml version=\"1.0\" encoding=\"utf-6\"?>", 50000) << prefix + "unsupported encoding utf-6 (line 1)";
        QTest::newRow("entity declarations")
            << "<!DOCTYPE SessionList [<!ENTITY x \"boom\">]>" + deep(QByteArray(), 2)
            << prefix + "entity declarations are not accepted (line 1)";
    }

    void refusedSessionList()
    {
        QFETCH(QByteArray, list);
        QFETCH(QString, status);
        QTemporaryDir root;
        QVERIFY(writeFile(root.filePath("list.xml"), list));
        KyTestPhone phone(root.path(), {"list:whole"});
        QVERIFY2(phone.start(), qPrintable(phone.error()));
        NetworkScope net(phone.port());
        Transfer t;
        QSignalSpy loaded(t.get(), &KyAndroidTransfer::newSessionListLoaded);
        QSignalSpy messages(t.get(), &KyAndroidTransfer::statusMessage);
        t->requestSessionList(QHostAddress::LocalHost);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 15000);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(), status);
        QVERIFY(phone.waitFor("CLOSED"));
        QCOMPARE(phone.linesStarting("RESP "), QStringList{"50050014"});
        QCOMPARE(t->getSessionList().size(), 0);
        QCOMPARE(t->getTransferState(), KyAndroidTransfer::Idle);
    }

    void file_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("lastStatus");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("progressReports"); // -1: any number
        const QStringList ok{"50050014"};
        const QStringList refused{"70070014"};
        QTest::newRow("header and file in one segment")
            << "file:whole"
            << "abc/d.txt" << 0 << "Transfer of d completed" << ok << 1;
        // The header alone reports 0 bytes, the content then the rest.
        QTest::newRow("header split 4 + 8") << "file:split"
                                            << "abc/d.txt" << 0 << "Transfer of d completed" << ok << 2;
        QTest::newRow("one byte per segment")
            << "file:bytewise"
            << "abc/d.txt" << 0 << "Transfer of d completed" << ok << -1;
        QTest::newRow("3 MiB") << "file:whole"
                               << "abc/big.bin" << 0 << "Transfer of big completed" << ok << -1;
        QTest::newRow("extra bytes after S") << "file:extra"
                                             << "abc/d.txt" << 0 << "Transfer of d completed" << ok << 1;
        QTest::newRow("S = 0") << "file:size0"
                               << "abc/d.txt" << -1 << "ERROR: Invalid response, invalid size" << refused << 0;
        QTest::newRow("refused by the phone")
            << "file:refuse"
            << "abc/d.txt" << -1 << "ERROR: Invalid response from device" << QStringList() << 0;
        // A file that did not arrive whole names itself and its counts.
        QTest::newRow("closed mid-file")
            << "file:closemid"
            << "abc/big.bin" << -1
            << QString("ERROR: the device closed the connection (file abc/big.bin: received %1 of %2 bytes)")
                   .arg(m_big.size() / 2)
                   .arg(m_big.size())
            << QStringList() << -1;
        QTest::newRow("closed before the header")
            << "file:closehead"
            << "abc/d.txt" << -1 << "ERROR: the device closed the connection (file abc/d.txt: nothing received)"
            << QStringList() << 0;
    }

    void file()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, path);
        QFETCH(int, result);
        QFETCH(QString, lastStatus);
        QFETCH(QStringList, answers);
        QFETCH(int, progressReports);
        KyTestPhone phone(m_root.path(), {scenario});
        QVERIFY2(phone.start(), qPrintable(phone.error()));
        NetworkScope net(phone.port());
        QTemporaryDir dest;
        Transfer t;
        QSignalSpy done(t.get(), &KyAndroidTransfer::fileTransfered);
        QSignalSpy messages(t.get(), &KyAndroidTransfer::statusMessage);
        QSignalSpy progress(t.get(), &KyAndroidTransfer::transferProgress);
        t->requestFile(QHostAddress::LocalHost, path, dest.path());
        QCOMPARE(t->getTransferState(), KyAndroidTransfer::AwaitingFileHeader);
        QVERIFY(done.wait(20000));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().first().toInt(), result);
        QCOMPARE(messages.last().first().toString(), lastStatus);
        QVERIFY(phone.waitFor("CLOSED"));
        QCOMPARE(phone.linesStarting("RESP "), answers);
        QCOMPARE(t->getTransferState(), KyAndroidTransfer::Idle);
        if (progressReports >= 0)
            QCOMPARE(progress.size(), progressReports);
        const QByteArray served = readFile(m_root.filePath(path));
        if (result == 0) {
            // Exactly the S announced bytes, also when more arrived.
            QVERIFY(readFile(dest.filePath(path)) == served);
            QCOMPARE(progress.last().at(0).toLongLong(), qint64(served.size()));
            QCOMPARE(progress.last().at(1).toLongLong(), qint64(served.size()));
            QCOMPARE(messages.first().first().toString(),
                     QStringLiteral("Transferring %1 ...").arg(QFileInfo(path).baseName()));
        }
        QTest::qWait(20);
        QCOMPARE(done.size(), 1);
    }

    void fileRequestBytes()
    {
        KyTestPhone phone(m_root.path(), {"file:whole"});
        QVERIFY2(phone.start(), qPrintable(phone.error()));
        NetworkScope net(phone.port());
        QTemporaryDir dest;
        Transfer t;
        QSignalSpy done(t.get(), &KyAndroidTransfer::fileTransfered);
        t->requestFile(QHostAddress::LocalHost, "abc/d.txt", dest.path());
        QVERIFY(done.wait(10000));
        QCOMPARE(phone.linesStarting("REQ "), QStringList{"557711140000200300000009" + QByteArray("abc/d.txt").toHex()});
    }

    void pathRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("status");
        const QString format = "ERROR: invalid session file format, guru-meditation 0x14";
        const QString name = "ERROR: invalid file name from device: ";
        QTest::newRow("no slash") << "abc" << format;
        QTest::newRow("two slashes") << "abc/d/e" << format;
        QTest::newRow("parent directory") << "../d.txt" << name + "../d.txt";
        QTest::newRow("file ..") << "abc/.." << name + "abc/..";
        QTest::newRow("dot directory") << "./d.txt" << name + "./d.txt";
        QTest::newRow("backslash") << "abc/..\\..\\x" << name + "abc/..\\..\\x";
        QTest::newRow("control character") << QString("abc/d\x01.txt") << name + "abc/d\\x01.txt";
        QTest::newRow("empty directory") << "/d.txt" << name + "/d.txt";
    }

    void pathRefused()
    {
        QFETCH(QString, path);
        QFETCH(QString, status);
        KyTestPhone phone(m_root.path(), {"file:whole"});
        QVERIFY2(phone.start(), qPrintable(phone.error()));
        NetworkScope net(phone.port());
        QTemporaryDir parent;
        QVERIFY(QDir(parent.path()).mkdir("dest"));
        const QString dest = parent.filePath("dest");
        Transfer t;
        QSignalSpy done(t.get(), &KyAndroidTransfer::fileTransfered);
        QSignalSpy messages(t.get(), &KyAndroidTransfer::statusMessage);
        t->requestFile(QHostAddress::LocalHost, path, dest);
        QCOMPARE(done.size(), 0); // reported from the event loop
        QCOMPARE(t->getTransferState(), KyAndroidTransfer::Idle);
        QVERIFY(done.wait(2000));
        QCOMPARE(done.first().first().toInt(), -1);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().first().toString(), status);
        QTest::qWait(200);
        QCOMPARE(phone.linesStarting("REQ "), QStringList());
        QCOMPARE(QDir(parent.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"dest"});
        QCOMPARE(QDir(dest).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    void silentPhoneTimesOut_data()
    {
        QTest::addColumn<bool>("fileFirst");
        QTest::addColumn<int>("expectedMs");
        QTest::newRow("fresh object: 2000 ms") << false << 2000;
        QTest::newRow("after a file: 5000 ms") << true << 5000;
    }

    void silentPhoneTimesOut()
    {
        QFETCH(bool, fileFirst);
        QFETCH(int, expectedMs);
        KyTestPhone phone(m_root.path(), fileFirst ? QStringList{"file:whole", "silent"} : QStringList{"silent"});
        QVERIFY2(phone.start(), qPrintable(phone.error()));
        NetworkScope net(phone.port());
        QTemporaryDir dest;
        Transfer t;
        if (fileFirst) {
            QSignalSpy done(t.get(), &KyAndroidTransfer::fileTransfered);
            t->requestFile(QHostAddress::LocalHost, "abc/d.txt", dest.path());
            QVERIFY(done.wait(10000));
            QCOMPARE(done.first().first().toInt(), 0);
            QVERIFY(phone.waitFor("CLOSED"));
            QTest::qWait(expectedMs + 200); // the arming by the answer's write runs out idle
        }
        QSignalSpy messages(t.get(), &KyAndroidTransfer::statusMessage);
        QElapsedTimer since; // the request is written within a few ms on loopback
        since.start();
        t->requestSessionList(QHostAddress::LocalHost);
        QVERIFY(phone.waitFor("REQ ", fileFirst ? 2 : 1));
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), expectedMs + 3000);
        const qint64 elapsed = since.elapsed();
        QCOMPARE(messages.first().first().toString(),
                 QStringLiteral("ERROR: timed out waiting for response, failed to synchronize device"));
        QVERIFY2(elapsed >= expectedMs && elapsed <= expectedMs + 1000, qPrintable(QString::number(elapsed)));
        QCOMPARE(t->getTransferState(), KyAndroidTransfer::Idle);
        QVERIFY(phone.waitFor("CLOSED", fileFirst ? 2 : 1));
    }

    void syncData_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("status");
        QTest::newRow("accepted") << "sync:ok"
                                  << "Device successfully synchronized.";
        QTest::newRow("refused") << "sync:refuse"
                                 << "ERROR: Invalid response, failed to synchronize device";
        // 32 MiB cannot all be written before the phone's early answer.
        QTest::newRow("ResponseOk before all bytes were written")
            << "sync:early"
            << "ERROR: Invalid response, failed to synchronize device";
    }

    void syncData()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, status);
        KyTestPhone phone(m_root.path(), {scenario});
        QVERIFY2(phone.start(), qPrintable(phone.error()));
        NetworkScope net(phone.port());
        QDomDocument doc("Pelkora");
        QDomElement root = doc.createElement("KySyncData");
        doc.appendChild(root);
        QDomElement def = doc.createElement("TriggerDef");
        def.setAttribute("script-body", scenario == "sync:early" ? QString(32 << 20, 'x') : QString("if (a < b) fire();"));
        root.appendChild(def);
        Transfer t;
        QSignalSpy messages(t.get(), &KyAndroidTransfer::statusMessage);
        t->sendSyncData(QHostAddress::LocalHost, doc);
        QCOMPARE(messages.first().first().toString(), QStringLiteral("Sending data to device ..."));
        QTRY_COMPARE_WITH_TIMEOUT(messages.last().first().toString(), status, 10000);
        if (scenario == "sync:early") {
            QCOMPARE(t->getTransferState(), KyAndroidTransfer::Idle);
            return;
        }
        QCOMPARE(phone.linesStarting("PAYLOAD "), QStringList{doc.toString(1).toUtf8().toHex()});
        QVERIFY(messages.size() >= 3);
        QCOMPARE(messages.at(1).first().toString(), QStringLiteral("All data transfered to device ..."));
        QCOMPARE(t->getTransferState(), KyAndroidTransfer::Idle);
    }

    void busyAndUnreachable()
    {
        // Nothing listens on the port: the connection fails.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        NetworkScope net(port);
        QTemporaryDir dest;
        Transfer t;
        QSignalSpy done(t.get(), &KyAndroidTransfer::fileTransfered);
        QSignalSpy messages(t.get(), &KyAndroidTransfer::statusMessage);
        t->requestFile(QHostAddress::LocalHost, "abc/d.txt", dest.path());
        t->requestFile(QHostAddress::LocalHost, "abc/d.txt", dest.path());
        t->requestSessionList(QHostAddress::LocalHost);
        t->requestSessionList(QHostAddress());
        QCOMPARE(messages.size(), 3);
        for (const auto& m : messages)
            QCOMPARE(m.first().toString(), QStringLiteral("ERROR: a transfer is already in progress"));
        QVERIFY(done.wait(5000));
        QTRY_COMPARE(done.size(), 2); // the busy refusal and the failed connection
        QCOMPARE(done.at(0).first().toInt(), -1);
        QCOMPARE(done.at(1).first().toInt(), -1);
        QCOMPARE(messages.last().first().toString(),
                 QStringLiteral("ERROR: failed to connect to device: Connection refused"));
        QCOMPARE(t->getTransferState(), KyAndroidTransfer::Idle);
        messages.clear();
        t->requestSessionList(QHostAddress());
        QCOMPARE(messages.first().first().toString(), QStringLiteral("ERROR: invalid device address"));
    }

private:
    QTemporaryDir m_root;
    QByteArray m_small;
    QByteArray m_big;
};

QTEST_GUILESS_MAIN(tst_KyAndroidTransfer)
#include "tst_kyandroidtransfer.moc"
