// The fixed trace pushes the values of chosen signals, decoded from frames
// of the virtual CAN bus, into the video presenter's text lines, and stops
// when the user clears them with "Clear display". Main thread (the CAN
// source captures on its worker).
#include "kycansource.h"
#include "kycantestbus.h"
#include "kydbcsignal.h"
#include "kyfixedpresenter.h"
#include "kyfixedtracetesthelpers.h"
#include "kysaefixedlist.h"
#include "kytestframesource.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kyvaluedisplayinterface.h"
#include "kyvideopresenter.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>

#include <memory>

class TestKyVideoPresenterFixedTrace : public QObject
{
    Q_OBJECT

    KyTestCANBus m_bus;

private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }

    void valuesFromTheBusUntilCleared()
    {
        QTemporaryDir dir;
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
        KyReference<KyCANSource> can(new KyCANSource(m_bus.channel(0), m_bus.deviceIndex(0), project.data()));
        project->addDataSource(can.data());
        KyReference<KyTestFrameSource> camera(new KyTestFrameSource(31));
        // Not in the project: it would never report ready when arming.
        KyCANChannel* peer = m_bus.openPeer(1);
        QVERIFY(peer);

        KyReference<KyDBCComponent> dbc = kyDemoDBC();
        KyReference<KyFixedPresenter> trace(new KyFixedPresenter(project.data(), KyReference<KySource>(can.data())));
        project->addPresenter(trace.data());
        trace->attachDBCComponent(dbc.data());
        std::unique_ptr<QObject> traceView(trace->createPresenterWidget());
        KyReference<KyVideoPresenter> video(new KyVideoPresenter(project.data(), camera.data()));
        project->addPresenter(video.data());
        std::unique_ptr<QObject> videoView(video->createPresenterWidget());

        // The trace finds the video presenter by its interface.
        QVERIFY(qobject_cast<KyValueDisplayInterface*>(video.data()));
        const KyReference<KyDBCSignal> speed =
            trace->getModel()->getDBC()->getSignalMatching(256, QStringLiteral("EngineSpeed"));
        QVERIFY(speed);
        trace->addToValueDisplay(video.data(), speed.data());
        const QString key = QString::number(trace->getObjectID()) + speed->getCombinedName();
        QCOMPARE(video->getDisplayValues().value(key), QStringLiteral("EngineSpeed ---"));

        QVERIFY(kyTestArmAndRecord(project.data()));
        // 0x0FA0 * 0.25 = 1000 rpm.
        QCOMPARE(KyTestCANBus::write(peer, 256, QByteArray::fromHex("a00f000000000000"), 0x2 /* standard id */), 0);
        QVERIFY2(QTest::qWaitFor([&] { return video->getDisplayValues().value(key).startsWith("EngineSpeed 1000"); },
                                 5000),
                 qPrintable(video->getDisplayValues().value(key)));

        // "Clear display": the texts go and the trace stops pushing.
        video->getClearAction()->trigger();
        QVERIFY(video->getDisplayValues().isEmpty());
        QVERIFY(trace->getValueDisplays().isEmpty());
        QCOMPARE(KyTestCANBus::write(peer, 256, QByteArray::fromHex("401f000000000000"), 0x2 /* standard id */), 0);
        QTest::qWait(300);
        trace->updateDisplayValues();
        QVERIFY(video->getDisplayValues().isEmpty());

        project->stop();
        can->waitForIdle();
        QCoreApplication::processEvents();
        videoView.reset();
        traceView.reset();
        m_bus.closeAll();
    }
};

QTEST_MAIN(TestKyVideoPresenterFixedTrace)
#include "tst_kyvideopresenterfixedtrace.moc"
