#include <QtTest/QtTest>

#include "../lib/kycan/kycantestbus.h"
#include "kycandbc.h"
#include "kycandbctreewidget.h"
#include "kycansendtool.h"
#include "kycansendtoolqmlproxy.h"
#include "kycansource.h"
#include "kydbccomponentfactory.h"
#include "kydbcmessage.h"
#include "kydbctreeitems.h"
#include "kysaedbccomponent.h"
#include "kyprojectqmlproxy.h"
#include "kyscriptengine.h"
#include "kytestdemodbc.h"
#include "kytestproject.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <algorithm>

// The traffic generator end to end on the virtual CAN bus: a CAN source on
// channel 0 with the demo database, a reading peer on channel 1.

namespace {

constexpr quint32 Ext = 0x4;

} // namespace

class TestTrafficGeneratorBus : public QObject
{
    Q_OBJECT
private:
    KyTestCANBus m_bus;
    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<KyCANSource> m_source;
    KyReference<KySAEDBCComponent> m_component;
    KyCANChannel* m_peer = nullptr;
    KyCANSendTool* m_tool = nullptr;

    KyDBCMessage* message(const char* name)
    {
        return m_component->getCANDBC()->getMessageMatching(QLatin1String(name)).data();
    }
    KyDBCFrameTreeItem* frame(const char* name)
    {
        return m_tool->tree()->findDBCItem(m_component.data())->findFrameItem(message(name));
    }
    // (id hex) (payload hex) of every frame the peer reads within waitInMs.
    QStringList read(int waitInMs = 200)
    {
        QStringList lines;
        for (const KyTestCANFrame& f : KyTestCANBus::readAll(m_peer, waitInMs))
            lines << QStringLiteral("%1 %2").arg(f.id, 0, 16).arg(QString::fromLatin1(f.data.toHex()));
        return lines;
    }

    // Whether the peer reads line at least count times within a generous
    // time: the GUI thread's send timer runs late on a busy machine.
    bool waitForRepeats(const QString& line, int count)
    {
        QStringList lines;
        if (QTest::qWaitFor([&] { return (lines += read(0), lines.count(line) >= count); }, 10000))
            return true;
        qWarning() << lines;
        return false;
    }

    // Activates the project: the source opens its channel.
    void arm()
    {
        QVERIFY(m_project->prepareSession());
        QTRY_COMPARE(m_project->getCurrentState(), KyProject::Armed);
    }
    void stop()
    {
        m_project->stop();
        m_source->waitForIdle();
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase() { QVERIFY(m_bus.init()); }

    void init()
    {
        m_dir = new QTemporaryDir;
        const QString path = kyWriteTestDemoDBC(m_dir->path());
        QVERIFY(!path.isEmpty());
        QDir(m_dir->path()).mkpath(QStringLiteral("project"));
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->filePath(QStringLiteral("project")));
        m_source = new KyCANSource(m_bus.channel(0), m_bus.deviceIndex(0), m_project.data());
        m_project->addDataSource(m_source.data());
        KyReference<KyDBCComponent> c(KyDBCComponentFactory::instance()->createFromFile(m_project.data(), path, QString()));
        QVERIFY(c);
        m_project->addDBC(c.data());
        m_component = qobject_cast<KySAEDBCComponent*>(c.data());
        m_component->setSourceIndexList({0});
        QCOMPARE(m_component->getAttachedSourceList().size(), 1);
        m_peer = m_bus.openPeer(1);
        QVERIFY(m_peer);
        m_tool = new KyCANSendTool(nullptr, m_project.data());
        m_project->setCANSendTool(m_tool->getQMLProxy());
        m_tool->addMessage(message("EngineData"));
        m_tool->addMessage(message("BodyStatus"));
        frame("EngineData")->findSignalItem(QStringLiteral("EngineSpeed"))->setValue(1165); // raw 0x1234
        frame("EngineData")->findSignalItem(QStringLiteral("CoolantTemp"))->setValue(0);   // raw 40
        frame("BodyStatus")->findSignalItem(QStringLiteral("DoorsOpen"))->setValue(5);
        read(0);
    }

    void cleanup()
    {
        stop();
        delete m_tool;
        m_tool = nullptr;
        m_project->setCANSendTool(nullptr);
        m_component.reset();
        m_source.reset();
        m_project.reset();
        m_bus.closeAll();
        for (int i = 0; i < 4 && m_bus.channel(i); ++i)
            m_bus.channel(i)->setProperty("network", QStringLiteral("default"));
        delete m_dir;
        m_dir = nullptr;
    }

