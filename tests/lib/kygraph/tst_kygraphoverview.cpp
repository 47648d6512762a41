// Overview data files: the format both ways against a Python reader and
// writer, thinning, hostile signal keys, cancelling, and the overview
// dispatcher's generate / load / remove cycle.

#include "kydataiterator.h"
#include "kygraphdatabuffer.h"
#include "kygraphoverviewdispatcher.h"
#include "kygraphoverviewfile.h"
#include "kygraphoverviewthreads.h"
#include "kygraphpresenter.h"
#include "kysignaldata.h"
#include "kytestdialogrunner.h"
#include "kytestpacketsource.h"
#include "kytestpaths.h"
#include "kytestproject.h"
#include "kytestprojectsession.h"
#include "kytestslavesource.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>

#include <functional>

namespace {

// Writes overview data files from made-up signal values and reads them back, with a Python script
// as an independent second implementation of the format. Each test gets a new temporary project
// with one packet source and one recorded session, then calls makeGraph() to put a signal into a
// graph in overview mode. The signal's count and make function decide what the next generation
// writes, regenerateOverviewData() or a change of session produces the file, and load() brings it
// into the dispatcher's buffer. Progress dialogs are answered from a queue that must be filled
// before a generation starts. Log messages gather in m_log, where several tests expect silence or
// one particular message.
struct Value
{
    qint64 time;
    double value;
    int flags;
};

// Values of a recorded session, made on demand: value i of count.
class KyTestValueIterator : public KyDataIterator
{
public:
    // The session is only handed back by getSession() and is not owned, so it has to outlive the
    // iterator.
    KyTestValueIterator(KySession* session, int count, std::function<Value(int)> make)
        : m_session(session), m_count(count), m_make(std::move(make))
    {
    }
    KyReference<KyData> stepToNextEvent() override
    {
        // A null reference marks the end, and further calls keep returning it. With count 0 the
        // first call already does.
        if (m_next >= m_count)
            return {};
        const Value v = m_make(m_next++);
        return KyReference<KyData>(new KySignalData(v.value, v.time, v.flags));
    }
    // Percentage of values handed out: 3 of 4 gives 75. qMax avoids dividing by zero for an empty
    // signal, which stays at 0.
    double getProgress() override { return 100.0 * m_next / qMax(1, m_count); }
    KySession* getSession() override { return m_session; }
    const QString getObjectText() override { return QStringLiteral("values"); }

private:
    KySession* m_session;
    int m_count;
    int m_next = 0;
    std::function<Value(int)> m_make;
};

// A signal of the parent whose values over any session are `count` values
// made by `make` (set by the test).
class KyOverviewTestSignal : public KyTestSlaveSource
{
    Q_OBJECT
public:
    using KyTestSlaveSource::KyTestSlaveSource;
    // Read when an iteration starts, so a change affects the next generation and not one already
    // running. Tests alter it to tell a rewritten file from the previous one by its record count.
    int count = 0;
    // Value i at i microseconds without flags, used by tests that care only about the number of
    // values.
    std::function<Value(int)> make = [](int i) { return Value{ i, double(i), 0 }; };
    KyReference<KyDataIterator> startIterate(KySession* session) override
    {
        // Each call starts again at value 0, so repeated generations see the full series.
        return KyReference<KyDataIterator>(new KyTestValueIterator(session, count, make));
    }
};

// Returns the JSON object the script prints. A failed run only logs the script's error output; the
// result is then usually empty, and the callers' comparisons of key or record count fail.
QJsonObject pythonRead(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            { kyTestSourceDir() + QStringLiteral("/lib/kygraph/overviewfile.py"), QStringLiteral("read"), path });
    // The exit code is looked at only after the process has ended within the 60 s limit.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qWarning() << p.readAllStandardError();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The arguments start with the target path, followed by the format name, the signal key and the
// number of records, with an optional further number for the cut files. True means the script
// ended in time with exit code 0.
bool pythonWrite(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{ kyTestSourceDir() + QStringLiteral("/lib/kygraph/overviewfile.py"), QStringLiteral("write") }
                + arguments);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

} // namespace

