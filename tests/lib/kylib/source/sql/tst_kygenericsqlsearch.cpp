/*
 * Runs searches and database rebuilds on real SQLite files in temporary folders and compares the
 * outcome row by row. The search test records eight rows, seeks, and collects matches through
 * search(), which turns the source's signals into an ordered list. The two rebuild tests set up a
 * project with a packet source as parent and an SQL source as child, then let a session switch or
 * the first action of the SQL source fill the database from the packet log. Dialogs open during
 * these calls, so an answer has to be queued in the dialog runner beforehand.
 */
#include <QtTest/QtTest>

#include "kylogdatafile.h"
#include "kyreference.h"
#include "kysession.h"
#include "kytestclock.h"
#include "kytestdialogrunner.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"
#include "kytestprojectsession.h"
#include "kytestsearchfilter.h"
#include "kytestsqlsource.h"
#include "sqlitefile.h"
#include "sqltestrecord.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtWidgets/QAction>

// The search thread over a recorded database, and the rebuilding of a
// missing database from the parent source's packet log.
class TestKyGenericSQLSearch : public QObject
{
    Q_OBJECT

    struct Found
    {
        // Time stamp of the matching row, on the same scale as the seek position.
        qint64 time;
        QString text;
    };

    // Runs a search and collects what the source reports, in order.
    bool search(KyTestSQLSource* src, KyLogDataFile* file, const QString& text, QList<Found>& found,
                bool* aborted = nullptr)
    {
        // Both spies exist before the search starts, so even an immediate end or abort is counted.
        QSignalSpy ended(src, &KyDataSource::endSearch);
        QSignalSpy abortedSpy(src, &KyDataSource::searchAborted);
        QObject receiver;
        // The queued connection runs the lambda in the thread of receiver, which is the test's
        // own, so found needs no lock. When receiver goes out of scope the connection ends, and no
        // late match can write to the caller's list.
        connect(src, &KyDataSource::match, &receiver,
                [&found](KyDataSource*, qlonglong t, QString s) { found.append({t, s}); }, Qt::QueuedConnection);
        if (!src->startSearch(KySourceSearchFilter::FreeTextSearch, false, file, text))
            return false;
        // Either outcome ends the wait. After five seconds without one the helper returns false
        // and leaves aborted unwritten.
        if (!QTest::qWaitFor([&] { return ended.count() + abortedSpy.count() > 0; }, 5000))
            return false;
        // The spies count directly in the emitting thread, while matches wait in this thread's
        // event queue. Without this call the last matches could be missing from found.
        QCoreApplication::processEvents();
        if (aborted)
            *aborted = abortedSpy.count() > 0;
        return true;
    }

private slots:
    // Runs after each test function, when its local references are gone. A connection name still
    // registered then means that a source or a reader did not close its database.
    void cleanup() { QCOMPARE(QSqlDatabase::connectionNames(), QStringList()); }

