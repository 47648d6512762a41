#include <QtTest/QtTest>

#include "kydata.h"
#include "kydatasourceiterator.h"
#include "kylogdatafile.h"
#include "kyqueue.h"
#include "kyreference.h"
#include "kytestclock.h"
#include "kytestpacketsource.h"
#include "kytestsqlsource.h"
#include "kytimer.h"
#include "sqlitefile.h"
#include "sqltestrecord.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtScript/QScriptValue>
#include <QtSql/QSqlDatabase>

#include <atomic>
#include <memory>

#include <sqlite3.h>

Q_DECLARE_METATYPE(QVector<qint64>)

namespace {

KyTestSQLData* row(const KyReference<KyData>& data)
{
    return data && data->getTypeID() == KyTestSQLData::TypeId ? static_cast<KyTestSQLData*>(data.data()) : nullptr;
}

qint64 timeOf(const KyReference<KyData>& data)
{
    return data ? data->getTimeStampInUs() : -1;
}

} // namespace

// Recording through the store thread, read back with the SQLite library;
// playback, seek cursors, break, clone and the last time stamp on real files.
class TestKyGenericSQLSource : public KySqlTestFixture
{
    Q_OBJECT

private slots:
    void init() { initSql(); }
    void cleanup() { cleanupSql(); }

    void recordsTableRowsAndIndexes_data();
    void recordsTableRowsAndIndexes();
    void recordsFramesOfParentSource();
    void storeFailureStopsStoring_data();
    void storeFailureStopsStoring();
    void breakRecordStartsNewDatabase();
    void breakRecordWhileProducing();
    void seekPositionsCursors_data();
    void seekPositionsCursors();
    void seekWithoutTable();
    void playbackFollowsClock();
    void playbackStopAndLateData();
    void playbackQueryFails();
    void cloneKeepsRange();
    void cloneFailures();
    void lastTimeStamp();
    void readsFromReadOnlyStorage();
};

void TestKyGenericSQLSource::recordsTableRowsAndIndexes_data()
{
    QTest::addColumn<qint64>("preTrigger");
    QTest::addColumn<QVector<qint64>>("armed");    // data before the start (clock at 10 s)
    QTest::addColumn<int>("live");                 // rows after the start, 1 ms apart from 10 s
    QTest::addColumn<QVector<qint64>>("expected"); // stored time_stamps
    QTest::addColumn<bool>("direct");              // rows bound straight on SQLite

    const QVector<qint64> armed{7000000, 8500000, 9000000, 9900000};
    const QVector<qint64> windowed{500000, 1000000, 1900000};
    for (const bool direct : {false, true}) {
        const char* how = direct ? ", direct" : "";
        // Without a window only the newest armed datum is kept, and the start
        // drops it as older than the start. 300 rows span several batches.
        QTest::addRow("no window%s", how) << qint64(0) << armed << 300 << kyTimes(300, 0, 1000) << direct;
        // A 2 s window keeps what arrived from 8 s on; the time line starts at 8 s.
        QTest::addRow("2 s window%s", how) << qint64(2000000) << armed << 300
                                           << (windowed + kyTimes(300, 2000000, 1000)) << direct;
        // Window data are kept even when nothing arrives after the start.
        QTest::addRow("window only%s", how) << qint64(2000000) << armed << 0 << windowed << direct;
    }
    QTest::newRow("no data at all") << qint64(0) << QVector<qint64>() << 0 << QVector<qint64>() << false;
}

