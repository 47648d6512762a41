#ifndef KYGENERICSQLSOURCE_H
#define KYGENERICSQLSOURCE_H

#include "kylib_global.h"
#include "kydata.h"
#include "kydatasource.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantList>

#include <functional>

class KyGenericSQLSourcePrivate;
class KyProject;
class KyRingBuffer;
class KySQLiteInsert;
class KyTimerBase;
class QSqlQuery;

// Data source whose recorded data are rows of an SQLite database (one file
// per source and session, table "log_data", see KySQLLogDatabase) instead of
// fixed-size packets. Base of the transport and measurement sources that
// decode what a parent source delivers (ISO-TP, J1939, XCP ...).
//
// The base does the threading and the SQL: a store thread buffers incoming
// data through the pre-trigger ring buffer and writes them in transactions
// of up to 100 ms of data; a playback thread replays the table against
// the playback clock; a seek leaves two cursors for getData(); iterators and
// data sets (KyGenericSQLSourceIterator, KyGenericSQLDataSet) read the same
// file on their own connections. The subclass describes its columns and
// converts data to and from rows.
//
// Threads: every public operation runs on the GUI thread. storeDataToDB runs
// on the store thread, loadDataFromDB on the playback thread, the GUI thread
// (getData) and the iterators' consumer threads, queueIncomingData on the
// subclass's producer thread. A subclass stops its producers before it calls
// the base stop(), because stopping deletes the store queue, and calls stop()
// in its own destructor, while its hooks still exist.
//
// Times are signed 64-bit microseconds; the stored time_stamp is the datum's
// time minus the presentation time offset at recording.
class KYLIB_EXPORT KyGenericSQLSource : public KyDataSource
{
    Q_OBJECT
public:
    // One source-specific column of the table, after id, time_stamp and
    // device_time_stamp.
    struct ColumnDescriptor
    {
        QString name;         // column name; its index is name + "_i"
        QString type;         // SQL type word: "int", "real", "binary", "text"
        bool indexed = false; // an index is created on the column
        bool stored = false;  // part of the INSERT (storeDataToDB binds it)
        bool loaded = false;  // part of the select-column list
    };

    explicit KyGenericSQLSource(KyProject* project);

    qint64 getPresentationTimeOffsetInUs() const override;
    // Takes effect at the next prepare.
    void setPreTriggerTimeInUs(qint64 timeInUs) override;
    // Arms the source: a new store thread fills the pre-trigger ring buffer
    // until record() opens a database. Always true.
    bool prepare(KyTimerBase* timer) override;
    // Opens file's database (suffix "db") and stores from start on,
    // pre-trigger window included. False when the database cannot be opened.
    bool record(KyLogDataFile* file, qint64 start) override;
    // Ends the current database and goes on recording into file from time
    // on (its time line begins at time); with a null file only re-arms.
    bool breakRecord(KyLogDataFile* file, qint64 time) override;
    // Replays file from the last seek position against timer. mode is not
    // used here.
    bool play(PlaybackMode mode, KyTimerBase* timer, KyLogDataFile* file) override;
    // Stops every worker thread and closes the database.
    void stop() override;
    // Waits for the playback thread, then the store thread, to end. On a
    // thread other than the GUI thread the wait also ends when that thread
    // is asked to stop (QThread::requestInterruption).
    void waitForIdle() override;
    bool isIdle() const override;
    // startSeek(), positioning of the two cursors, endSeek().
    bool seekToPosition(KyLogDataFile* file, qint64 position) override;
    // Starts the search thread on file's database (rows from the last seek
    // position on); false when the database cannot be opened.
    bool startSearch(KySourceSearchFilter::SearchType type, bool triggerOnConditionStateChange,
                     KyLogDataFile* file, const QString& text) override;
    // A KyGenericSQLSourceIterator over file (the crop of a cropped session),
    // or null. Waits until the source is idle first (see waitForIdle; null
    // when the wait was interrupted).
    KyReference<KyDataSourceIterator> startIterate(KyLogDataFile* file) override;
    // Greatest stored time_stamp; an SQLite database needs no other repair
    // (opening it rolls a write-ahead log left by a crash into the file).
    bool checkAndRecoverLogFile(KyLogDataFile* file, qint64& lastTimeInUs) override;
    // Copies from's database to to and keeps [start, end], shifted to begin
    // at 0.
    bool cloneLogData(KyLogDataFile* from, KyLogDataFile* to, qint64 start, qint64 end) override;
    void closeLogFile() override;
    // "Regenerate metadata ..." (enabled while idle), then the data source's
    // actions.
    QList<QAction*> actions(QWidget* parent) override;
    // Random access around the last seek position: index > 0 the index-th
    // row after it, 0 the last row at or before it, -1 the one before ...
    // Null before a seek, on a database without table, or past the ends.
    KyReference<KyData> getData(int index) override;

    // --- what the subclass supplies ---

