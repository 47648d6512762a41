#include "kydbcnetworknode.h"

#include "kycandbc.h"

KyDBCNetworkNode::KyDBCNetworkNode(uint objectId, const QString& name, KyCANDBC* dbc)
    : KyDBCObject(objectId, name)
    , m_dbc(dbc)
{
}

KyDBCNetworkNode::~KyDBCNetworkNode() = default;

KyDBCNetworkNode* KyDBCNetworkNode::clone()
{
    auto* copy = new KyDBCNetworkNode(getObjectID(), getName(), m_dbc);
    copy->setPropertyMap(clonePropertyMap());
    return copy;
}

int KyDBCNetworkNode::getStationAddress() const
{
    const QVariant value = getPropertyValue(QStringLiteral("NmStationAddress"));
    if (!value.isValid())
        return -1;
    return value.toInt();
}

KyCANDBC* KyDBCNetworkNode::attributeDatabase() const
{
    return m_dbc;
}
