// Graph event dispatchers: live batches through a listener queue, the
// backtrace, seeks, time origins, ranges, axis keys and search results.

#include "kycanframedata.h"
#include "kygraphdatabuffer.h"
#include "kygraphpresenter.h"
#include "kygraphrealtimedispatcher.h"
#include "kygraphsearchresultdispatcher.h"
#include "kyqueue.h"
#include "kysignaldata.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"
#include "kytestslavesource.h"
#include "kytimerbase.h"
#include "qwtplotlightcurve.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <qwt_plot.h>

namespace {

// A signal whose values the test hands out as its parent's decoder would,
// with a range and unit.
class KyDispatcherTestSignal : public KyTestSlaveSource
{
    Q_OBJECT
    Q_PROPERTY(QString unit MEMBER unit)
    Q_PROPERTY(double minimum MEMBER minimum)
    Q_PROPERTY(double maximum MEMBER maximum)
public:
    using KyTestSlaveSource::KyTestSlaveSource;
    // No dispatcher can know this local class, so unit and range reach it through the property
    // names above. Together they make the axis key V_5_-1.5 expected further down.
    QString unit = QStringLiteral("V");
    double minimum = -1.5;
    double maximum = 5;
    // Goes the way of real data, to the listeners, so the value reaches the buffer only once the
    // event loop runs; tests wait for it with QTRY_COMPARE.
    void push(double value, qint64 time, int flags = 0)
    {
        dispatchIncomingData(KyReference<KyData>(new KySignalData(value, time, flags)));
    }
    // Older values the backtrace asks for (index 0 = newest).
    QList<KyReference<KyData>> history;
    // The index counts backwards: 0 is the newest, -1 the one before. A positive index or one
    // beyond the list gives a null reference, and as no test here fills history, that is the
    // answer throughout.
    KyReference<KyData> getData(int index) override
    {
        return -index >= 0 && -index < history.size() ? history.at(-index) : KyReference<KyData>();
    }
};

} // namespace

// Drives the dispatchers through a real presenter, with a test signal in place of decoded bus
// data. QtTest calls init() and cleanup() around each test and each data row, so every row starts
// with an empty buffer, the default grouping and an idle project.
class TestKyGraphDispatchers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void liveBatches_data();
    void liveBatches();
    void seekEmptiesAndBacktraceRefills();
    void timeOriginWhileRecording_data();
    void timeOriginWhileRecording();
    void rangesAndAxisKey();
    void curvesAndKalman();
    void searchResults();

private:
    // Looks the dispatcher up anew and returns a bare pointer, valid only while the presenter
    // holds the object. The cast is not checked at run time; it relies on the presenter making a
    // realtime dispatcher for a signal.
    KyGraphRealtimeDispatcher* dispatcher() const
    {
        return static_cast<KyGraphRealtimeDispatcher*>(m_presenter->getDispatcher(m_signal.data()).data());
    }

    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<KyTestPacketSource> m_parent;
    KyReference<KyDispatcherTestSignal> m_signal;
    KyReference<KyGraphPresenter> m_presenter;
};

void TestKyGraphDispatchers::init()
{
    m_dir = new QTemporaryDir;
    m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    m_parent = new KyTestPacketSource(m_project.data(), m_project->nextObjectID());
    m_signal = new KyDispatcherTestSignal(m_parent.data(), QStringLiteral("Speed"));
    // A fixed ID, since the ungrouped axis key ends in it and the search matches refer to it.
    m_signal->setObjectID(77);
    m_presenter = new KyGraphPresenter(m_project.data(), nullptr, { KyReference<KySource>(m_signal.data()) });
    QVERIFY(dispatcher());
}

// Releases in reverse order of creation, as each object was built on the one before. The directory
// goes last because the project was given its path.
void TestKyGraphDispatchers::cleanup()
{
    m_presenter.reset();
    m_signal.reset();
    m_parent.reset();
    m_project.reset();
    delete m_dir;
}

