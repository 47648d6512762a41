// XCP on TCP and UDP through real socket sources of an armed project, the
// slave played by a QTcpServer connection or a QUdpSocket on 127.0.0.1.
// Every case runs on both transports. Main thread; the sources capture on
// their own threads, the stop request of stopEndsAWait comes from another.
#include <QtTest/QtTest>

#include "kytcpsocketsource.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytimer.h"
#include "kyudpsocketsource.h"
#include "kyxcpovertcpinterface.h"
#include "kyxcpoverudpinterface.h"

#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtNetwork/QUdpSocket>

#include <memory>
#include <thread>

namespace {

// Warnings of the XCP library's category, collected while a test runs.
QStringList* g_warnings = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void collectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_warnings && type == QtWarningMsg && qstrcmp(context.category, "pelkora.xcp") == 0)
        *g_warnings << message;
    g_previousHandler(type, context, message);
}

} // namespace

class TestKyXCPOverSocket : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        g_warnings = &m_warnings;
        g_previousHandler = qInstallMessageHandler(collectWarnings);
    }
    void cleanupTestCase()
    {
        qInstallMessageHandler(g_previousHandler);
        g_warnings = nullptr;
    }

    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        connect(m_project.get(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        m_warnings.clear();
        m_log.clear();
    }
    void cleanup()
    {
        m_transport.reset();
        m_project->stop();
        m_connection.reset();
        m_server.reset();
        m_udpPeer.reset();
        m_udpPort = 0;
        m_source.reset();
        m_project.reset();
        m_dir.reset();
    }

    void limits_data() { transports(); }
    void limits()
    {
        QFETCH(bool, udp);
        createTransport(udp);
        QCOMPARE(m_transport->getMaxPacketLength(), 255);
        QVERIFY(!m_transport->isEntrySplittingAllowed());
        QVERIFY(m_transport->isActive() && !m_transport->isDTOLengthCorrection());
    }

    // A source that is not connected does not send: -4.
    void sendFails_data() { transports(); }
    void sendFails()
    {
        QFETCH(bool, udp);
        createTransport(udp);
        QCOMPARE(m_transport->send(QByteArray::fromHex("ff00"), 100), -4);
    }

    // LEN and CTR little-endian before each packet; CTR counts from 1 after
    // every open.
    void sendFraming_data() { transports(); }
    void sendFraming()
    {
        QFETCH(bool, udp);
        QVERIFY(startConnected(udp));
        QVERIFY(m_transport->open());
        QCOMPARE(m_transport->send(QByteArray::fromHex("ff00"), 100), 0);
        QCOMPARE(m_transport->send(QByteArray(300, 'x'), 100), 0);
        QCOMPARE(peerRead(6 + 304), QByteArray::fromHex("02000100ff00") + QByteArray::fromHex("2c010200")
                                        + QByteArray(300, 'x'));
        QVERIFY(m_transport->open());
        QCOMPARE(m_transport->send(QByteArray::fromHex("fa"), 100), 0);
        QCOMPARE(peerRead(5), QByteArray::fromHex("01000100fa"));
    }

    // TCP is a stream: a frame split over two socket records comes once,
    // when its last byte is there. On either transport two frames in one
    // record come by two receives (the second even with time-out 0). The
    // source's records of what the master sent are not taken for received
    // bytes.
    void receiveFraming_data() { transports(); }
    void receiveFraming()
    {
        QFETCH(bool, udp);
        QVERIFY(startConnected(udp));
        QVERIFY(m_transport->open());
        QCOMPARE(m_transport->send(QByteArray::fromHex("ff00"), 100), 0);
        QCOMPARE(peerRead(6), QByteArray::fromHex("02000100ff00"));

        QByteArray packet;
        qint64 time = -1;
        if (!udp) {
            peerWrite(QByteArray::fromHex("030001"));
            QCOMPARE(m_transport->receive(packet, time, 300), -1);
            const qint64 before = m_clock->elapsedInUs();
            peerWrite(QByteArray::fromHex("00ff0102"));
            QCOMPARE(m_transport->receive(packet, time, 2000), 0);
            QCOMPARE(packet, QByteArray::fromHex("ff0102"));
            QVERIFY(time >= before && time <= m_clock->elapsedInUs());
            QCOMPARE(m_transport->receive(packet, time, 0), -1);
        } else {
            const qint64 before = m_clock->elapsedInUs();
            peerWrite(QByteArray::fromHex("03000100ff0102"));
            QCOMPARE(m_transport->receive(packet, time, 2000), 0);
            QCOMPARE(packet, QByteArray::fromHex("ff0102"));
            QVERIFY(time >= before && time <= m_clock->elapsedInUs());
            QCOMPARE(m_transport->receive(packet, time, 0), -1);
        }

        peerWrite(QByteArray::fromHex("01000200fe") + QByteArray::fromHex("02000300ff00"));
        QCOMPARE(m_transport->receive(packet, time, 2000), 0);
        QCOMPARE(packet, QByteArray::fromHex("fe"));
        QCOMPARE(m_transport->receive(packet, time, 0), 0);
        QCOMPARE(packet, QByteArray::fromHex("ff00"));
        QCOMPARE(m_transport->receive(packet, time, 100), -1);
        QCOMPARE(m_warnings, QStringList());
    }

    // On UDP each datagram holds whole frames: one whose frames do not fill
    // it exactly costs that datagram only. It is dropped with a warning
    // naming it, to the log function as well, and the datagrams before and
    // after it come whole; its counter is not taken, so the count of the
    // good ones goes on without a jump.
    void malformedDatagram_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("warning");
        QTest::newRow("LEN beyond the payload")
            << QByteArray::fromHex("84030200" "0102030405")
            << "WARNING: malformed XCP datagram dropped (9 bytes: 840302000102030405): LEN 900 at byte 0 "
               "exceeds the 5 bytes left";
        QTest::newRow("second frame cut short")
            << QByteArray::fromHex("01000200aa" "05000300bbcc")
            << "WARNING: malformed XCP datagram dropped (11 bytes: 01000200aa05000300bbcc): LEN 5 at byte 5 "
               "exceeds the 2 bytes left";
        QTest::newRow("bytes after the last frame")
            << QByteArray::fromHex("01000200aa" "0100")
            << "WARNING: malformed XCP datagram dropped (7 bytes: 01000200aa0100): 2 bytes after the last frame "
               "are no frame header";
        QTest::newRow("first half of a frame")
            << QByteArray::fromHex("030002")
            << "WARNING: malformed XCP datagram dropped (3 bytes: 030002): 3 bytes after the last frame are no "
               "frame header";
    }
    void malformedDatagram()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, warning);
        QVERIFY(startConnected(true));
        QVERIFY(m_transport->open());
        QStringList logged;
        m_transport->setLogFunction([&logged](const QString& m) { logged << m; });
        peerWrite(QByteArray::fromHex("01000100f1"));
        peerWrite(datagram);
        peerWrite(QByteArray::fromHex("02000200f3f3"));
        QByteArray got;
        QByteArray packet;
        qint64 time = 0;
        while (m_transport->receive(packet, time, 1000) == 0)
            got += packet + '|';
        QCOMPARE(got, QByteArray::fromHex("f17cf3f37c"));
        QCOMPARE(logged, QStringList{warning});
        QCOMPARE(m_warnings, QStringList{warning});
    }

    // Past ten malformed datagrams the rest are counted without a line each;
    // the session's end gives the count.
    void manyMalformedDatagrams()
    {
        QVERIFY(startConnected(true));
        QVERIFY(m_transport->open());
        QStringList logged;
        m_transport->setLogFunction([&logged](const QString& m) { logged << m; });
        for (int i = 0; i < 25; ++i)
            peerWrite(QByteArray::fromHex("ff00") + char(i + 1) + char(0));
        peerWrite(QByteArray::fromHex("01000100f1"));
        QByteArray packet;
        qint64 time = 0;
        QCOMPARE(m_transport->receive(packet, time, 3000), 0);
        QCOMPARE(packet, QByteArray::fromHex("f1"));
        QVERIFY(m_transport->close());
        QCOMPARE(logged.size(), 11);
        QVERIFY2(logged.at(9).endsWith(QLatin1String("; further ones are only counted")), qPrintable(logged.at(9)));
        QCOMPARE(logged.last(), QStringLiteral("WARNING: 25 malformed XCP datagrams dropped in this session"));
    }

    // On UDP (datagrams get lost) a counter jump gives one warning and
    // counting goes on from the received value; every packet is delivered.
    // On TCP nothing gets lost: a jump means the frames before it were not
    // what their LEN said, so the stream is broken from the last frame
    // before the jump on (that one is not delivered either): one error, and
    // every receive says so until the next open().
    void counterMismatch_data() { transports(); }
    void counterMismatch()
    {
        QFETCH(bool, udp);
        QVERIFY(startConnected(udp));
        QStringList logged;
        m_transport->setLogFunction([&logged](const QString& m) { logged << m; });
        QVERIFY(m_transport->open());
        peerWrite(QByteArray::fromHex("01000100f1") + QByteArray::fromHex("01000200f2")
                  + QByteArray::fromHex("01000500f5") + QByteArray::fromHex("01000600f6"));
        QByteArray got;
        int result = 0;
        for (int i = 0; i < 4 && result == 0; ++i) {
            QByteArray packet;
            qint64 time = 0;
            result = m_transport->receive(packet, time, 2000);
            got += packet;
        }
        if (udp) {
            QCOMPARE(result, 0);
            QCOMPARE(got, QByteArray::fromHex("f1f2f5f6"));
            QCOMPARE(m_warnings, QStringList{QStringLiteral("XCP-over-UDP %1 RX control count missmatch 5 3")
                                                 .arg(m_source->getObjectText())});
            return;
        }
        QCOMPARE(result, int(KyXCPInterface::StreamBroken));
        QCOMPARE(got, QByteArray::fromHex("f1"));
        QCOMPARE(logged, QStringList{QStringLiteral("ERROR: XCP on TCP lost its frame boundaries after 1 frames from "
                                                    "%1: CTR 5 where 3 was due; the connection is dropped and the "
                                                    "session starts again")
                                         .arg(m_source->getObjectText())});
        QByteArray packet;
        qint64 time = 0;
        QCOMPARE(m_transport->receive(packet, time, 0), int(KyXCPInterface::StreamBroken));
        QCOMPARE(logged.size(), 1);
    }

    // With the correction on, DTO frames (first byte below 0xFC) of LEN 5
    // and more declare 4 bytes too many; other frames keep their LEN. On
    // TCP the response after the last DTO proves its LEN.
    void dtoLengthCorrection_data()
    {
        QTest::addColumn<bool>("udp");
        QTest::addColumn<bool>("correction");
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<QByteArray>>("packets");
        const QByteArray dto10 = QByteArray::fromHex("0a000100" "001122334455");
        for (bool udp : {false, true}) {
            const char* t = udp ? "UDP" : "TCP";
            QTest::addRow("%s, on: DTO of LEN 10 is 6 bytes", t)
                << udp << true << dto10 + QByteArray::fromHex("01000200ff")
                << QList<QByteArray>{QByteArray::fromHex("001122334455"), QByteArray::fromHex("ff")};
            QTest::addRow("%s, on: response keeps LEN", t)
                << udp << true << QByteArray::fromHex("06000100ff0102030405")
                << QList<QByteArray>{QByteArray::fromHex("ff0102030405")};
            QTest::addRow("%s, on: DTO of LEN 4 keeps LEN", t)
                << udp << true << QByteArray::fromHex("0400010001aabbcc" "0a000200001122334455" "01000300ff")
                << QList<QByteArray>{QByteArray::fromHex("01aabbcc"), QByteArray::fromHex("001122334455"),
                                     QByteArray::fromHex("ff")};
            QTest::addRow("%s, off: DTO of LEN 10 is 10 bytes", t)
                << udp << false << QByteArray::fromHex("0a000100" "00112233445566778899" "01000200ff")
                << QList<QByteArray>{QByteArray::fromHex("00112233445566778899"), QByteArray::fromHex("ff")};
        }
    }
    void dtoLengthCorrection()
    {
        QFETCH(bool, udp);
        QFETCH(bool, correction);
        QFETCH(QByteArray, stream);
        QFETCH(QList<QByteArray>, packets);
        QVERIFY(startConnected(udp));
        QVERIFY(m_transport->open());
        m_transport->setDTOLengthCorrection(correction);
        peerWrite(stream);
        QList<QByteArray> got;
        QByteArray packet;
        qint64 time = 0;
        while (got.size() < packets.size() && m_transport->receive(packet, time, 2000) == 0)
            got << packet;
        QCOMPARE(got, packets);
        // Nothing of the stream is left over.
        QCOMPARE(m_transport->receive(packet, time, 100), -1);
        QCOMPARE(m_warnings, QStringList());
    }

    // TCP: a DTO frame that ends the bytes received so far is taken at once
    // only when the DAQ layout gives its LEN; else it waits for the next
    // header, which proves it (a frame that counts on) or shows the stream
    // broken (then the DTO is never taken). Answers never wait (see
    // receiveFraming).
    void dtoWaitsForItsProof_data()
    {
        QTest::addColumn<int>("layoutLength");
        QTest::addColumn<QByteArray>("next");
        QTest::addColumn<QList<QByteArray>>("packets");
        QTest::addColumn<int>("end");
        const QByteArray dto = QByteArray::fromHex("00aabb");
        const QByteArray answer = QByteArray::fromHex("01000200ff");
        QTest::newRow("the layout gives its LEN") << 3 << answer << QList<QByteArray>{dto, QByteArray::fromHex("ff")}
                                                  << -1;
        QTest::newRow("no layout: the next header proves it")
            << 0 << answer << QList<QByteArray>{dto, QByteArray::fromHex("ff")} << -1;
        QTest::newRow("the layout gives another LEN: the next header proves it")
            << 4 << answer << QList<QByteArray>{dto, QByteArray::fromHex("ff")} << -1;
        // A stray byte: the header read after the DTO does not count on.
        QTest::newRow("the next header breaks the stream")
            << 0 << QByteArray::fromHex("ff") + answer << QList<QByteArray>() << int(KyXCPInterface::StreamBroken);
    }
    void dtoWaitsForItsProof()
    {
        QFETCH(int, layoutLength);
        QFETCH(QByteArray, next);
        QFETCH(QList<QByteArray>, packets);
        QFETCH(int, end);
        QVERIFY(startConnected(false));
        QVERIFY(m_transport->open());
        QStringList logged;
        m_transport->setLogFunction([&logged](const QString& m) { logged << m; });
        if (layoutLength > 0)
            m_transport->setDtoLayoutCheck(
                [layoutLength](const char* packet, int length) { return packet[0] == 0 && length == layoutLength; });
        peerWrite(QByteArray::fromHex("03000100" "00aabb"));
        QList<QByteArray> got;
        QByteArray packet;
        qint64 time = 0;
        // Taken at once when proven, else not before the next header came.
        const int first = m_transport->receive(packet, time, layoutLength == 3 ? 2000 : 300);
        QCOMPARE(first, layoutLength == 3 ? 0 : -1);
        if (first == 0)
            got << packet;
        peerWrite(next);
        int result = 0;
        while ((result = m_transport->receive(packet, time, 1000)) == 0)
            got << packet;
        QCOMPARE(got, packets);
        QCOMPARE(result, end);
        QCOMPARE(logged.size(), end == -1 ? 0 : 1);
    }

    // TCP: once the peer has closed the connection, the frames received
    // before are still taken; then every receive says the connection ended.
    // The source connects again at once: nothing of the new connection is
    // taken and nothing is sent on it (it belongs to the next session).
    void connectionEnds()
    {
        QVERIFY(startConnected(false));
        QVERIFY(m_transport->open());
        peerWrite(QByteArray::fromHex("01000100ff"));
        m_connection->disconnectFromHost();
        QByteArray packet;
        qint64 time = 0;
        QCOMPARE(m_transport->receive(packet, time, 2000), 0);
        QCOMPARE(packet, QByteArray::fromHex("ff"));
        QVERIFY(m_server->waitForNewConnection(3000));
        m_connection.reset(m_server->nextPendingConnection());
        m_connection->setParent(nullptr);
        peerWrite(QByteArray::fromHex("01000100fe"));
        QCOMPARE(m_transport->receive(packet, time, 2000), int(KyXCPInterface::ConnectionEnded));
        QCOMPARE(m_transport->receive(packet, time, 300), int(KyXCPInterface::ConnectionEnded));
        QCOMPARE(m_transport->send(QByteArray::fromHex("fe"), 100), -4);
    }

    // Clearing the active flag ends a long wait within about one 100 ms slice.
    void stopEndsAWait_data() { transports(); }
    void stopEndsAWait()
    {
        QFETCH(bool, udp);
        QVERIFY(startConnected(udp));
        KyXCPInterface* transport = m_transport.data();
        std::thread stopper([transport] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            transport->setActive(false);
        });
        QElapsedTimer timer;
        timer.start();
        QByteArray packet;
        qint64 time = 0;
        const int result = m_transport->receive(packet, time, 10000);
        const qint64 elapsed = timer.elapsed();
        stopper.join();
        QCOMPARE(result, -1);
        QVERIFY2(elapsed >= 140 && elapsed < 600, qPrintable(QString::number(elapsed)));
    }

