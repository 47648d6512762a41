#include "kytestfont.h"

#include <QtTest/QtTest>

#include "kycandbc.h"
#include "kydbcsignal.h"
#include "kyfixedpresenter.h"
#include "kyfixedpresenterdescriptor.h"
#include "kyfixedtracetesthelpers.h"
#include "kyfixedwidget.h"
#include "kyproject.h"
#include "kysession.h"
#include "kytestpacketsource.h"
#include "kytestprojectfixture.h"
#include "kytimerbase.h"
#include "kydatasourceiterator.h"
#include "kylogdatafile.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QScrollArea>
#include <QtXml/QDomDocument>

#include <atomic>
#include <thread>

// The fixed trace presenter in a project with a real packet source: its
// properties and project-file element, blocked and collapsed frames, live
// frames through the worker, the backtrace after a seek in a recorded
// session, and its view painted offscreen.
class TestKyFixedPresenter : public KyTestProjectFixture
{
    Q_OBJECT

private slots:
    // The program's own fixed-width font under the family the view asks for,
    // as the program sets it up, so the painted pixels do not depend on the
    // fonts the machine happens to have.
    void initTestCase() { QFont::insertSubstitution(QStringLiteral("Monospac821 BT"), kyTestFixedFontFamily()); }
    void init() { initProject(); }
    void cleanup() { cleanupProject(); }

    void defaultsAndSave();
    void loadFindsDatabaseFiltersAndCollapses();
    void blockAndPass();
    void liveFramesAndSeekBacktrace();
    void backtraceDepth();
    void backtraceKeepsToThePositionHandedOver();
    void attachingADatabaseWhileFramesArriveKeepsOneRowPerId();
    void viewPaintsRowsAndChangeColours();
    void viewQuickSearch();
    void repaintsAreThrottled();

private:
    KyReference<KyFixedPresenter> newPresenter(KySource* source)
    {
        KyReference<KyFixedPresenter> presenter(new KyFixedPresenter(m_project.data(), KyReference<KySource>(source)));
        m_project->addPresenter(presenter.data());
        return presenter;
    }
    static QDomElement saved(KyFixedPresenter* presenter, QDomDocument& document)
    {
        QDomElement element = document.createElement(QStringLiteral("Presenter"));
        presenter->save(document, element);
        return element;
    }
    // Time stamps of the frames the session recorded, in order.
    QVector<qint64> frameTimes(KySession* session)
    {
        QVector<qint64> times;
        KyReference<KyDataSourceIterator> it = m_source->startIterate(session->getLogFile(0).data());
        if (!it)
            return times;
        while (KyReference<KyData> d = it->nextData())
            times << d->getTimeStampInUs();
        return times;
    }
    // Copies the demo database into the project's folder.
    QString demoDBCCopy()
    {
        const QString path = m_dir->path() + QStringLiteral("/demo.dbc");
        QFile::remove(path);
        return QFile::copy(kyDemoDBCPath(), path) ? path : QString();
    }
};

