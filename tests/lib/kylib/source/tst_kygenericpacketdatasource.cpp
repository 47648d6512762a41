/*
 * Tests a file-backed packet source from end to end: recording, pre-trigger, playback, live
 * playback, seeking, searching, repairing and cloning. KyTestPacketSource plays the device: a test
 * scripts frames, time-outs, errors and pauses, then starts the source, whose worker runs through
 * the script. The usual order is prepare(), wait for a scripted pause, record(), resume(), stop()
 * and waitForIdle(); after that the file is complete and readRecords() decodes it independently of
 * the source's own iterator. Playback tests write a file directly, seek in it and then play,
 * reading what arrives from a KyQueue. File sizes and positions are computed from a 50-byte header
 * and 33-byte records.
 */
#include <QtTest/QtTest>

#include "kycanframedata.h"
#include "kydatasourceiterator.h"
#include "kygenericpacketdatasourcethread.h"
#include "kylogdatafile.h"
#include "kyplaybacktimer.h"
#include "kyqueue.h"
#include "kysourcesearchfilter.h"
#include "kytestclock.h"
#include "kytestpacketsource.h"
#include "kytimer.h"

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAction>
#include <QtXml/QDomDocument>

#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Source = KyReference<KyTestPacketSource>;

// The header of a file written by KyTestPacketSource with its default
// parameters: magic 0x4B59544553544350 (big-endian qint64), header text
// length 38 (bytes, big-endian quint32), "Pelkora test frames" in UTF-16BE.
const QByteArray GoldenHeader = QByteArray::fromHex(
    "4b595445535443500000002600500065006c006b006f00720061002000740065007300740020006600720061006d00650073");

// One stored record reduced to what the tests compare. The time is relative to the log's time
// zero, while the index comes from the payload and so shows lost, doubled or reordered frames.
struct Rec
{
    qint64 time;
    quint32 id;
    quint32 index; // payload bytes 0..3
    quint32 flags;
};

// Every complete record behind the given header size, as stored.
QVector<Rec> readRecords(const QString& path, int headerSize = GoldenHeader.size())
{
    QVector<Rec> out;
    QFile f(path);
    // A file that cannot be opened gives the same empty result as one without records, so a test
    // that cares about the difference must check that the file exists.
    if (!f.open(QIODevice::ReadOnly))
        return out;
    f.seek(headerSize);
    QDataStream s(&f);
    s.setVersion(12);
    // A torn record at the end is left out: with 17 bytes behind the last complete record, 17 < 33
    // ends the loop.
    while (f.size() - f.pos() >= KyTestPacketSource::RecordSize) {
        KyReference<KyCANFrameData> frame(KyCANFrameData::read(s));
        if (!frame)
            break;
        const uchar* d = frame->data();
        // The index is stored with its high byte first: payload 00 00 01 02 gives 1 * 256 + 2 =
        // 258.
        out.append({frame->getTimeStampInUs(), frame->getId(),
                    quint32(d[0]) << 24 | quint32(d[1]) << 16 | quint32(d[2]) << 8 | d[3], frame->getFlags()});
    }
    return out;
}

QVector<qint64> timesOf(const QVector<Rec>& records)
{
    QVector<qint64> t;
    for (const Rec& r : records)
        t.append(r.time);
    return t;
}

// Empties the queue without waiting and returns the time stamps in order of arrival. The records
// are gone afterwards, so a second call sees just those that came in between.
QVector<qint64> drainTimes(KyQueue* queue)
{
    QVector<qint64> times;
    while (KyRefCountingObjBase* o = queue->get(0))
        times.append(KyReference<KyData>::adopt(static_cast<KyData*>(o))->getTimeStampInUs());
    return times;
}

// Records the scripted frames into file: prepare on a driven test clock,
// record from startTime when the script reaches its first pause, then run
// the rest and stop.
void recordScript(KyTestPacketSource* source, KyLogDataFile* file, qint64 startTime)
{
    // The script must hold a pause, or waitUntilPaused() runs into its time-out. A QVERIFY that
    // fails in here leaves this helper alone; the calling test goes on and fails at its own
    // checks.
    KyReference<KyTestClock> clock(new KyTestClock);
    source->setDrivenClock(clock.data());
    QVERIFY(source->prepare(clock.data()));
    QVERIFY(source->waitUntilPaused(5000));
    QVERIFY(source->record(file, startTime));
    source->resume();
    QVERIFY(source->waitUntilConsumed(5000));
    source->stop();
    // stop() alone does not mean that the worker has finished; the file may be read once the
    // source is idle.
    source->waitForIdle();
}

// Matches nothing itself and raises the abort flag on its third call. The count stays readable
// afterwards, so a test can see that the search did not go on asking.
class AbortingFilter : public KySourceSearchFilter
{
public:
    int evaluated = 0;
    const QString getObjectText() override { return QStringLiteral("aborting filter"); }
    void startSearch(SearchType, bool, KySource*) override {}
    bool evaluate(KyData*, const QString&, Qt::CaseSensitivity, QString&, bool& abort) override
    {
        if (++evaluated == 3)
            abort = true;
        return false;
    }
    void stopSearch() override {}
};

} // namespace

// QtTest runs the private slots in the order of their declaration, and a slot ending in _data
// fills the table for the test of the same name, which then runs once per row. The class has no
// fields and no init(): each test builds its own source and, where it needs files, its own
// temporary directory.
class TestKyGenericPacketDataSource : public QObject
{
    Q_OBJECT

private slots:
    void recordAndReadBack();
    void preTrigger_data();
    void preTrigger();
    void preTriggerBacklogDrains();
    void frameStampedBeforeStart_data();
    void frameStampedBeforeStart();
    void breakRecord_data();
    void breakRecord();
    void refusesUnsafeSuffix_data();
    void refusesUnsafeSuffix();
    void captureErrors_data();
    void captureErrors();
    void overrunMarksNextRecord();
    void playbackFollowsClock_data();
    void playbackFollowsClock();
    void stopThenPlayKeepsPendingRecord();
    void livePlayback();
    void livePlaybackRecordsDueTogether_data();
    void livePlaybackRecordsDueTogether();
    void seek_data();
    void seek();
    void search();
    void repair_data();
    void repair();
    void repairAfterKill();
    void clone_data();
    void clone();
    void disableReadySaveLoad();
};