void TestKyGenericSQLSource::recordsTableRowsAndIndexes()
{
    QFETCH(qint64, preTrigger);
    QFETCH(QVector<qint64>, armed);
    QFETCH(int, live);
    QFETCH(QVector<qint64>, expected);
    QFETCH(bool, direct);

    KyReference<KyTestClock> clock(new KyTestClock);
    clock->setNow(10000000);
    m_src->setPreTriggerTimeInUs(preTrigger);
    m_src->setDirectStore(direct);
    QSignalSpy ready(m_src.data(), &KyDataSource::ready);
    QVERIFY(m_src->prepare(clock.data()));
    QCOMPARE(ready.count(), 1);
    int value = 0;
    for (qint64 t : armed)
        m_src->feed(t, t + 7, QStringLiteral("armed"), value++);
    m_src->waitUntilStored();

    KyReference<KyLogDataFile> file = m_src->newLogFile(m_dir->path(), 1);
    QVERIFY(m_src->record(file.data(), 10000000));
    QCOMPARE(m_src->getPresentationTimeOffsetInUs(), 10000000 - preTrigger);
    for (int i = 0; i < live; ++i)
        m_src->feed(10000000 + i * 1000, i, QStringLiteral("live"), value++);
    m_src->waitUntilStored();
    m_src->stop();
    QVERIFY(m_log.isEmpty());
    // The rows went the way the row asks for.
    QCOMPARE(m_src->directRowCount(), direct ? expected.size() : 0);

    // A closed recording is the one database file.
    const QString path = file->getPathAndFileName();
    QVERIFY(path.endsWith(QStringLiteral(".db")));
    QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));

    SqliteFile db(path);
    QVERIFY2(db.isOpen(), qPrintable(db.error()));
    QCOMPARE(db.column("PRAGMA integrity_check"), QVariantList{QStringLiteral("ok")});
    QCOMPARE(db.rows("SELECT name, lower(type), pk FROM pragma_table_info('log_data') ORDER BY cid"),
             (QList<QVariantList>{{QStringLiteral("id"), QStringLiteral("integer"), qint64(1)},
                                  {QStringLiteral("time_stamp"), QStringLiteral("int"), qint64(0)},
                                  {QStringLiteral("device_time_stamp"), QStringLiteral("int"), qint64(0)},
                                  {QStringLiteral("name"), QStringLiteral("text"), qint64(0)},
                                  {QStringLiteral("value"), QStringLiteral("int"), qint64(0)}}));
    QCOMPARE(db.rows("SELECT name, sql FROM sqlite_master WHERE type = 'index' ORDER BY name"),
             (QList<QVariantList>{
                 {QStringLiteral("device_time_stamp_i"), QStringLiteral("CREATE INDEX device_time_stamp_i ON log_data(device_time_stamp)")},
                 {QStringLiteral("name_i"), QStringLiteral("CREATE INDEX name_i ON log_data(name)")},
                 {QStringLiteral("time_stamp_i"), QStringLiteral("CREATE INDEX time_stamp_i ON log_data(time_stamp)")}}));

    // Rows in arrival order, time stamps on the recording's time line, the
    // other columns as fed.
    const QList<QVariantList> rows = db.rows("SELECT id, time_stamp, device_time_stamp, name, value FROM log_data ORDER BY id");
    QVariantList times;
    for (const QVariantList& r : rows)
        times << r.at(1);
    QVariantList expectedTimes;
    for (qint64 t : expected)
        expectedTimes << t;
    QCOMPARE(times, expectedTimes);
    const int kept = expected.size() - live; // armed data that made it
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantList& r = rows.at(i);
        QCOMPARE(r.at(0).toLongLong(), qint64(i + 1));
        const bool isArmed = i < kept;
        QCOMPARE(r.at(3).toString(), isArmed ? QStringLiteral("armed") : QStringLiteral("live"));
        QCOMPARE(r.at(4).toLongLong(), qint64(isArmed ? armed.size() - kept + i : armed.size() + i - kept));
        QCOMPARE(r.at(2).toLongLong(), isArmed ? armed.at(armed.size() - kept + i) + 7 : qint64(i - kept));
    }
}

void TestKyGenericSQLSource::recordsFramesOfParentSource()
{
    // The packet source delivers CAN frames to its listeners; the SQL source
    // decodes each into a row.
    KyReference<KyTestPacketSource> parent(new KyTestPacketSource);
    KyReference<KyTestSQLSource> src(new KyTestSQLSource(nullptr, parent.data()));
    src->setFrameName(0x100, QStringLiteral("it's \"quoted\""));
    QCOMPARE(src->getParentSource().data(), static_cast<KySource*>(parent.data()));

    KyReference<KyTestClock> clock(new KyTestClock);
    parent->setDrivenClock(clock.data());
    parent->addPause();
    parent->addFrames(40, 1000, 1000);
    QVERIFY(parent->prepare(clock.data()));
    QVERIFY(src->prepare(clock.data()));
    QVERIFY(parent->waitUntilPaused(3000));
    KyReference<KyLogDataFile> file = src->newLogFile(m_dir->path(), 2);
    QVERIFY(src->record(file.data(), 0));
    parent->resume();
    QVERIFY(parent->waitUntilConsumed(3000));
    QTRY_COMPARE_WITH_TIMEOUT(SqliteFile(file->getPathAndFileName()).column("SELECT count(*) FROM log_data"),
                              QVariantList{qint64(40)}, 5000);
    src->stop();
    parent->stop();
    parent->waitForIdle();

    SqliteFile db(file->getPathAndFileName());
    const QList<QVariantList> rows = db.rows("SELECT time_stamp, name, value FROM log_data ORDER BY id");
    QCOMPARE(rows.size(), 40);
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows.at(i), (QVariantList{qint64(1000 + i * 1000), QStringLiteral("it's \"quoted\""), qint64(i)}));
}