void TestKyFixedPresenter::defaultsAndSave()
{
    KyReference<KyFixedPresenter> presenter = newPresenter(m_source.data());
    QCOMPARE(presenter->property("backgroundTransparency").toInt(), 100);
    QCOMPARE(presenter->property("dbcComponent").toInt(), 0);
    QCOMPARE(presenter->property("dbcComponentList").toStringList(), QStringList{"<no database>"});
    QCOMPARE(presenter->property("maxBacktraceDepth").toInt(), 100000);
    QCOMPARE(presenter->property("showStatistics").toBool(), false);
    QCOMPARE(presenter->property("trackContentChanges").toBool(), false);
    QVERIFY(presenter->getObjectText().startsWith(QStringLiteral("Fixed Trace - ")));

    QDomDocument document;
    QDomElement element = saved(presenter.data(), document);
    for (const char* name : {"show_statistics", "always_show_id", "show_long_signal_names", "show_signal_bit_position",
                             "filter_unmapped_frames", "show_flags_column", "track_content_changes"})
        QCOMPARE(element.attribute(QLatin1String(name)), QStringLiteral("0"));
    QCOMPARE(element.attribute(QStringLiteral("bg_transparency")), QStringLiteral("100"));
    QVERIFY(!element.hasAttribute(QStringLiteral("dbc_file")));

    // Integer division both ways: 50 -> alpha 127 -> 49.
    presenter->setProperty("backgroundTransparency", 50);
    QCOMPARE(presenter->getBackgroundColor().alpha(), 127);
    QCOMPARE(saved(presenter.data(), document).attribute(QStringLiteral("bg_transparency")), QStringLiteral("49"));

    // Only a compatible source kind is offered.
    QVERIFY(!KyFixedPresenter::descriptor()->isSourceCompatible(m_source.data(), nullptr));
    QCOMPARE(KyFixedPresenter::descriptor()->getName(), QStringLiteral("can-fixed-presenter"));
}

void TestKyFixedPresenter::loadFindsDatabaseFiltersAndCollapses()
{
    const QString dbcPath = demoDBCCopy();
    QVERIFY(!dbcPath.isEmpty());
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Presenter"));
    element.setAttribute(QStringLiteral("dbc_file"), dbcPath);
    element.setAttribute(QStringLiteral("bg_transparency"), QStringLiteral("50"));
    element.setAttribute(QStringLiteral("max_backtrace_depth"), QStringLiteral("0"));
    element.setAttribute(QStringLiteral("show_flags_column"), QStringLiteral("1"));
    auto addFilter = [&](const QString& id, const QStringList& names) {
        QDomElement filter = document.createElement(QStringLiteral("Filter"));
        filter.setAttribute(QStringLiteral("frame_id"), id);
        for (const QString& name : names) {
            QDomElement child = document.createElement(QStringLiteral("Signal"));
            child.setAttribute(QStringLiteral("name"), name);
            filter.appendChild(child);
        }
        element.appendChild(filter);
    };
    addFilter(QStringLiteral("256"), {QStringLiteral("EngineSpeed"), QStringLiteral("Nope")});
    addFilter(QStringLiteral("512"), {QStringLiteral("Nope")}); // no known signal: whole frame
    addFilter(QStringLiteral("768"), {});                        // whole frame
    QDomElement collapse = document.createElement(QStringLiteral("FrameCollapse"));
    collapse.setAttribute(QStringLiteral("frame_id"), QStringLiteral("256"));
    element.appendChild(collapse);

    KyReference<KyFixedPresenter> presenter = newPresenter(nullptr);
    presenter->load(element);

    // The database was not in the project: it is loaded and added.
    QCOMPARE(m_project->getNetworkDBCList().size(), 1);
    QCOMPARE(presenter->property("dbcComponent").toInt(), 1);
    QCOMPARE(presenter->getMaxBacktraceDepth(), 0);
    QVERIFY(presenter->getShowFlagsColumn());
    QCOMPARE(presenter->getBackgroundColor().alpha(), 127);

    KyReference<KyCANDBC> dbc = presenter->getModel()->getDBC();
    KyReference<KyDBCSignal> speed = dbc->getSignalMatching(256, QStringLiteral("EngineSpeed"));
    KyReference<KyDBCSignal> coolant = dbc->getSignalMatching(256, QStringLiteral("CoolantTemp"));
    KyReference<KyDBCSignal> odometer = dbc->getSignalMatching(512, QStringLiteral("Odometer"));
    QVERIFY(speed && coolant && odometer);
    QVERIFY(presenter->isSignalBlocked(256, speed.data()));
    QVERIFY(!presenter->isSignalBlocked(256, coolant.data()));
    QVERIFY(!presenter->isSignalBlocked(256, nullptr));
    QVERIFY(presenter->isSignalBlocked(512, odometer.data()));
    QVERIFY(presenter->isSignalBlocked(512, nullptr));
    QVERIFY(presenter->isSignalBlocked(768, nullptr));
    QVERIFY(presenter->isFrameCollapsed(256));

    // Saved back: the component, the filters by signal name, the collapse.
    QDomElement out = saved(presenter.data(), document);
    // The file lies in the project's folder: written relative to it.
    QCOMPARE(out.attribute(QStringLiteral("dbc_file")), QStringLiteral("demo.dbc"));
    QCOMPARE(out.attribute(QStringLiteral("bg_transparency")), QStringLiteral("49"));
    QCOMPARE(out.attribute(QStringLiteral("max_backtrace_depth")), QStringLiteral("0"));
    QMap<QString, QStringList> filters;
    for (QDomElement f = out.firstChildElement(QStringLiteral("Filter")); !f.isNull();
         f = f.nextSiblingElement(QStringLiteral("Filter"))) {
        QStringList names;
        for (QDomElement s = f.firstChildElement(QStringLiteral("Signal")); !s.isNull();
             s = s.nextSiblingElement(QStringLiteral("Signal")))
            names << s.attribute(QStringLiteral("name"));
        filters.insert(f.attribute(QStringLiteral("frame_id")), names);
    }
    QCOMPARE(filters.value(QStringLiteral("256")), QStringList{"EngineSpeed"});
    QVERIFY(filters.contains(QStringLiteral("512")) && filters.value(QStringLiteral("512")).isEmpty());
    QCOMPARE(out.firstChildElement(QStringLiteral("FrameCollapse")).attribute(QStringLiteral("frame_id")),
             QStringLiteral("256"));

    // Removing the component from the project detaches it.
    KyReference<KyDBCComponent> component = presenter->getDBCComponent();
    QVERIFY(component);
    m_project->removeComponentFromProject(component.data());
    QCOMPARE(presenter->property("dbcComponent").toInt(), 0);
    QCOMPARE(presenter->getDBCComponentId(), KyFixedPresenter::NoComponent);

    // Saving kept a copy of the database in the project; with the component
    // and its file gone, a load falls back to that copy and adds it again.
    const QString copy = m_project->getDirectory() + QStringLiteral("/dbc/__can_fixed_%1.dbc")
                             .arg(presenter->getObjectID());
    QVERIFY(QFile::exists(copy));
    QVERIFY(QFile::remove(dbcPath));
    KyReference<KyFixedPresenter> reloaded = newPresenter(nullptr);
    reloaded->setObjectID(presenter->getObjectID());
    reloaded->load(out);
    QCOMPARE(reloaded->property("dbcComponent").toInt(), 1);
    QVERIFY(reloaded->getModel()->getDBC()->getMessage(256));
}

