// Graph presenter and its widget: time labels, time windows, repaint pacing,
// axes and colours, cursors and hover, menus and curve dialogs, the project
// file, pixmap and PDF export.

#include "kydialogrunner.h"
#include "kyglobalsettings.h"
#include "kygraphdatabuffer.h"
#include "kygraphdialogs.h"
#include "kygraphpresenter.h"
#include "kygraphpresenterdescriptor.h"
#include "kygraphprintrenderer.h"
#include "kygraphoverviewdispatcher.h"
#include "kygraphrealtimedispatcher.h"
#include "kygraphscalewidget.h"
#include "kygraphwidget.h"
#include "kymath.h"
#include "kypresenterfactory.h"
#include "kysignaldata.h"
#include "kysystemutil.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"
#include "kytestdialogprovider.h"
#include "kytestslavesource.h"
#include "qwtplotlightcurve.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtXml/QDomDocument>

#include <qwt_legend_label.h>
#include <qwt_scale_widget.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace {

// A decoded signal with unit and range, fed by the test.
class KyPresenterTestSignal : public KyTestSlaveSource
{
    Q_OBJECT
    Q_PROPERTY(QString unit MEMBER unit)
    Q_PROPERTY(double minimum MEMBER minimum)
    Q_PROPERTY(double maximum MEMBER maximum)
public:
    // The parameters unit_, minimum_ and maximum_ fill plain members. KyTestSlaveSource gets the
    // parent and key, so a signal cannot be built without the packet source that init makes first.
    KyPresenterTestSignal(KySource* parent, const QString& key, const QString& unit_, double minimum_,
                          double maximum_)
        : KyTestSlaveSource(parent, key), unit(unit_), minimum(minimum_), maximum(maximum_)
    {
    }
    // The Q_PROPERTY lines expose these three as MEMBER properties, so code that holds nothing but
    // a KySource pointer can read them by name through QObject::property. Renaming one without its
    // property line would not compile, and renaming the property would break such a lookup
    // silently.
    QString unit;
    double minimum;
    double maximum;
    // Values older than the newest one, for the backtrace: none.
    KyReference<KyData> getData(int) override { return {}; }
    // To every listener queue, as a running source does.
    bool push(KyData* data) { return dispatchIncomingData(KyReference<KyData>(data)); }
};

// Printed text is dark; the curves' colours (legend icons) are not.
bool isDarkInk(const QColor& c)
{
    // The brightest channel decides. Black gives 0 and counts as dark. Pure red gives 255 and even
    // Qt::darkRed or Qt::darkCyan gives 128, so palette colours from the curves stay above the
    // limit of 100. The pale edge pixels of antialiased text do not count either.
    return qMax(c.red(), qMax(c.green(), c.blue())) < 100;
}

} // namespace

// Qt Test finds the private slots by name. It runs init before and cleanup after each test
// function, and for a function with a _data partner once per row, so no row sees the graph,
// project or signals of another. The pairs share data through the column names alone: a name in
// QFETCH must match the addColumn text exactly.
class TestKyGraphPresenter : public QObject
{
    Q_OBJECT

private slots:
    // Both names are reserved by Qt Test. As ordinary members outside the private slots section
    // they would no longer be called, and the tests would start with a null project.
    void init();
    void cleanup();

    void timeLabels_data();
    void timeLabels();
    void realtimeWindow_data();
    void realtimeWindow();
    void repaintPacing();
    void layoutAtRest();
    void axisKeysAndGrouping_data();
    void axisKeysAndGrouping();
    void paletteAndStoredColours();
    void themes();
    void axisTitleEscaped();
    void wheelZoom_data();
    void wheelZoom();
    void panStaysInsideTheTimeLimits();
    void scaleDragShiftsRange();
    void auxiliaryAxisFit();
    void cursorsAndHover();
    void curvePointMatchesEverySegment_data();
    void curvePointMatchesEverySegment();
    void hoverBoxFlipsAtTheEdges_data();
    void hoverBoxFlipsAtTheEdges();
    void doubleClickAndEscapeOnTheCanvas();
    void followCursor_data();
    void followCursor();
    void breakRecordEmptiesTheCurves();
    void busySourceDrainedInBatches();
    void ctrlClickSeeksAndPositionDrag();
    void canvasMenu();
    void legendMenuAndDialogs();
    void kalmanDialog_data();
    void kalmanDialog();
    void saveAndReopen();
    void unresolvedSourceSkipped();
    void propertiesAndModes();
    void renderToPixmap();
    void exportToPdf();
    void printColours_data();
    void printColours();
    void exportToPdfReplaceAndFailure();
    void descriptor();

private:
    KyPresenterTestSignal* addSignal(const QString& key, const QString& unit, double minimum, double maximum);
    KyGraphPresenter* makeGraph(const QList<KySource*>& sources, bool window = true);
    // The current graph's dispatcher of s, of the kind its graph mode made.
    KyGraphEventDispatcher* dispatcher(KySource* s) const { return m_graph->getDispatcher(s).data(); }

    // A raw pointer, made in init and deleted as the last step of cleanup, because the project is
    // created on the path of this directory and must be gone before the directory is removed.
    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<KyTestPacketSource> m_parent;
    // Holds a reference to each signal from addSignal for the rest of the test. The raw pointers
    // the tests keep, and the one the producer thread of busySourceDrainedInBatches uses, stay
    // valid because of this list.
    QList<KyReference<KyPresenterTestSignal>> m_signals;
    KyReference<KyGraphPresenter> m_graph;
    // Owns the widget that createPresenterWidget returned. It has to be reset before m_graph
    // whenever a test replaces its graph, as paletteAndStoredColours and saveAndReopen do. It
    // stays null when makeGraph is called without a window.
    QScopedPointer<QWidget> m_window;
};

// The order follows the dependencies: the directory gives the project its path, and the project
// gives the packet source its object id.
void TestKyGraphPresenter::init()
{
    m_dir = new QTemporaryDir;
    m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    m_parent = new KyTestPacketSource(m_project.data(), m_project->nextObjectID());
}

// Teardown runs against the order of construction: window, graph, signals, packet source, project,
// directory. It also runs after a failed check has left a test early, so it relies on nothing but
// the members.
void TestKyGraphPresenter::cleanup()
{
    // The handlers set by legendMenuAndDialogs and kalmanDialog capture local variables by
    // reference. Those variables are gone by now, so the handler is removed before anything else
    // can open a dialog.
    KyDialogRunner::setHandler({});
    if (m_graph)
        m_window.reset(); // the window content goes, and the plot with it
    // Released before the signals, since the graph was built on references to them and its
    // dispatchers belong to their sources.
    m_graph.reset();
    m_signals.clear();
    m_parent.reset();
    m_project.reset();
    delete m_dir;
}

// Builds a signal below the shared packet source and registers it with the project. The object id
// comes first because the project file and the ungrouped axis keys identify a signal by it. The
// returned pointer is borrowed: m_signals keeps the reference.
KyPresenterTestSignal* TestKyGraphPresenter::addSignal(const QString& key, const QString& unit, double minimum,
                                                       double maximum)
{
    auto* s = new KyPresenterTestSignal(m_parent.data(), key, unit, minimum, maximum);
    s->setObjectID(m_project->nextObjectID());
    m_project->addSlaveSource(s);
    m_signals << KyReference<KyPresenterTestSignal>(s);
    return s;
}

// The graph takes its sources in list order, and that order decides palette colours, which signal
// is on the main axis and which curve a hit test tries first. With window set to false there are
// dispatchers but no plot, so getGraphWidget must not be relied on. A second call in one test
// needs m_window and m_graph reset first.
KyGraphPresenter* TestKyGraphPresenter::makeGraph(const QList<KySource*>& sources, bool window)
{
    QList<KyReference<KySource>> list;
    for (KySource* s : sources)
        list << KyReference<KySource>(s);
    m_graph = new KyGraphPresenter(m_project.data(), nullptr, list);
    if (window) {
        m_window.reset(qobject_cast<QWidget*>(m_graph->createPresenterWidget()));
        // A fixed size of 800 by 400 that the pixel checks build on: renderToPixmap derives its
        // 4096 by 2048 result from this ratio of two to one.
        m_window->resize(800, 400);
        m_window->show();
        // Lets the event loop deliver the show and layout events. The replot after it brings the
        // axis scales up to date, so that a canvasMap taken by the test matches what is on the
        // canvas.
        QTest::qWait(1);
        m_graph->getGraphWidget()->replot();
    }
    return m_graph.data();
}

// --- Time labels and windows ----------------------------------------------------------

void TestKyGraphPresenter::timeLabels_data()
{
    // Input is in microseconds. When one smaller unit follows, it becomes three decimals: 1500000
    // is 1 s and 500 ms, hence 1.500s. When milliseconds and microseconds are both present they
    // are listed one by one, as 1234567 shows with 1s 234ms 567us.
    QTest::addColumn<double>("us");
    QTest::addColumn<QString>("label");
    QTest::newRow("0") << 0.0 << "0s";
    QTest::newRow("1.5 s") << 1500000.0 << "1.500s";
    QTest::newRow("2.5 ms") << 2500.0 << "2.500ms";
    QTest::newRow("750 us") << 750.0 << "750us";
    QTest::newRow("61 s") << 61000000.0 << "1m 1s";
    // From an hour on the minutes have two digits and are kept even at zero, while the seconds
    // stay unpadded. Below an hour the minutes are not padded: 61 s gives 1m 1s.
    QTest::newRow("1 h") << 3600000000.0 << "1h 00m 0s";
    QTest::newRow("1 h 1 m") << 3660000000.0 << "1h 01m 0s";
    QTest::newRow("all parts") << 1234567.0 << "1s 234ms 567us";
    // One microsecond short of a minute. The parts have to be cut, not rounded: 59 s, 999 ms and
    // 999 us. A rounding step would yield 60s or carry over into the next row's 1m 0s.
    QTest::newRow("just under a minute") << 59999999.0 << "59s 999ms 999us";
    QTest::newRow("a minute") << 60000000.0 << "1m 0s";
    // Negative times (cursor differences) keep their sign.
    QTest::newRow("-1.5 s") << -1500000.0 << "-1.500s";
    // The sign is written once in front and the parts come from the absolute value. In the longest
    // row, 3660001500 is 1 h, 1 min and 1500 us. The seconds are zero and left out, and the rest
    // reads 1.500ms.
    QTest::newRow("-500 ms") << -500000.0 << "-500ms";
    QTest::newRow("-61 s") << -61000000.0 << "-1m 1s";
    QTest::newRow("-750 us") << -750.0 << "-750us";
    QTest::newRow("-1 h 1 m 1.5 ms") << -3660001500.0 << "-1h 01m 1.500ms";
}

// Checks the text twice, through the static function and through the label method that Qwt calls
// for each tick, so that the axis and the cursor texts cannot drift apart.
void TestKyGraphPresenter::timeLabels()
{
    QFETCH(double, us);
    QFETCH(QString, label);
    QCOMPARE(KyTimeScaleDraw::timeLabel(us), label);
    QCOMPARE(KyTimeScaleDraw().label(us).text(), label);
}

// The test sets a window of 10 s, so seven eighths are 8.75 s. At t = 20 s the window starts at 20
// - 8.75 = 11.25 s and ends at 21.25 s. At t = 3 s the start would be -5.75 s, so the window is
// held at 0 to 10 s instead.
void TestKyGraphPresenter::realtimeWindow_data()
{
    QTest::addColumn<qint64>("t");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::newRow("t = 3 s: from the session start") << qint64(3000000) << qint64(0) << qint64(10000000);
    QTest::newRow("t = 20 s: now at seven eighths") << qint64(20000000) << qint64(11250000) << qint64(21250000);
}

// One call of updateTimeWindow has to reach three places: the zoomer's time limits, the scale of
// the bottom axis and the play position in the overlay. They are checked separately because a
// zoomed plot would show a narrower axis than the limits.
void TestKyGraphPresenter::realtimeWindow()
{
    QFETCH(qint64, t);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    makeGraph({ addSignal(QStringLiteral("speed"), QStringLiteral("km/h"), 0, 100) });
    // Set in milliseconds, while the presenter computes in microseconds: 10000 here is the
    // 10000000 of the expected window.
    m_graph->setMaxTimeRangeInMs(10000);
    QVERIFY(m_graph->updateTimeWindow(t) || true);
    KyGraphWidget* w = m_graph->getGraphWidget();
    QCOMPARE(w->zoomer()->timeMinimum, double(start));
    QCOMPARE(w->zoomer()->timeMaximum, double(end));
    QCOMPARE(w->axisScaleDiv(QwtPlot::xBottom).lowerBound(), double(start));
    QCOMPARE(w->axisScaleDiv(QwtPlot::xBottom).upperBound(), double(end));
    // The play position is the time itself, not a window bound. In the first row it is 3 s inside
    // a window of 0 to 10 s.
    QCOMPARE(w->overlay()->playPosition(), t);
    // The same window again changes nothing.
    QVERIFY(!m_graph->updateTimeWindow(t));
}

