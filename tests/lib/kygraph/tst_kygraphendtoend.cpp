// A graph of two decoded signals of a CAN source on the virtual bus: live,
// recorded, played back and shown whole in overview mode, each step checked
// in the rendered window content.

#include "kycandbc.h"
#include "kycantestprojectfixture.h"
#include "kydbcsignal.h"
#include "kyfixedpresenter.h"
#include "kyfixedtracetesthelpers.h"
#include "kygraphdatabuffer.h"
#include "kygrapheventdispatcher.h"
#include "kygraphpresenter.h"
#include "kygraphpresenterdescriptor.h"
#include "kymultisourcepresenterdescriptor.h"
#include "kypresenterfactory.h"
#include "kysaefixedlist.h"
#include "kysession.h"
#include "kyslavesource.h"
#include "kytestdialogprovider.h"

#include <QtTest/QtTest>

// Sends engine frames from a peer on the virtual bus through a CAN project and follows two decoded
// signals, speed and coolant temperature, into a graph. A fixed trace with the demo database
// attached supplies the slave sources that the graph draws. The first test takes one graph through
// live, recording, playback and overview, counting curve-coloured pixels in the rendered window as
// well as buffered samples. The other two work on the source list without a window: adding signals
// from the trace, and replacing or releasing sources. The fixture's project is set up before and
// cleaned up after each test, while the bus is initialised once.
class TestKyGraphEndToEnd : public KyTestCANProjectFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Has to run before the first test, which looks the kind up in the factory as
        // "graph-presenter".
        KyGraphPresenterDescriptor::instance(); // registers the kind
        QVERIFY(m_bus.init());
    }
    void init() { QVERIFY(initProject()); }
    void cleanup()
    {
        // The window belongs to the graph's plot, so it goes while the graph is still held. The
        // graph then goes before the trace that its slave sources came from, and the project last.
        m_window.reset();
        m_graph.reset();
        m_fixed.reset();
        cleanupProject();
    }

    void liveRecordedReplayedAndOverview();
    void fixedTraceNewAndAddToGraph();
    void reconnectedAndDeleted();

private:
    // Engine data on the peer: speed (0.25 rpm per bit) and coolant
    // temperature (1 degC per bit, offset -40).
    void writeEngine(int rpm, int degC)
    {
        // Inverse of the 0.25 rpm scaling, stored low byte first. 1000 rpm gives raw 4000 =
        // 0x0FA0, so byte 0 is 0xA0 and byte 1 is 0x0F; 20 degC is stored as 60. The two speed
        // bytes hold at most 65535, which is 16383.75 rpm.
        const int raw = rpm * 4;
        QByteArray data(8, '\0');
        data[0] = char(raw & 0xff);
        data[1] = char((raw >> 8) & 0xff);
        data[2] = char(degC + 40);
        QCOMPARE(KyTestCANBus::write(m_peer, 256, data, 0x2 /* standard id */), 0);
    }
    void writeSeries(int count, int intervalMs)
    {
        // Speed climbs from 1000 to 2900 rpm and starts over after 20 frames; temperature runs
        // from 20 to 59 degC over 40. The first frame of a series is therefore 1000 rpm, which the
        // live check relies on. qWait keeps the event loop running, so the project and the graph
        // go on working between frames.
        for (int i = 0; i < count; ++i) {
            writeEngine(1000 + 100 * (i % 20), 20 + (i % 40));
            QTest::qWait(intervalMs);
        }
    }
    // Pixels of exactly that colour on the plot canvas in the rendered
    // window content (the axis titles name the signals in their colours).
    int pixelsOf(const QColor& color)
    {
        QRect unused;
        const QImage image = m_graph->renderToPixmap(800, unused).toImage();
        // The image may hold more pixels than the widget has units, for instance 1600 for a window
        // 800 wide. The factor, 2 in that case, carries the canvas rectangle from window
        // coordinates into image coordinates.
        const double scale = double(image.width()) / m_window->width();
        QWidget* canvas = m_graph->getGraphWidget()->canvas();
        const QRect r(canvas->mapTo(m_window.data(), QPoint(0, 0)) * scale, canvas->size() * scale);
        int n = 0;
        // Rounding can push the scaled rectangle past the image, so both loops are clamped to its
        // borders.
        for (int y = qMax(0, r.top()); y <= qMin(image.height() - 1, r.bottom()); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            // Alpha is masked off and the rest must match exactly, so blended edge pixels of a
            // curve do not count. The callers therefore ask for a modest "more than 20".
            for (int x = qMax(0, r.left()); x <= qMin(image.width() - 1, r.right()); ++x)
                n += (line[x] & 0xffffff) == (color.rgb() & 0xffffff);
        }
        return n;
    }
    // The source must be one the graph currently shows, because the dispatcher is used without a
    // null check.
    int samples(KySource* s) const { return int(m_graph->getDispatcher(s)->getDataBuffer()->size()); }

    KyReference<KyFixedPresenter> m_fixed;
    KyReference<KyGraphPresenter> m_graph;
    // Set only by the live test and empty in the others. pixelsOf() needs both this and m_graph.
    QScopedPointer<QWidget> m_window;
};

