#ifndef KYGENERICSQLSOURCEITERATOR_H
#define KYGENERICSQLSOURCEITERATOR_H

#include "kylib_global.h"
#include "kydatasourceiterator.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

class KyGenericSQLSource;

// All rows of one log file of an SQL data source in time order, optionally
// only [start, end] of the time line (end -1: no upper bound). Reads on a
// connection of its own ("<path>__IT<address>"), so it runs beside the
// source and other iterators. Made by KyGenericSQLSource::startIterate on the
// GUI thread, then read by one consumer thread, which also releases it.
class KYLIB_EXPORT KyGenericSQLSourceIterator : public KyDataSourceIterator
{
    Q_OBJECT
public:
    KyGenericSQLSourceIterator(KyGenericSQLSource* source, KyLogDataFile* file, qint64 startTime,
                               qint64 endTime);

    // Opens the connection, counts and selects the rows. False (message
    // logged through the source) leaves an iterator without rows.
    bool startIterate();

    KyReference<KyData> nextData() override;
    quint64 getItemCount() override { return m_rowCount; }
    // The database's error text when stepping to a row failed (a damaged
    // file, an unreadable disk).
    QString readError() const override { return m_readError; }

protected:
    ~KyGenericSQLSourceIterator() override;

private:
    KyGenericSQLSource* sqlSource() const;

    quint64 m_rowCount = 0;
    QSqlDatabase m_database;
    QSqlQuery m_query;
    qint64 m_startTime;
    qint64 m_endTime;
    QString m_readError;
};

#endif // KYGENERICSQLSOURCEITERATOR_H
