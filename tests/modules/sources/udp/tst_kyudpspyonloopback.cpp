// A UDP socket source spying on the packet-capture Ethernet source on "lo"
// while a python3 peer exchanges datagrams between a client (on 127.0.0.2, or
// on the server's own 127.0.0.1) and a server on 127.0.0.1: both directions
// are recorded, told apart by the spy end points. Needs root
// (or the capture capability) and a capture-capable "lo"; skips otherwise.
#include "kyethernetsource.h"
#include "kysourcefactory.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kyudpsocketsource.h"
#include "kyudptestpeer.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <unistd.h>

class TestKyUDPSpyOnLoopback : public QObject
{
    Q_OBJECT

    int m_lo = -1;

private slots:
    void initTestCase()
    {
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
    }

    void spiesBothDirections_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("from"); // the spy-from address
        QTest::newRow("client on another address") << "127.0.0.2" << "127.0.0.2";
        // Only the server's port tells the directions apart.
        QTest::newRow("client on the server's address") << "127.0.0.1" << "";
    }
    void spiesBothDirections()
    {
        QFETCH(QString, client);
        QFETCH(QString, from);
        // The peer: a receiver on 127.0.0.1 that answers, a sender on the
        // client's address; it prints both ports, then sends once told to.
        static const char* script = R"(
import socket, sys
r = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
r.bind(('127.0.0.1', 0))
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], 0))
print(r.getsockname()[1], s.getsockname()[1], flush=True)
sys.stdin.readline()
for i in range(3):
    s.sendto(b'ping%d' % i, r.getsockname())
    data, sender = r.recvfrom(100)
    r.sendto(b'pong%d' % i, sender)
    s.recvfrom(100)
print('done', flush=True)
)";
        QProcess peer;
        peer.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), client});
        const auto lineReady = [&peer] { return peer.canReadLine() || (peer.waitForReadyRead(20) && peer.canReadLine()); };
        QVERIFY(peer.waitForStarted(5000) && QTest::qWaitFor(lineReady, 5000));
        const QStringList ports = QString::fromLatin1(peer.readLine()).trimmed().split(QLatin1Char(' '));
        QCOMPARE(ports.size(), 2);
        const quint16 receiverPort = quint16(ports.at(0).toUInt());
        const quint16 senderPort = quint16(ports.at(1).toUInt());

        QTemporaryDir dir;
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
        QStringList log;
        KyReference<KyDataSource> e(KySourceFactory::instance()->newInstance("ethernet-device", project.get()));
        auto* ethernet = qobject_cast<KyEthernetSource*>(e.get());
        QVERIFY(ethernet);
        ethernet->setDevice(m_lo);
        ethernet->setProperty("captureFilter", QStringLiteral("udp port %1").arg(receiverPort));
        project->addDataSource(ethernet);
        KyReference<KyUDPSocketSource> spy(new KyUDPSocketSource(project.get()));
        for (KyComponent* c : {static_cast<KyComponent*>(ethernet), static_cast<KyComponent*>(spy.get())})
            connect(c, &KyComponent::newLogMessage, this, [&log](const QString& m) { log << m; });
        project->addDataSource(spy.get());
        spy->setSocketMode(2);
        QCOMPARE(spy->getEthernetSource(), ethernet);
        spy->setSpyFromAddress(from);
        spy->setSpyToAddress(QStringLiteral("127.0.0.1:%1").arg(receiverPort));
        KyReference<KyQueue> listener(spy->acquireDataQeue());
        if (!kyTestArm(project.get()) || !QTest::qWaitFor([ethernet] { return ethernet->isReady(); }, 3000)) {
            project->stop();
            QSKIP(qPrintable(QStringLiteral("cannot capture on \"lo\": ") + log.join(' ')));
        }

        peer.write("go\n");
        const QList<KyReference<KyUDPData>> records = kyUDPTestTake(listener, 6, 5000);
        QVERIFY(QTest::qWaitFor(lineReady, 3000));
        QCOMPARE(peer.readLine().trimmed(), QByteArray("done"));
        project->stop();
        spy->releaseDataQueue(listener);

        QCOMPARE(kyUDPTestPayloads(records),
                 (QList<QByteArray>{"ping0", "pong0", "ping1", "pong1", "ping2", "pong2"}));
        for (const KyReference<KyUDPData>& r : records) {
            const bool ping = r->getPayload().startsWith("ping");
            QCOMPARE(r->getFlags(), ping ? 0x4u : 0x40u);
            QCOMPARE(r->getSenderAddrress(), QHostAddress(ping ? client : "127.0.0.1"));
            QCOMPARE(r->getSenderPort(), ping ? senderPort : receiverPort);
            QCOMPARE(r->getReceiverAddrress(), QHostAddress(ping ? "127.0.0.1" : client));
            QCOMPARE(r->getReceiverPort(), ping ? receiverPort : senderPort);
        }
    }
};

QTEST_MAIN(TestKyUDPSpyOnLoopback)
#include "tst_kyudpspyonloopback.moc"
