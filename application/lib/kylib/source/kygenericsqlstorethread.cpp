/*
 * Stores data from producer threads in the log_data table, using one thread with its own event
 * loop. Producers fill a bounded queue whose signal wakes onDataAvailable(), and that slot passes
 * each datum through the ring buffer. Without an open database the data stay there; with one, a
 * datum is read back and inserted for each one written. Inserts are grouped into transactions that
 * end by timer or by age. A failure sets m_failed, which ends storing, and run() stores what the
 * buffer still holds after the event loop has ended.
 */
#include "kygenericsqlstorethread.h"

#include "kydata.h"
#include "kygenericsqlsource.h"
#include "kygenericsqlsource_p.h"
#include "kyliblog.h"
#include "kyqueue.h"
#include "kysqllogdatabase.h"

#include <QtCore/QDebug>
#include <QtCore/QTimer>
#include <QtSql/QSqlError>

namespace {
constexpr unsigned int kQueueCapacity = 255;
}

KyGenericSQLStoreThread::KyGenericSQLStoreThread(KyGenericSQLSource* source, KyRingBuffer* ringBuffer)
    : m_source(source), m_queue(new KyQueue(kQueueCapacity)), m_ringBuffer(ringBuffer)
{
    // A QThread object belongs to the thread that created it, so its queued slots would run there.
    // After the move they run in the event loop of run().
    moveToThread(this);
    connect(m_queue.data(), &KyQueue::dataAvailable, this, &KyGenericSQLStoreThread::onDataAvailable,
            Qt::QueuedConnection);
    connect(source->d, &KyGenericSQLSourcePrivate::startRecord, this, &KyGenericSQLStoreThread::onStartRecord);
}

KyGenericSQLStoreThread::~KyGenericSQLStoreThread() = default;

void KyGenericSQLStoreThread::queueData(KyData* data)
{
    m_queue->put(data, -1);
}

// For 150 data the chunks are 64, 64 and 22, queued one after the other so that the order is kept.
void KyGenericSQLStoreThread::queueData(KyData* const* data, int count)
{
    // KyData derives from KyRefCountingObjBase alone, but an array of one
    // pointer type is not one of the other: converted in chunks on the stack.
    constexpr int Chunk = 64;
    KyRefCountingObjBase* objects[Chunk];
    for (int done = 0; done < count;) {
        const int n = qMin(Chunk, count - done);
        for (int i = 0; i < n; ++i)
            objects[i] = data[done + i];
        m_queue->putAll(objects, n, -1);
        done += n;
    }
}

void KyGenericSQLStoreThread::flushQueue()
{
    m_queue->flush();
    // onDataAvailable() holds this mutex for its whole pass, so locking it waits for a batch that
    // has left the queue but is not fully inserted yet.
    QMutexLocker batch(&m_batchMutex);
}

// The time is written before the flag, so a thread that sees the flag also reads the matching
// time.
void KyGenericSQLStoreThread::requestLock(qint64 start)
{
    m_lockTime.store(start);
    m_lockPending.store(true);
}

void KyGenericSQLStoreThread::applyPendingLock()
{
    // The startRecord signal arrives queued and may come after the first data of the recording, so
    // several places call this. The exchange clears the flag, and whichever call comes first
    // applies the lock, once. While stopping, the request is used up without locking.
    if (m_lockPending.exchange(false) && !m_stopping.load())
        m_ringBuffer->lockData(m_lockTime.load());
}

void KyGenericSQLStoreThread::onStartRecord(qlonglong start_time_in_us)
{
    Q_UNUSED(start_time_in_us) // the same time was handed to requestLock()
    applyPendingLock();
}