    // Rows from the last seek position on; a row that both the text and a
    // filter match is reported twice; a failing query aborts.
    void searchesRecordedDatabase()
    {
        QTemporaryDir dir;
        KyReference<KyTestSQLSource> src(new KyTestSQLSource);
        QStringList log;
        connect(src.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        KyReference<KyLogDataFile> file = src->newLogFile(dir.path(), 1);
        kyRecordRows(src.data(), file.data(), kyTimes(8, 1000, 1000),
                     {"speed", "rpm", "speed", "gear", "rpm", "speed", "gear", "speed"});
        // The filter accepts values divisible by 3, whatever the name of the row, so its hits are
        // independent of the text search.
        KyReference<KyTestSearchFilter> filter(new KyTestSearchFilter(QStringLiteral("gear"),
            [](KyData* d, const QString&) { return d->getTypeID() == KyTestSQLData::TypeId
                && static_cast<KyTestSQLData*>(d)->value % 3 == 0; }));
        src->addSearchFilter(filter.data());

        // The seek position is inclusive: the row at 3000 is part of the result, those at 1000 and
        // 2000 are not.
        QVERIFY(src->seekToPosition(file.data(), 3000));
        QList<Found> found;
        // The upper-case text has to find the lower-case names, so matching ignores case. Text
        // hits arrive with an empty string, filter hits with the filter's name and the search
        // text.
        QVERIFY(search(src.data(), file.data(), QStringLiteral("SPEED"), found));
        QStringList got;
        for (const Found& f : found)
            got << QStringLiteral("%1 %2").arg(f.time).arg(f.text);
        // Rows 2..7 (times 3000..8000): speed at 3000, 6000, 8000; value % 3
        // == 0 at rows 3 and 6 (4000, 7000).
        QCOMPARE(got, QStringList({"3000 ", "4000 gear: SPEED", "6000 ", "7000 gear: SPEED", "8000 "}));
        // One search starts and stops the filter once, not once per row.
        QCOMPARE(filter->starts(), 1);
        QCOMPARE(filter->stops(), 1);

        // From the start: row 0 (speed, value 0) is matched by both.
        QVERIFY(src->seekToPosition(file.data(), 0));
        found.clear();
        QVERIFY(search(src.data(), file.data(), QStringLiteral("speed"), found));
        // Four speed rows (1000, 3000, 6000, 8000) plus three filter hits (1000, 4000, 7000) make
        // 7.
        QCOMPARE(found.size(), 7);
        QCOMPARE(found.at(0).time, 1000);
        QCOMPARE(found.at(1).time, 1000);
        src->removeSearchFilter(filter.data());

        // The unknown column makes the query itself fail. The filter is already removed, so the
        // empty result below concerns the text search alone.
        src->setFilterCondition(QStringLiteral("AND no_such_column = 1"));
        found.clear();
        bool aborted = false;
        QVERIFY(search(src.data(), file.data(), QStringLiteral("speed"), found, &aborted));
        QVERIFY(aborted);
        QVERIFY(found.isEmpty());
        QVERIFY(!log.filter(QStringLiteral("ERROR: failed to retrieve log data: ")).isEmpty());
        src->stop();
    }

    // Switching to a session whose database is missing rebuilds it from the
    // parent's packet log: the same rows as the recorded original.
    void regeneratesMissingDatabase()
    {
        QTemporaryDir dir;
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
        KyReference<KyTestPacketSource> packet(new KyTestPacketSource(project.data(), 7));
        KyReference<KyTestSQLSource> sql(new KyTestSQLSource(project.data(), packet.data(), 9));
        KyReference<KyTestSQLSource> orphan(new KyTestSQLSource(project.data(), nullptr, 11));
        QStringList log;
        connect(sql.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });

        // The order of the sources decides the order of the log files: index 0 is the packet log,
        // index 1 the database.
        KyReference<KySession> session =
            kyMakeTestSession(project.data(), QStringLiteral("run1"), {packet.data(), sql.data()});
        const QVector<qint64> frameTimes = kyTimes(500, 0, 1000);
        KyTestPacketSource::writeLogFile(session->getLogDataFileList().at(0)->getPathAndFileName(), frameTimes);
        KyLogDataFile* dbFile = session->getLogDataFileList().at(1).data();
        // The file is removed under its old name, before the suffix changes; path is read
        // afterwards and holds the final name.
        QFile::remove(dbFile->getPathAndFileName());
        dbFile->setSuffix(QStringLiteral("db"));
        const QString path = dbFile->getPathAndFileName();

        // The original, recorded as the frames arrived.
        {
            KyReference<KyTestClock> clock(new KyTestClock);
            sql->prepare(clock.data());
            QVERIFY(sql->record(dbFile, 0));
            // Names are the frame ids in hex and values count up, so frame 10 gives 0x10a and 10.
            // The rebuild has to decode the same pairs from the packet log.
            for (int i = 0; i < frameTimes.size(); ++i)
                sql->feed(frameTimes[i], frameTimes[i], QStringLiteral("0x") + QString::number(0x100 + i, 16), i);
            sql->waitUntilStored();
            sql->stop();
        }
        // The id only breaks ties between equal time stamps. It is not selected, so the comparison
        // does not depend on how ids were assigned.
        const char* all = "SELECT time_stamp, device_time_stamp, name, value FROM log_data ORDER BY time_stamp, id";
        QList<QVariantList> original;
        {
            // The inner scope closes this reader before the file is deleted below.
            SqliteFile db(path);
            original = db.rows(all);
        }
        QCOMPARE(original.size(), 500);

        QVERIFY(QFile::remove(path));
        KyTestDialogRunner runner;
        // Queued before the session switch because the dialog runs inside that call; exec() lets
        // it run until it closes.
        runner.answers << [](QDialog* d) { return d->exec(); };
        project->setCurrentSession(session.data());
        QCOMPARE(runner.titles, QStringList{"Test SQL source"});
        QVERIFY(QFile::exists(path));
        {
            SqliteFile db(path);
            QCOMPARE(db.rows(all), original);
        }
        QVERIFY(!log.filter(QStringLiteral("Regenerating meta data from Test packets")).isEmpty());
        // Positioned at the session's play position afterwards.
        QVERIFY(sql->getData(1));

        // Regenerating over an existing table starts from an empty database.
        QList<QAction*> actions = sql->actions(nullptr);
        QCOMPARE(actions.first()->text(), QStringLiteral("Regenerate metadata ..."));
        QVERIFY(actions.first()->isEnabled());
        runner.answers << [](QDialog* d) { return d->exec(); };
        // The rebuild is finished when trigger() returns, so the file can be read at once. Rows
        // added to the old ones would give 1000 instead of 500.
        actions.first()->trigger();
        {
            SqliteFile db(path);
            QCOMPARE(db.rows(all), original);
        }
        sql->stop();

        // A source without a parent never regenerates.
        project->setCurrentSession(nullptr);
        project->setCurrentSession(session.data());
        // One dialog came from the first switch and one from the action. Returning to the session
        // adds none, since the database now exists.
        QCOMPARE(runner.titles.size(), 2);
        for (const KyReference<KyLogDataFile>& f : session->getLogDataFileList())
            QVERIFY(f->getSource().data() != orphan.data());

        project->setCurrentSession(nullptr);
        orphan->stop();
        packet->stop();
    }

