// KyTCPSocketSource: settings, texts and the project element on the GUI
// thread, and the send paths against a real capture of a project armed with
// the source, its peer a QTcpServer on 127.0.0.1.
#include "kydatasourceiterator.h"
#include "kyethernetframedata.h"
#include "kyethernettestframes.h"
#include "kyethernettestsource.h"
#include "kylogdatafile.h"
#include "kytcpdata.h"
#include "kyqueue.h"
#include "kytcpsocketsource.h"
#include "kytcpsocketsourceprivate.h"
#include "kytcptestpeer.h"
#include "kytestclock.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytestwatchdog.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

// The worker's hooks called on the test thread.
class CaptureTCPSource : public KyTCPSocketSource
{
public:
    using KyTCPSocketSource::KyTCPSocketSource;
    using KyTCPSocketSource::captureFrame;
    using KyTCPSocketSource::finishCapture;
    using KyTCPSocketSource::setupSourceForCapture;
    KyTCPSocketSourcePrivate* priv() const { return d; }

protected:
    ~CaptureTCPSource() override = default;
};

quint16 freeTcpPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

class TestKyTCPSocketSource : public QObject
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
        m_watchdog.reset();
        m_project = nullptr;
        m_dir.reset();
    }

    // A new source is a client on port 0 with packet size 256; its names
    // follow the mode.
    void defaultsAndNames()
    {
        KyReference<KyTCPSocketSource> source(new KyTCPSocketSource(m_project.get()));
        QCOMPARE(source->getSocketMode(), 0);
        QCOMPARE(source->getSocketPort(), 0);
        QCOMPARE(source->getPacketSize(), 256);
        QCOMPARE(source->getDataMode(), 0);
        QCOMPARE(source->getListenAddress(), QStringLiteral("0.0.0.0"));
        QCOMPARE(source->getDisplayText(), QStringLiteral("T@0"));
        QCOMPARE(source->getObjectText(), QStringLiteral("TCP@:0 - T@0"));
        QCOMPARE(source->getType(), QStringLiteral("tcp-socket"));

        source->setSocketPort(502);
        source->setSocketMode(1);
        source->setListenAddress(QStringLiteral("10.0.0.1"));
        QCOMPARE(source->getObjectText(), QStringLiteral("TCP-SVR@10.0.0.1:502 - T@502"));
        source->setSocketMode(2);
        source->setSpyToAddress(QStringLiteral("10.0.0.9"));
        QCOMPARE(source->getObjectText(), QStringLiteral("TCP-Spy@*->10.0.0.9:502 - T:502"));
        source->setSpyFromAddress(QStringLiteral(" 10.0.0.2 :49152"));
        QCOMPARE(source->getObjectText(), QStringLiteral("TCP-Spy@10.0.0.2:49152->10.0.0.9:502 - T:49152"));
        // Without Ethernet sources in the project there is nothing to spy on.
        QVERIFY(!source->isEthernetSourceVisible());
        QCOMPARE(source->getEthernetSourceIndex(), 0);
        QVERIFY(!source->getParentSource());
    }

    void invalidSocketModeChangesNothing()
    {
        KyReference<KyTCPSocketSource> source(new KyTCPSocketSource(m_project.get()));
        QSignalSpy changed(source.get(), &KyComponent::propertyChanged);
        source->setSocketMode(3);
        source->setSocketMode(-1);
        source->setSocketMode(0);
        QCOMPARE(source->getSocketMode(), 0);
        QCOMPARE(changed.size(), 0);
    }

    void loadAttributes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("packetSize");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("expectedMode");
        QTest::addColumn<int>("expectedPacketSize");
        QTest::addColumn<int>("expectedPort");
        QTest::newRow("missing packet size") << "1" << QString() << "502" << 1 << 1 << 502;
        QTest::newRow("packet size too large") << "1" << "70000" << "502" << 1 << 65535 << 502;
        QTest::newRow("packet size 0") << "1" << "0" << "502" << 1 << 1 << 502;
        QTest::newRow("packet size negative") << "1" << "-5" << "502" << 1 << 1 << 502;
        QTest::newRow("mode out of range keeps the mode") << "7" << "64" << "70000" << 2 << 64 << 4464;
    }
    void loadAttributes()
    {
        QFETCH(QString, mode);
        QFETCH(QString, packetSize);
        QFETCH(QString, port);
        QFETCH(int, expectedMode);
        QFETCH(int, expectedPacketSize);
        QFETCH(int, expectedPort);
        KyReference<KyTCPSocketSource> source(new KyTCPSocketSource(m_project.get()));
        source->setSocketMode(2);
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("source"));
        element.setAttribute(QStringLiteral("mode"), mode);
        if (!packetSize.isNull())
            element.setAttribute(QStringLiteral("packet_size"), packetSize);
        element.setAttribute(QStringLiteral("port"), port);
        source->load(m_project.get(), element);
        QCOMPARE(source->getSocketMode(), expectedMode);
        QCOMPARE(source->getPacketSize(), expectedPacketSize);
        QCOMPARE(source->getSocketPort(), expectedPort);
    }

    void saveAndLoadRoundTrip()
    {
        KyReference<KyTCPSocketSource> source(new KyTCPSocketSource(m_project.get()));
        source->setSocketPort(1234);
        source->setPacketSize(48);
        source->setSocketMode(1);
        source->setDataMode(1);
        source->setListenAddress(QStringLiteral("127.0.0.1"));
        source->setCommentText(QStringLiteral("bench"));
        source->setUserDisplayText(QStringLiteral("Gateway"));
        source->setUserShortDisplayText(QStringLiteral("GW_1"));
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("source"));
        source->save(document, element);
        QVERIFY(!element.hasAttribute(QStringLiteral("ethernet_source_id")));

        KyReference<KyTCPSocketSource> loaded(new KyTCPSocketSource(m_project.get()));
        QSignalSpy comment(loaded.get(), &KyTCPSocketSource::commentTextChanged);
        loaded->load(m_project.get(), element);
        loaded->delayLoad(m_project.get(), element);
        QCOMPARE(comment.size(), 1);
        QCOMPARE(loaded->getObjectText(), QStringLiteral("Gateway - GW_1"));
        QCOMPARE(loaded->getSocketMode(), 1);
        QCOMPARE(loaded->getDataMode(), 1);
        QCOMPARE(loaded->getPacketSize(), 48);
        QCOMPARE(loaded->getSocketPort(), 1234);
        QCOMPARE(loaded->getListenAddress(), QStringLiteral("127.0.0.1"));
        QCOMPARE(loaded->getCommentText(), QStringLiteral("bench"));
        QVERIFY(!loaded->getEthernetSource());
    }

    void setHostAndPort()
    {
        KyReference<KyTCPSocketSource> source(new KyTCPSocketSource(m_project.get()));
        source->setSocketMode(1);
        source->setHostAndPort(QStringLiteral("10.0.0.5"), 70000);
        QCOMPARE(source->getSocketMode(), 0);
        QCOMPARE(source->getSocketPort(), 4464);
        QCOMPARE(source->getClientAddress(), QStringLiteral("10.0.0.5"));
        source->setAsynchMode();
        QCOMPARE(source->getDataMode(), 2);

        QStringList log;
        connect(source.get(), &KyComponent::newLogMessage, this, [&log](const QString& m) { log << m; });
        source->setSocketMode(2);
        source->setHostAndPort(QStringLiteral("10.0.0.6"), 1);
        QCOMPARE(source->getSocketMode(), 2);
        QCOMPARE(source->getClientAddress(), QStringLiteral("10.0.0.5"));
        QCOMPARE(log.size(), 1);
        QVERIFY(log.first().contains(QStringLiteral("ERROR: TCP socket source must be in Client mode")));
        QCOMPARE(source->send("x"), KyTCPSocketInterface::SendWrongMode);
    }

    // A capturing client sends to its peer; an idle source or a dropped
    // connection gives -4.
    void sendResults()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        KyReference<KyTCPSocketSource> source = addClient(peer.serverPort());
        QCOMPARE(source->send("idle"), KyTCPSocketInterface::SendFailed);

        QVERIFY(kyTestArm(m_project.get()));
        QTRY_VERIFY2(peer.hasPendingConnections(), qPrintable(m_log.join(QLatin1Char(10))));
        std::unique_ptr<QTcpSocket> connection(peer.nextPendingConnection());
        QTRY_VERIFY(source->isSocketConnected());
        QCOMPARE(source->send("abc"), KyTCPSocketInterface::SendOk);
        QByteArray got;
        QTRY_VERIFY((got += connection->readAll()) == "abc");
        QCOMPARE(got, QByteArray("abc"));

        // Without a server to reconnect to, the client stays unconnected.
        peer.close();
        connection->close();
        QTRY_VERIFY_WITH_TIMEOUT(!source->isSocketConnected(), 3000);
        QCOMPARE(source->send("late"), KyTCPSocketInterface::SendFailed);
    }

    // A send whose record finds the record queue full still goes out and
    // reports -2. The worker is held in its connection signal meanwhile, so
    // that nothing drains the queue.
    void sendWithFullRecordQueue()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        KyReference<CaptureTCPSource> source(new CaptureTCPSource(m_project.get()));
        source->setSocketPort(peer.serverPort());
        source->setClientAddress(QStringLiteral("127.0.0.1"));
        m_project->addDataSource(source.get());
        QSemaphore inWorker, release;
        const QMetaObject::Connection hold = connect(
            source.get(), &KyGenericSocketSource::socketConnected, source.get(),
            [&] {
                inWorker.release();
                release.tryAcquire(1, 5000);
            },
            Qt::DirectConnection);
        // The worker must be gone from the semaphores before they are.
        struct Unhold
        {
            QMetaObject::Connection connection;
            QSemaphore* release;
            KyProject* project;
            ~Unhold()
            {
                QObject::disconnect(connection);
                release->release();
                project->stop();
            }
        } unhold{hold, &release, m_project.get()};
        QVERIFY(m_project->prepareSession());
        QVERIFY(inWorker.tryAcquire(1, 5000));
        KyReference<KyQueue> queue = source->priv()->recordQueue;
        bool dropped = false;
        while (!dropped)
            queue->put(new KyTCPData(1, 2, QHostAddress(), QHostAddress(), 0x40, QByteArray(), 0, 0), 0, &dropped);
        const KyTCPSocketInterface::SendResult result = source->send("abc");
        release.release();
        QCOMPARE(result, KyTCPSocketInterface::SendCopyDropped);
        QTRY_VERIFY(peer.hasPendingConnections());
        std::unique_ptr<QTcpSocket> connection(peer.nextPendingConnection());
        QByteArray got;
        QTRY_VERIFY((got += connection->readAll()) == "abc");
    }

    // A peer that stops reading: sends of 100 kB go on until the kernel
    // takes no more; the one it takes only in part gives up after about
    // 100 ms and reports failure, and the records hold exactly the bytes
    // that went out.
    void sendToPeerThatStopsReading()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        KyReference<KyTCPSocketSource> source = addClient(peer.serverPort());
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY(kyTestArm(m_project.get()));
        QTRY_VERIFY2(peer.hasPendingConnections(), qPrintable(m_log.join(QLatin1Char(10))));
        std::unique_ptr<QTcpSocket> connection(peer.nextPendingConnection());
        connection->setReadBufferSize(1);
        QTRY_VERIFY(source->isSocketConnected());

        const QByteArray chunk(100 * 1000, 'q');
        KyTCPSocketInterface::SendResult result = KyTCPSocketInterface::SendOk;
        qint64 lastSendMs = 0;
        int sends = 0;
        while (result == KyTCPSocketInterface::SendOk && sends < 1000) {
            QElapsedTimer timer;
            timer.start();
            result = source->send(chunk);
            lastSendMs = timer.elapsed();
            ++sends;
        }
        QCOMPARE(result, KyTCPSocketInterface::SendFailed);
        QVERIFY2(lastSendMs >= 90 && lastSendMs < 1000, qPrintable(QString::number(lastSendMs)));

        // Everything that went out reaches the peer once it reads again.
        connection->setReadBufferSize(0);
        qint64 received = 0;
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 300) {
            QTest::qWait(20);
            const qint64 n = connection->readAll().size();
            received += n;
            if (n > 0)
                quiet.restart();
        }
        qint64 recorded = 0;
        QTRY_COMPARE_WITH_TIMEOUT(
            [&] {
                while (KyRefCountingObjBase* item = listener->get(0)) {
                    KyReference<KyData> data = KyReference<KyData>::adopt(static_cast<KyData*>(item));
                    auto* tcp = dynamic_cast<KyTCPData*>(data.get());
                    if (tcp && (tcp->getFlags() & 0x40))
                        recorded += tcp->getPayload().size();
                }
                return recorded;
            }(),
            received, 3000);
        QVERIFY(recorded < qint64(sends) * chunk.size());
    }

    // A recorded text capture reads back from the "tcp" log and its side
    // file: the lines as they arrived, then the close.
    void recordAndReadBack()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        KyReference<KyTCPSocketSource> source = addClient(peer.serverPort());
        source->setDataMode(1);
        QVERIFY(kyTestArmAndRecord(m_project.get()));
        QTRY_VERIFY(peer.hasPendingConnections());
        std::unique_ptr<QTcpSocket> connection(peer.nextPendingConnection());
        const quint16 port = peer.serverPort();
        peer.close();
        const QByteArray sent("$GPGGA,1\r\n$GPRMC,2\r\n");
        connection->write(sent);
        QVERIFY(connection->waitForBytesWritten(1000));
        QTest::qWait(200);
        connection->close();
        QTest::qWait(300);
        const QString path = kyTestStopAndGetLogPath(m_project.get(), source.get());
        QVERIFY(path.endsWith(QStringLiteral(".tcp")));
        QVERIFY(QFile::exists(path + QStringLiteral(".data")));

        KyReference<KyLogDataFile> file = kyTestLogFile(m_project->getCurrentSession(), source.get());
        KyReference<KyDataSourceIterator> it = source->startIterate(file.get());
        QVERIFY(it);
        QList<uint> flags;
        QByteArray joined;
        while (KyReference<KyData> data = it->nextData()) {
            auto* tcp = static_cast<KyTCPData*>(data.get());
            if (!(tcp->getFlags() & 0x4))
                continue; // connection events and refused reconnections
            flags << tcp->getFlags();
            joined += tcp->getPayload();
            QCOMPARE(tcp->getFirstPort(), port);
        }
        QCOMPARE(flags, (QList<uint>{0x200004, 0x16}));
        QCOMPARE(joined, sent);
    }

    // When the record queue is full as the handler hands over a record, the
    // new record is lost and the record returned in its place carries the
    // overrun mark; the queued ones follow in order, unmarked.
    void fullRecordQueueMarksOverrun()
    {
        KyTCPTestPeerServer peer({{QByteArray(), KyTCPTestPeerServer::Hold}});
        QVERIFY(peer.start());
        KyReference<CaptureTCPSource> source(new CaptureTCPSource(m_project.get()));
        source->setSocketPort(peer.port());
        source->setClientAddress(QStringLiteral("127.0.0.1"));
        QVERIFY(source->setupSourceForCapture());
        KyReference<KyQueue> queue = source->priv()->recordQueue;
        QCOMPARE(queue->capacity(), 1023u);
        // Sent records fill the queue while the handler is connecting.
        connect(source.get(), &KyGenericSocketSource::socketConnected, this, [&queue] {
            for (int i = 0; i < 1023; ++i)
                queue->put(new KyTCPData(1, 2, QHostAddress(), QHostAddress(), 0x40, QByteArray::number(i), 0, 0), 0);
        });
        KyReference<KyTestClock> clock(new KyTestClock);
        KyReference<KyData> first;
        for (int i = 0; i < 20 && !first; ++i) {
            bool error = false;
            first = source->captureFrame(100, clock.get(), error);
        }
        QVERIFY(first);
        auto* tcp = static_cast<KyTCPData*>(first.get());
        QCOMPARE(tcp->getPayload(), QByteArray("0"));
        QCOMPARE(tcp->getFlags(), 0x40u | 0x20u);
        for (int i = 1; i < 1023; ++i) {
            bool error = false;
            KyReference<KyData> next = source->captureFrame(0, clock.get(), error);
            QVERIFY(next);
            QCOMPARE(static_cast<KyTCPData*>(next.get())->getFlags(), 0x40u);
            QCOMPARE(static_cast<KyTCPData*>(next.get())->getPayload(), QByteArray::number(i));
        }
        source->finishCapture();
    }

    // A spy log rebuilt while the source's worker passes through idle (a
    // stop, the end of a seek) still stamps every record with the time of
    // the frame it came from.
    void regenerationKeepsFrameClockAcrossIdlePass()
    {
        KyReference<KyEthernetTestSource> ethernet(new KyEthernetTestSource);
        m_project->addDataSource(ethernet.get());
        KyReference<KyTCPSocketSource> spy(new KyTCPSocketSource(m_project.get()));
        spy->setSocketMode(2);
        spy->setDataMode(2);
        spy->setSpyToAddress(QStringLiteral("10.0.0.2"));
        spy->setSocketPort(502);
        m_project->addDataSource(spy.get());
        QCOMPARE(spy->getEthernetSource(), ethernet.get());
        KyReference<KyLogDataFile> file(new KyLogDataFile(m_project.get(), nullptr, spy.get(), 1));
        file->setObjectID(m_project->nextObjectID());
        file->setProjectDirectory(m_dir->path());

        KyGenericSocketSource* regeneration = spy.get();
        QVERIFY(regeneration->startGenerateSocketData(file.get()));
        spy->stop();
        spy->waitForIdle();
        const QVector<qint64> times{100000, 250000, 400000};
        quint32 sequence = 1000;
        for (qint64 t : times) {
            const QByteArray frame = KyEthernetTestFrames::tcp(40000, 502, sequence, "abcd");
            sequence += 4;
            regeneration->processData(KyReference<KyData>(new KyEthernetFrameData(frame, frame.size(), t, t)));
        }
        regeneration->finishGenerateSocketData();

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
        QVector<qint64> dataTimes;
        while (!i.atEnd()) {
            KyReference<KyTCPData> record(KyTCPData::read(i, d));
            QVERIFY(record);
            QCOMPARE(record->getTimeStampInUs(), record->getDeviceTime());
            if (!record->getPayload().isEmpty() && !(record->getFlags() & KyTCPData::Message))
                dataTimes << record->getTimeStampInUs();
        }
        QCOMPARE(dataTimes, times);
    }

    // Live playback of a recorded session of a TCP server, alone or with a
    // client of the same project connected to it: the live capture (on its
    // own thread, beside the worker that plays) serves and connects again,
    // and Stop returns within a second.
    void livePlaybackStops_data()
    {
        QTest::addColumn<bool>("withClient");
        QTest::newRow("server") << false;
        QTest::newRow("client and server") << true;
    }
    void livePlaybackStops()
    {
        QFETCH(bool, withClient);
        const quint16 port = freeTcpPort();
        QVERIFY(port != 0);
        KyReference<KyTCPSocketSource> server(new KyTCPSocketSource(m_project.get()));
        server->setSocketMode(1);
        server->setListenAddress(QStringLiteral("127.0.0.1"));
        server->setSocketPort(port);
        server->setAsynchMode();
        m_project->addDataSource(server.get());
        KyReference<KyTCPSocketSource> client = withClient ? addClient(port) : KyReference<KyTCPSocketSource>();
        // A peer (the client source, or a socket of the test's that tries
        // again until the server listens) connects during both the
        // recording and the live playback; true once the server's listener
        // got the connection's record.
        QTcpSocket peer;
        const auto connectionSeen = [&](const KyReference<KyQueue>& queue, int timeoutMs) {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < timeoutMs) {
                if (!withClient && peer.state() == QAbstractSocket::UnconnectedState)
                    peer.connectToHost(QHostAddress::LocalHost, port);
                QCoreApplication::processEvents();
                KyReference<KyData> item = KyReference<KyData>::adopt(static_cast<KyData*>(queue->get(20)));
                if (auto* tcp = dynamic_cast<KyTCPData*>(item.get())) {
                    if (tcp->getFlags() & 0x1)
                        return true;
                }
            }
            return false;
        };
        {
            KyReference<KyQueue> listener(server->acquireDataQeue());
            QVERIFY(kyTestArmAndRecord(m_project.get()));
            const bool recorded = connectionSeen(listener, 5000);
            server->releaseDataQueue(listener);
            QVERIFY(recorded);
            // Bytes both ways: each source records at least them (a
            // connection made before the recording began is not recorded).
            QCOMPARE(server->send("s"), KyTCPSocketInterface::SendOk);
            // The server's accept comes first; the client's own socket reports
            // the connection on its thread, on a loaded machine later.
            if (withClient) {
                QTRY_VERIFY_WITH_TIMEOUT(client->isSocketConnected(), 5000);
                QCOMPARE(client->send("c"), KyTCPSocketInterface::SendOk);
            } else {
                peer.write("p");
            }
            // The live playback lasts as long as the session: long enough
            // for the client's second attempt, one second after a first one
            // made before the server listened again.
            QTest::qWait(withClient ? 3000 : 300);
            kyTestStopAndGetLogPath(m_project.get(), server.get());
        }
        QVERIFY(kyTestLogFile(m_project->getCurrentSession(), server.get()));
        QVERIFY(!client || kyTestLogFile(m_project->getCurrentSession(), client.get()));

        m_watchdog.reset(new KyTestWatchdog(30000, "the live playback of a TCP session did not stop"));
        KyReference<KyQueue> listener(server->acquireDataQeue());
        m_project->setPlaybackMode(KyDataSource::LivePlayback);
        QVERIFY(m_project->playSession(m_project->getCurrentSession()));
        peer.abort();
        const bool served = connectionSeen(listener, 5000);
        server->releaseDataQueue(listener);
        QVERIFY2(served, qPrintable(QStringLiteral("the live capture accepted no connection: ") + m_log.join('\n')));
        QElapsedTimer stopping;
        stopping.start();
        m_project->stop();
        const qint64 took = stopping.elapsed();
        QVERIFY2(took < 1000, qPrintable(QStringLiteral("Stop took %1 ms").arg(took)));
        QVERIFY2(m_log.filter(QStringLiteral("ERROR")).isEmpty(), qPrintable(m_log.join('\n')));
    }

private:
    KyReference<KyTCPSocketSource> addClient(quint16 port)
    {
        KyReference<KyTCPSocketSource> source(new KyTCPSocketSource(m_project.get()));
        source->setSocketPort(port);
        source->setSocketMode(0);
        source->setClientAddress(QStringLiteral("127.0.0.1"));
        source->setAsynchMode();
        m_project->addDataSource(source.get());
        return source;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    QStringList m_log;
    std::unique_ptr<KyTestWatchdog> m_watchdog; // disarmed once cleanup() stopped the project
};

QTEST_MAIN(TestKyTCPSocketSource)
#include "tst_kytcpsocketsource.moc"