void KyGenericSQLStoreThread::onDataAvailable()
{
    KyGenericSQLSourcePrivate* d = m_source->d;
    if (m_abandoned.load()) {
        m_queue->clear();
        return;
    }
    QMutexLocker batch(&m_batchMutex);
    // Done before the batch is written, so the buffer is locked at the start time even when
    // onStartRecord() has not run yet.
    applyPendingLock();
    if (!d->database_open.load()) {
        // Armed: only the pre-trigger window is kept.
        m_queue->processAll(
            [this](KyRefCountingObjBase* object) { m_ringBuffer->writeData(static_cast<KyData*>(object)); });
        return;
    }
    // The first batch after the database was opened creates the table. Testing m_failed keeps a
    // failed creation from being tried and reported again with every batch.
    if (!m_tableReady.load() && !m_failed.load())
        createTable();
    if (!m_tableReady.load()) {
        // The table could not be made: nothing can be stored.
        m_queue->processAll([this](KyRefCountingObjBase* object) {
            if (!m_stopping.load())
                m_ringBuffer->writeData(static_cast<KyData*>(object));
        });
        return;
    }
    // After a failed insert nothing more is stored (as at the end of the
    // recording): one report of the failure, not one per datum.
    if (!m_failed.load())
        beginTransaction();
    // One datum is written and at most one read per step, so a backlog is not caught up here: with
    // 40 data readable at the start of a batch, 40 are still readable after it. They are stored
    // when run() empties the buffer.
    m_queue->processAll([this](KyRefCountingObjBase* object) {
        if (m_stopping.load())
            return;
        m_ringBuffer->writeData(static_cast<KyData*>(object));
        if (!m_failed.load())
            storeNext();
    });
    // The commit timer also ends a transaction while data keep coming, but
    // posted events can hold it up; a busy thread commits here.
    if (m_inTransaction && (m_failed.load() || m_transactionAge.elapsed() >= kCommitIntervalMs))
        commitTransaction();
}

void KyGenericSQLStoreThread::onCommitTimer()
{
    if (m_inTransaction)
        commitTransaction();
}

void KyGenericSQLStoreThread::beginTransaction()
{
    // A transaction may span several batches. The timer and the age count from its first batch and
    // are not restarted by later ones.
    if (m_inTransaction)
        return;
    if (!m_source->d->database.transaction()) {
        storeFailed(m_source->d->database.lastError().text());
        return;
    }
    m_inTransaction = true;
    m_transactionAge.start();
    if (m_commitTimer)
        m_commitTimer->start(kCommitIntervalMs);
}

void KyGenericSQLStoreThread::commitTransaction()
{
    m_inTransaction = false;
    if (m_commitTimer)
        m_commitTimer->stop();
    QSqlDatabase& database = m_source->d->database;
    if (database.commit())
        return;
    // The error text is read before the rollback, which could replace it. The rollback ends the
    // transaction that the failed commit may have left open; its rows are lost.
    storeFailed(database.lastError().text());
    database.rollback();
}

void KyGenericSQLStoreThread::storeNext()
{
    // Null means the buffer has nothing to hand out, which is not an error.
    const KyReference<KyData> datum = m_ringBuffer->readData();
    if (!datum)
        return;
    // createTable() prepares only one of the two inserts, so this test picks the way chosen there
    // for the whole recording.
    if (m_directInsert.isPrepared()) {
        if (!m_source->storeDataDirect(m_directInsert, datum.data()) || !m_directInsert.exec())
            storeFailed(m_directInsert.errorText());
        return;
    }
    if (!m_source->storeDataToDB(m_insertQuery, datum.data()) || !m_insertQuery.exec())
        storeFailed(m_insertQuery.lastError().text());
}

// Leaves an open transaction alone: after a failed insert, onDataAvailable() or run() still
// commits the rows stored before it.
void KyGenericSQLStoreThread::storeFailed(const QString& errorText)
{
    m_source->logMessage(QStringLiteral("ERROR: failed to store data in DB %1").arg(errorText));
    m_failed.store(true);
    emit m_source->abort();
}