// init() builds the project and cleanup() takes it down around each data row, so no file or log
// message carries over from one row to the next.
class TestKyGraphOverview : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pythonReadsWrittenFile();
    void loaderReadsPythonFiles_data();
    void loaderReadsPythonFiles();
    void thinning_data();
    void thinning();
    void hostileKeys_data();
    void hostileKeys();
    void cancelLeavesNoFile();
    void emptySessionGivesHeaderOnly();
    void regeneration();

private:
    // A graph of one signal with this key in overview mode; the session of
    // the signal's parent is m_session.
    void makeGraph(const QString& key);
    // The static cast holds only in overview mode, which makeGraph() switches on. In another mode
    // the dispatcher can be of a different type, so call this after makeGraph() and before
    // cleanup() changes the mode.
    KyGraphOverviewDispatcher* dispatcher() const
    {
        return static_cast<KyGraphOverviewDispatcher*>(m_presenter->getDispatcher(m_signal.data()).data());
    }
    // Loads the session's file and waits for the loader.
    void load()
    {
        dispatcher()->loadOverviewData(m_session.data());
        // The file is read in a thread of its own. A null loaderThread() marks the end of the
        // load, and the retry loop runs the event loop that queued results need. Reading the
        // buffer earlier could find it partly filled.
        QTRY_VERIFY(dispatcher()->loaderThread() == nullptr);
    }

    // Owned by hand: created in init() and deleted at the end of cleanup(), which also removes the
    // files on disk.
    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<KyTestPacketSource> m_parent;
    KyReference<KyOverviewTestSignal> m_signal;
    KyReference<KySession> m_session;
    KyReference<KyGraphPresenter> m_presenter;
    // Messages of the project and of the graph, in order of arrival. Tests clear it before the
    // step whose messages they check.
    QStringList m_log;
};

void TestKyGraphOverview::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
    m_parent = new KyTestPacketSource(m_project.data(), m_project->nextObjectID());
    m_project->addDataSource(m_parent.data());
    m_session = kyMakeTestSession(m_project.data(), QStringLiteral("run1"), { m_parent.data() });
    // Messages from building the project and session would spoil the tests that expect an empty
    // log.
    m_log.clear();
}

void TestKyGraphOverview::cleanup()
{
    // The graph is null if a test stopped before makeGraph() created it.
    if (m_presenter)
        m_presenter->setGraphMode(KyGraphPresenter::RealtimeMode); // stops the loader
    // The objects are released from the graph down to the project, so each goes before what it was
    // built on. The directory follows when nothing uses its files any more.
    m_presenter.reset();
    m_signal.reset();
    m_session.reset();
    m_parent.reset();
    m_project.reset();
    delete m_dir;
    m_dir = nullptr;
}

