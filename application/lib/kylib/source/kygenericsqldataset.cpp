#include "kygenericsqldataset.h"

#include "kydata.h"
#include "kygenericsqlsource.h"
#include "kygenericsqlsource_p.h"
#include "kysqllogdatabase.h"

#include <QtCore/QMutexLocker>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

class KyGenericSQLDataSetPrivate
{
public:
    KyGenericSQLSource* source = nullptr; // not counted: a data set never outlives its source
    QString sqlFilter;
    QVariantList filterValues;
    QSqlQuery backward_query;
    QSqlQuery forward_query;
    // The source's last seek, for cursors not opened yet: a seek only marks
    // them, the first getData() opens them (each is a sorted query over the
    // set's rows, and a source may carry many sets nobody reads, e.g. one
    // per measured signal after a recording's stop). Guarded by the
    // source's mutex, as the cursors.
    bool seekPending = false;
    qint64 seekPosition = 0;
};

KyGenericSQLDataSet::KyGenericSQLDataSet(KyGenericSQLSource* source, QString sql_filter, QVariantList filterValues)
    : d(new KyGenericSQLDataSetPrivate)
{
    d->source = source;
    d->sqlFilter = std::move(sql_filter);
    d->filterValues = std::move(filterValues);
    if (source) {
        connect(source, &KyGenericSQLSource::postSeekToPosition, this, &KyGenericSQLDataSet::onPostSeekToPosition,
                Qt::DirectConnection);
        connect(source, &KyGenericSQLSource::databaseAboutToClose, this,
                &KyGenericSQLDataSet::onDatabaseAboutToClose, Qt::DirectConnection);
    }
}

KyGenericSQLDataSet::~KyGenericSQLDataSet()
{
    if (d->source) {
        QMutexLocker lock(&d->source->d->mutex);
        d->backward_query = QSqlQuery();
        d->forward_query = QSqlQuery();
    }
    delete d;
}

QString KyGenericSQLDataSet::getSQLFilter() const
{
    return d->sqlFilter;
}

QVariantList KyGenericSQLDataSet::getFilterValues() const
{
    return d->filterValues;
}

KyGenericSQLSource* KyGenericSQLDataSet::getSource() const
{
    return d->source;
}

const QString KyGenericSQLDataSet::getObjectText()
{
    return QStringLiteral("SQL data set(") + d->sqlFilter + QLatin1Char(')');
}

KyReference<KyData> KyGenericSQLDataSet::getData(int index)
{
    if (!d->source)
        return KyReference<KyData>();
    QMutexLocker lock(&d->source->d->mutex);
    if (d->seekPending)
        openCursors();
    return d->source->rowAround(d->backward_query, d->forward_query, index);
}

void KyGenericSQLDataSet::onDatabaseAboutToClose()
{
    d->seekPending = false;
    d->backward_query = QSqlQuery();
    d->forward_query = QSqlQuery();
}

void KyGenericSQLDataSet::onPostSeekToPosition(qlonglong time_position)
{
    // Runs inside the source's seek, which holds the source's mutex. The
    // old cursors stand for the old position: they go now.
    d->backward_query = QSqlQuery();
    d->forward_query = QSqlQuery();
    d->seekPosition = time_position;
    d->seekPending = true;
}

void KyGenericSQLDataSet::openCursors()
{
    // Once per seek, also when the database refuses the filter: one report.
    d->seekPending = false;
    KyGenericSQLSource* source = d->source;
    const QString select = KySQLLogDatabase::selectList(source->getColumnDescriptorList());
    const QString filter = source->getFilterCondition();
    QVariantList values{d->seekPosition};
    values += d->filterValues;

    const QString setFilter = d->sqlFilter;
    source->openCursorPair(d->backward_query, d->forward_query,
                           KySQLLogDatabase::dataSetBackwardStatement(select, filter, setFilter),
                           KySQLLogDatabase::dataSetForwardStatement(select, filter, setFilter), values,
                           [&setFilter](bool forward, const QString& error, const QString& statement) {
                               return QStringLiteral("ERROR: failed to seek %1 in data-set(%2): %3 - %4")
                                   .arg(forward ? QStringLiteral("forward") : QStringLiteral("backward"), setFilter,
                                        error, statement);
                           });
}