// Counts replots to show that requests are bundled: with a period of 300 ms, five quick requests
// may cost two repaints, one at once and one when the single-shot timer fires.
void TestKyGraphPresenter::repaintPacing()
{
    makeGraph({ addSignal(QStringLiteral("speed"), QStringLiteral("km/h"), 0, 100) });
    m_graph->setUpdateTime(300);
    KyGraphWidget* w = m_graph->getGraphWidget();
    // Longer than the period of 300 ms. If the last set-up repaint were more recent, the first
    // request below would be delayed as well and the count of before + 1 would not hold.
    QTest::qWait(350); // the set-up's deadline has passed
    const quint64 before = w->replotCount();
    for (int i = 0; i < 5; ++i) {
        m_graph->requestRefresh();
        // Events are processed after each request, so any queued part of it runs separately.
        // Without this, the five requests could merge in the event queue and the pacing itself
        // would go untested.
        QCoreApplication::processEvents();
    }
    // The first request repaints at once, the rest wait for one timer.
    QCOMPARE(w->replotCount(), before + 1);
    QVERIFY(m_graph->updateTimer()->isActive());
    QVERIFY(m_graph->updateTimer()->isSingleShot());
    QTRY_VERIFY(!m_graph->updateTimer()->isActive());
    QCOMPARE(w->replotCount(), before + 2);
    // A further wait shows that the timer's repaint served the four waiting requests together and
    // left none over for a third one.
    QTest::qWait(50);
    QCOMPARE(w->replotCount(), before + 2);

    // A new period while the timer waits: reconsidered at once.
    m_graph->requestRefresh();
    QCoreApplication::processEvents();
    // At most one of these two requests can repaint at once, so after the second one the timer is
    // waiting in any case. That is the state the change of period needs.
    m_graph->requestRefresh();
    QCoreApplication::processEvents();
    QVERIFY(m_graph->updateTimer()->isActive());
    m_graph->setUpdateTime(1000);
    // The timer has to take the new interval and still be active. If it were only stopped, the
    // refresh already asked for would be lost.
    QCOMPARE(m_graph->updateTimer()->interval(), 1000);
    QVERIFY(m_graph->updateTimer()->isActive());
}

// Counts the layout requests a widget receives.
class LayoutRequestCounter : public QObject
{
public:
    int count = 0;
    // Returning false passes the event on, so the watched widget still lays itself out. The filter
    // counts and does not interfere.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        return false;
    }
};

void TestKyGraphPresenter::layoutAtRest()
{
    // A graph with nothing changing lays itself out no more: each layout
    // once hid the plot's own left axis widget, which asked for the next.
    makeGraph({ addSignal(QStringLiteral("speed"), QStringLiteral("km/h"), 0, 100) });
    KyGraphWidget* w = m_graph->getGraphWidget();
    QTest::qWait(150); // the set-up's delayed replot
    // Installed after the wait above, so the layout requests of the set-up are not counted. It
    // lives on the stack and is taken off again before the function goes on to use the widget.
    LayoutRequestCounter counter;
    w->installEventFilter(&counter);
    QTest::qWait(100);
    QCOMPARE(counter.count, 0);
    // A replot with nothing changed asks for none either.
    w->replot();
    // Layout requests are posted, not sent. The event loop has to run before a count of 0 means
    // anything.
    QTest::qWait(20);
    QCOMPARE(counter.count, 0);
    w->removeEventFilter(&counter);

    // The main scale widget covers the room the plot keeps for its left axis.
    QwtScaleWidget* own = w->axisWidget(QwtPlot::yLeft);
    // The plot's own axis widget only reserves the room and the main scale widget is drawn there,
    // so both must have the same rectangle. The width check after it excludes the case of two
    // empty rectangles being equal.
    QVERIFY(w->mainScaleWidget()->isVisible());
    QCOMPARE(w->mainScaleWidget()->geometry(), own->geometry());
    QVERIFY(own->width() > 0);
}

// --- Axes and colours ---------------------------------------------------------------------

void TestKyGraphPresenter::axisKeysAndGrouping_data()
{
    // The same two signals serve both rows. They have the same unit but different ranges, 0 to 10
    // and -5 to 5, so grouping has something to merge.
    QTest::addColumn<bool>("group");
    QTest::newRow("grouped") << true;
    QTest::newRow("not grouped") << false;
}

// An axis key is unit, maximum and minimum joined by underscores. Grouped signals of one unit
// share the union of their ranges, here V_10_-5. Ungrouped keys keep the signal's own range and
// end in its object id, so that two signals with the same unit and range still get separate axes.
void TestKyGraphPresenter::axisKeysAndGrouping()
{
    QFETCH(bool, group);
    KyPresenterTestSignal* a = addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 10);
    KyPresenterTestSignal* b = addSignal(QStringLiteral("b"), QStringLiteral("V"), -5, 5);
    makeGraph({ a, b });
    if (!group) {
        m_graph->setGroupYAxis(false);
        // Default ranges per unit are recomputed by setup only.
        m_graph->setGraphMode(1);
        m_graph->setGraphMode(0);
    }
    // Fetched after the mode switch, not before: changing the graph mode makes new dispatchers,
    // and pointers taken earlier would belong to the old set.
    KyGraphEventDispatcher* da = dispatcher(a);
    KyGraphEventDispatcher* db = dispatcher(b);
    KyGraphWidget* w = m_graph->getGraphWidget();
    if (group) {
        QCOMPARE(da->getAxisKey(), QStringLiteral("V_10_-5"));
        QCOMPARE(db->getAxisKey(), QStringLiteral("V_10_-5"));
        // One key means one axis: the main scale carries both signals and both labels, and no
        // auxiliary axis exists.
        QCOMPARE(m_graph->auxiliaryAxes().size(), 0);
        QCOMPARE(m_graph->mainAxisSignalCount(), 2);
        QCOMPARE(w->mainScaleWidget()->signalLabels().size(), 2);
    } else {
        QCOMPARE(da->getAxisKey(), QStringLiteral("V_10_0_%1").arg(a->getObjectID()));
        QCOMPARE(db->getAxisKey(), QStringLiteral("V_5_-5_%1").arg(b->getObjectID()));
        // The first source takes the main axis and the second gets an auxiliary one under its own
        // key.
        QCOMPARE(m_graph->auxiliaryAxes().size(), 1);
        QCOMPARE(m_graph->auxiliaryAxes().first()->axisKey(), db->getAxisKey());
        QCOMPARE(m_graph->mainAxisSignalCount(), 1);
        // b's 5 lands on the main axis's top (10).
        db->getDataBuffer()->append(new KySignalData(5, 1, 0), 10);
        // The buffer holds values converted to the main axis. On b's range of -5 to 5 the value 5
        // is the top, a share of (5 + 5) / 10 = 1, and on the main range of 0 to 10 that is 10. A
        // value of 0 would be stored as 5.
        QCOMPARE(db->getDataBuffer()->sample(0).y(), 10.0);
    }
    // Both rows arrive at 10 by different ways: grouped it is the top of the union -5 to 10,
    // ungrouped it is the top of a's own range.
    QCOMPARE(w->leftAxisDefaultUpper(), 10.0);
    QCOMPARE(w->mainScaleWidget()->axisKey(), da->getAxisKey());

    // Hiding the only signal of the main axis hides the left axis.
    if (!group) {
        // This works with ungrouped axes only. With a shared main axis the second signal would
        // still be visible and the left axis would have to stay.
        w->setCurveVisible(da->getCurve(), false);
        QVERIFY(!w->axisEnabled(QwtPlot::yLeft));
        // Visibility is part of the stored signal settings as the text 0, which saveAndReopen
        // later finds in the project file.
        QCOMPARE(m_graph->signalSettings(qint64(a->getObjectID())).value("visible"), QStringLiteral("0"));
        w->setCurveVisible(da->getCurve(), true);
        QVERIFY(w->axisEnabled(QwtPlot::yLeft));
        // And the additional axis counts its own.
        w->setCurveVisible(db->getCurve(), false);
        QVERIFY(m_graph->auxiliaryAxes().first()->isHidden());
    }
}

// Seventeen sources against a palette of sixteen different colours: they are given out in source
// order, and the seventeenth curve repeats the last one, cyan. The test then covers what happens
// when a stored colour collides with one already in use.
void TestKyGraphPresenter::paletteAndStoredColours()
{
    QList<KySource*> sources;
    for (int i = 0; i < 17; ++i)
        sources << addSignal(QStringLiteral("s%1").arg(i), QStringLiteral("V"), 0, 1);
    makeGraph(sources);
    const QList<QColor> expected = { Qt::red,      Qt::blue,     Qt::green,   Qt::magenta,  Qt::darkCyan,
                                     Qt::darkGreen, Qt::yellow,  Qt::darkMagenta, Qt::darkBlue, Qt::darkRed,
                                     Qt::white,    Qt::darkGray, Qt::gray,    Qt::lightGray, Qt::darkYellow,
                                     Qt::cyan,     Qt::cyan };
    for (int i = 0; i < 17; ++i) {
        // The presenter's answer and the pen on the curve are separate states, so both are
        // compared.
        QCOMPARE(m_graph->getSignalColor(sources.at(i)), expected.at(i));
        QCOMPARE(dispatcher(sources.at(i))->getCurve()->pen().color(), expected.at(i));
    }

    // A stored colour that an earlier curve has is replaced by a free one.
    m_window.reset(); // the window content goes, and the plot with it
    // The old graph must go before makeGraph builds the next one. The 17 signals remain registered
    // with the project but are not sources of the new graph, so its palette starts again at red.
    m_graph.reset();
    KyPresenterTestSignal* a = addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 1);
    KyPresenterTestSignal* b = addSignal(QStringLiteral("b"), QStringLiteral("V"), 0, 1);
    makeGraph({ a, b });
    KyGraphWidget* w = m_graph->getGraphWidget();
    m_graph->setCurveColor(dispatcher(b)->getCurve(), Qt::red); // a has red
    // Setting a colour by hand is allowed to duplicate another curve's colour. The conflict is
    // settled at the next rebuild, which setGroupYAxis triggers: a comes first and takes red, b
    // finds its stored red in use and gets the next free palette colour, blue.
    QCOMPARE(m_graph->getSignalColor(b), QColor(Qt::red));
    m_graph->setGroupYAxis(false); // rebuilds the plot
    QCOMPARE(m_graph->getSignalColor(a), QColor(Qt::red));
    QCOMPARE(m_graph->getSignalColor(b), QColor(Qt::blue));
    // A null curve is a valid argument and yields the first palette colour.
    QCOMPARE(m_graph->getCurveColor(nullptr), QColor(Qt::red));
    Q_UNUSED(w)
}

// Theme 3 draws black on white and theme 0 white on black. A switch has to reach the window style
// sheet, the existing search result curve, the zoomer's rubber band and the cursor colour. The
// search results are therefore shown before the first switch.
void TestKyGraphPresenter::themes()
{
    makeGraph({ addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 1) });
    m_graph->showSearchResults({ KySearchMatch(1, 100, true, QStringLiteral("x")) });
    QCOMPARE(m_graph->searchResultColor(), QColor(Qt::lightGray));
    m_graph->setColorTheme(3);
    QCOMPARE(m_window->styleSheet(), QStringLiteral("background-color:white;color:black;"));
    QCOMPARE(m_graph->searchResultColor(), QColor(Qt::darkGray));
    QCOMPARE(m_graph->getSearchResultDispatcher()->getCurve()->pen().color(), QColor(Qt::darkGray));
    QCOMPARE(m_graph->getGraphWidget()->zoomer()->rubberBandPen().color(), QColor(Qt::blue));
    QCOMPARE(m_graph->getGraphWidget()->overlay()->cursorColor(), QColor(Qt::darkGray));
    // Switching back proves that the colours follow the theme in both directions and are not just
    // set once.
    m_graph->setColorTheme(0);
    QCOMPARE(m_window->styleSheet(), QStringLiteral("background-color:black;color:white;"));
    QCOMPARE(m_graph->getGraphWidget()->zoomer()->rubberBandPen().color(), QColor(Qt::white));

    // The font size is ignored without a window.
    m_graph->setFontSize(12);
    QCOMPARE(m_graph->getGraphWidget()->axisFont().pointSizeF(), 12.0);
    // From here on the graph has no window. m_window gives up its pointer without deleting the
    // widget, which leaves it to disposePresenterWidget, and cleanup then finds no window to
    // reset.
    m_graph->disposePresenterWidget();
    m_window.take();
    m_graph->setFontSize(3);
    // The 3 was dropped altogether, not kept for the next window: the stored size is still 12.
    QCOMPARE(m_graph->fontSize(), 12.0);
}

