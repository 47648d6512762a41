#ifndef KYGENERICSQLSOURCE_P_H
#define KYGENERICSQLSOURCE_P_H

// Private part of KyGenericSQLSource, shared with its worker threads,
// iterators and data sets. Not exported.

#include "kyreference.h"
#include "kytimerbase.h"

#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QReadWriteLock>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <atomic>
#include <mutex>

class KyGenericSQLPlaybackThread;
class KyGenericSQLSearchThread;
class KyGenericSQLSource;
class KyLogDataFile;
class KySession;
class QAction;
class KyGenericSQLStoreThread;
class KyProject;

class KyGenericSQLSourcePrivate : public QObject
{
    Q_OBJECT
public:
    KyGenericSQLSourcePrivate(KyProject* project, KyGenericSQLSource* source)
        : project(project), source(source)
    {
    }

    KyReference<KyTimerBase> getTimer() const
    {
        std::lock_guard<std::mutex> lock(timerMutex);
        return timer;
    }
    void setTimer(KyTimerBase* clock)
    {
        KyReference<KyTimerBase> held(clock);
        std::lock_guard<std::mutex> lock(timerMutex);
        std::swap(timer, held);
    }

    KyProject* project;         // not owned
    KyGenericSQLSource* source; // the owner

    // Running workers, null when none; each is deleted by the code that
    // stops it. Only the GUI thread replaces them, under the write lock of
    // worker_lock, and reads them without it. Other threads hold the read
    // lock while they use one: producers while they queue into the store
    // thread, an iterator's thread while it waits for the source to become
    // idle. So a store thread and its queue are deleted only after every
    // producer has left them.
    QReadWriteLock worker_lock;
    KyGenericSQLStoreThread* sql_store_thread = nullptr;
    KyGenericSQLPlaybackThread* sql_playback_thread = nullptr;
    KyGenericSQLSearchThread* sql_search_thread = nullptr; // GUI thread only

    // "Regenerate metadata ..." (child of this object), made by actions().
    QAction* regenerate_action = nullptr;
    // This source's log file in the current session, as found by the last
    // session change or regeneration (owned by its session).
    QPointer<KyLogDataFile> log_file;

    // The source's connection (named by the file path) and the cursors of
    // the last seek, all guarded by mutex. The store and playback threads use
    // the connection while the GUI thread leaves it alone; the playback
    // thread takes mutex for each row it steps, because SQLite connections
    // opened by Qt do not serialise calls from two threads themselves.
    QSqlDatabase database;
    std::atomic<bool> database_open{false}; // the store thread reads it: open = recording
    QSqlQuery backward_query;
    QSqlQuery forward_query;
    QMutex mutex;

    std::atomic<qint64> presentation_time_offset{0}; // read by the store thread
    std::atomic<qint64> seek_position{0};            // read by the playback thread
    qint64 pre_trigger_time = 0;                     // GUI thread
    qint64 break_time = 0;                           // GUI thread

    // Follows the project's current session (GUI thread).
    void attachToProject();
    // Finds or adds this source's log file in session (null: the project's
    // current session); null when there is none.
    KyLogDataFile* ensureLogFile(KySession* session);

public slots:
    // A session whose database for this source is missing gets it rebuilt
    // from the parent's log, then positioned at the session's play position.
    void onCurrentSessionChanged(KySession* session);
    // Rebuilds the database of the current session from the parent source's
    // log under a modal progress dialog.
    void regenerateMetaData();

signals:
    // The store thread locks its ring buffer at the recording start.
    void startRecord(qlonglong start_time_in_us);

private:
    // The clock handed to prepare or play; swapped by the GUI thread, read
    // by producers (getCurrentTimeStampInUs). Leaf lock.
    mutable std::mutex timerMutex;
    KyReference<KyTimerBase> timer;
};

#endif // KYGENERICSQLSOURCE_P_H
