#include <QtTest/QtTest>

#include "kybacktracedatadispatchthread.h"
#include "kydata.h"
#include "kydatasourceiterator.h"
#include "kygenericpacketdatasourceiterator.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kysession.h"
#include "kytestpacketsource.h"
#include "kytestprojectfixture.h"
#include "kytestpresenter.h"
#include "kytimerbase.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>

#include <atomic>

namespace {

// Threads in which test presenters were destroyed.
QList<QThread*> g_destroyedIn;
QMutex g_destroyedMutex;

// A test presenter that can be related to other presenters, can block in
// one round and notes the thread it is destroyed in.
class TreePresenter : public KyTestPresenter
{
    Q_OBJECT
public:
    TreePresenter(KyProject* project, KySource* source, const QString& name)
        : KyTestPresenter(project, source, true)
    {
        setNickName(name);
    }

    QList<KyReference<KyComponent>> related;
    // The round that waits for `gate` (at most blockMs ms); -1: none.
    int blockAt = -1;
    int blockMs = 0;
    QSemaphore entered;
    QSemaphore gate;
    std::atomic<bool> returned{false};
    // Sleep per round, to keep a backtrace busy.
    int sleepMs = 0;

    QList<KyReference<KyComponent>> getRelatedComponentList() const override { return related; }

    BacktraceResult dispatchBacktrace(int depth, KyPresenter* parent) override
    {
        if (sleepMs)
            QThread::msleep(sleepMs);
        const BacktraceResult r = KyTestPresenter::dispatchBacktrace(depth, parent);
        if (depth == blockAt) {
            entered.release();
            gate.tryAcquire(1, blockMs);
            returned = true;
        }
        return r;
    }

protected:
    ~TreePresenter() override
    {
        QMutexLocker lock(&g_destroyedMutex);
        g_destroyedIn.append(QThread::currentThread());
    }
};

// A data source that wants `wanted` backtrace rounds and notes each round.
class RoundSource : public KyTestPacketSource
{
    Q_OBJECT
public:
    RoundSource(KyProject* project, int wanted) : KyTestPacketSource(project, KyComponent::InvalidObjectID), wanted(wanted) {}

    const int wanted;
    QMutex mutex;
    QList<int> rounds;

    bool dispatchBacktrace(int round) override
    {
        QMutexLocker lock(&mutex);
        rounds.append(round);
        return round + 1 < wanted;
    }

protected:
    ~RoundSource() override { shutdownSource(); }
};

QVector<qint64> iterateTimes(KyDataSourceIterator* it)
{
    QVector<qint64> out;
    while (KyReference<KyData> d = it->nextData())
        out.append(d->getTimeStampInUs());
    return out;
}

// One backtrace round of a presenter: "name@depth", or "name@depth/parent"
// when it was asked with a parent presenter.
QString callText(KyPresenter* p, const KyTestBacktraceCall& c)
{
    QString t = p->getNickName() + QLatin1Char('@') + QString::number(c.depth);
    if (c.parent)
        t += QLatin1Char('/') + c.parent->getNickName();
    return t;
}

} // namespace

// The packet iterator's time range, and the backtrace dispatch thread: its
// presenter tree and rounds, its data-source rounds, stopping it mid-round,
// and the data presenters get after seeks in a recorded session.
class TestKyBacktraceDataDispatchThread : public KyTestProjectFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void iterateRange_data();
    void iterateRange();

    void presenterTree_data();
    void presenterTree();
    void dataSourceRounds_data();
    void dataSourceRounds();
    void stopMidRound();

    void backtraceAfterSeek_data();
    void backtraceAfterSeek();
    void newSeekStopsRunningBacktrace();

private:
    // Records 16 frames 5 ms apart into a new session of the project and
    // stops (Idle, sought to 0). Returns the records' times on the session's
    // time line.
    KySession* recordSession(QVector<qint64>& times);
    // Runs a thread of the project to its end and deletes it.
    bool runThread(int timeoutMs = 5000);

    // An idle source without data, for presenters that need one to be asked.
    KySource* idleSource();

    KyReference<KyTestPacketSource> m_idleSource;
};

