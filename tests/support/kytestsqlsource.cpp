/*
 * Turns CAN frames and directly fed values into rows of time, device time, name and value, and
 * moves such rows to and from an SQLite log. prepare() takes a queue from the parent source,
 * onParentData() drains it through feedFrame() into feed(), and stop() gives it back. m_feedMutex
 * guards the queue reference and the frame names between the parent's worker and other threads.
 * The two store functions and loadDataFromDB() rely on one column order.
 */
#include "kytestsqlsource.h"

#include "kycanframedata.h"
#include "kylogdatafile.h"
#include "kyqueue.h"
#include "kysqliteinsert.h"
#include "kytestpacketsource.h"
#include "kytypeids.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QVariant>
#include <QtGui/QIcon>
#include <QtScript/QScriptEngine>
#include <QtSql/QSqlQuery>

bool KyTestSQLData::equals(KyData* other)
{
    if (!other || other->getTypeID() != TypeId)
        return false;
    auto* o = static_cast<KyTestSQLData*>(other);
    // The overrun mark does not take part in the comparison.
    return o->getTimeStampInUs() == getTimeStampInUs() && o->deviceTime == deviceTime && o->name == name
        && o->value == value;
}

QScriptValue KyTestSQLData::toScriptValue(QScriptEngine* engine)
{
    QScriptValue array = engine->newArray(3);
    // Script numbers are doubles: whole numbers are exact up to 2^53. The device time is not
    // passed on.
    array.setProperty(0, double(getTimeStampInUs()));
    array.setProperty(1, name);
    array.setProperty(2, double(value));
    return array;
}

KyTestSQLSource::KyTestSQLSource(KyProject* project, KyTestPacketSource* parent, quint64 objectId)
    : KyGenericSQLSource(project), m_parent(parent)
{
    setObjectID(objectId);
}

KyTestSQLSource::~KyTestSQLSource()
{
    // Called here while the mutex and the queue reference still exist; after an earlier stop()
    // there is no queue left to release.
    stop();
}

QIcon KyTestSQLSource::getIcon()
{
    return QIcon();
}

void KyTestSQLSource::feed(qint64 timeInUs, qint64 deviceTimeInUs, const QString& name, qint64 value)
{
    // Does not lock m_feedMutex: onParentData() and processData() arrive here holding it.
    queueIncomingData(new KyTestSQLData(timeInUs, deviceTimeInUs, name, value));
}

void KyTestSQLSource::setFrameName(quint32 id, const QString& name)
{
    QMutexLocker lock(&m_feedMutex);
    m_frameNames.insert(id, name);
}

KyReference<KyLogDataFile> KyTestSQLSource::newLogFile(const QString& directory, quint64 objectId)
{
    KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, this, getObjectID()));
    file->setObjectID(objectId);
    file->setProjectDirectory(directory);
    file->setSuffix(QStringLiteral("db"));
    return file;
}

bool KyTestSQLSource::prepare(KyTimerBase* timer)
{
    // A repeated prepare() without stop() would otherwise leave the former queue acquired and
    // connected.
    releaseParentQueue();
    const bool ok = KyGenericSQLSource::prepare(timer);
    if (m_parent) {
        QMutexLocker lock(&m_feedMutex);
        m_parentQueue = m_parent->acquireDataQeue();
        // Runs on the parent's worker, which is this source's producer.
        connect(m_parentQueue.data(), &KyQueue::dataAvailable, this, &KyTestSQLSource::onParentData,
                Qt::DirectConnection);
    }
    return ok;
}

void KyTestSQLSource::stop()
{
    // Before the base class stops, so the parent's queue delivers no more rows meanwhile.
    releaseParentQueue();
    KyGenericSQLSource::stop();
}

void KyTestSQLSource::releaseParentQueue()
{
    // Waits for a running onParentData() to finish; a call that comes later finds the null
    // reference and returns.
    QMutexLocker lock(&m_feedMutex);
    if (!m_parentQueue)
        return;
    disconnect(m_parentQueue.data(), nullptr, this, nullptr);
    m_parent->releaseDataQueue(m_parentQueue);
    m_parentQueue.reset();
}