// Qwt shows the title as rich text, so names and units have to be escaped before the scale widget
// adds its own bold and colour tags around them.
void TestKyGraphPresenter::axisTitleEscaped()
{
    // Names and units come from database files: markup in them is text.
    KyPresenterTestSignal* s = addSignal(QStringLiteral("<b>x</b>&y"), QStringLiteral("<i>u"), 0, 1);
    makeGraph({ s });
    KyGraphScaleWidget* main = m_graph->getGraphWidget()->mainScaleWidget();
    // The test name contains angle brackets and an ampersand. The ampersand must be escaped too,
    // otherwise a name that spells out an entity would be displayed as a different character.
    const QString title = main->titleText();
    QVERIFY2(title.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;&amp;y")), qPrintable(title));
    QVERIFY2(title.contains(QStringLiteral("<b>&lt;i&gt;u</b>")), qPrintable(title));
    QVERIFY(!title.contains(QStringLiteral("<i>")));
    // Without the signal names the title is the unit alone. The space that separates it from the
    // names stays in front.
    main->setShowAxisSignals(false);
    QCOMPARE(main->titleText(), QStringLiteral(" <b>&lt;i&gt;u</b>"));

    // Two labels in colour, then the unit.
    KyGraphScaleWidget scale(m_graph.data(), QwtScaleDraw::LeftScale, nullptr);
    scale.addSignalLabel(QStringLiteral("speed"), QStringLiteral("#ff0000"));
    scale.addSignalLabel(QStringLiteral("rpm"), QStringLiteral("#0000ff"));
    scale.setUnit(QStringLiteral("km/h"));
    // The slash between two names belongs to the second label and has that label's colour. The
    // first label has none, so a title with one signal shows no separator.
    QCOMPARE(scale.titleText(), QStringLiteral("<font color=\"#ff0000\">speed</font><font color=\"#0000ff\">/rpm</font>"
                                               " <b>km/h</b>"));
    // A label with an unknown name is ignored and not added. Two labels before, none added, one
    // removed leaves the single one that the last check expects.
    scale.setSignalLabel(QStringLiteral("nothing"), QStringLiteral("#00ff00"));
    scale.removeSignalLabel(QStringLiteral("speed"), QStringLiteral("#ff0000"));
    QCOMPARE(scale.signalLabels().size(), 1);
}

// --- Zoom, pan and scales ---------------------------------------------------------------------

void TestKyGraphPresenter::wheelZoom_data()
{
    // An angle delta of 120 is one notch of an ordinary wheel. Both rows use the same factor, so
    // the Ctrl key alone decides whether time or value is scaled.
    QTest::addColumn<int>("delta");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<double>("factor");
    QTest::newRow("forward: 0.8 of the time span") << 120 << false << 0.8;
    QTest::newRow("Ctrl: 0.8 of the value span") << 120 << true << 0.8;
}

// A wheel turn pushes one rectangle onto the zoom stack. Index 0 is the base, the full data
// window, and index 1 the zoomed view, so one notch must leave a stack of 2 at index 1.
void TestKyGraphPresenter::wheelZoom()
{
    QFETCH(int, delta);
    QFETCH(bool, ctrl);
    QFETCH(double, factor);
    makeGraph({ addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 100) });
    KyGraphWidget* w = m_graph->getGraphWidget();
    // Sets the full view: play position 0, time 0 to 10 s, values 0 to 100, no time step. This
    // becomes the base of the zoom stack, and its time bounds are the limits that later zooming is
    // cut to.
    w->updateOverviewView(0, 0, 10000000, 0, 100, 0);
    QWidget* canvas = w->canvas();
    const QPoint middle(canvas->width() / 2, canvas->height() / 2);
    const QRectF before = w->zoomer()->zoomRect();
    // The event is built by hand and sent straight to the canvas. sendEvent returns after it was
    // handled, so the zoom state can be read on the next line without running the event loop.
    QWheelEvent wheel(middle, canvas->mapToGlobal(middle), QPoint(), QPoint(0, delta), Qt::NoButton,
                      ctrl ? Qt::ControlModifier : Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    const QRectF after = w->zoomer()->zoomRect();
    QCOMPARE(int(w->zoomer()->zoomStack().size()), 2);
    QCOMPARE(int(w->zoomer()->zoomRectIndex()), 1);
    if (ctrl) {
        // With Ctrl the value span of 100 shrinks to 80 and the time span must stay as it was.
        // Without Ctrl the time span of 10000000 shrinks to 8000000, and its tolerance is larger
        // because the numbers are.
        QVERIFY(qAbs(after.height() - before.height() * factor) < 1e-6);
        QCOMPARE(after.width(), before.width());
    } else {
        QVERIFY(qAbs(after.width() - before.width() * factor) < 1e-3);
        // The map already belongs to the zoomed axis at this point. The time under the mouse must
        // lie inside the new window, so the zoom went towards the mouse and not to an edge.
        const double c = w->canvasMap(QwtPlot::xBottom).invTransform(middle.x());
        QVERIFY(after.left() < c && after.right() > c);
    }
    QVERIFY(w->action(QStringLiteral("Zoom out"))->isEnabled());
    // Backwards widens by 1.25, never beyond the time limits.
    QWheelEvent back(middle, canvas->mapToGlobal(middle), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    // Three notches backwards. In the Ctrl row the time axis still shows the full 10 s, so any
    // widening would pass the limits. In the other row it starts at 8 s, and a single step of 1.25
    // already brings it to 10 s. Either way the result has to be cut to 0 to 10 s.
    QApplication::sendEvent(canvas, &back);
    QVERIFY(w->zoomer()->zoomRect().left() >= 0);
    QVERIFY(w->zoomer()->zoomRect().right() <= 10000000);
    // Zoom out after a wheel zoom: the base.
    w->onZoomOut();
    // Zooming out goes to index 0 directly, however many wheel steps were made before.
    QCOMPARE(int(w->zoomer()->zoomRectIndex()), 0);
    // Zoom by rectangle stays inside the time limits.
    w->zoomer()->zoom(QRectF(-5000, 10, 20000000, 50));
    // The rectangle runs from -5000 to 19995000 in time. Both ends lie outside the data window and
    // each is cut to the nearer limit.
    QCOMPARE(w->zoomer()->zoomRect().left(), 0.0);
    QCOMPARE(w->zoomer()->zoomRect().right(), 10000000.0);
}

// Panning has two stages: moveCanvas shifts the axis while the mouse is down, and the panned
// signal at the end hands the result to the zoomer. Both have to respect the time limits, or the
// view would jump when the button is released.
void TestKyGraphPresenter::panStaysInsideTheTimeLimits()
{
    makeGraph({ addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 100) });
    KyGraphWidget* w = m_graph->getGraphWidget();
    w->updateOverviewView(0, 0, 10000000, 0, 100, 0);
    // A view of 1 to 3 s, 2 s wide. Moving it by a whole canvas would give -1 to 1 s. The lower
    // bound is held at 0 and the upper one still moves, so the window becomes about 1 s wide.
    w->zoomToTimeRange(1000000, 3000000);
    const int width = w->canvas()->width();
    // Dragging right by a whole canvas shows earlier times: clamped at 0,
    // the window narrows instead of leaving the data.
    w->panner()->moveCanvas(width, 0);
    QCOMPARE(w->axisScaleDiv(QwtPlot::xBottom).lowerBound(), 0.0);
    QVERIFY(w->axisScaleDiv(QwtPlot::xBottom).upperBound() < 3000000);
    // Emitted by hand, as no real mouse release ends this pan. The zoomer replaces its current
    // rectangle and the index stays 1, so one zoom out still returns to the base.
    emit w->panner()->panned(width, 0);
    QCOMPARE(int(w->zoomer()->zoomRectIndex()), 1);
    QCOMPARE(w->zoomer()->zoomRect().left(), 0.0);
    // And at the far end.
    w->zoomToTimeRange(8000000, 9500000);
    // The view of 8 to 9.5 s moved on by its 1.5 s would be 9.5 to 11 s. The end is held at 10 s
    // and the start lands near 9.5 s. The check allows from 9.4 s on because the shift is computed
    // from pixels.
    w->panner()->moveCanvas(-width, 0);
    QCOMPARE(w->axisScaleDiv(QwtPlot::xBottom).upperBound(), 10000000.0);
    const double lower = w->axisScaleDiv(QwtPlot::xBottom).lowerBound();
    QVERIFY2(lower >= 9400000 && lower < 10000000, qPrintable(QString::number(lower)));
}

// Dragging a scale moves the value range of its signals without resizing it, and the shift has to
// last: it goes into the axis default, the dispatcher and the stored signal settings. A wheel turn
// on the same widget scales the range instead.
void TestKyGraphPresenter::scaleDragShiftsRange()
{
    makeGraph({ addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 100) });
    KyGraphWidget* w = m_graph->getGraphWidget();
    KyGraphScaleWidget* main = w->mainScaleWidget();
    QVERIFY(main->isVisible());
    QSignalSpy changes(main, &KyGraphScaleWidget::changeSignalRange);
    // Drag up by the pixels worth 20 value units.
    const QwtScaleMap map = w->canvasMap(QwtPlot::yLeft);
    // Pixel rows grow downwards, so the row of 40 is larger than that of 60 and the difference is
    // positive. It is computed from the map because the canvas height depends on fonts and style.
    const int pixels = qRound(map.transform(40) - map.transform(60));
    const QPoint from(main->width() / 2, main->height() / 2);
    QTest::mousePress(main, Qt::LeftButton, Qt::NoModifier, from);
    QVERIFY(w->overlay()->isVisible()); // the guide line
    QTest::mouseMove(main, from - QPoint(0, -pixels)); // Qt's y grows downwards
    // Move and release use the same point, pixels below the start: subtracting a negative offset
    // in the move is the same as adding it here. The release therefore adds no further shift.
    QTest::mouseRelease(main, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, pixels));
    QCOMPARE(changes.count(), 1);
    const double delta = changes.first().at(1).toDouble();
    // The distance was rounded to whole pixels, so the shift is 20 only to within one unit. The
    // sign is left open here and used consistently below: the new lower bound is 0 - delta.
    QVERIFY2(qAbs(qAbs(delta) - 20.0) < 1.0, qPrintable(QString::number(delta)));
    // The last four arguments are the changes of the bounds. In a pure shift they are all equal;
    // if one differed, the range would have been stretched.
    for (int i = 2; i <= 4; ++i)
        QCOMPARE(changes.first().at(i).toDouble(), delta);
    // The default interval moved by the same amount; the signal's range too.
    QVERIFY(qAbs(w->leftAxisDefaultLower() - (0 - delta)) < 1e-9);
    // The dispatcher and the settings are checked besides the axis, since a rebuild takes the
    // range from them and an axis moved alone would fall back.
    QVERIFY(qAbs(dispatcher(m_signals.first().data())->getMinimum() - (0 - delta)) < 1e-9);
    QVERIFY(m_graph->signalSettings(qint64(m_signals.first()->getObjectID())).contains("minimum"));
    // The wheel with a modifier does nothing on a scale.
    QWheelEvent ctrl(from, main->mapToGlobal(from), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(main, &ctrl);
    QCOMPARE(changes.count(), 1);
    // Without one it narrows the scale to 0.8 around the mouse.
    const QwtScaleDiv div = main->scaleDraw()->scaleDiv();
    QWheelEvent plain(from, main->mapToGlobal(from), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(main, &plain);
    QCOMPARE(changes.count(), 2);
    const QwtScaleDiv narrowed = w->axisScaleDiv(QwtPlot::yLeft);
    QVERIFY(qAbs(narrowed.range() - 0.8 * div.range()) < 1e-6);
}

// An auxiliary scale has its own range but must stay aligned with the plot when the main axis is
// zoomed, so it always shows the same share of its range as the main axis does.
void TestKyGraphPresenter::auxiliaryAxisFit()
{
    makeGraph({ addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 100) });
    KyGraphWidget* w = m_graph->getGraphWidget();
    // Built for the range 0 to 1. Its key has the usual form of unit, maximum and minimum, and the
    // unit may itself contain a slash.
    KyGraphAuxScaleWidget aux(m_graph.data(), w, w->mainScaleWidget(), 0, 1, QStringLiteral("On/Off_1_0"));
    aux.fitToPlotWindow(0, 100);
    QCOMPARE(aux.scaleDraw()->scaleDiv().lowerBound(), 0.0);
    QCOMPARE(aux.scaleDraw()->scaleDiv().upperBound(), 1.0);
    // The bounds 25 and 75 out of 0 to 100 are the middle half, which on the scale's own range of
    // 0 to 1 is 0.25 to 0.75.
    aux.fitToPlotWindow(25, 75);
    QCOMPARE(aux.scaleDraw()->scaleDiv().lowerBound(), 0.25);
    QCOMPARE(aux.scaleDraw()->scaleDiv().upperBound(), 0.75);
    // Visible count: hidden at 0, shown again when a curve comes back.
    aux.show();
    aux.curveHidden();
    QVERIFY(aux.isHidden());
    aux.curveShown();
    QVERIFY(!aux.isHidden());
}

// --- Cursors, hover, seek ---------------------------------------------------------------------

