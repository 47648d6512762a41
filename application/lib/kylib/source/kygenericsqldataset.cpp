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
    QSqlQuery& query = index > 0 ? d->forward_query : d->backward_query;
    const int row = index > 0 ? index - 1 : -index;
    if (!query.isActive() || !query.seek(row))
        return KyReference<KyData>();
    return d->source->loadDataFromDB(query);
}

void KyGenericSQLDataSet::onDatabaseAboutToClose()
{
    d->backward_query = QSqlQuery();
    d->forward_query = QSqlQuery();
}

void KyGenericSQLDataSet::onPostSeekToPosition(qlonglong time_position)
{
    // Runs inside the source's seek, which holds the source's mutex.
    KyGenericSQLSource* source = d->source;
    const QString select = KySQLLogDatabase::selectList(source->getColumnDescriptorList());
    const QString filter = source->getFilterCondition();
    QVariantList values{qint64(time_position)};
    values += d->filterValues;

    const QString backward = KySQLLogDatabase::dataSetBackwardStatement(select, filter, d->sqlFilter);
    d->backward_query = QSqlQuery(source->d->database);
    if (!KySQLLogDatabase::run(d->backward_query, backward, values)) {
        source->logMessage(QStringLiteral("ERROR: failed to seek backward in data-set(%3): %1 - %2")
                               .arg(d->backward_query.lastError().text(), backward, d->sqlFilter));
        return;
    }
    const QString forward = KySQLLogDatabase::dataSetForwardStatement(select, filter, d->sqlFilter);
    d->forward_query = QSqlQuery(source->d->database);
    if (!KySQLLogDatabase::run(d->forward_query, forward, values)) {
        source->logMessage(QStringLiteral("ERROR: failed to seek forward in data-set(%3): %1 - %2")
                               .arg(d->forward_query.lastError().text(), forward, d->sqlFilter));
    }
}