// As in the buffer, maximum + 1 values stay. In the last row time 50 comes after 200: the old
// curve no longer fits the clock, so the buffer is emptied, and the value that revealed it is not
// kept either.
void TestKyGraphDispatchers::liveBatches_data()
{
    QTest::addColumn<QVector<qint64>>("before"); // times already shown
    QTest::addColumn<QVector<qint64>>("batch");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QVector<qint64>>("after");

    QTest::newRow("5 values, maximum 3: the last 4") << QVector<qint64>{} << QVector<qint64>{ 1, 2, 3, 4, 5 } << 3
                                                     << QVector<qint64>{ 2, 3, 4, 5 };
    QTest::newRow("empty batch still refreshes") << QVector<qint64>{ 1 } << QVector<qint64>{} << 10
                                                 << QVector<qint64>{ 1 };
    QTest::newRow("clock went back: emptied") << QVector<qint64>{ 100, 200 } << QVector<qint64>{ 50 } << 10
                                              << QVector<qint64>{};
}

void TestKyGraphDispatchers::liveBatches()
{
    QFETCH(QVector<qint64>, before);
    QFETCH(QVector<qint64>, batch);
    QFETCH(int, maximum);
    QFETCH(QVector<qint64>, after);

    m_presenter->setMaximumNumberOfSamples(maximum);
    // Written straight into the buffer, past the listener queue, so these samples cause no refresh
    // of their own.
    for (qint64 t : before)
        dispatcher()->getDataBuffer()->append(new KySignalData(1, t, 0), maximum);
    QSignalSpy refreshes(m_presenter.data(), &KyGraphPresenter::queueRefreshSignal);
    // All values are pushed before the event loop runs again, so the dispatcher finds them
    // together and must ask for one refresh, not one for each value.
    for (qint64 t : batch)
        m_signal->push(double(t), t);
    if (batch.isEmpty())
        QMetaObject::invokeMethod(dispatcher(), "onDataAvailable", Qt::QueuedConnection); // a seek emptied it
    QTRY_COMPARE(refreshes.count(), 1);
    // QTRY_COMPARE stops at the first refresh; the extra wait gives a surplus second one time to
    // show up.
    QTest::qWait(20);
    QCOMPARE(refreshes.count(), 1); // one request per batch
    const QSharedPointer<KyGraphDataBuffer> buffer = dispatcher()->getDataBuffer();
    QVector<qint64> times;
    for (int i = 0; i < int(buffer->size()); ++i)
        times << buffer->getTimeInUs(i);
    QCOMPARE(times, after);
}

void TestKyGraphDispatchers::seekEmptiesAndBacktraceRefills()
{
    m_presenter->setMaximumNumberOfSamples(3);
    for (int i = 0; i < 3; ++i)
        m_signal->push(i, 1000 + i);
    // Waits for all three, so that none is still on its way when the seek empties the buffer.
    QTRY_COMPARE(int(dispatcher()->getDataBuffer()->size()), 3);

    // Must act within the emit: the size is checked next without going through the event loop.
    emit m_signal->startSeek();
    QCOMPARE(int(dispatcher()->getDataBuffer()->size()), 0);

    // Newest first; index 0 empties what is there.
    dispatcher()->getDataBuffer()->append(new KySignalData(9, 9, 0), 3);
    QCOMPARE(dispatcher()->handleBacktraceData(0, new KySignalData(30, 300, 0)), KyPresenter::BacktraceContinue);
    QCOMPARE(dispatcher()->handleBacktraceData(1, new KySignalData(20, 200, 0)), KyPresenter::BacktraceContinue);
    // No value at this step and none at the parent either: enough.
    QCOMPARE(dispatcher()->handleBacktraceData(2, nullptr), KyPresenter::BacktraceFinished);
    QCOMPARE(dispatcher()->handleBacktraceData(2, new KySignalData(10, 100, 0)), KyPresenter::BacktraceContinue);
    // Three samples are held and the maximum is 3, so this one is refused and ends the backtrace.
    // Unlike live data, the backtrace does not go to maximum + 1.
    QCOMPARE(dispatcher()->handleBacktraceData(3, new KySignalData(0, 0, 0)), KyPresenter::BacktraceFinished);
    const QSharedPointer<KyGraphDataBuffer> buffer = dispatcher()->getDataBuffer();
    QCOMPARE(int(buffer->size()), 3);
    // Handed in newest first, yet stored oldest first, since each older value was prepended.
    QCOMPARE(buffer->getTimeInUs(0), qint64(100));
    QCOMPARE(buffer->getTimeInUs(2), qint64(300));
    // A datum of another kind ends the backtrace.
    const uchar payload[1] = { 1 };
    KyReference<KyCANFrameData> frame(new KyCANFrameData(0x100, payload, 1, 0, 50, 50));
    QCOMPARE(dispatcher()->handleBacktraceData(3, frame.data()), KyPresenter::BacktraceFinished);
    QCOMPARE(int(buffer->size()), 3);
}