void TestKyGraphEndToEnd::liveRecordedReplayedAndOverview()
{
    // Declared first so that it outlives the switch to overview mode near the end of the test.
    KyTestDialogProvider dialogs; // the overview progress, headless
    m_fixed = new KyFixedPresenter(m_project.data(), KyReference<KySource>(m_source.data()));
    m_project->addPresenter(m_fixed.data());
    KyReference<KyDBCComponent> dbc = kyDemoDBC();
    m_fixed->attachDBCComponent(dbc.data());
    KyReference<KyCANDBC> database = m_fixed->getModel()->getDBC();
    const QString speedKey = database->getSignalMatching(256, QStringLiteral("EngineSpeed"))->getKeyName();
    const QString tempKey = database->getSignalMatching(256, QStringLiteral("CoolantTemp"))->getKeyName();
    KyReference<KySlaveSource> speed = m_project->getSlaveSourceFor(m_fixed.data(), m_source.data(), speedKey, -1);
    KyReference<KySlaveSource> temp = m_project->getSlaveSourceFor(m_fixed.data(), m_source.data(), tempKey, -1);
    QVERIFY(speed && temp);

    auto* kind = qobject_cast<KyMultiSourcePresenterDescriptor*>(
        KyPresenterFactory::instance()->getDescriptor(QStringLiteral("graph-presenter")));
    // The cast also yields null for a null descriptor, so this catches an unregistered kind as
    // well as one of the wrong type.
    QVERIFY(kind);
    QVERIFY(kind->isSourceCompatible(speed.data(), nullptr));
    m_graph = qobject_cast<KyGraphPresenter*>(kind->createPresenter(
        m_project.data(), { KyReference<KySource>(speed.data()), KyReference<KySource>(temp.data()) }));
    QVERIFY(m_graph);
    m_project->addPresenter(m_graph.data());
    m_graph->setMaxTimeRangeInMs(5000);
    m_window.reset(qobject_cast<QWidget*>(m_graph->createPresenterWidget()));
    // Same width as pixelsOf() asks the renderer for.
    m_window->resize(800, 400);
    m_window->show();
    const QColor speedColor = m_graph->getSignalColor(speed.data());
    const QColor tempColor = m_graph->getSignalColor(temp.data());
    // The colours follow the order of the source list given above. They have to differ, since
    // pixelsOf() tells the curves apart by colour alone.
    QCOMPARE(speedColor, QColor(Qt::red));
    QCOMPARE(tempColor, QColor(Qt::blue));
    // Baseline: no red on the canvas before there is data, so red found later comes from the
    // curve.
    QCOMPARE(pixelsOf(speedColor), 0);

    // Live: the curves fill at the update time while Armed.
    QVERIFY(m_project->prepareSession());
    // Arming completes in the event loop. Frames are written only after it, because the check of
    // sample 0 expects the very first one.
    QTRY_COMPARE_WITH_TIMEOUT(m_project->getCurrentState(), KyProject::Armed, 3000);
    QVERIFY(!m_graph->updateTimer()->isSingleShot());
    writeSeries(30, 10);
    QTRY_VERIFY(samples(speed.data()) >= 30 && samples(temp.data()) >= 30);
    // Raw 4000 times 0.25 is 1000.0: the buffer holds physical values, and begins with the first
    // frame sent.
    QCOMPARE(m_graph->getDispatcher(speed.data())->getDataBuffer()->sample(0).y(), 1000.0);
    // Drawing may lag behind the buffer, hence the retry. Once red is visible, blue is expected
    // without a further wait.
    QTRY_VERIFY(pixelsOf(speedColor) > 20);
    QVERIFY(pixelsOf(tempColor) > 20);

    // Recorded, stopped.
    QVERIFY(m_project->startRecord(QStringLiteral("Run"), QString()));
    // 60 frames with 10 ms waits take at least 0.6 s, which is what lets the session length below
    // exceed 500000 us.
    writeSeries(60, 10);
    QTest::qWait(100);
    // wait() reports only an emission that arrives while it is waiting. The test thus expects
    // seekDone from the event loop after stop() has returned, not from inside the call.
    QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
    m_project->stop();
    QVERIFY(seekDone.wait(5000));
    KySession* session = m_project->getCurrentSession();
    QVERIFY(session);
    QVERIFY(session->getEndTimeInUs() > 500000);

    // Played back: the graph follows the play position.
    QVERIFY(m_project->playSession(session));
    QTRY_COMPARE_WITH_TIMEOUT(m_project->getCurrentState(), KyProject::Playing, 3000);
    QVERIFY(!m_graph->updateTimer()->isSingleShot());
    // The graph's time includes the session's start offset, so 200000 us means 0.2 s into the
    // recording.
    QTRY_VERIFY(m_graph->currentTimeInUs() > session->getStartTimeOffsetInUs() + 200000);
    QTRY_VERIFY(samples(speed.data()) > 10);
    QVERIFY(m_graph->getGraphWidget()->overlay()->playPosition() > 0);
    // A second reading must be later than this one, which shows that the time keeps moving and did
    // not just jump once.
    const qint64 during = m_graph->currentTimeInUs();
    QTRY_VERIFY(m_graph->currentTimeInUs() > during);
    QVERIFY(pixelsOf(speedColor) > 20);
    m_project->stop();
    QTRY_COMPARE(m_project->getCurrentState(), KyProject::Idle);

    // Back in Idle: overview mode shows the whole session.
    m_graph->setGraphMode(KyGraphPresenter::OverviewMode);
    // At least the 60 frames of the recorded series must be there for each signal. The longer
    // timeout leaves time to produce and load the overview data.
    QTRY_VERIFY_WITH_TIMEOUT(samples(speed.data()) >= 60 && samples(temp.data()) >= 60, 10000);
    const QRectF base = m_graph->getGraphWidget()->zoomer()->zoomBase();
    // The session's end time counts from its start, so the right edge is offset plus end: offset
    // 2000000 and end 700000 would give 2700000.
    QCOMPARE(qint64(base.left()), session->getStartTimeOffsetInUs());
    QCOMPARE(qint64(base.right()), session->getStartTimeOffsetInUs() + session->getEndTimeInUs());
    QTRY_VERIFY(pixelsOf(speedColor) > 20);
    QVERIFY(pixelsOf(tempColor) > 20);
}