void TestKyGenericSQLSource::storeFailureStopsStoring_data()
{
    QTest::addColumn<bool>("direct");
    QTest::newRow("query") << false;
    QTest::newRow("direct") << true;
}

void TestKyGenericSQLSource::storeFailureStopsStoring()
{
    // A datum that cannot be stored is reported once, with one abort(), and
    // ends the storing; the rows stored before it stay.
    QFETCH(bool, direct);
    m_src->setDirectStore(direct);
    KyReference<KyTestClock> clock(new KyTestClock);
    QSignalSpy aborted(m_src.data(), &KyDataSource::abort);
    QVERIFY(m_src->prepare(clock.data()));
    KyReference<KyLogDataFile> file = m_src->newLogFile(m_dir->path(), 1);
    QVERIFY(m_src->record(file.data(), 0));
    for (int i = 0; i < 3; ++i)
        m_src->feed(i * 1000, i, QStringLiteral("good"), i);
    m_src->waitUntilStored();
    for (int i = 0; i < 20; ++i)
        m_src->feedDatum(new ForeignData(10000 + i * 1000));
    m_src->feed(40000, 40, QStringLiteral("late"), 40);
    m_src->waitUntilStored();
    m_src->stop();
    QCoreApplication::processEvents();

    QCOMPARE(aborted.count(), 1);
    QCOMPARE(m_log.filter(QStringLiteral("ERROR: failed to store data in DB")).size(), 1);
    QCOMPARE(m_src->directRowCount(), direct ? 3 : 0);
    QCOMPARE(SqliteFile(file->getPathAndFileName()).column("SELECT name FROM log_data ORDER BY id"),
             (QVariantList{QStringLiteral("good"), QStringLiteral("good"), QStringLiteral("good")}));
}

void TestKyGenericSQLSource::breakRecordStartsNewDatabase()
{
    KyReference<KyTestClock> clock(new KyTestClock);
    QVERIFY(m_src->prepare(clock.data()));
    KyReference<KyLogDataFile> first = m_src->newLogFile(m_dir->path(), 1);
    KyReference<KyLogDataFile> second = m_src->newLogFile(m_dir->path(), 2);
    QVERIFY(m_src->record(first.data(), 0));
    for (qint64 t : kyTimes(5, 0, 1000000))
        m_src->feed(t, t, QStringLiteral("first"), t);
    m_src->waitUntilStored();

    QVERIFY(m_src->breakRecord(second.data(), 5000000));
    QCOMPARE(m_src->getPresentationTimeOffsetInUs(), qint64(5000000));
    for (qint64 t : kyTimes(3, 5000000, 1000000))
        m_src->feed(t, t, QStringLiteral("second"), t);
    m_src->waitUntilStored();

    // With a null file the break only re-arms: nothing more is recorded.
    QVERIFY(m_src->breakRecord(nullptr, 9000000));
    m_src->feed(9000000, 0, QStringLiteral("lost"), 0);
    m_src->waitUntilStored();
    m_src->stop();

    QCOMPARE(SqliteFile(first->getPathAndFileName()).column("SELECT time_stamp FROM log_data ORDER BY id"),
             (QVariantList{qint64(0), qint64(1000000), qint64(2000000), qint64(3000000), qint64(4000000)}));
    // A datum of the break time is stored at 0 in the new database.
    QCOMPARE(SqliteFile(second->getPathAndFileName()).rows("SELECT time_stamp, value FROM log_data ORDER BY id"),
             (QList<QVariantList>{{qint64(0), qint64(5000000)},
                                  {qint64(1000000), qint64(6000000)},
                                  {qint64(2000000), qint64(7000000)}}));
    QVERIFY(m_log.isEmpty());
}

