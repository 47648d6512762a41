/*
 * Records, replays, seeks and copies log data kept in an SQL database, one per log file. prepare()
 * arms a store thread behind a ring buffer, record() opens the file for it, and play() starts a
 * playback thread instead. The connection and its cursors are guarded by the source's mutex, while
 * worker_lock guards the pointers to the store and playback threads against producers on other
 * threads. Workers are stopped before the connection they use is closed, and waiting for them
 * happens with neither lock held, since they or the producers may need it to finish.
 */
#include "kygenericsqlsource.h"

#include "kydata.h"
#include "kydummyringbuffer.h"
#include "kygenericsqlplaybackthread.h"
#include "kygenericsqlsource_p.h"
#include "kygenericsqlsourceiterator.h"
#include "kygenericsqlstorethread.h"
#include "kyliblog.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kysqllogdatabase.h"
#include "kysystemutil.h"
#include "kytimelimitedringbuffer.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QMutexLocker>
#include <QtCore/QReadLocker>
#include <QtCore/QWriteLocker>
#include <QtSql/QSqlError>

KyGenericSQLSource::KyGenericSQLSource(KyProject* project)
    : KyDataSource(1000), d(new KyGenericSQLSourcePrivate(project, this))
{
    d->attachToProject();
}

KyGenericSQLSource::~KyGenericSQLSource()
{
    // Subclasses call stop() in their own destructors, while their hooks
    // still exist. This only makes sure that no worker outlives the source;
    // the hooks are gone by now, so nothing more is stored.
    if (KyGenericSQLStoreThread* store = d->sql_store_thread)
        store->abandon();
    stopWorkerThreads();
    delete d;
    d = nullptr;
}

bool KyGenericSQLSource::storeDataDirect(KySQLiteInsert&, KyData*)
{
    return false;
}

qint64 KyGenericSQLSource::getPresentationTimeOffsetInUs() const
{
    return d->presentation_time_offset.load();
}

void KyGenericSQLSource::setPreTriggerTimeInUs(qint64 timeInUs)
{
    // Negative times become 0, which makes the next prepare() choose the dummy ring buffer.
    d->pre_trigger_time = qMax<qint64>(timeInUs, 0);
}

// Takes no lock itself: callers hold the source's mutex.
void KyGenericSQLSource::closeDatabase()
{
    // Sent before the connection goes, and also when there is none, so that data sets drop their
    // cursors and any pending seek first. Their slots run directly inside this call.
    emit databaseAboutToClose();
    if (!d->database.isValid())
        return;
    d->database_open.store(false);
    d->backward_query = QSqlQuery();
    d->forward_query = QSqlQuery();
    KySQLLogDatabase::closeConnection(d->database);
}

// The old connection is closed first in every case, so a null file or a failed open leaves the
// source without a database. Opening for writing does not yet let data in; record() raises
// database_open for that.
bool KyGenericSQLSource::reopenDatabase(KyLogDataFile* file, Access access)
{
    closeDatabase();
    if (!file)
        return false;
    const QString path = file->getPathAndFileName();
    QSqlDatabase database = access == Access::Write ? KySQLLogDatabase::openSourceDatabase(path, this)
                                                    : KySQLLogDatabase::openReaderDatabase(path, this);
    if (!database.isValid() || !database.isOpen())
        return false;
    d->database = database;
    return true;
}

void KyGenericSQLSource::startStoreThread(KyRingBuffer* ringBuffer)
{
    auto* store = new KyGenericSQLStoreThread(this, ringBuffer);
    {
        // The pointer is published before the thread starts. The write lock keeps it from changing
        // while a producer is using it under the read lock.
        QWriteLocker lock(&d->worker_lock);
        d->sql_store_thread = store;
    }
    store->start(QThread::InheritPriority);
}

void KyGenericSQLSource::stopStoreThread(bool dropIncoming)
{
    KyGenericSQLStoreThread* store = d->sql_store_thread;
    if (!store)
        return;
    if (dropIncoming)
        store->setStopping();
    {
        // Waits for the producers inside queueIncomingData; the store thread
        // goes on draining meanwhile, so a producer waiting for room gets it.
        QWriteLocker lock(&d->worker_lock);
        // From here on producers find no store thread and release their data, so nobody can still
        // be using the object when it is deleted below.
        d->sql_store_thread = nullptr;
    }
    store->quit();
    store->wait();
    delete store;
}