void TestKyGenericPacketDataSource::recordAndReadBack()
{
    // Declared before the source on purpose: locals are destroyed in reverse order, so the source
    // goes before the directory with its files is deleted.
    QTemporaryDir dir;
    Source source(new KyTestPacketSource);
    KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 12);
    QSignalSpy ready(source.data(), &KyDataSource::ready);

    const int n = 1000;
    // The pause comes first so that no frame is captured before record() has been called.
    source->addPause();
    source->addFrames(n, 2000000, 250); // from 2 s on
    recordScript(source.data(), file.data(), 2000000);
    // The source announces itself ready once per capture and is no longer ready after the stop;
    // device set-up and finish must pair up as well.
    QCOMPARE(ready.count(), 1);
    QVERIFY(!source->isReady());
    QCOMPARE(source->setupCount(), 1);
    QCOMPARE(source->finishCount(), 1);

    QCOMPARE(file->getSuffix(), QStringLiteral("tst"));
    // The 12 given to newLogFile() shows up as ID12, and the suffix ends the name.
    QCOMPARE(file->getPathAndFileName(), dir.path() + "/log_data_ID12_S7.tst");
    QFile f(file->getPathAndFileName());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QCOMPARE(bytes.left(GoldenHeader.size()), GoldenHeader);
    // 50 + 1000 * 33 = 33050 bytes; one record more or less, or padding between records, would
    // show here. In the record checked next, 0x1e8480 is the device time 2000000.
    QCOMPARE(bytes.size(), GoldenHeader.size() + n * KyTestPacketSource::RecordSize);
    // First record: time 0 relative to the record start, device time, flags,
    // id 0x100, length 4, payload 00 00 00 00 and 4 zero bytes.
    QCOMPARE(bytes.mid(GoldenHeader.size(), 33).toHex(),
             QByteArray("0000000000000000" "00000000001e8480" "00000000" "00000100" "04" "0000000000000000"));

    const QVector<Rec> records = readRecords(file->getPathAndFileName());
    QCOMPARE(records.size(), n);
    // Frame i was stamped 2000000 + i * 250 and the record starts at 2000000, so i * 250 remains;
    // the last one is 249750.
    for (int i = 0; i < n; ++i) {
        QCOMPARE(records[i].time, qint64(i) * 250);
        QCOMPARE(records[i].index, quint32(i));
    }

    // The iterator yields the same records, with its text naming both sides.
    KyReference<KyDataSourceIterator> it = source->startIterate(file.data());
    // The iterator gets the same log file object, so the count and times below must agree with
    // those decoded by hand above.
    QVERIFY(it);
    QCOMPARE(it->getItemCount(), quint64(n));
    QCOMPARE(it->getObjectText(), QStringLiteral("Test packets - Iterator on: ") + file->getObjectText());
    int count = 0;
    // nextData() returns null at the end, which ends the loop; the count checked afterwards shows
    // that it did not end early.
    while (KyReference<KyData> d = it->nextData())
        QCOMPARE(d->getTimeStampInUs(), qint64(count++) * 250);
    QCOMPARE(count, n);
}

void TestKyGenericPacketDataSource::preTrigger_data()
{
    QTest::addColumn<qint64>("preTrigger");
    QTest::addColumn<int>("firstIndex"); // first frame (10 ms apart) in the file

    // Record start at 500 ms.
    QTest::newRow("none") << qint64(0) << 50;
    // The window opens at 500 - 50 = 450 ms, which is the stamp of frame 45; a frame exactly on
    // the edge belongs to the record.
    QTest::newRow("50 ms") << qint64(50000) << 45;
    // 500 - 900 ms would be negative, so the window is cut at 0 and the record begins with the
    // first frame.
    QTest::newRow("longer than the traffic") << qint64(900000) << 0;
}

void TestKyGenericPacketDataSource::preTrigger()
{
    QFETCH(qint64, preTrigger);
    QFETCH(int, firstIndex);
    QTemporaryDir dir;
    Source source(new KyTestPacketSource);
    KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 1);
    // The window has to be set before recordScript() prepares the source, because the frames it
    // covers arrive before record() is called.
    source->setPreTriggerTimeInUs(preTrigger);
    // Frames 0 to 50 are captured before record(). Even without a pre-trigger, frame 50 at exactly
    // 500 ms has to reach the file although it was already there when the recording began.
    source->addFrames(51, 0, 10000);   // 0 .. 500 ms
    source->addPause();
    source->addFrames(49, 510000, 10000); // 510 .. 990 ms
    recordScript(source.data(), file.data(), 500000);

    // Pre-trigger moves the log's time zero back, but not below 0. For 50 ms it is 450000: 100 -
    // 45 = 55 records, the first at 0 and the last at 990000 - 450000 = 540000.
    const qint64 timeZero = qMax<qint64>(500000 - preTrigger, 0);
    const QVector<Rec> records = readRecords(file->getPathAndFileName());
    QCOMPARE(records.size(), 100 - firstIndex);
    QCOMPARE(records.first().time, firstIndex * 10000 - timeZero);
    QCOMPARE(records.last().time, 990000 - timeZero);
}

void TestKyGenericPacketDataSource::frameStampedBeforeStart_data()
{
    QTest::addColumn<qint64>("preTrigger");
    QTest::addColumn<int>("firstIndex");

    QTest::newRow("none") << qint64(0) << 50;
    QTest::newRow("50 ms") << qint64(50000) << 45;
}

// A frame the device stamped before the record start but handed over after
// record() (it was in flight) lies before the log's time zero: readers skip
// such records, so the file must not hold it either, or a CSV export or a
// replay of the log comes out one frame shorter than the file.
void TestKyGenericPacketDataSource::frameStampedBeforeStart()
{
    QFETCH(qint64, preTrigger);
    QFETCH(int, firstIndex);
    QTemporaryDir dir;
    Source source(new KyTestPacketSource);
    KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 1);
    source->setPreTriggerTimeInUs(preTrigger);
    source->addFrames(51, 0, 10000); // 0 .. 500 ms
    source->addPause();
    // 440 ms lies before the start at 500 ms and also before the 50 ms window that opens at 450
    // ms, so both rows must drop this frame. Its identifier is used by no other frame here.
    source->addFrame(440000, 0x7ff); // in flight at the start (500 ms)
    source->addFrames(49, 510000, 10000);
    recordScript(source.data(), file.data(), 500000);

    const QVector<Rec> records = readRecords(file->getPathAndFileName());
    // The same number as without the late frame: 50 records without a pre-trigger and 55 with 50
    // ms.
    QCOMPARE(records.size(), 100 - firstIndex);
    for (const Rec& r : records) {
        QVERIFY2(r.time >= 0, qPrintable(QString::number(r.time)));
        QVERIFY(r.id != 0x7ff);
    }
    KyReference<KyDataSourceIterator> it = source->startIterate(file.data());
    QVERIFY(it);
    // The announced item count must equal the number of records the iterator really hands out; a
    // skipped record in the file would make the two differ.
    QCOMPARE(it->getItemCount(), quint64(records.size()));
    int count = 0;
    while (it->nextData())
        ++count;
    QCOMPARE(count, records.size());
}