void TestKyGenericSQLSource::breakRecordWhileProducing()
{
    // A producer queueing flat out (the queue is full most of the time)
    // while the recording is split again and again: each split replaces the
    // store thread and its queue under the producer's feet. A queue deleted
    // under a waiting producer may also hang the split; the watchdog turns
    // that into a failure.
    const KyTestWatchdog watchdog(10000, "breakRecord or the producer hangs");
    KyReference<KyTestClock> clock(new KyTestClock);
    QVERIFY(m_src->prepare(clock.data()));
    QVector<KyReference<KyLogDataFile>> files{m_src->newLogFile(m_dir->path(), 1)};
    QVERIFY(m_src->record(files.last().data(), 0));
    std::atomic<bool> done{false};
    std::atomic<qint64> fed{0};
    std::unique_ptr<QThread> producer(QThread::create([&] {
        for (qint64 i = 0; !done.load(); ++i) {
            m_src->feed(i, i, QStringLiteral("row"), i);
            fed.store(i + 1);
        }
    }));
    producer->start();
    QElapsedTimer elapsed;
    elapsed.start();
    for (int split = 1; elapsed.elapsed() < 1500; ++split) {
        // Every other split goes on into a new file, the others only re-arm.
        KyLogDataFile* next = nullptr;
        if (split % 2 == 0) {
            files << m_src->newLogFile(m_dir->path(), quint64(files.size() + 1));
            next = files.last().data();
        }
        QVERIFY(m_src->breakRecord(next, fed.load()));
    }
    done.store(true);
    // A producer left waiting on a queue that went away never comes back.
    QVERIFY2(producer->wait(10000), "the producer hangs in a deleted queue");
    m_src->stop();

    QVERIFY(files.size() > 2);
    qint64 stored = 0;
    for (const KyReference<KyLogDataFile>& file : files) {
        SqliteFile db(file->getPathAndFileName());
        QCOMPARE(db.column("PRAGMA integrity_check"), QVariantList{QStringLiteral("ok")});
        stored += db.column("SELECT count(*) FROM log_data").value(0).toLongLong();
    }
    QVERIFY(stored > 0);
    QVERIFY(m_log.isEmpty());
}

void TestKyGenericSQLSource::seekPositionsCursors_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<int>("index");
    QTest::addColumn<qint64>("expected"); // time, -1 for null

    // Rows at 1 s, 2 s ... 10 s.
    QTest::newRow("0 at a row") << qint64(5000000) << 0 << qint64(5000000);
    QTest::newRow("1 after it") << qint64(5000000) << 1 << qint64(6000000);
    QTest::newRow("-1 before it") << qint64(5000000) << -1 << qint64(4000000);
    QTest::newRow("5 last row") << qint64(5000000) << 5 << qint64(10000000);
    QTest::newRow("6 past the end") << qint64(5000000) << 6 << qint64(-1);
    QTest::newRow("-4 first row") << qint64(5000000) << -4 << qint64(1000000);
    QTest::newRow("-5 before the first") << qint64(5000000) << -5 << qint64(-1);
    QTest::newRow("0 between rows") << qint64(5500000) << 0 << qint64(5000000);
    QTest::newRow("1 between rows") << qint64(5500000) << 1 << qint64(6000000);
    QTest::newRow("0 before all") << qint64(0) << 0 << qint64(-1);
    QTest::newRow("1 before all") << qint64(0) << 1 << qint64(1000000);
    QTest::newRow("0 after all") << qint64(20000000) << 0 << qint64(10000000);
}