// Call it without the source's mutex: the playback and search threads take that mutex for each
// row, so waiting for them while holding it would never end. The mutex is taken only at the end,
// for closing the database.
void KyGenericSQLSource::stopWorkerThreads()
{
    stopSearchThread();
    stopStoreThread(true);
    if (KyGenericSQLPlaybackThread* playback = d->sql_playback_thread) {
        playback->stopPlayback();
        playback->wait();
        {
            QWriteLocker lock(&d->worker_lock);
            d->sql_playback_thread = nullptr;
        }
        delete playback;
    }
    // Callers that need the break time must save it before or set it after this call, as prepare()
    // and breakRecord() do.
    d->break_time = 0;
    QMutexLocker lock(&d->mutex);
    closeDatabase();
}

bool KyGenericSQLSource::prepare(KyTimerBase* timer)
{
    // The project stops a source before it prepares it again; a source that
    // was not stopped is stopped here rather than left with two store threads.
    if (d->sql_store_thread || d->sql_playback_thread) {
        const qint64 breakTime = d->break_time;
        stopWorkerThreads();
        d->break_time = breakTime;
    }
    {
        QMutexLocker lock(&d->mutex);
        closeDatabase();
    }
    d->presentation_time_offset.store(0);
    d->setTimer(timer);

    KyRingBuffer* ringBuffer;
    const qint64 pre = d->pre_trigger_time;
    if (pre != 0) {
        // Room for 16384 data per second of window, plus one.
        const qint64 capacity = pre * 16384 / 1000000 + 1;
        // A window of 2000000 us gives 2000000 * 16384 / 1000000 + 1 = 32769 places. The cap keeps
        // very long windows within the range of int.
        ringBuffer = new KyTimeLimitedRingBuffer(timer, pre, int(qMin<qint64>(capacity, 0x7fffffff)));
    } else {
        ringBuffer = new KyDummyRingBuffer;
    }
    startStoreThread(ringBuffer);
    setReadyState(true);
    return true;
}

bool KyGenericSQLSource::record(KyLogDataFile* file, qint64 start)
{
    if (!file)
        return false;
    QMutexLocker lock(&d->mutex);
    file->setSuffix(QStringLiteral("db"));
    if (!reopenDatabase(file, Access::Write))
        return false;
    const qint64 pre = d->pre_trigger_time;
    // The file's zero point is the start less the pre-trigger window, but never earlier than the
    // last break. With a window of 2000000 and no break, a start at 10000000 gives 8000000 and a
    // start at 1000000 gives 0. With a break at 5000000, a start at 6000000 gives 5000000.
    d->presentation_time_offset.store(d->break_time + pre < start ? start - pre : d->break_time);
    // The ring buffer is locked at the start before the store thread sees the
    // open database, so no datum from before the window reaches the table.
    if (KyGenericSQLStoreThread* store = d->sql_store_thread)
        store->requestLock(start);
    d->database_open.store(true);
    emit d->startRecord(start);
    return true;
}

bool KyGenericSQLSource::breakRecord(KyLogDataFile* file, qint64 time)
{
    stopWorkerThreads();
    // Set after the workers are stopped, which clears it, and before record() reads it. A break at
    // 5000000 starts the next file at 5000000, so its offset is exactly the break time and no
    // pre-trigger window reaches back into the file before. Without a file the source is only
    // armed again.
    d->break_time = time;
    prepare(d->getTimer().data());
    if (file)
        return record(file, time);
    return true;
}

bool KyGenericSQLSource::play(PlaybackMode mode, KyTimerBase* timer, KyLogDataFile* file)
{
    Q_UNUSED(mode)
    stopWorkerThreads();
    // Held until the return, so the new thread's first query waits until everything here is set.
    // It starts at the position of the last successful seek.
    QMutexLocker lock(&d->mutex);
    if (!reopenDatabase(file, Access::Read))
        return false;
    d->setTimer(timer);
    auto* playback = new KyGenericSQLPlaybackThread(this);
    {
        QWriteLocker workers(&d->worker_lock);
        d->sql_playback_thread = playback;
    }
    playback->start(QThread::InheritPriority);
    return true;
}