void TestKyGenericPacketDataSource::preTriggerBacklogDrains()
{
    // 40 000 frames in a 3 s window: the backlog goes out 64 per new frame
    // (65 writes each) and completely by the end of the record.
    QTemporaryDir dir;
    Source source(new KyTestPacketSource);
    KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 1);
    // Reaching 3 s back from a start at 2 s covers all 40000 frames, which are stamped 0 to
    // 1999950.
    source->setPreTriggerTimeInUs(3000000);
    source->addFrames(40000, 0, 50);
    source->addPause();
    // Two new frames between the pauses make the amount written so far exact: 2 * (64 + 1) = 130
    // records, or 50 + 130 * 33 = 4340 bytes.
    source->addFrame(2000000, 0x200);
    source->addFrame(2000050, 0x200);
    source->addPause();
    source->addFrames(10, 2000100, 50, 0x300);

    KyReference<KyTestClock> clock(new KyTestClock);
    source->setDrivenClock(clock.data());
    QVERIFY(source->prepare(clock.data()));
    QVERIFY(source->waitUntilPaused(10000));
    QVERIFY(source->record(file.data(), 2000000));
    source->resume();
    // At this pause the script is held, so the file size can settle at a value that does not
    // depend on how fast the worker runs.
    QVERIFY(source->waitUntilPaused(5000));
    // A read's time-out (every 2 ms while paused) flushes the file.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(file->getPathAndFileName()).size(),
                              qint64(GoldenHeader.size() + 2 * 65 * 33), 5000);
    // After the first two frames 40000 - 128 = 39872 old ones are left, and ten more frames take
    // out 640 at most. The rest has to be written when the recording ends.
    source->resume();
    QVERIFY(source->waitUntilConsumed(5000));
    source->stop();
    source->waitForIdle();
    const QVector<Rec> records = readRecords(file->getPathAndFileName());
    // 40000 + 2 + 10 records: neither the backlog nor the new frames may lose any.
    QCOMPARE(records.size(), 40012);
    // The window reaches back before the clock's zero: time zero stays 0.
    QCOMPARE(records.first().time, qint64(0));
    // Later frames queue up behind the backlog, so the newest frame must still be the last record
    // in the file.
    QCOMPARE(records.last().id, quint32(0x300));
}

// The break has to work in both rows: with frames that carry the time past it, and on a bus where
// nothing arrives.
void TestKyGenericPacketDataSource::breakRecord_data()
{
    QTest::addColumn<bool>("traffic");
    QTest::newRow("traffic") << true;
    QTest::newRow("silent bus") << false;
}

void TestKyGenericPacketDataSource::breakRecord()
{
    QFETCH(bool, traffic);
    QTemporaryDir dir;
    Source source(new KyTestPacketSource);
    KyReference<KyLogDataFile> first = source->newLogFile(dir.path(), 1);
    KyReference<KyLogDataFile> second = source->newLogFile(dir.path(), 2);
    source->addPause();
    source->addFrames(50, 0, 1000); // 0 .. 49 ms
    source->addPause();
    if (traffic)
        source->addFrames(50, 50000, 1000, 0x200); // 50 .. 99 ms
    source->addPause();

    KyReference<KyTestClock> clock(new KyTestClock);
    source->setDrivenClock(clock.data());
    // A null file is used here and near the end of the test; the answer depends on whether a
    // recording is running.
    QVERIFY(!source->breakRecord(nullptr, 0)); // not capturing
    QVERIFY(source->prepare(clock.data()));
    QVERIFY(source->waitUntilPaused(5000));
    QVERIFY(source->record(first.data(), 0));
    source->resume();
    QVERIFY(source->waitUntilPaused(5000));
    // The frames so far reach 49 ms, so the break at 55 ms lies ahead: the call is accepted now
    // and carried out later by the worker.
    QVERIFY(source->breakRecord(second.data(), 55000));
    // Not before the clock reached the break, though the paused source's
    // reads time out every 2 ms meanwhile (a silent bus).
    QTest::qWait(50);
    QVERIFY(!QFileInfo::exists(second->getPathAndFileName()));
    // With no frames to carry the time forward, the test moves the clock past the break itself;
    // the worker must notice it after a read that brought nothing.
    if (!traffic)
        clock->setNow(60000); // the bus stays silent while time passes the break
    source->resume();
    QVERIFY(source->waitUntilPaused(5000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(second->getPathAndFileName()), 5000);
    // A null file ends the recording without a successor, while the capture goes on until stop().
    // The call after it finds no recording left to break.
    QVERIFY(source->breakRecord(nullptr, 100000));
    QVERIFY(!source->breakRecord(nullptr, 100000)); // no stream any more
    source->stop();
    source->waitForIdle();

    const QVector<Rec> a = readRecords(first->getPathAndFileName());
    const QVector<Rec> b = readRecords(second->getPathAndFileName());
    // Needed because readRecords() also returns an empty list for a missing file; the silent row
    // expects a second file that exists but holds no records.
    QVERIFY(QFileInfo::exists(second->getPathAndFileName()));
    // The old file gets 0 to 49 ms and 50 to 55 ms, 50 + 6 = 56 frames; the new one gets 56 to 99
    // ms, 44 frames. Together they make 100, so none is lost or written twice.
    if (traffic) {
        // The frame at the break time still goes to the old file.
        QCOMPARE(a.size(), 56);
        QCOMPARE(a.last().time, qint64(55000));
        QCOMPARE(b.size(), 44);
        QCOMPARE(b.first().time, qint64(1000)); // 56 ms, time zero 55 ms
    } else {
        QCOMPARE(a.size(), 50);
        QCOMPARE(b.size(), 0);
    }
}

// The suffix becomes part of the file name. A separator in it would lead out of the log directory,
// and a dot would change what counts as the suffix.
void TestKyGenericPacketDataSource::refusesUnsafeSuffix_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "clg2" << true;
    QTest::newRow("dot") << "a.b" << false;
    QTest::newRow("separator") << "../../x" << false;
    QTest::newRow("empty") << "" << false;
}