void TestKyGenericSQLSource::seekPositionsCursors()
{
    QFETCH(qint64, position);
    QFETCH(int, index);
    QFETCH(qint64, expected);

    KyReference<KyLogDataFile> file = m_src->newLogFile(m_dir->path(), 1);
    kyRecordRows(m_src.data(), file.data(), kyTimes(10, 1000000, 1000000));
    QVERIFY(!m_src->getData(0)); // before the first seek

    QSignalSpy start(m_src.data(), &KySource::startSeek);
    QSignalSpy end(m_src.data(), &KySource::endSeek);
    QSignalSpy post(m_src.data(), &KyGenericSQLSource::postSeekToPosition);
    QVERIFY(m_src->seekToPosition(file.data(), position));
    QCOMPARE(start.count(), 1);
    QCOMPARE(end.count(), 1);
    QCOMPARE(post.count(), 1);
    QCOMPARE(post.at(0).at(0).toLongLong(), position);

    const KyReference<KyData> data = m_src->getData(index);
    QCOMPARE(timeOf(data), expected);
    if (data) {
        QCOMPARE(row(data)->deviceTime, expected + 7);
        QCOMPARE(row(data)->value, expected / 1000000 - 1);
    }
    m_src->stop();
    QVERIFY(!m_src->getData(0)); // the cursors go with the connection
}