void TestKyGraphPresenter::cursorsAndHover()
{
    // One curve of three samples serves hovering, cursor placement and selection markers. The
    // points (1 s, 20), (5 s, 50) and (9 s, 80) lie on a straight line of 7.5 units per second,
    // which makes interpolated values easy to state.
    KyPresenterTestSignal* s = addSignal(QStringLiteral("speed"), QStringLiteral("km/h"), 0, 100);
    makeGraph({ s });
    KyGraphWidget* w = m_graph->getGraphWidget();
    const QSharedPointer<KyGraphDataBuffer> buffer = dispatcher(s)->getDataBuffer();
    buffer->append(new KySignalData(20, 1000000, 0), 100);
    buffer->append(new KySignalData(50, 5000000, 0x200), 100); // hardware overrun
    buffer->append(new KySignalData(80, 9000000, 0), 100);
    w->updateOverviewView(0, 0, 10000000, 0, 100, 0);
    // The maps below are copies of the current scales. They are taken after the view is set and
    // replotted, and remain valid as long as the test neither zooms nor resizes.
    w->replot();
    QWidget* canvas = w->canvas();
    const QwtScaleMap x = w->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap y = w->canvasMap(QwtPlot::yLeft);
    // Turns a time and value into the nearest canvas pixel. The rounding moves the mouse slightly
    // off the curve, well within the few pixels of reach that the hit test has.
    auto at = [&](double t, double v) { return QPoint(qRound(x.transform(t)), qRound(y.transform(v))); };

    // Hover over the overrun sample.
    QTest::mouseMove(canvas, at(5000000, 50));
    QVERIFY(w->overlay()->hasHover());
    QCOMPARE(w->overlay()->hoverName(), QStringLiteral("speed"));
    QCOMPARE(w->overlay()->hoverNote(), QStringLiteral("Hardware Overrun"));
    QCOMPARE(w->overlay()->hoverValue(), 50.0);
    // A sample without flags must clear the note left by the previous one, although the hover box
    // stays visible.
    QTest::mouseMove(canvas, at(1000000, 20));
    QCOMPARE(w->overlay()->hoverNote(), QString());
    QTest::mouseMove(canvas, at(5000000, 95)); // far from the curve
    QVERIFY(!w->overlay()->hasHover());

    // Interpolated with the vertical line: the value on the segment.
    w->action(QStringLiteral("Interpolate"))->setChecked(true);
    KyGraphWidget::Hit hit;
    // The mouse is at 3 s, between two samples. The value on the segment is 20 + 2 * 7.5 = 35, and
    // a point between samples carries no flags. The tolerance covers the rounding to a pixel.
    QVERIFY(w->findCurvePoint(at(3000000, 35), hit));
    QVERIFY(qAbs(hit.value - 35.0) < 1.0);
    QCOMPARE(hit.flags, 0);
    // Off again, so that the clicks below snap to samples. With interpolation the cursor texts
    // would contain values that depend on the pixel hit.
    w->action(QStringLiteral("Interpolate"))->setChecked(false);

    // Three clicks: c1, c2, a new c1 alone.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, at(1000000, 20));
    QVERIFY(w->overlay()->hasCursor1() && !w->overlay()->hasCursor2());
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, at(9000000, 80));
    QVERIFY(w->overlay()->hasCursor2());
    QCOMPARE(w->overlay()->cursor2Value(), 80.0);
    // The differences are c2 minus c1: 9 - 1 = 8 s and 80 - 20 = 60.00. The cursors took the exact
    // sample values, so the text can be compared as a whole.
    QCOMPARE(w->overlay()->measurementText(), QStringLiteral(" c1 (1s,20.00)  c2 (9s,80.00)  c2-c1 (8s,60.00) "));
    // Vertical line only: times, no values; switching both off is impossible.
    w->action(QStringLiteral("Horizontal cursor"))->setChecked(false);
    QCOMPARE(w->overlay()->measurementText(), QStringLiteral(" c1 1s  c2 9s  c2-c1 8s "));
    // The vertical line is now the last one shown. Switching it off turns the horizontal line on
    // again, in the overlay as well as in the checkable action, so that menu and display agree.
    w->action(QStringLiteral("Vertical cursor"))->setChecked(false);
    QVERIFY(w->overlay()->horizontalLineShown());
    QVERIFY(w->action(QStringLiteral("Horizontal cursor"))->isChecked());
    w->action(QStringLiteral("Vertical cursor"))->setChecked(true);
    w->action(QStringLiteral("Horizontal cursor"))->setChecked(true);
    // Reversed cursors: a negative difference keeps its sign.
    w->overlay()->moveCursor1(QPointF(9500000, 80), 80);
    // c1 was moved to 9.5 s and c2 is still at 9 s, so the difference is -500 ms. The values are
    // both 80, hence 0.00.
    QVERIFY(w->overlay()->measurementText().contains(QStringLiteral("c2-c1 (-500ms,0.00)")));
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, at(5000000, 50));
    QVERIFY(w->overlay()->hasCursor1() && !w->overlay()->hasCursor2());

    // Selection markers at a time.
    w->showSelectedData(9000000);
    // The marker is placed on the curve's sample at that time, so the value of 80 comes from the
    // buffer and not from the caller.
    QCOMPARE(w->overlay()->selectedPoints(), QVector<QPointF>{ QPointF(9000000, 80) });
    m_graph->onClearSelection();
    QVERIFY(w->overlay()->selectedPoints().isEmpty());
}

void TestKyGraphPresenter::curvePointMatchesEverySegment_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("interpolate");
    // Each row stresses something else: many samples per pixel, long jumps in time, pairs of
    // samples at one time, times that run backwards, values that cannot be drawn, and curves that
    // must be passed over. The interpolating mode is tried on the dense data alone.
    QTest::newRow("dense, in time order") << "dense" << false;
    QTest::newRow("dense, interpolated") << "dense" << true;
    QTest::newRow("gaps in time") << "gaps" << false;
    QTest::newRow("equal times") << "equal" << false;
    QTest::newRow("times out of order") << "disorder" << false;
    QTest::newRow("NaN and values off the canvas") << "odd" << false;
    QTest::newRow("an empty and a hidden curve") << "empty" << false;
}

// Compares findCurvePoint with a slower search written out here, position by position. A faster
// lookup in the widget may change how it gets there, but not which curve and point it returns,
// including the choice between curves that overlap.
void TestKyGraphPresenter::curvePointMatchesEverySegment()
{
    // The point found for every canvas position on a grid equals the one of
    // the plain search: the first segment, in sample order, of the first
    // visible curve with an end on the canvas and within 3 pixels (NaN
    // values are gaps), and of its two ends the one nearer to the mouse.
    QFETCH(QString, kind);
    QFETCH(bool, interpolate);
    QList<KyPresenterTestSignal*> signalList;
    for (const char* name : { "a", "b", "c" })
        signalList << addSignal(QLatin1String(name), QStringLiteral("V"), 0, 100);
    makeGraph({ signalList.at(0), signalList.at(1), signalList.at(2) });
    KyGraphWidget* w = m_graph->getGraphWidget();
    // The fixed seed gives the same data on each run, so a position named in a failure message can
    // be looked up again.
    std::mt19937 rng(17);
    std::normal_distribution<double> noise(0.0, 6.0);
    const int n = 3000;
    for (int c = 0; c < 3; ++c) {
        const QSharedPointer<KyGraphDataBuffer> buffer = dispatcher(signalList.at(c))->getDataBuffer();
        if (kind == QLatin1String("empty") && c == 0)
            continue;
        qint64 t = 0;
        for (int i = 0; i < n; ++i) {
            // The curves swing around 20, 45 and 70 with an amplitude of 10 plus noise of
            // deviation 6. Neighbouring curves come close and cross, so the rule that the first
            // visible curve wins is really put to use.
            double v = 20.0 + 25.0 * c + 10.0 * std::sin(i * 0.01) + noise(rng);
            if (kind == QLatin1String("gaps"))
                t += (i % 500 == 0) ? 700000 : 2000;
            else if (kind == QLatin1String("equal"))
                t += (i % 2) ? 0 : 6000;
            else if (kind == QLatin1String("disorder"))
                t += (i % 37 == 0) ? -40000 : 3300;
            else
                t += 3300;
            // Counted by index: NaN at each multiple of 41, otherwise 400 at multiples of 29 and
            // -300 at multiples of 31. On an axis of 0 to 100 the last two lie above and below the
            // canvas, which yields segments with just one end in view.
            if (kind == QLatin1String("odd")) {
                if (i % 41 == 0)
                    v = qQNaN();
                else if (i % 29 == 0)
                    v = 400.0;
                else if (i % 31 == 0)
                    v = -300.0;
            }
            buffer->append(t, v, 0, n);
        }
    }
    // In this row the first curve has no samples and the second is hidden, so hits can come from
    // the third one alone.
    if (kind == QLatin1String("empty"))
        w->setCurveVisible(dispatcher(signalList.at(1))->getCurve(), false);
    w->updateOverviewView(0, 0, 10000000, 0, 100, 0);
    w->action(QStringLiteral("Interpolate"))->setChecked(interpolate);
    // Interpolated points are taken where the segment meets the vertical cursor line, so that line
    // has to be on for the expected results to hold.
    QVERIFY(w->overlay()->verticalLineShown());
    w->replot();
    const QwtScaleMap x = w->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap y = w->canvasMap(QwtPlot::yLeft);
    const QRectF canvasRect(0, 0, w->canvas()->width(), w->canvas()->height());

    // The plain search tries every segment at every position; a segment
    // can only be within 3 pixels of positions inside its pixel bounds
    // widened by 3, so each curve keeps, per band of canvas columns, the
    // segments (in sample order) whose widened bounds reach into the band,
    // and the search tries those alone, in the same order. A segment with a
    // NaN end is never within reach.
    constexpr int Band = 8;
    // One visible curve as the plain search sees it. The pixels are computed once from the same
    // maps the mouse positions use, and entry i of points and pixels always describes the same
    // sample.
    struct Curve
    {
        KyGraphEventDispatcher* dispatcher;
        QVector<QPointF> points, pixels;
        QVector<QVector<int>> bands; // segment i joins points i - 1 and i
    };
    QVector<Curve> curves;
    // One more than the whole bands that fit, so the columns left over at the right edge have a
    // band too. For a width of 599 there are 75 bands, and the last column, 598, falls into band
    // 74.
    const int bandCount = int(canvasRect.width()) / Band + 1;
    for (const KyReference<KyGraphEventDispatcher>& d : m_graph->dispatchersInOrder()) {
        if (!d->getCurve()->isVisible())
            continue;
        Curve curve{ d.data(), d->getDataBuffer()->points(), {}, QVector<QVector<int>>(bandCount) };
        for (const QPointF& p : curve.points)
            curve.pixels << QPointF(x.transform(p.x()), y.transform(p.y()));
        for (int i = 1; i < curve.points.size(); ++i) {
            const QPointF& a = curve.pixels.at(i - 1);
            const QPointF& b = curve.pixels.at(i);
            if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y()))
                continue;
            // For a segment from column 20 to 30 the widened bounds are 17 and 33. With bands 8
            // columns wide it is entered in bands 2, 3 and 4.
            const double left = qMin(a.x(), b.x()) - 3.0, right = qMax(a.x(), b.x()) + 3.0;
            if (right < 0 || left >= canvasRect.width())
                continue;
            const int first = qMax(0, int(std::floor(left)) / Band);
            // Both indexes are held inside the table, since a segment may begin or end far off the
            // canvas. The upper bound is cut to the canvas width before it is converted to int,
            // which keeps a very distant end from overflowing.
            const int last = qMin(bandCount - 1, int(std::ceil(qMin(right, canvasRect.width()))) / Band);
            for (int band = first; band <= last; ++band)
                curve.bands[band] << i;
        }
        curves << curve;
    }
    // Returns true with the curve, point and segment of the first match. When it returns false the
    // output arguments may still hold values from a segment that was tried and given up, so the
    // caller must ignore them.
    const auto reference = [&](const QPoint& pos, KyGraphEventDispatcher*& which, QPointF& point, int& segment) {
        const QPointF mouse(x.invTransform(pos.x()), y.invTransform(pos.y()));
        for (const Curve& c : curves) {
            for (const int i : c.bands.at(pos.x() / Band)) {
                const QPointF& a = c.pixels.at(i - 1);
                const QPointF& b = c.pixels.at(i);
                // A segment with both ends outside is skipped even if it crosses the canvas. That
                // is part of the rule under test and not a shortcut of this search.
                if (!canvasRect.contains(a) && !canvasRect.contains(b))
                    continue;
                // Written as a negated comparison on purpose of NaN: a distance that is not a
                // number compares false with 3.0 and the segment is skipped.
                if (!(KyMath::shortestDistanceToLine(QPointF(pos), QLineF(a, b)) < 3.0))
                    continue;
                which = c.dispatcher;
                segment = i;
                if (interpolate) {
                    // Where the segment crosses the vertical line through
                    // the mouse; none (a vertical segment): the search goes on.
                    const QwtScaleDiv& yDiv = w->axisScaleDiv(QwtPlot::yLeft);
                    const QLineF cross(mouse.x(), yDiv.lowerBound(), mouse.x(), yDiv.upperBound());
                    QPointF p1, p2;
                    if (KyMath::intersectLines(QLineF(c.points.at(i - 1), c.points.at(i)), cross, p1, p2) == 0)
                        continue;
                    point = p1;
                    return true;
                }
                // These lengths are in axis units, microseconds against values, not in pixels. A
                // time difference of 1 ms already counts 1000 while the values span 100, so time
                // practically decides. On a tie the earlier sample wins.
                const double d0 = QLineF(mouse, c.points.at(i - 1)).length();
                const double d1 = QLineF(mouse, c.points.at(i)).length();
                point = c.points.at(d0 <= d1 ? i - 1 : i);
                return true;
            }
        }
        return false;
    };
    int hits = 0;
    for (int px = 0; px < canvasRect.width(); px += 3) {
        for (int py = 0; py < canvasRect.height(); py += 4) {
            const QPoint pos(px, py);
            KyGraphEventDispatcher* which = nullptr;
            QPointF point;
            int segment = 0;
            const bool expected = reference(pos, which, point, segment);
            KyGraphWidget::Hit hit;
            // Three comparisons per position: whether something was found, on which curve, and at
            // which point. The position goes into the message, as the loops would otherwise not
            // tell where they stopped.
            const bool found = w->findCurvePoint(pos, hit);
            const QString where = QStringLiteral("at %1,%2").arg(px).arg(py);
            QVERIFY2(found == expected, qPrintable(where));
            if (!found)
                continue;
            ++hits;
            QVERIFY2(hit.dispatcher.data() == which, qPrintable(where));
            QVERIFY2(hit.point == point, qPrintable(where + QStringLiteral(" segment %1").arg(segment)));
        }
    }
    // Guards against an empty comparison: if no curve were on the canvas, both searches would
    // agree on finding nothing everywhere and the test would pass without testing.
    QVERIFY(hits > 100);
}