void TestKyFixedPresenter::blockAndPass()
{
    KyReference<KyDBCComponent> component = kyDemoDBC();
    QVERIFY(component);
    KyReference<KyFixedPresenter> presenter = newPresenter(nullptr);
    presenter->attachDBCComponent(component.data());
    KyReference<KyCANDBC> dbc = presenter->getModel()->getDBC();
    KyReference<KyDBCSignal> speed = dbc->getSignalMatching(256, QStringLiteral("EngineSpeed"));
    KyReference<KyDBCSignal> coolant = dbc->getSignalMatching(256, QStringLiteral("CoolantTemp"));
    KyReference<KyDBCSignal> throttle = dbc->getSignalMatching(256, QStringLiteral("ThrottlePos"));

    // Passing one signal of a wholly blocked frame leaves the other two.
    presenter->blockSignal(256, nullptr);
    presenter->passSignal(256, speed.data());
    QVERIFY(!presenter->isSignalBlocked(256, speed.data()));
    QVERIFY(presenter->isSignalBlocked(256, coolant.data()));
    QVERIFY(presenter->isSignalBlocked(256, throttle.data()));
    QVERIFY(!presenter->isSignalBlocked(256, nullptr));
    // Passing the last blocked signals removes the entry.
    presenter->setSignalBlocked(256, coolant.data(), false);
    presenter->setSignalBlocked(256, throttle.data(), false);
    QVERIFY(!presenter->getBlockedSignals(256, nullptr));

    // A wholly blocked id the database lacks stays blocked.
    presenter->blockSignal(0x999, nullptr);
    presenter->passSignal(0x999, speed.data());
    QVERIFY(presenter->isSignalBlocked(0x999, nullptr));

    presenter->filterAllDBCFrames();
    QVERIFY(presenter->isSignalBlocked(512, nullptr));
    presenter->clearAllFilters();
    QVERIFY(!presenter->getBlockedSignals(512, nullptr));
    QVERIFY(!presenter->getBlockedSignals(0x999, nullptr));

    presenter->toggleFrameCollapse(7);
    presenter->toggleFrameCollapse(7);
    QCOMPARE(presenter->collapsedFrameCount(), 0);
}

