// A TCP source in spy mode on the packet-capture Ethernet source of the
// ethernet_source plug-in, capturing "lo" while two Python sockets on
// 127.0.0.1 talk both ways. Needs root (or the capture capability) and a
// capture-capable "lo"; skips otherwise.
#include "kyethernetsource.h"
#include "kyqueue.h"
#include "kysourcefactory.h"
#include "kytcpdata.h"
#include "kytcpsocketsource.h"
#include "kytestpaths.h"
#include "kytestproject.h"
#include "kytestrecording.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <unistd.h>

class TestKyTCPSpyLive : public QObject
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

    // The spy's records joined per direction are the bytes each side sent,
    // and the connection opens and closes as it did.
    void spiesOnLoopbackConversation()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
        QStringList log;
        connect(project.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });

        QProcess talk;
        talk.start(QStringLiteral("/usr/bin/python3"),
                   {kyTestSourceDir() + QStringLiteral("/modules/sources/tcp/tcp_talk.py")});
        QVERIFY(talk.waitForStarted(5000));
        QVERIFY(talk.waitForReadyRead(10000));
        const int port = talk.readLine().trimmed().toInt();
        QVERIFY(port > 0);

        KyReference<KyDataSource> made(KySourceFactory::instance()->newInstance("ethernet-device", nullptr));
        KyReference<KyEthernetSource> ethernet(qobject_cast<KyEthernetSource*>(made.data()));
        QVERIFY(ethernet);
        ethernet->setDevice(m_lo);
        ethernet->setProperty("captureFilter", QStringLiteral("tcp port %1").arg(port));
        project->addDataSource(ethernet.data());

        KyReference<KyTCPSocketSource> spy(new KyTCPSocketSource(project.data()));
        connect(spy.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        spy->setSocketPort(port);
        spy->setDataMode(2);
        spy->setSocketMode(2);
        spy->setEthernetSource(ethernet.data());
        spy->setSpyToAddress(QStringLiteral("127.0.0.1"));
        project->addDataSource(spy.data());
        KyReference<KyQueue> listener(spy->acquireDataQeue());

        QVERIFY(kyTestArm(project.data()));
        if (!QTest::qWaitFor([&] { return ethernet->isReady(); }, 3000)) {
            project->stop();
            QSKIP(qPrintable(QStringLiteral("cannot capture on \"lo\": ") + log.join(' ')));
        }
        talk.write("go\n");
        QVERIFY(talk.waitForFinished(30000));
        QCOMPARE(talk.exitCode(), 0);
        const QJsonObject sent = QJsonDocument::fromJson(talk.readAllStandardOutput()).object();
        const QByteArray c2s = QByteArray::fromHex(sent.value("c2s").toString().toLatin1());
        const QByteArray s2c = QByteArray::fromHex(sent.value("s2c").toString().toLatin1());
        QVERIFY(!c2s.isEmpty() && !s2c.isEmpty());

        // Records until both closing events are in (or 5 s).
        QByteArray fromClient, fromServer;
        QStringList events;
        QElapsedTimer t;
        t.start();
        while (events.filter("disconnect").size() < 2 && t.elapsed() < 5000) {
            KyReference<KyData> item = KyReference<KyData>::adopt(static_cast<KyData*>(listener->get(50)));
            auto* r = dynamic_cast<KyTCPData*>(item.data());
            if (!r)
                continue;
            const uint flags = r->getFlags();
            if (flags & KyTCPData::Message)
                events << QString::fromUtf8(r->getPayload());
            else if (!r->getPayload().isEmpty())
                (flags & KyTCPData::Received ? fromServer : fromClient) += r->getPayload();
            else if (flags & KyTCPData::Connection)
                events << QStringLiteral("connect 0x%1").arg(flags & 0x1F0000, 0, 16);
            else if (flags & KyTCPData::Disconnection)
                events << QStringLiteral("disconnect 0x%1").arg(flags & 0x1F0000, 0, 16);
        }
        project->stop();
        spy->waitForIdle();
        ethernet->waitForIdle();
        QCOMPARE(events, (QStringList{"connect 0x20000", "connect 0x40000", "disconnect 0x80000",
                                      "disconnect 0x100000"}));
        QCOMPARE(fromClient.size(), c2s.size());
        QCOMPARE(fromServer.size(), s2c.size());
        QVERIFY(fromClient == c2s);
        QVERIFY(fromServer == s2c);
        QVERIFY2(log.filter("ERROR").isEmpty(), qPrintable(log.join('\n')));
    }
};

QTEST_MAIN(TestKyTCPSpyLive)
#include "tst_kytcpspylive.moc"
