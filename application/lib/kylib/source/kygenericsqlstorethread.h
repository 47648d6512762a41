#ifndef KYGENERICSQLSTORETHREAD_H
#define KYGENERICSQLSTORETHREAD_H

#include "kylib_global.h"
#include "kyreference.h"
#include "kyringbuffer.h"
#include "kysqliteinsert.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtSql/QSqlQuery>

#include <atomic>

class KyGenericSQLSource;
class KyQueue;
class QTimer;

// Store thread of an SQL data source: an event loop that drains the source's
// store queue (255 data) each time it signals data. While the source's
// database is closed (armed) the data only go into the pre-trigger ring
// buffer; while it is open each datum written into the ring buffer is
// followed by the oldest one read out of it and inserted, with the INSERT
// prepared once. A drain takes the queued data out under the queue's lock and
// stores them after releasing it, so producers go on queueing meanwhile. One
// transaction spans the drains of up to 100 ms and is committed then, or by a
// timer when no more data come. When the loop quits the rest of the ring
// buffer is stored and the transaction committed.
//
// The object lives in its own thread (its slots run there). Created, stopped
// and deleted by the source on the GUI thread.
class KYLIB_EXPORT KyGenericSQLStoreThread : public QThread
{
    Q_OBJECT
public:
    KyGenericSQLStoreThread(KyGenericSQLSource* source, KyRingBuffer* ringBuffer);
    ~KyGenericSQLStoreThread() override;

    // Producer side: waits without limit while the queue is full. A floating
    // datum is adopted.
    void queueData(KyData* data);
    // count data in order, as queueData each (KyQueue::putAll).
    void queueData(KyData* const* data, int count);
    // Waits until the store thread has handled every datum queued so far
    // (inserted, but not necessarily committed: a stop or the commit timer
    // commits).
    void flushQueue();
    // Locks the ring buffer at start before anything else is stored; called
    // by record() before it publishes the open database, so that no datum
    // before the window reaches the table.
    void requestLock(qint64 start);
    // Drops everything that arrives from now on.
    void setStopping() { m_stopping.store(true); }
    // For a source being destroyed (its subclass part is gone): the thread
    // ends without storing or creating anything.
    void abandon()
    {
        m_abandoned.store(true);
        m_stopping.store(true);
    }

    bool isTableReady() const { return m_tableReady.load(); }
    bool hasFailed() const { return m_failed.load(); }

public slots:
    void onDataAvailable();
    void onStartRecord(qlonglong start_time_in_us);

protected:
    void run() override;

private:
    void applyPendingLock();
    bool createTable();
    // Reads the oldest datum out of the ring buffer and inserts it.
    void storeNext();
    void storeFailed(const QString& errorText);
    // Opens the transaction unless one is open (store thread).
    void beginTransaction();
    void commitTransaction();
    void onCommitTimer();

    // A transaction spans the drains of this many milliseconds: every commit
    // writes each page the transaction touched into the log, and with an
    // index whose keys are not in time order a commit per drained batch of at
    // most 255 rows writes several kilobytes per row.
    static constexpr int kCommitIntervalMs = 100;

    KyGenericSQLSource* m_source;
    QSqlQuery m_insertQuery;
    // The same INSERT on SQLite directly, prepared with the table when the
    // source binds its rows that way (hasDirectStore); then used instead.
    KySQLiteInsert m_directInsert;
    KyReference<KyQueue> m_queue;
    KyReference<KyRingBuffer> m_ringBuffer;
    std::atomic<bool> m_tableReady{false};
    std::atomic<bool> m_failed{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_abandoned{false};
    std::atomic<bool> m_lockPending{false};
    std::atomic<qint64> m_lockTime{0};
    // Held by the store thread from taking a batch out of the queue until
    // every datum of it is handled; flushQueue() waits for it.
    QMutex m_batchMutex;
    // Store thread only: the open transaction, its age and the timer (made
    // by run()) that commits it when no more data come.
    bool m_inTransaction = false;
    QElapsedTimer m_transactionAge;
    QTimer* m_commitTimer = nullptr;
};

#endif // KYGENERICSQLSTORETHREAD_H