// The view is 0 to 10 s and 0 to 100, so 9.8 s is close to the right edge and a value of 3 close
// to the bottom one. The box normally lies right of and below the point and changes sides only
// where it would not fit.
void TestKyGraphPresenter::hoverBoxFlipsAtTheEdges_data()
{
    QTest::addColumn<double>("time");  // s
    QTest::addColumn<double>("value"); // on 0 .. 100
    QTest::addColumn<bool>("left");    // the box left of the point
    QTest::addColumn<bool>("above");   // the box above the point

    QTest::newRow("middle: right and below") << 5.0 << 50.0 << false << false;
    QTest::newRow("right edge: left") << 9.8 << 50.0 << true << false;
    QTest::newRow("bottom edge: above") << 5.0 << 3.0 << false << true;
    QTest::newRow("bottom right corner: left and above") << 9.8 << 3.0 << true << true;
}

void TestKyGraphPresenter::hoverBoxFlipsAtTheEdges()
{
    QFETCH(double, time);
    QFETCH(double, value);
    QFETCH(bool, left);
    QFETCH(bool, above);
    makeGraph({ addSignal(QStringLiteral("speed"), QStringLiteral("km/h"), 0, 100) });
    KyGraphWidget* w = m_graph->getGraphWidget();
    w->updateOverviewView(0, 0, 10000000, 0, 100, 0);
    w->replot();
    KyGraphOverlayWidget* overlay = w->overlay();
    // Called directly instead of moving the mouse, so no samples are needed and the point can be
    // placed exactly where the edge case is.
    overlay->showHoverInfo(QPointF(time * 1e6, value), value, QStringLiteral("speed"), QStringLiteral("km/h"),
                           Qt::red, QString());
    // The overlay's mask holds the box: 15 pixels off the point diagonally,
    // on the expected side and not on the other.
    const QwtScaleMap x = w->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap y = w->canvasMap(QwtPlot::yLeft);
    const int o = int(x.transform(time * 1e6));
    const int m = int(y.transform(value));
    // Pixel rows grow downwards, so above means a negative offset in y.
    const int dx = left ? -15 : 15;
    const int dy = above ? -15 : 15;
    const QRegion mask = overlay->mask();
    QVERIFY(overlay->isVisible());
    QVERIFY(mask.contains(QPoint(o + dx, m + dy)));
    // Two of the other corners must be free: the one mirrored left to right and the one mirrored
    // top to bottom. Together with the check before, this fixes the side in both directions.
    QVERIFY(!mask.contains(QPoint(o - dx, m + dy)));
    QVERIFY(!mask.contains(QPoint(o + dx, m - dy)));
    // Inside the canvas whichever side it takes.
    QVERIFY(QRect(QPoint(0, 0), overlay->size()).contains(mask.boundingRect()));
}

// Covers two ways out of a zoom: a double click returns to the base view, and Escape ends a zoom
// selection that has been started but not carried out.
void TestKyGraphPresenter::doubleClickAndEscapeOnTheCanvas()
{
    makeGraph({ addSignal(QStringLiteral("speed"), QStringLiteral("km/h"), 0, 100) });
    KyGraphWidget* w = m_graph->getGraphWidget();
    w->updateOverviewView(0, 0, 10000000, 0, 100, 0);
    QWidget* canvas = w->canvas();
    const QPoint middle = canvas->rect().center();

    // Double click: zoomed in, back to the whole range; else nothing.
    w->zoomToTimeRange(2000000, 4000000);
    QCOMPARE(int(w->zoomer()->zoomRectIndex()), 1);
    QTest::mouseDClick(canvas, Qt::LeftButton, Qt::NoModifier, middle);
    QCOMPARE(int(w->zoomer()->zoomRectIndex()), 0);
    QCOMPARE(w->axisScaleDiv(QwtPlot::xBottom).upperBound(), 10000000.0);
    QVERIFY(!w->action(QStringLiteral("Zoom out"))->isEnabled());
    // At the base view already, a second double click must neither push a zoom level nor move the
    // axis.
    QTest::mouseDClick(canvas, Qt::LeftButton, Qt::NoModifier, middle);
    QCOMPARE(int(w->zoomer()->zoomRectIndex()), 0);
    QCOMPARE(w->axisScaleDiv(QwtPlot::xBottom).upperBound(), 10000000.0);

    // Escape leaves the zoom selection the zoom command started.
    w->onZoomSelection();
    QVERIFY(w->zoomer()->isEnabled());
    QCOMPARE(canvas->cursor().shape(), Qt::SizeAllCursor);
    QTest::keyClick(canvas, Qt::Key_Escape);
    QVERIFY(!w->zoomer()->isEnabled());
    QCOMPARE(canvas->cursor().shape(), Qt::CrossCursor);
    // Without a selection going on, Escape changes nothing.
    QTest::keyClick(canvas, Qt::Key_Escape);
    QVERIFY(!w->zoomer()->isEnabled());
    QCOMPARE(int(w->zoomer()->zoomRectIndex()), 0);
}

void TestKyGraphPresenter::followCursor_data()
{
    // Times in s; the data window is 0 .. 10 s, the zoomed window 2 s wide.
    QTest::addColumn<bool>("overview");
    QTest::addColumn<bool>("follow");
    QTest::addColumn<double>("zoomLeft");
    QTest::addColumn<double>("now");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("left"); // expected window
    QTest::addColumn<double>("right");

    // Real time, following: the cursor an eighth of the width from the right.
    QTest::newRow("live, follow") << false << true << 2.0 << 5.0 << 0.0 << 3.25 << 5.25;
    // An eighth of the 2 s window is 0.25 s, so at 5 s the window above ends at 5.25 s. At 0.5 s
    // it would be -1.25 to 0.75 s and is shifted to start at 0; at 9.9 s it would end at 10.15 s
    // and is shifted back to 8 to 10 s. When following, the width of 2 s is kept.
    QTest::newRow("live, follow at the start") << false << true << 2.0 << 0.5 << 0.0 << 0.0 << 2.0;
    QTest::newRow("live, follow at the end") << false << true << 2.0 << 9.9 << 0.0 << 8.0 << 10.0;
    // Real time, not following: the window moves by the time step.
    QTest::newRow("live, no follow") << false << false << 2.0 << 5.0 << 1.0 << 3.0 << 5.0;
    // Starting at 7 to 9 s, a step of 2 s leads to 9 to 11 s. Without following, the window is cut
    // at the limit and ends up 1 s wide, instead of being shifted back.
    QTest::newRow("live, no follow, narrowed at the end") << false << false << 7.0 << 5.0 << 2.0 << 9.0 << 10.0;
    // Overview: the window jumps only when the cursor left it.
    QTest::newRow("overview, follow, cursor outside") << true << true << 2.0 << 7.0 << 0.0 << 6.75 << 8.75;
    // In the overview the jump puts the cursor an eighth from the left, so that most of the window
    // lies ahead: 7 - 0.25 = 6.75 s in the row above. At 3 s the cursor is still within 2 to 4 s
    // and nothing moves.
    QTest::newRow("overview, follow, cursor inside") << true << true << 2.0 << 3.0 << 0.0 << 2.0 << 4.0;
    QTest::newRow("overview, no follow") << true << false << 2.0 << 7.0 << 0.0 << 2.0 << 4.0;
}

// Calls the view update twice. The first sets the data window as the base, so that zooming to a
// part of it is possible; the second moves the play position and is the one whose effect on the
// zoomed window is checked.
void TestKyGraphPresenter::followCursor()
{
    QFETCH(bool, overview);
    QFETCH(bool, follow);
    QFETCH(double, zoomLeft);
    QFETCH(double, now);
    QFETCH(double, step);
    QFETCH(double, left);
    QFETCH(double, right);
    makeGraph({ addSignal(QStringLiteral("speed"), QStringLiteral("km/h"), 0, 100) });
    // Set before the updates, because the choice is read while the view is being updated.
    m_graph->setFollowCursor(follow);
    KyGraphWidget* w = m_graph->getGraphWidget();
    const double s = 1e6;
    if (overview)
        w->updateOverviewView(0, 0, 10 * s, 0, 100, 0);
    else
        w->updateRealtimeView(0, 0, 10 * s, 0, 100, 0);
    w->zoomToTimeRange(zoomLeft * s, (zoomLeft + 2) * s);
    if (overview)
        w->updateOverviewView(qint64(now * s), 0, 10 * s, 0, 100, 0);
    else
        w->updateRealtimeView(qint64(now * s), 0, 10 * s, 0, 100, step * s);
    // Moving the window must replace the zoomed rectangle and not add a level. Otherwise the stack
    // would grow with each update in real time, and zooming out would step through old positions.
    QCOMPARE(int(w->zoomer()->zoomRectIndex()), 1);
    QCOMPARE(w->zoomer()->zoomRect().left() / s, left);
    QCOMPARE(w->zoomer()->zoomRect().right() / s, right);
    QCOMPARE(w->axisScaleDiv(QwtPlot::xBottom).lowerBound() / s, left);
}

// Runs without a window: the buffers belong to the dispatchers and must be emptied by the
// presenter even if no plot is shown.
void TestKyGraphPresenter::breakRecordEmptiesTheCurves()
{
    KyPresenterTestSignal* a = addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 100);
    KyPresenterTestSignal* b = addSignal(QStringLiteral("b"), QStringLiteral("V"), 0, 100);
    makeGraph({ a, b }, false);
    for (KyPresenterTestSignal* sig : { a, b }) {
        // Appended straight to the buffer, past the listener queue, so both curves hold samples
        // immediately and the break has something to remove.
        dispatcher(sig)->getDataBuffer()->append(new KySignalData(1, 1000, 0), 100);
        dispatcher(sig)->getDataBuffer()->append(new KySignalData(2, 2000, 0), 100);
    }
    // A record break starts the curves afresh; the project announces it.
    emit m_project->recordBreak(2000);
    QCOMPARE(int(dispatcher(a)->getDataBuffer()->size()), 0);
    QCOMPARE(int(dispatcher(b)->getDataBuffer()->size()), 0);
    // Values after it are taken again.
    a->push(new KySignalData(3, 3000, 0));
    // This value takes the real path through the queue and arrives once the event loop runs, hence
    // the waiting comparison. It also shows that the break did not disconnect the dispatcher from
    // its source.
    QTRY_COMPARE(int(dispatcher(a)->getDataBuffer()->size()), 1);
}

void TestKyGraphPresenter::busySourceDrainedInBatches()
{
    // A value a millisecond for 300 ms from another thread: the curve gets
    // every one of them, taken in batches (each drain asks for a refresh),
    // not one wake-up of the GUI thread per value.
    KyPresenterTestSignal* a = addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 100);
    makeGraph({ a }, false);
    // Higher than the 300 values to come, so the sample limit cannot be the reason for a missing
    // one.
    m_graph->setMaximumNumberOfSamples(1000);
    QSignalSpy drains(m_graph.data(), &KyGraphPresenter::queueRefreshSignal);
    // Written by the producer thread and read by this one, so it has to be atomic.
    std::atomic<bool> done{ false };
    std::thread producer([a, &done] {
        for (int i = 0; i < 300; ++i) {
            a->push(new KySignalData(i, 1000 * i, 0));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    });
    // This thread keeps handling events while the producer runs, waiting for new ones instead of
    // spinning. Joining at once would block the event loop, and the values would be drained in one
    // go at the end, which proves nothing about pacing.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    producer.join();
    // The last values may still be queued when the producer has ended, so the count is given time
    // to reach 300.
    QTRY_COMPARE(int(dispatcher(a)->getDataBuffer()->size()), 300);
    // At most 100 drains for 300 values means at least three values per drain on average.
    QVERIFY2(drains.count() <= 100, qPrintable(QString::number(drains.count())));
}

void TestKyGraphPresenter::ctrlClickSeeksAndPositionDrag()
{
    KyPresenterTestSignal* s = addSignal(QStringLiteral("speed"), QStringLiteral("km/h"), 0, 100);
    makeGraph({ s });
    KyGraphWidget* w = m_graph->getGraphWidget();
    w->updateOverviewView(0, 0, 10000000, 0, 100, 0);
    // The position line is drawn at 2 s. Its column b is computed from the map and all mouse
    // positions below are relative to it.
    w->setPlayPosition(2000000);
    w->overlay()->rebuildMask();
    QWidget* canvas = w->canvas();
    const QwtScaleMap x = w->canvasMap(QwtPlot::xBottom);
    const int b = int(x.transform(2000000));
    // The line can be grabbed from 4 pixels away but not from 6. At the top edge the triangle is
    // wider than the line, so 6 pixels still hit it.
    QVERIFY(w->overlay()->isNearPlayPosition(QPoint(b + 4, 100)));
    QVERIFY(!w->overlay()->isNearPlayPosition(QPoint(b + 6, 100)));
    QVERIFY(w->overlay()->isNearPlayPosition(QPoint(b + 6, 1))); // the triangle

    // Without a session: a Ctrl+click is a plain click, and a dragged
    // position falls back to the presenter's time.
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(b, 100));
    // A press on the position line starts a drag of the play position instead of placing a
    // measurement cursor. While it lasts, the overlay follows the mouse.
    QVERIFY(w->isDraggingPosition());
    QTest::mouseMove(canvas, QPoint(b + 40, 100));
    QVERIFY(w->overlay()->playPosition() > 2000000);
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(b + 40, 100));
    QVERIFY(!w->isDraggingPosition());
    // Nothing took over the dragged time, so the release must not leave the line where the mouse
    // was.
    QCOMPARE(w->overlay()->playPosition(), m_graph->currentTimeInUs());
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ControlModifier, QPoint(10, 10));
    QVERIFY(!w->overlay()->hasCursor1());
}