// The fixed trace's "New graph" and "Add to graph" on a database signal.
void TestKyGraphEndToEnd::fixedTraceNewAndAddToGraph()
{
    m_fixed = new KyFixedPresenter(m_project.data(), KyReference<KySource>(m_source.data()));
    m_project->addPresenter(m_fixed.data());
    KyReference<KyDBCComponent> dbc = kyDemoDBC();
    m_fixed->attachDBCComponent(dbc.data());
    KyReference<KyCANDBC> database = m_fixed->getModel()->getDBC();
    KyReference<KyDBCSignal> speed = database->getSignalMatching(256, QStringLiteral("EngineSpeed"));
    KyReference<KyDBCSignal> temp = database->getSignalMatching(256, QStringLiteral("CoolantTemp"));
    const int before = m_project->getPresenterList().size();
    m_fixed->createGraph(speed.data());
    QCOMPARE(m_project->getPresenterList().size(), before + 1);
    // The new graph is expected at the end of the presenter list.
    m_graph = qobject_cast<KyGraphPresenter*>(m_project->getPresenterList().last().data());
    QVERIFY(m_graph);
    QCOMPARE(m_graph->getParentPresenter(), static_cast<KyPresenter*>(m_fixed.data()));
    QCOMPARE(m_graph->getSourceReferenceList().size(), 1);
    // The list holds plain KySource references, so the key is read through the Qt property instead
    // of a cast.
    QCOMPARE(m_graph->getSourceReferenceList().first()->property("signalKey").toString(), speed->getKeyName());
    m_fixed->addSignalToGraph(m_graph.data(), temp.data());
    QCOMPARE(m_graph->getSourceReferenceList().size(), 2);
    QVERIFY(m_graph->getDispatcher(m_graph->getSourceReferenceList().last().data()));
}