void TestKyFixedPresenter::liveFramesAndSeekBacktrace()
{
    KyReference<KyFixedPresenter> presenter = newPresenter(m_source.data());
    KySAEFixedList* model = presenter->getModel();

    presenter->setTrackContentChanges(true);
    // Record 16 frames 5 ms apart: 0x100, 0x101, 0x102 in turn, and 0x10F
    // only from frame 12 on.
    QVERIFY(arm());
    QVERIFY(m_project->startRecord(QStringLiteral("Run"), QString()));
    const qint64 first = m_project->getRecordTimer()->elapsedInUs();
    for (int i = 0; i < 16; ++i) {
        const quint32 id = i < 12 ? 0x100u + quint32(i % 3) : 0x10Fu;
        m_source->addFrame(first + i * 5000, id, QByteArray(1, char(i)));
    }
    QVERIFY(m_source->waitUntilConsumed(3000));
    // Fed live through the worker.
    QTRY_COMPARE(kyRowIds(model), (QVector<qint32>{0x100, 0x101, 0x102, 0x10F}));
    // The worker ages unchanged nibbles every 60 ms while the project records
    // (the payload's high nibble stays 0).
    auto highNibbleAge = [model]() {
        KyReference<KySAEFixedList::IDKey> row = kyRow(model, 0x100);
        QMutexLocker locker(model->getMutex());
        return row && row->nibbleAges.size() > 1 ? int(uchar(row->nibbleAges.at(1))) : -1;
    };
    QTRY_VERIFY(highNibbleAge() >= 3);
    QVERIFY(QTest::qWaitFor([&]() { return m_project->getRecordTimer()->elapsedInUs() > first + 90000; }, 3000));
    QSignalSpy stopped(m_project.data(), &KyProject::seekDone);
    m_project->stop();
    QVERIFY(stopped.wait(3000));
    KySession* session = m_project->getCurrentSession();
    QVERIFY(session);

    // Seek to frame 7: the rows are those known then, each with the frame
    // it had last; 0x10F (seen only later) is gone.
    const QVector<qint64> times = frameTimes(session);
    QCOMPARE(times.size(), 16);
    QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
    QVERIFY(m_project->seekToPositionForSession(session, times[7]));
    QVERIFY(seekDone.wait(3000));
    QTRY_VERIFY(!presenter->isSeeking());
    QVERIFY(!presenter->getObjectText().endsWith(QStringLiteral(" (Seeking)")));
    QTRY_COMPARE(kyRowIds(model), (QVector<qint32>{0x100, 0x101, 0x102}));
    auto payloadOf = [model](qint32 id) {
        KyReference<KySAEFixedList::IDKey> row = kyRow(model, id);
        return row ? int(row->lastFrame->toByteArray().at(0)) : -1;
    };
    QTRY_COMPARE(payloadOf(0x100), 6);
    QCOMPARE(payloadOf(0x101), 7);
    QCOMPARE(payloadOf(0x102), 5);
    KyReference<KySAEFixedList::IDKey> row = kyRow(model, 0x100);
    QCOMPARE(row->stampCount(), 3); // frames 0, 3 and 6

    // Playback of the session feeds the trace again.
    presenter->clear();
    QVERIFY(m_project->playSession(session));
    QTRY_COMPARE(kyRowIds(model), (QVector<qint32>{0x100, 0x101, 0x102, 0x10F}));
}