void TestKyGenericPacketDataSource::refusesUnsafeSuffix()
{
    QFETCH(QString, suffix);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    Source source(new KyTestPacketSource);
    QSignalSpy log(source.data(), &KyComponent::newLogMessage);
    source->setFileParameters(suffix, KyTestPacketSource::DefaultMagic, "h");
    KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 1);
    // record() is called without prepare() here, so its result depends on the suffix and not on
    // any captured traffic.
    QCOMPARE(source->record(file.data(), 0), accepted);
    source->stop();
    source->waitForIdle();
    qint64 end = 0;
    // Checking and repairing goes by the same suffix rule as recording: a suffix refused for
    // writing is refused here too.
    QCOMPARE(source->checkAndRecoverLogFile(file.data(), end), accepted);
    if (accepted) {
        QCOMPARE(file->getSuffix(), suffix);
        QVERIFY(file->fileExists());
    } else {
        // After a refusal the log file object keeps the suffix it had, and not even an empty file
        // may appear in the directory.
        QCOMPARE(file->getSuffix(), QStringLiteral("logx"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 0);
        QVERIFY(log.count() >= 1);
        QVERIFY(log.first().first().toString().contains("invalid log-data-file suffix"));
    }
}

// The rows sit on both sides of the limit: 100 errors in a row are tolerated, the 101st ends the
// capture.
void TestKyGenericPacketDataSource::captureErrors_data()
{
    QTest::addColumn<int>("errorsBefore");
    QTest::addColumn<bool>("setupFails");
    QTest::addColumn<bool>("aborted");
    QTest::addColumn<int>("framesDispatched");

    QTest::newRow("101 errors") << 101 << false << true << 0;
    QTest::newRow("100 errors, then frames") << 100 << false << false << 3;
    QTest::newRow("setup fails") << 0 << true << true << 0;
}

void TestKyGenericPacketDataSource::captureErrors()
{
    QFETCH(int, errorsBefore);
    QFETCH(bool, setupFails);
    QFETCH(bool, aborted);
    QFETCH(int, framesDispatched);
    Source source(new KyTestPacketSource);
    KyReference<KyQueue> queue(source->acquireDataQeue());
    QSignalSpy abortSpy(source.data(), &KyDataSource::abort);
    QSignalSpy readySpy(source.data(), &KyDataSource::ready);
    QSignalSpy log(source.data(), &KyComponent::newLogMessage);
    source->setSetupFails(setupFails);
    // Time-outs are mixed in because a read that brings nothing is no error and must not end the
    // capture.
    source->addTimeout(5);
    source->addError(errorsBefore);
    source->addTimeout(2);
    source->addFrames(3, 0, 10);
    // The second row meets 200 errors altogether, but never more than 100 in a row, so the count
    // has to start again in between.
    source->addError(100);
    source->addPause();

    KyReference<KyTimer> clock(new KyTimer);
    QVERIFY(source->prepare(clock.data()));
    if (aborted) {
        // No stop() in this branch: if the worker did not give up by itself, the test would hang
        // here.
        source->waitForIdle(); // the worker went idle by itself
    } else {
        QVERIFY(source->waitUntilPaused(5000));
        QVERIFY(!source->isIdle());
        source->stop();
        source->waitForIdle();
    }
    QCOMPARE(abortSpy.count(), aborted ? 1 : 0);
    // The source is ready as soon as the device is set up, so the 101 errors row still sees
    // ready() once before the abort. A failed set-up gives no ready() and needs no finish either.
    QCOMPARE(readySpy.count(), setupFails ? 0 : 1);
    QCOMPARE(drainTimes(queue.data()).size(), framesDispatched);
    QCOMPARE(source->finishCount(), setupFails ? 0 : 1);
    if (aborted && !setupFails)
        QCOMPARE(log.last().first().toString(), QStringLiteral("(Test packet source) ERROR: too many consecutive errors"));
    source->releaseDataQueue(queue);
}

// A listener that does not read loses records: the queue is filled with two more than it holds,
// and the loss must be reported with the first record that gets through afterwards.
void TestKyGenericPacketDataSource::overrunMarksNextRecord()
{
    Source source(new KyTestPacketSource);
    KyReference<KyQueue> queue(source->acquireDataQeue());
    const int capacity = int(queue->capacity());
    source->addFrames(capacity + 2, 0, 10);
    source->addPause();
    source->addFrame(1000000, 0x42);
    source->addPause();
    KyReference<KyTestClock> clock(new KyTestClock);
    QVERIFY(source->prepare(clock.data()));
    QVERIFY(source->waitUntilPaused(5000));
    QCOMPARE(source->getXRunCount(), 2);
    // Emptying the queue makes room again, without which the frame behind the pause would be lost
    // as well. It also leaves that frame as the single record to fetch.
    QCOMPARE(drainTimes(queue.data()).size(), capacity);
    source->resume();
    QVERIFY(source->waitUntilPaused(5000));
    KyReference<KyData> marked = KyReference<KyData>::adopt(static_cast<KyData*>(queue->get(1000)));
    QVERIFY(marked);
    // The identifier proves that this is the frame after the gap, so the overrun flag marks where
    // records are missing and not one of the records before.
    QCOMPARE(static_cast<KyCANFrameData*>(marked.data())->getId(), quint32(0x42));
    QVERIFY(static_cast<KyCANFrameData*>(marked.data())->getFlags() & KyTestPacketSource::SwOverrunFlag);
    source->stop();
    source->waitForIdle();
    source->releaseDataQueue(queue);
}

void TestKyGenericPacketDataSource::playbackFollowsClock_data()
{
    QTest::addColumn<float>("speed");
    QTest::newRow("normal speed") << 1.0f;
    QTest::newRow("4x") << 4.0f;
}