void TestKyGraphOverview::makeGraph(const QString& key)
{
    m_signal = new KyOverviewTestSignal(m_parent.data(), key);
    // The signal and the graph are constructed directly, so their IDs are assigned here. The
    // graph's ID is part of the overview path and must be set before a path is asked for.
    m_signal->setObjectID(m_project->nextObjectID());
    m_presenter = new KyGraphPresenter(m_project.data(), nullptr, { KyReference<KySource>(m_signal.data()) });
    m_presenter->setObjectID(m_project->nextObjectID());
    connect(m_presenter.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
    // Brings in the overview dispatcher that dispatcher() casts to.
    m_presenter->setGraphMode(KyGraphPresenter::OverviewMode);
    QVERIFY(dispatcher());
}

void TestKyGraphOverview::pythonReadsWrittenFile()
{
    makeGraph(QStringLiteral("[ECU1]Engine.Speed"));
    m_signal->count = 7;
    // Covers a negative time, negative values and a flag above one byte. Record 0 has time -5;
    // record 3 has time 2995, value -7.5 and flags 0x200. Multiples of 2.5 this small are exact in
    // a double, so nothing is lost to rounding.
    m_signal->make = [](int i) { return Value{ 1000 * i - 5, -2.5 * i, i == 3 ? 0x200 : i }; };
    KyTestDialogRunner runner;
    runner.answers << [](QDialog*) { return int(QDialog::Accepted); };
    dispatcher()->regenerateOverviewData(m_session.data());
    // One generation shows exactly one dialog.
    QCOMPARE(runner.titles.size(), 1);

    const QString path = dispatcher()->getOverviewFilePath(m_session.data());
    // The directories are built from the IDs of session, parent source and graph. Only the file
    // name comes from the key, with the brackets percent-encoded and the dot kept.
    QCOMPARE(path, m_dir->path() + QStringLiteral("/graphdata/session") + QString::number(m_session->getObjectID())
                       + QLatin1Char('/') + QString::number(m_parent->getObjectID()) + QStringLiteral("/GRAPH")
                       + QString::number(m_presenter->getObjectID()) + QStringLiteral("/%5BECU1%5DEngine.Speed.data"));
    const QJsonObject file = pythonRead(path);
    QCOMPARE(file.value(QStringLiteral("magic")).toVariant().toLongLong(), KyGraphOverviewFile::Magic);
    QCOMPARE(file.value(QStringLiteral("key")).toString(), QStringLiteral("[ECU1]Engine.Speed"));
    QCOMPARE(file.value(QStringLiteral("rest")).toInt(), 0);
    const QJsonArray records = file.value(QStringLiteral("records")).toArray();
    QCOMPARE(records.size(), 7);
    for (int i = 0; i < 7; ++i) {
        const QJsonArray r = records.at(i).toArray();
        QCOMPARE(r.at(0).toVariant().toLongLong(), qint64(1000 * i - 5));
        QCOMPARE(r.at(1).toDouble(), -2.5 * i);
        QCOMPARE(r.at(2).toInt(), i == 3 ? 0x200 : i);
    }
}

void TestKyGraphOverview::loaderReadsPythonFiles_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the path
    QTest::addColumn<int>("loaded");
    // Files in the old format are expected to load with all flags 0.
    QTest::addColumn<bool>("withFlags");
    QTest::addColumn<QString>("logged");

    QTest::newRow("current format") << QStringList{ "current", "k", "10" } << 10 << true << QString();
    QTest::newRow("old format") << QStringList{ "old", "k", "10" } << 10 << false
                                << "WARNING: old graph format for ";
    // The extra argument cuts the file short. Ten records are still expected and nothing is
    // logged, so an incomplete record at the end is ignored silently.
    QTest::newRow("cut last record dropped") << QStringList{ "current", "k", "10", "13" } << 10 << true << QString();
    QTest::newRow("cut old record dropped") << QStringList{ "old", "k", "5", "9" } << 5 << false
                                            << "WARNING: old graph format for ";
    // The key stored in the file is compared with the graph's signal. On a mismatch nothing is
    // loaded, so the flags column has no effect in this row.
    QTest::newRow("key of another signal") << QStringList{ "current", "other", "10" } << 0 << true
                                           << "ERROR: source-key missmatch, regenerate overview data for graph";
}

void TestKyGraphOverview::loaderReadsPythonFiles()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, loaded);
    QFETCH(bool, withFlags);
    QFETCH(QString, logged);

    makeGraph(QStringLiteral("k"));
    const QString path = dispatcher()->getOverviewFilePath(m_session.data());
    // No generation has run yet, so the directory for the script's file has to be made here.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QVERIFY(pythonWrite(QStringList{ path } + arguments));
    m_log.clear();
    load();
    const QSharedPointer<KyGraphDataBuffer> buffer = dispatcher()->getDataBuffer();
    QCOMPARE(int(buffer->size()), loaded);
    for (int i = 0; i < loaded; ++i) {
        double v = 0;
        // Starts at a value no record has, so a getValue() that leaves it untouched is noticed.
        int flags = -1;
        QVERIFY(buffer->getValue(i, v, flags));
        // Must match what the script writes: record 3 is at 3000 us with value 0.75 and flags
        // 0x200, or 0 in the old format; record 4 is at 4000 us with value 1.0 and no flag.
        QCOMPARE(buffer->getTimeInUs(i), qint64(1000 * i));
        QCOMPARE(v, i / 4.0);
        QCOMPARE(flags, withFlags && i % 3 == 0 ? 0x200 : 0);
    }
    // An empty expectation means no message at all. Otherwise there must be exactly one, so a
    // warning repeated for each record would fail.
    if (logged.isEmpty())
        QVERIFY2(m_log.isEmpty(), qPrintable(m_log.join('\n')));
    else
        QVERIFY2(m_log.size() == 1 && m_log.first().contains(logged), qPrintable(m_log.join('\n')));
}

