/*
 * Runs KySearcher over recorded sessions whose log files the tests write themselves, and checks
 * three outputs: the matches the project signals, the curve handed to a graph presenter, and the
 * result of run(). init() sets up the project and then hooks the collector to it, so m_matches
 * holds the current test's hits in order of arrival; a test that searches twice clears the list in
 * between. Frame i of a log carries the identifier 0x100 + i and the time i * step, so expected
 * hits can be worked out from the search text and a hit's time leads back to its frame. The last
 * tests go through KyProject::openSearchDialog instead, with a KyTestDialogRunner answering each
 * dialog in turn.
 */
#include <QtTest/QtTest>

#include "kygraphpresenterinterface.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kysearchdialog.h"
#include "kysearcher.h"
#include "kysession.h"
#include "kytestdialogrunner.h"
#include "kytestpresenter.h"
#include "kytestprojectfixture.h"
#include "kytestprojectsession.h"
#include "kytestsearchfilter.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>

// A graph presenter as the search sees it.
class TestGraphPresenter : public KyTestPresenter, public KyGraphPresenterInterface
{
    Q_OBJECT
    Q_INTERFACES(KyGraphPresenterInterface)
public:
    explicit TestGraphPresenter(KyProject* project) : KyTestPresenter(project, nullptr, true) {}
    void setTimeRange(qint64, qint64) override {}
    QPixmap renderToPixmap(int, QRect&) override { return QPixmap(); }
    void showSearchResults(QList<KySearchMatch> matches) override
    {
        shown = matches;
        ++showCount;
    }
    QList<KySearchMatch> shown;
    // Tells an empty curve from no curve at all: both leave `shown` empty, but only the first
    // raises the count.
    int showCount = 0;
};