void TestKyGenericPacketDataSource::playbackFollowsClock()
{
    // At 4x the clock runs four times as fast as real time, and both bounds below are in the
    // clock's time, not in real time.
    QFETCH(float, speed);
    QTemporaryDir dir;
    Source source(new KyTestPacketSource);
    KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 1);
    QVector<qint64> times;
    for (int i = 0; i < 16; ++i)
        times << 20000 + i * 25000; // 20 .. 395 ms
    KyTestPacketSource::writeLogFile(file->getPathAndFileName(), times);
    KyReference<KyQueue> queue(source->acquireDataQeue());
    QSignalSpy finish(source.data(), &KyDataSource::finish);

    // A seek must come before play(); it picks the file position where playback begins.
    QVERIFY(source->seekToPosition(file.data(), 0));
    source->waitForIdle();
    KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
    clock->setSpeed(speed);
    clock->setTimeOffsetInUs(0);
    QVERIFY(source->play(KyDataSource::NormalPlayback, clock.data(), file.data()));
    QVector<qint64> received;
    while (received.size() < times.size()) {
        // A null result after the wait ends the test through the QVERIFY, so a playback that
        // stalls cannot keep the loop running for ever.
        KyRefCountingObjBase* o = queue->get(2000);
        QVERIFY(o);
        // The clock is read before anything else is done with the record, so the test's own work
        // does not count as lateness.
        const qint64 at = clock->elapsedInUs();
        KyReference<KyData> d = KyReference<KyData>::adopt(static_cast<KyData*>(o));
        received << d->getTimeStampInUs();
        // Never early; late by scheduling only. The late bound is loose (a
        // busy machine may hold the worker back for a while); the exact
        // figures are the benchmark's.
        QVERIFY2(at >= d->getTimeStampInUs() - 2000, qPrintable(QString::number(at - d->getTimeStampInUs())));
        // The bound grows with the speed because half a second of real delay is 500000 on the
        // clock at normal speed but 2000000 at 4x.
        QVERIFY2(at <= d->getTimeStampInUs() + 500000 * speed, qPrintable(QString::number(at - d->getTimeStampInUs())));
    }
    QCOMPARE(received, times);
    // Here the end of the file ends the playback; no stop() is called, and finish() must still
    // come exactly once.
    source->waitForIdle();
    QTRY_COMPARE(finish.count(), 1);
    source->releaseDataQueue(queue);
}

void TestKyGenericPacketDataSource::stopThenPlayKeepsPendingRecord()
{
    QTemporaryDir dir;
    Source source(new KyTestPacketSource);
    KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 1);
    KyTestPacketSource::writeLogFile(file->getPathAndFileName(), {0, 50000, 2000000, 2010000});
    KyReference<KyQueue> queue(source->acquireDataQeue());

    // Play without a seek: refused, nothing happens.
    KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
    // play() returns true even here; that nothing was played shows in the empty queue alone.
    QVERIFY(source->play(KyDataSource::NormalPlayback, clock.data(), file.data()));
    source->waitForIdle();
    QCOMPARE(drainTimes(queue.data()).size(), 0);

    QVERIFY(source->seekToPosition(file.data(), 0));
    source->waitForIdle();
    clock->setTimeOffsetInUs(0);
    QVERIFY(source->play(KyDataSource::NormalPlayback, clock.data(), file.data()));
    // The records at 0 and 50 ms are due at once or shortly after; the next one is due almost two
    // seconds later, which leaves time to stop in between.
    QTRY_COMPARE_WITH_TIMEOUT(queue->elementCount(), 2u, 2000);
    // The record at 2 s is read and waiting for its time.
    QTest::qWait(50);
    // stop() must break off the wait for the 2 s record and must not hand that record out early.
    source->stop();
    source->waitForIdle();
    QCOMPARE(drainTimes(queue.data()), (QVector<qint64>{0, 50000}));

    // No new seek: the second play goes on where the first was stopped. The clock is set to 10 ms
    // before the pending record; if that had been dropped as already read, just 2010000 would
    // arrive.
    clock->setTimeOffsetInUs(1990000);
    QVERIFY(source->play(KyDataSource::NormalPlayback, clock.data(), file.data()));
    QTRY_COMPARE_WITH_TIMEOUT(queue->elementCount(), 2u, 2000);
    source->waitForIdle();
    QCOMPARE(drainTimes(queue.data()), (QVector<qint64>{2000000, 2010000}));
    source->releaseDataQueue(queue);
}

void TestKyGenericPacketDataSource::livePlayback()
{
    // The file goes out through the device; listeners get what the device
    // captures meanwhile, stamped on the replay's time line.
    QTemporaryDir dir;
    Source source(new KyTestPacketSource);
    KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 1);
    KyTestPacketSource::writeLogFile(file->getPathAndFileName(), {0, 10000, 20000});
    KyReference<KyQueue> queue(source->acquireDataQeue());
    QSignalSpy finish(source.data(), &KyDataSource::finish);
    QVERIFY(source->seekToPosition(file.data(), 0));
    source->waitForIdle();

    // Device times far beyond the replay's time line: a record that keeps
    // its device time cannot pass for a restamped one (small times could
    // equal the clock's first microseconds by chance).
    constexpr qint64 DeviceTime = 7000000000;
    // These frames are scripted before play(), so the device has them ready as soon as the live
    // playback starts its capture.
    source->addFrame(DeviceTime, 0x7ff);
    source->addFrame(DeviceTime + 1, 0x7fe);
    KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
    clock->setTimeOffsetInUs(0);
    QVERIFY(source->play(KyDataSource::LivePlayback, clock.data(), file.data()));
    QTRY_COMPARE_WITH_TIMEOUT(source->liveTransmitted().size(), 3, 2000);
    // What goes to the device is the file's content, in order and with the stored times; what
    // arrives in the queue comes from the script. The two must not mix.
    QCOMPARE(source->liveTransmitted(), (QVector<qint64>{0, 10000, 20000}));
    QVERIFY(source->isLivePlaybacking());
    QTRY_COMPARE_WITH_TIMEOUT(queue->elementCount(), 2u, 2000);
    for (qint64 t : drainTimes(queue.data()))
        QVERIFY2(t >= 0 && t < 60000000, qPrintable(QString::number(t))); // restamped by the playback clock
    // At the end of the file the capture goes on until stopped.
    QTest::qWait(30);
    // Unlike normal playback, the worker does not go idle at the end of the file, so this test has
    // to call stop() before finish() can be expected.
    QVERIFY(!source->isIdle());
    source->stop();
    source->waitForIdle();
    QTRY_COMPARE(finish.count(), 1);
    // Live playback sets up the device like a capture does, once for the whole run, and finishes
    // it once.
    QCOMPARE(source->setupCount(), 1);
    QCOMPARE(source->finishCount(), 1);
    source->releaseDataQueue(queue);
}

void TestKyGenericPacketDataSource::livePlaybackRecordsDueTogether_data()
{
    QTest::addColumn<bool>("fails");
    QTest::addColumn<int>("firstRun"); // records handed to the device before the playback ends
    QTest::newRow("all sent, in order") << false << 252;
    // The 101st error in a row aborts; the records after it stay unsent and
    // the next play starts with the first of them.
    QTest::newRow("the 101st error aborts") << true << 101;
}

