/*
 * Passes given records straight to the base class's listener queues, and keeps one current record
 * in a mutex-guarded slot that seeks replace and index 0 reads.
 */
#include "kytestframesource.h"

#include "kydata.h"

#include <QtCore/QMutexLocker>
#include <QtGui/QIcon>

KyTestFrameSource::KyTestFrameSource(quint64 objectId, int queueCapacity) : KyDataSource(queueCapacity)
{
    setObjectID(objectId);
}

KyTestFrameSource::~KyTestFrameSource() = default;

QIcon KyTestFrameSource::getIcon()
{
    return QIcon();
}

bool KyTestFrameSource::dispatch(KyReference<KyData> record)
{
    return dispatchIncomingData(record);
}

void KyTestFrameSource::setCurrent(KyReference<KyData> record)
{
    QMutexLocker locker(&m_mutex);
    m_current = record;
}

void KyTestFrameSource::seekTo(KyReference<KyData> record)
{
    emit startSeek();
    // The lock is released again before endSeek(), so a directly connected slot can call
    // getData(0) without deadlocking.
    setCurrent(record);
    emit endSeek();
}

KyReference<KyData> KyTestFrameSource::getData(int index)
{
    QMutexLocker locker(&m_mutex);
    return index == 0 ? m_current : KyReference<KyData>();
}