// The fixed trace's slave sources made invalid (its database changed): the
// graph takes fresh ones for the same signals; deleted, it lets its slave
// sources go.
void TestKyGraphEndToEnd::reconnectedAndDeleted()
{
    m_fixed = new KyFixedPresenter(m_project.data(), KyReference<KySource>(m_source.data()));
    m_project->addPresenter(m_fixed.data());
    KyReference<KyDBCComponent> dbc = kyDemoDBC();
    m_fixed->attachDBCComponent(dbc.data());
    KyReference<KyCANDBC> database = m_fixed->getModel()->getDBC();
    m_fixed->createGraph(database->getSignalMatching(256, QStringLiteral("EngineSpeed")).data());
    m_graph = qobject_cast<KyGraphPresenter*>(m_project->getPresenterList().last().data());
    QVERIFY(m_graph);
    m_fixed->addSignalToGraph(m_graph.data(), database->getSignalMatching(256, QStringLiteral("CoolantTemp")).data());
    // These references keep the old sources alive after the graph drops them. Without them the
    // later pointer and ID comparisons would read destroyed objects.
    const QList<KyReference<KySource>> before = m_graph->getSourceReferenceList();
    QCOMPARE(before.size(), 2);

    m_project->invalidateSlaveSourcesFor(m_fixed.data());
    for (const KyReference<KySource>& s : before)
        QVERIFY(qobject_cast<KySlaveSource*>(s.data())->isInvalid());
    m_graph->reconnectSourceSignal();
    const QList<KyReference<KySource>> after = m_graph->getSourceReferenceList();
    QCOMPARE(after.size(), 2);
    for (int i = 0; i < 2; ++i) {
        auto* fresh = qobject_cast<KySlaveSource*>(after.at(i).data());
        QVERIFY(fresh);
        QVERIFY(fresh != before.at(i).data());
        QVERIFY(!fresh->isInvalid());
        // The replacement takes over the object ID, so anything that refers to the source by ID
        // now reaches the fresh one, as the project lookup below confirms.
        QCOMPARE(fresh->getObjectID(), before.at(i)->getObjectID());
        QCOMPARE(fresh->getSignalKey(), qobject_cast<KySlaveSource*>(before.at(i).data())->getSignalKey());
        QVERIFY(m_graph->getDispatcher(fresh));
        QVERIFY(!m_graph->getDispatcher(before.at(i).data()));
        QCOMPARE(m_project->getSourceMatching(fresh->getObjectID()).data(), static_cast<KySource*>(fresh));
    }

    // Deleted: no dispatchers, and the slave sources nobody else uses leave
    // the project.
    emit m_graph->deleteComponent(m_graph.data());
    QVERIFY(!m_graph->getDispatcher(after.at(0).data()));
    QVERIFY(!m_graph->getDispatcher(after.at(1).data()));
    QVERIFY(!m_project->getSourceMatching(after.at(0)->getObjectID()));
    QVERIFY(!m_project->getSourceMatching(after.at(1)->getObjectID()));
}

QTEST_MAIN(TestKyGraphEndToEnd)
#include "tst_kygraphendtoend.moc"