void TestKyGraphOverview::thinning_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");

    QTest::newRow("10000 values are written whole") << 10000 << 10000 << 10000;
    // About 100000, plus the flagged ones the thinning would drop.
    QTest::newRow("1000000 values give about 100000") << 1000000 << 100000 << 100000 + 1000 + 1;
}

void TestKyGraphOverview::thinning()
{
    QFETCH(int, count);
    QFETCH(int, minimum);
    QFETCH(int, maximum);

    makeGraph(QStringLiteral("k"));
    m_presenter->setMaximumNumberOfSamples(1000); // N = 100000
    // Times spread evenly over the session's recorded time (1 s); every
    // 997th value flagged as a hardware overrun.
    m_signal->count = count;
    // With 10000 values, number 5000 lies at 500000 us; with 1000000 values they are 1 us apart.
    // Flagged are numbers 5, 1002, 1999 and so on.
    m_signal->make = [count](int i) {
        return Value{ qint64(1000000.0 * i / count), double(i), i % 997 == 5 ? 0x200 : 0 };
    };
    // The times above are spread over exactly one second, so the session has to be that long.
    QCOMPARE(m_session->getRecordedEndTimeInUs(), qint64(1000000));
    KyTestDialogRunner runner;
    runner.answers << [](QDialog*) { return int(QDialog::Accepted); };
    dispatcher()->regenerateOverviewData(m_session.data());

    const QJsonArray records =
        pythonRead(dispatcher()->getOverviewFilePath(m_session.data())).value(QStringLiteral("records")).toArray();
    QVERIFY2(records.size() >= minimum && records.size() <= maximum, qPrintable(QString::number(records.size())));
    QCOMPARE(records.first().toArray().at(1).toDouble(), 0.0); // the first value always
    int flagged = 0;
    for (const QJsonValue& r : records)
        flagged += r.toArray().at(2).toInt() == 0x200;
    // Counted by the same rule that made the values: 11 flagged among 10000 and 1004 among
    // 1000000.
    int expectedFlagged = 0;
    for (int i = 0; i < count; ++i)
        expectedFlagged += i % 997 == 5;
    QCOMPARE(flagged, expectedFlagged); // none dropped
    // The last record need not be the very last value, but it must come from the final 0.1
    // percent: above 999000 of 1000000. A file that ended early would fail here.
    QCOMPARE(records.last().toArray().at(1).toDouble() > count * 0.999, true);
}

void TestKyGraphOverview::hostileKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("fileName");

    // A slash becomes %2F, so the key can no longer name a directory. Dots inside a longer name
    // stay as they are.
    QTest::newRow("../x") << "../x" << "..%2Fx.data";
    QTest::newRow("deep ../") << "../../../../victim" << "..%2F..%2F..%2F..%2Fvictim.data";
    QTest::newRow("a/b") << "a/b" << "a%2Fb.data";
    // A key made up only of dots has them encoded too, since "." and ".." are directory names.
    QTest::newRow("..") << ".." << "%2E%2E.data";
    QTest::newRow(".") << "." << "%2E.data";
    QTest::newRow("backslash and space") << "a\\b c" << "a%5Cb%20c.data";
    const QString longKey(300, QLatin1Char('s'));
    // No exact name is expected; only the length limit is checked. With ".data" the unshortened
    // name would take 305 bytes, more than the 255 that common file systems allow.
    QTest::newRow("300 bytes") << longKey << QString();
}

