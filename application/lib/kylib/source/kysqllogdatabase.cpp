#include "kysqllogdatabase.h"

#include "kycomponent.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVector>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <sqlite3.h>

#include <mutex>

namespace {

// SQLite keeps memory statistics under a global mutex on every allocation
// unless it is told otherwise before it initialises; nothing in the program
// reads them, and an insert allocates several times. Without them the store
// thread spends about 15 % less time per row. Runs once, before the first
// connection of the process is opened (Qt's driver uses the same shared
// library); when SQLite was initialised already the call changes nothing.
void configureSqlite()
{
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

const QString kDriver = QStringLiteral("QSQLITE");

// Runs a pragma; its error text, empty on success.
QString runPragma(const QSqlDatabase& database, const QString& statement)
{
    QSqlQuery query(database);
    if (query.exec(statement))
        return QString();
    const QString text = query.lastError().text();
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

const QString kReadOnly = QStringLiteral("QSQLITE_OPEN_READONLY");

// Opens database (name and connection set up) read-only on path; the
// connection's error text on failure, empty on success. A file in
// write-ahead-log mode needs its "-shm" and "-wal" files, which cannot be
// made beside a file on read-only storage; such a file is then read as
// immutable (nothing else can change it there). Never creates the file and
// never changes it.
QString openReadOnly(QSqlDatabase& database, const QString& path)
{
    if (!QFileInfo(path).isFile())
        return QStringLiteral("file does not exist");
    database.setDatabaseName(path);
    database.setConnectOptions(kReadOnly);
    if (!database.open())
        return database.lastError().text();
    // Opening reads nothing yet; the first statement does.
    QString error = runPragma(database, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (error.isEmpty())
        return QString();
    database.close();
    database.setDatabaseName(QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()) + QStringLiteral("?immutable=1"));
    database.setConnectOptions(kReadOnly + QStringLiteral(";QSQLITE_OPEN_URI"));
    if (database.open() && runPragma(database, QStringLiteral("SELECT count(*) FROM sqlite_master")).isEmpty())
        return QString();
    database.close();
    return error;
}

QString endCondition(bool withEnd)
{
    return withEnd ? QStringLiteral(" AND time_stamp <= ?") : QString();
}

} // namespace

QString KySQLLogDatabase::definitionList(const Columns& columns)
{
    QStringList list{QStringLiteral("id integer primary key autoincrement"), QStringLiteral("time_stamp int"),
                     QStringLiteral("device_time_stamp int")};
    for (const auto& c : columns)
        list << c.name + QLatin1Char(' ') + c.type;
    return list.join(QLatin1Char(','));
}

namespace {

// time_stamp, device_time_stamp, then the descriptors whose flag is set.
QStringList timeColumnsAnd(const KySQLLogDatabase::Columns& columns, bool KyGenericSQLSource::ColumnDescriptor::*flag)
{
    QStringList list{QStringLiteral("time_stamp"), QStringLiteral("device_time_stamp")};
    for (const auto& c : columns) {
        if (c.*flag)
            list << c.name;
    }
    return list;
}

} // namespace

QString KySQLLogDatabase::insertList(const Columns& columns)
{
    return timeColumnsAnd(columns, &KyGenericSQLSource::ColumnDescriptor::stored).join(QLatin1Char(','));
}

QString KySQLLogDatabase::insertPlaceholders(const Columns& columns)
{
    const int n = timeColumnsAnd(columns, &KyGenericSQLSource::ColumnDescriptor::stored).size();
    return QStringList(QVector<QString>(n, QStringLiteral("?")).toList()).join(QLatin1Char(','));
}

QString KySQLLogDatabase::selectList(const Columns& columns)
{
    return timeColumnsAnd(columns, &KyGenericSQLSource::ColumnDescriptor::loaded).join(QLatin1Char(','));
}

QStringList KySQLLogDatabase::indexColumns(const Columns& columns)
{
    return timeColumnsAnd(columns, &KyGenericSQLSource::ColumnDescriptor::indexed);
}

// The multi-argument arg() substitutes in one pass, so a "%" inside a filter
// is never taken for a marker.
QString KySQLLogDatabase::seekBackwardStatement(const QString& select, const QString& filter)
{
    return QStringLiteral("SELECT %1 FROM log_data WHERE time_stamp <= ? %2 ORDER BY time_stamp DESC")
        .arg(select, filter);
}

QString KySQLLogDatabase::seekForwardStatement(const QString& select, const QString& filter)
{
    return QStringLiteral("SELECT %1 FROM log_data WHERE time_stamp > ? %2 ORDER BY time_stamp ASC")
        .arg(select, filter);
}

QString KySQLLogDatabase::playbackStatement(const QString& select, const QString& filter)
{
    return QStringLiteral("SELECT %1 FROM log_data WHERE time_stamp >= ? %2  ORDER BY time_stamp ASC")
        .arg(select, filter);
}

QString KySQLLogDatabase::searchStatement(const QString& select, const QString& filter)
{
    return QStringLiteral("SELECT %1 FROM log_data WHERE time_stamp >= ? %2 ORDER BY time_stamp ASC")
        .arg(select, filter);
}

QString KySQLLogDatabase::iteratorCountStatement(bool withEnd, const QString& filter)
{
    return QStringLiteral("SELECT count(*) FROM log_data WHERE time_stamp >= ?") + endCondition(withEnd)
        + QLatin1Char(' ') + filter + QStringLiteral(" ORDER BY time_stamp ASC");
}

QString KySQLLogDatabase::iteratorRowStatement(const QString& select, bool withEnd, const QString& filter)
{
    return QStringLiteral("SELECT ") + select + QStringLiteral(" FROM log_data WHERE time_stamp >= ?")
        + endCondition(withEnd) + QLatin1Char(' ') + filter + QStringLiteral(" ORDER BY time_stamp ASC");
}

QString KySQLLogDatabase::dataSetBackwardStatement(const QString& select, const QString& filter,
                                                   const QString& setFilter)
{
    return QStringLiteral("SELECT %1 FROM log_data WHERE time_stamp <= ? %2 AND %3 ORDER BY time_stamp DESC")
        .arg(select, filter, setFilter);
}

QString KySQLLogDatabase::dataSetForwardStatement(const QString& select, const QString& filter,
                                                  const QString& setFilter)
{
    return QStringLiteral("SELECT %1 FROM log_data WHERE time_stamp > ? %2 AND %3 ORDER BY time_stamp ASC")
        .arg(select, filter, setFilter);
}

QString KySQLLogDatabase::dataSetCountStatement(const QString& filter, const QString& setFilter)
{
    return QStringLiteral("SELECT count(*) FROM log_data WHERE time_stamp >= ? %1 AND %2 ORDER BY time_stamp ASC")
        .arg(filter, setFilter);
}

QString KySQLLogDatabase::dataSetRowStatement(const QString& select, const QString& filter,
                                              const QString& setFilter)
{
    return QStringLiteral("SELECT %1 FROM log_data WHERE time_stamp >= ? %2 AND %3 ORDER BY time_stamp ASC")
        .arg(select, filter, setFilter);
}

QSqlDatabase KySQLLogDatabase::openSourceDatabase(const QString& path, KyComponent* log)
{
    configureSqlite();
    QSqlDatabase database = QSqlDatabase::addDatabase(kDriver, path);
    database.setDatabaseName(path);
    const auto fail = [&](const QString& message) {
        if (log)
            log->logMessage(message);
        database.close();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(path);
        return QSqlDatabase();
    };
    if (!database.open())
        return fail(QStringLiteral("ERROR: failed to open %1 - %2").arg(path, database.lastError().text()));
    QString error = runPragma(database, QStringLiteral("PRAGMA synchronous = NORMAL"));
    if (!error.isEmpty())
        return fail(QStringLiteral("ERROR: error failed to set synchronous = NORMAL on DB: %1").arg(error));
    error = runPragma(database, QStringLiteral("PRAGMA journal_mode = WAL"));
    if (!error.isEmpty())
        return fail(QStringLiteral("ERROR: error failed to set journal_mode = WAL on DB: %1").arg(error));
    // Checkpoints (copying the log back into the file, with a sync) cost the
    // store thread most of its time; one per 10000 pages (about 40 MB of
    // log) instead of SQLite's 1000 more than doubles its rows per second.
    runPragma(database, QStringLiteral("PRAGMA wal_autocheckpoint = 10000"));
    return database;
}

QSqlDatabase KySQLLogDatabase::openReaderDatabase(const QString& path, KyComponent* log)
{
    configureSqlite();
    QSqlDatabase database = QSqlDatabase::addDatabase(kDriver, path);
    const QString error = openReadOnly(database, path);
    if (error.isEmpty())
        return database;
    if (log)
        log->logMessage(QStringLiteral("ERROR: failed to open %1 - %2").arg(path, error));
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(path);
    return QSqlDatabase();
}

bool KySQLLogDatabase::openIteratorDatabase(QSqlDatabase& database, const QString& connectionName,
                                            const QString& path, KyComponent* log)
{
    configureSqlite();
    database = QSqlDatabase::addDatabase(kDriver, connectionName);
    const QString openError = openReadOnly(database, path);
    if (!openError.isEmpty()) {
        if (log)
            log->logMessage(QStringLiteral("ERROR: failed to open %1 - %2").arg(path, openError));
        return false;
    }
    const QString error = runPragma(database, QStringLiteral("PRAGMA synchronous = OFF"));
    if (!error.isEmpty()) {
        if (log)
            log->logMessage(QStringLiteral("ERROR: error failed to turn off sync on DB: %1").arg(error));
        return false;
    }
    return true;
}

QString KySQLLogDatabase::iteratorConnectionName(const QString& path, const void* iterator)
{
    return path + QStringLiteral("__IT") + QString::number(quintptr(iterator));
}

void KySQLLogDatabase::closeConnection(QSqlDatabase& database)
{
    if (!database.isValid())
        return;
    const QString name = database.connectionName();
    if (database.isOpen() && !database.connectOptions().contains(kReadOnly)) {
        // Other connections (iterators) may keep the file open; without this
        // the log would stay beside the file until the last of them closes.
        QSqlQuery checkpoint(database);
        checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        // A closed file in rollback mode is read without "-wal" and "-shm"
        // files, so readers (read-only) leave nothing beside it and need no
        // writable folder. Fails, harmlessly, while another connection is
        // open; the file then stays in write-ahead-log mode.
        checkpoint.exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
    }
    database.close();
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

bool KySQLLogDatabase::hasTables(const QSqlDatabase& database)
{
    return !database.tables().isEmpty();
}

bool KySQLLogDatabase::run(QSqlQuery& query, const QString& statement, const QVariantList& values)
{
    if (!query.prepare(statement))
        return false;
    for (const QVariant& v : values)
        query.addBindValue(v);
    return query.exec();
}