namespace {

// One newSearchMatch signal as received, less its source argument. The session pointer is not
// owned and is good only while the project keeps the session.
struct Match
{
    KySession* session;
    qint64 time;
    QString text;
};

// Times 0, step, 2 * step ... of count frames.
QVector<qint64> times(int count, qint64 step)
{
    QVector<qint64> t;
    for (int i = 0; i < count; ++i)
        t << i * step;
    return t;
}

// How the test source matches free text: the identifier (0x100 + index) in hex.
int textMatches(int count, const QString& text)
{
    // Counts an identifier once even if the text occurs in it twice, just as a frame is reported
    // once. For 200 frames the identifiers run from 100 to 1c7, and "1a" is found in 11a and in
    // 1a0 to 1af: 17 matches.
    int n = 0;
    for (int i = 0; i < count; ++i)
        n += QString::number(0x100 + i, 16).contains(text, Qt::CaseInsensitive) ? 1 : 0;
    return n;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so no sessions
// or matches carry over from one row to the next. m_project, m_source, m_log and arm() come from
// the fixture.
class TestKySearcher : public KyTestProjectFixture
{
    Q_OBJECT

    // A recorded session of m_source whose log holds frames at `frameTimes`.
    KySession* addSession(const QString& name, const QVector<qint64>& frameTimes)
    {
        // The session is made first because its log file list gives the path to write to. The
        // caller gets a plain pointer while the local reference ends here, so it relies on the
        // project holding the session after addNewSession().
        KyReference<KySession> s = kyMakeTestSession(m_project.data(), name, {m_source.data()});
        KyTestPacketSource::writeLogFile(s->getLogDataFileList().first()->getPathAndFileName(), frameTimes);
        m_project->addNewSession(s);
        return s.data();
    }

    // Kept in order of arrival; several tests compare positions in this list, so it must not be
    // sorted.
    QList<Match> m_matches;

    // Call once per project: connections to a lambda are not merged, so a second call would record
    // every match twice.
    void collectMatches()
    {
        connect(m_project.data(), &KyProject::newSearchMatch, this,
                [this](KySession* s, KyDataSource*, qlonglong t, QString text) { m_matches.append({s, t, text}); });
    }

    // The null data source means that no single source is chosen; the tests that choose one
    // construct KySearcher directly. run() returns only when the search has ended, so callers
    // compare the results right after it.
    KyReference<KySearcher> searcher(const QList<KyReference<KySession>>& sessions, const QString& text,
                                     KySourceSearchFilter::SearchType type = KySourceSearchFilter::FreeTextSearch,
                                     bool stateChange = false)
    {
        return KyReference<KySearcher>(
            new KySearcher(m_project.data(), sessions, KyReference<KyDataSource>(), type, stateChange, text));
    }

private slots:
    void init()
    {
        // Must come before collectMatches(), which connects to m_project.
        initProject();
        m_matches.clear();
        collectMatches();
    }
    void cleanup() { cleanupProject(); }

    // Free text over two sessions, the first of a group without log files
    // skipped: every match in session order, then the curve.
    void freeTextOverTwoSessions()
    {
        // Added first, so the searcher meets a session with nothing to read before it has found
        // anything.
        KyReference<KySession> empty = kyMakeTestSession(m_project.data(), QStringLiteral("empty"), {});
        m_project->addNewSession(empty);
        KySession* s1 = addSession(QStringLiteral("run1"), times(200, 1000));
        KySession* s2 = addSession(QStringLiteral("run2"), times(200, 2000));
        KyReference<TestGraphPresenter> graph(new TestGraphPresenter(m_project.data()));

        // Upper case on purpose: the identifiers are written in lower-case hex, so hits appear
        // only if case is ignored.
        KyReference<KySearcher> search = searcher(m_project->getAllSessionList(), QStringLiteral("1A"));
        search->setGraphPresenterInterface(graph.data());
        QSignalSpy highlighted(m_project.data(), &KyProject::searchDone);
        QVERIFY(search->run());

        const int perSession = textMatches(200, QStringLiteral("1a"));
        QCOMPARE(m_matches.size(), 2 * perSession);
        for (int i = 0; i < m_matches.size(); ++i) {
            QCOMPARE(m_matches[i].session, i < perSession ? s1 : s2);
            // Times start again at 0 in each session, so the first match of a session is not
            // compared with the one before it. With 17 matches per session, i = 0 and i = 17 are
            // left out.
            if (i % perSession)
                QVERIFY(m_matches[i].time > m_matches[i - 1].time);
        }
        // The first identifier containing "1a" is 0x11a, frame 26, hence 26000 us.
        QCOMPARE(m_matches.first().time, qint64(0x11a - 0x100) * 1000);
        // One curve for the whole search, not one per session.
        QCOMPARE(graph->showCount, 1);
        QCOMPARE(graph->shown.size(), 2 * perSession);
        QVERIFY(graph->shown.first().level);
        QCOMPARE(graph->shown.first().sourceId, m_source->getObjectID());
        QVERIFY(m_source->isIdle());
    }

    // The 1000th match ends the search as complete.
    void stopsAtTheMatchLimit()
    {
        addSession(QStringLiteral("run1"), times(1500, 100));
        // Accepts every frame, while the text "zz" can never occur in a hex identifier. All 1500
        // possible matches therefore come from this filter, and the limit cuts them at 1000.
        KyReference<KyTestSearchFilter> all(
            new KyTestSearchFilter(QStringLiteral("all"), [](KyData*, const QString&) { return true; }));
        m_source->addSearchFilter(all.data());
        KyReference<TestGraphPresenter> graph(new TestGraphPresenter(m_project.data()));
        KyReference<KySearcher> search = searcher(m_project->getAllSessionList(), QStringLiteral("zz"));
        search->setGraphPresenterInterface(graph.data());

        // Reaching the limit counts as success; cancelling, by contrast, makes run() return false.
        QVERIFY(search->run());
        QCOMPARE(m_matches.size(), 1000);
        QCOMPARE(graph->shown.size(), 1000);
        QVERIFY(m_log.filter(QStringLiteral("More then 1000 matches, stopping search")).size() == 1);
        // Gives the event loop time to deliver anything still queued; a late match would push the
        // count past 1000.
        QTest::qWait(50);
        QCOMPARE(m_matches.size(), 1000);
        QVERIFY(m_source->isIdle());
        m_source->removeSearchFilter(all.data());
    }

    // Stop after the first match: nothing runs any more, nothing stale
    // arrives, and the next search finds everything.
    void cancelLeavesEverythingReady()
    {
        addSession(QStringLiteral("run1"), times(3000, 100));
        addSession(QStringLiteral("run2"), times(3000, 100));
        {
            // Lives only in this block, so its answer cannot stop the second search below.
            KyTestDialogRunner runner;
            runner.answers << [this](QDialog* dialog) {
                auto* stop = dialog->findChild<QPushButton*>();
                // The button is the context object of the connection, so the connection dies with
                // the dialog and later matches click nothing. collectMatches() connected earlier
                // and slots run in connection order, so the first match is recorded before the
                // click stops the search: exactly one remains.
                connect(m_project.data(), &KyProject::newSearchMatch, stop, [stop] { stop->click(); });
                return dialog->exec();
            };
            KyReference<KySearcher> search = searcher(m_project->getAllSessionList(), QStringLiteral("1"));
            QVERIFY(!search->run());
        }
        QVERIFY(m_source->isIdle());
        QCOMPARE(m_matches.size(), 1);
        QTest::qWait(100);
        QCOMPARE(m_matches.size(), 1);

        m_matches.clear();
        // Only identifier 0x7ff contains this text, frame 1791 of 3000. The new search has to read
        // far beyond the point of the cancelled one, in both sessions, to get its two matches.
        KyReference<KySearcher> again = searcher(m_project->getAllSessionList(), QStringLiteral("7ff"));
        QVERIFY(again->run());
        QCOMPARE(m_matches.size(), 2 * textMatches(3000, QStringLiteral("7ff")));
    }

    // Search filters of two components on one source: each record is
    // reported once, by the first filter that matches; the source's own text
    // match comes on top.
    void filtersOfTwoComponents()
    {
        addSession(QStringLiteral("run1"), times(100, 1000));
        // The inner lambda copies n, since the parameter is gone by the time the filter calls it.
        // The search text is ignored, so these filters match the same frames whatever is searched
        // for.
        const auto indexDivisibleBy = [](int n) {
            return [n](KyData* data, const QString&) {
                return KyTestSearchFilter::frameValues(data).value(QStringLiteral("index")).toInt() % n == 0;
            };
        };
        KyReference<KyTestSearchFilter> a(new KyTestSearchFilter(QStringLiteral("A"), indexDivisibleBy(10)));
        KyReference<KyTestSearchFilter> b(new KyTestSearchFilter(QStringLiteral("B"), indexDivisibleBy(15)));
        m_source->addSearchFilter(a.data());
        m_source->addSearchFilter(b.data());

        QVERIFY(searcher(m_project->getAllSessionList(), QStringLiteral("zz"))->run());
        QStringList texts;
        for (const Match& m : m_matches)
            texts << QStringLiteral("%1 %2").arg(m.time / 1000).arg(m.text);
        // Frames 0, 30, 60 and 90 satisfy both filters but appear only under A, which was added
        // first. B is left with 15, 45 and 75, giving 13 entries.
        QCOMPARE(texts, QStringList({"0 A: zz", "10 A: zz", "15 B: zz", "20 A: zz", "30 A: zz", "40 A: zz",
                                     "45 B: zz", "50 A: zz", "60 A: zz", "70 A: zz", "75 B: zz", "80 A: zz",
                                     "90 A: zz"}));
        QCOMPARE(a->starts(), 1);
        QCOMPARE(a->stops(), 1);

        // Text "10a" is the identifier of index 10: the source reports it and
        // filter A reports it again.
        m_matches.clear();
        QVERIFY(searcher(m_project->getAllSessionList(), QStringLiteral("10a"))->run());
        // The 13 filter matches from before plus the source's own match of 0x10a. Entry 0 is A's
        // match of frame 0; entries 1 and 2 are both frame 10, first from the source with an empty
        // text, then from A.
        QCOMPARE(m_matches.size(), 14);
        QCOMPARE(m_matches.at(1).time, 10000);
        QCOMPARE(m_matches.at(2).time, 10000);
        QCOMPARE(m_matches.at(1).text, QString());
        QCOMPARE(m_matches.at(2).text, QStringLiteral("A: 10a"));
        m_source->removeSearchFilter(a.data());
        m_source->removeSearchFilter(b.data());
    }

    void expressionSearch_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("stateChange");
        QTest::addColumn<QStringList>("matches");  // "<session> <ms> <text>"
        QTest::addColumn<QString>("error");        // logged once; search aborted

        // The time limit is 60000 us and applies within each session. Frames 0, 25 and 50 lie at
        // 0, 25 and 50 ms in run1, but at 0, 50 and 100 ms in run2, so run2 loses its frame 50.
        QTest::newRow("condition") << "Frame.index % 25 == 0 && time < 0.06 * secInUs" << false
                                   << QStringList{"run1 0 F", "run1 25 F", "run1 50 F", "run2 0 F", "run2 50 F"}
                                   << QString();
        // Only the changes are reported, not each frame that satisfies the condition. "Off"
        // carries the time of the first frame where it is false again: 30 ms in both runs, though
        // the last true frame is at 29 ms in run1 and 28 ms in run2.
        QTest::newRow("state change") << "time >= 20 * 1000 && time < 30 * 1000" << true
                                      << QStringList{"run1 20 [-- On  --] ", "run1 30 [-- Off --] ",
                                                     "run2 20 [-- On  --] ", "run2 30 [-- Off --] "}
                                      << QString();
        QTest::newRow("throws") << "Frame.nothing.at > 1" << false << QStringList()
                                << "ERROR: exception evaluating search expression 'TypeError";
        QTest::newRow("syntax error") << "Frame.id >" << false << QStringList()
                                      << "ERROR: exception evaluating search expression 'SyntaxError";
        // The evaluating engine must not offer the Qt object. If the call went through, `|| true`
        // would make every frame a match and the row would fail.
        QTest::newRow("sees no Qt") << "Qt.quit() || true" << false << QStringList()
                                    << "ERROR: exception evaluating search expression 'ReferenceError";
        // Never returns by itself, so this row ends only because the evaluation is cut off by a
        // time limit.
        QTest::newRow("runaway") << "(function () { for (;;) {} })()" << false << QStringList()
                                 << "ERROR: search expression evaluation timeout";
    }

    void expressionSearch()
    {
        QFETCH(QString, expression);
        QFETCH(bool, stateChange);
        QFETCH(QStringList, matches);
        QFETCH(QString, error);
        KySession* s1 = addSession(QStringLiteral("run1"), times(60, 1000));
        addSession(QStringLiteral("run2"), times(60, 2000));
        KyReference<KyTestSearchFilter> filter(new KyTestSearchFilter(QStringLiteral("F")));
        m_source->addSearchFilter(filter.data());
        KyReference<TestGraphPresenter> graph(new TestGraphPresenter(m_project.data()));
        KyReference<KySearcher> search = searcher(m_project->getAllSessionList(), expression,
                                                  KySourceSearchFilter::ExpressionSearch, stateChange);
        search->setGraphPresenterInterface(graph.data());
        QStringList log;
        connect(m_source.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });

        QCOMPARE(search->run(), error.isEmpty());
        QStringList got;
        for (const Match& m : m_matches)
            got << QStringLiteral("%1 %2 %3").arg(m.session == s1 ? "run1" : "run2").arg(m.time / 1000).arg(m.text);
        QCOMPARE(got, matches);
        // Delivers log messages that are still queued before they are counted.
        QCoreApplication::processEvents();
        if (!error.isEmpty()) {
            // Two sessions of 60 frames each could produce 120 errors; a single message shows that
            // the first one ended the whole search.
            QCOMPARE(log.size(), 1);
            QVERIFY2(log.first().contains(error), qPrintable(log.first()));
        }
        // Every start needs its stop, also when an error aborts the search halfway.
        QCOMPARE(filter->starts(), filter->stops());
        QVERIFY(m_source->isIdle());
        if (stateChange) {
            // The curve starts low at the session start; each match is a step.
            QList<KySearchMatch> curve = graph->shown;
            // One starting point plus two points for each of the four matches, the level before
            // and the level after at the same time. Times fall back from 30000 to 20000 where run2
            // begins, because they count from the start of each session; run2 gets no starting
            // point of its own.
            QCOMPARE(curve.size(), 9);
            const QList<QPair<qint64, bool>> expected = {{0, false},     {20000, false}, {20000, true},
                                                         {30000, true},  {30000, false}, {20000, false},
                                                         {20000, true},  {30000, true},  {30000, false}};
            for (int i = 0; i < expected.size(); ++i) {
                QCOMPARE(curve[i].timeInUs, expected[i].first);
                QCOMPARE(curve[i].level, expected[i].second);
            }
        }
        // Removed before the next search, so that only the source's own text match counts there:
        // 0x10a once in each session, two in all.
        m_source->removeSearchFilter(filter.data());

        // The source searches again after an error.
        m_matches.clear();
        QVERIFY(searcher(m_project->getAllSessionList(), QStringLiteral("10a"))->run());
        QCOMPARE(m_matches.size(), 2);
    }