    // A store failure leaves the source idle with its store thread still
    // running; regenerating then must end that thread, not leak it.
    void regenerateAfterStoreFailure()
    {
        QTemporaryDir dir;
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
        KyReference<KyTestPacketSource> packet(new KyTestPacketSource(project.data(), 7));
        KyReference<KyTestSQLSource> sql(new KyTestSQLSource(project.data(), packet.data(), 9));
        KyReference<KySession> session =
            kyMakeTestSession(project.data(), QStringLiteral("run1"), {packet.data(), sql.data()});
        // Fifty frames, the number of rows expected after each rebuild.
        KyTestPacketSource::writeLogFile(session->getLogDataFileList().at(0)->getPathAndFileName(),
                                         kyTimes(50, 0, 1000));
        KyLogDataFile* dbFile = session->getLogDataFileList().at(1).data();
        dbFile->setSuffix(QStringLiteral("db"));
        KyTestDialogRunner runner;
        runner.answers << [](QDialog* d) { return d->exec(); };
        project->setCurrentSession(session.data()); // builds the missing database
        // Linux lists one folder per thread of the process here, which gives a thread count
        // without help from the source.
        const auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
        // Taken after the first rebuild, so threads that lasted beyond it are part of the
        // baseline.
        const int before = threads();

        KyReference<KyTestClock> clock(new KyTestClock);
        QVERIFY(sql->prepare(clock.data()));
        // The failing recording goes to a separate file and leaves the session's database alone.
        KyReference<KyLogDataFile> other = sql->newLogFile(dir.path(), 30);
        QVERIFY(sql->record(other.data(), 0));
        // A datum of a type the source cannot store makes the store thread fail.
        sql->feedDatum(new ForeignData(1000));
        sql->waitUntilStored();
        QTRY_VERIFY(sql->isIdle());
        // The one extra thread is the store thread, which outlives the failure although the source
        // reports idle.
        QCOMPARE(threads(), before + 1);

        QList<QAction*> actions = sql->actions(nullptr);
        QVERIFY(actions.first()->isEnabled());
        runner.answers << [](QDialog* d) { return d->exec(); };
        actions.first()->trigger();
        QCOMPARE(runner.titles, (QStringList{"Test SQL source", "Test SQL source"}));
        // Exactly 50 rows show that the second rebuild replaced the first; appending would give
        // 100.
        QCOMPARE(SqliteFile(dbFile->getPathAndFileName()).column("SELECT count(*) FROM log_data"),
                 QVariantList{qint64(50)});
        sql->stop();
        // Polled, because the system may list a thread for a moment after it ends. A leaked store
        // thread would keep the count at before + 1.
        QTRY_COMPARE(threads(), before);
        project->setCurrentSession(nullptr);
        packet->stop();
    }
};

// The dialogs and actions need a QApplication, which this macro creates when widgets are in use.
QTEST_MAIN(TestKyGenericSQLSearch)
#include "tst_kygenericsqlsearch.moc"
