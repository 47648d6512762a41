#include "kysqliteinsert.h"

#include <QtCore/QVariant>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlDriver>

#include <sqlite3.h>

KySQLiteInsert::~KySQLiteInsert()
{
    reset();
}

bool KySQLiteInsert::prepare(const QSqlDatabase& database, const QString& statement)
{
    reset();
    m_errorText.clear();
    const QVariant handle = database.isOpen() && database.driver() ? database.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        m_errorText = QStringLiteral("not an open SQLite connection");
        return false;
    }
    m_connection = *static_cast<sqlite3* const*>(handle.constData());
    const QByteArray text = statement.toUtf8();
    if (!m_connection || sqlite3_prepare_v2(m_connection, text.constData(), text.size(), &m_statement, nullptr) != SQLITE_OK) {
        m_errorText = m_connection ? QString::fromUtf8(sqlite3_errmsg(m_connection))
                                   : QStringLiteral("not an open SQLite connection");
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        m_connection = nullptr;
        return false;
    }
    return true;
}

void KySQLiteInsert::reset()
{
    if (m_statement)
        sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_connection = nullptr;
}

void KySQLiteInsert::bindInt64(int position, qint64 value)
{
    sqlite3_bind_int64(m_statement, position + 1, value);
}

void KySQLiteInsert::bindDouble(int position, double value)
{
    sqlite3_bind_double(m_statement, position + 1, value);
}

void KySQLiteInsert::bindBlob(int position, const QByteArray& value)
{
    if (value.isEmpty())
        sqlite3_bind_zeroblob(m_statement, position + 1, 0);
    else
        sqlite3_bind_blob(m_statement, position + 1, value.constData(), value.size(), SQLITE_STATIC);
}

void KySQLiteInsert::bindText(int position, const QString& value)
{
    // The database's text is UTF-8; SQLite converts as it stores the row.
    // A null pointer would bind NULL. constData(), not utf16(): the latter
    // may reallocate a raw-data string, the caller's, which other threads
    // read; the length is given, so no terminator is needed.
    static const QChar empty;
    const QChar* text = value.isNull() ? &empty : value.constData();
    sqlite3_bind_text16(m_statement, position + 1, text, int(value.size() * sizeof(QChar)), SQLITE_STATIC);
}

bool KySQLiteInsert::exec()
{
    if (!m_statement) {
        m_errorText = QStringLiteral("no statement prepared");
        return false;
    }
    const int result = sqlite3_step(m_statement);
    // reset() reports the step's error again; the text is taken before it.
    const bool done = result == SQLITE_DONE || result == SQLITE_ROW;
    if (!done)
        m_errorText = QString::fromUtf8(sqlite3_errmsg(m_connection));
    sqlite3_reset(m_statement);
    // Text and blobs were bound without a copy: no pointer outlives exec().
    sqlite3_clear_bindings(m_statement);
    return done;
}