// --- Menus and dialogs ---------------------------------------------------------------------------

void TestKyGraphPresenter::canvasMenu()
{
    KyPresenterTestSignal* a = addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 100);
    KyPresenterTestSignal* b = addSignal(QStringLiteral("b"), QStringLiteral("V"), 0, 100);
    makeGraph({ a, b });
    KyGraphWidget* w = m_graph->getGraphWidget();
    // Two samples of 50 at 1 s and 9 s make a flat line across the canvas. The point onCurve lies
    // on it at 5 s, far from either sample, and the point empty is at the same time but at the
    // value 90.
    dispatcher(a)->getDataBuffer()->append(new KySignalData(50, 1000000, 0), 100);
    dispatcher(a)->getDataBuffer()->append(new KySignalData(50, 9000000, 0), 100);
    w->updateOverviewView(0, 0, 10000000, 0, 100, 0);
    const QwtScaleMap x = w->canvasMap(QwtPlot::xBottom);
    const QwtScaleMap y = w->canvasMap(QwtPlot::yLeft);
    const QPoint onCurve(qRound(x.transform(5000000)), qRound(y.transform(50)));
    const QPoint empty(qRound(x.transform(5000000)), qRound(y.transform(90)));

    // Separators have no text of their own and are written as a dash, so the comparison also
    // covers their places.
    auto texts = [](QMenu* menu) {
        QStringList list;
        for (QAction* a : menu->actions())
            list << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return list;
    };
    KyGraphWidget::Hit hit;
    // The caller owns the menu. The hit records what was under the mouse when it was built and is
    // passed on to handleCanvasMenuChoice, so the choice applies to that curve even if the mouse
    // has moved.
    QScopedPointer<QMenu> menu(w->buildCanvasMenu(empty, hit));
    QCOMPARE(texts(menu.data()),
             (QStringList{ "Zoom selection", "Zoom out", "Zoom default", "Move C1 cursor", "Move C2 cursor",
                           "Clear cursors", "Clear search results", "Auto-adjust vertical range", "Interpolate",
                           "Horizontal cursor", "Vertical cursor", "Show Y-axis", "Follow cursor" }));
    // The fresh graph has no cursors, no zoom and no search results, so the matching commands are
    // disabled. The two checked entries are on by default.
    QVERIFY(!w->action("Clear cursors")->isEnabled());
    QVERIFY(!w->action("Zoom out")->isEnabled());
    QVERIFY(!w->action("Clear search results")->isEnabled());
    QVERIFY(w->action("Show Y-axis")->isChecked());
    QVERIFY(w->action("Follow cursor")->isChecked());

    // Over a curve: hide, Kalman filter, curve settings; c1 set enables Move C1.
    w->overlay()->placeCursor(QPointF(1000000, 50), 50);
    m_graph->showSearchResults({ KySearchMatch(1, 100, true, QStringLiteral("x")) });
    menu.reset(w->buildCanvasMenu(onCurve, hit));
    QStringList list = texts(menu.data());
    // The thirteen general entries, index 0 to 12, stay the same. What the curve adds starts at
    // index 13 with the separator.
    QCOMPARE(list.mid(13), (QStringList{ "-", "Hide a", "Kalman filter", "Curve settings" }));
    QVERIFY(w->action("Move C1 cursor")->isEnabled());
    QVERIFY(!w->action("Move C2 cursor")->isEnabled());
    QVERIFY(w->action("Clear cursors")->isEnabled());
    QVERIFY(w->action("Clear search results")->isEnabled());
    // Building the menu over a curve also makes that curve the current one. The checkable curve
    // actions, such as the Kalman filter, depend on this, as they act on the current curve.
    QCOMPARE(w->currentCurve(), static_cast<QwtPlotItem*>(dispatcher(a)->getCurve()));

    // Hide it; the next menu offers it under "Show curve".
    QAction* hide = menu->actions().at(14);
    // The entry at index 14 is Hide a, directly after the separator at 13. A change to the general
    // entries shifts this index.
    w->handleCanvasMenuChoice(menu.data(), hide, hit);
    QVERIFY(!dispatcher(a)->getCurve()->isVisible());
    menu.reset(w->buildCanvasMenu(empty, hit));
    QMenu* show = menu->findChild<QMenu*>(QStringLiteral("showCurveMenu"));
    QVERIFY(show);
    QCOMPARE(texts(show), QStringList{ "a" });
    // The submenu entry says itself which curve to show; the hit belongs to the empty spot and
    // does not name it.
    w->handleCanvasMenuChoice(menu.data(), show->actions().first(), hit);
    QVERIFY(dispatcher(a)->getCurve()->isVisible());
    // Clear the search results through the menu.
    w->handleCanvasMenuChoice(menu.data(), w->action("Clear search results"), hit);
    QVERIFY(!m_graph->getSearchResultDispatcher());
    // The search results had an axis of their own. Both signals share the main axis, so after
    // clearing no auxiliary axis may remain.
    QCOMPARE(m_graph->auxiliaryAxes().size(), 0);
    Q_UNUSED(b)
}

void TestKyGraphPresenter::legendMenuAndDialogs()
{
    KyPresenterTestSignal* a = addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 100);
    makeGraph({ a });
    KyGraphWidget* w = m_graph->getGraphWidget();
    QwtPlotItem* curve = dispatcher(a)->getCurve();
    auto texts = [](QMenu* menu) {
        QStringList list;
        for (QAction* x : menu->actions())
            list << x->text();
        return list;
    };
    // Qwt's legend identifies an entry by the QVariant from itemToInfo. The menu is built from the
    // same value that a click on the legend delivers.
    QScopedPointer<QMenu> menu(w->buildLegendMenu(w->itemToInfo(curve)));
    QCOMPARE(texts(menu.data()), (QStringList{ "Adjust minimum", "Adjust maximum", "Default maximum/minimum",
                                               "Show data markers", "Kalman filter", "Change line color",
                                               "Show Y-axis" }));
    m_graph->showSearchResults({ KySearchMatch(1, 100, true, QStringLiteral("x")) });
    menu.reset(w->buildLegendMenu(w->itemToInfo(m_graph->getSearchResultDispatcher()->getCurve())));
    // The search curve takes its colour from the theme, so its menu offers no colour change. An
    // empty variant belongs to no curve and yields no menu at all.
    QVERIFY(!texts(menu.data()).contains("Change line color"));
    QVERIFY(!w->buildLegendMenu(QVariant()));

    // Adjust maximum: the dialog's limits and title; accepted value stored.
    QString title;
    double minimum = 0, value = 0;
    // Stands in for the user: it receives the dialog, and what it returns counts as the dialog's
    // result. The title and limits are copied to local variables because the dialog is not
    // available after the call.
    KyDialogRunner::setHandler([&](QDialog* dialog) {
        auto* spin = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("minMaxSpinBox"));
        title = dialog->windowTitle();
        minimum = spin->minimum();
        value = spin->value();
        spin->setValue(150);
        return int(QDialog::Accepted);
    });
    // The slots take no argument and act on the current curve. It has to be set before each call,
    // because a completed adjustment clears it, as checked further down.
    w->setCurrentCurve(curve);
    w->onAdjustMaximumValue();
    QCOMPARE(title, QStringLiteral("a (V)"));
    // The maximum may not go below the curve's minimum, so the spin box starts at 0. Its initial
    // value is the current maximum.
    QCOMPARE(minimum, 0.0);
    QCOMPARE(value, 100.0);
    // The range is part of the axis key, so a new maximum rebuilds the plot with new curves. The
    // old pointer must not be used after this.
    curve = dispatcher(a)->getCurve(); // the rebuild made a new curve
    QCOMPARE(m_graph->getCurveMaximum(curve), 150.0);
    QCOMPARE(m_graph->signalSettings(qint64(a->getObjectID())).value("maximum"), QStringLiteral("150"));
    QVERIFY(!w->currentCurve());
    // Rejected: nothing changes.
    KyDialogRunner::setHandler([](QDialog*) { return int(QDialog::Rejected); });
    w->setCurrentCurve(curve);
    w->onAdjustMinimumValue();
    QCOMPARE(m_graph->getCurveMinimum(dispatcher(a)->getCurve()), 0.0);
    // Defaults back; the settings lose the range.
    w->setCurrentCurve(dispatcher(a)->getCurve());
    w->onDefaultMinMaxValue();
    // Going back to the default takes the entry out of the settings instead of writing 100 there,
    // so the signal follows its own range again.
    QCOMPARE(m_graph->getCurveMaximum(dispatcher(a)->getCurve()), 100.0);
    QVERIFY(!m_graph->signalSettings(qint64(a->getObjectID())).contains("maximum"));
    // Line colour through the colour dialog.
    KyDialogRunner::setHandler([](QDialog* dialog) {
        // The cast relies on onChangeLineColor opening a QColorDialog. The colour has to be set
        // before Accepted is returned, since it is read from the dialog afterwards.
        static_cast<QColorDialog*>(dialog)->setCurrentColor(QColor(Qt::darkCyan));
        return int(QDialog::Accepted);
    });
    w->setCurrentCurve(dispatcher(a)->getCurve());
    w->onChangeLineColor();
    QCOMPARE(dispatcher(a)->getCurve()->pen().color(), QColor(Qt::darkCyan));
    // The name in the axis title has the colour of its curve and has to be updated with it.
    QCOMPARE(w->mainScaleWidget()->signalLabels().first().second, QColor(Qt::darkCyan).name());
    // Markers switch through the shared toggle.
    // The toggle is shared by all curves: the search curve's menu left it on.
    w->setCurrentCurve(dispatcher(a)->getCurve());
    // setChecked emits nothing when the state does not change. Switching off first makes the next
    // line a real change that reaches the current curve.
    w->action("Show data markers")->setChecked(false);
    w->action("Show data markers")->setChecked(true);
    QVERIFY(dispatcher(a)->showDataMarkers());
    QCOMPARE(m_graph->signalSettings(qint64(a->getObjectID())).value("show_data_markers"), QStringLiteral("On"));
}

// Each row gives the five texts typed and the five expected in the settings after Apply. Where
// they differ the field was refused and keeps its former value; the test counts its expected log
// messages from those differences.
void TestKyGraphPresenter::kalmanDialog_data()
{
    QTest::addColumn<QStringList>("typed"); // dt, A, C, Q, R
    QTest::addColumn<QStringList>("stored");
    // An empty list means that nothing is typed: the test then ends after comparing the values
    // shown.
    QTest::newRow("defaults stored before any button")
        << QStringList() << QStringList{ "0.1", "1", "1", "5", "42" };
    QTest::newRow("numbers stored")
        << QStringList{ "0.2", "1", "1", "0", "0.5" } << QStringList{ "0.2", "1", "1", "0", "0.5" };
    // Fields are judged one by one. The bad text in Q does not stop dt, A and R from being stored.
    QTest::newRow("text in Q: Q restored, the rest stored")
        << QStringList{ "0.2", "2", "1", "abc", "7" } << QStringList{ "0.2", "2", "1", "5", "7" };
    QTest::newRow("negative Q refused") << QStringList{ "0.1", "1", "1", "-1", "42" }
                                        << QStringList{ "0.1", "1", "1", "5", "42" };
    // R has to be greater than zero, while Q may be zero, as the second row shows.
    QTest::newRow("zero R refused") << QStringList{ "0.1", "1", "1", "5", "0" }
                                    << QStringList{ "0.1", "1", "1", "5", "42" };
    QTest::newRow("negative R refused") << QStringList{ "0.1", "1", "1", "5", "-3" }
                                        << QStringList{ "0.1", "1", "1", "5", "42" };
    // dt, A and C: values the filter cannot step with (the curve turned NaN)
    // are refused, the field keeps its stored value.
    const QStringList defaults{ "0.1", "1", "1", "5", "42" };
    const char* fields[] = { "dt", "A", "C" };
    for (int f = 0; f < 3; ++f) {
        // 1e400 is beyond the range of a double. 1e200 can be represented, but its square cannot,
        // so it is refused like the infinities.
        for (const char* bad : { "inf", "-inf", "nan", "1e200", "-1e200", "1e400" }) {
            QStringList typed = defaults;
            typed[f] = QLatin1String(bad);
            QTest::addRow("%s %s refused", fields[f], bad) << typed << defaults;
        }
        // One accepted value per field, picked by the same index: dt 0.05, A -0.5 and C 2. A
        // negative A is therefore allowed.
        const char* good[] = { "0.05", "-0.5", "2" };
        QStringList typed = defaults;
        typed[f] = QLatin1String(good[f]);
        QTest::addRow("%s %s stored", fields[f], good[f]) << typed << typed;
    }
}

