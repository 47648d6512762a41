// Phone discovery on 127.0.0.1: the default broadcast targets equal the
// "brd" addresses "ip" shows for up, non-loopback interfaces; replies fill
// the table by key with the sender's address; requests go to every target
// every 1500 ms; no target and a taken reply port are reported.
#include "kybroadcastdiscoverer.h"
#include "kyreference.h"
#include "kysyncnetwork.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

namespace {
quint16 freeUdpPort()
{
    QUdpSocket s;
    s.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return s.localPort();
}

QStringList ipOutput(const QStringList& args)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), args);
    ip.waitForFinished(5000);
    return QString::fromUtf8(ip.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class NetworkScope
{
public:
    explicit NetworkScope(const KySyncNetwork& n) : m_previous(KySyncNetwork::setCurrent(n)) {}
    ~NetworkScope() { KySyncNetwork::setCurrent(m_previous); }

private:
    KySyncNetwork m_previous;
};

struct Discoverer
{
    KyReference<KyBroadcastDiscoverer> d{new KyBroadcastDiscoverer()};
    KyBroadcastDiscoverer* operator->() const { return d.data(); }
    KyBroadcastDiscoverer* get() const { return d.data(); }
};
} // namespace

class tst_KyBroadcastDiscoverer : public QObject
{
    Q_OBJECT

private slots:
    void walkEqualsIpBroadcastAddresses()
    {
        // Interfaces that are up with carrier, can broadcast, not loopback.
        QSet<QString> qualifying;
        static const QRegularExpression link(QStringLiteral("^\\d+: ([^:@]+)[^<]*<([^>]*)>"));
        for (const QString& line : ipOutput({"-o", "link", "show"})) {
            const QRegularExpressionMatch m = link.match(line);
            if (!m.hasMatch())
                continue;
            const QStringList flags = m.captured(2).split(QLatin1Char(','));
            if (flags.contains("UP") && flags.contains("LOWER_UP") && flags.contains("BROADCAST")
                && !flags.contains("LOOPBACK"))
                qualifying << m.captured(1);
        }
        QStringList expected;
        static const QRegularExpression addr(QStringLiteral("^\\d+: (\\S+)\\s+inet \\S+ brd (\\S+)"));
        for (const QString& line : ipOutput({"-4", "-o", "addr", "show"})) {
            const QRegularExpressionMatch m = addr.match(line);
            if (m.hasMatch() && qualifying.contains(m.captured(1)))
                expected << m.captured(2);
        }
        QStringList walked;
        for (const QHostAddress& a : KySyncNetwork::interfaceBroadcastAddresses())
            walked << a.toString();
        expected.sort();
        walked.sort();
        QCOMPARE(walked, expected);
        // Without a seam set, the walk is what discovery uses.
        QCOMPARE(KySyncNetwork::current().targets(), KySyncNetwork::interfaceBroadcastAddresses());
    }

    void replies_data()
    {
        QTest::addColumn<QStringList>("datagrams"); // "sender|text"
        QTest::addColumn<QStringList>("table");     // "key|name|address"
        QTest::addColumn<int>("updates");
        QTest::addColumn<int>("statusLines");
        QTest::newRow("one reply, leading slash")
            << QStringList{"127.0.0.1|x,/127.0.0.1,Phone,ABC"} << QStringList{"ABC|Phone|127.0.0.1"} << 1 << 0;
        QTest::newRow("the same reply again") << QStringList{"127.0.0.1|x,/127.0.0.1,Phone,ABC",
                                                             "127.0.0.1|x,/127.0.0.1,Phone,ABC"}
                                              << QStringList{"ABC|Phone|127.0.0.1"} << 1 << 0;
        QTest::newRow("same key and address, other name")
            << QStringList{"127.0.0.1|x,127.0.0.1,Phone,ABC", "127.0.0.1|x,127.0.0.1,Renamed,ABC"}
            << QStringList{"ABC|Phone|127.0.0.1"} << 1 << 0;
        QTest::newRow("same key from another address")
            << QStringList{"127.0.0.1|x,127.0.0.1,Phone,ABC", "127.0.0.2|x,127.0.0.2,Phone,ABC"}
            << QStringList{"ABC|Phone|127.0.0.2"} << 2 << 0;
        QTest::newRow("reply naming another host keeps the sender")
            << QStringList{"127.0.0.1|x,/192.168.1.20,Phone,ABC"} << QStringList{"ABC|Phone|127.0.0.1"} << 1 << 1;
        QTest::newRow("unparsable address, extra fields")
            << QStringList{"127.0.0.1|x,not-an-address,Phone,ABC,more,fields"}
            << QStringList{"ABC|Phone|127.0.0.1"} << 1 << 1;
        QTest::newRow("three fields") << QStringList{"127.0.0.1|x,/127.0.0.1,Phone"} << QStringList() << 0 << 0;
        QTest::newRow("own request looped back") << QStringList{"127.0.0.1|peLKOra,respond"} << QStringList() << 0 << 0;
        QTest::newRow("two phones") << QStringList{"127.0.0.1|x,127.0.0.1,A,K1", "127.0.0.2|x,127.0.0.2,B,K2"}
                                    << QStringList{"K1|A|127.0.0.1", "K2|B|127.0.0.2"} << 2 << 0;
    }