void KyGenericSQLSource::stop()
{
    // A recording keeps what was queued before its stop: the store thread
    // may lag behind (a slow disk), and stopping it drops what it has not
    // taken yet.
    if (d->database_open.load())
        flushStoreQueue();
    stopWorkerThreads();
    setReadyState(false);
}

void KyGenericSQLSource::waitForIdle()
{
    waitUntilIdle();
}

// False comes only from a thread other than the source's own that was asked to stop. Idle is
// tested before the interruption, so an idle source gives true even then.
bool KyGenericSQLSource::waitUntilIdle()
{
    if (QThread::currentThread() == thread()) {
        // The GUI thread is the one that replaces the workers.
        if (KyGenericSQLPlaybackThread* playback = d->sql_playback_thread)
            playback->wait();
        if (KyGenericSQLStoreThread* store = d->sql_store_thread)
            store->wait();
        return true;
    }
    // Any other thread looks at the workers only under the lock, and does
    // not wait inside it: the GUI thread needs the lock to stop them. The
    // wait ends when the calling thread is asked to stop (an export being
    // cancelled while the source is armed, which lasts until the project
    // stops).
    QThread* self = QThread::currentThread();
    for (;;) {
        {
            QReadLocker lock(&d->worker_lock);
            const bool playing = d->sql_playback_thread && !d->sql_playback_thread->isFinished();
            const bool storing = d->sql_store_thread && !d->sql_store_thread->isFinished();
            if (!playing && !storing)
                return true;
        }
        if (self->isInterruptionRequested())
            return false;
        QThread::msleep(kIdlePollMs);
    }
}

// A store thread that has failed counts as idle although it may still be running, as nothing more
// is to be expected from it.
bool KyGenericSQLSource::isIdle() const
{
    if (d->sql_playback_thread && d->sql_playback_thread->isPlaying())
        return false;
    const KyGenericSQLStoreThread* store = d->sql_store_thread;
    return !store || !store->isRunning() || store->hasFailed();
}

bool KyGenericSQLSource::positionCursors(KyLogDataFile* file, qint64 position)
{
    QMutexLocker lock(&d->mutex);
    d->presentation_time_offset.store(0);
    if (!reopenDatabase(file, Access::Read))
        return false;
    // A file without tables is a valid empty log: the seek succeeds, but no cursors are opened and
    // the stored position stays as it was. getData() then gives null.
    if (!KySQLLogDatabase::hasTables(d->database))
        return true;
    const QString select = KySQLLogDatabase::selectList(getColumnDescriptorList());
    const QString filter = getFilterCondition();

    const bool ok = openCursorPair(
        d->backward_query, d->forward_query, KySQLLogDatabase::seekBackwardStatement(select, filter),
        KySQLLogDatabase::seekForwardStatement(select, filter), {position},
        [](bool forward, const QString& error, const QString& statement) {
            return QStringLiteral("ERROR: failed to seek %1 in log data: %2 - %3")
                .arg(forward ? QStringLiteral("forward") : QStringLiteral("backward"), error, statement);
        });
    if (!ok)
        return false;
    // Stored only when both cursors are open; playback and search start from it. The signal
    // follows with the mutex still held, and the data sets rely on that when they mark their own
    // cursors for reopening.
    d->seek_position.store(position);
    emit postSeekToPosition(position);
    return true;
}

bool KyGenericSQLSource::seekToPosition(KyLogDataFile* file, qint64 position)
{
    emit startSeek();
    const bool result = positionCursors(file, position);
    // Sent for a failed seek too, so each startSeek has its endSeek. Both go out with the mutex
    // free.
    emit endSeek();
    return result;
}