// Only a running recording shifts the origin, by the smaller of the recorded time and the
// pre-trigger time. A pre-trigger of 0 therefore gives no shift, and neither does the armed state.
void TestKyGraphDispatchers::timeOriginWhileRecording_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("preTriggerMs");

    QTest::newRow("recording with pre-trigger") << int(KyProject::Recording) << 2000;
    QTest::newRow("recording with a pre-trigger shorter than the record") << int(KyProject::Recording) << 0;
    QTest::newRow("armed") << int(KyProject::Armed) << 2000;
}

void TestKyGraphDispatchers::timeOriginWhileRecording()
{
    QFETCH(int, state);
    QFETCH(int, preTriggerMs);

    m_project->setPreTriggerTime(preTriggerMs);
    m_project->setCurrentState(KyProject::State(state));
    // The shift is the time recorded so far, at most the pre-trigger time:
    // read the record clock around reset().
    const qint64 p = qint64(preTriggerMs) * 1000;
    const qint64 e0 = m_project->getRecordTimer()->elapsedInUs() - m_project->getRecordTimerStartOffsetInUs();
    dispatcher()->reset();
    const qint64 e1 = m_project->getRecordTimer()->elapsedInUs() - m_project->getRecordTimerStartOffsetInUs();
    // The signal's own presentation offset is part of the origin and has to come off first. As
    // reset() reads the clock somewhere between e0 and e1, the shift lies between the two, each
    // capped at p: readings of 1200 and 1900 allow 1200 to 1900.
    const qint64 shift = dispatcher()->getDataBuffer()->getTimeOriginInUs() - m_signal->getPresentationTimeOffsetInUs();
    if (state != int(KyProject::Recording) || p == 0) {
        QCOMPARE(shift, qint64(0));
    } else {
        QVERIFY2(shift >= qMin(e0, p) && shift <= qMin(e1, p),
                 qPrintable(QStringLiteral("%1 not in %2..%3").arg(shift).arg(qMin(e0, p)).arg(qMin(e1, p))));
        QVERIFY(shift > 0);
    }
    m_project->setCurrentState(KyProject::Idle);
}

// The key is built from unit, maximum and minimum, so signals alike in all three can share an
// axis; without grouping the object ID makes it unique. A limit that would leave the range empty
// or reversed is ignored, so 5 is refused as minimum and -2 as maximum.
void TestKyGraphDispatchers::rangesAndAxisKey()
{
    KyGraphRealtimeDispatcher* d = dispatcher();
    QCOMPARE(d->getUnit(), QStringLiteral("V"));
    QCOMPARE(d->getAxisKey(), QStringLiteral("V_5_-1.5"));
    m_presenter->setGroupYAxis(false);
    QCOMPARE(d->getAxisKey(), QStringLiteral("V_5_-1.5_77"));
    d->setMinimum(5); // not below the maximum
    d->setMaximum(-2);
    QCOMPARE(d->getMinimum(), -1.5);
    QCOMPARE(d->getMaximum(), 5.0);
    d->setMinimum(0);
    QCOMPARE(d->getMinimum(), 0.0);
    d->resetRange();
    QCOMPARE(d->getMinimum(), -1.5);

    // The signal's range onto the axis' display range, and back.
    d->getDataBuffer()->append(new KySignalData(5, 10, 0), 10);
    d->setDisplayRange(0, 1);
    // The range -1.5..5 is 6.5 wide, so 5 maps to (5 + 1.5) / 6.5 = 1. getValueRange() still
    // reports 5, the signal's own scale.
    QCOMPARE(d->getDataBuffer()->sample(0).y(), 1.0);
    QCOMPARE(d->getDataBuffer()->unscaleValue(1.0), 5.0);
    double lo = 0, hi = 0;
    d->getValueRange(lo, hi);
    QCOMPARE(lo, 5.0);
    QCOMPARE(hi, 5.0);
    d->resetDisplayRange();
    QCOMPARE(d->getDataBuffer()->sample(0).y(), 5.0);
}