void TestKyGraphOverview::hostileKeys()
{
    QFETCH(QString, key);
    QFETCH(QString, fileName);

    makeGraph(key);
    // Where the key joined verbatim would point, and a file of the user there.
    const QString graphDir = m_dir->path() + QStringLiteral("/graphdata/session%1/%2/GRAPH%3")
                                                  .arg(m_session->getObjectID())
                                                  .arg(m_parent->getObjectID())
                                                  .arg(m_presenter->getObjectID());
    // cleanPath resolves the "..": four of them lead from the graph's directory up to the
    // temporary directory, so that row points at victim.data there. "../x" ends beside the graph's
    // directory. The remaining keys stay inside it, and no user file is made for them.
    const QString verbatim = QDir::cleanPath(graphDir + QLatin1Char('/') + key + QStringLiteral(".data"));
    const bool outside = !verbatim.startsWith(graphDir + QLatin1Char('/'));
    if (outside) {
        QVERIFY(QDir().mkpath(QFileInfo(verbatim).absolutePath()));
        QFile victim(verbatim);
        QVERIFY(victim.open(QIODevice::WriteOnly));
        // The file is closed at the end of this block, so its content is on disk before the
        // overview is generated.
        victim.write("precious");
    }

    m_signal->count = 3;
    m_signal->make = [](int i) { return Value{ 300000 * i, double(i), 0 }; };
    KyTestDialogRunner runner;
    runner.answers << [](QDialog*) { return int(QDialog::Accepted); };
    // Making the session current generates the file, so the dialog answer has to be queued by now.
    m_project->setCurrentSession(m_session.data());
    const QString path = dispatcher()->getOverviewFilePath(m_session.data());
    QCOMPARE(QFileInfo(path).absolutePath(), graphDir);
    if (!fileName.isEmpty())
        QCOMPARE(QFileInfo(path).fileName(), fileName);
    // Leaves at most 200 bytes in front of ".data". The size is taken in UTF-8 because file
    // systems commonly limit bytes, not characters.
    QVERIFY(QFileInfo(path).fileName().toUtf8().size() <= 205);
    QVERIFY(QFile::exists(path));
    load();
    QCOMPARE(int(dispatcher()->getDataBuffer()->size()), 3);

    // The session's log file of the parent leaves the project: the overview
    // file goes, nothing else.
    emit m_project->componentRemoved(m_session->getLogDataFileList().first().data());
    QVERIFY(!QFile::exists(path));
    QCOMPARE(int(dispatcher()->getDataBuffer()->size()), 0);
    if (outside) {
        QFile victim(verbatim);
        QVERIFY(victim.open(QIODevice::ReadOnly));
        // Unchanged content shows that neither writing the overview nor removing it reached the
        // file at the verbatim path.
        QCOMPARE(victim.readAll(), QByteArray("precious"));
    }
}

void TestKyGraphOverview::cancelLeavesNoFile()
{
    makeGraph(QStringLiteral("k"));
    m_signal->count = 3;
    KyTestDialogRunner runner;
    runner.answers << [](QDialog*) { return int(QDialog::Accepted); };
    // Leaves a complete file behind, so that the cancelled run has an old one to remove.
    dispatcher()->regenerateOverviewData(m_session.data());
    const QString path = dispatcher()->getOverviewFilePath(m_session.data());
    QVERIFY(QFile::exists(path));

    // Regenerating 20,000,000 values, cancelled in the dialog at once: the old
    // file no longer matches and goes, no partial file appears.
    m_signal->count = 20000000;
    m_log.clear();
    QElapsedTimer clock;
    clock.start();
    runner.answers << [](QDialog* d) {
        // Clicks the first push button found in the progress dialog, as a user would.
        d->findChild<QPushButton*>()->click(); // "Cancel"
        return int(QDialog::Rejected);
    };
    dispatcher()->regenerateOverviewData(m_session.data());
    // The limit shows that cancelling ends the work early instead of going through all 20000000
    // values first.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!QFile::exists(path));
    // Checks the whole directory, so a partial file under another name would be found too.
    QVERIFY(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).isEmpty());
    // Logged from the update thread: it arrives queued.
    QTRY_VERIFY2(!m_log.filter(QStringLiteral("WARNING: overview generation cancelled")).isEmpty(),
                 qPrintable(m_log.join('\n')));
    load(); // nothing to show
    QCOMPARE(int(dispatcher()->getDataBuffer()->size()), 0);
}

