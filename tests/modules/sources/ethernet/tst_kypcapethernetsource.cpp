#include <QtTest/QtTest>

#include "kyethernetframedata.h"
#include "kyethernetsource.h"
#include "kyethernettestlog.h"
#include "kylogdatafile.h"
#include "kyplaybacktimer.h"
#include "kyqueue.h"
#include "kysession.h"
#include "kysourcefactory.h"
#include "kytestdialogrunner.h"
#include "kytestproject.h"
#include "kytestthreadwarnings.h"
#include "kytimer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QUdpSocket>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

// The packet-capture Ethernet source on the loopback adapter "lo", with
// real sockets on 127.0.0.1: capture with a filter, record and replay,
// live playback of scapy-made frames seen by a second capture, an adapter
// removed during live playback (a veth pair in a network namespace of the
// test's own), the filters' failures, and stop during a pending read. Needs root (or the
// capture capability) and a capture-capable "lo"; skips otherwise.

namespace {

// Frames taken from a listener queue within the time.
QList<KyReference<KyEthernetFrameData>> take(const KyReference<KyQueue>& queue, int count, int timeoutInMs = 3000)
{
    QList<KyReference<KyEthernetFrameData>> frames;
    QElapsedTimer t;
    t.start();
    while (frames.size() < count && t.elapsed() < timeoutInMs) {
        KyReference<KyRefCountingObjBase> item = KyReference<KyRefCountingObjBase>::adopt(queue->get(50));
        if (item)
            frames << KyReference<KyEthernetFrameData>(
                static_cast<KyEthernetFrameData*>(static_cast<KyData*>(item.data())));
    }
    return frames;
}

// The payload of a UDP datagram on "lo": behind 14 Ethernet, 20 IPv4 and
// 8 UDP bytes.
QByteArray udpPayload(const KyEthernetFrameData* frame)
{
    return frame->data().mid(42);
}

// While it lives, the calling thread (and the threads it starts, the
// programs it runs) sit in a network namespace of their own holding the
// veth pair "kyv0" (192.0.2.1/24) - "kyv1", both up. Root only; ready
// tells.
struct KyTestVethPair
{
    KyTestVethPair()
    {
        m_original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_original < 0 || ::unshare(CLONE_NEWNET) != 0)
            return;
        m_inside = true;
        ready = ip({"link", "add", "kyv0", "type", "veth", "peer", "name", "kyv1"})
            && ip({"addr", "add", "192.0.2.1/24", "dev", "kyv0"}) && ip({"link", "set", "kyv0", "up"})
            && ip({"link", "set", "kyv1", "up"});
    }
    ~KyTestVethPair()
    {
        if (m_inside)
            ::setns(m_original, CLONE_NEWNET);
        if (m_original >= 0)
            ::close(m_original);
    }
    static bool ip(const QStringList& arguments) { return !kyTestRun(QStringLiteral("/usr/sbin/ip"), arguments).isNull(); }

    bool ready = false;

private:
    int m_original = -1;
    bool m_inside = false;
};

// CPU time this process used so far, ms.
qint64 processCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

} // namespace

class TestKyPCAPEthernetSource : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    int m_lo = -1;
    quint64 m_fileId = 1;
    QStringList m_log;

    // A source on "lo" with the capture filter, made as the project file's
    // loader makes it.
    KyReference<KyEthernetSource> makeSource(const QString& captureFilter)
    {
        KyReference<KyDataSource> s(KySourceFactory::instance()->newInstance("ethernet-device", nullptr));
        auto* source = qobject_cast<KyEthernetSource*>(s.data());
        if (!source)
            return KyReference<KyEthernetSource>();
        source->setDevice(m_lo);
        source->setProperty("captureFilter", captureFilter);
        connect(source, &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        return KyReference<KyEthernetSource>(source);
    }

    KyReference<KyLogDataFile> logFile(KyDataSource* source)
    {
        KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source, source->getObjectID()));
        file->setObjectID(++m_fileId);
        file->setProjectDirectory(m_dir->path());
        file->setSuffix(QStringLiteral("etg"));
        return file;
    }

    // Capturing until the capture reads (the worker reports ready).
    static bool startCapture(KyEthernetSource* source, KyTimerBase* clock)
    {
        return source->prepare(clock) && QTest::qWaitFor([source] { return source->isReady(); }, 3000);
    }

    static void stopAndWait(KyDataSource* source)
    {
        source->stop();
        source->waitForIdle();
    }