void TestKyGenericPacketDataSource::livePlaybackRecordsDueTogether()
{
    QFETCH(bool, fails);
    QFETCH(int, firstRun);
    QTemporaryDir dir;
    Source source(new KyTestPacketSource);
    KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 1);
    // 250 records 1 µs apart, all due when the playback starts at 100 ms,
    // then two due later.
    QVector<qint64> times;
    for (int i = 0; i < 250; ++i)
        times << i;
    // These two are due 300 ms after the start, so the playback must also return to waiting after
    // it has sent a long run of overdue records.
    times << 400000 << 400001;
    KyTestPacketSource::writeLogFile(file->getPathAndFileName(), times);
    QSignalSpy aborted(source.data(), &KyDataSource::abort);
    // The seek is done once, before the first play; the second play after an abort relies on the
    // position that was kept.
    QVERIFY(source->seekToPosition(file.data(), 0));
    source->waitForIdle();

    source->setLivePlaybackFails(fails);
    KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
    clock->setTimeOffsetInUs(100000);
    QVERIFY(source->play(KyDataSource::LivePlayback, clock.data(), file.data()));
    // Either condition ends the wait, so an unexpected abort fails at the comparison below instead
    // of using up the time-out.
    QTRY_VERIFY_WITH_TIMEOUT(source->liveTransmitted().size() >= firstRun || !aborted.isEmpty(), 5000);
    if (fails)
        source->waitForIdle(); // the abort ends the playback
    // Leaves time for records that should not be sent to show up; without the pause, one too many
    // could go unnoticed.
    QTest::qWait(20);
    source->stop();
    source->waitForIdle();
    QCOMPARE(aborted.count(), fails ? 1 : 0);
    // A record counts as handed over even if the device refuses it. In the failing row these are
    // records 0 to 100, each tried once and none repeated.
    QCOMPARE(source->liveTransmitted(), times.mid(0, firstRun));

    if (fails) {
        source->setLivePlaybackFails(false);
        clock = new KyPlaybackTimer; // a fresh clock: the resumed records are not too late
        clock->setTimeOffsetInUs(100000);
        QVERIFY(source->play(KyDataSource::LivePlayback, clock.data(), file.data()));
        // The list goes on growing over both plays: 101 from the first and 151 from the second
        // make 252.
        QTRY_COMPARE_WITH_TIMEOUT(source->liveTransmitted().size(), times.size(), 5000);
        source->stop();
        source->waitForIdle();
        // Equality with the full list shows that the resume point is exact: the record that caused
        // the abort is not sent again, and the one after it is not skipped.
        QCOMPARE(source->liveTransmitted(), times);
    }
}

void TestKyGenericPacketDataSource::seek_data()
{
    QTest::addColumn<QVector<qint64>>("times");
    QTest::addColumn<qint64>("syncDelay");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<int>("found");        // record index of the seek start position
    QTest::addColumn<int>("playFrom");     // record index where playback starts
    QTest::addColumn<qint64>("dataAt0");   // time of getData(0); -1 for null
    QTest::addColumn<qint64>("dataBefore"); // time of getData(-1); -1 for null

    const QVector<qint64> tens{0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    // The seek finds the last record whose time plus sync delay is not after the target, and
    // playback starts with the one behind it: 40 finds index 4 and plays from 5. A target of 35
    // falls back to index 3.
    QTest::newRow("exact") << tens << qint64(0) << qint64(40) << 4 << 5 << qint64(40) << qint64(30);
    QTest::newRow("between") << tens << qint64(0) << qint64(35) << 3 << 4 << qint64(30) << qint64(20);
    // The last record is found and the playback start lies one record further, at the end of the
    // file, so nothing is left to play.
    QTest::newRow("past the end") << tens << qint64(0) << qint64(1000) << 9 << 10 << qint64(90) << qint64(80);
    // Zero is special: playback includes the first record instead of starting behind it, so
    // playing from the beginning loses nothing.
    QTest::newRow("zero, first at 0") << tens << qint64(0) << qint64(0) << 0 << 0 << qint64(0) << qint64(-1);
    QTest::newRow("zero, first later") << QVector<qint64>{5, 10, 20} << qint64(0) << qint64(0) << 0 << 0
                                       << qint64(-1) << qint64(-1);
    // No record lies at or before 50. The position goes back to the first record, but there is no
    // data to show for the target, hence null.
    QTest::newRow("before the first (rewind)") << QVector<qint64>{100, 200, 300} << qint64(0) << qint64(50) << 0
                                               << 0 << qint64(-1) << qint64(-1);
    // Among equal times the last one counts, index 4 of 2, 3 and 4, so the playback does not
    // repeat records of that time.
    QTest::newRow("equal times") << QVector<qint64>{0, 10, 20, 20, 20, 30} << qint64(0) << qint64(20) << 4 << 5
                                 << qint64(20) << qint64(20);
    // The effective times are -25, -15, -5, 5 and so on. Index 2 at -5 is the last not after 0,
    // but a record before time zero is not handed out as data, hence null.
    QTest::newRow("negative sync delay") << tens << qint64(-25) << qint64(0) << 2 << 3 << qint64(-1)
                                         << qint64(-1);
    QTest::newRow("negative sync delay, later") << tens << qint64(-25) << qint64(30) << 5 << 6 << qint64(25)
                                                << qint64(15);
    // With the delay the records lie at 1000, 1010, 1020, 1030 and so on, so 1035 finds index 3.
    // getData() returns times with the delay included.
    QTest::newRow("positive sync delay") << tens << qint64(1000) << qint64(1035) << 3 << 4 << qint64(1030)
                                         << qint64(1020);
    QTest::newRow("one record") << QVector<qint64>{7} << qint64(0) << qint64(9) << 0 << 1 << qint64(7)
                                << qint64(-1);
}

void TestKyGenericPacketDataSource::seek()
{
    QFETCH(QVector<qint64>, times);
    QFETCH(qint64, syncDelay);
    QFETCH(qint64, target);
    QFETCH(int, found);
    QFETCH(int, playFrom);
    QFETCH(qint64, dataAt0);
    QFETCH(qint64, dataBefore);
    QTemporaryDir dir;
    Source source(new KyTestPacketSource);
    KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 1);
    file->setSyncStartDelay(syncDelay);
    KyTestPacketSource::writeLogFile(file->getPathAndFileName(), times);
    QSignalSpy start(source.data(), &KySource::startSeek);
    QSignalSpy end(source.data(), &KySource::endSeek);

    // The call just starts the seek; the positions may be read once the worker is idle.
    QVERIFY(source->seekToPosition(file.data(), target));
    source->waitForIdle();
    QTRY_COMPARE(end.count(), 1);
    QCOMPARE(start.count(), 1);
    // Positions are byte offsets into the file: for the exact row, record 4 begins at 50 + 4 * 33
    // = 182 and record 5 at 215.
    const qint64 h = GoldenHeader.size();
    QCOMPARE(source->getSeekStartPositionInFile(), h + found * 33);
    QCOMPARE(source->getPlaybackStartPositionInFile(), h + playFrom * 33);
    // The argument counts records relative to the seek position: 0 is the record found and -1 the
    // one before it.
    KyReference<KyData> at0 = source->getData(0);
    KyReference<KyData> before = source->getData(-1);
    QCOMPARE(at0 ? at0->getTimeStampInUs() : qint64(-1), dataAt0);
    QCOMPARE(before ? before->getTimeStampInUs() : qint64(-1), dataBefore);
}

