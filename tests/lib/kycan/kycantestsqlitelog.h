#ifndef KYCANTESTSQLITELOG_H
#define KYCANTESTSQLITELOG_H

// Reads back the SQLite log a protocol source (J1939, ISO-TP) records,
// through Qt's SQLite driver on a connection of its own that is removed
// again before returning. Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

// The rows of log_data in recording order (time stamp, then id), each as
// its columns' values in lower case joined by '|'; opened tells whether
// the file could be opened.
inline QStringList kyTestLogRows(const QString& path, const char* columns, bool* opened)
{
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        *opened = db.open();
        if (*opened) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT %1 FROM log_data ORDER BY time_stamp, id").arg(QLatin1String(columns)));
            while (q.next()) {
                QStringList cells;
                for (int i = 0; q.record().count() > i; ++i)
                    cells << q.value(i).toString().toLower();
                rows << cells.join(QLatin1Char('|'));
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return rows;
}

// The names of the file's indexes, sorted.
inline QStringList kyTestLogIndexes(const QString& path)
{
    QStringList names;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' ORDER BY name"), db);
        while (q.next())
            names << q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return names;
}

#endif // KYCANTESTSQLITELOG_H