private slots:
    void initTestCase()
    {
        s_clock.start();
        if (geteuid() != 0)
            QSKIP("capturing on \"lo\" needs root");
        KySourceFactory::instance()->loadPlugins();
        QList<KyEthernetSource::NetworkDeviceInfo> devices;
        KyEthernetSource::enumerateEthernetDevices(devices);
        for (const KyEthernetSource::NetworkDeviceInfo& d : devices) {
            if (d.deviceName == QLatin1String("lo"))
                m_lo = d.index;
        }
        if (m_lo < 0)
            QSKIP("libpcap lists no \"lo\" adapter");
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        // Can lo be opened at all here?
        KyReference<KyEthernetSource> probe = makeSource(QString());
        QVERIFY(probe);
        KyReference<KyTimerBase> clock(new KyTimer);
        const bool ready = startCapture(probe.data(), clock.data());
        stopAndWait(probe.data());
        if (!ready)
            QSKIP(qPrintable(QStringLiteral("cannot capture on \"lo\": ") + m_log.join(' ')));
    }

    void cleanup() { m_log.clear(); }

    // Datagrams to a port of 127.0.0.1 arrive with their bytes, stamped on
    // the capture clock between their sending and their arrival at the
    // listener, and only those the filter passes; the log replays them.
    void captureRecordAndReplay()
    {
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress(QHostAddress::LocalHost), 0));
        const quint16 port = receiver.localPort();
        QUdpSocket sender;
        KyReference<KyEthernetSource> source = makeSource(QStringLiteral("udp port %1").arg(port));
        KyReference<KyQueue> listener(source->acquireDataQeue());
        KyReference<KyTimerBase> clock(new KyTimer);
        clock->setTimeOffsetInUs(5000000);
        QVERIFY(startCapture(source.data(), clock.data()));
        KyReference<KyLogDataFile> file = logFile(source.data());
        QVERIFY(source->record(file.data(), 0));

        QList<qint64> sentAt, takenAt;
        QList<KyReference<KyEthernetFrameData>> live;
        for (int i = 0; i < 5; ++i) {
            sentAt << clock->elapsedInUs();
            QCOMPARE(sender.writeDatagram("datagram " + QByteArray::number(i), QHostAddress::LocalHost, port),
                     qint64(10));
            // Not for the filter: another port.
            sender.writeDatagram("other", QHostAddress::LocalHost, quint16(port ^ 1));
            live << take(listener, 1);
            takenAt << clock->elapsedInUs();
        }
        QTest::qWait(150);
        stopAndWait(source.data());
        QCOMPARE(live.size(), 5);
        QCOMPARE(take(listener, 1, 100).size(), 0);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(udpPayload(live.at(i).data()), "datagram " + QByteArray::number(i));
            QCOMPARE(live.at(i)->getPacketLength(), 52);
            // The kernel's stamp of the frame, not when the worker read it:
            // never before the sending, never after the listener had it.
            const qint64 stamp = live.at(i)->getTimeStampInUs();
            QVERIFY2(stamp >= sentAt.at(i) && stamp <= takenAt.at(i),
                     qPrintable(QStringLiteral("%1 us after the sending, %2 us before the listener had it")
                                    .arg(stamp - sentAt.at(i))
                                    .arg(takenAt.at(i) - stamp)));
            // The device's own stamp is wall-clock time.
            QVERIFY(qAbs(live.at(i)->getHardwareTime() - QDateTime::currentMSecsSinceEpoch() * 1000) < 10000000);
        }

        KyEthernetTestLog log;
        QVERIFY(log.read(file->getPathAndFileName()));
        QCOMPARE(log.frames.size(), 5);
        QCOMPARE(log.dataHeader, QStringLiteral("Ethernet packet data log file"));

        QVERIFY(source->seekToPosition(file.data(), 0));
        source->waitForIdle();
        KyReference<KyPlaybackTimer> playback(new KyPlaybackTimer);
        playback->setTimeOffsetInUs(0);
        QVERIFY(source->play(KyDataSource::NormalPlayback, playback.data(), file.data()));
        const QList<KyReference<KyEthernetFrameData>> replayed = take(listener, 5, 8000);
        stopAndWait(source.data());
        QCOMPARE(replayed.size(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(replayed.at(i)->data(), live.at(i)->data());
            QCOMPARE(replayed.at(i)->getHardwareTime(), live.at(i)->getHardwareTime());
        }
        source->releaseDataQueue(listener);
    }

    // Live playback sends the frames of a session (scapy-made, imported from
    // pcap) out on "lo", where a second capture sees them; the live-playback
    // filter holds back those it rejects, which nobody sees.
    void livePlaybackSendsOnTheAdapter()
    {
        QUdpSocket portHolder;
        QVERIFY(portHolder.bind(QHostAddress(QHostAddress::LocalHost), 0));
        const quint16 port = portHolder.localPort();
        const quint16 other = quint16(port ^ 1);
        const QString pcap = m_dir->filePath(QStringLiteral("live.pcap"));
        const QString script = QStringLiteral(
            "import sys\n"
            "from decimal import Decimal\n"
            "from scapy.all import Ether, IP, UDP, Raw, wrpcap\n"
            "p, q = int(sys.argv[2]), int(sys.argv[3])\n"
            "fs = [Ether(src='00:00:00:00:00:00', dst='00:00:00:00:00:00') / IP(src='127.0.0.1', dst='127.0.0.1')"
            " / UDP(sport=9, dport=(p if i % 2 == 0 else q)) / Raw(b'live %d' % i) for i in range(6)]\n"
            "for i, f in enumerate(fs):\n"
            "    f.time = Decimal(1700000000) + Decimal(i) / 50\n"
            "wrpcap(sys.argv[1], fs)\n");
        QVERIFY(!kyTestRun(QStringLiteral("/usr/bin/python3"),
                           {"-c", script, pcap, QString::number(port), QString::number(other)})
                     .isNull());

        // The session comes from the pcap importer, into the sending source.
        QTemporaryDir projectDir;
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), projectDir.path()));
        KyReference<KyEthernetSource> sender = makeSource(QString());
        sender->setObjectID(project->nextObjectID());
        project->addDataSource(sender.data());
        {
            KyTestDialogRunner runner;
            runner.answers << [](QDialog*) { return int(QDialog::Accepted); };
            kyTestPcapImporter()->importSession(project.data(), pcap, nullptr, sender.data());
        }
        QCOMPARE(project->getAllSessionList().size(), 1);
        KyReference<KyLogDataFile> file = project->getAllSessionList().first()->getLogFile(0);
        QVERIFY(file);
        sender->setProperty("enableLivePlayback", true);
        sender->setProperty("livePlaybackFilter", QStringLiteral("udp dst port %1").arg(port));

        KyReference<KyEthernetSource> watcher =
            makeSource(QStringLiteral("udp port %1 or udp port %2").arg(port).arg(other));
        KyReference<KyQueue> seen(watcher->acquireDataQeue());
        KyReference<KyTimerBase> clock(new KyTimer);
        QVERIFY(startCapture(watcher.data(), clock.data()));

        QVERIFY(sender->seekToPosition(file.data(), 0));
        sender->waitForIdle();
        KyReference<KyPlaybackTimer> playback(new KyPlaybackTimer);
        playback->setTimeOffsetInUs(0);
        QVERIFY(sender->play(KyDataSource::LivePlayback, playback.data(), file.data()));
        const QList<KyReference<KyEthernetFrameData>> frames = take(seen, 3, 5000);
        QTest::qWait(300);
        stopAndWait(sender.data());
        const QList<KyReference<KyEthernetFrameData>> more = take(seen, 1, 200);
        stopAndWait(watcher.data());
        QVERIFY2(m_log.isEmpty(), qPrintable(m_log.join('\n')));
        QCOMPARE(frames.size(), 3);
        QCOMPARE(more.size(), 0);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(udpPayload(frames.at(i).data()), "live " + QByteArray::number(2 * i));
        watcher->releaseDataQueue(seen);
        project->stop();
    }

    // The adapter is removed during a live playback while frames are still
    // due: one "ERROR: Ethernet device <name> closed: <reason>", one abort,
    // neither the live capture nor the sends turn at full speed, and the
    // stop is prompt.
    void livePlaybackAdapterGone_data()
    {
        QTest::addColumn<QStringList>("command"); // of ip(8)
        QTest::newRow("removed") << QStringList{"link", "del", "kyv0"};
        QTest::newRow("taken down") << QStringList{"link", "set", "kyv0", "down"};
    }
    void livePlaybackAdapterGone()
    {
        QFETCH(QStringList, command);
        KyTestVethPair veth;
        if (!veth.ready)
            QSKIP("no veth pair in a network namespace of its own");
        KyTestThreadWarnings warnings;
        // 100 frames 20 ms apart.
        const QString pcap = m_dir->filePath(QStringLiteral("gone.pcap"));
        const QString script = QStringLiteral(
            "import sys\n"
            "from decimal import Decimal\n"
            "from scapy.all import Ether, IP, UDP, Raw, wrpcap\n"
            "fs = [Ether(src='02:00:00:00:00:01', dst='02:00:00:00:00:02') / IP(src='192.0.2.1', dst='192.0.2.2')"
            " / UDP(sport=9, dport=9) / Raw(b'gone %d' % i) for i in range(100)]\n"
            "for i, f in enumerate(fs):\n"
            "    f.time = Decimal(1700000000) + Decimal(i) / 50\n"
            "wrpcap(sys.argv[1], fs)\n");
        QVERIFY(!kyTestRun(QStringLiteral("/usr/bin/python3"), {"-c", script, pcap}).isNull());

        QTemporaryDir projectDir;
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), projectDir.path()));
        KyReference<KyEthernetSource> sender = makeSource(QString());
        QList<KyEthernetSource::NetworkDeviceInfo> devices;
        KyEthernetSource::enumerateEthernetDevices(devices);
        for (const KyEthernetSource::NetworkDeviceInfo& d : devices) {
            if (d.deviceName == QLatin1String("kyv0"))
                sender->setDevice(d.index);
        }
        sender->setObjectID(project->nextObjectID());
        project->addDataSource(sender.data());
        {
            KyTestDialogRunner runner;
            runner.answers << [](QDialog*) { return int(QDialog::Accepted); };
            kyTestPcapImporter()->importSession(project.data(), pcap, nullptr, sender.data());
        }
        QCOMPARE(project->getAllSessionList().size(), 1);
        KyReference<KyLogDataFile> file = project->getAllSessionList().first()->getLogFile(0);
        QVERIFY(file);
        sender->setProperty("enableLivePlayback", true);
        QSignalSpy aborted(sender.data(), &KyDataSource::abort);

        QVERIFY(sender->seekToPosition(file.data(), 0));
        sender->waitForIdle();
        KyReference<KyPlaybackTimer> playback(new KyPlaybackTimer);
        playback->setTimeOffsetInUs(0);
        QVERIFY(sender->play(KyDataSource::LivePlayback, playback.data(), file.data()));
        QTest::qWait(300);
        QVERIFY2(m_log.isEmpty(), qPrintable(m_log.join('\n')));
        QVERIFY(KyTestVethPair::ip(command));
        QVERIFY2(QTest::qWaitFor([&] { return !aborted.isEmpty(); }, 3000), qPrintable(m_log.join('\n')));
        // The project would stop now; here the source keeps going until
        // the test stops it, past the last frame's time.
        const qint64 cpuBefore = processCpuMs();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(2000);
        const qint64 cpu = processCpuMs() - cpuBefore;
        QVERIFY2(cpu * 4 < wall.elapsed(), qPrintable(QStringLiteral("%1 ms of CPU in %2 ms").arg(cpu).arg(wall.elapsed())));
        QElapsedTimer stopping;
        stopping.start();
        stopAndWait(sender.data());
        // The stop breaks the wait at once; 5 s only for a loaded machine.
        QVERIFY2(stopping.elapsed() < 5000, qPrintable(QString::number(stopping.elapsed())));
        QVERIFY2(m_log.size() == 1 && m_log.first().contains(QStringLiteral("ERROR: Ethernet device kyv0 closed: ")),
                 qPrintable(m_log.join('\n')));
        QCOMPARE(aborted.count(), 1);
        QVERIFY2(warnings.seen().isEmpty(), qPrintable(warnings.seen().join('\n')));
        project->stop();
    }

    // The adapter is taken down during a capture and brought back: one
    // warning when it goes down, one line when it is back, no abort, and
    // what is sent once it is back is captured. Removed while down: the
    // warning, then only that it is gone, with one abort.
    void adapterDownDuringACapture_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::newRow("brought up again") << false;
        QTest::newRow("removed while down") << true;
    }
    void adapterDownDuringACapture()
    {
        QFETCH(bool, removed);
        KyTestVethPair veth;
        if (!veth.ready)
            QSKIP("no veth pair in a network namespace of its own");
        KyTestThreadWarnings warnings;
        // Made inside the namespace: its worker opens the adapter there.
        KyReference<KyEthernetSource> source = makeSource(QStringLiteral("udp port 9"));
        QList<KyEthernetSource::NetworkDeviceInfo> devices;
        KyEthernetSource::enumerateEthernetDevices(devices);
        for (const KyEthernetSource::NetworkDeviceInfo& d : devices) {
            if (d.deviceName == QLatin1String("kyv0"))
                source->setDevice(d.index);
        }
        QSignalSpy aborted(source.data(), &KyDataSource::abort);
        KyReference<KyQueue> listener(source->acquireDataQeue());
        KyReference<KyTimerBase> clock(new KyTimer);
        QVERIFY(startCapture(source.data(), clock.data()));
        // Broadcasts of kyv0's subnet need no neighbour that answers.
        QUdpSocket sender;
        const auto sendUntilCaptured = [&](const QByteArray& payload) {
            return QTest::qWaitFor(
                [&] {
                    sender.writeDatagram(payload, QHostAddress(QStringLiteral("192.0.2.255")), 9);
                    const auto frames = take(listener, 1, 100);
                    return !frames.isEmpty() && udpPayload(frames.first().data()) == payload;
                },
                5000);
        };
        QVERIFY(sendUntilCaptured("before"));
        // The source's lines, "(its object text) " first.
        const QString prefix = QLatin1Char('(') + source->getObjectText() + QStringLiteral(") ");
        const QString down =
            prefix + QStringLiteral("WARNING: Ethernet device kyv0 is down: nothing is captured until it is up again");
        const QString up = prefix + QStringLiteral("INFO: Ethernet device kyv0 is up again, the capture goes on");
        QVERIFY(KyTestVethPair::ip({"link", "set", "kyv0", "down"}));
        QVERIFY2(QTest::qWaitFor([&] { return !m_log.isEmpty(); }, 3000), "nothing said of the adapter going down");
        QTest::qWait(500); // said once, not once a read
        QCOMPARE(m_log, QStringList{down});
        if (removed) {
            QVERIFY(KyTestVethPair::ip({"link", "del", "kyv0"}));
            QVERIFY2(QTest::qWaitFor([&] { return !aborted.isEmpty(); }, 3000), qPrintable(m_log.join('\n')));
            QTest::qWait(500); // said once, and nothing else after it
            QCOMPARE(m_log.size(), 2);
            QCOMPARE(m_log.at(0), down);
            QVERIFY2(m_log.at(1).startsWith(prefix + QStringLiteral("ERROR: Ethernet device kyv0 closed: ")),
                     qPrintable(m_log.at(1)));
            QCOMPARE(aborted.count(), 1);
        } else {
            QVERIFY(KyTestVethPair::ip({"link", "set", "kyv0", "up"}));
            QVERIFY2(QTest::qWaitFor([&] { return m_log.size() >= 2; }, 3000), qPrintable(m_log.join('\n')));
            QVERIFY(sendUntilCaptured("after"));
            QCOMPARE(m_log, (QStringList{down, up}));
            QCOMPARE(aborted.count(), 0);
        }
        QElapsedTimer stopping;
        stopping.start();
        stopAndWait(source.data());
        QVERIFY2(stopping.elapsed() < 1000, qPrintable(QString::number(stopping.elapsed())));
        source->releaseDataQueue(listener);
        QVERIFY2(warnings.seen().isEmpty(), qPrintable(warnings.seen().join('\n')));
    }

    // A filter that libpcap cannot compile fails the opening with its
    // message (the capture filter at every opening, the live-playback filter
    // only when live playback starts); a filter of blanks installs none.
    void filters_data()
    {
        QTest::addColumn<QString>("captureFilter");
        QTest::addColumn<QString>("livePlaybackFilter");
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("message");
        QTest::newRow("capture filter invalid") << "udp port" << "" << false
                                                << "ERROR: failed to parse capture filter expression (";
        QTest::newRow("blank capture filter") << "   " << "" << false << "";
        QTest::newRow("live filter ignored in capture") << "" << "not a filter" << false << "";
        QTest::newRow("live filter invalid in live playback")
            << "" << "not a filter" << true << "ERROR: failed to parse live playback filter expression (";
    }
    void filters()
    {
        QFETCH(QString, captureFilter);
        QFETCH(QString, livePlaybackFilter);
        QFETCH(bool, live);
        QFETCH(QString, message);
        KyReference<KyEthernetSource> source = makeSource(captureFilter);
        source->setProperty("livePlaybackFilter", livePlaybackFilter);
        source->setProperty("enableLivePlayback", live);
        QSignalSpy aborted(source.data(), &KyDataSource::abort);
        KyReference<KyTimerBase> clock(new KyTimer);
        bool ready;
        if (live) {
            // An empty log is enough: the filter fails before the first frame.
            KyReference<KyLogDataFile> file = logFile(source.data());
            QVERIFY(startCapture(source.data(), clock.data()));
            QVERIFY(source->record(file.data(), 0));
            stopAndWait(source.data());
            QVERIFY(source->seekToPosition(file.data(), 0));
            source->waitForIdle();
            KyReference<KyPlaybackTimer> playback(new KyPlaybackTimer);
            playback->setTimeOffsetInUs(0);
            source->play(KyDataSource::LivePlayback, playback.data(), file.data());
            ready = !QTest::qWaitFor([&] { return aborted.count() > 0; }, 2000);
        } else {
            ready = startCapture(source.data(), clock.data());
            if (!ready)
                QVERIFY(QTest::qWaitFor([&] { return aborted.count() > 0; }, 2000));
        }
        stopAndWait(source.data());
        // The log lines come from the worker, queued.
        QCoreApplication::processEvents();
        if (message.isEmpty()) {
            QVERIFY2(ready, qPrintable(m_log.join('\n')));
            QCOMPARE(aborted.count(), 0);
        } else {
            QVERIFY(!ready);
            QCOMPARE(aborted.count(), 1);
            QVERIFY2(m_log.join('\n').contains(message), qPrintable(m_log.join('\n')));
        }
    }

    // On an adapter where no frame passes the filter the reads still end
    // with their timeout: the worker reports libpcap's counters every second
    // (and would switch log files, which it does between reads). The counts
    // are of frames that passed the filter: other traffic on "lo" (here a
    // sender of the test's own, busy while the adapter opens) counts for
    // nothing, also what reached the adapter before the filter was set.
    void silentAdapterKeepsTheWorkerTurning()
    {
        KyReference<KyEthernetSource> source = makeSource(QStringLiteral("udp port 9 and udp port 10"));
        QSignalSpy statistics(source.data(), &KySource::updateStatisticCounts);
        std::atomic<bool> sending{true};
        std::thread traffic([&sending] {
            QUdpSocket socket;
            const QByteArray payload(64, 'x');
            while (sending.load()) {
                for (int i = 0; i < 50; ++i)
                    socket.writeDatagram(payload, QHostAddress::LocalHost, 9999);
                QThread::usleep(200);
            }
        });
        const auto stopTraffic = qScopeGuard([&] {
            sending.store(false);
            traffic.join();
        });
        KyReference<KyTimerBase> clock(new KyTimer);
        QVERIFY(startCapture(source.data(), clock.data()));
        const bool reported = QTest::qWaitFor([&] { return statistics.count() >= 2; }, 3500);
        stopAndWait(source.data());
        QVERIFY(reported);
        QCOMPARE(statistics.first().at(0).toLongLong(), 0);
        QCOMPARE(statistics.first().at(1).toLongLong(), 0);
        QCOMPARE(statistics.last().at(0).toLongLong(), 0);
    }

    // stop() breaks a read that waits for a frame: the worker leaves the
    // read at once instead of after the read's 100 ms timeout. The time
    // until it is idle also holds the handle's close, which the kernel makes
    // wait for its socket readers (tens of ms on some kernels), so the moment
    // the worker ends the capture is taken from its debug message.
    void stopBreaksAPendingRead()
    {
        // A filter no frame passes: every read waits its full timeout.
        KyReference<KyEthernetSource> source = makeSource(QStringLiteral("udp port 9 and udp port 10"));
        // A filter, unlike rules, also wins over QT_LOGGING_RULES.
        s_previousFilter = QLoggingCategory::installFilter(enableEthernetDebug);
        s_previousHandler = qInstallMessageHandler(noteCaptureEnd);
        const auto restore = qScopeGuard([] {
            qInstallMessageHandler(s_previousHandler);
            QLoggingCategory::installFilter(s_previousFilter);
        });
        QVector<qint64> delays;
        for (int round = 0; round < 6; ++round) {
            KyReference<KyTimerBase> clock(new KyTimer);
            QVERIFY(startCapture(source.data(), clock.data()));
            // Somewhere within a read.
            QTest::qWait(130 + 13 * round);
            s_captureEndedAt.store(-1);
            const qint64 stopAt = s_clock.nsecsElapsed();
            stopAndWait(source.data());
            QVERIFY(s_captureEndedAt.load() >= stopAt);
            delays << s_captureEndedAt.load() - stopAt;
        }
        // Without the break the worker leaves the read 5 to 70 ms later at
        // these moments (median 37.5 ms); with it, well below a ms. The
        // median, below half of that, is not moved by a round the loaded
        // machine held up.
        std::sort(delays.begin(), delays.end());
        const qint64 median = (delays.at(2) + delays.at(3)) / 2;
        QVERIFY2(median < 18000000, qPrintable(QString::number(median / 1000) + QStringLiteral(" us")));
    }

