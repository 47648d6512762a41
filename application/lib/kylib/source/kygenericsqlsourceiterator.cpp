/*
 * Reads the rows of one log file back as data objects, in a single forward pass over a connection
 * that belongs to the iterator alone. startIterate() has to succeed first: it opens the
 * connection, counts the matching rows and leaves the row query active. nextData() then steps that
 * query by one row per call and lets the source turn the row into a datum. Count and row query
 * share the same bounds and filter, so both select the same rows while the file is unchanged.
 */
#include "kygenericsqlsourceiterator.h"

#include "kydata.h"
#include "kygenericsqlsource.h"
#include "kylogdatafile.h"
#include "kysqllogdatabase.h"

#include <QtCore/QDebug>
#include <QtSql/QSqlError>

KyGenericSQLSourceIterator::KyGenericSQLSourceIterator(KyGenericSQLSource* source, KyLogDataFile* file,
                                                       qint64 startTime, qint64 endTime)
    : KyDataSourceIterator(source, file), m_startTime(startTime), m_endTime(endTime)
{
}

KyGenericSQLSourceIterator::~KyGenericSQLSourceIterator()
{
    // The query is dropped first because it still uses the connection that is closed next.
    m_query = QSqlQuery();
    KySQLLogDatabase::closeConnection(m_database);
}

KyGenericSQLSource* KyGenericSQLSourceIterator::sqlSource() const
{
    // The cast holds because the constructor accepts no other kind of source.
    return static_cast<KyGenericSQLSource*>(getSource());
}

bool KyGenericSQLSourceIterator::startIterate()
{
    KyGenericSQLSource* source = sqlSource();
    KyLogDataFile* file = getLogFile();
    if (!source || !file)
        return false;
    const QString path = file->getPathAndFileName();
    if (!KySQLLogDatabase::openIteratorDatabase(m_database, KySQLLogDatabase::iteratorConnectionName(path, this),
                                                path, source))
        return false;

    // The number of bound values has to match the statement: start 1000 with end 5000 binds two
    // values, start 1000 with end -1 only one.
    const bool withEnd = m_endTime != -1;
    QVariantList values{m_startTime};
    if (withEnd)
        values << m_endTime;
    const QString filter = source->getFilterCondition();
    {
        QSqlQuery count(m_database);
        if (!KySQLLogDatabase::run(count, KySQLLogDatabase::iteratorCountStatement(withEnd, filter), values)) {
            source->logMessage(QStringLiteral("ERROR: failed to count log data rows: %1").arg(count.lastError().text()));
            return false;
        }
        // A count query yields one row even for an empty table, so a missing row is an error.
        if (!count.next()) {
            source->logMessage(QStringLiteral("ERROR: failed to retrieve count row: %1").arg(count.lastError().text()));
            return false;
        }
        m_rowCount = count.value(0).toULongLong();
    }
    const QString statement = KySQLLogDatabase::iteratorRowStatement(
        KySQLLogDatabase::selectList(source->getColumnDescriptorList()), withEnd, filter);
    m_query = QSqlQuery(m_database);
    // Forward only spares Qt from caching every row already read, which matters for long logs.
    m_query.setForwardOnly(true);
    if (!KySQLLogDatabase::run(m_query, statement, values)) {
        source->logMessage(QStringLiteral("ERROR: failed to retrieve log data: %1").arg(m_query.lastError().text()));
        qWarning().noquote() << statement;
        // Leaves an inactive query, so a later nextData() returns null.
        m_query = QSqlQuery();
        return false;
    }
    return true;
}

KyReference<KyData> KyGenericSQLSourceIterator::nextData()
{
    if (!m_database.isValid() || !m_query.isActive())
        return KyReference<KyData>();
    if (!m_query.next()) {
        // next() is false at the end of the rows and on an error alike.
        if (m_query.lastError().isValid() && m_readError.isEmpty())
            m_readError = m_query.lastError().text();
        return KyReference<KyData>();
    }
    return sqlSource()->loadDataFromDB(m_query);
}
