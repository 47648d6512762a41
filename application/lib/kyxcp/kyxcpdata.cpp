// KyXCPData: the XCP master's record. Built on the XCP worker thread.
#include "kyxcpdata.h"

#include "kytypeids.h"
#include "kyxcpdatarowrenderer.h"
#include "kyxcpqdata.h"

#include <utility>

namespace {
// Created when the library loads, destroyed when it unloads.
KyXCPDataRowRenderer s_rowRenderer;
} // namespace

KyXCPData::KyXCPData(qint64 id, QString signalName, double value, qint64 timeInUs, qint64 l1TimeInUs, int flags,
                     QByteArray data)
    : KySignalData(value, timeInUs, flags),
      m_l1TimeInUs(l1TimeInUs),
      m_id(id),
      m_signalName(std::move(signalName)),
      m_data(std::move(data))
{
}

KyXCPData::KyXCPData(const KyXCPData& other) = default;

KyXCPData& KyXCPData::operator=(const KyXCPData& other) = default;

KyXCPData::~KyXCPData() = default;

quint64 KyXCPData::getTypeID() const
{
    return KyTypeId::XCPData;
}

QByteArray KyXCPData::toByteArray()
{
    return m_data;
}

bool KyXCPData::equals(KyData* other)
{
    if (!other || other->getTypeID() != KyTypeId::XCPData)
        return false;
    auto* xcp = static_cast<KyXCPData*>(other);
    return xcp->getFlags() == getFlags() && xcp->m_l1TimeInUs == m_l1TimeInUs && xcp->m_signalName == m_signalName
           && xcp->m_data == m_data && KySignalData::equals(other);
}

QObject* KyXCPData::createQData()
{
    return new KyXCPQData(this);
}

KyDataRowRenderer* KyXCPData::getDataRowRenderer()
{
    return &s_rowRenderer;
}