private:
    static QElapsedTimer s_clock;
    // When the worker reported the capture's end, in ns of s_clock.
    static std::atomic<qint64> s_captureEndedAt;
    static QtMessageHandler s_previousHandler;
    static QLoggingCategory::CategoryFilter s_previousFilter;

    static void enableEthernetDebug(QLoggingCategory* category)
    {
        if (s_previousFilter)
            s_previousFilter(category);
        if (qstrcmp(category->categoryName(), "pelkora.ethernet") == 0)
            category->setEnabled(QtDebugMsg, true);
    }

    // Called on the worker thread too; passes every message on.
    static void noteCaptureEnd(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (message.startsWith(QLatin1String("PCAP capture ended")))
            s_captureEndedAt.store(s_clock.nsecsElapsed());
        if (s_previousHandler)
            s_previousHandler(type, context, message);
    }
};

QElapsedTimer TestKyPCAPEthernetSource::s_clock;
std::atomic<qint64> TestKyPCAPEthernetSource::s_captureEndedAt{-1};
QtMessageHandler TestKyPCAPEthernetSource::s_previousHandler = nullptr;
QLoggingCategory::CategoryFilter TestKyPCAPEthernetSource::s_previousFilter = nullptr;

QTEST_MAIN(TestKyPCAPEthernetSource)
#include "tst_kypcapethernetsource.moc"