    void replies()
    {
        QFETCH(QStringList, datagrams);
        QFETCH(QStringList, table);
        QFETCH(int, updates);
        QFETCH(int, statusLines);
        KySyncNetwork n;
        n.discoveryReplyPort = freeUdpPort();
        NetworkScope scope(n);
        Discoverer d;
        QVERIFY(d->isListening());
        QSignalSpy updated(d.get(), &KyBroadcastDiscoverer::deviceListUpdated);
        QSignalSpy status(d.get(), &KyBroadcastDiscoverer::newStatusMessage);
        for (const QString& entry : datagrams) {
            const int bar = entry.indexOf('|');
            QUdpSocket sender;
            QVERIFY(sender.bind(QHostAddress(entry.left(bar)), 0));
            sender.writeDatagram(entry.mid(bar + 1).toUtf8(), QHostAddress::LocalHost, n.discoveryReplyPort);
            QTest::qWait(60);
        }
        QTest::qWait(100);
        QCOMPARE(updated.size(), updates);
        QCOMPARE(status.size(), statusLines);
        if (statusLines)
            QVERIFY(status.first().first().toString().startsWith("Device Phone (ABC) answered from 127.0.0.1"));
        QStringList got;
        for (const KyDiscoveredDevice& dev : d->getDeviceList())
            got << dev.key + '|' + dev.name + '|' + dev.address.toString();
        got.sort();
        QCOMPARE(got, table);
    }

    // Hosts that flood the reply port: one host under ever new keys stays
    // one phone; more hosts than are listed leave 256 phones and one line;
    // the replies read together are announced together.
    void floodOfReplies_data()
    {
        QTest::addColumn<int>("hosts");
        QTest::addColumn<int>("keysPerHost");
        QTest::addColumn<int>("phones");
        QTest::newRow("one host, 400 keys") << 1 << 400 << 1;
        QTest::newRow("300 hosts") << 300 << 1 << 256;
    }
    void floodOfReplies()
    {
        QFETCH(int, hosts);
        QFETCH(int, keysPerHost);
        QFETCH(int, phones);
        KySyncNetwork n;
        n.discoveryReplyPort = freeUdpPort();
        NetworkScope scope(n);
        Discoverer d;
        QVERIFY(d->isListening());
        QSignalSpy updated(d.get(), &KyBroadcastDiscoverer::deviceListUpdated);
        QSignalSpy status(d.get(), &KyBroadcastDiscoverer::newStatusMessage);
        QElapsedTimer clock;
        clock.start();
        int sent = 0;
        for (int h = 0; h < hosts; ++h) {
            QUdpSocket sender;
            const QString address = QStringLiteral("127.0.%1.%2").arg(200 + h / 250).arg(h % 250 + 1);
            QVERIFY(sender.bind(QHostAddress(address), 0));
            for (int k = 0; k < keysPerHost; ++k) {
                sender.writeDatagram(QStringLiteral("x,%1,Phone,K%2-%3").arg(address).arg(h).arg(k).toUtf8(),
                                     QHostAddress::LocalHost, n.discoveryReplyPort);
                // Read as they come: a burst would overrun the socket.
                if (++sent % 20 == 0)
                    QTest::qWait(1);
            }
        }
        QTRY_COMPARE(d->getDeviceList().size(), phones);
        QTest::qWait(100);
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(d->getDeviceList().size(), phones);
        QCOMPARE(status.size(), phones == 256 ? 1 : 0);
        // At most one announcement per pass of the event loop that read
        // replies: fewer than the replies that changed the list.
        QVERIFY2(updated.size() >= 1 && updated.size() < hosts * keysPerHost,
                 qPrintable(QStringLiteral("%1 announcements for %2 replies in %3 ms")
                                .arg(updated.size())
                                .arg(hosts * keysPerHost)
                                .arg(elapsed)));
    }

