/*
 * Walks a whole log file row by row for a data set's filter while the source goes on using its own
 * connection. The constructor copies what it needs from the set, startIterate() opens the
 * connection, counts the matching rows and starts the row query, and stepToNextEvent() then turns
 * one row per call into a datum. The count and the number of rows stepped over together give the
 * progress. Without a successful startIterate() there is no active query, so stepping gives null.
 */
#include "kygenericsqldatasetiterator.h"

#include "kydata.h"
#include "kygenericsqldataset.h"
#include "kygenericsqlsource.h"
#include "kylogdatafile.h"
#include "kysqllogdatabase.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

class KyGenericSQLDataSetIteratorPrivate
{
public:
    KyReference<KyGenericSQLSource> source;
    KyReference<KyLogDataFile> file;
    quint64 total = 0;
    quint64 delivered = 0;
    QSqlDatabase database;
    QSqlQuery query;
    QString sqlFilter;
    QVariantList filterValues;
};

KyGenericSQLDataSetIterator::KyGenericSQLDataSetIterator(KyGenericSQLDataSet* set, KyLogDataFile* file)
    : d(new KyGenericSQLDataSetIteratorPrivate)
{
    if (set) {
        d->source = set->getSource();
        d->sqlFilter = set->getSQLFilter();
        d->filterValues = set->getFilterValues();
    }
    d->file = file;
}

KyGenericSQLDataSetIterator::~KyGenericSQLDataSetIterator()
{
    // The query refers to the connection, so it is dropped before the connection is closed.
    d->query = QSqlQuery();
    KySQLLogDatabase::closeConnection(d->database);
    delete d;
}

bool KyGenericSQLDataSetIterator::startIterate()
{
    KyGenericSQLSource* source = d->source.data();
    if (!source || !d->file)
        return false;
    const QString path = d->file->getPathAndFileName();
    // The name is made from the path and this object, so the connection is separate from the
    // source's own, which goes by other rules.
    if (!KySQLLogDatabase::openIteratorDatabase(d->database, KySQLLogDatabase::iteratorConnectionName(path, this),
                                                path, source))
        return false;
    // The position comes first, then the filter values, the same order as for the data set's
    // cursors. A filter "name = ?" with the value "rpm" gives {0, "rpm"}. Count and row query
    // share this list, so both see the same filter.
    QVariantList values{qint64(0)};
    values += d->filterValues;
    const QString filter = source->getFilterCondition();
    {
        QSqlQuery count(d->database);
        if (!KySQLLogDatabase::run(count, KySQLLogDatabase::dataSetCountStatement(filter, d->sqlFilter), values)) {
            source->logMessage(QStringLiteral("ERROR: failed to count log data rows: %1").arg(count.lastError().text()));
            return false;
        }
        if (!count.next()) {
            source->logMessage(QStringLiteral("ERROR: failed to retrieve count row: %1").arg(count.lastError().text()));
            return false;
        }
        d->total = count.value(0).toULongLong();
    }
    const QString statement = KySQLLogDatabase::dataSetRowStatement(
        KySQLLogDatabase::selectList(source->getColumnDescriptorList()), filter, d->sqlFilter);
    d->query = QSqlQuery(d->database);
    // Must be set before the statement runs. Rows are read once in order, so the driver need not
    // keep earlier ones.
    d->query.setForwardOnly(true);
    if (!KySQLLogDatabase::run(d->query, statement, values)) {
        source->logMessage(QStringLiteral("ERROR: failed to retrieve log data: %1").arg(d->query.lastError().text()));
        d->query = QSqlQuery();
        return false;
    }
    return true;
}

const QString KyGenericSQLDataSetIterator::getObjectText()
{
    const QString sourceText = d->source ? d->source->getDisplayText() : QString();
    const QString fileText = d->file ? d->file->getObjectText() : QString();
    return sourceText + QStringLiteral("Data-set(") + d->sqlFilter + QStringLiteral(") - Iterator on: ") + fileText;
}

KyReference<KyData> KyGenericSQLDataSetIterator::stepToNextEvent()
{
    if (!d->database.isValid() || !d->query.isActive() || !d->query.next())
        return KyReference<KyData>();
    // Counts the row even if loading it gives null, so the progress follows the query.
    ++d->delivered;
    return d->source->loadDataFromDB(d->query);
}

double KyGenericSQLDataSetIterator::getProgress()
{
    if (d->total == 0)
        return 100.0;
    // With 200 rows counted and 50 stepped over this gives 25.0; the cast keeps the division from
    // cutting off the fraction.
    return double(d->delivered) * 100.0 / double(d->total);
}

KySession* KyGenericSQLDataSetIterator::getSession()
{
    return d->file ? d->file->getSession() : nullptr;
}