void TestKyBacktraceDataDispatchThread::init()
{
    // m_source is added by recordSession.
    initProject(false);
    m_idleSource.reset();
    QMutexLocker lock(&g_destroyedMutex);
    g_destroyedIn.clear();
}

void TestKyBacktraceDataDispatchThread::cleanup()
{
    cleanupProject();
    m_idleSource.reset();
}

KySource* TestKyBacktraceDataDispatchThread::idleSource()
{
    if (!m_idleSource)
        m_idleSource = new KyTestPacketSource(m_project.data(), 99);
    return m_idleSource.data();
}

bool TestKyBacktraceDataDispatchThread::runThread(int timeoutMs)
{
    KyBacktraceDataDispatchThread* thread = new KyBacktraceDataDispatchThread(m_project.data());
    QSignalSpy finished(thread, &KyBacktraceDataDispatchThread::finish);
    thread->start(QThread::InheritPriority);
    const bool ended = thread->wait(timeoutMs);
    const int count = finished.count();
    thread->stopAndDelete();
    return ended && count == 1;
}

void TestKyBacktraceDataDispatchThread::iterateRange_data()
{
    QTest::addColumn<qint64>("syncDelay");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<quint64>("itemCount");
    QTest::addColumn<QVector<qint64>>("yielded");

    // Records stored at 0, 10, ... 100 µs.
    QTest::newRow("whole file") << qint64(0) << qint64(0) << qint64(-1) << quint64(11)
                                << QVector<qint64>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    // -25, -15, -5, 5 ...: the count starts at the record at or before 0,
    // the records before time zero are skipped.
    QTest::newRow("negative sync delay") << qint64(-25) << qint64(0) << qint64(-1) << quint64(9)
                                         << QVector<qint64>{5, 15, 25, 35, 45, 55, 65, 75};
    // A crop 35 .. 75: from the record at or before the start (30) up to the
    // record at or before the end (70); nothing after the end.
    QTest::newRow("cropped") << qint64(0) << qint64(35) << qint64(75) << quint64(5)
                             << QVector<qint64>{30, 40, 50, 60, 70};
    QTest::newRow("cropped, positive sync delay") << qint64(1000) << qint64(1035) << qint64(1075) << quint64(5)
                                                  << QVector<qint64>{1030, 1040, 1050, 1060, 1070};
    QTest::newRow("cropped, end on a record") << qint64(0) << qint64(0) << qint64(20) << quint64(3)
                                              << QVector<qint64>{0, 10, 20};
}

void TestKyBacktraceDataDispatchThread::iterateRange()
{
    QFETCH(qint64, syncDelay);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(quint64, itemCount);
    QFETCH(QVector<qint64>, yielded);
    QTemporaryDir dir;
    KyReference<KyTestPacketSource> source(new KyTestPacketSource);
    KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 1);
    file->setSyncStartDelay(syncDelay);
    KyTestPacketSource::writeLogFile(file->getPathAndFileName(), {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100});

    source->waitForIdle();
    KyReference<KyDataSourceIterator> it(
        new KyGenericPacketDataSourceIterator(source.data(), file.data(), start, end));
    QCOMPARE(it->getItemCount(), itemCount);
    QCOMPARE(iterateTimes(it.data()), yielded);
    // At the end it stays at the end.
    QVERIFY(!it->nextData());

    // A missing file yields nothing.
    QFile::remove(file->getPathAndFileName());
    KyReference<KyDataSourceIterator> none(
        new KyGenericPacketDataSourceIterator(source.data(), file.data(), start, end));
    QCOMPARE(none->getItemCount(), quint64(0));
    QVERIFY(!none->nextData());
}

