#ifndef KYDBCPROPERTY_H
#define KYDBCPROPERTY_H

#include "kydbc_global.h"
#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

class KyDBCObject;

// One named attribute of a database object (database, node, message,
// signal): its kind, its value type, optional limits and the current value.
// The owning object holds it by reference; the attribute points back to its
// owner without a count.
class KYDBC_EXPORT KyDBCProperty : public KyObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ getName CONSTANT)
    Q_PROPERTY(QVariant maximum READ getMaximum CONSTANT)
    Q_PROPERTY(QVariant minium READ getMinimum CONSTANT)
    Q_PROPERTY(QVariant value READ getValue WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QString comment READ getComment WRITE setComment NOTIFY commentChanged)
public:
    // The kind of object an attribute belongs to.
    enum Type { Network = 0, EnvironmentVariable = 1, Node = 2, Message = 3, Signal = 4 };
    Q_ENUM(Type)
    enum ValueType { Integer = 0, Hex = 1, Float = 2, String = 3, Bool = 4, Enum = 5 };
    Q_ENUM(ValueType)

    KyDBCProperty(uint objectId, const QString& name, Type type, ValueType valueType,
                  const QVariant& minimum, const QVariant& maximum, KyDBCObject* parent);
    KyDBCProperty(uint objectId, const QString& name, Type type, ValueType valueType,
                  KyDBCObject* parent);

    // The attribute's name.
    const QString getObjectText() override { return m_name; }
    QString getName() const { return m_name; }
    uint getObjectID() const { return m_objectId; }
    Type getType() const { return m_type; }
    ValueType getValueType() const { return m_valueType; }
    KyDBCObject* getParent() const { return m_parent; }

    QVariant getValue() const { return m_value; }
    // Emits valueChanged only when the value differs from the stored one.
    void setValue(const QVariant& value);
    QVariant getMinimum() const { return m_minimum; }
    QVariant getMaximum() const { return m_maximum; }
    QString getComment() const { return m_comment; }
    // Emits commentChanged only on a change.
    void setComment(const QString& comment);
    // Position in the owner's attribute list; -1 while not entered.
    int getDisplayIndex() const { return m_displayIndex; }
    void setDisplayIndex(int index) { m_displayIndex = index; }

    // A new floating attribute with the same id, name, types, limits, parent,
    // value and comment; display index -1.
    KyDBCProperty* clone() const;

signals:
    void valueChanged(QVariant new_value);
    void commentChanged(QVariant new_comment);

protected:
    ~KyDBCProperty() override;

private:
    friend class KyDBCObject; // moves attributes between owners
    const uint m_objectId;
    const QString m_name;
    const Type m_type;
    const ValueType m_valueType;
    KyDBCObject* m_parent; // not counted
    QVariant m_value;
    QVariant m_minimum;
    QVariant m_maximum;
    QString m_comment;
    int m_displayIndex = -1;
};

#endif // KYDBCPROPERTY_H