    // With one source chosen, the other source of the session is neither
    // heard nor waited for.
    void oneSourceOnly()
    {
        KyReference<KyTestPacketSource> other(new KyTestPacketSource(m_project.data(), 8));
        m_project->addDataSource(other.data());
        KyReference<KySession> s = kyMakeTestSession(m_project.data(), QStringLiteral("run1"),
                                                     {m_source.data(), other.data()});
        // The steps mark the origin of a match, since the collector drops the source: m_source's
        // frames lie on whole milliseconds, while the other source's 200 frames end at 597 us.
        for (const KyReference<KyLogDataFile>& f : s->getLogDataFileList())
            KyTestPacketSource::writeLogFile(f->getPathAndFileName(), times(200, f->getSource() == m_source ? 1000 : 3));
        m_project->addNewSession(s);
        QSignalSpy otherStarted(other.data(), &KyDataSource::searchStarted);

        KyReference<KySearcher> search(new KySearcher(m_project.data(), {s}, KyReference<KyDataSource>(other.data()),
                                                      KySourceSearchFilter::FreeTextSearch, false, QStringLiteral("1a")));
        QVERIFY(search->run());
        QCOMPARE(m_matches.size(), textMatches(200, QStringLiteral("1a")));
        // A match at a positive multiple of 1000 us could only come from m_source. The chosen
        // source matches at 78 us and from 480 to 525 us.
        for (const Match& m : m_matches)
            QCOMPARE(m.time % 1000 == 0 && m.time > 0, false);
        QVERIFY(other->isIdle());
        QVERIFY(m_source->isIdle());
        // This source belongs to the test alone, so it is brought to rest before the local
        // reference goes.
        other->stop();
        other->waitForIdle();
    }

