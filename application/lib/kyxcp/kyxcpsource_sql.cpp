// KyXCPSource: the rows of its SQLite log (table log_data) and its answers to
// search and metadata regeneration. storeDataToDB runs on the store thread,
// loadDataFromDB on the reading threads, the regeneration hooks on the
// metadata thread, dispatchPlaybackData on the playback thread.
#include "kyxcpsource.h"
#include "kyxcpsourceprivate.h"

#include "kysqliteinsert.h"
#include "kytypeids.h"
#include "kyxcpdata.h"

#include <QtSql/QSqlQuery>

namespace {

// Flag of a record that followed a full listener queue in playback.
constexpr int kOverrunFlag = 0x400;

KyGenericSQLSource::ColumnDescriptor column(const char* name, const char* type, bool indexed)
{
    KyGenericSQLSource::ColumnDescriptor c;
    c.name = QLatin1String(name);
    c.type = QLatin1String(type);
    c.indexed = indexed;
    c.stored = true;
    c.loaded = true;
    return c;
}

} // namespace

QString KyXCPSource::getFilterCondition()
{
    return QString();
}

QList<KyGenericSQLSource::ColumnDescriptor> KyXCPSource::getColumnDescriptorList()
{
    return {column("xcp_id", "int", true), column("flags", "int", false), column("value", "real", false),
            column("data", "binary", false), column("xcp_signal_name", "text", true)};
}

bool KyXCPSource::storeDataToDB(QSqlQuery& query, KyData* data)
{
    auto* record = static_cast<KyXCPData*>(data);
    query.bindValue(0, record->getTimeStampInUs() - getPresentationTimeOffsetInUs());
    query.bindValue(1, record->getL1TimeInUs());
    query.bindValue(2, record->getId());
    query.bindValue(3, record->getFlags());
    query.bindValue(4, record->getValue());
    // An empty QByteArray binds as NULL and would read back the same: bind
    // an empty but non-null array so the column stays a (zero-length) blob.
    query.bindValue(5, record->getData().isNull() ? QByteArray("", 0) : record->getData());
    query.bindValue(6, record->getSignalName());
    return true;
}

bool KyXCPSource::storeDataDirect(KySQLiteInsert& insert, KyData* data)
{
    auto* record = static_cast<KyXCPData*>(data);
    insert.bindInt64(0, record->getTimeStampInUs() - getPresentationTimeOffsetInUs());
    insert.bindInt64(1, record->getL1TimeInUs());
    insert.bindInt64(2, record->getId());
    insert.bindInt64(3, record->getFlags());
    insert.bindDouble(4, record->getValue());
    // A zero-length blob, never NULL, as storeDataToDB binds it.
    insert.bindBlob(5, record->getData());
    insert.bindText(6, record->getSignalName());
    return true;
}

KyReference<KyData> KyXCPSource::loadDataFromDB(QSqlQuery& query)
{
    return KyReference<KyData>(new KyXCPData(query.value(2).toLongLong(), query.value(6).toString(),
                                             query.value(4).toDouble(), query.value(0).toLongLong(),
                                             query.value(1).toLongLong(), query.value(3).toInt(),
                                             query.value(5).toByteArray()));
}

void KyXCPSource::setOverrunFlag(KyData* data)
{
    if (data && data->getTypeID() == KyTypeId::XCPData)
        static_cast<KyXCPData*>(data)->setFlag(kOverrunFlag);
}

void KyXCPSource::startGenerateMetaData()
{
    d->regeneratingMetaData.store(true);
}

void KyXCPSource::processData(KyReference<KyData>)
{
    // The XCP log keeps no metadata: a re-read row changes nothing.
}

void KyXCPSource::finishGenerateMetaData()
{
    d->regeneratingMetaData.store(false);
}

bool KyXCPSource::dispatchPlaybackData(const KyReference<KyData>& data)
{
    const bool allTaken = dispatchIncomingData(data);
    return d->signalRouter.route(data) && allTaken;
}

bool KyXCPSource::matchSearchText(KyReference<KyData>, Qt::CaseSensitivity, const QString&)
{
    return false;
}