void TestKyGenericPacketDataSource::search()
{
    QTemporaryDir dir;
    Source source(new KyTestPacketSource);
    KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 1);
    KyTestPacketSource::writeLogFile(file->getPathAndFileName(), {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120});
    QSignalSpy started(source.data(), &KyDataSource::searchStarted);
    QSignalSpy matches(source.data(), &KyDataSource::match);
    QSignalSpy ended(source.data(), &KyDataSource::endSearch);
    QSignalSpy aborted(source.data(), &KyDataSource::searchAborted);

    // Identifiers are 0x100 + index: "10a" matches index 10 only, "10" all but 10..12.
    QVERIFY(source->startSearch(KySourceSearchFilter::FreeTextSearch, false, file.data(), "10A"));
    source->waitForIdle();
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(started.count(), 1);
    QCOMPARE(matches.count(), 1);
    QCOMPARE(matches.first().at(0).value<KyDataSource*>(), source.data());
    // A match reports the time of the record, and record 10 of this file has the time 100.
    QCOMPARE(matches.first().at(1).toLongLong(), 100LL);

    // A filter that reports an error ends the search with searchAborted.
    KyReference<AbortingFilter> filter(new AbortingFilter);
    source->addSearchFilter(filter.data());
    matches.clear();
    QVERIFY(source->startSearch(KySourceSearchFilter::FreeTextSearch, false, file.data(), "10"));
    source->waitForIdle();
    QTRY_COMPARE(aborted.count(), 1);
    // Still the one from the first search: an aborted search must not report a normal end as well.
    QCOMPARE(ended.count(), 1);
    QCOMPARE(filter->evaluated, 3);
    // The match of record 2 is reported although the filter aborts on that very record, so the
    // abort takes effect after it.
    QCOMPARE(matches.count(), 3); // records 0, 1 and 2 match "10" before the abort
    source->removeSearchFilter(filter.data());
}

void TestKyGenericPacketDataSource::repair_data()
{
    QTest::addColumn<QVector<qint64>>("times");
    QTest::addColumn<int>("extraBytes"); // a torn last record
    QTest::addColumn<qint64>("syncDelay");
    QTest::addColumn<int>("kept");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QString>("warning");

    QTest::newRow("intact") << QVector<qint64>{0, 10, 20} << 0 << qint64(0) << 3 << qint64(20) << QString();
    // The 17 extra bytes are no complete record, so they are cut off and a warning names the file.
    QTest::newRow("torn last record") << QVector<qint64>{0, 10, 20} << 17 << qint64(0) << 3 << qint64(20)
                                      << "WARNING: fixing trailing packets on: ";
    // Complete records with time 0 at the end are cut as well, from 50 + 5 * 33 = 215 to 149
    // bytes, and without a warning. The first record also has time 0 and must stay.
    QTest::newRow("trailing zero times") << QVector<qint64>{0, 10, 20, 0, 0} << 0 << qint64(0) << 3
                                         << qint64(20) << QString();
    // Without records the last time counts as 0, so the reported end is 0 - 5 = -5.
    QTest::newRow("header only") << QVector<qint64>{} << 0 << qint64(5) << 0 << qint64(-5) << QString();
    // The reported end is the last stored time less the sync delay: 20 - 7 = 13.
    QTest::newRow("sync delay") << QVector<qint64>{0, 10, 20} << 5 << qint64(7) << 3 << qint64(13)
                                << "WARNING: fixing trailing packets on: ";
}

void TestKyGenericPacketDataSource::repair()
{
    QFETCH(QVector<qint64>, times);
    QFETCH(int, extraBytes);
    QFETCH(qint64, syncDelay);
    QFETCH(int, kept);
    QFETCH(qint64, duration);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    Source source(new KyTestPacketSource);
    KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 1);
    file->setSyncStartDelay(syncDelay);
    const QString path = file->getPathAndFileName();
    KyTestPacketSource::writeLogFile(path, times);
    {
        // The inner block closes the file, so the torn bytes are written out before the repair
        // opens it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write(QByteArray(extraBytes, '\x55'));
    }
    QSignalSpy log(source.data(), &KyComponent::newLogMessage);
    // No row expects this value, so a call that leaves the result unset is noticed.
    qint64 end = -12345;
    QVERIFY(source->checkAndRecoverLogFile(file.data(), end));
    QCOMPARE(end, duration);
    QCOMPARE(QFileInfo(path).size(), qint64(GoldenHeader.size() + kept * 33));
    QCOMPARE(readRecords(path).size(), kept);
    if (warning.isEmpty())
        QCOMPARE(log.count(), 0);
    else
        QCOMPARE(log.first().first().toString(), "(Test packet source) " + warning + path);

    // Wrong magic: refused, file untouched.
    KyTestPacketSource::writeLogFile(path, times, "x", 0x1234);
    // The file was written anew with another magic. Its size is taken now, so the comparison below
    // covers the refused repair alone.
    const qint64 size = QFileInfo(path).size();
    QVERIFY(!source->checkAndRecoverLogFile(file.data(), end));
    QCOMPARE(QFileInfo(path).size(), size);
    QVERIFY(log.last().first().toString().contains("FATAL: wrong magic on log-data-file, recover failed for: " + path));
}