void TestKyGenericSQLSource::seekWithoutTable()
{
    // A missing file is reported and not created, so that the session
    // change still finds it missing and rebuilds it.
    KyReference<KyLogDataFile> file = m_src->newLogFile(m_dir->path(), 3);
    QSignalSpy post(m_src.data(), &KyGenericSQLSource::postSeekToPosition);
    QVERIFY(!m_src->seekToPosition(file.data(), 1000));
    QCOMPARE(m_log.last(), QStringLiteral("(Test SQL source) ERROR: failed to open ") + file->getPathAndFileName()
                               + QStringLiteral(" - file does not exist"));
    QVERIFY(!QFile::exists(file->getPathAndFileName()));

    // An empty file has no table.
    QVERIFY(kyTouch(file->getPathAndFileName()));
    QVERIFY(m_src->seekToPosition(file.data(), 1000));
    QCOMPARE(post.count(), 0);
    QVERIFY(!m_src->getData(0));
    QVERIFY(!m_src->getData(1));

    // A file that is no database fails with the driver's message.
    QFile junk(m_dir->path() + QStringLiteral("/junk.db"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(8192, 'x'));
    junk.close();
    KyReference<KyLogDataFile> bad = m_src->newLogFile(m_dir->path(), 4);
    QVERIFY(QFile::rename(junk.fileName(), bad->getPathAndFileName()));
    QVERIFY(!m_src->seekToPosition(bad.data(), 0));
    QVERIFY(!m_log.isEmpty());
    QVERIFY2(m_log.last().contains(QStringLiteral("ERROR: failed to open ")), qPrintable(m_log.last()));
}

void TestKyGenericSQLSource::playbackFollowsClock()
{
    KyReference<KyLogDataFile> file = m_src->newLogFile(m_dir->path(), 1);
    const QVector<qint64> times = kyTimes(6, 0, 40000); // 0 .. 200 ms
    kyRecordRows(m_src.data(), file.data(), times);

    // Playback starts at the seek position.
    QVERIFY(m_src->seekToPosition(file.data(), 40000));
    KyReference<KyQueue> listener(m_src->acquireDataQeue());
    QSignalSpy finished(m_src.data(), &KyDataSource::finish);
    KyReference<KyTimer> clock(new KyTimer);
    clock->setTimeOffsetInUs(40000);
    QVERIFY(m_src->play(KyDataSource::NormalPlayback, clock.data(), file.data()));
    QVERIFY(!m_src->isIdle());

    QVector<qint64> got;
    for (int i = 1; i < times.size(); ++i) {
        KyRefCountingObjBase* object = listener->get(2000);
        QVERIFY(object);
        const KyReference<KyData> data = KyReference<KyData>::adopt(static_cast<KyData*>(object));
        const qint64 now = clock->elapsedInUs();
        got << data->getTimeStampInUs();
        // Never early; late by no more than a busy machine explains.
        QVERIFY2(now >= data->getTimeStampInUs() - 1000, qPrintable(QString::number(now - data->getTimeStampInUs())));
        QVERIFY2(now < data->getTimeStampInUs() + 150000, qPrintable(QString::number(now - data->getTimeStampInUs())));
    }
    QCOMPARE(got, times.mid(1));
    QTRY_COMPARE(finished.count(), 1);
    QTRY_VERIFY(m_src->isIdle());
    m_src->releaseDataQueue(listener);
    m_src->stop();
}

void TestKyGenericSQLSource::playbackStopAndLateData()
{
    KyReference<KyLogDataFile> file = m_src->newLogFile(m_dir->path(), 1);
    kyRecordRows(m_src.data(), file.data(), {0, 10000000});
    QVERIFY(m_src->seekToPosition(file.data(), 0));
    QSignalSpy finished(m_src.data(), &KyDataSource::finish);
    QSignalSpy aborted(m_src.data(), &KyDataSource::abort);

    // A stop wakes a waiting playback at once; finish() still comes.
    KyReference<KyTimer> clock(new KyTimer);
    QVERIFY(m_src->play(KyDataSource::NormalPlayback, clock.data(), file.data()));
    QTest::qWait(50);
    QElapsedTimer timer;
    timer.start();
    m_src->stop();
    QVERIFY(timer.elapsed() < 2000);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(aborted.count(), 0);

    // A datum more than a second late ends the playback with abort().
    KyReference<KyTestClock> late(new KyTestClock);
    late->setNow(5000000);
    QVERIFY(m_src->seekToPosition(file.data(), 0));
    QVERIFY(m_src->play(KyDataSource::NormalPlayback, late.data(), file.data()));
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(aborted.count(), 1);
    QVERIFY(m_log.contains(QStringLiteral("(Test SQL source) To many XRUN's aborting ...")));
    m_src->stop();
}

void TestKyGenericSQLSource::playbackQueryFails()
{
    KyReference<KyLogDataFile> file = m_src->newLogFile(m_dir->path(), 1);
    kyRecordRows(m_src.data(), file.data(), {0, 1000});
    m_src->setFilterCondition(QStringLiteral("AND missing = 1"));
    QSignalSpy finished(m_src.data(), &KyDataSource::finish);
    KyReference<KyTimer> clock(new KyTimer);
    QVERIFY(m_src->play(KyDataSource::NormalPlayback, clock.data(), file.data()));
    QTRY_VERIFY(!m_log.isEmpty());
    QVERIFY2(m_log.at(0).startsWith(QStringLiteral("(Test SQL source) ERROR: failed to retrieve log data: ")),
             qPrintable(m_log.at(0)));
    // No finish(), but the source is idle again.
    QTRY_VERIFY(m_src->isIdle());
    QTest::qWait(20);
    QCOMPARE(finished.count(), 0);
    m_src->stop();
}

void TestKyGenericSQLSource::cloneKeepsRange()
{
    KyReference<KyLogDataFile> file = m_src->newLogFile(m_dir->path(), 1);
    kyRecordRows(m_src.data(), file.data(), kyTimes(11, 0, 1000000));
    KyReference<KyLogDataFile> copy = m_src->newLogFile(m_dir->path(), 2);
    // The source's own connection is open on the file while it is cloned.
    QVERIFY(m_src->seekToPosition(file.data(), 0));
    QVERIFY(m_src->cloneLogData(file.data(), copy.data(), 5000000, 8000000));
    QVERIFY(!QFile::exists(copy->getPathAndFileName() + QStringLiteral("-wal")));

    // Rows 5 s .. 8 s, shifted to begin at 0; id and device time kept.
    QCOMPARE(SqliteFile(copy->getPathAndFileName()).rows("SELECT id, time_stamp, device_time_stamp FROM log_data ORDER BY id"),
             (QList<QVariantList>{{qint64(6), qint64(0), qint64(5000007)},
                                  {qint64(7), qint64(1000000), qint64(6000007)},
                                  {qint64(8), qint64(2000000), qint64(7000007)},
                                  {qint64(9), qint64(3000000), qint64(8000007)}}));
    // The original is untouched and the source still positioned on it.
    QCOMPARE(SqliteFile(file->getPathAndFileName()).column("SELECT count(*) FROM log_data"), QVariantList{qint64(11)});
    QCOMPARE(timeOf(m_src->getData(1)), qint64(1000000));
    m_src->stop();
}

void TestKyGenericSQLSource::cloneFailures()
{
    // A file without tables is copied unchanged.
    KyReference<KyLogDataFile> empty = m_src->newLogFile(m_dir->path(), 1);
    QVERIFY(kyTouch(empty->getPathAndFileName()));
    KyReference<KyLogDataFile> copy = m_src->newLogFile(m_dir->path(), 2);
    QVERIFY(m_src->cloneLogData(empty.data(), copy.data(), 0, 1000));
    QVERIFY(QFile::exists(copy->getPathAndFileName()));

    // A target that cannot be written.
    KyReference<KyLogDataFile> nowhere = m_src->newLogFile(m_dir->path() + QStringLiteral("/missing"), 3);
    QVERIFY(!m_src->cloneLogData(empty.data(), nowhere.data(), 0, 1000));
    QCOMPARE(m_log.last(), QStringLiteral("(Test SQL source) ERROR: failed to copy ") + empty->getPathAndFileName()
                               + QStringLiteral(" -> ") + nowhere->getPathAndFileName());
}

void TestKyGenericSQLSource::lastTimeStamp()
{
    KyReference<KyLogDataFile> file = m_src->newLogFile(m_dir->path(), 1);
    kyRecordRows(m_src.data(), file.data(), {3000, 1000, 7000, 2000});
    qint64 last = -1;
    QVERIFY(m_src->checkAndRecoverLogFile(file.data(), last));
    QCOMPARE(last, qint64(7000));

    // A missing file fails the recovery (the session then drops it) and
    // stays missing.
    KyReference<KyLogDataFile> empty = m_src->newLogFile(m_dir->path(), 2);
    last = -1;
    QVERIFY(!m_src->checkAndRecoverLogFile(empty.data(), last));
    QVERIFY(m_log.last().endsWith(QStringLiteral(" - file does not exist")));
    QVERIFY(!QFile::exists(empty->getPathAndFileName()));

    // Without a table the value stays as it was.
    QVERIFY(kyTouch(empty->getPathAndFileName()));
    QVERIFY(m_src->checkAndRecoverLogFile(empty.data(), last));
    QCOMPARE(last, qint64(-1));
}

void TestKyGenericSQLSource::readsFromReadOnlyStorage()
{
    KyReference<KyLogDataFile> file = m_src->newLogFile(m_dir->path(), 1);
    kyRecordRows(m_src.data(), file.data(), kyTimes(20, 0, 1000));
    const QString path = file->getPathAndFileName();
    // A closed recording is in rollback mode, so readers need nothing beside it.
    QVERIFY(m_src->seekToPosition(file.data(), 0));
    m_src->stop();
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});

    // A recording in write-ahead-log mode (as an older one, or one cut off by
    // a crash) on storage where nothing can be created beside it: "-wal" and
    // "-shm" are taken by folders, which stops root as well as read-only
    // media do.
    {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    QVERIFY(QDir().mkdir(path + QStringLiteral("-wal")));
    QVERIFY(QDir().mkdir(path + QStringLiteral("-shm")));
    const QByteArray before = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    QCOMPARE(before.at(18), char(2)); // write-ahead log

    QVERIFY(m_src->seekToPosition(file.data(), 5000));
    QCOMPARE(timeOf(m_src->getData(1)), qint64(6000));
    qint64 last = 0;
    QVERIFY(m_src->checkAndRecoverLogFile(file.data(), last));
    QCOMPARE(last, qint64(19000));
    {
        KyReference<KyDataSourceIterator> it = m_src->startIterate(file.data());
        QVERIFY(it);
        int rows = 0;
        while (it->nextData())
            ++rows;
        QCOMPARE(rows, 20);
    }
    QVERIFY(m_src->seekToPosition(file.data(), 0));
    KyReference<KyQueue> listener(m_src->acquireDataQeue());
    QSignalSpy finished(m_src.data(), &KyDataSource::finish);
    KyReference<KyTestClock> clock(new KyTestClock);
    clock->setNow(20000);
    QVERIFY(m_src->play(KyDataSource::NormalPlayback, clock.data(), file.data()));
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(int(listener->elementCount()), 20); // every row from the seek position on
    m_src->releaseDataQueue(listener);
    m_src->stop();
    QVERIFY2(m_log.isEmpty(), qPrintable(m_log.join(QLatin1Char('\n'))));

    // Nothing was changed.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll() == before);
}

QTEST_GUILESS_MAIN(TestKyGenericSQLSource)
#include "tst_kygenericsqlsource.moc"
