// KyGPSSource capture against real peers on 127.0.0.1 and a pseudo
// terminal: a serial receiver with and without a command set (PMTK220
// answered, refused, unanswered), output queued for the capture thread, a
// record read back and live-played out to the receiver, TCP from a socat
// server, UDP datagrams (host names included), a UDP socket source as
// network source, gpsd through gpsfake, the system location service through
// Qt's serialnmea plug-in; peers that go away (TCP, gpsd, a pty), lines
// without end, also in live playback; the set-up failures and the event
// queue's limit.
#include <QtTest/QtTest>

#include "kydatasourceiterator.h"
#include "kygpsdata.h"
#include "kygpssource.h"
#include "kygpssourceprivatedata.h"
#include "kygpstestlogs.h"
#include "kylogdatafile.h"
#include "kyqueue.h"
#include "kyreference.h"
#include "kysession.h"
#include "kytestclock.h"
#include "kytestproject.h"
#include "kytestpty.h"
#include "kytestrecording.h"
#include "kytestthreadwarnings.h"
#include "kyudpsocketsource.h"

#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtNetwork/QUdpSocket>
#include <QtXml/QDomDocument>

#include <memory>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>

namespace {

// "$<body>*<XX>\r\n".
QByteArray sentence(const QString& body)
{
    quint8 sum = 0;
    for (QChar c : body)
        sum ^= quint8(c.toLatin1());
    return "$" + body.toLatin1() + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

// The five sentences of cycle (0 to 2) of the north-east log.
QByteArray cycle(int index)
{
    const QStringList bodies = kyGPSTestLogNorthEast();
    QByteArray bytes;
    for (int i = 0; i < 5; ++i)
        bytes += sentence(bodies.at(index * 5 + i));
    return bytes;
}

QByteArray allCycles()
{
    return cycle(0) + cycle(1) + cycle(2);
}

// While it lives, the resolver of this thread reads path as /etc/hosts: the
// thread moves into a mount namespace of its own (root only; active tells)
// with the file bound over the system's.
struct KyTestHostsFile
{
    explicit KyTestHostsFile(const QString& path)
    {
        const QByteArray file = QFile::encodeName(path);
        active = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && ::mount(file.constData(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
    }
    ~KyTestHostsFile()
    {
        if (active)
            ::umount2("/etc/hosts", MNT_DETACH);
    }
    bool active = false;
};

// The capture hooks called on the test thread.
class HookGPSSource : public KyGPSSource
{
public:
    using KyGPSSource::KyGPSSource;
    using KyGPSSource::captureFrame;
    using KyGPSSource::finishCapture;
    using KyGPSSource::setupSourceForCapture;
    KyGPSSourcePrivateData* priv() const { return d; }

protected:
    ~HookGPSSource() override = default;
};

quint16 freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.localPort();
}

// Up to count fixes from the listener within timeoutMs.
QList<KyReference<KyGPSData>> takeFixes(const KyReference<KyQueue>& queue, int count, int timeoutMs)
{
    QList<KyReference<KyGPSData>> fixes;
    QDeadlineTimer deadline(timeoutMs);
    while (fixes.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        KyRefCountingObjBase* object = queue->get(50);
        if (object)
            fixes << KyReference<KyGPSData>::adopt(static_cast<KyGPSData*>(object));
    }
    return fixes;
}

// True once gpsd on port sends a position report to a watch of its own
// within timeoutMs: gpsd is up, gpsfake has added its receiver and feeds
// it. A port merely taken may be another program's (tests run in parallel).
bool gpsdReports(quint16 port, int timeoutMs)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    if (!probe.waitForConnected(timeoutMs))
        return false;
    probe.write("?WATCH={\"enable\":true,\"json\":true}\n");
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (probe.state() != QAbstractSocket::ConnectedState)
            return false;
        if (!probe.canReadLine() && !probe.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            continue;
        while (probe.canReadLine()) {
            if (probe.readLine().contains("\"class\":\"TPV\""))
                return true;
        }
    }
    return false;
}

} // namespace

class TestKyGPSSourceCapture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt Positioning hides the plug-ins not marked "Testable" (serialnmea
        // among them) when it first lists them inside a QtTest program.
        qunsetenv("QT_QTESTLIB_RUNNING");
    }
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_log.clear();
    }
    void cleanup()
    {
        if (m_project)
            m_project->stop();
        m_project = nullptr;
        m_dir.reset();
    }

    // A serial receiver: the configured rate goes out at the first line;
    // PMTK220 answered "done" passes silently, a refusal or silence names the
    // rate, no command set says it cannot; the lines read while the command
    // set waited still make fixes.
    void serialRateCommands_data()
    {
        QTest::addColumn<int>("commandSet");
        QTest::addColumn<QByteArray>("answer"); // empty: none
        QTest::addColumn<QString>("message");   // empty: none expected
        QTest::newRow("no command set") << 0 << QByteArray()
                                        << "Not possible to set command update rate on this GPS device";
        QTest::newRow("PMTK done") << 1 << QByteArray("$PMTK001,220,3*30\r\n") << "";
        QTest::newRow("PMTK failed") << 1 << QByteArray("$PMTK001,220,2*31\r\n")
                                     << "ERROR: failed to set update rate to 100 ms";
        QTest::newRow("PMTK silent") << 1 << QByteArray() << "ERROR: failed to set update rate to 100 ms";
    }
    void serialRateCommands()
    {
        QFETCH(int, commandSet);
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        KyTestPty pty;
        QVERIFY(!pty.slaveName().isEmpty());
        KyReference<KyGPSSource> source = addSource(QStringLiteral("RS232://") + pty.slaveName());
        source->setProprietaryCommandSet(commandSet);
        source->setUpdateRateInMs(100);
        QSignalSpy lines(source.get(), &KyGPSSource::nmeaLineReceived);
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY2(kyTestArm(m_project.get()), qPrintable(m_log.join('\n')));
        // The first fix comes once the capture clock has passed one update
        // interval.
        QTest::qWait(200);

        QVERIFY(pty.write(cycle(0)));
        if (commandSet == 1) {
            QVERIFY(pty.read(1, 3000).startsWith("$PMTK220,100*"));
            // Read while the command set waits for its answer (it gives up
            // after 100 ms of silence).
            QVERIFY(pty.write(cycle(1)));
            if (!answer.isEmpty())
                QVERIFY(pty.write(answer));
        } else {
            QTest::qWait(150);
            QVERIFY(pty.write(cycle(1)));
        }
        QTest::qWait(150);
        QVERIFY(pty.write(cycle(2)));
        const QList<KyReference<KyGPSData>> fixes = takeFixes(listener, 2, 8000);
        QVERIFY2(fixes.size() >= 2, qPrintable(m_log.join('\n')));
        QCOMPARE(fixes.first()->getLatitude() > 48.1, true);
        QTRY_VERIFY(lines.size() >= 15);
        // The rate is applied once per capture.
        const QStringList rateLines = m_log.filter(QStringLiteral("update rate"));
        if (message.isEmpty())
            QVERIFY2(rateLines.isEmpty(), qPrintable(rateLines.join('\n')));
        else
            QCOMPARE(rateLines, QStringList{QStringLiteral("(%1) %2").arg(source->getObjectText(), message)});
        source->releaseDataQueue(listener);
    }

    // Output queued from the GUI thread goes out through the capture thread;
    // with no connection open nothing is queued.
    void queuedOutputReachesReceiver()
    {
        KyTestPty pty;
        KyReference<KyGPSSource> source = addSource(QStringLiteral("RS232://") + pty.slaveName());
        QVERIFY(!source->queueNMEAOutput("$PMTK000*32\r\n"));
        QVERIFY2(kyTestArm(m_project.get()), qPrintable(m_log.join('\n')));
        QVERIFY(pty.write(cycle(0))); // the first line applies the rate (no command set: a log line)
        QTRY_VERIFY(source->getNMEADevice());
        QVERIFY(source->queueNMEAOutput("$PMTK000*32\r\n"));
        QVERIFY(source->queueNMEAOutput("$PMTK605*31\r\n"));
        QCOMPARE(pty.read(2, 3000), QByteArray("$PMTK000*32\r\n$PMTK605*31\r\n"));
    }

    // A serial capture recorded: the log and its side stream give back the
    // fixes with their sentences (and the bytes of a receiver's binary frame
    // between them, as they came); live-played, the lines go out to the
    // receiver again as recorded, each ended by CR LF, and the fixes reach
    // the listener.
    void recordReadBackAndLivePlay_data()
    {
        QTest::addColumn<QByteArray>("frame"); // sent after each cycle's first sentence
        QTest::newRow("sentences") << QByteArray();
        QTest::newRow("a binary frame between sentences") << QByteArray("\xb5\x62\x01\x07\x00\xff\xfe\x80\xc3", 9);
    }
    void recordReadBackAndLivePlay()
    {
        QFETCH(QByteArray, frame);
        KyTestPty pty;
        KyReference<KyGPSSource> source = addSource(QStringLiteral("RS232://") + pty.slaveName());
        source->setUpdateRateInMs(100);
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY(kyTestArmAndRecord(m_project.get()));
        for (int i = 0; i < 3; ++i) {
            QByteArray bytes = cycle(i);
            if (!frame.isEmpty())
                bytes.insert(bytes.indexOf('\n') + 1, frame + "\r\n");
            QVERIFY(pty.write(bytes));
            QTest::qWait(150);
        }
        const QList<KyReference<KyGPSData>> captured = takeFixes(listener, 2, 5000);
        QVERIFY(captured.size() >= 2);
        QTest::qWait(300);
        source->releaseDataQueue(listener);
        const QString path = kyTestStopAndGetLogPath(m_project.get(), source.get());
        QVERIFY(path.endsWith(QStringLiteral(".gps")));
        QFile side(path + QStringLiteral(".data"));
        QVERIFY(side.open(QIODevice::ReadOnly));
        QDataStream header(&side);
        header.setVersion(12);
        qint64 magic = 0;
        QString text;
        header >> magic >> text;
        QCOMPARE(quint64(magic), KyGPSSource::DataMagic);
        QCOMPARE(text, QStringLiteral("GPS packet data log file"));

        KySession* session = m_project->getCurrentSession();
        KyReference<KyLogDataFile> file = kyTestLogFile(session, source.get());
        KyReference<KyDataSourceIterator> it = source->startIterate(file.get());
        QVERIFY(it);
        QList<QByteArray> recorded;
        while (KyReference<KyData> data = it->nextData())
            recorded << static_cast<KyGPSData*>(data.get())->getNMEABytes();
        QVERIFY(recorded.size() >= captured.size());
        for (int i = 0; i < captured.size(); ++i)
            QCOMPARE(recorded.at(i), captured.at(i)->getNMEABytes());
        QVERIFY(recorded.first().startsWith("$GPGGA"));
        QCOMPARE(recorded.join('\n').contains("\n" + frame + "\n"), !frame.isEmpty());

        pty.clearReceived();
        KyReference<KyQueue> live(source->acquireDataQeue());
        m_project->setPlaybackMode(KyDataSource::LivePlayback);
        QVERIFY(m_project->playSession(session));
        QByteArray played; // every recorded line, in order
        for (const QByteArray& text : recorded)
            played += text + "\r\n";
        played.replace('\n', "\r\n").replace("\r\r\n", "\r\n");
        const QByteArray out = pty.read(played.count('\n'), 5000);
        QCOMPARE(out.left(played.size()), played);
        QVERIFY(!out.contains("\r\r\n"));
        QCOMPARE(out.count("\r\n"), out.count('\n'));
        QVERIFY(!takeFixes(live, 1, 5000).isEmpty());
        source->releaseDataQueue(live);
        m_project->stop();
    }

    // TCP from a socat server that sends three cycles apart: every line
    // arrives, and fixes come of them.
    void tcpFromSocat()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
            QSKIP("socat is not installed");
        QFile c0(m_dir->filePath(QStringLiteral("c0"))), c1(m_dir->filePath(QStringLiteral("c1"))),
            c2(m_dir->filePath(QStringLiteral("c2")));
        for (auto [file, i] : {std::pair<QFile*, int>{&c0, 0}, {&c1, 1}, {&c2, 2}}) {
            QVERIFY(file->open(QIODevice::WriteOnly));
            file->write(cycle(i));
            file->close();
        }
        const quint16 port = freeTcpPort();
        QProcess socat;
        socat.setWorkingDirectory(m_dir->path());
        socat.start(QStringLiteral("socat"),
                    {QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port),
                     QStringLiteral("SYSTEM:cat c0; sleep 0.2; cat c1; sleep 0.2; cat c2; sleep 5")});
        QVERIFY(socat.waitForStarted(5000));
        QVERIFY(QTest::qWaitFor([port] {
            QTcpServer probe;
            return !probe.listen(QHostAddress::LocalHost, port);
        }, 5000));

        KyReference<KyGPSSource> source = addSource(QStringLiteral("TCP://127.0.0.1:%1").arg(port));
        source->setUpdateRateInMs(100);
        QSignalSpy lines(source.get(), &KyGPSSource::nmeaLineReceived);
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY2(kyTestArm(m_project.get()), qPrintable(m_log.join('\n')));
        QVERIFY(takeFixes(listener, 2, 5000).size() >= 2);
        QTRY_COMPARE(lines.size(), 15);
        QCOMPARE(lines.first().first().toString(), QString::fromLatin1(cycle(0).left(cycle(0).indexOf('\n') + 1)));
        source->releaseDataQueue(listener);
        m_project->stop();
        socat.kill();
        socat.waitForFinished(3000);
    }

    // A connection that sends nothing holds the capture for its time-out
    // instead of returning at once; a line that arrives meanwhile is read.
    void tcpWaitsForData()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        KyReference<HookGPSSource> source(
            new HookGPSSource(nullptr, QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()), QString()));
        KyReference<KyTestClock> clock(new KyTestClock);
        QVERIFY(source->setupSourceForCapture());
        QVERIFY(server.waitForNewConnection(3000));
        QTcpSocket* peer = server.nextPendingConnection();
        bool flag = false;
        QElapsedTimer took;
        took.start();
        QVERIFY(!source->captureFrame(300, clock.get(), flag));
        QVERIFY2(took.elapsed() >= 250, qPrintable(QString::number(took.elapsed())));

        QSignalSpy lines(source.get(), &KyGPSSource::nmeaLineReceived);
        peer->write(cycle(0).left(40));
        peer->waitForBytesWritten(1000);
        source->captureFrame(200, clock.get(), flag);
        QCOMPARE(lines.size(), 0); // a partial line waits for its end
        peer->write(cycle(0).mid(40));
        peer->waitForBytesWritten(1000);
        source->captureFrame(200, clock.get(), flag);
        QCOMPARE(lines.size(), 5);
        source->finishCapture();
        QVERIFY(!source->getNMEADevice());
    }

    // UDP binds the address's host. A datagram's end ends a line: a
    // sentence without CR LF is a line, a line split over two datagrams is
    // two. A line that begins with NUL bytes keeps them. eTesta reads lines
    // but makes no record.
    void udpDatagrams_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QList<QByteArray>>("datagrams");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("fixes");
        const QByteArray gga = cycle(0).left(cycle(0).indexOf('\n') + 1);
        const QByteArray bare = gga.left(gga.size() - 2);
        const QByteArray nul("\0\0junk\r\n", 8);
        const auto text = [](const QByteArray& b) { return QString::fromUtf8(b.constData(), b.size()); };
        QTest::newRow("sentence and line end") << "udp" << QList<QByteArray>{gga} << QStringList{text(gga)} << 1;
        QTest::newRow("sentence without line end")
            << "udp" << QList<QByteArray>{bare} << QStringList{text(bare)} << 1;
        QTest::newRow("line split over two datagrams")
            << "udp" << QList<QByteArray>{gga.left(20), gga.mid(20)} << QStringList{text(gga.left(20)), text(gga.mid(20))}
            << 0;
        QTest::newRow("NUL first") << "udp" << QList<QByteArray>{nul, gga} << QStringList{text(nul), text(gga)} << 1;
        QTest::newRow("etesta") << "ETESTA" << QList<QByteArray>{gga} << QStringList() << 0;
    }
    void udpDatagrams()
    {
        QFETCH(QString, scheme);
        QFETCH(QList<QByteArray>, datagrams);
        QFETCH(QStringList, lines);
        QFETCH(int, fixes);
        const quint16 port = freeUdpPort();
        KyReference<HookGPSSource> source(
            new HookGPSSource(nullptr, QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port), QString()));
        source->setUpdateRateInMs(50);
        KyReference<KyTestClock> clock(new KyTestClock);
        QVERIFY(source->setupSourceForCapture());
        auto* socket = qobject_cast<QUdpSocket*>(source->getNMEADevice());
        QVERIFY(socket);
        QCOMPARE(socket->localAddress(), QHostAddress(QHostAddress::LocalHost));

        QSignalSpy received(source.get(), &KyGPSSource::nmeaLineReceived);
        QUdpSocket sender;
        qint64 bytes = 0;
        for (const QByteArray& datagram : qAsConst(datagrams)) {
            sender.writeDatagram(datagram, QHostAddress::LocalHost, port);
            bytes += datagram.size();
        }
        clock->setNow(2000000);
        bool flag = false;
        QList<KyReference<KyData>> records;
        QDeadlineTimer deadline(3000);
        while (source->priv()->receivedChars.loadRelaxed() < bytes && !deadline.hasExpired()) {
            if (KyReference<KyData> r = source->captureFrame(100, clock.get(), flag))
                records << r;
        }
        if (KyReference<KyData> r = source->captureFrame(0, clock.get(), flag))
            records << r;
        QCOMPARE(source->priv()->receivedChars.loadRelaxed(), bytes);
        QCOMPARE(records.size(), fixes);
        QStringList got;
        for (const QList<QVariant>& signal : qAsConst(received))
            got << signal.first().toString();
        QCOMPARE(got, lines);
        if (fixes)
            QVERIFY(static_cast<KyGPSData*>(records.first().get())->getNMEAData().startsWith(lines.first().trimmed()));
        source->finishCapture();
    }

    // A UDP host given by name listens on the address the name stands for,
    // not everywhere; a name of another host is refused as its address is.
    // The names come from a hosts file of the test's own, so that no name
    // server is asked.
    void udpHostNames_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("bound"); // empty: refused like `refusedAs`
        QTest::addColumn<QString>("refusedAs");
        QTest::newRow("localhost") << "localhost" << "127.0.0.1" << "";
        QTest::newRow("name of a local address") << "ky-local-gps" << "127.0.0.1" << "";
        QTest::newRow("name of a foreign address") << "ky-foreign-gps" << "" << "192.0.2.1";
    }
    void udpHostNames()
    {
        QFETCH(QString, host);
        QFETCH(QString, bound);
        QFETCH(QString, refusedAs);
        QFile hosts(m_dir->filePath(QStringLiteral("hosts")));
        QVERIFY(hosts.open(QIODevice::WriteOnly));
        hosts.write("127.0.0.1 localhost\n127.0.0.1 ky-local-gps\n192.0.2.1 ky-foreign-gps\n");
        hosts.close();
        const KyTestHostsFile hostsFile(hosts.fileName());
        if (!hostsFile.active)
            QSKIP("a hosts file of the test's own needs a mount namespace (root)");
        const quint16 port = freeUdpPort();
        const auto setUp = [port](const QString& name, QStringList& log) {
            KyReference<HookGPSSource> source(
                new HookGPSSource(nullptr, QStringLiteral("udp://%1:%2").arg(name).arg(port), QString()));
            QObject::connect(source.get(), &KyComponent::newLogMessage, [&log](const QString& m) { log << m; });
            if (!source->setupSourceForCapture())
                return KyReference<HookGPSSource>();
            return source;
        };
        QStringList log;
        KyReference<HookGPSSource> source = setUp(host, log);
        if (!bound.isEmpty()) {
            QVERIFY2(source, qPrintable(log.join('\n')));
            auto* socket = qobject_cast<QUdpSocket*>(source->getNMEADevice());
            QVERIFY(socket);
            QCOMPARE(socket->localAddress(), QHostAddress(bound));
            source->finishCapture();
            return;
        }
        QVERIFY(!source);
        QStringList literalLog;
        QVERIFY(!setUp(refusedAs, literalLog));
        QCOMPARE(log.size(), 1);
        QCOMPARE(literalLog.size(), 1);
        // The same text after the source's name (which holds the address).
        const auto message = [](const QString& line) { return line.mid(line.indexOf(QLatin1String("ERROR: "))); };
        QVERIFY(message(log.first()).startsWith(QStringLiteral("ERROR: error binding UDP port: ")));
        QCOMPARE(message(log.first()), message(literalLog.first()));
    }

    // The bytes of one line are bounded: a peer that never ends a line
    // costs at most 4 KiB, the rest is dropped with one warning per burst,
    // and the capture goes on with the next lines.
    void linesAreBounded()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        KyReference<HookGPSSource> source(
            new HookGPSSource(nullptr, QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()), QString()));
        source->setUpdateRateInMs(50);
        QStringList log;
        connect(source.get(), &KyComponent::newLogMessage, this, [&log](const QString& m) { log << m; });
        QSignalSpy lines(source.get(), &KyGPSSource::nmeaLineReceived);
        KyReference<KyTestClock> clock(new KyTestClock);
        QVERIFY(source->setupSourceForCapture());
        QVERIFY(server.waitForNewConnection(3000));
        QTcpSocket* peer = server.nextPendingConnection();
        bool flag = false;
        QList<KyReference<KyData>> records;
        // Sends bytes while the capture reads, until it has taken them all.
        const auto send = [&](const QByteArray& bytes) {
            const qint64 until = source->priv()->receivedChars.loadRelaxed() + source->priv()->lines.droppedBytes()
                + source->priv()->lines.pendingSize() + bytes.size();
            peer->write(bytes);
            QDeadlineTimer deadline(10000);
            while (!deadline.hasExpired()
                   && source->priv()->receivedChars.loadRelaxed() + source->priv()->lines.droppedBytes()
                           + source->priv()->lines.pendingSize()
                       < until) {
                peer->waitForBytesWritten(10);
                if (KyReference<KyData> r = source->captureFrame(10, clock.get(), flag))
                    records << r;
            }
            while (KyReference<KyData> r = source->captureFrame(10, clock.get(), flag))
                records << r;
        };
        const QByteArray burst(1 << 20, 'x');
        send(burst);
        QCOMPARE(lines.size(), 0);
        QCOMPARE(source->priv()->lines.pendingSize(), 4096);
        QCOMPARE(log.filter(QStringLiteral("WARNING: GPS line longer than 4096 bytes")).size(), 1);
        // The line end ends the cut line; a cycle after it makes a fix.
        clock->setNow(2000000);
        send("\r\n" + cycle(0));
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.first().first().toString().size(), 4096);
        QCOMPARE(records.size(), 1);
        QCOMPARE(log.filter(QStringLiteral("WARNING")).size(), 1);
        // A new burst warns again.
        send(burst.left(5000) + "\n");
        QCOMPARE(log.filter(QStringLiteral("WARNING: GPS line longer than 4096 bytes")).size(), 2);
        source->finishCapture();
    }

    // A peer that goes away (the TCP peer closes, gpsd ends, the far end of
    // the serial line closes) ends the capture: the lines it sent still
    // count, one "ERROR: GPS device <address> closed: <reason>" and one
    // abort follow, and the capture then waits out its time-outs instead of
    // turning. A silent peer keeps the wait and no error comes.
    void peerGoesAway_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("closes");
        QTest::newRow("tcp peer closes") << "tcp" << true;
        QTest::newRow("gpsd ends") << "gpsd" << true;
        QTest::newRow("pty far end closes") << "pty" << true;
        QTest::newRow("tcp peer silent") << "tcp" << false;
        QTest::newRow("pty silent") << "pty" << false;
    }
    void peerGoesAway()
    {
        QFETCH(QString, kind);
        QFETCH(bool, closes);
        QTcpServer server;
        KyTestPty pty;
        QProcess gpsd;
        QString address;
        if (kind == QLatin1String("gpsd")) {
            if (QStandardPaths::findExecutable(QStringLiteral("gpsd"), {QStringLiteral("/usr/sbin")}).isEmpty())
                QSKIP("gpsd is not installed");
            const quint16 port = freeTcpPort();
            gpsd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            gpsd.start(QStringLiteral("/usr/sbin/gpsd"), {QStringLiteral("-N"), QStringLiteral("-n"), QStringLiteral("-b"),
                                                         QStringLiteral("-S"), QString::number(port), pty.slaveName()});
            QVERIFY(gpsd.waitForStarted(5000));
            QVERIFY(QTest::qWaitFor([port] {
                QTcpServer probe;
                return !probe.listen(QHostAddress::LocalHost, port);
            }, 10000));
            address = QStringLiteral("gpsd://127.0.0.1:%1").arg(port);
        } else if (kind == QLatin1String("tcp")) {
            QVERIFY(server.listen(QHostAddress::LocalHost, 0));
            address = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
        } else {
            address = QStringLiteral("RS232://") + pty.slaveName();
        }
        KyReference<HookGPSSource> source(new HookGPSSource(nullptr, address, QString()));
        source->setUpdateRateInMs(50);
        QStringList log;
        connect(source.get(), &KyComponent::newLogMessage, this, [&log](const QString& m) { log << m; });
        QSignalSpy aborts(source.get(), &KyDataSource::abort);
        QSignalSpy lines(source.get(), &KyGPSSource::nmeaLineReceived);
        KyReference<KyTestClock> clock(new KyTestClock);
        QVERIFY2(source->setupSourceForCapture(), qPrintable(log.join('\n')));
        QTcpSocket* peer = nullptr;
        // A last sentence without line end, cut off by the close.
        const QByteArray last = sentence(QStringLiteral("GPTXT,01,01,02,BYE"));
        if (kind == QLatin1String("tcp")) {
            QVERIFY(server.waitForNewConnection(3000));
            peer = server.nextPendingConnection();
            peer->write(cycle(0) + last.left(last.size() - 2));
            peer->waitForBytesWritten(1000);
        } else if (kind == QLatin1String("pty")) {
            QVERIFY(pty.write(cycle(0)));
        }
        bool flag = false;
        const int wanted = kind == QLatin1String("gpsd") ? 0 : 5;
        QDeadlineTimer deadline(5000);
        // gpsd's greeting (its version) comes first.
        while (!deadline.hasExpired()
               && (lines.size() < wanted || source->priv()->receivedChars.loadRelaxed() == 0))
            source->captureFrame(50, clock.get(), flag);
        QVERIFY2(lines.size() >= wanted && source->priv()->receivedChars.loadRelaxed() > 0,
                 qPrintable(log.join('\n')));
        if (closes) {
            if (peer)
                peer->close();
            else if (gpsd.state() == QProcess::Running)
                gpsd.terminate();
            else
                pty.closeMaster();
            if (gpsd.state() == QProcess::Running)
                QVERIFY(gpsd.waitForFinished(5000));
        }
        QElapsedTimer took;
        took.start();
        for (int i = 0; i < 6; ++i)
            source->captureFrame(100, clock.get(), flag);
        const qint64 ms = took.elapsed();
        QVERIFY2(ms >= 450, qPrintable(QString::number(ms)));
        const QStringList errors = log.filter(QStringLiteral("ERROR"));
        if (!closes) {
            QCOMPARE(errors, QStringList());
            QCOMPARE(aborts.count(), 0);
        } else {
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().contains(QStringLiteral("ERROR: GPS device %1 closed: ").arg(address)),
                     qPrintable(errors.first()));
            QCOMPARE(aborts.count(), 1);
            if (kind == QLatin1String("tcp"))
                QCOMPARE(lines.last().first().toString(), QString::fromLatin1(last.left(last.size() - 2)));
        }
        source->finishCapture();
        if (gpsd.state() == QProcess::Running) {
            gpsd.terminate();
            gpsd.waitForFinished(5000);
        }
    }

    // Live playback of a serial recording out to a peer that goes away (the
    // TCP peer closes, gpsd ends, the pty's far end closes) while records
    // are still due: one "ERROR: GPS device <address> closed: <reason>", one
    // abort, and the project's stop after it is prompt. A UDP source has no
    // receiver: one warning, no error, and the live playback goes on until
    // stopped. No device is used from another thread than its own.
    void livePlaybackPeerGoesAway_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("tcp peer closes") << "tcp";
        QTest::newRow("gpsd ends") << "gpsd";
        QTest::newRow("pty far end closes") << "pty";
        QTest::newRow("udp without receiver") << "udp";
    }
    void livePlaybackPeerGoesAway()
    {
        QFETCH(QString, kind);
        const QString gpsdPath = QStandardPaths::findExecutable(QStringLiteral("gpsd"), {QStringLiteral("/usr/sbin")});
        if (kind == QLatin1String("gpsd") && gpsdPath.isEmpty())
            QSKIP("gpsd is not installed");
        KyTestThreadWarnings warnings;
        // The recording: a fix every 150 ms for 1.5 s.
        KyTestPty recorder;
        KyReference<KyGPSSource> source = addSource(QStringLiteral("RS232://") + recorder.slaveName());
        source->setUpdateRateInMs(100);
        QVERIFY2(kyTestArmAndRecord(m_project.get()), qPrintable(m_log.join('\n')));
        for (int i = 0; i < 10; ++i) {
            QVERIFY(recorder.write(cycle(i % 3)));
            QTest::qWait(150);
        }
        QVERIFY(!kyTestStopAndGetLogPath(m_project.get(), source.get()).isEmpty());
        KySession* session = m_project->getCurrentSession();
        int recorded = 0;
        KyReference<KyDataSourceIterator> it = source->startIterate(kyTestLogFile(session, source.get()).get());
        while (it && it->nextData())
            ++recorded;
        QVERIFY2(recorded >= 6, qPrintable(QString::number(recorded)));

        QTcpServer server;
        KyTestPty pty;
        QProcess gpsd;
        QString address;
        if (kind == QLatin1String("tcp")) {
            QVERIFY(server.listen(QHostAddress::LocalHost, 0));
            address = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
        } else if (kind == QLatin1String("gpsd")) {
            const quint16 port = freeTcpPort();
            gpsd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            gpsd.start(gpsdPath, {QStringLiteral("-N"), QStringLiteral("-n"), QStringLiteral("-b"), QStringLiteral("-S"),
                                  QString::number(port), pty.slaveName()});
            QVERIFY(gpsd.waitForStarted(5000));
            QVERIFY(QTest::qWaitFor([port] {
                QTcpServer probe;
                return !probe.listen(QHostAddress::LocalHost, port);
            }, 10000));
            address = QStringLiteral("gpsd://127.0.0.1:%1").arg(port);
        } else if (kind == QLatin1String("pty")) {
            address = QStringLiteral("RS232://") + pty.slaveName();
        } else {
            address = QStringLiteral("UDP://127.0.0.1:%1").arg(freeUdpPort());
        }
        source->setDeviceAddress(address, QString());
        m_log.clear();
        QSignalSpy aborts(source.get(), &KyDataSource::abort);
        m_project->setPlaybackMode(KyDataSource::LivePlayback);
        QVERIFY(m_project->playSession(session));

        // The peer takes the first record's sentences, then goes away.
        QTcpSocket* peer = nullptr;
        if (kind == QLatin1String("tcp")) {
            QVERIFY(server.waitForNewConnection(5000));
            peer = server.nextPendingConnection();
            QVERIFY(QTest::qWaitFor([peer] { return peer->waitForReadyRead(10); }, 5000));
            peer->close();
            server.close();
        } else if (kind == QLatin1String("pty")) {
            QVERIFY(!pty.read(1, 5000).isEmpty());
            pty.closeMaster();
        } else if (kind == QLatin1String("gpsd")) {
            QTest::qWait(400);
            gpsd.terminate();
            QVERIFY(gpsd.waitForFinished(5000));
        }
        QElapsedTimer gone;
        gone.start();
        const QString closed = QStringLiteral("ERROR: GPS device %1 closed: ").arg(address);
        if (kind == QLatin1String("udp")) {
            // Every record is due by then.
            QTest::qWait(1800);
            QVERIFY2(m_log.filter(QStringLiteral("ERROR")).isEmpty(), qPrintable(m_log.join('\n')));
            QCOMPARE(m_log.filter(QStringLiteral("WARNING")).size(), 1);
            QVERIFY2(m_log.filter(QStringLiteral("WARNING")).first().contains(
                         QStringLiteral("GPS device %1 has no receiver").arg(address)),
                     qPrintable(m_log.join('\n')));
            QCOMPARE(aborts.count(), 0);
            QElapsedTimer stopping;
            stopping.start();
            m_project->stop();
            QVERIFY2(stopping.elapsed() < 1000, qPrintable(QString::number(stopping.elapsed())));
        } else {
            // Seen, said, and the project stopped on the abort.
            QVERIFY2(QTest::qWaitFor([&] { return !m_log.filter(closed).isEmpty() && source->isIdle(); }, 5000),
                     qPrintable(m_log.join('\n')));
            QVERIFY2(gone.elapsed() < 1500, qPrintable(QString::number(gone.elapsed())));
            // Whatever records were still due.
            QTest::qWait(1500);
            const QStringList errors = m_log.filter(QStringLiteral("ERROR"));
            QVERIFY2(errors.size() == 1 && errors.first().contains(closed), qPrintable(m_log.join('\n')));
            QCOMPARE(aborts.count(), 1);
        }
        QVERIFY2(warnings.seen().isEmpty(), qPrintable(warnings.seen().join('\n')));
        if (gpsd.state() == QProcess::Running) {
            gpsd.terminate();
            gpsd.waitForFinished(5000);
        }
    }

    // A live write that no capture thread serves any more (the live playback
    // ended) gives up at once instead of waiting out the record's delay,
    // which a stop would wait for.
    void liveWriteAfterThePlaybackEnded()
    {
        KyTestPty pty;
        KyReference<HookGPSSource> source(new HookGPSSource(nullptr, QStringLiteral("RS232://") + pty.slaveName(), QString()));
        QVERIFY(source->setupSourceForCapture());
        QElapsedTimer took;
        took.start();
        QString error;
        source->priv()->writeLiveOutput("$GPTXT*00\r\n", 5000, error);
        QVERIFY2(took.elapsed() < 500, qPrintable(QString::number(took.elapsed())));
        source->finishCapture();
    }

    // A UDP socket source as network source: its payloads are datagrams,
    // each ending a line; the GPS address is not bound.
    // gpsd cannot read through a network source: set-up refuses it.
    void networkSource()
    {
        const quint16 port = freeUdpPort();
        KyReference<KyUDPSocketSource> udp(new KyUDPSocketSource(m_project.get()));
        udp->setSocketMode(1);
        udp->setListenAddress(QStringLiteral("127.0.0.1"));
        udp->setSocketPort(port);
        m_project->addDataSource(udp.get());
        const quint16 gpsPort = freeUdpPort();
        KyReference<KyGPSSource> source = addSource(QStringLiteral("udp://127.0.0.1:%1").arg(gpsPort));
        QCOMPARE(source->getNetworkSourceList().size(), 2);
        source->setNetworkSourceIndex(1);
        QCOMPARE(source->getNetworkSource().get(), static_cast<KyDataSource*>(udp.get()));
        QVERIFY(source->getObjectText().startsWith(QStringLiteral("GPS @ ")));
        source->setUpdateRateInMs(50);
        QSignalSpy lines(source.get(), &KyGPSSource::nmeaLineReceived);
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY2(kyTestArm(m_project.get()), qPrintable(m_log.join('\n')));
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress(QHostAddress::LocalHost), gpsPort));

        QUdpSocket sender;
        for (int i = 0; i < 3; ++i) {
            // The first cycle's last sentence has no CR LF: the datagram ends it.
            sender.writeDatagram(i == 0 ? cycle(0).chopped(2) : cycle(i), QHostAddress::LocalHost, port);
            QTest::qWait(120);
        }
        QVERIFY(!takeFixes(listener, 1, 3000).isEmpty());
        QTRY_COMPARE(lines.size(), 15);
        const QByteArray first = cycle(0);
        QCOMPARE(lines.first().first().toString(), QString::fromLatin1(first.left(first.indexOf('\n') + 1)));
        QCOMPARE(lines.at(4).first().toString(),
                 QString::fromLatin1(first.mid(first.lastIndexOf('\n', first.size() - 2) + 1).chopped(2)));
        QCOMPARE(lines.at(5).first().toString(), QString::fromLatin1(cycle(1).left(cycle(1).indexOf('\n') + 1)));
        source->releaseDataQueue(listener);
        m_project->stop();
        QTRY_VERIFY(m_project->getCurrentState() != KyProject::Armed);

        // The project element names the network source; a second pass of
        // loading finds it again.
        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("source"));
        source->save(doc, element);
        QCOMPARE(element.attribute(QStringLiteral("network_source")), QString::number(udp->getObjectID()));
        KyReference<KyGPSSource> loaded(new KyGPSSource(m_project.get()));
        loaded->load(m_project.get(), element);
        loaded->delayLoad(m_project.get(), element);
        QCOMPARE(loaded->getNetworkSource().get(), static_cast<KyDataSource*>(udp.get()));

        source->setNetworkAddress(QStringLiteral("gpsd://127.0.0.1:%1").arg(freeTcpPort()));
        m_log.clear();
        QVERIFY(!kyTestArm(m_project.get(), 1500));
        QTRY_VERIFY(!m_log.filter(QStringLiteral("ERROR: ")).isEmpty());
        m_project->stop();

        // Removed from the project, the socket source leaves the list; the
        // GPS source keeps its reference.
        QSignalSpy changed(source.get(), &KyComponent::propertyChanged);
        m_project->removeDataSource(udp.get());
        QVERIFY(changed.contains(QVariantList{QStringLiteral("networkSource")}));
        QCOMPARE(source->getNetworkSourceIndex(), 0);
        QCOMPARE(source->getNetworkSourceList(), QStringList{QStringLiteral("Direct connection")});
        QVERIFY(source->getObjectText().startsWith(QStringLiteral("GPS @ ")));
    }

    // gpsd sends reports only to a client that asks: the source asks at
    // set-up and says it is done when the capture ends; a TCP capture writes
    // nothing.
    void gpsdWatchRequests_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QByteArray>("atSetup");
        QTest::addColumn<QByteArray>("atFinish");
        QTest::newRow("gpsd") << "gpsd" << QByteArray("?WATCH={\"enable\":true,\"json\":true}\n")
                              << QByteArray("?WATCH={\"enable\":false}\n");
        QTest::newRow("tcp") << "tcp" << QByteArray() << QByteArray();
    }
    void gpsdWatchRequests()
    {
        QFETCH(QString, scheme);
        QFETCH(QByteArray, atSetup);
        QFETCH(QByteArray, atFinish);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        KyReference<HookGPSSource> source(new HookGPSSource(
            nullptr, QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(server.serverPort()), QString()));
        QVERIFY(source->setupSourceForCapture());
        QVERIFY(server.waitForNewConnection(3000));
        QTcpSocket* peer = server.nextPendingConnection();
        peer->waitForReadyRead(atSetup.isEmpty() ? 200 : 3000);
        QCOMPARE(peer->readAll(), atSetup);
        source->finishCapture();
        peer->waitForReadyRead(atFinish.isEmpty() ? 200 : 3000);
        QCOMPARE(peer->readAll(), atFinish);
    }

    // gpsd through gpsfake replaying an NMEA log: the source asks for
    // reports and turns them into fixes.
    void gpsdThroughGpsfake()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gpsfake")).isEmpty())
            QSKIP("gpsfake is not installed");
        QFile log(m_dir->filePath(QStringLiteral("drive.nmea")));
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write(allCycles());
        log.close();
        const quint16 port = freeTcpPort();
        QProcess gpsfake;
        // gpsfake ends its gpsd on an interrupt, not on a plain SIGTERM; a
        // failed check must not leave the daemon behind.
        struct Interrupt
        {
            QProcess& process;
            ~Interrupt()
            {
                if (process.state() == QProcess::NotRunning)
                    return;
                ::kill(pid_t(process.processId()), SIGINT);
                if (!process.waitForFinished(10000))
                    process.kill();
            }
        } interrupt{gpsfake};
        gpsfake.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        gpsfake.start(QStringLiteral("gpsfake"),
                      {QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("0.05"), QStringLiteral("-P"),
                       QString::number(port), log.fileName()});
        QVERIFY(gpsfake.waitForStarted(5000));
        // The source connects once gpsd reports to a watch of the test's
        // own, not as soon as something holds the port.
        QVERIFY(QTest::qWaitFor([port] {
            QTcpServer probe;
            return !probe.listen(QHostAddress::LocalHost, port);
        }, 15000));
        bool reporting = false;
        for (QDeadlineTimer ready(30000); !reporting && !ready.hasExpired();)
            reporting = gpsdReports(port, 2000);
        QVERIFY2(reporting, "gpsd through gpsfake sends no reports");

        KyReference<KyGPSSource> source = addSource(QStringLiteral("GPSD://127.0.0.1:%1").arg(port));
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY2(kyTestArm(m_project.get(), 8000), qPrintable(m_log.join('\n')));
        // The first fixes may come before gpsd has a position.
        KyReference<KyGPSData> fix;
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired() && (!fix || fix->getLatitude() == 0)) {
            const QList<KyReference<KyGPSData>> fixes = takeFixes(listener, 1, 1000);
            if (!fixes.isEmpty())
                fix = fixes.first();
        }
        QVERIFY2(fix, qPrintable(m_log.join('\n')));
        QVERIFY2(qAbs(fix->getLatitude() - 48.12) < 0.02, qPrintable(QString::number(fix->getLatitude())));
        QVERIFY2(qAbs(fix->getLongitude() - 11.52) < 0.02, qPrintable(QString::number(fix->getLongitude())));
        source->releaseDataQueue(listener);
        m_project->stop();
    }

    // The system location service through Qt's serialnmea plug-in on a
    // pseudo terminal.
    void systemService()
    {
        KyTestPty pty;
        qputenv("QT_NMEA_SERIAL_PORT", pty.slaveName().toLocal8Bit());
        KyReference<KyGPSSource> source = addSource(QStringLiteral("SYSTEM://service@local"));
        const int index = source->getLocationSensorList().indexOf(QStringLiteral("serialnmea"));
        if (index < 0)
            QSKIP("Qt's serialnmea position plug-in is missing");
        source->setLocationSensorIndex(index);
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY2(kyTestArm(m_project.get()), qPrintable(m_log.join('\n')));
        QList<KyReference<KyGPSData>> fixes;
        for (int round = 0; round < 20 && fixes.isEmpty(); ++round) {
            pty.write(allCycles());
            fixes = takeFixes(listener, 1, 300);
        }
        QVERIFY(!fixes.isEmpty());
        QVERIFY(qAbs(fixes.first()->getLatitude() - 48.11) < 0.02);
        source->releaseDataQueue(listener);
        m_project->stop();
        qunsetenv("QT_NMEA_SERIAL_PORT");
    }

    void setupFailures_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown scheme") << "http://h:1" << "ERROR: not supported protocol \"http\"";
        QTest::newRow("missing port") << "RS232:///dev/ky-no-such-tty" << "ERROR: failed to open RS232 device: ";
        QTest::newRow("no tcp peer") << "tcp://127.0.0.1:%1" << "ERROR: timeout connecting to host 127.0.0.1:%1";
        QTest::newRow("no gpsd") << "gpsd://127.0.0.1:%1" << "ERROR: timeout connecting to gpsd service 127.0.0.1:%1";
        QTest::newRow("udp host not local") << "udp://192.0.2.1:%1" << "ERROR: error binding UDP port: ";
    }
    void setupFailures()
    {
        QFETCH(QString, address);
        QFETCH(QString, message);
        const quint16 port = freeTcpPort();
        if (address.contains(QLatin1String("%1")))
            address = address.arg(port);
        if (message.contains(QLatin1String("%1")))
            message = message.arg(port);
        KyReference<HookGPSSource> source(new HookGPSSource(nullptr, address, QString()));
        QStringList log;
        connect(source.get(), &KyComponent::newLogMessage, this, [&log](const QString& m) { log << m; });
        QVERIFY(!source->setupSourceForCapture());
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().contains(message), qPrintable(log.first()));
        QVERIFY(!source->getNMEADevice());
    }

    // A record from a line is taken while the queue holds 200 or fewer and
    // dropped with a warning beyond; live playback appends without limit.
    void eventQueueLimit()
    {
        KyReference<HookGPSSource> source(new HookGPSSource(nullptr, QStringLiteral("tcp://h:1"), QString()));
        QStringList log;
        connect(source.get(), &KyComponent::newLogMessage, this, [&log](const QString& m) { log << m; });
        KyGPSSourcePrivateData* d = source->priv();
        const auto fix = [] { return new KyGPSData(1, 2, 3, 4, 5, 6, 1, 4, QDateTime(), 0, QByteArray(), 0); };
        for (int i = 0; i < 200; ++i)
            QVERIFY(d->appendEvent(fix(), true));
        QVERIFY(log.isEmpty());
        QVERIFY(d->appendEvent(fix(), true)); // 200 queued: taken
        QVERIFY(!d->appendEvent(fix(), true)); // 201 queued: dropped
        QCOMPARE(log.size(), 1);
        QVERIFY(log.first().endsWith(QStringLiteral("WARNING: event queue overflow, dropping data")));
        QVERIFY(d->appendEvent(fix(), false));
        int count = 0;
        while (d->takeEvent())
            ++count;
        QCOMPARE(count, 202);
    }

private:
    KyReference<KyGPSSource> addSource(const QString& address)
    {
        KyReference<KyGPSSource> source(new KyGPSSource(m_project.get(), address, QString()));
        connect(source.get(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        m_project->addDataSource(source.get());
        return source;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    QStringList m_log;
};

QTEST_MAIN(TestKyGPSSourceCapture)
#include "tst_kygpssourcecapture.moc"