private:
    void transports()
    {
        QTest::addColumn<bool>("udp");
        QTest::newRow("TCP") << false;
        QTest::newRow("UDP") << true;
    }

    // The source in client mode towards the peer (not started) and the
    // transport on it.
    void createTransport(bool udp)
    {
        if (udp) {
            m_udpPeer.reset(new QUdpSocket);
            QVERIFY(m_udpPeer->bind(QHostAddress(QHostAddress::LocalHost), 0));
            KyReference<KyUDPSocketSource> source(new KyUDPSocketSource(m_project.get()));
            source->setSocketMode(0);
            source->setSocketPort(m_udpPeer->localPort());
            source->setClientAddress(QStringLiteral("127.0.0.1"));
            m_source = source.data();
        } else {
            m_server.reset(new QTcpServer);
            QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
            KyReference<KyTCPSocketSource> source(new KyTCPSocketSource(m_project.get()));
            source->setSocketMode(0);
            source->setSocketPort(m_server->serverPort());
            source->setClientAddress(QStringLiteral("127.0.0.1"));
            source->setAsynchMode();
            m_source = source.data();
        }
        m_project->addDataSource(m_source.data());
        m_clock = new KyTimer;
        if (udp)
            m_transport = new KyXCPOverUDPInterface(m_source.data(), m_clock.data());
        else
            m_transport = new KyXCPOverTCPInterface(m_source.data(), m_clock.data());
    }

    // The project armed, the source connected to its peer.
    bool startConnected(bool udp)
    {
        createTransport(udp);
        if (!m_transport)
            return false;
        QSignalSpy connected(m_source.data(), &KyGenericSocketSource::socketConnected);
        if (!kyTestArm(m_project.get())) {
            qWarning() << m_log;
            return false;
        }
        if (udp)
            return QTest::qWaitFor([&connected] { return connected.size() == 1; }, 3000);
        if (!QTest::qWaitFor([this] { return m_server->hasPendingConnections(); }, 3000))
            return false;
        m_connection.reset(m_server->nextPendingConnection());
        m_connection->setParent(nullptr);
        return QTest::qWaitFor([&connected] { return connected.size() == 1; }, 3000);
    }

    // The slave's side. A UDP peer answers to where the source last sent
    // from (the source's socket is bound when it connects).
    void peerWrite(const QByteArray& bytes)
    {
        if (m_connection) {
            m_connection->write(bytes);
            QVERIFY(m_connection->waitForBytesWritten(1000));
        } else {
            QVERIFY(m_udpPort != 0 || learnUdpPort());
            QCOMPARE(m_udpPeer->writeDatagram(bytes, QHostAddress::LocalHost, m_udpPort), qint64(bytes.size()));
        }
    }

    // What the slave got, once size bytes are there (or 3 s passed).
    QByteArray peerRead(int size)
    {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (got.size() < size && timer.elapsed() < 3000) {
            if (m_connection) {
                m_connection->waitForReadyRead(50);
                got += m_connection->readAll();
            } else {
                m_udpPeer->waitForReadyRead(50);
                while (m_udpPeer->hasPendingDatagrams()) {
                    const QNetworkDatagram datagram = m_udpPeer->receiveDatagram();
                    m_udpPort = quint16(datagram.senderPort());
                    got += datagram.data();
                }
            }
        }
        return got;
    }

    // The source's UDP port, from one datagram it sends past the transport.
    bool learnUdpPort()
    {
        auto* socket = qobject_cast<KyUDPSocketInterface*>(m_source.data());
        if (!socket || socket->send(QByteArray("hello")) != KyUDPSocketInterface::SendOk)
            return false;
        return peerRead(5) == "hello" && m_udpPort != 0;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    KyReference<KyGenericSocketSource> m_source;
    KyReference<KyTimer> m_clock;
    KyReference<KyXCPInterface> m_transport;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QTcpSocket> m_connection;
    std::unique_ptr<QUdpSocket> m_udpPeer;
    quint16 m_udpPort = 0;
    QStringList m_log;
    QStringList m_warnings;
};

QTEST_MAIN(TestKyXCPOverSocket)
#include "tst_kyxcpoversocket.moc"
