// The client and server handlers of the TCP socket source with their packet
// framings, driven on the test thread (standing in for the source's worker)
// against real peers on 127.0.0.1.
#include "kytcpdata.h"
#include "kytcpsocketclienthandler.h"
#include "kytcpsocketiohandler.h"
#include "kytcpsocketserverhandler.h"
#include "kytcpsocketsource.h"
#include "kytcpsocketsourceprivate.h"
#include "kytcptestpeer.h"
#include "kytestclock.h"
#include "kytestproject.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <functional>
#include <memory>

namespace {

// Opens the protected private object to the tests, so that a handler can be created without
// starting a capture. The protected destructor rules out instances on the stack; they are held
// through KyReference.
class TestTCPSource : public KyTCPSocketSource
{
public:
    using KyTCPSocketSource::KyTCPSocketSource;
    KyTCPSocketSourcePrivate* priv() const { return d; }

protected:
    ~TestTCPSource() override = default;
};

struct Captured
{
    KyReference<KyTCPData> record;
    qint64 atMs; // since the run started
};

// One handler of a source, set up and polled as the worker does (100 ms).
class HandlerRun
{
public:
    HandlerRun(KyProject* project, int socketMode, int dataMode, int packetSize, quint16 port)
        : source(new TestTCPSource(project))
        , clock(new KyTestClock)
    {
        // All settings are made before createHandler(), so the handler starts from a source that
        // is fully set up.
        source->setSocketMode(socketMode);
        source->setDataMode(dataMode);
        source->setPacketSize(packetSize);
        source->setSocketPort(port);
        source->setClientAddress(QStringLiteral("127.0.0.1"));
        source->setListenAddress(QStringLiteral("127.0.0.1"));
        // The lambda keeps this, so a HandlerRun has to stay where it was built.
        QObject::connect(source.get(), &KyComponent::newLogMessage,
                         [this](const QString& message) { log.append(message); });
        handler.reset(source->priv()->createHandler(socketMode));
        elapsed.start();
    }

    // Must succeed before the first pollUntil(). In server mode the listening port can be read
    // after it.
    bool setup() { return handler->setupHandler(); }

    // Polls until done(records) holds or ms passed; true when it holds.
    bool pollUntil(const std::function<bool(const QList<Captured>&)>& done, int ms)
    {
        QElapsedTimer timer;
        timer.start();
        // The condition is tested before the first poll and sees the records of earlier calls too,
        // so a count in it is a total since the run began. The time limit is checked between
        // polls, so a wait can overrun by one captureData() call.
        while (!done(records)) {
            if (timer.elapsed() > ms)
                return false;
            bool failed = false;
            KyReference<KyData> data = handler->captureData(100, clock.get(), failed);
            // The error is kept once seen, since a later poll without one would otherwise hide it.
            error = error || failed;
            // A poll may end with no record, and then nothing is added.
            if (data)
                records.append(Captured{data.staticCast<KyTCPData>(), elapsed.elapsed()});
        }
        return true;
    }

    // Counts the records that have at least one bit of flag set. A flag of 0x10, for instance,
    // matches both 0x12 and 0x16 but not 0x4.
    static bool hasFlag(const QList<Captured>& list, uint flag, int count = 1)
    {
        int n = 0;
        for (const Captured& c : list)
            n += (c.record->getFlags() & flag) ? 1 : 0;
        return n >= count;
    }

    // Declared before the handler, so the source that created the handler outlives it.
    KyReference<TestTCPSource> source;
    KyReference<KyTestClock> clock;
    std::unique_ptr<KyTCPSocketHandler> handler;
    QList<Captured> records;
    QStringList log;
    bool error = false;
    QElapsedTimer elapsed;
};

} // namespace