void TestKyBacktraceDataDispatchThread::presenterTree_data()
{
    // Presenters in project list order: "name:parent:rounds:final:related".
    // rounds - 1 rounds are answered BacktraceContinue, then the final answer
    // (F finished, S satisfied) from then on.
    QTest::addColumn<QStringList>("presenters");
    // Per presenter, its calls "name@depth[/parent]" in order.
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("flat") << QStringList{"A::3:F:", "B::1:F:"}
                          << QStringList{"A@0 A@1 A@2", "B@0"};
    // The child names its parent before the parent is listed: both are
    // served, the child in the parent's rounds and with it as parent; it
    // goes on alone once the parent is finished.
    QTest::newRow("child listed before parent") << QStringList{"C:P:3:F:", "P::1:F:"}
                                                << QStringList{"C@0/P C@1/P C@2/P", "P@0"};
    // A satisfied parent is asked again while its child continues.
    QTest::newRow("satisfied parent, continuing child") << QStringList{"P::1:S:", "C:P:3:F:"}
                                                        << QStringList{"P@0 P@1 P@2", "C@0/P C@1/P C@2/P"};
    // A satisfied parent whose children are all done leaves.
    QTest::newRow("satisfied parent, finished child") << QStringList{"P::1:S:", "C:P:1:F:"}
                                                      << QStringList{"P@0", "C@0/P"};
    // A continuing parent keeps a finished child out of later rounds.
    QTest::newRow("continuing parent, finished child") << QStringList{"P::3:F:", "C:P:1:F:"}
                                                       << QStringList{"P@0 P@1 P@2", "C@0/P"};
    // Grandchildren go with their parent's entry.
    QTest::newRow("three levels") << QStringList{"G::1:S:", "P:G:1:S:", "C:P:2:F:"}
                                  << QStringList{"G@0 G@1", "P@0/G P@1/G", "C@0/P C@1/P"};
    // R is related to A: served on its own and in A's rounds with A as parent.
    QTest::newRow("related presenter") << QStringList{"A::2:F:", "R::1:F:A"}
                                       << QStringList{"A@0 A@1", "R@0/A R@0"};
    // A related component without an entry (not in the project) is skipped.
    QTest::newRow("related to a stranger") << QStringList{"R::1:F:X"} << QStringList{"R@0"};
}

void TestKyBacktraceDataDispatchThread::presenterTree()
{
    QFETCH(QStringList, presenters);
    QFETCH(QStringList, calls);

    QHash<QString, KyReference<TreePresenter>> byName;
    QList<QStringList> specs;
    auto presenter = [&](const QString& name) {
        KyReference<TreePresenter>& p = byName[name];
        if (!p)
            p = new TreePresenter(m_project.data(), idleSource(), name);
        return p.data();
    };
    for (const QString& s : presenters) {
        const QStringList f = s.split(QLatin1Char(':'));
        specs << f;
        TreePresenter* p = presenter(f[0]);
        if (!f[1].isEmpty())
            p->setParentPresenter(presenter(f[1]));
        p->backtraceRounds = f[2].toInt();
        p->backtraceFinalAnswer = f[3] == "S" ? KyPresenter::BacktraceSatisfied : KyPresenter::BacktraceFinished;
        if (!f[4].isEmpty())
            p->related << KyReference<KyComponent>(presenter(f[4]));
    }
    for (const QStringList& f : specs)
        m_project->addPresenter(byName[f[0]].data());

    QVERIFY(runThread());

    for (int i = 0; i < specs.size(); ++i) {
        KyTestPresenter* p = byName[specs[i][0]].data();
        QStringList got;
        for (const KyTestBacktraceCall& c : p->backtraceCalls())
            got << callText(p, c);
        QCOMPARE(got.join(QLatin1Char(' ')), calls[i]);
    }
}

void TestKyBacktraceDataDispatchThread::dataSourceRounds_data()
{
    QTest::addColumn<int>("wanted");
    QTest::addColumn<int>("presenterRounds");
    QTest::addColumn<QList<int>>("rounds");

    // Without presenters and sources: one round, then finish().
    QTest::newRow("nothing to serve") << -1 << 0 << QList<int>{};
    QTest::newRow("source wants three rounds") << 3 << 0 << QList<int>{0, 1, 2};
    QTest::newRow("source done at once") << 1 << 0 << QList<int>{0};
    // A source that is done is not asked again while a presenter goes on.
    QTest::newRow("presenter goes on longer") << 1 << 4 << QList<int>{0};
    QTest::newRow("source goes on longer") << 5 << 2 << QList<int>{0, 1, 2, 3, 4};
}