void TestKyGenericPacketDataSource::repairAfterKill()
{
    // A recording process killed with SIGKILL: every complete record that
    // reached the file survives the repair, in order, without gaps.
    QTemporaryDir dir;
    // The name is spelled out because the parent creates no log file object until the child is
    // dead.
    const QString path = dir.path() + "/log_data_ID1_S7.tst";
    // A fork takes along just the calling thread, so the child creates its source, and with it the
    // worker, after the fork.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        Source source(new KyTestPacketSource);
        KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 1);
        KyReference<KyTestClock> clock(new KyTestClock);
        source->setDrivenClock(clock.data());
        source->addPause();
        // The results are not checked in the child: a failing QVERIFY would return into the
        // child's copy of the test runner, which would then run the remaining tests. If recording
        // fails, the parent sees a file that stays too small.
        source->prepare(clock.data());
        source->waitUntilPaused(5000);
        source->record(file.data(), 0);
        // Starts at time 1 in steps of 3, so the record with index i must carry the time 1 + 3 *
        // i.
        source->startEndlessFrames(1, 3);
        source->resume();
        for (;;)
            pause();
    }
    QElapsedTimer t;
    t.start();
    // 2000000 bytes are some 60600 records, enough for the kill to hit a recording in full flow.
    // The 10 s limit keeps a child that does not write from blocking the test.
    while (QFileInfo(path).size() < 2000000 && t.elapsed() < 10000)
        QThread::msleep(5);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Proves that the child died by the signal and did not end on its own, which might have closed
    // the file in an orderly way.
    QVERIFY(WIFSIGNALED(status));
    const qint64 sizeAtKill = QFileInfo(path).size();
    QVERIFY(sizeAtKill >= 2000000);

    Source source(new KyTestPacketSource);
    KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 1);
    qint64 end = 0;
    QVERIFY(source->checkAndRecoverLogFile(file.data(), end));
    const QVector<Rec> records = readRecords(path);
    // The size must come out exactly as header plus complete records, so no torn bytes are left
    // behind.
    QCOMPARE(QFileInfo(path).size(), qint64(GoldenHeader.size() + records.size() * 33));
    // The repair may take away less than one record; a bigger loss would mean that complete
    // records were thrown out.
    QVERIFY(sizeAtKill - QFileInfo(path).size() < 33);
    for (int i = 0; i < records.size(); ++i) {
        QCOMPARE(records[i].index, quint32(i));
        QCOMPARE(records[i].time, qint64(1 + 3 * i));
    }
    // No sync delay is set, so the reported end is the last stored time itself.
    QCOMPARE(end, records.last().time);
}

void TestKyGenericPacketDataSource::clone_data()
{
    QTest::addColumn<qint64>("syncDelay");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<QVector<qint64>>("expected"); // stored times in the copy

    QTest::newRow("whole") << qint64(0) << qint64(0) << qint64(1000) << QVector<qint64>{0, 10, 20, 30, 40, 50};
    // A record is copied if its time plus sync delay lies from start to end, both included, and is
    // stored relative to start. For 15 to 40 the records 20, 30 and 40 become 5, 15 and 25.
    QTest::newRow("range") << qint64(0) << qint64(15) << qint64(40) << QVector<qint64>{5, 15, 25};
    QTest::newRow("range on exact times") << qint64(0) << qint64(20) << qint64(40) << QVector<qint64>{0, 10, 20};
    // The effective times are -15, -5, 5, 15, 25 and 35; of these 5 and 15 lie within 0 to 20. The
    // delay is worked into the stored times of the copy.
    QTest::newRow("negative sync delay") << qint64(-15) << qint64(0) << qint64(20) << QVector<qint64>{5, 15};
    QTest::newRow("positive sync delay") << qint64(100) << qint64(120) << qint64(135) << QVector<qint64>{0, 10};
    // A range without records is no error: the clone succeeds and the copy has a header and
    // nothing else.
    QTest::newRow("end before the first") << qint64(0) << qint64(0) << qint64(-1) << QVector<qint64>{};
}

void TestKyGenericPacketDataSource::clone()
{
    QFETCH(qint64, syncDelay);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(QVector<qint64>, expected);
    QTemporaryDir dir;
    Source source(new KyTestPacketSource);
    KyReference<KyLogDataFile> from = source->newLogFile(dir.path(), 1);
    KyReference<KyLogDataFile> to = source->newLogFile(dir.path(), 2);
    from->setSyncStartDelay(syncDelay);
    KyTestPacketSource::writeLogFile(from->getPathAndFileName(), {0, 10, 20, 30, 40, 50});
    // The source file is read in full before the clone, so the last check can show that cloning
    // did not change a byte of it.
    const QByteArray original = [&] {
        QFile f(from->getPathAndFileName());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    QVERIFY(source->cloneLogData(from.data(), to.data(), start, end));
    QFile out(to->getPathAndFileName());
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.read(GoldenHeader.size()), GoldenHeader);
    QCOMPARE(timesOf(readRecords(to->getPathAndFileName())), expected);
    QFile in(from->getPathAndFileName());
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), original);
}

void TestKyGenericPacketDataSource::disableReadySaveLoad()
{
    Source source(new KyTestPacketSource);
    QSignalSpy changed(source.data(), &KyComponent::propertyChanged);
    // The test relies on the action being the last in the list; the text check below guards that.
    QAction* disable = source->actions(nullptr).last();
    QCOMPARE(disable->text(), QStringLiteral("Disable"));
    source->setDisabled(true);
    QVERIFY(source->isDisabled());
    QVERIFY(disable->isChecked());
    QVERIFY(changed.count() >= 1);
    // Setting the same value again must not notify, so the count is kept here and compared after
    // the second call.
    const int notified = changed.count();
    source->setDisabled(true);
    QCOMPARE(changed.count(), notified);
    // State and action follow each other both ways: setDisabled() has checked the action, and
    // triggering it must in turn enable the source.
    disable->trigger(); // unchecks
    QVERIFY(!source->isDisabled());

    QDomDocument doc;
    QDomElement e = doc.createElement("Source");
    source->setObjectID(42);
    source->save(doc, e);
    QCOMPARE(e.attribute("object_id"), QStringLiteral("42"));
    // The flag is saved as a number, and a source without a name writes no name attribute at all.
    QCOMPARE(e.attribute("disabled"), QStringLiteral("0"));
    QVERIFY(!e.hasAttribute("object_name"));

    QDomElement loaded = doc.createElement("Source");
    // Any value but 0 is meant by this case: 2 also loads as disabled.
    loaded.setAttribute("disabled", "2");
    loaded.setAttribute("object_name", "bus A");
    Source other(new KyTestPacketSource);
    other->load(nullptr, loaded);
    // The loaded element has no object_id, and load() must leave the identifier unset instead of
    // making one up.
    QVERIFY(!other->isObjectIDSet());
    QVERIFY(other->isDisabled());
    QCOMPARE(other->objectName(), QStringLiteral("bus A"));
    QVERIFY(other->isSyncOffsetAdjustable());
    QVERIFY(other->isRecordable());
}

QTEST_MAIN(TestKyGenericPacketDataSource)
#include "tst_kygenericpacketdatasource.moc"