KyReference<KyDataSourceIterator> KyGenericSQLSource::startIterate(KyLogDataFile* file)
{
    // Waiting lets a running recording or playback finish first. A cancelled wait gives null, just
    // like a missing file.
    if (!file || !waitUntilIdle())
        return KyReference<KyDataSourceIterator>();
    qint64 start = 0;
    qint64 end = -1;
    const KySession* session = file->getSession();
    if (session && session->isCropped()) {
        start = session->getStartTimeOffsetInUs();
        // The session's end time counts from its cropped start: an offset of 3000000 and an end of
        // 10000000 select 3000000 to 13000000 in the file.
        end = start + session->getEndTimeInUs();
    }
    KyReference<KyGenericSQLSourceIterator> iterator(new KyGenericSQLSourceIterator(this, file, start, end));
    if (!iterator->startIterate())
        return KyReference<KyDataSourceIterator>();
    return iterator;
}

bool KyGenericSQLSource::checkAndRecoverLogFile(KyLogDataFile* file, qint64& lastTimeInUs)
{
    QMutexLocker lock(&d->mutex);
    if (!reopenDatabase(file, Access::Read))
        return false;
    if (!KySQLLogDatabase::hasTables(d->database)) {
        // Success without touching lastTimeInUs, so the caller's value stands when the file has no
        // tables.
        closeDatabase();
        return true;
    }
    qint64 last = 0;
    {
        // The inner scope releases this query before the database is closed below.
        QSqlQuery query(d->database);
        if (!query.exec(QStringLiteral("SELECT MAX(time_stamp) FROM log_data"))) {
            logMessage(QStringLiteral("ERROR: failed to execute query: ") + query.lastError().text());
            return false;
        }
        if (!query.next()) {
            logMessage(QStringLiteral("ERROR: failed to retrieve last-time-stamp"));
            return false;
        }
        // MAX over an empty table still returns one row, holding NULL, which reads as 0.
        last = query.value(0).toLongLong();
    }
    lastTimeInUs = last;
    qCDebug(kyLib) << "SQL last" << last;
    closeDatabase();
    return true;
}