// Each test builds a HandlerRun and polls it on the test thread, so records come in only while
// pollUntil() runs. The expectations are the order, flags and payloads of those records, and in
// some tests their times.
class TestKyTCPSocketHandlers : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    }
    void cleanup()
    {
        m_project = nullptr;
        m_dir.reset();
    }

    // What a peer sends and then closes (50 ms later, or at once), as records
    // of each data mode. The text lines keep their terminators, so the
    // records joined give back exactly the bytes sent.
    void framings_data()
    {
        QTest::addColumn<int>("dataMode");
        QTest::addColumn<int>("packetSize");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QList<QByteArray>>("payloads");
        QTest::addColumn<QList<uint>>("flags");
        QTest::addColumn<int>("end");

        // The two close values differ in the 0x4 bit: 0x16 is 0x12 with 0x4 added. In fixed mode
        // the last bytes come in a record without that bit.
        const uint rx = 0x4, text = 0x200004, fixedClose = 0x12, streamClose = 0x16;
        // Ten bytes give two full packets of 4, and the 2 left over come in the closing record.
        QTest::newRow("fixed: 10 bytes at size 4")
            << 0 << 4 << QByteArray("0123456789") << QList<QByteArray>{"0123", "4567", "89"}
            << QList<uint>{rx, rx, fixedClose} << int(KyTCPTestPeerServer::Close);
        const QByteArray line1024(1024, 'a');
        // The terminator does not count towards the 1024-byte limit of a line, so this record
        // holds 1025 bytes. Nothing is left for the closing record. The packet size of 256 does
        // not cut text lines.
        QTest::newRow("text: 1024-byte line and its line feed")
            << 1 << 256 << line1024 + '\n' << QList<QByteArray>{line1024 + '\n', ""}
            << QList<uint>{text, streamClose} << int(KyTCPTestPeerServer::Close);
        // With no terminator, the line is cut after 1024 bytes and the one byte left arrives with
        // the close.
        QTest::newRow("text: 1025 bytes without terminator")
            << 1 << 256 << line1024 + 'b' << QList<QByteArray>{line1024, "b"} << QList<uint>{text, streamClose}
            << int(KyTCPTestPeerServer::Close);
        QByteArray twelve, firstTen, lastTwo;
        // A text record takes at most ten lines. L0 to L9 make the first record of 30 bytes, L10
        // and L11 the second of 8.
        for (int i = 0; i < 12; ++i) {
            const QByteArray line = QByteArray("L") + QByteArray::number(i) + '\n';
            twelve += line;
            (i < 10 ? firstTen : lastTwo) += line;
        }
        QTest::newRow("text: twelve lines at once")
            << 1 << 256 << twelve << QList<QByteArray>{firstTen, lastTwo, ""}
            << QList<uint>{text, text, streamClose} << int(KyTCPTestPeerServer::Close);
        // The lengths are given because the data holds a NUL. The first 7 bytes are two lines, one
        // ended by the NUL and one by the line feed, and they share a record.
        const QByteArray nul("ab\r\0cd\nrest", 11);
        QTest::newRow("text: NUL ends a line, CR stays, the rest comes with the close")
            << 1 << 256 << nul << QList<QByteArray>{QByteArray("ab\r\0cd\n", 7), "rest"}
            << QList<uint>{text, streamClose} << int(KyTCPTestPeerServer::Close);
        // The close may already be known when the bytes are read, and they must still be cut into
        // packets as in the first row.
        QTest::newRow("fixed: the peer closes right after its last bytes")
            << 0 << 4 << QByteArray("0123456789") << QList<QByteArray>{"0123", "4567", "89"}
            << QList<uint>{rx, rx, fixedClose} << int(KyTCPTestPeerServer::CloseAtOnce);
        QTest::newRow("asynchronous") << 2 << 256 << QByteArray("hello") << QList<QByteArray>{"hello", ""}
                                      << QList<uint>{rx, streamClose} << int(KyTCPTestPeerServer::Close);
    }
    void framings()
    {
        QFETCH(int, dataMode);
        QFETCH(int, packetSize);
        QFETCH(QByteArray, sent);
        QFETCH(QList<QByteArray>, payloads);
        QFETCH(QList<uint>, flags);
        QFETCH(int, end);

        KyTCPTestPeerServer peer({{sent, KyTCPTestPeerServer::End(end)}});
        QVERIFY(peer.start());
        HandlerRun run(m_project.get(), 0, dataMode, packetSize, peer.port());
        QVERIFY(run.setup());
        // Polling ends at the closing record, because a further poll would let the client try to
        // reconnect and add records of its own.
        QVERIFY(run.pollUntil([](const QList<Captured>& r) { return HandlerRun::hasFlag(r, 0x10); }, 5000));

        // The first record is that of the connection. It is checked apart, and the loop below
        // starts after it.
        QCOMPARE(run.records.first().record->getFlags(), 0x1u);
        QList<QByteArray> gotPayloads;
        QList<uint> gotFlags;
        QByteArray joined;
        for (int i = 1; i < run.records.size(); ++i) {
            gotPayloads.append(run.records.at(i).record->getPayload());
            gotFlags.append(run.records.at(i).record->getFlags());
            joined += run.records.at(i).record->getPayload();
        }
        QCOMPARE(gotPayloads, payloads);
        QCOMPARE(gotFlags, flags);
        QCOMPARE(joined, sent);
        QVERIFY(!run.error);
    }

    // A refused connection gives one error record per attempt, the attempts
    // a second apart.
    void refusedRetriesAfterOneSecond()
    {
        HandlerRun run(m_project.get(), 0, 2, 256, kyTCPTestClosedPort());
        QVERIFY(run.setup());
        // Three attempts with a second between them take about two seconds, so 4000 ms leaves room
        // for a slow machine.
        QVERIFY(run.pollUntil([](const QList<Captured>& r) { return HandlerRun::hasFlag(r, 0x8, 3); }, 4000));
        QVERIFY(run.error);
        QCOMPARE(run.records.size(), 3);
        for (const Captured& c : run.records) {
            QCOMPARE(c.record->getFlags(), 0x8u);
            QVERIFY(!c.record->getPayload().isEmpty());
            QCOMPARE(c.record->getSecondAddress(), QHostAddress(QHostAddress::LocalHost));
        }
        for (int i = 1; i < 3; ++i) {
            const qint64 gap = run.records.at(i).atMs - run.records.at(i - 1).atMs;
            // The retry timer is 1 s; the records' clock readings may sit a
            // few ms to either side of it on a loaded machine.
            QVERIFY2(gap >= 900 && gap < 1800, qPrintable(QString::number(gap)));
        }
    }

    // After the peer closes, the client reconnects at the next call, without
    // the one-second delay of a failed attempt.
    void closedPeerReconnectsAtOnce()
    {
        // One entry serves one connection. The first closes after its byte, which makes the client
        // reconnect, and the second is held open so that no further close follows.
        KyTCPTestPeerServer peer({{QByteArray("x"), KyTCPTestPeerServer::Close},
                                  {QByteArray("y"), KyTCPTestPeerServer::Hold}});
        QVERIFY(peer.start());
        HandlerRun run(m_project.get(), 0, 2, 256, peer.port());
        QVERIFY(run.setup());
        // The list is empty at the first test of the condition, and last() must not be called on
        // it then.
        QVERIFY(run.pollUntil(
            [](const QList<Captured>& r) { return !r.isEmpty() && r.last().record->getPayload() == "y"; }, 5000));

        QList<uint> flags;
        for (const Captured& c : run.records)
            flags.append(c.record->getFlags());
        QCOMPARE(flags, (QList<uint>{0x1, 0x4, 0x16, 0x1, 0x4}));
        // Record 2 is the close and record 3 the new connection. A gap under 500 ms rules out the
        // one-second retry timer.
        QVERIFY(run.records.at(3).atMs - run.records.at(2).atMs < 500);
    }

    // A second client takes a server over: the first is closed and recorded
    // as disconnected, the new one as connected and named in the log.
    void serverTakeoverIsRecorded()
    {
        HandlerRun run(m_project.get(), 1, 2, 256, 0);
        QVERIFY(run.setup());
        // The source was given port 0, so the real port is known only after setup(). The cast
        // holds because the run was created in mode 1.
        const quint16 port = static_cast<KyTCPSocketServerHandler*>(run.handler.get())->serverPort();

        QTcpSocket first;
        first.connectToHost(QHostAddress::LocalHost, port);
        // The system completes the handshake for a listening socket by itself, so this succeeds
        // before the handler is polled. The record of the connection appears in the poll that
        // follows.
        QVERIFY(first.waitForConnected(1000));
        QVERIFY(run.pollUntil([](const QList<Captured>& r) { return HandlerRun::hasFlag(r, 0x1); }, 3000));
        QVERIFY(first.state() == QAbstractSocket::ConnectedState);
        QCOMPARE(run.records.first().record->getFirstPort(), first.localPort());

        QTcpSocket second;
        second.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(second.waitForConnected(1000));
        QVERIFY(run.pollUntil([](const QList<Captured>& r) { return r.size() >= 3; }, 3000));
        // The old client's disconnection must come before the new client's connection. The port in
        // each record tells which of the two it belongs to.
        QCOMPARE(run.records.at(1).record->getFlags(), 0x2u);
        QCOMPARE(run.records.at(1).record->getFirstPort(), first.localPort());
        QCOMPARE(run.records.at(2).record->getFlags(), 0x1u);
        QCOMPARE(run.records.at(2).record->getFirstPort(), second.localPort());
        // One line in all means that the first client's connection was not logged, only the
        // takeover.
        QCOMPARE(run.log.size(), 1);
        QVERIFY2(run.log.first().contains(QStringLiteral("INFO: "))
                     && run.log.first().contains(QString::number(second.localPort())),
                 qPrintable(run.log.first()));
        // The first socket lives on this thread and learns of the close through its event loop,
        // which qWaitFor() runs.
        QVERIFY(QTest::qWaitFor([&first] { return first.state() == QAbstractSocket::UnconnectedState; }, 3000));

        // Data from the second client must still arrive, which shows that the handler reads from
        // the new connection after the takeover.
        second.write("z");
        QVERIFY(second.waitForBytesWritten(1000));
        QVERIFY(run.pollUntil([](const QList<Captured>& r) { return r.last().record->getPayload() == "z"; }, 3000));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
};

QTEST_MAIN(TestKyTCPSocketHandlers)
#include "tst_kytcpsockethandlers.moc"