    // A session that has no log file of the chosen source is passed over:
    // waiting for its end would keep the search open for ever.
    void oneSourceSkipsSessionsWithoutIt()
    {
        KyReference<KyTestPacketSource> other(new KyTestPacketSource(m_project.data(), 8));
        m_project->addDataSource(other.data());
        // Placed before the session that has the source, so the search must get past it to find
        // anything.
        addSession(QStringLiteral("without"), times(200, 1000));
        KyReference<KySession> with = kyMakeTestSession(m_project.data(), QStringLiteral("with"), {other.data()});
        KyTestPacketSource::writeLogFile(with->getLogDataFileList().first()->getPathAndFileName(), times(200, 3));
        m_project->addNewSession(with);

        // Ends a search that hangs, so that the failure shows as one.
        QTimer guard;
        guard.setSingleShot(true);
        // run() blocks in the event loop of its dialog, where this timer can still fire. Rejecting
        // the dialog makes run() return false, so the QVERIFY fails instead of the test hanging.
        // The timer is local and cannot fire after the test has returned.
        connect(&guard, &QTimer::timeout, this, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
                    dialog->reject();
            }
        });
        guard.start(10000);
        KyReference<KySearcher> search(new KySearcher(m_project.data(), m_project->getAllSessionList(),
                                                      KyReference<KyDataSource>(other.data()),
                                                      KySourceSearchFilter::FreeTextSearch, false, QStringLiteral("1a")));
        QVERIFY(search->run());
        QCOMPARE(m_matches.size(), textMatches(200, QStringLiteral("1a")));
        for (const Match& m : m_matches)
            QCOMPARE(m.session, with.data());
        other->stop();
        other->waitForIdle();
    }

    void nothingToSearch()
    {
        KyReference<TestGraphPresenter> graph(new TestGraphPresenter(m_project.data()));
        KyReference<KySearcher> none = searcher({}, QStringLiteral("1"));
        none->setGraphPresenterInterface(graph.data());
        // An empty list and a list holding only sessions without log files are both refused: run()
        // returns false and the graph is left alone. A search that runs and finds nothing, as
        // below, returns true and does call the graph.
        QVERIFY(!none->run());
        KyReference<KySession> empty = kyMakeTestSession(m_project.data(), QStringLiteral("empty"), {});
        QVERIFY(!searcher({empty}, QStringLiteral("1"))->run());
        QCOMPARE(graph->showCount, 0);

        // A graph with no match in normal mode gets an empty curve.
        addSession(QStringLiteral("run1"), times(10, 1000));
        KyReference<KySearcher> search = searcher(m_project->getAllSessionList(), QStringLiteral("zz"));
        search->setGraphPresenterInterface(graph.data());
        QVERIFY(search->run());
        QCOMPARE(graph->showCount, 1);
        QVERIFY(graph->shown.isEmpty());
    }

    // --- search from the project ------------------------------------------

    void history_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QStringList>("after");
        QStringList full;
        for (int i = 0; i < 25; ++i)
            full << QStringLiteral("e%1").arg(i);
        // The blanks around the entered text are trimmed before it is stored.
        QTest::newRow("new text in front") << QStringList{"a", "b"} << " c " << QStringList{"c", "a", "b"};
        QTest::newRow("repeat kept once") << QStringList{"a", "b", "c"} << "b" << QStringList{"b", "a", "c"};
        // The oldest entry, e24, drops out to make room.
        QTest::newRow("25 stay 25") << full << "n" << (QStringList{"n"} + full.mid(0, 24));
    }

    void history()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, entered);
        QFETCH(QStringList, after);
        addSession(QStringLiteral("run1"), times(10, 1000));
        for (int tab = 0; tab < 2; ++tab) {
            // Both histories start out the same, so a search on one tab that also wrote to the
            // other history would show up in the last comparison.
            m_project->setFreeTextSearchHistory(before);
            m_project->setJSExpHistory(before);
            KyTestDialogRunner runner;
            // The first answer plays the user in the search dialog, the second runs the dialog of
            // the search that follows. The search button must start out disabled and become
            // enabled once text is entered; if not, the answer rejects and no second dialog opens.
            runner.answers << [&](QDialog* d) {
                auto* search = d->findChild<QPushButton*>(QStringLiteral("searchButton"));
                d->findChild<QTabWidget*>(QStringLiteral("tabs"))->setCurrentIndex(tab);
                auto* box = d->findChild<QComboBox*>(tab == 0 ? QStringLiteral("freeTextComboBox")
                                                              : QStringLiteral("expressionComboBox"));
                if (search->isEnabled() || box->count() != before.size())
                    return int(QDialog::Rejected);
                box->setEditText(entered);
                return search->isEnabled() ? int(QDialog::Accepted) : int(QDialog::Rejected);
            };
            runner.answers << [](QDialog* d) { return d->exec(); };
            m_project->openSearchDialog(nullptr, nullptr);
            // The second title is compared with itself, so any title will do; what counts is that
            // there are exactly two. With only one dialog, value(1) yields an empty string and the
            // lists differ in length.
            QCOMPARE(runner.titles, QStringList({"Search", runner.titles.value(1)}));
            QCOMPARE(tab == 0 ? m_project->getFreeTextSearchHistory() : m_project->getJSExpHistory(), after);
            QCOMPARE(tab == 0 ? m_project->getJSExpHistory() : m_project->getFreeTextSearchHistory(), before);
        }
    }

    // The dialog's choices reach the searcher and the project settings;
    // Close changes nothing; only an idle project opens the dialog.
    void settingsAndRefusals()
    {
        KySession* s1 = addSession(QStringLiteral("run1"), times(200, 1000));
        addSession(QStringLiteral("run2"), times(200, 1000));
        KyReference<TestGraphPresenter> graph(new TestGraphPresenter(m_project.data()));
        m_project->addPresenter(graph.data());
        QSignalSpy done(m_project.data(), &KyProject::searchDone);
        QSignalSpy cleared(m_project.data(), &KyProject::clearSearchResults);
        {
            KyTestDialogRunner runner;
            runner.answers << [&](QDialog* d) {
                auto* dialog = qobject_cast<KySearchDialog*>(d);
                if (!dialog || dialog->getSelectedSession() != s1)
                    return int(QDialog::Rejected);
                d->findChild<QTabWidget*>(QStringLiteral("tabs"))->setCurrentIndex(1);
                // Never true, so the search completes without a match and the graph still gets its
                // one, empty curve.
                d->findChild<QComboBox*>(QStringLiteral("expressionComboBox"))->setEditText(QStringLiteral("false"));
                dialog->setTriggerOnConditionStateChange(true);
                dialog->setSelectedPresenter(graph.data());
                return int(QDialog::Accepted);
            };
            runner.answers << [](QDialog* d) { return d->exec(); };
            m_project->openSearchDialog(nullptr, s1);
            QCOMPARE(runner.titles.size(), 2);
        }
        QCOMPARE(done.count(), 1);
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(graph->showCount, 1);
        QVERIFY(m_project->getTriggerOnConditionStateChange());
        // The project remembers the graph by object ID, not by pointer.
        QCOMPARE(m_project->getSearchSelectedPlotInGraph(), graph->getObjectID());
        QCOMPARE(m_project->getJSExpHistory(), QStringList{"false"});

        {
            KyTestDialogRunner runner; // no answer: Close
            // Checks that the dialog comes up with the choices of the previous search. The results
            // are the reverse of the usual: Rejected means all is as expected, while Accepted
            // starts a search, which the title and signal counts below would reveal.
            runner.answers << [&](QDialog* d) {
                auto* dialog = qobject_cast<KySearchDialog*>(d);
                return dialog && dialog->getSelectedPresenterId() == qint64(graph->getObjectID())
                               && dialog->isTriggerOnConditionStateChange()
                           ? int(QDialog::Rejected)
                           : int(QDialog::Accepted);
            };
            m_project->openSearchDialog(nullptr, nullptr);
            QCOMPARE(runner.titles.size(), 1);
        }
        QCOMPARE(done.count(), 1);
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(m_project->getJSExpHistory(), QStringList{"false"});

        // Takes the project out of idle; the dialog must then not open at all, so the runner
        // records no title.
        QVERIFY(arm());
        KyTestDialogRunner runner;
        m_project->openSearchDialog(nullptr, nullptr);
        QVERIFY(runner.titles.isEmpty());
    }
};

// The .moc include after it supplies the meta-object code of the Q_OBJECT classes declared in this
// source file; without it the program does not link.
QTEST_MAIN(TestKySearcher)
#include "tst_kysearcher.moc"