void TestKyGraphDispatchers::curvesAndKalman()
{
    QScopedPointer<QObject> content(m_presenter->createPresenterWidget());
    QwtPlot* plot = m_presenter->getPlot();
    QVERIFY(plot);
    KyGraphRealtimeDispatcher* d = dispatcher();
    QVERIFY(d->getCurve());
    QCOMPARE(d->getCurve()->title().text(), QStringLiteral("Speed (V)"));
    QCOMPARE(d->getCurve()->pen().width(), 2);
    QVERIFY(d->getCurve()->testRenderHint(QwtPlotItem::RenderAntialiased));
    QCOMPARE(plot->itemList(QwtPlotItem::Rtti_PlotCurve).size(), 1);
    d->setCurveColor(Qt::red);
    QCOMPARE(d->getCurve()->pen().color(), QColor(Qt::red));
    d->setShowDataMarkers(true);
    QVERIFY(d->showDataMarkers());

    d->getDataBuffer()->append(new KySignalData(47, 1, 0), 10);
    // Switching the filter on refilters what is already held, so the lone 47 becomes 5.0 at once;
    // switching it off brings the raw value back.
    d->setKalmanFilterEnabled(true, {});
    QVERIFY(d->hasKalmanFilter());
    QCOMPARE(d->getDataBuffer()->sample(0).y(), 5.0);
    d->setKalmanFilterEnabled(false, {});
    QCOMPARE(d->getDataBuffer()->sample(0).y(), 47.0);

    // The plot goes: the curve is forgotten, the buffer stays.
    delete plot;
    // The plot deletes the curves attached to it, so the dispatcher has to drop its pointer or it
    // would dangle.
    QVERIFY(!d->getCurve());
    QCOMPARE(int(d->getDataBuffer()->size()), 1);
}

void TestKyGraphDispatchers::searchResults()
{
    QwtPlot plot;
    // With no presenter widget left, the dispatcher has to create its curve and fill its buffer on
    // its own.
    m_presenter->disposePresenterWidget();
    KyReference<KyGraphSearchResultDispatcher> d(new KyGraphSearchResultDispatcher(
        m_presenter.data(), { KySearchMatch(77, 100, true, QStringLiteral("a")), KySearchMatch(77, 200, false, QString()) }));
    QCOMPARE(d->getAxisKey(), QStringLiteral("On/Off_1_0"));
    d->createCurve(Qt::yellow);
    QVERIFY(dynamic_cast<QwtPlotLightMarkerCurve*>(d->getCurve()));
    QCOMPARE(d->getCurve()->title().text(), QStringLiteral("Search results"));
    QVERIFY(d->showDataMarkers());
    // A match becomes 1 for true and 0 for false at its time. The samples are there from
    // construction on, which is why the backtrace below ends at its first step.
    QCOMPARE(d->getDataBuffer()->points(), (QVector<QPointF>{ { 100, 1 }, { 200, 0 } }));
    double lo = -1, hi = -1;
    d->getValueRange(lo, hi);
    QCOMPARE(lo, 0.0);
    QCOMPARE(hi, 1.0);
    QCOMPARE(d->handleBacktraceData(0, nullptr), KyPresenter::BacktraceFinished);
}

// Curves and plots are widgets' business, so this test needs the full application object, unlike
// the buffer test.
QTEST_MAIN(TestKyGraphDispatchers)
#include "tst_kygraphdispatchers.moc"