void TestKyFixedPresenter::backtraceDepth()
{
    KyReference<KyFixedPresenter> presenter = newPresenter(m_source.data());
    KySession* session = recordSession();
    QVERIFY(session);
    // Onto the ninth frame (eight frames lie before it whenever recording
    // started); the source stands there once the seek is done, and the
    // backtrace the project then starts is stopped so that only this test
    // calls the presenter.
    const QVector<qint64> times = frameTimes(session);
    QCOMPARE(times.size(), 16);
    QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
    QVERIFY(m_project->seekToPositionForSession(session, times[8]));
    QVERIFY(seekDone.wait(3000));
    m_project->stopBacktraceThread();

    // Depth d: step d - 1 wants more, step d is enough; no datum: finished.
    presenter->setMaxBacktraceDepth(3);
    QCOMPARE(presenter->dispatchBacktrace(2, nullptr), KyPresenter::BacktraceContinue);
    QCOMPARE(presenter->dispatchBacktrace(3, nullptr), KyPresenter::BacktraceSatisfied);
    presenter->setMaxBacktraceDepth(0);
    QCOMPARE(presenter->dispatchBacktrace(0, nullptr), KyPresenter::BacktraceSatisfied);
    QCOMPARE(presenter->dispatchBacktrace(1000, nullptr), KyPresenter::BacktraceFinished);

    KyReference<KyFixedPresenter> unbound = newPresenter(nullptr);
    QCOMPARE(unbound->dispatchBacktrace(0, nullptr), KyPresenter::BacktraceFinished);
}

void TestKyFixedPresenter::backtraceKeepsToThePositionHandedOver()
{
    KyReference<KyFixedPresenter> presenter = newPresenter(m_source.data());
    KySession* session = recordSession();
    QVERIFY(session);
    const QVector<qint64> times = frameTimes(session);
    QCOMPARE(times.size(), 16);

    // The position is handed over in the GUI thread by the time the project
    // starts the backtrace of the seek, seek after seek.
    qint64 atSeekDone = -1;
    {
        QObject context;
        connect(m_project.data(), &KyProject::seekDone, &context,
                [&] { atSeekDone = presenter->getSeekPositionInUs(); });
        for (int k : {4, 12, 6, 10, 8}) {
            QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
            QVERIFY(m_project->seekToPositionForSession(session, times[k]));
            QVERIFY(seekDone.wait(3000));
            QCOMPARE(atSeekDone, session->getPlayPositionInUs());
        }
    }
    m_project->stopBacktraceThread();
    const qint64 position = session->getPlayPositionInUs();

    // The session has moved on in the GUI thread (a seek that has not ended
    // yet): a backtrace step on a thread of its own keeps to the position it
    // was handed and never asks the project.
    QVERIFY(session->seekToPosition(m_project.data(), times[2]));
    QVERIFY(session->getPlayPositionInUs() != position);
    std::thread step([&] { presenter->dispatchBacktrace(0, nullptr); });
    step.join();
    QCOMPARE(presenter->getSeekPositionInUs(), position);
}

