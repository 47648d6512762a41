#ifndef SQLITEFILE_H
#define SQLITEFILE_H

// Reads a database file with the SQLite C library (not through Qt's driver),
// so tests check what really is in the file.
//
//     SqliteFile db(path);
//     QCOMPARE(db.rows("SELECT time_stamp FROM log_data ORDER BY id").size(), 3);

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <sqlite3.h>

class SqliteFile
{
public:
    explicit SqliteFile(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~SqliteFile() { sqlite3_close(m_db); }
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    bool isOpen() const { return m_db != nullptr; }
    QString error() const { return m_error; }

    // Every row of sql, each value as integer, real, text or null.
    QList<QVariantList> rows(const char* sql)
    {
        QList<QVariantList> result;
        sqlite3_stmt* stmt = nullptr;
        if (!m_db || sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            m_error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : m_error;
            return result;
        }
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QVariantList row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER:
                    row << qint64(sqlite3_column_int64(stmt, i));
                    break;
                case SQLITE_FLOAT:
                    row << sqlite3_column_double(stmt, i);
                    break;
                case SQLITE_NULL:
                    row << QVariant();
                    break;
                default:
                    row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
                }
            }
            result << row;
        }
        sqlite3_finalize(stmt);
        return result;
    }

    // The first column of every row.
    QVariantList column(const char* sql)
    {
        QVariantList out;
        for (const QVariantList& row : rows(sql))
            out << row.value(0);
        return out;
    }

private:
    sqlite3* m_db = nullptr;
    QString m_error;
};

#endif // SQLITEFILE_H