    void singleSendAndRawFrame()
    {
        arm();
        m_tool->onSendButtonClicked();
        QCOMPARE(read(), (QStringList{"100 3412280000000000", "300 0500"}));

        m_tool->findChild<QLineEdit*>(QStringLiteral("canIDEdit"))->setText(QStringLiteral("0x123x"));
        m_tool->findChild<QLineEdit*>(QStringLiteral("canDataEdit"))->setText(QStringLiteral("1 2"));
        m_tool->txFrame();
        const QVector<KyTestCANFrame> got = KyTestCANBus::readAll(m_peer, 200);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].id, 0x123u);
        QVERIFY(got[0].flags & Ext);
        QCOMPARE(got[0].data, QByteArray::fromHex("0102"));
    }

    // Start all, and the automatic start when the project arms.
    void periodicSending_data()
    {
        QTest::addColumn<bool>("onRecord");
        QTest::newRow("Start all") << false;
        QTest::newRow("Start transmit on record") << true;
    }

    void periodicSending()
    {
        QFETCH(bool, onRecord);
        frame("BodyStatus")->setInterval(20);
        m_tool->findChild<QCheckBox*>(QStringLiteral("startSendOnRecordCheckBox"))->setChecked(onRecord);
        arm();
        if (!onRecord)
            m_tool->startStopTrafficGeneration();
        QElapsedTimer running;
        running.start();
        QVERIFY(m_tool->isRunning());
        // EngineData every 100 ms (its cycle time is not in this database:
        // it has none, so it is not started), BodyStatus every 20 ms. A busy
        // machine delays the GUI thread's timer, so the test waits for a
        // number of frames rather than counting what one fixed span brings.
        QVector<KyTestCANFrame> body; // bus times in us
        QStringList lines;
        const auto collect = [&](int waitInMs) {
            for (const KyTestCANFrame& f : KyTestCANBus::readAll(m_peer, waitInMs)) {
                lines << QStringLiteral("%1 %2").arg(f.id, 0, 16).arg(QString::fromLatin1(f.data.toHex()));
                if (lines.last() == QLatin1String("300 0500"))
                    body << f;
            }
            return body.size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(collect(0) >= 25, 10000);
        stop();
        const qint64 elapsedInMs = running.elapsed();
        collect(200);
        QCOMPARE(lines.count(QStringLiteral("100 3412280000000000")), 0);
        // Not faster than every 20 ms over the whole run (a timer fires late,
        // never early) ...
        QVERIFY2(body.size() <= elapsedInMs / 20 + 2,
                 qPrintable(QStringLiteral("%1 frames in %2 ms").arg(body.size()).arg(elapsedInMs)));
        // ... and not slower either: the median gap is the interval. A late
        // tick stretches its gap and shortens the next (the timer keeps its
        // beat), a stalled GUI thread skips ticks; either touches some gaps,
        // not half of them.
        QVector<qint64> gaps;
        for (int i = 1; i < body.size(); ++i)
            gaps << body[i].time - body[i - 1].time;
        std::sort(gaps.begin(), gaps.end());
        const qint64 medianGap = gaps.at(gaps.size() / 2);
        QVERIFY2(medianGap > 16000 && medianGap < 25000, qPrintable(QString::number(medianGap)));
        QTest::qWait(60);
        QVERIFY(read(0).isEmpty());
    }

    // Scripts and QML views reach the generator through the project.
    void scriptProxy()
    {
        arm();
        KyProjectQMLProxy projectProxy(m_project.data());
        QObject* t = projectProxy.property("trafficGenerator").value<QObject*>();
        QVERIFY(t);
        KyDBCMessage* m = message("BodyStatus");
        QVERIFY(QMetaObject::invokeMethod(t, "setSendInterval", Q_ARG(KyDBCMessage*, m), Q_ARG(int, 20)));
        QVERIFY(QMetaObject::invokeMethod(t, "setSignalValue", Q_ARG(KyDBCSignal*, m->getSignalByName(QStringLiteral("DoorsOpen"))),
                                          Q_ARG(double, 9)));
        QVERIFY(QMetaObject::invokeMethod(t, "startStop", Q_ARG(KyDBCMessage*, m)));
        bool started = false;
        QVERIFY(QMetaObject::invokeMethod(t, "isSendingStarted", Q_RETURN_ARG(bool, started), Q_ARG(KyDBCMessage*, m)));
        QVERIFY(started);
        QVERIFY(waitForRepeats(QStringLiteral("300 0900"), 3));
    }

    // A script of the project's engine names the message and the signal
    // through the database component and drives the generator.
    void projectScript()
    {
        arm();
        m_component->setObjectName(QStringLiteral("demoDB"));
        const QScriptValue r = m_project->getScriptEngine()->runScript(
            QScriptProgram(QStringLiteral(
                "var tg = project.trafficGenerator;"
                "var m = project.demoDB.getMessageByName('BodyStatus');"
                "tg.setSendInterval(m, 20);"
                "tg.setSignalValue(m.getSignalByName('DoorsOpen'), 9);"
                "tg.startStop(m);"
                "[tg.isSendingStarted(m), tg.getSendInterval(m), tg.getSignalValue(m.getSignalByName('DoorsOpen'))].join(',');")),
            QScriptValue());
        QCOMPARE(r.toString(), QStringLiteral("true,20,9"));
        QVERIFY(waitForRepeats(QStringLiteral("300 0900"), 3));
    }

    // The gateway between two virtual networks: network A holds the source
    // (channel 0) and a peer (1), network B a second source (2) and a peer
    // (3). Both sources run unpaced (bit rate 0), so a burst beyond what a
    // paced channel grants in one window crosses whole. Duplex: B's frames
    // reach A, and nothing echoes back and forth.
    void gatewayAcrossNetworks()
    {
        QVERIFY(m_bus.channel(3));
        m_peer->close();
        const QStringList networks{"gwA", "gwA", "gwB", "gwB"};
        for (int i = 0; i < 4; ++i)
            m_bus.channel(i)->setProperty("network", networks.at(i));
        KyCANChannel* peerA = m_bus.openPeer(1);
        KyCANChannel* peerB = m_bus.openPeer(3);
        QVERIFY(peerA && peerB);
        KyReference<KyCANSource> tx(new KyCANSource(m_bus.channel(2), m_bus.deviceIndex(2), m_project.data()));
        m_project->addDataSource(tx.data());
        QVERIFY(m_source->setCANParameters(0, 75, 1));
        QVERIFY(tx->setCANParameters(0, 75, 1));
        KyDBCTreeItem* item = m_tool->tree()->findDBCItem(m_component.data());
        item->modeBox()->setCurrentIndex(1);
        item->rxBox()->setCurrentIndex(0);
        item->txBox()->setCurrentIndex(1);
        item->duplexBox()->setChecked(true);
        frame("BodyStatus")->findSignalItem(QStringLiteral("DoorsOpen"))->rxTxBox()->setChecked(true);
        arm(); // both sources set their bit rate on their channel
        if (QTest::currentTestFailed())
            return;
        m_tool->startStopTrafficGeneration();
        QVERIFY(item->isGatewayThreadRunning());

        // Received frames only: each peer's own come back acknowledged.
        auto received = [](KyCANChannel* c, int waitInMs) {
            QStringList lines;
            for (const KyTestCANFrame& f : KyTestCANBus::readAll(c, waitInMs)) {
                if (!(f.flags & 0x40))
                    lines << QStringLiteral("%1 %2").arg(f.id, 0, 16).arg(QString::fromLatin1(f.data.toHex()));
            }
            return lines;
        };
        // More than a 1 Mbit/s window grants (925), less than the gateway's
        // listener queue holds (1000).
        constexpr int Burst = 960;
        for (int i = 0; i < Burst; ++i)
            QCOMPARE(KyTestCANBus::write(peerA, 0x300, QByteArray::fromHex("3f00"), 0x2), 0);
        QCOMPARE(KyTestCANBus::write(peerA, 0x555, QByteArray::fromHex("0102"), 0x2), 0);
        QStringList onB;
        QTRY_VERIFY2_WITH_TIMEOUT((onB += received(peerB, 50)).size() >= Burst + 1,
                                  qPrintable(QStringLiteral("%1 frames on B").arg(onB.size())), 5000);
        // DoorsOpen (bits 0-3) rewritten to 5, Headlights (bits 4-5) kept;
        // an id the database does not know passes as it came.
        QCOMPARE(onB.count(QStringLiteral("300 3500")), Burst);
        QCOMPARE(onB.mid(Burst), QStringList{"555 0102"});

        QCOMPARE(KyTestCANBus::write(peerB, 0x100, QByteArray::fromHex("1122334455667788"), 0x2), 0);
        QCOMPARE(received(peerA, 300), QStringList{"100 1122334455667788"});
        QVERIFY(received(peerB, 200).isEmpty()); // no echo loop
        m_tool->startStopTrafficGeneration();
        QVERIFY(!item->isGatewayThreadRunning());
        stop();
        tx->waitForIdle();
        m_project->removeDataSource(tx.data());
    }
};

QTEST_MAIN(TestTrafficGeneratorBus)
#include "tst_trafficgeneratorbus.moc"