void KyTestSQLSource::onParentData()
{
    QMutexLocker lock(&m_feedMutex);
    if (!m_parentQueue)
        return;
    // Emptied until get() returns null, so frames that piled up behind one signal are all taken.
    while (KyRefCountingObjBase* object = m_parentQueue->get(0)) {
        const KyReference<KyData> data = KyReference<KyData>::adopt(static_cast<KyData*>(object));
        feedFrame(data.data());
    }
}

void KyTestSQLSource::feedFrame(KyData* data)
{
    if (data->getTypeID() != KyTypeId::CANFrame)
        return;
    auto* frame = static_cast<KyCANFrameData*>(data);
    const QByteArray payload = frame->toByteArray();
    qint64 value = 0;
    // First four bytes, big-endian, as KyTestSearchFilter::frameValues() reads its index: 12 34
    // (hex) gives 4660.
    for (int i = 0; i < qMin(4, payload.size()); ++i)
        value = (value << 8) | quint8(payload.at(i));
    // A frame without a set name is named by its id in hex: 291 becomes 0x123.
    const QString name = m_frameNames.value(frame->getId(),
                                            QStringLiteral("0x") + QString::number(frame->getId(), 16));
    feed(frame->getTimeStampInUs(), frame->getTimeStampInUs(), name, value);
}

void KyTestSQLSource::processData(KyReference<KyData> data)
{
    QMutexLocker lock(&m_feedMutex);
    if (data)
        feedFrame(data.data());
}

KyReference<KySource> KyTestSQLSource::getParentSource() const
{
    return KyReference<KySource>(m_parent.data());
}

// Describes the columns after the two times, so name is position 2 and value position 3 in the
// store and load functions.
QList<KyGenericSQLSource::ColumnDescriptor> KyTestSQLSource::getColumnDescriptorList()
{
    ColumnDescriptor name;
    name.name = QStringLiteral("name");
    name.type = QStringLiteral("text");
    name.indexed = name.stored = name.loaded = true;
    ColumnDescriptor value;
    value.name = QStringLiteral("value");
    value.type = QStringLiteral("int");
    value.stored = value.loaded = true;
    return {name, value};
}

bool KyTestSQLSource::storeDataToDB(QSqlQuery& query, KyData* data)
{
    if (!data || data->getTypeID() != KyTestSQLData::TypeId)
        return false;
    auto* row = static_cast<KyTestSQLData*>(data);
    // Stored less the presentation offset: time 2500 with an offset of 500 goes in as 2000.
    query.bindValue(0, row->getTimeStampInUs() - getPresentationTimeOffsetInUs());
    query.bindValue(1, row->deviceTime);
    query.bindValue(2, row->name);
    query.bindValue(3, row->value);
    return true;
}

bool KyTestSQLSource::storeDataDirect(KySQLiteInsert& insert, KyData* data)
{
    if (!data || data->getTypeID() != KyTestSQLData::TypeId)
        return false;
    auto* row = static_cast<KyTestSQLData*>(data);
    insert.bindInt64(0, row->getTimeStampInUs() - getPresentationTimeOffsetInUs());
    insert.bindInt64(1, row->deviceTime);
    insert.bindText(2, row->name);
    insert.bindInt64(3, row->value);
    // Counts the rows of this path alone, not those of storeDataToDB().
    ++m_directRows;
    return true;
}

KyReference<KyData> KyTestSQLSource::loadDataFromDB(QSqlQuery& query)
{
    return KyReference<KyData>(new KyTestSQLData(query.value(0).toLongLong(), query.value(1).toLongLong(),
                                                 query.value(2).toString(), query.value(3).toLongLong()));
}

void KyTestSQLSource::setOverrunFlag(KyData* data)
{
    if (data && data->getTypeID() == KyTestSQLData::TypeId)
        static_cast<KyTestSQLData*>(data)->overrun = true;
}

bool KyTestSQLSource::matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text)
{
    if (!data || data->getTypeID() != KyTestSQLData::TypeId)
        return false;
    // Searches the name only; an empty text matches every row of this type.
    return static_cast<KyTestSQLData*>(data.data())->name.contains(text, cs);
}
