#include "kydata.h"

KyData::KyData(qint64 timeStampInUs) : m_timeStamp(timeStampInUs) {}

KyData::KyData(const KyData& other)
    : KyRefCountingObjBase(), m_timeStamp(other.m_timeStamp), m_statisticData(other.m_statisticData)
{
}

KyData& KyData::operator=(const KyData& other)
{
    m_timeStamp = other.m_timeStamp;
    m_statisticData = other.m_statisticData;
    return *this;
}

KyData::~KyData() = default;

KyDataRowRenderer* KyData::getDataRowRenderer()
{
    return nullptr;
}

QList<QVariant> KyData::getVariantData()
{
    const QByteArray bytes = toByteArray();
    QList<QVariant> list;
    list.reserve(bytes.size());
    for (const char c : bytes)
        list.append(QVariant(int(uchar(c))));
    return list;
}