void TestKyBacktraceDataDispatchThread::dataSourceRounds()
{
    QFETCH(int, wanted);
    QFETCH(int, presenterRounds);
    QFETCH(QList<int>, rounds);

    KyReference<RoundSource> source;
    if (wanted >= 0) {
        source = new RoundSource(m_project.data(), wanted);
        m_project->addDataSource(source.data());
    }
    KyReference<TreePresenter> view;
    if (presenterRounds > 0) {
        view = new TreePresenter(m_project.data(), idleSource(), QStringLiteral("V"));
        view->backtraceRounds = presenterRounds;
        m_project->addPresenter(view.data());
    }
    QVERIFY(runThread());
    if (source) {
        QMutexLocker lock(&source->mutex);
        QCOMPARE(source->rounds, rounds);
    }
    if (view)
        QCOMPARE(view->backtraceCalls().size(), presenterRounds);
}

void TestKyBacktraceDataDispatchThread::stopMidRound()
{
    // A presenter that would go on for ever, blocking in round 2; its child
    // is asked after it in each round.
    KyReference<TreePresenter> parent(new TreePresenter(m_project.data(), idleSource(), QStringLiteral("P")));
    KyReference<TreePresenter> child(new TreePresenter(m_project.data(), idleSource(), QStringLiteral("C")));
    child->setParentPresenter(parent.data());
    parent->backtraceRounds = 1000000;
    child->backtraceRounds = 1000000;
    parent->blockAt = 2;
    parent->blockMs = 300;
    KyReference<RoundSource> source(new RoundSource(m_project.data(), 1000000));
    m_project->addDataSource(source.data());
    m_project->addPresenter(parent.data());
    m_project->addPresenter(child.data());

    KyBacktraceDataDispatchThread* thread = new KyBacktraceDataDispatchThread(m_project.data());
    std::atomic<int> finished{0};
    connect(thread, &KyBacktraceDataDispatchThread::finish, thread, [&finished]() { ++finished; },
            Qt::DirectConnection);
    thread->start(QThread::InheritPriority);
    QVERIFY(parent->entered.tryAcquire(1, 5000));

    // Everything but the thread lets go of the presenters and the source
    // while the round runs: the thread's references keep them alive, and
    // the last ones go in this thread.
    m_project->stop();
    m_project.reset();
    const int calls = parent->backtraceCalls().size();
    parent.reset();
    QVERIFY(g_destroyedIn.isEmpty());

    QElapsedTimer timer;
    timer.start();
    thread->stopAndDelete();
    // It waited for the call in progress, which ran to its own time-out.
    QVERIFY2(timer.elapsed() >= 200, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(calls, 3);
    QCOMPARE(g_destroyedIn, (QList<QThread*>{QThread::currentThread()}));
    // The round stopped after the blocked call: the child and the source
    // were not asked in round 2.
    QCOMPARE(child->backtraceCalls().size(), 2);
    {
        QMutexLocker lock(&source->mutex);
        QCOMPARE(source->rounds, (QList<int>{0, 1}));
    }
    QVERIFY(finished <= 1);
}

KySession* TestKyBacktraceDataDispatchThread::recordSession(QVector<qint64>& times)
{
    m_source = new KyTestPacketSource(m_project.data(), KyComponent::InvalidObjectID);
    m_project->addDataSource(m_source.data());
    if (!m_project->prepareSession())
        return nullptr;
    if (!QTest::qWaitFor([this]() { return m_project->getCurrentState() == KyProject::Armed; }, 3000))
        return nullptr;
    if (!m_project->startRecord(QStringLiteral("Run"), QString()))
        return nullptr;
    // Stamped from now on the record clock; the record runs past the last.
    const qint64 first = m_project->getRecordTimer()->elapsedInUs();
    m_source->addFrames(16, first, 5000);
    if (!m_source->waitUntilConsumed(3000))
        return nullptr;
    if (!QTest::qWaitFor([&]() { return m_project->getRecordTimer()->elapsedInUs() > first + 90000; }, 3000))
        return nullptr;
    QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
    m_project->stop();
    if (!seekDone.wait(3000))
        return nullptr;
    KySession* session = m_project->getCurrentSession();
    if (!session || session->count() != 1)
        return nullptr;
    KyReference<KyDataSourceIterator> it = m_source->startIterate(session->getLogFile(0).data());
    if (!it)
        return nullptr;
    times = iterateTimes(it.data());
    return times.size() == 16 ? session : nullptr;
}

void TestKyBacktraceDataDispatchThread::backtraceAfterSeek_data()
{
    QTest::addColumn<int>("record");     // seek to this record's time ...
    QTest::addColumn<qint64>("offset");  // ... plus this
    QTest::addColumn<int>("rounds");

    QTest::newRow("on a record") << 10 << qint64(0) << 4;
    QTest::newRow("between records") << 10 << qint64(2500) << 4;
    QTest::newRow("rounds past the first record") << 2 << qint64(1) << 6;
    QTest::newRow("on the last record") << 15 << qint64(0) << 16;
}

void TestKyBacktraceDataDispatchThread::backtraceAfterSeek()
{
    QFETCH(int, record);
    QFETCH(qint64, offset);
    QFETCH(int, rounds);

    QVector<qint64> times;
    KySession* session = recordSession(times);
    QVERIFY(session);
    KyReference<KyTestPresenter> view(new KyTestPresenter(m_project.data(), m_source.data()));
    view->backtraceRounds = rounds;
    m_project->addPresenter(view.data());

    // Seeking ends in Idle: the project starts the backtrace.
    const qint64 position = times[record] + offset;
    QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
    QVERIFY(m_project->seekToPositionForSession(session, position));
    QVERIFY(seekDone.wait(3000));

    // Round r brings the r-th record before the position (r = 0: the one at
    // or before it); rounds beyond the first record bring nothing.
    QVector<qint64> expected;
    for (int r = 0; r < rounds; ++r)
        expected << (record - r >= 0 ? times[record - r] : qint64(-1));
    QTRY_COMPARE(view->backtraceDelivered, expected);
    const QList<KyTestBacktraceCall> calls = view->backtraceCalls();
    QCOMPARE(calls.size(), rounds);
    for (int r = 0; r < rounds; ++r) {
        QCOMPARE(calls[r].depth, r);
        QCOMPARE(calls[r].time, expected[r]);
        QCOMPARE(calls[r].parent, static_cast<KyPresenter*>(nullptr));
        QVERIFY(!calls[r].inGuiThread);
    }
    // Nothing more arrives once the presenter is done.
    QTest::qWait(50);
    QCOMPARE(view->backtraceCalls().size(), rounds);
}

void TestKyBacktraceDataDispatchThread::newSeekStopsRunningBacktrace()
{
    QVector<qint64> times;
    KySession* session = recordSession(times);
    QVERIFY(session);
    // A presenter that would go on for a long time, 1 ms per round.
    KyReference<TreePresenter> view(new TreePresenter(m_project.data(), m_source.data(), QStringLiteral("V")));
    view->backtraceRounds = 1000000;
    view->sleepMs = 1;
    m_project->addPresenter(view.data());

    QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
    QVERIFY(m_project->seekToPositionForSession(session, times[12]));
    QVERIFY(seekDone.wait(3000));
    QTRY_VERIFY(view->backtraceCalls().size() >= 5);

    // The next seek stops the running backtrace and joins it before it
    // returns: no call comes in until the new seek has ended.
    QVERIFY(m_project->seekToPositionForSession(session, times[4]));
    const int before = view->backtraceCalls().size();
    QThread::msleep(30);
    QCOMPARE(view->backtraceCalls().size(), before);

    // The new backtrace starts over at depth 0, at the new position.
    QVERIFY(seekDone.wait(3000));
    QTRY_VERIFY(view->backtraceCalls().size() >= before + 6);
    const QList<KyTestBacktraceCall> calls = view->backtraceCalls();
    for (int r = 0; r < 6; ++r) {
        QCOMPARE(calls[before + r].depth, r);
        QCOMPARE(calls[before + r].time, r <= 4 ? times[4 - r] : qint64(-1));
    }

    // Stopping the project stops it as well.
    m_project->stop();
    const int afterStop = view->backtraceCalls().size();
    QThread::msleep(30);
    // The stop seeks to 0 and, once that ends, a backtrace may start again;
    // before the events are processed nothing runs.
    QCOMPARE(view->backtraceCalls().size(), afterStop);
}

QTEST_MAIN(TestKyBacktraceDataDispatchThread)
#include "tst_kybacktracedatadispatchthread.moc"
