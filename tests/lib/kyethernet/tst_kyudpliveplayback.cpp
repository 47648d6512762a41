// Live playback of a UDP socket source: a session recorded from senders on
// 127.0.0.1 and 127.0.0.2 is played again through the project, and the
// datagrams reach the receivers the settings choose; failed sends abort the
// playback unless transmit errors are ignored.
#include "kydatasourceiterator.h"
#include "kylogdatafile.h"
#include "kyqueue.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kyudpdata.h"
#include "kyudpliveplaybacksettings.h"
#include "kyudpliveplaybacksettingsdialog.h"
#include "kyudpsocketsource.h"
#include "kyudpsocketsourceprivate.h"
#include "kyudptestpeer.h"
#include "kyplaybacktimer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QtTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>

#include <atomic>
#include <memory>

#include <sys/socket.h>

namespace {

const QHostAddress Local1(QStringLiteral("127.0.0.1"));
const QHostAddress Local2(QStringLiteral("127.0.0.2"));

// The payloads a socket receives within timeoutMs, stopping early once count
// have arrived; then 100 ms more for any extra.
QList<QByteArray> receive(QUdpSocket& socket, int count, int timeoutMs)
{
    QList<QByteArray> payloads;
    QElapsedTimer t;
    t.start();
    auto drain = [&] {
        while (socket.hasPendingDatagrams())
            payloads << socket.receiveDatagram().data();
    };
    while (payloads.size() < count && t.elapsed() < timeoutMs) {
        socket.waitForReadyRead(20);
        drain();
    }
    QTest::qWait(100);
    drain();
    return payloads;
}

} // namespace

