#ifndef KYSQLITEINSERT_H
#define KYSQLITEINSERT_H

#include "kylib_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

class QSqlDatabase;
struct sqlite3;
struct sqlite3_stmt;

// A prepared statement run straight through SQLite's C interface on the
// handle of a Qt "QSQLITE" connection (the driver uses the same shared
// library). It is the store thread's INSERT: QSqlQuery builds a placeholder
// name and a QVariant for every bound value, copies the bound list and makes
// an error object on every exec, which costs about as much as a fifth of the
// insert itself; here a value is bound in place and a row costs SQLite's
// work alone. The statement takes part in the connection's transactions.
//
// Positions count from 0, as QSqlQuery::bindValue. Text and blob values are
// bound without a copy: they must stay alive and unchanged until exec()
// returns. One thread at a time, the connection's; reset() (or the
// destructor) must come before the connection closes, which fails while a
// statement is open.
class KYLIB_EXPORT KySQLiteInsert
{
public:
    KySQLiteInsert() = default;
    ~KySQLiteInsert();
    KySQLiteInsert(const KySQLiteInsert&) = delete;
    KySQLiteInsert& operator=(const KySQLiteInsert&) = delete;

    // Prepares statement on database's open connection; false (errorText()
    // set) when it does not compile or the connection is not an SQLite one.
    bool prepare(const QSqlDatabase& database, const QString& statement);
    bool isPrepared() const { return m_statement != nullptr; }
    // Finalizes the statement; nothing when none is prepared.
    void reset();

    void bindInt64(int position, qint64 value);
    void bindDouble(int position, double value);
    // Never NULL: an empty (also a null) array binds a zero-length blob.
    void bindBlob(int position, const QByteArray& value);
    // Never NULL: a null string binds an empty text.
    void bindText(int position, const QString& value);

    // Runs the statement with the values bound since the last exec, then
    // clears them; false with errorText() set.
    bool exec();
    QString errorText() const { return m_errorText; }

private:
    sqlite3* m_connection = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    QString m_errorText;
};

#endif // KYSQLITEINSERT_H