void TestKyFixedPresenter::attachingADatabaseWhileFramesArriveKeepsOneRowPerId()
{
    KyReference<KyDBCComponent> component = kyDemoDBC();
    QVERIFY(component);
    KyReference<KyFixedPresenter> presenter = newPresenter(nullptr);
    KySAEFixedList* model = presenter->getModel();
    // The worker's part: frames of one decoded id, as fast as they come.
    std::atomic<bool> run{true};
    std::atomic<int> added{0};
    std::thread feeder([&] {
        for (qint64 t = 0; run.load(); t += 1000) {
            model->addFrame({}, kyFrame(0x100, t));
            ++added;
        }
    });
    // A row decoded with the database before the attach would stay beside
    // the row the next frame makes with the new one.
    int rows = 1;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; rows == 1 && timer.elapsed() < 2000; ++i) {
        presenter->attachDBCComponent(i % 2 ? nullptr : component.data());
        const int before = added.load();
        while (added.load() < before + 2)
            QThread::yieldCurrentThread();
        rows = kyRowIds(model).count(0x100);
    }
    run = false;
    feeder.join();
    QCOMPARE(rows, 1);
}

void TestKyFixedPresenter::viewPaintsRowsAndChangeColours()
{
    KyReference<KyDBCComponent> component = kyDemoDBC();
    QVERIFY(component);
    KyReference<KyFixedPresenter> presenter = newPresenter(nullptr);
    presenter->attachDBCComponent(component.data());
    presenter->setTrackContentChanges(true);
    KySAEFixedList* model = presenter->getModel();
    // EngineData twice, its second byte changed; then 20 ticks.
    model->addFrame({}, kyFrame(0x100, 1000, QByteArray::fromHex("a00f5afa00000000")));
    model->addFrame({}, kyFrame(0x100, 2000, QByteArray::fromHex("a0105afa00000000")));
    for (int tick = 0; tick < 20; ++tick)
        model->advanceChangeAges();
    model->addFrame({}, kyFrame(0x999, 3000, QByteArray::fromHex("0102"), 0x20)); // an error frame, undecoded

    QScopedPointer<QObject> view(presenter->createPresenterWidget());
    KyFixedWidget* widget = presenter->getWidget();
    QVERIFY(widget);
    // The scroll area keeps the table at the viewport's size.
    static_cast<QWidget*>(view.data())->resize(1000, 400);
    QCoreApplication::processEvents();
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget->render(&image);
    image.save(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fixedtrace-view.png")));

    // Header line, then EngineData with its three signal lines, then the
    // undecoded frame.
    const int h = widget->lineHeight();
    const QList<KyFixedWidget::HitArea>& areas = widget->hitAreas();
    QCOMPARE(areas.size(), 5);
    QCOMPARE(areas[0].top, h);
    QCOMPARE(areas[0].frameId, 0x100);
    QVERIFY(!areas[0].signal);
    for (int k = 1; k <= 3; ++k) {
        QCOMPARE(areas[k].top, (k + 1) * h);
        QVERIFY(areas[k].signal);
    }
    QCOMPARE(areas[4].frameId, 0x999);
    QCOMPARE(areas[4].top, 5 * h);
    QCOMPARE(widget->paintedLineCount(), 5);

    // Data digits: byte 1 changed (black); byte 0 unchanged for 20 ticks:
    // high digit grey 64, low digit grey 20. Each cell's darkest pixel.
    const QFontMetrics fm(widget->font());
    const int c = fm.averageCharWidth();
    auto darkest = [&](int x0, int y0) {
        int level = 255;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + c; ++x)
                level = qMin(level, qGray(image.pixel(x, y)));
        return level;
    };
    const int i = c + c / 2;
    const int timeChars = KyTimerBase::isDefaultTimeFormatMicroSeconds() ? 16 : 12;
    const int nameWidth = model->getNameWidth();
    const int xData = i / 2 + timeChars * c + i + (nameWidth + 3) * c + i + 4 * c + i;
    const int y = h;
    // (Antialiased edges may lift the darkest pixel a little.)
    QVERIFY(qAbs(darkest(xData, y) - 64) <= 3);    // "a" of a0
    QVERIFY(qAbs(darkest(xData + c, y) - 20) <= 3); // "0" of a0
    QVERIFY(darkest(xData + 3 * c, y) <= 3);        // "1" of 10 (changed)
    // The error frame's line is red.
    bool sawRed = false;
    for (int yy = 5 * h; yy < 6 * h && !sawRed; ++yy)
        for (int x = 0; x < image.width() && !sawRed; ++x) {
            const QColor colour = image.pixelColor(x, yy);
            sawRed = colour.red() > 200 && colour.green() < 60 && colour.blue() < 60;
        }
    QVERIFY(sawRed);

    // Collapsing the row hides its signal lines.
    presenter->toggleFrameCollapse(0x100);
    widget->render(&image);
    QCOMPARE(widget->hitAreas().size(), 2);
}

