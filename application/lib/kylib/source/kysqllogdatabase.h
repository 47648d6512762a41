#ifndef KYSQLLOGDATABASE_H
#define KYSQLLOGDATABASE_H

#include "kylib_global.h"
#include "kygenericsqlsource.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtSql/QSqlDatabase>

class KyComponent;
class QSqlQuery;

// The SQLite log database of an SQL data source: connection naming and
// opening, the table "log_data" and its indexes, and the text of every
// statement run against it. Stateless; any thread (a connection is used by
// one thread at a time).
//
// Table: id integer primary key autoincrement, time_stamp int,
// device_time_stamp int, then one column per descriptor ("name type").
// Indexes "<column>_i" on time_stamp, device_time_stamp and every indexed
// descriptor. Rows are always read in time_stamp order.
//
// The source's connection runs in write-ahead-log mode with synchronous =
// NORMAL while it records: a process killed in the middle of a batch leaves
// a database whose committed batches are all readable. Closing checkpoints
// the log into the database file and returns it to rollback mode, so a
// closed recording is the one ".db" file. Readers open files read-only.
class KYLIB_EXPORT KySQLLogDatabase
{
public:
    using Columns = QList<KyGenericSQLSource::ColumnDescriptor>;

    // "id integer primary key autoincrement,time_stamp int,device_time_stamp int,<name> <type>..."
    static QString definitionList(const Columns& columns);
    // "time_stamp,device_time_stamp,<stored names>"
    static QString insertList(const Columns& columns);
    // One "?" per entry of the insert list, joined with ",".
    static QString insertPlaceholders(const Columns& columns);
    // "time_stamp,device_time_stamp,<loaded names>"
    static QString selectList(const Columns& columns);
    // time_stamp, device_time_stamp, then the indexed descriptors.
    static QStringList indexColumns(const Columns& columns);

    // Statements of the source (%1 select list, %2 filter condition); each
    // binds one time.
    static QString seekBackwardStatement(const QString& select, const QString& filter);
    static QString seekForwardStatement(const QString& select, const QString& filter);
    static QString playbackStatement(const QString& select, const QString& filter);
    static QString searchStatement(const QString& select, const QString& filter);
    // Iterator over [start, end] (no end condition when withEnd is false).
    static QString iteratorCountStatement(bool withEnd, const QString& filter);
    static QString iteratorRowStatement(const QString& select, bool withEnd, const QString& filter);
    // Data-set statements: setFilter is a condition with "?" placeholders
    // whose values are bound after the time.
    static QString dataSetBackwardStatement(const QString& select, const QString& filter, const QString& setFilter);
    static QString dataSetForwardStatement(const QString& select, const QString& filter, const QString& setFilter);
    static QString dataSetCountStatement(const QString& filter, const QString& setFilter);
    static QString dataSetRowStatement(const QString& select, const QString& filter, const QString& setFilter);

    // Opens path as a source's connection named path (WAL, synchronous =
    // NORMAL, a checkpoint per 10000 pages of log). Failures are logged through log; the connection is then
    // removed again and an invalid handle returned.
    static QSqlDatabase openSourceDatabase(const QString& path, KyComponent* log);
    // Opens an existing path read-only as a source's connection named path,
    // for reading only (playback, seek, search, last time stamp): the journal
    // mode is left as it is, and a write-ahead-log file on storage that
    // cannot be written is read as immutable. A missing file is reported
    // ("ERROR: failed to open <path> - file does not exist"), never created.
    static QSqlDatabase openReaderDatabase(const QString& path, KyComponent* log);
    // Opens an existing path read-only (as openReaderDatabase) on a
    // connection of its own (an iterator's), synchronous = OFF; false with
    // the message logged. The caller removes the connection.
    static bool openIteratorDatabase(QSqlDatabase& database, const QString& connectionName,
                                     const QString& path, KyComponent* log);
    // "<path>__IT<address in decimal>"
    static QString iteratorConnectionName(const QString& path, const void* iterator);
    // For a writing connection checkpoints the write-ahead log into the file
    // and returns it to rollback mode; then replaces database by an invalid
    // handle and removes the connection. Queries on it must be gone before. Nothing for an invalid handle.
    static void closeConnection(QSqlDatabase& database);
    static bool hasTables(const QSqlDatabase& database);

    // Prepares query on its connection, binds values in order and executes.
    static bool run(QSqlQuery& query, const QString& statement, const QVariantList& values);
};

#endif // KYSQLLOGDATABASE_H