void TestKyGraphOverview::emptySessionGivesHeaderOnly()
{
    makeGraph(QStringLiteral("k"));
    // The signal still offers five values, but a session that ends at 0 has no time span to take
    // them from, and no record is written.
    m_session->setEndTimeInUs(0);
    QCOMPARE(m_session->getEndTimeInUs(), qint64(0));
    m_signal->count = 5;
    KyTestDialogRunner runner;
    runner.answers << [](QDialog*) { return int(QDialog::Accepted); };
    dispatcher()->regenerateOverviewData(m_session.data());
    const QString path = dispatcher()->getOverviewFilePath(m_session.data());
    // 14 bytes: magic, key length and the one UTF-16 unit of "k". Such a file must load as an
    // empty graph without a log message, unlike a file with the wrong key.
    QCOMPARE(QFileInfo(path).size(), qint64(8 + 4 + 2));
    load();
    QCOMPARE(int(dispatcher()->getDataBuffer()->size()), 0);
    QVERIFY2(m_log.isEmpty(), qPrintable(m_log.join('\n')));
}

void TestKyGraphOverview::regeneration()
{
    // 8-byte magic, key length and the key "k" in UTF-16, then 20 bytes a record.
    auto fileSize = [](int records) { return qint64(8 + 4 + 2 + 20 * records); };
    makeGraph(QStringLiteral("k"));
    KyTestDialogRunner runner;
    // Three generations are expected below: the change of session, the menu entry and the new
    // maximum. One answer is spare.
    for (int i = 0; i < 4; ++i)
        runner.answers << [](QDialog*) { return int(QDialog::Accepted); };
    m_signal->count = 3;
    // Even 400 values end at 798 ms, within the one-second session.
    m_signal->make = [](int i) { return Value{ 2000 * i, double(i), 0 }; }; // 2 ms apart
    m_project->setCurrentSession(m_session.data()); // generated (shown only with a window)
    const QString path = dispatcher()->getOverviewFilePath(m_session.data());
    QCOMPARE(QFileInfo(path).size(), fileSize(3));

    // The menu entry writes the file anew from the session.
    m_signal->count = 5;
    // The entry is taken by position, so its text is checked before it is triggered.
    QAction* entry = m_presenter->actions(nullptr).last();
    QCOMPARE(entry->text(), QStringLiteral("Re-generate overview"));
    QVERIFY(entry->isEnabled());
    entry->trigger();
    QCOMPARE(QFileInfo(path).size(), fileSize(5));

    // A new maximum number of samples (it sets the thinning) regenerates
    // after a pause.
    m_signal->count = 400;
    m_presenter->setMaximumNumberOfSamples(50);
    // Still the old size directly after the call: the regeneration is delayed, not run inside the
    // setter.
    QCOMPARE(QFileInfo(path).size(), fileSize(5));
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(path).size(), fileSize(400), 5000);

    // Not while the project runs: the entry is off and nothing is written.
    m_signal->count = 7;
    const qint64 size = QFileInfo(path).size();
    m_project->setCurrentState(KyProject::Armed);
    QVERIFY(!entry->isEnabled());
    // Called directly because the disabled entry would block the way in. The slot itself has to
    // refuse while the project is not idle.
    m_presenter->onRegenerateOverviewData();
    QCOMPARE(QFileInfo(path).size(), size);
    // Puts the project back to Idle before cleanup() takes it apart.
    m_project->setCurrentState(KyProject::Idle);
}

QTEST_MAIN(TestKyGraphOverview)
#include "tst_kygraphoverview.moc"