    void requestsGoToEveryTargetEveryInterval()
    {
        QUdpSocket phones;
        QVERIFY(phones.bind(QHostAddress(QHostAddress::AnyIPv4), 0));
        KySyncNetwork n;
        n.discoveryReplyPort = freeUdpPort();
        n.discoveryRequestPort = phones.localPort();
        n.broadcastTargets = [] { return QList<QHostAddress>{QHostAddress("127.0.0.1"), QHostAddress("127.0.0.2")}; };
        NetworkScope scope(n);
        Discoverer d;
        QElapsedTimer t;
        t.start();
        d->startDiscovery();
        QList<qint64> arrivals;
        QStringList targets;
        while (t.elapsed() < 3400) {
            QTest::qWait(10);
            while (phones.hasPendingDatagrams()) {
                const QNetworkDatagram dg = phones.receiveDatagram();
                QCOMPARE(dg.data(), QByteArray("peLKOra,respond"));
                arrivals << t.elapsed();
                targets << dg.destinationAddress().toString();
            }
        }
        d->stopDiscovery();
        QCOMPARE(arrivals.size(), 4); // two cycles, two targets each
        QVERIFY2(arrivals.first() >= 1400, // a coarse timer may fire 5 % early
                 qPrintable(QString::number(arrivals.first())));
        QVERIFY(arrivals.at(2) - arrivals.at(0) >= 1400 && arrivals.at(2) - arrivals.at(0) <= 1700);
        QTest::qWait(1700);
        QVERIFY(!phones.hasPendingDatagrams()); // stopped
    }

    void noTargetIsReportedEveryCycle()
    {
        KySyncNetwork n;
        n.discoveryReplyPort = freeUdpPort();
        n.broadcastTargets = [] { return QList<QHostAddress>(); };
        NetworkScope scope(n);
        Discoverer d;
        QSignalSpy status(d.get(), &KyBroadcastDiscoverer::newStatusMessage);
        d->startDiscovery();
        QTest::qWait(3200);
        d->stopDiscovery();
        QCOMPARE(status.size(), 2);
        QCOMPARE(status.last().first().toString(), QStringLiteral("No broadcast interface found"));
    }

    void takenReplyPortIsReported()
    {
        QUdpSocket blocker;
        QVERIFY(blocker.bind(QHostAddress(QHostAddress::Any), 0, QAbstractSocket::DontShareAddress));
        KySyncNetwork n;
        n.discoveryReplyPort = blocker.localPort();
        n.broadcastTargets = [] { return QList<QHostAddress>{QHostAddress("127.0.0.1")}; };
        NetworkScope scope(n);
        Discoverer d;
        QVERIFY(!d->isListening());
        QSignalSpy status(d.get(), &KyBroadcastDiscoverer::newStatusMessage);
        d->startDiscovery();
        QCOMPARE(status.size(), 1);
        QVERIFY2(status.first().first().toString().startsWith(
                     QStringLiteral("ERROR: cannot receive device replies on UDP port %1: ").arg(n.discoveryReplyPort)),
                 qPrintable(status.first().first().toString()));
        // Once the port is free the next start binds it.
        blocker.close();
        d->startDiscovery();
        QVERIFY(d->isListening());
        QCOMPARE(status.size(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_KyBroadcastDiscoverer)
#include "tst_kybroadcastdiscoverer.moc"