class TestKyUDPLivePlayback : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_log.clear();
        connect(m_project.get(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
    }
    void cleanup()
    {
        if (m_project)
            m_project->stop();
        m_project = nullptr;
        m_dir.reset();
    }

    // "one" and "three" from sender 1 (127.0.0.1), "two" from sender 2
    // (127.0.0.2) recorded by a server; played again with the settings of
    // the row. "R" stands for a receiver on 127.0.0.1.
    void destinations_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("fixed");     // "R" for the receiver's address and port
        QTest::addColumn<QString>("exception"); // "127.0.0.2>R" or empty
        QTest::addColumn<QStringList>("atSender1");
        QTest::addColumn<QStringList>("atSender2");
        QTest::addColumn<QStringList>("atReceiver");
        const QStringList all = {"one", "two", "three"};
        const QStringList oneThree = {"one", "three"};
        const QStringList two = {"two"};
        QTest::newRow("back to the senders") << 0 << "" << "" << oneThree << two << QStringList();
        QTest::newRow("all to a fixed address") << 1 << "R" << "" << QStringList() << QStringList() << all;
        // Without a port the recorded sender's port is kept: sender 1 gets
        // its own datagrams back on 127.0.0.1; sender 2's go to 127.0.0.1
        // where nobody listens.
        QTest::newRow("fixed address without port") << 1 << "127.0.0.1" << "" << oneThree << QStringList()
                                                    << QStringList();
        QTest::newRow("exception redirects 127.0.0.2") << 0 << "" << "127.0.0.2>R" << oneThree << QStringList()
                                                       << two;
        QTest::newRow("exception wins over the fixed address")
            << 1 << "127.0.0.1:1" << "127.0.0.2>R" << QStringList() << QStringList() << two;
    }
    void destinations()
    {
        QFETCH(int, mode);
        QFETCH(QString, fixed);
        QFETCH(QString, exception);
        QUdpSocket sender1, sender2, receiver;
        QVERIFY(sender1.bind(Local1, 0));
        QVERIFY(sender2.bind(Local2, 0));
        QVERIFY(receiver.bind(Local1, 0));
        const QString r = QStringLiteral("127.0.0.1:") + QString::number(receiver.localPort());
        KyReference<KyUDPSocketSource> source = recordFromBothSenders(sender1, sender2);
        QVERIFY(source);

        KyUDPLivePlaybackSettings settings = source->getLivePlaybackSettings();
        settings.sendMode = mode;
        KyUDPLivePlaybackSettings::parseAddress(fixed == "R" ? r : fixed, settings.fixedAddress, settings.fixedPort);
        if (!exception.isEmpty()) {
            KyUDPExceptionEntry e;
            KyUDPLivePlaybackSettings::parseAddress(exception.section('>', 0, 0), e.originalSender,
                                                    e.originalSenderPort);
            KyUDPLivePlaybackSettings::parseAddress(exception.section('>', 1, 1).replace("R", r), e.sendTo,
                                                    e.sendToPort);
            settings.exceptions << e;
        }
        source->setLivePlaybackSettings(settings);
        QVERIFY(livePlay());

        QFETCH(QStringList, atSender1);
        QFETCH(QStringList, atSender2);
        QFETCH(QStringList, atReceiver);
        QCOMPARE(texts(receive(sender1, atSender1.size(), 3000)), atSender1);
        QCOMPARE(texts(receive(sender2, atSender2.size(), 3000)), atSender2);
        QCOMPARE(texts(receive(receiver, atReceiver.size(), 3000)), atReceiver);
        QVERIFY2(!m_log.join('\n').contains(QStringLiteral("ERROR")), qPrintable(m_log.join('\n')));
    }

    // An edit made in the dialog while a live playback runs holds for the
    // datagrams played after it: the worker reads the settings for every
    // datagram.
    void dialogEditDuringLivePlayback()
    {
        QUdpSocket sender, receiver;
        QVERIFY(sender.bind(Local1, 0));
        QVERIFY(receiver.bind(Local1, 0));
        m_serverPort = kyUDPTestFreePort();
        KyReference<KyUDPSocketSource> source = addServer();
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY(kyTestArmAndRecord(m_project.get()));
        const QList<QByteArray> first{"a1", "a2", "a3"};
        const QList<QByteArray> second{"b1", "b2", "b3"};
        for (const QByteArray& p : first)
            sender.writeDatagram(p, Local1, m_serverPort);
        QTest::qWait(1500);
        for (const QByteArray& p : second)
            sender.writeDatagram(p, Local1, m_serverPort);
        QCOMPARE(kyUDPTestTake(listener, 6, 3000).size(), 6);
        source->releaseDataQueue(listener);
        QTest::qWait(1000); // the playback ends with the session: room for a loaded machine
        kyTestStopAndGetLogPath(m_project.get(), source.get());

        QVERIFY(livePlay());
        QCOMPARE(receive(sender, first.size(), 3000), first);
        {
            KyUDPLivePlaybackSettingsDialog dialog(source.get(), nullptr);
            dialog.findChild<QLineEdit*>(QStringLiteral("send_to_address_textbox"))
                ->setText(QStringLiteral("127.0.0.1:") + QString::number(receiver.localPort()));
            dialog.findChild<QRadioButton*>(QStringLiteral("send_to_address_radio_button"))->setChecked(true);
        }
        QCOMPARE(receive(receiver, second.size(), 3000), second);
        QVERIFY(!sender.hasPendingDatagrams());
    }

    // With live playback disabled nothing is sent; each datagram is
    // captured as transmitted with its ends swapped.
    void disabledRecordsAsTransmitted()
    {
        QUdpSocket sender1, sender2;
        QVERIFY(sender1.bind(Local1, 0));
        QVERIFY(sender2.bind(Local2, 0));
        KyReference<KyUDPSocketSource> source = recordFromBothSenders(sender1, sender2);
        QVERIFY(source);
        KyUDPLivePlaybackSettings settings = source->getLivePlaybackSettings();
        settings.sendMode = KyUDPLivePlaybackSettings::Disabled;
        source->setLivePlaybackSettings(settings);
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY(livePlay());
        QList<KyReference<KyUDPData>> records = kyUDPTestTake(listener, 3, 3000);
        source->releaseDataQueue(listener);
        QCOMPARE(records.size(), 3);
        const quint16 senderPorts[3] = {sender1.localPort(), sender2.localPort(), sender1.localPort()};
        const QHostAddress senderAddresses[3] = {Local1, Local2, Local1};
        for (int i = 0; i < 3; ++i) {
            KyUDPData* record = records.at(i).get();
            QCOMPARE(record->getPayload(), QByteArray(i == 1 ? "two" : i == 0 ? "one" : "three"));
            QCOMPARE(record->getFlags(), uint(KyUDPData::Transmitted));
            QCOMPARE(record->getSenderPort(), m_serverPort);
            QCOMPARE(record->getSenderAddrress(), Local1);
            QCOMPARE(record->getReceiverPort(), senderPorts[i]);
            QCOMPARE(record->getReceiverAddrress(), senderAddresses[i]);
        }
        QVERIFY(!sender1.hasPendingDatagrams() && !sender2.hasPendingDatagrams());
    }

    // A receiver in another process gets every recorded payload, in order.
    void pythonReceiverGetsThePayloadsInOrder()
    {
        KyUDPTestPythonPeer python(false);
        QVERIFY(python.start());
        const quint16 pythonPort = python.port();

        m_serverPort = kyUDPTestFreePort();
        KyReference<KyUDPSocketSource> source = addServer();
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY(kyTestArmAndRecord(m_project.get()));
        QUdpSocket sender;
        QList<QByteArray> sent;
        for (int i = 0; i < 200; ++i) {
            QByteArray payload(i * 7 % 1400, char(i));
            payload.prepend(QByteArray::number(i) + ':');
            sent << payload;
            sender.writeDatagram(payload, Local1, m_serverPort);
            QTest::qWait(1); // within what the socket buffers take on a loaded machine
        }
        QCOMPARE(kyUDPTestTake(listener, sent.size(), 5000).size(), sent.size());
        source->releaseDataQueue(listener);
        QTest::qWait(1000); // the playback ends with the session: room for a loaded machine
        kyTestStopAndGetLogPath(m_project.get(), source.get());

        KyUDPLivePlaybackSettings settings;
        settings.sendMode = KyUDPLivePlaybackSettings::SendToFixedAddress;
        settings.fixedAddress = Local1;
        settings.fixedPort = pythonPort;
        source->setLivePlaybackSettings(settings);
        QVERIFY(livePlay());
        // "<sender port> <hex payload>" per datagram.
        QList<QByteArray> got;
        for (QString line; got.size() < sent.size() && !(line = python.takeLine(5000)).isEmpty();)
            got << QByteArray::fromHex(line.section(QLatin1Char(' '), 1).toLatin1());
        QCOMPARE(got.size(), sent.size());
        QCOMPARE(got, sent);
    }

    // A client sends nothing in live playback (every send with an address
    // is refused): more than 100 refusals in a row abort the playback,
    // unless transmit errors are ignored.
    void clientAbortsUnlessErrorsIgnored_data()
    {
        QTest::addColumn<bool>("ignoreTxErrors");
        QTest::newRow("counted") << false;
        QTest::newRow("ignored") << true;
    }
    void clientAbortsUnlessErrorsIgnored()
    {
        QFETCH(bool, ignoreTxErrors);
        QUdpSocket peer;
        QVERIFY(peer.bind(Local1, 0));
        KyReference<KyUDPSocketSource> source(new KyUDPSocketSource(m_project.get()));
        source->setSocketMode(0);
        source->setClientAddress(QStringLiteral("127.0.0.1"));
        source->setSocketPort(peer.localPort());
        connect(source.get(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        m_project->addDataSource(source.get());
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY(kyTestArmAndRecord(m_project.get()));
        // The client says hello; the peer answers 110 times to where it came from.
        source->socketSend("hello");
        QVERIFY(peer.waitForReadyRead(3000));
        const QNetworkDatagram hello = peer.receiveDatagram();
        for (int i = 0; i < 110; ++i) {
            peer.writeDatagram(QByteArray::number(i), hello.senderAddress(), quint16(hello.senderPort()));
            if (i % 20 == 19)
                QTest::qWait(2);
        }
        QCOMPARE(kyUDPTestTake(listener, 111, 5000).size(), 111);
        source->releaseDataQueue(listener);
        QTest::qWait(1000); // the playback ends with the session: room for a loaded machine
        kyTestStopAndGetLogPath(m_project.get(), source.get());

        KyUDPLivePlaybackSettings settings = source->getLivePlaybackSettings();
        settings.ignoreTxErrors = ignoreTxErrors;
        source->setLivePlaybackSettings(settings);
        QSignalSpy aborted(source.get(), &KyDataSource::abort);
        QVERIFY(livePlay());
        // Counted: aborts once the refusals pile up, however late they run.
        (void)QTest::qWaitFor([&] { return aborted.count() > 0; }, ignoreTxErrors ? 1000 : 5000);
        QCOMPARE(aborted.count(), ignoreTxErrors ? 0 : 1);
        QCoreApplication::processEvents();
        QCOMPARE(m_log.join('\n').contains(QStringLiteral("ERROR: too many consecutive errors")), !ignoreTxErrors);
    }

    // A log played with every datagram due at once sends faster than the
    // capture side takes the records of the sent datagrams; a send whose
    // record copy finds the record queue full went out all the same and
    // must not count towards the abort.
    void unthrottledPlaybackDoesNotAbort()
    {
        constexpr int Count = 5000;
        KyReference<ServerWithPrivate> source(new ServerWithPrivate);
        source->setSocketMode(1);
        source->setListenAddress(QStringLiteral("127.0.0.1"));
        source->setSocketPort(kyUDPTestFreePort());
        connect(source.get(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        QUdpSocket receiver;
        QVERIFY(receiver.bind(Local1, 0));
        KyUDPLivePlaybackSettings settings;
        settings.sendMode = KyUDPLivePlaybackSettings::SendToFixedAddress;
        settings.fixedAddress = Local1;
        settings.fixedPort = receiver.localPort();
        source->setLivePlaybackSettings(settings);

        KyReference<KyLogDataFile> file = writeLog(source.get(), Count);
        QVERIFY(file);
        QVERIFY(source->seekToPosition(file.get(), 0));
        source->waitForIdle();
        KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
        clock->setSpeed(0); // stands at exactly 0: every record is due at once and none late
        clock->setTimeOffsetInUs(0);
        QSignalSpy aborted(source.get(), &KyDataSource::abort);
        QVERIFY(source->play(KyDataSource::LivePlayback, clock.get(), file.get()));
        qint64 expectedBytes = 0;
        for (int n = 0; n < Count; ++n)
            expectedBytes += QByteArray::number(n).size();
        QTRY_VERIFY_WITH_TIMEOUT(aborted.count() > 0 || source->priv()->transmittedBytes.load() == expectedBytes,
                                 20000);
        source->stop();
        source->waitForIdle();
        QCOMPARE(aborted.count(), 0);
        QCOMPARE(source->priv()->transmittedBytes.load(), expectedBytes);
    }

    // Played at 20,000 datagrams/s, every sent datagram's record reaches a
    // listener, in order: the capture side takes each copy as it is queued
    // instead of sleeping on the socket while the record queue (1023)
    // overflows. Records this test's listener queue had no room for are not
    // the source's loss: the record after such a gap carries the overrun
    // mark.
    void playbackDispatchesEveryCopy()
    {
        constexpr int Count = 4000;
        constexpr qint64 SpacingUs = 50;
        KyReference<ServerWithPrivate> source(new ServerWithPrivate);
        source->setSocketMode(1);
        source->setListenAddress(QStringLiteral("127.0.0.1"));
        source->setSocketPort(kyUDPTestFreePort());
        QUdpSocket receiver;
        QVERIFY(receiver.bind(Local1, 0));
        KyUDPLivePlaybackSettings settings;
        settings.sendMode = KyUDPLivePlaybackSettings::SendToFixedAddress;
        settings.fixedAddress = Local1;
        settings.fixedPort = receiver.localPort();
        source->setLivePlaybackSettings(settings);
        KyReference<KyLogDataFile> file = writeLog(source.get(), Count, SpacingUs);
        QVERIFY(file);
        QVERIFY(source->seekToPosition(file.get(), 0));
        source->waitForIdle();
        KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
        clock->setTimeOffsetInUs(0);
        qint64 playedBytes = 0;
        for (int n = 0; n < Count; ++n)
            playedBytes += QByteArray::number(n).size();
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY(source->play(KyDataSource::LivePlayback, clock.get(), file.get()));
        // Once all are sent and the listener is drained, one more datagram
        // sent by hand: its copy carries the mark if the listener lost the
        // last copies.
        int expected = 0; // the number of the next copy
        bool endSent = false;
        bool endSeen = false;
        QStringList unexplained;
        QElapsedTimer t;
        t.start();
        while (!endSeen && t.elapsed() < 10000) {
            KyReference<KyData> item = KyReference<KyData>::adopt(static_cast<KyData*>(listener->get(20)));
            auto* udp = dynamic_cast<KyUDPData*>(item.get());
            if (udp && (udp->getFlags() & KyUDPData::Transmitted)) {
                endSeen = udp->getPayload() == "end";
                const int number = endSeen ? Count : udp->getPayload().toInt();
                if (number != expected && !(udp->getFlags() & 0x20u))
                    unexplained << QStringLiteral("%1 before %2").arg(number - expected).arg(number);
                expected = number + 1;
            }
            if (!endSent && source->priv()->transmittedBytes.load() == playedBytes && listener->isEmpty()) {
                QCOMPARE(source->send("end", Local1, receiver.localPort()), KyUDPSocketInterface::SendOk);
                endSent = true;
            }
        }
        source->releaseDataQueue(listener);
        source->stop();
        source->waitForIdle();
        QVERIFY(endSeen);
        QCOMPARE(unexplained.join(QStringLiteral(", ")), QString());
    }

    // Records due at once go out together: every datagram in order, each
    // counted once. A datagram the kernel refuses (port 0 of the exception
    // for 127.0.0.2) fails alone; those after it in the same batch still
    // go out, and single failures never add up to an abort.
    void recordsDueTogetherGoOutInOrder_data()
    {
        QTest::addColumn<bool>("refuseOdd");
        QTest::newRow("all sent") << false;
        QTest::newRow("every other refused") << true;
    }
    void recordsDueTogetherGoOutInOrder()
    {
        QFETCH(bool, refuseOdd);
        constexpr int Count = 500;
        KyReference<ServerWithPrivate> source(new ServerWithPrivate);
        source->setSocketMode(1);
        source->setListenAddress(QStringLiteral("127.0.0.1"));
        source->setSocketPort(kyUDPTestFreePort());
        QUdpSocket receiver;
        QVERIFY(receiver.bind(Local1, 0));
        // Room for every datagram: the test reads them only afterwards.
        const int fd = int(receiver.socketDescriptor());
        const int bytes = 8 * 1024 * 1024;
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
            QSKIP("needs root for a receive buffer beyond net.core.rmem_max");
        KyUDPLivePlaybackSettings settings;
        settings.sendMode = KyUDPLivePlaybackSettings::SendToFixedAddress;
        settings.fixedAddress = Local1;
        settings.fixedPort = receiver.localPort();
        if (refuseOdd) {
            KyUDPExceptionEntry e;
            e.originalSender = Local2;
            e.sendTo = Local1;
            e.sendToPort = 0;
            settings.exceptions << e;
        }
        source->setLivePlaybackSettings(settings);
        KyReference<KyLogDataFile> file = writeLog(source.get(), Count, 0, Local2);
        QVERIFY(file);
        QVERIFY(source->seekToPosition(file.get(), 0));
        source->waitForIdle();
        QList<QByteArray> expected;
        qint64 expectedBytes = 0;
        for (int n = 0; n < Count; ++n) {
            if (refuseOdd && n % 2)
                continue;
            expected << QByteArray::number(n);
            expectedBytes += expected.last().size();
        }
        KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
        clock->setSpeed(0); // every record due at once
        clock->setTimeOffsetInUs(0);
        QSignalSpy aborted(source.get(), &KyDataSource::abort);
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY(source->play(KyDataSource::LivePlayback, clock.get(), file.get()));
        QCOMPARE(receive(receiver, expected.size(), 5000), expected);
        // The records of the sent datagrams, in order.
        QList<QByteArray> copies;
        QElapsedTimer t;
        t.start();
        while (copies.size() < expected.size() && t.elapsed() < 5000) {
            KyReference<KyData> item = KyReference<KyData>::adopt(static_cast<KyData*>(listener->get(20)));
            if (auto* udp = dynamic_cast<KyUDPData*>(item.get())) {
                if (udp->getFlags() & KyUDPData::Transmitted)
                    copies << udp->getPayload();
            }
        }
        source->releaseDataQueue(listener);
        source->stop();
        source->waitForIdle();
        QCOMPARE(copies, expected);
        QCOMPARE(aborted.count(), 0);
        QCOMPARE(source->priv()->transmittedBytes.load(), expectedBytes);
    }

    // The worker sends, and a script on this thread, while the socket
    // object belongs to the live capture thread, which reads through it (an
    // IPv6 socket) or may: every datagram reaches the receiver, its copy
    // carries the socket's address, and no send goes through that object
    // from another thread (its bytesWritten would come on the sender's).
    void sendsLeaveTheSocketObjectAlone_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("interfaceName");
        QTest::newRow("IPv6") << "::1" << "AUTO";
        QTest::newRow("IPv6 through lo") << "::1" << "lo";
        QTest::newRow("IPv4 through lo") << "127.0.0.1" << "lo";
    }
    void sendsLeaveTheSocketObjectAlone()
    {
        QFETCH(QString, address);
        QFETCH(QString, interfaceName);
        constexpr int Count = 40;
        const QHostAddress local(address);
        QUdpSocket receiver;
        if (!receiver.bind(local, 0))
            QSKIP("no such loopback address");
        KyReference<ServerWithPrivate> source(new ServerWithPrivate);
        source->setSocketMode(1);
        source->setListenAddress(address);
        source->setSocketPort(kyUDPTestFreePort());
        connect(source.get(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        KyUDPLivePlaybackSettings settings;
        settings.sendMode = KyUDPLivePlaybackSettings::SendToFixedAddress;
        settings.fixedAddress = local;
        settings.fixedPort = receiver.localPort();
        settings.interfaceName = interfaceName;
        source->setLivePlaybackSettings(settings);
        KyReference<KyLogDataFile> file = writeLog(source.get(), Count, 20000);
        QVERIFY(file);
        QVERIFY(source->seekToPosition(file.get(), 0));
        source->waitForIdle();
        KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
        clock->setTimeOffsetInUs(0);
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY(source->play(KyDataSource::LivePlayback, clock.get(), file.get()));
        std::atomic<int> foreign{0};
        QElapsedTimer t;
        t.start();
        bool watching = false;
        while (!watching && t.elapsed() < 3000) {
            {
                KyUDPSocketSourcePrivate* d = source->priv();
                QMutexLocker lock(&d->mutex);
                if (QUdpSocket* socket = d->socket) {
                    connect(socket, &QIODevice::bytesWritten, socket,
                            [&foreign, socket](qint64) {
                                if (QThread::currentThread() != socket->thread())
                                    ++foreign;
                            },
                            Qt::DirectConnection);
                    watching = true;
                }
            }
            QThread::msleep(1);
        }
        QVERIFY(watching);
        QList<QByteArray> expected;
        for (int n = 0; n < Count; ++n)
            expected << QByteArray::number(n);
        QCOMPARE(receive(receiver, Count, 5000), expected);
        int copies = 0;
        t.restart();
        while (copies < Count && t.elapsed() < 3000) {
            KyReference<KyData> item = KyReference<KyData>::adopt(static_cast<KyData*>(listener->get(20)));
            auto* udp = dynamic_cast<KyUDPData*>(item.get());
            if (udp && (udp->getFlags() & KyUDPData::Transmitted)) {
                QVERIFY2(udp->getReceiverAddrress().isEqual(local), qPrintable(udp->getReceiverAddrress().toString()));
                ++copies;
            }
        }
        // A script sends meanwhile, from this thread.
        source->socketSend("script", local, receiver.localPort());
        QCOMPARE(receive(receiver, 1, 3000), QList<QByteArray>{"script"});
        source->releaseDataQueue(listener);
        source->stop();
        source->waitForIdle();
        QCOMPARE(copies, Count);
        QCOMPARE(foreign.load(), 0);
        QVERIFY2(!m_log.join('\n').contains(QStringLiteral("ERROR")), qPrintable(m_log.join('\n')));
    }

    // Settings replaced over and over on this thread while the worker plays
    // an unthrottled log: each datagram is sent with one whole copy (the
    // exception of the moment sends everything to the receiver).
    void settingsReplacedWhilePlaying()
    {
        constexpr int Count = 80000;
        KyReference<ServerWithPrivate> source(new ServerWithPrivate);
        source->setSocketMode(1);
        source->setListenAddress(QStringLiteral("127.0.0.1"));
        source->setSocketPort(kyUDPTestFreePort());
        QUdpSocket receiver;
        QVERIFY(receiver.bind(Local1, 0));
        KyReference<KyLogDataFile> file = writeLog(source.get(), Count);
        QVERIFY(file);
        QVERIFY(source->seekToPosition(file.get(), 0));
        source->waitForIdle();
        KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
        clock->setSpeed(0);
        clock->setTimeOffsetInUs(0);
        QSignalSpy aborted(source.get(), &KyDataSource::abort);
        QVERIFY(source->play(KyDataSource::LivePlayback, clock.get(), file.get()));
        qint64 expectedBytes = 0;
        for (int n = 0; n < Count; ++n)
            expectedBytes += QByteArray::number(n).size();
        QElapsedTimer t;
        t.start();
        int edits = 0;
        while (source->priv()->transmittedBytes.load() < expectedBytes && aborted.isEmpty() && t.elapsed() < 20000) {
            KyUDPLivePlaybackSettings s;
            s.sendMode = KyUDPLivePlaybackSettings::SendToFixedAddress;
            s.fixedAddress = Local1;
            s.fixedPort = receiver.localPort();
            KyUDPExceptionEntry e;
            e.originalSender = Local1;
            e.sendTo = Local1;
            e.sendToPort = receiver.localPort();
            s.exceptions << e << e;
            s.interfaceName = (++edits % 2) ? QStringLiteral("AUTO") : QStringLiteral("lo");
            source->setLivePlaybackSettings(s);
            while (receiver.hasPendingDatagrams())
                receiver.receiveDatagram();
        }
        source->stop();
        source->waitForIdle();
        QCOMPARE(aborted.count(), 0);
        QCOMPARE(source->priv()->transmittedBytes.load(), expectedBytes);
        // At least one replacement overlapped the playback; how many depends
        // on how the machine shares its cores between this thread and the
        // worker (a loaded CI machine can let the worker finish first).
        QVERIFY(edits > 0);
    }

private:
    // A source whose byte counters the test reads.
    class ServerWithPrivate : public KyUDPSocketSource
    {
    public:
        ServerWithPrivate() : KyUDPSocketSource(nullptr) {}
        KyUDPSocketSourcePrivate* priv() const { return d; }

    protected:
        ~ServerWithPrivate() override = default;
    };

    // A log of count datagrams from 127.0.0.1:40000 to 127.0.0.1:40001,
    // datagram n at n * spacingUs (all at 0 by default), its payload the
    // digits of n; the odd ones from oddSender:40000 instead. Null on
    // failure.
    KyReference<KyLogDataFile> writeLog(KyDataSource* source, int count, qint64 spacingUs = 0,
                                        const QHostAddress& oddSender = Local1)
    {
        KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source, 1));
        file->setObjectID(++m_fileId);
        file->setProjectDirectory(m_dir->path());
        file->setSuffix(QStringLiteral("udp"));
        QFile index(file->getPathAndFileName());
        QFile data(file->getPathAndFileName() + QStringLiteral(".data"));
        if (!index.open(QIODevice::WriteOnly) || !data.open(QIODevice::WriteOnly))
            return {};
        QDataStream i(&index), s(&data);
        i.setVersion(12);
        s.setVersion(12);
        i << qint64(KyUDPSocketSource::LogMagic) << QStringLiteral("UDP meta-data log file");
        s << qint64(KyUDPSocketSource::DataMagic) << QStringLiteral("UDP packet data log file");
        for (int n = 0; n < count; ++n) {
            KyReference<KyUDPData> record(
                new KyUDPData(40000, 40001, n % 2 ? oddSender : Local1, Local1, KyUDPData::Received, QByteArray::number(n),
                              n * spacingUs, n * spacingUs));
            record->save(i, s, 0);
        }
        return file;
    }

    KyReference<KyUDPSocketSource> addServer()
    {
        KyReference<KyUDPSocketSource> source(new KyUDPSocketSource(m_project.get()));
        source->setSocketMode(1);
        source->setListenAddress(QStringLiteral("127.0.0.1"));
        source->setSocketPort(m_serverPort);
        connect(source.get(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        m_project->addDataSource(source.get());
        return source;
    }

    // A server on a free port of 127.0.0.1 records "one" from sender1,
    // "two" from sender2 and "three" from sender1; null on failure.
    KyReference<KyUDPSocketSource> recordFromBothSenders(QUdpSocket& sender1, QUdpSocket& sender2)
    {
        m_serverPort = kyUDPTestFreePort();
        KyReference<KyUDPSocketSource> source = addServer();
        KyReference<KyQueue> listener(source->acquireDataQeue());
        if (!kyTestArmAndRecord(m_project.get()))
            return {};
        sender1.writeDatagram("one", Local1, m_serverPort);
        QTest::qWait(10);
        sender2.writeDatagram("two", Local1, m_serverPort);
        QTest::qWait(10);
        sender1.writeDatagram("three", Local1, m_serverPort);
        const int recorded = kyUDPTestTake(listener, 3, 3000).size();
        source->releaseDataQueue(listener);
        // The playback ends with the session: room for a loaded machine to
        // send and capture the three datagrams before it does.
        QTest::qWait(1000);
        kyTestStopAndGetLogPath(m_project.get(), source.get());
        if (recorded != 3)
            return {};
        return source;
    }

    // Plays the current session in live-playback mode.
    bool livePlay()
    {
        KySession* session = m_project->getCurrentSession();
        if (!session)
            return false;
        m_project->setPlaybackMode(KyDataSource::LivePlayback);
        return m_project->playSession(session);
    }

    static QStringList texts(const QList<QByteArray>& payloads)
    {
        QStringList out;
        for (const QByteArray& p : payloads)
            out << QString::fromLatin1(p);
        return out;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    QStringList m_log;
    quint16 m_serverPort = 0;
    quint64 m_fileId = 0;
};

QTEST_MAIN(TestKyUDPLivePlayback)
#include "tst_kyudpliveplayback.moc"
