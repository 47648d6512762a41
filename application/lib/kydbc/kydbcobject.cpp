#include "kydbcobject.h"

#include "kycandbc.h"
#include "kydbclog.h"

#include <QtCore/QDebug>

KyDBCObject::KyDBCObject(uint objectId, const QString& name)
    : m_objectId(objectId)
    , m_name(name)
{
}

KyDBCObject::~KyDBCObject() = default;

void KyDBCObject::swapAttributes(KyDBCObject& other)
{
    m_propertyMap.swap(other.m_propertyMap);
    m_propertyList.swap(other.m_propertyList);
    for (const KyReference<KyDBCProperty>& property : qAsConst(m_propertyList))
        property->m_parent = this;
    for (const KyReference<KyDBCProperty>& property : qAsConst(other.m_propertyList))
        property->m_parent = &other;
}

void KyDBCObject::setName(const QString& name)
{
    m_name = name;
    emit nameChanged();
}

QVariant KyDBCObject::getPropertyValue(const QString& name) const
{
    auto it = m_propertyMap.constFind(name);
    if (it == m_propertyMap.constEnd() || it.value().isNull())
        return QVariant();
    return it.value()->getValue();
}

KyDBCProperty* KyDBCObject::getPropertyByDisplayIndex(int index) const
{
    if (index < 0 || index >= m_propertyList.size())
        return nullptr;
    return m_propertyList.at(index).data();
}

void KyDBCObject::setProperty(const QString& name, KyReference<KyDBCProperty> property)
{
    if (property.isNull())
        return;
    auto it = m_propertyMap.find(name);
    if (it == m_propertyMap.end()) {
        property->setDisplayIndex(m_propertyList.size());
        m_propertyMap.insert(name, property);
        m_propertyList.append(property);
        return;
    }
    if (it.value() == property) {
        const QString owner = property->getParent() ? property->getParent()->getObjectText() : QString();
        qCDebug(kyDbc).noquote() << owner + "- Property: " + name + " already set";
        return;
    }
    KyReference<KyDBCProperty> old = it.value();
    it.value() = property;
    const int index = m_propertyList.indexOf(old);
    if (index >= 0) {
        property->setDisplayIndex(index);
        m_propertyList[index] = property;
    } else {
        property->setDisplayIndex(m_propertyList.size());
        m_propertyList.append(property);
    }
}

KyReference<KyDBCProperty> KyDBCObject::getOrCreateProperty(KyCANDBC* dbc, const QString& name,
                                                            KyDBCProperty::Type type,
                                                            KyDBCProperty::ValueType valueType)
{
    KyReference<KyDBCProperty> property = m_propertyMap.value(name);
    if (property || !dbc)
        return property;
    property = new KyDBCProperty(dbc->nextObjectID(), name, type, valueType, this);
    setProperty(name, property);
    return property;
}

namespace {

void setTypedValue(KyReference<KyDBCProperty> property, const QVariant& value)
{
    if (property)
        property->setValue(value);
}

} // namespace

void KyDBCObject::setProperty(const QString& name, const QString& value)
{
    setTypedValue(getOrCreateProperty(attributeDatabase(), name, attributeType(), KyDBCProperty::String), QVariant(value));
}

void KyDBCObject::setProperty(const QString& name, int value)
{
    setTypedValue(getOrCreateProperty(attributeDatabase(), name, attributeType(), KyDBCProperty::Integer), QVariant(value));
}

void KyDBCObject::setProperty(const QString& name, long value)
{
    setTypedValue(getOrCreateProperty(attributeDatabase(), name, attributeType(), KyDBCProperty::Integer),
                  QVariant(qlonglong(value)));
}

void KyDBCObject::setProperty(const QString& name, unsigned long value)
{
    setTypedValue(getOrCreateProperty(attributeDatabase(), name, attributeType(), KyDBCProperty::Integer),
                  QVariant(qulonglong(value)));
}

void KyDBCObject::setProperty(const QString& name, double value)
{
    setTypedValue(getOrCreateProperty(attributeDatabase(), name, attributeType(), KyDBCProperty::Float), QVariant(value));
}

void KyDBCObject::setBoolProperty(const QString& name, bool value)
{
    setTypedValue(getOrCreateProperty(attributeDatabase(), name, attributeType(), KyDBCProperty::Bool), QVariant(value));
}

void KyDBCObject::setPropertyMap(const KyDBCPropertyMap& map)
{
    m_propertyMap = map;
    m_propertyList.clear();
    for (auto it = m_propertyMap.constBegin(); it != m_propertyMap.constEnd(); ++it)
        m_propertyList.append(it.value());
}

void KyDBCObject::clearPropertyMap()
{
    m_propertyMap.clear();
    m_propertyList.clear();
}