void TestKyFixedPresenter::viewQuickSearch()
{
    KyReference<KyFixedPresenter> presenter = newPresenter(nullptr);
    for (quint32 id : {0xAB1u, 0xAB2u, 0x123u})
        presenter->getModel()->addFrame({}, kyFrame(id, 1000));
    QScopedPointer<QObject> view(presenter->createPresenterWidget());
    static_cast<QWidget*>(view.data())->resize(800, 300);
    KyFixedWidget* widget = presenter->getWidget();
    QImage image(800, 300, QImage::Format_ARGB32);
    widget->render(&image);

    // Lower-case text, upper-case identifiers; again: the next match.
    widget->setQuickFilter(QStringLiteral("ab"), false);
    QCOMPARE(widget->selection().frameId, 0xAB1);
    widget->setQuickFilter(QStringLiteral("ab"), true);
    QCOMPARE(widget->selection().frameId, 0xAB2);
    widget->setQuickFilter(QString());
    QCOMPARE(widget->selection().frameId, -1);

    // A menu entry on a statistics frame line acts on the four statistics ids.
    KyFixedWidget::HitArea statistics;
    statistics.frameId = qint32(0xC0000002u);
    widget->applyToHit(statistics, [&](quint32 id, KyDBCSignal* signal) { presenter->blockSignal(id, signal); });
    for (quint32 id = 0xC0000001u; id <= 0xC0000004u; ++id)
        QVERIFY(presenter->isSignalBlocked(id, nullptr));
    QVERIFY(!presenter->isSignalBlocked(0xC0000005u, nullptr));
}

void TestKyFixedPresenter::repaintsAreThrottled()
{
    KyReference<KyFixedPresenter> presenter = newPresenter(nullptr);
    for (quint32 k = 0; k < 50; ++k)
        presenter->getModel()->addFrame({}, kyFrame(0x10 + k, 0));
    QScopedPointer<QObject> view(presenter->createPresenterWidget());
    auto* area = static_cast<QWidget*>(view.data());
    area->resize(600, 300);
    area->show();
    QVERIFY(QTest::qWaitForWindowExposed(area));
    KyFixedWidget* widget = presenter->getWidget();
    QTest::qWait(150); // the first paint laid the rows out; past its 100 ms

    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            return false;
        }
    } counter;
    widget->installEventFilter(&counter);
    QElapsedTimer burst;
    burst.start();
    // A burst of new frames of the same rows within a few milliseconds: one
    // repaint now, at most one more when the 100 ms timer fires.
    for (int k = 0; k < 50; ++k) {
        presenter->getModel()->addFrame({}, kyFrame(0x10 + quint32(k), 1000 + k, QByteArray(8, char(k))));
        presenter->updatePresenter();
        QCoreApplication::processEvents();
    }
    // (A slow machine may stretch the burst past 100 ms: one paint more per
    // 100 ms it took.)
    const int allowed = 2 + int(burst.elapsed() / 100);
    QTest::qWait(300);
    QVERIFY(counter.paints >= 1);
    QVERIFY2(counter.paints <= allowed, qPrintable(QString::number(counter.paints)));
    QCOMPARE(widget->hitAreas().size(), 50);
}

QTEST_MAIN(TestKyFixedPresenter)
#include "tst_kyfixedpresenter.moc"