bool KyGenericSQLSource::cloneLogData(KyLogDataFile* from, KyLogDataFile* to, qint64 start, qint64 end)
{
    if (!from || !to)
        return false;
    QMutexLocker lock(&d->mutex);
    const QString sourcePath = from->getPathAndFileName();
    const QString targetPath = to->getPathAndFileName();
    // The source's connection is named after its file, so this is true only when that very file is
    // open here.
    if (d->database.isOpen() && d->database.connectionName() == sourcePath) {
        // Rows still in the write-ahead log must be in the file we copy.
        QSqlQuery checkpoint(d->database);
        checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    if (!KySystemUtil::copyFile(sourcePath, targetPath)) {
        logMessage(QStringLiteral("ERROR: failed to copy ") + sourcePath + QStringLiteral(" -> ") + targetPath);
        return false;
    }
    QSqlDatabase copy = KySQLLogDatabase::openSourceDatabase(targetPath, this);
    if (!copy.isValid() || !copy.isOpen())
        return false;
    if (!KySQLLogDatabase::hasTables(copy)) {
        KySQLLogDatabase::closeConnection(copy);
        return true;
    }
    // One transaction for all three steps, so the copy is never committed half cropped.
    copy.transaction();
    QString error;
    // Keeps the first error and skips the steps after it, so the message names the real cause.
    const auto step = [&](const QString& statement, qint64 value) {
        if (!error.isEmpty())
            return;
        QSqlQuery query(copy);
        if (!KySQLLogDatabase::run(query, statement, {value}))
            error = query.lastError().text();
    };
    step(QStringLiteral("DELETE FROM log_data WHERE time_stamp < ?"), start);
    step(QStringLiteral("DELETE FROM log_data WHERE time_stamp > ?"), end);
    // Comes last because both bounds are in the original time. For a start of 2000000 and an end
    // of 5000000, rows at exactly those times stay and become 0 and 3000000; shifting first would
    // compare moved times with the old end.
    step(QStringLiteral("UPDATE log_data SET time_stamp=time_stamp-?"), start);
    if (error.isEmpty() && !copy.commit())
        error = copy.lastError().text();
    if (error.isEmpty()) {
        KySQLLogDatabase::closeConnection(copy);
        return true;
    }
    logMessage(QStringLiteral("ERROR: failed to execute query: ") + error);
    copy.rollback();
    // Closed before the file is removed, since an open connection would still hold it. A failed
    // crop thus leaves no copy that looks complete.
    KySQLLogDatabase::closeConnection(copy);
    QFile::remove(targetPath);
    return false;
}

void KyGenericSQLSource::closeLogFile()
{
    QMutexLocker lock(&d->mutex);
    closeDatabase();
}

KyReference<KyData> KyGenericSQLSource::getData(int index)
{
    QMutexLocker lock(&d->mutex);
    return rowAround(d->backward_query, d->forward_query, index);
}

// Index 0 is the first row of the backward cursor, -1 its second; 1 is the first row of the
// forward cursor, 2 its second. An index beyond the rows, or a cursor that is not open, gives
// null. The caller holds the source's mutex, as the data set does when it passes its own cursors.
KyReference<KyData> KyGenericSQLSource::rowAround(QSqlQuery& backward, QSqlQuery& forward, int index)
{
    QSqlQuery& query = index > 0 ? forward : backward;
    const int row = index > 0 ? index - 1 : -index;
    if (!query.isActive() || !query.seek(row))
        return KyReference<KyData>();
    return loadDataFromDB(query);
}

// Both statements are bound to the same values, so their placeholders must come in the same order.
// The message function is called only on failure, with false for the backward and true for the
// forward statement, so that source and data set can word their own reports.
bool KyGenericSQLSource::openCursorPair(QSqlQuery& backward, QSqlQuery& forward, const QString& backwardStatement,
                                        const QString& forwardStatement, const QVariantList& values,
                                        const std::function<QString(bool, const QString&, const QString&)>& message)
{
    backward = QSqlQuery(d->database);
    if (!KySQLLogDatabase::run(backward, backwardStatement, values)) {
        logMessage(message(false, backward.lastError().text(), backwardStatement));
        return false;
    }
    forward = QSqlQuery(d->database);
    if (!KySQLLogDatabase::run(forward, forwardStatement, values)) {
        logMessage(message(true, forward.lastError().text(), forwardStatement));
        return false;
    }
    return true;
}

void KyGenericSQLSource::queueIncomingData(KyData* data)
{
    // Adopts a floating datum, so that one nobody takes is released.
    const KyReference<KyData> held(data);
    // Producers share the read lock and do not block each other. It is held through queueData(),
    // so the store thread cannot be deleted during the call.
    QReadLocker lock(&d->worker_lock);
    KyGenericSQLStoreThread* store = d->sql_store_thread;
    if (!store) {
        qCDebug(kyLib, "d->sql_store_thread is nullptr");
        return;
    }
    if (held)
        store->queueData(held.data());
}

void KyGenericSQLSource::queueIncomingData(KyData* const* data, int count)
{
    // One lock for the whole batch: either the store thread gets all of it or all of it is
    // released below.
    QReadLocker lock(&d->worker_lock);
    KyGenericSQLStoreThread* store = d->sql_store_thread;
    if (store) {
        store->queueData(data, count);
        return;
    }
    qCDebug(kyLib, "d->sql_store_thread is nullptr");
    // Floating data nobody takes are released.
    for (int i = 0; i < count; ++i)
        KyReference<KyData> dropped(data[i]);
}

void KyGenericSQLSource::flushStoreQueue()
{
    // The read lock keeps the store thread in place until the flush returns; stopStoreThread() has
    // to wait that long.
    QReadLocker lock(&d->worker_lock);
    if (KyGenericSQLStoreThread* store = d->sql_store_thread)
        store->flushQueue();
}

qint64 KyGenericSQLSource::getCurrentTimeStampInUs() const
{
    // Holding a reference keeps the timer alive for the call even if prepare() or play() sets
    // another one meanwhile. Without a timer the time is 0.
    const KyReference<KyTimerBase> timer = d->getTimer();
    return timer ? timer->elapsedInUs() : 0;
}

KyReference<KyTimerBase> KyGenericSQLSource::getCurrentTimer() const
{
    return d->getTimer();
}

KyProject* KyGenericSQLSource::getProject() const
{
    return d->project;
}
