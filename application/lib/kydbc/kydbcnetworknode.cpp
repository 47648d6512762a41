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

void KyDBCNetworkNode::setProperty(const QString& name, const QString& value)
{
    setTypedProperty(m_dbc, name, KyDBCProperty::Node, KyDBCProperty::String, QVariant(value));
}

void KyDBCNetworkNode::setProperty(const QString& name, int value)
{
    setTypedProperty(m_dbc, name, KyDBCProperty::Node, KyDBCProperty::Integer, QVariant(value));
}

void KyDBCNetworkNode::setProperty(const QString& name, double value)
{
    setTypedProperty(m_dbc, name, KyDBCProperty::Node, KyDBCProperty::Float, QVariant(value));
}

void KyDBCNetworkNode::setBoolProperty(const QString& name, bool value)
{
    setTypedProperty(m_dbc, name, KyDBCProperty::Node, KyDBCProperty::Bool, QVariant(value));
}