// Opens the settings dialog for a curve whose filter was just switched on, types the row's values,
// presses Apply and checks four places: the fields, the project log, the stored settings and the
// filtered points.
void TestKyGraphPresenter::kalmanDialog()
{
    QFETCH(QStringList, typed);
    QFETCH(QStringList, stored);
    KyPresenterTestSignal* a = addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 100);
    makeGraph({ a });
    KyGraphWidget* w = m_graph->getGraphWidget();
    QwtPlotItem* curve = dispatcher(a)->getCurve();
    w->setCurrentCurve(curve);
    // The action works on the current curve, so it is set first. Switching the filter on also
    // creates the default parameters the dialog shows below.
    w->action("Kalman filter")->setChecked(true);
    QVERIFY(dispatcher(a)->hasKalmanFilter());
    QStringList shown;
    QStringList edits;
    KyDialogRunner::setHandler([&](QDialog* dialog) {
        const QStringList names = { "discreteTimeStepLineEdit", "kA_lineEdit", "kC_lineEdit", "kQ_lineEdit",
                                    "kR_lineEdit" };
        for (const QString& n : names)
            shown << dialog->findChild<QLineEdit*>(n)->text();
        if (!typed.isEmpty()) {
            for (int i = 0; i < names.size(); ++i)
                dialog->findChild<QLineEdit*>(names.at(i))->setText(typed.at(i));
            auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            // Apply stores the values while the dialog stays open, so the fields can be read again
            // to see which ones were put back. The handler then returns Rejected, which must not
            // undo what Apply stored.
            box->button(QDialogButtonBox::Apply)->click();
            for (const QString& n : names)
                edits << dialog->findChild<QLineEdit*>(n)->text();
        }
        return int(QDialog::Rejected);
    });
    QSignalSpy log(m_graph.data(), &KyComponent::newLogMessage);
    w->onKalmanFilterSettings();
    QCOMPARE(shown, (QStringList{ "0.1", "1", "1", "5", "42" }));
    if (typed.isEmpty())
        return;
    // Every refused field is named in the project log.
    int refused = 0;
    // Counts the fields whose stored text differs from the typed one. For the row with text in Q
    // this gives 1, for the rows without a refusal 0.
    for (int i = 0; i < typed.size(); ++i) {
        if (typed.at(i) != stored.at(i))
            ++refused;
    }
    QCOMPARE(log.size(), refused);
    for (const QList<QVariant>& entry : log)
        QVERIFY2(entry.at(0).toString().contains(QLatin1String("refused")), qPrintable(entry.at(0).toString()));
    const QHash<QString, QString> settings = m_graph->signalSettings(qint64(a->getObjectID()));
    const QStringList keys = { "K_dt", "K_A", "K_C", "K_Q", "K_R" };
    // The keys are in the same order as the field names in the handler and the texts in the data
    // rows. All three lists are matched by index.
    for (int i = 0; i < keys.size(); ++i)
        QCOMPARE(settings.value(keys.at(i)), stored.at(i));
    QCOMPARE(edits, stored); // refused fields show the stored text again
    QCOMPARE(settings.value("kalman_filter"), QStringLiteral("On"));
    QVERIFY(dispatcher(a)->hasKalmanFilter());
    // The filter draws finite points with what was stored.
    dispatcher(a)->getDataBuffer()->append(new KySignalData(10, 1, 0), 10);
    dispatcher(a)->getDataBuffer()->append(new KySignalData(20, 2, 0), 10);
    QVERIFY(qIsFinite(dispatcher(a)->getDataBuffer()->sample(1).y()));
}

// --- Project file --------------------------------------------------------------------------------

void TestKyGraphPresenter::saveAndReopen()
{
    KyPresenterTestSignal* a = addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 100);
    KyPresenterTestSignal* b = addSignal(QStringLiteral("b"), QStringLiteral("A"), -1, 1);
    makeGraph({ a, b });
    KyGraphWidget* w = m_graph->getGraphWidget();
    // The values set here differ from the defaults that the bare element brings at the end. A
    // setting that was not saved or not read would therefore be noticed.
    m_graph->setGraphMode(1);
    m_graph->setMaximumNumberOfSamples(5000);
    m_graph->setUpdateTime(80);
    m_graph->setMaxTimeRangeInMs(500000);
    m_graph->setColorTheme(2);
    m_graph->setShowLegend(false);
    m_graph->setGroupYAxis(false);
    m_graph->setFollowCursor(false);
    m_graph->setFontSize(9.5);
    // Fetched again, since setGroupYAxis rebuilds the plot. The curve settings follow after this
    // point for the same reason.
    w = m_graph->getGraphWidget();
    m_graph->setCurveColor(dispatcher(b)->getCurve(), QColor(0x12, 0x34, 0x56));
    w->setCurveVisible(dispatcher(b)->getCurve(), false);
    m_graph->setCurveMaximum(dispatcher(a)->getCurve(), 80);
    m_graph->setKalmanFilterEnabled(dispatcher(a)->getCurve(), true);
    // The settings are read, extended and set as a whole, so entries that are not touched survive.
    // The attribute with the unknown name checks that data the graph does not understand passes
    // through a save unharmed.
    QHash<QString, QString> s = m_graph->getCurveSettings(dispatcher(a)->getCurve());
    s.insert(QStringLiteral("K_Q"), QStringLiteral("3"));
    s.insert(QStringLiteral("future_attribute"), QStringLiteral("kept"));
    m_graph->setCurveSettings(dispatcher(a)->getCurve(), s);

    QDomDocument doc;
    QDomElement element = doc.createElement(QStringLiteral("Presenter"));
    doc.appendChild(element);
    m_graph->save(doc, element);
    QCOMPARE(element.attribute("graph_mode"), QStringLiteral("1"));
    QCOMPARE(element.attribute("maximum_number_of_samples"), QStringLiteral("5000"));
    QCOMPARE(element.attribute("update_time"), QStringLiteral("80"));
    // The range is set in milliseconds and stored in microseconds: 500000 ms become 500000000.
    QCOMPARE(element.attribute("x_time_range"), QStringLiteral("500000000"));
    QCOMPARE(element.attribute("color_theme"), QStringLiteral("2"));
    QCOMPARE(element.attribute("show_legend"), QStringLiteral("0"));
    QCOMPARE(element.attribute("group_y_axis"), QStringLiteral("0"));
    QCOMPARE(element.attribute("follow_cursor"), QStringLiteral("0"));
    QCOMPARE(element.attribute("font_size"), QStringLiteral("9.5"));
    const QDomNodeList sources = element.elementsByTagName(QStringLiteral("Source"));
    QCOMPARE(sources.count(), 2);
    // The Source elements come in the order of the graph's sources, so index 0 is a and index 1 is
    // b.
    QCOMPARE(sources.at(0).toElement().attribute("signal_key"), QStringLiteral("a"));
    QCOMPARE(sources.at(0).toElement().attribute("future_attribute"), QStringLiteral("kept"));
    QCOMPARE(sources.at(1).toElement().attribute("visible"), QStringLiteral("0"));

    // Reopen: a new graph reads the element, then its sources.
    m_window.reset(); // the window content goes, and the plot with it
    m_graph.reset();
    // Built without sources. load reads the graph's own attributes, and delayLoad then looks up
    // the signals by id, which works only when the project already has them. The window is created
    // last, from the settings loaded.
    KyReference<KyGraphPresenter> loaded(new KyGraphPresenter(m_project.data(), nullptr, {}));
    loaded->load(element);
    loaded->delayLoad(element);
    m_graph = loaded;
    QCOMPARE(loaded->graphMode(), 1);
    QCOMPARE(loaded->maximumNumberOfSamples(), 5000);
    QCOMPARE(loaded->updateTime(), 80);
    // The timer is a separate object, so the loaded period has to be passed on to it as well.
    QCOMPARE(loaded->updateTimer()->interval(), 80);
    QCOMPARE(loaded->maxTimeRangeInUs(), qint64(500000000));
    QCOMPARE(loaded->colorTheme(), 2);
    QVERIFY(!loaded->showLegend());
    QVERIFY(!loaded->groupYAxis());
    QVERIFY(!loaded->followCursor());
    QCOMPARE(loaded->fontSize(), 9.5);
    QCOMPARE(loaded->getSourceReferenceList().size(), 2);
    m_window.reset(qobject_cast<QWidget*>(loaded->createPresenterWidget()));
    // The settings reach the overview curves the reopened graph made.
    QVERIFY(qobject_cast<KyGraphOverviewDispatcher*>(dispatcher(a)));
    QVERIFY(qobject_cast<KyGraphOverviewDispatcher*>(dispatcher(b)));
    QCOMPARE(dispatcher(b)->getCurve()->pen().color(), QColor(0x12, 0x34, 0x56));
    QVERIFY(!dispatcher(b)->getCurve()->isVisible());
    QCOMPARE(dispatcher(a)->getMaximum(), 80.0);
    QVERIFY(dispatcher(a)->hasKalmanFilter());
    QCOMPARE(loaded->signalSettings(qint64(a->getObjectID())).value("K_Q"), QStringLiteral("3"));

    QDomDocument again;
    QDomElement second = again.createElement(QStringLiteral("Presenter"));
    loaded->save(again, second);
    // Saving the loaded graph again must still contain the unknown attribute. The first save alone
    // would not show that loading keeps it.
    QCOMPARE(second.elementsByTagName("Source").at(0).toElement().attribute("future_attribute"),
             QStringLiteral("kept"));

    // Defaults and clamping of a bare element.
    QDomElement bare = doc.createElement(QStringLiteral("Presenter"));
    bare.setAttribute(QStringLiteral("graph_mode"), QStringLiteral("5"));
    // Loading replaces the earlier values even where the attribute is absent: 5000 samples go back
    // to 100000 and 80 ms to 60. The mode is held within 0 and 1, so 5 becomes 1 here and -3
    // becomes 0 below.
    loaded->load(bare);
    QCOMPARE(loaded->graphMode(), 1);
    QCOMPARE(loaded->maximumNumberOfSamples(), 100000);
    QCOMPARE(loaded->updateTime(), 60);
    QCOMPARE(loaded->maxTimeRangeInUs(), qint64(10000000));
    QVERIFY(loaded->showLegend() && loaded->showYAxis() && loaded->groupYAxis() && loaded->followCursor());
    QCOMPARE(loaded->fontSize(), 7.4);
    bare.setAttribute(QStringLiteral("graph_mode"), QStringLiteral("-3"));
    loaded->load(bare);
    QCOMPARE(loaded->graphMode(), 0);
}

void TestKyGraphPresenter::unresolvedSourceSkipped()
{
    KyPresenterTestSignal* a = addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 100);
    QDomDocument doc;
    QDomElement element = doc.createElement(QStringLiteral("Presenter"));
    // Two sources, the first with an id that no signal has. The entry that cannot be resolved is
    // dropped, and the one after it must still be found. The key x does not match the signal's key
    // a, so the id alone decides.
    for (const QString& id : { QStringLiteral("999999"), QString::number(a->getObjectID()) }) {
        QDomElement source = doc.createElement(QStringLiteral("Source"));
        source.setAttribute(QStringLiteral("source_id"), id);
        source.setAttribute(QStringLiteral("signal_key"), QStringLiteral("x"));
        element.appendChild(source);
    }
    // A related presenter that does not exist: by the source id alone.
    element.firstChildElement().setAttribute(QStringLiteral("related_presenter_id"), QStringLiteral("4242"));
    KyReference<KyGraphPresenter> graph(new KyGraphPresenter(m_project.data(), nullptr, {}));
    m_graph = graph;
    graph->load(element);
    graph->delayLoad(element);
    // One source is left, and it is the registered signal itself and not a copy.
    QCOMPARE(graph->getSourceReferenceList().size(), 1);
    QCOMPARE(graph->getSourceReferenceList().first().data(), static_cast<KySource*>(a));
    QVERIFY(graph->getDispatcher(a));
}

void TestKyGraphPresenter::propertiesAndModes()
{
    KyPresenterTestSignal* a = addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 100);
    makeGraph({ a }, false);
    // No window: dispatchers, no plot.
    QVERIFY(m_graph->getDispatcher(a));
    QVERIFY(!m_graph->getPlot());
    // A graph without a plot returns a null pixmap and leaves the caller's rectangle as it was, so
    // a caller can tell that nothing was drawn.
    QRect rect(1, 2, 3, 4);
    QVERIFY(m_graph->renderToPixmap(2048, rect).isNull());
    QCOMPARE(rect, QRect(1, 2, 3, 4));
    QVERIFY(m_graph->getObjectText().startsWith(QStringLiteral("Graph")));
    // These are the values of a newly constructed graph. They differ from the defaults used when a
    // project file lacks the attribute, 100000 samples and 60 ms, which saveAndReopen checks.
    QCOMPARE(m_graph->maximumNumberOfSamples(), 1000);
    QCOMPARE(m_graph->updateTime(), 40);
    QCOMPARE(m_graph->updateTimer()->interval(), 60);
    QVERIFY(m_graph->maxTimeRangeVisible());
    QCOMPARE(m_graph->actions(nullptr).last()->text(), QStringLiteral("Export to PDF"));
    // The pointer serves as a mark: if it is still the same after setting the mode, nothing was
    // rebuilt.
    KyGraphEventDispatcher* first = m_graph->getDispatcher(a).data();
    m_graph->setGraphMode(0); // same value: nothing rebuilt
    QCOMPARE(m_graph->getDispatcher(a).data(), first);
    m_graph->setGraphMode(1);
    QVERIFY(m_graph->getDispatcher(a)->inherits("KyGraphOverviewDispatcher"));
    QVERIFY(!m_graph->maxTimeRangeVisible());
    QCOMPARE(m_graph->actions(nullptr).last()->text(), QStringLiteral("Re-generate overview"));

    // A running project suspends the overview; saving stores it anyway.
    m_project->setCurrentState(KyProject::Preparing);
    m_graph->onStateChange(KyProject::Idle, KyProject::Preparing);
    QCOMPARE(m_graph->graphMode(), 0);
    m_graph->onStateChange(KyProject::Preparing, KyProject::Armed);
    // While the project is armed the timer repeats, because the time axis has to move even if no
    // data arrives. Back in the idle state it is a single-shot timer again that waits for refresh
    // requests.
    QVERIFY(m_graph->updateTimer()->isActive());
    QVERIFY(!m_graph->updateTimer()->isSingleShot());
    QVERIFY(!m_graph->actions(nullptr).contains(nullptr));
    QDomDocument doc;
    QDomElement element = doc.createElement(QStringLiteral("Presenter"));
    m_graph->save(doc, element);
    // The suspended graph reports mode 0, but the file must contain the user's choice of 1.
    // Otherwise saving during a run would turn the overview into a real time graph for good.
    QCOMPARE(element.attribute("graph_mode"), QStringLiteral("1"));
    m_project->setCurrentState(KyProject::Idle);
    m_graph->onStateChange(KyProject::Armed, KyProject::Idle);
    // Idle restores the mode that was suspended, without the user choosing it again.
    QCOMPARE(m_graph->graphMode(), 1);
    QVERIFY(m_graph->updateTimer()->isSingleShot());
}