// Creates table and indexes and prepares the insert that is reused for every row. m_tableReady is
// set last, so storeNext() is not reached with an insert that was not prepared.
bool KyGenericSQLStoreThread::createTable()
{
    QSqlDatabase& database = m_source->d->database;
    const QString name = database.connectionName();
    const KySQLLogDatabase::Columns columns = m_source->getColumnDescriptorList();
    const auto fail = [&](const QString& message) {
        m_source->logMessage(message);
        m_failed.store(true);
        emit m_source->abort();
        return false;
    };
    {
        QSqlQuery query(database);
        if (!query.exec(QStringLiteral("CREATE TABLE log_data(") + KySQLLogDatabase::definitionList(columns)
                        + QStringLiteral(");")))
            return fail(QStringLiteral("ERROR: failed to create table on %1 - %2").arg(name, query.lastError().text()));
    }
    for (const QString& column : KySQLLogDatabase::indexColumns(columns)) {
        QSqlQuery query(database);
        // The one argument fills both places: a column speed gives CREATE INDEX speed_i ON
        // log_data(speed).
        if (!query.exec(QStringLiteral("CREATE INDEX %1_i ON log_data(%1);").arg(column)))
            return fail(QStringLiteral("ERROR: failed to create %1_i on %2 - %3")
                            .arg(column, name, query.lastError().text()));
    }
    // Names and placeholders come from the same column list, which keeps them in step with the
    // positions the subclass binds.
    const QString insert = QStringLiteral("INSERT INTO log_data(") + KySQLLogDatabase::insertList(columns)
                           + QStringLiteral(") VALUES (") + KySQLLogDatabase::insertPlaceholders(columns)
                           + QLatin1Char(')');
    if (m_source->hasDirectStore()) {
        if (!m_directInsert.prepare(database, insert))
            return fail(QStringLiteral("ERROR: failed to store data in DB %1").arg(m_directInsert.errorText()));
    } else {
        m_insertQuery = QSqlQuery(database);
        if (!m_insertQuery.prepare(insert))
            return fail(
                QStringLiteral("ERROR: failed to store data in DB %1").arg(m_insertQuery.lastError().text()));
    }
    m_tableReady.store(true);
    return true;
}

void KyGenericSQLStoreThread::run()
{
    {
        // A QTimer has to be started and stopped in the thread it belongs to, so it is created
        // here and not in the constructor. Outside the event loop m_commitTimer is null, which the
        // transaction methods check.
        QTimer commitTimer;
        commitTimer.setSingleShot(true);
        connect(&commitTimer, &QTimer::timeout, this, &KyGenericSQLStoreThread::onCommitTimer);
        m_commitTimer = &commitTimer;
        exec();
        m_commitTimer = nullptr;
    }

    KyGenericSQLSourcePrivate* d = m_source->d;
    if (m_abandoned.load()) {
        // Rows already inserted need no hook of the subclass to be kept.
        if (m_inTransaction)
            commitTransaction();
        m_insertQuery = QSqlQuery();
        m_directInsert.reset();
        disconnect(m_queue.data(), nullptr, this, nullptr);
        return;
    }
    // A recording that got no data after its start still gets its table,
    // and with it the pre-trigger data buffered before the start.
    if (d->database_open.load() && !m_tableReady.load() && !m_failed.load()) {
        applyPendingLock();
        createTable();
    }
    // Stores the backlog that onDataAvailable() left in the buffer. If the transaction cannot be
    // started, m_failed is set and the loop does not run.
    if (!m_failed.load() && m_tableReady.load()) {
        beginTransaction();
        while (!m_ringBuffer->isEmpty() && !m_failed.load())
            storeNext();
    }
    // Also reached after a failure, so rows inserted before it are kept.
    if (m_inTransaction)
        commitTransaction();
    // The prepared statements are released in this thread, before its end lets the source close
    // the connection they use.
    m_insertQuery = QSqlQuery();
    m_directInsert.reset();
    // The queue itself (and what it still holds) goes with this object.
    disconnect(m_queue.data(), nullptr, this, nullptr);
    qCDebug(kyLib) << "SQL thread finished";
}
