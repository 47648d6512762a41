#include "kydbcproperty.h"

KyDBCProperty::KyDBCProperty(uint objectId, const QString& name, Type type, ValueType valueType,
                             const QVariant& minimum, const QVariant& maximum, KyDBCObject* parent)
    : m_objectId(objectId)
    , m_name(name)
    , m_type(type)
    , m_valueType(valueType)
    , m_parent(parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
{
}

KyDBCProperty::KyDBCProperty(uint objectId, const QString& name, Type type, ValueType valueType,
                             KyDBCObject* parent)
    : KyDBCProperty(objectId, name, type, valueType, QVariant(), QVariant(), parent)
{
}

KyDBCProperty::~KyDBCProperty() = default;

void KyDBCProperty::setValue(const QVariant& value)
{
    if (m_value == value && m_value.isValid() == value.isValid())
        return;
    m_value = value;
    emit valueChanged(m_value);
}

void KyDBCProperty::setComment(const QString& comment)
{
    if (m_comment == comment)
        return;
    m_comment = comment;
    emit commentChanged(QVariant(m_comment));
}

KyDBCProperty* KyDBCProperty::clone() const
{
    auto* copy = new KyDBCProperty(m_objectId, m_name, m_type, m_valueType, m_minimum, m_maximum, m_parent);
    copy->m_value = m_value;
    copy->m_comment = m_comment;
    return copy;
}