    // SQL appended after the time condition of every SELECT: empty or
    // conditions beginning with "AND ". Constant text per kind: values never
    // go into it (data sets bind theirs).
    virtual QString getFilterCondition() = 0;
    // The same list on every call.
    virtual QList<ColumnDescriptor> getColumnDescriptorList() = 0;
    // Binds by position: 0 the datum's time minus
    // getPresentationTimeOffsetInUs(), 1 the device time stamp, then each
    // stored column. False when the datum cannot be bound.
    virtual bool storeDataToDB(QSqlQuery& query, KyData* data) = 0;
    // A source whose rows are many and small may bind them straight on
    // SQLite instead (KySQLiteInsert, the same positions and values as
    // storeDataToDB): hasDirectStore() true, and storeDataDirect binds one
    // datum. The store thread then uses it for every row of the recording.
    virtual bool hasDirectStore() const { return false; }
    virtual bool storeDataDirect(KySQLiteInsert& insert, KyData* data);
    // A new datum from the current row (value 0 time_stamp, 1
    // device_time_stamp, then the loaded columns); never null for a row.
    virtual KyReference<KyData> loadDataFromDB(QSqlQuery& query) = 0;
    // Playback: marks the first datum after a full listener queue.
    virtual void setOverrunFlag(KyData* data) = 0;
    // Rebuilding the database from the parent's log.
    virtual void startGenerateMetaData() = 0;
    virtual void processData(KyReference<KyData> data) = 0;
    virtual void finishGenerateMetaData() = 0;
    virtual bool matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text) = 0;

signals:
    // Emitted inside a successful seek while the source's mutex is held; data
    // sets renew their cursors from it (direct connections only).
    void postSeekToPosition(qlonglong time_position);
    // Emitted before every close of the source's connection.
    void databaseAboutToClose();

protected:
    ~KyGenericSQLSource() override;

    // Hands a datum to the store thread, waiting while its queue is full. A
    // floating datum is adopted; without a store thread it is dropped.
    void queueIncomingData(KyData* data);
    // The same for count data in order, with one lock of the store queue for
    // every run of them that finds room (a producer that builds several data
    // at once, e.g. the values of one packet).
    void queueIncomingData(KyData* const* data, int count);
    // Waits until the store thread has inserted everything queued so far;
    // the commit follows within 100 ms, or at stop().
    void flushStoreQueue();
    // The clock of the last prepare or play.
    qint64 getCurrentTimeStampInUs() const;
    KyReference<KyTimerBase> getCurrentTimer() const;
    KyProject* getProject() const;
    // Playback thread: hands a replayed datum to the listeners; false when a
    // listener queue was full (the next datum gets the overrun flag). A
    // source with slave sources fed from its records extends it.
    virtual bool dispatchPlaybackData(const KyReference<KyData>& data) { return dispatchIncomingData(data); }

private:
    friend class KyGenericSQLStoreThread;
    friend class KyGenericSQLPlaybackThread;
    friend class KyGenericSQLSourceIterator;
    friend class KyGenericSQLDataSet;
    friend class KyGenericSQLDataSetIterator;
    friend class KyGenericSQLSearchThread;
    friend class KyGenerateSQLMetaDataThread;
    friend class KyGenericSQLSourcePrivate;

    // Read: an existing file, read-only (playback, seek, search, last time
    // stamp). Write: created when missing, write-ahead log (recording,
    // regeneration).
    enum class Access { Read, Write };
    // Closes and opens file's database as the source's connection (mutex
    // held by the caller); true when open.
    bool reopenDatabase(KyLogDataFile* file, Access access);
    void closeDatabase();
    // Creates and starts the store thread on ringBuffer (taken over).
    void startStoreThread(KyRingBuffer* ringBuffer);
    // Ends the store thread, if any, and deletes it. With dropIncoming what
    // is still queued is dropped; otherwise it is stored first.
    void stopStoreThread(bool dropIncoming);
    void stopWorkerThreads();
    // waitForIdle(); false when an interruption of the calling (non-GUI)
    // thread ended the wait.
    bool waitUntilIdle();
    // Ends the search thread, if any, waits for it and deletes it.
    void stopSearchThread();
    bool positionCursors(KyLogDataFile* file, qint64 position);
    // Runs the two statements (bound to values) into backward and forward on
    // the source's connection; at the first failure logs
    // message(forward?, error text, statement) and returns false. mutex held.
    bool openCursorPair(QSqlQuery& backward, QSqlQuery& forward, const QString& backwardStatement,
                        const QString& forwardStatement, const QVariantList& values,
                        const std::function<QString(bool, const QString&, const QString&)>& message);
    // The row at index around a seek position (see getData) as a datum.
    // mutex held.
    KyReference<KyData> rowAround(QSqlQuery& backward, QSqlQuery& forward, int index);
    bool dispatchFromWorker(KyReference<KyData> data) { return dispatchPlaybackData(data); }

    // How often a thread other than the GUI thread looks whether the
    // source has become idle (milliseconds).
    static constexpr unsigned long kIdlePollMs = 10;

    KyGenericSQLSourcePrivate* d;
};

#endif // KYGENERICSQLSOURCE_H