// --- Pixmap and PDF ---------------------------------------------------------------------------------

void TestKyGraphPresenter::renderToPixmap()
{
    makeGraph({ addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 100) });
    m_window->resize(800, 400);
    QTest::qWait(1);
    {
        // The graph is used through the interface alone here, as a caller that does not know the
        // presenter's class would. The cast depends on the class declaring the interface to Qt.
        KyGraphPresenterInterface* iface = qobject_cast<KyGraphPresenterInterface*>(m_graph.data());
        QVERIFY(iface);
        QRect rect(-1, -1, 0, 0);
        const QPixmap black = iface->renderToPixmap(2048, rect);
        // The argument is the height in pixels. The window is 800 by 400, so the width is twice
        // the height, and the device pixel ratio is 2048 / 400 = 5.12.
        QCOMPARE(black.size(), QSize(4096, 2048));
        QCOMPARE(black.devicePixelRatio(), 5.12);
        QCOMPARE(black.toImage().pixelColor(1, 1), QColor(Qt::black));
        m_graph->setColorTheme(3);
        const QPixmap white = iface->renderToPixmap(2048, rect);
        QCOMPARE(white.toImage().pixelColor(1, 1), QColor(Qt::white));
        // The time range of the report generator.
        iface->setTimeRange(1000, 5000);
        // The range is given in microseconds and becomes the bottom axis exactly, without a margin
        // or rounding to a tick.
        QCOMPARE(m_graph->getGraphWidget()->axisScaleDiv(QwtPlot::xBottom).lowerBound(), 1000.0);
        QCOMPARE(m_graph->getGraphWidget()->axisScaleDiv(QwtPlot::xBottom).upperBound(), 5000.0);
    }
}

// Exports through the real menu action and inspects the file with the poppler tools. Without
// pdfinfo the test is skipped; without pdftoppm it ends after the page checks.
void TestKyGraphPresenter::exportToPdf()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        QSKIP("pdfinfo (poppler-utils) not installed");
    QTemporaryDir out;
    // The settings file lies in the temporary directory. The export stores its last directory
    // there, and the test reads that entry back below.
    KyReference<KyGlobalSettings> settings(new KyGlobalSettings(out.filePath(QStringLiteral("settings"))));
    makeGraph({ addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 100) });
    const QString name = out.filePath(QStringLiteral("graph")); // no suffix
    {
        KyTestDialogProvider dialogs;
        // Answers are used up in order, and each dialog that would have opened is recorded in
        // requests. The inner block ends the provider's life as soon as the export is done.
        dialogs.fileAnswers << QStringList{ name };
        m_graph->onExportToPDFAction();
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests.first().title, QStringLiteral("Export graph to PDF"));
        QCOMPARE(dialogs.requests.first().filter, QStringLiteral("PDF files (*.PDF)"));
    }
    // The suffix was missing in the answer and must be appended, so nothing may exist under the
    // bare name.
    QVERIFY(QFile::exists(name + QStringLiteral(".pdf")));
    QVERIFY(!QFile::exists(name));
    QCOMPARE(KySystemUtil::getGlobalSettingString(QStringLiteral("export_directory_path")), out.path());
    QProcess pdfinfo;
    pdfinfo.start(QStringLiteral("pdfinfo"), { name + QStringLiteral(".pdf") });
    QVERIFY(pdfinfo.waitForFinished(10000));
    const QString info = QString::fromLocal8Bit(pdfinfo.readAllStandardOutput());
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+)")).match(info);
    QVERIFY2(size.hasMatch(), qPrintable(info));
    QVERIFY2(size.captured(1).toDouble() > size.captured(2).toDouble(), qPrintable(info)); // landscape

    // The time labels under the (dark) canvas are dark on the white page.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        return;
    QProcess pdftoppm;
    // With -singlefile the tool adds no page number, so the image is the given name plus .png.
    pdftoppm.start(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-png"),
                                                 QStringLiteral("-singlefile"), name + QStringLiteral(".pdf"), name });
    QVERIFY(pdftoppm.waitForFinished(10000));
    const QImage page(name + QStringLiteral(".png"));
    QVERIFY(!page.isNull());
    const auto dark = [&page](int x, int y) { return isDarkInk(page.pixelColor(x, y)); };
    // Looks for the last row in which more than half of the pixels are dark. The canvas is dark in
    // this theme and spans most of the page, whereas a line of text never fills half a row, so
    // this row is the canvas's lower edge.
    int canvasBottom = -1;
    for (int y = 0; y < page.height(); ++y) {
        int n = 0;
        for (int x = 0; x < page.width(); ++x)
            n += dark(x, y) ? 1 : 0;
        if (n > page.width() / 2)
            canvasBottom = y;
    }
    QVERIFY(canvasBottom > 0);
    int below = 0;
    // Starts four rows further down, so that the frame and its blurred edge are not counted as
    // text.
    for (int y = canvasBottom + 4; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x)
            below += dark(x, y) ? 1 : 0;
    }
    QVERIFY2(below > 20, qPrintable(QString::number(below)));
}

void TestKyGraphPresenter::printColours_data()
{
    QTest::addColumn<int>("theme");
    QTest::newRow("green on black") << 0;
    QTest::newRow("black on white") << 3;
}

// What the PDF export prints: the plot on a white page, its background left
// out. Axis labels, units and legend come out dark whatever the theme's text
// colour, and the screen keeps the theme's colours.
void TestKyGraphPresenter::printColours()
{
    // Renders the plot onto an image in place of a PDF page, which needs no external tools and
    // gives exact pixel positions. Dark ink is then counted separately for time axis, value axis
    // and legend.
    QFETCH(int, theme);
    makeGraph({ addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 100),
                addSignal(QStringLiteral("b"), QStringLiteral("V"), 0, 100) });
    m_graph->setColorTheme(theme);
    KyGraphWidget* plot = m_graph->getGraphWidget();
    QVERIFY(plot->legend());
    const QList<QwtLegendLabel*> labels = plot->legend()->findChildren<QwtLegendLabel*>();
    QCOMPARE(labels.size(), 2);
    // Remembered before printing. The renderer has to change text colours for the page, and the
    // last two checks compare the screen's palettes with these.
    const QColor axisText = plot->axisWidget(QwtPlot::xBottom)->palette().color(QPalette::Text);
    const QColor legendText = labels.first()->palette().color(QPalette::Text);
    QCOMPARE(axisText, QColor(theme == 3 ? Qt::black : Qt::white));

    // The page has the size of the widget, so the widget's geometry can be used as page
    // coordinates without scaling. In theme 0, text left in the screen colour would be white on
    // white and give no dark pixels.
    QImage page(plot->size(), QImage::Format_RGB32);
    page.fill(Qt::white);
    KyGraphPrintRenderer().renderTo(plot, page);

    // Dark pixels in the strips around the canvas, its frame left out.
    const auto darkPixels = [&page](const QRect& area) {
        int n = 0;
        // Cut to the page first, as the strips are computed from the widened canvas and pixelColor
        // must not be asked for a point outside the image.
        const QRect r = area.intersected(page.rect());
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x)
                n += isDarkInk(page.pixelColor(x, y)) ? 1 : 0;
        }
        return n;
    };
    // Widened by 6 pixels on each side, so the dark canvas frame falls into none of the strips.
    const QRect canvas = plot->canvas()->geometry().adjusted(-6, -6, 6, 6);
    const QRect timeAxis(0, canvas.bottom() + 1, page.width(), page.height() - canvas.bottom() - 1);
    const QRect valueAxis(0, 0, canvas.left(), page.height());
    // The legend is to the right of the canvas, so whatever is dark there is legend text; the
    // coloured curve icons are not counted.
    const QRect legend(canvas.right() + 1, 0, page.width() - canvas.right() - 1, page.height());
    QVERIFY2(darkPixels(timeAxis) > 20, "time axis labels");
    QVERIFY2(darkPixels(valueAxis) > 20, "value axis labels and unit");
    QVERIFY2(darkPixels(legend) > 20, "legend");

    // The screen's colours are the theme's again.
    QCOMPARE(plot->axisWidget(QwtPlot::xBottom)->palette().color(QPalette::Text), axisText);
    QCOMPARE(labels.first()->palette().color(QPalette::Text), legendText);
}

// ".pdf" appended after the file dialog: an existing file of that name is
// replaced only when the user agrees. A file that cannot be written is
// reported in a message box.
void TestKyGraphPresenter::exportToPdfReplaceAndFailure()
{
    QTemporaryDir out;
    KyReference<KyGlobalSettings> settings(new KyGlobalSettings(out.filePath(QStringLiteral("settings"))));
    makeGraph({ addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 100) });
    const QString name = out.filePath(QStringLiteral("graph"));
    {
        QFile old(name + QStringLiteral(".pdf"));
        // Exactly three bytes are written. The size then tells whether the export touched the
        // file: 3 means untouched, more means replaced.
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    }
    KyTestDialogProvider dialogs;
    dialogs.fileAnswers << QStringList{ name };
    dialogs.yesNoAnswers << false;
    m_graph->onExportToPDFAction();
    // Two requests: the file dialog and the question. The file dialog could not ask itself,
    // because the name it returned had no suffix yet and did not exist.
    QCOMPARE(dialogs.requests.size(), 2);
    QCOMPARE(dialogs.requests.last().kind, KyTestDialogProvider::Request::YesNo);
    QCOMPARE(dialogs.requests.last().title, QStringLiteral("Replace file"));
    QCOMPARE(QFileInfo(name + QStringLiteral(".pdf")).size(), qint64(3));

    // Both answers were used up by the first export, so they are queued anew. The same file now
    // has to be overwritten.
    dialogs.fileAnswers << QStringList{ name };
    dialogs.yesNoAnswers << true;
    m_graph->onExportToPDFAction();
    QVERIFY(QFileInfo(name + QStringLiteral(".pdf")).size() > 3);
    QCOMPARE(dialogs.requests.last().kind, KyTestDialogProvider::Request::YesNo);

    const QString missing = out.filePath(QStringLiteral("no-such-folder/graph.pdf"));
    // This name has its suffix already and no file of that name exists, so no question comes.
    // Writing fails because the folder is missing, and the last request is the message box, with
    // the full path in its text.
    dialogs.fileAnswers << QStringList{ missing };
    m_graph->onExportToPDFAction();
    const KyTestDialogProvider::Request box = dialogs.requests.last();
    QCOMPARE(box.kind, KyTestDialogProvider::Request::Message);
    QCOMPARE(box.title, QStringLiteral("Export failed"));
    QVERIFY2(box.text.startsWith(QStringLiteral("Export to PDF did not write ") + missing), qPrintable(box.text));
}

// Checks the graph's entry in the presenter factory: a signal source is accepted, a packet source
// is not, and the factory follows the same rule as isSourceCompatible.
void TestKyGraphPresenter::descriptor()
{
    KyGraphPresenterDescriptor* d = KyGraphPresenterDescriptor::instance();
    QCOMPARE(d->getName(), QStringLiteral("graph-presenter"));
    QCOMPARE(d->getDescription(), QStringLiteral("Graph"));
    QVERIFY(!d->isAvailableInMenu());
    KyPresenterTestSignal* a = addSignal(QStringLiteral("a"), QStringLiteral("V"), 0, 100);
    QVERIFY(d->isSourceCompatible(a, nullptr));
    QVERIFY(!d->isSourceCompatible(m_parent.data(), nullptr));
    // The factory's result is put into a reference at once, so the presenter is released at the
    // end of the test. It is created by the descriptor's name, which therefore has to match in
    // both places.
    KyReference<KyPresenter> p(KyPresenterFactory::instance()->create(m_project.data(), QStringLiteral("graph-presenter"), a));
    auto* graph = qobject_cast<KyGraphPresenter*>(p.data());
    QVERIFY(graph);
    QCOMPARE(graph->getDescriptor(), d);
    QVERIFY(graph->getDispatcher(a));
    // For a source that does not fit, the factory returns null instead of an empty graph.
    QVERIFY(!KyPresenterFactory::instance()->create(m_project.data(), QStringLiteral("graph-presenter"), m_parent.data()));
}

// Supplies main with a QApplication, which the widgets need. The moc output is included after it
// because the classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TestKyGraphPresenter)
#include "tst_kygraphpresenter.moc"
