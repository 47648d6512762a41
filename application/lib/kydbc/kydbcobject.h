#ifndef KYDBCOBJECT_H
#define KYDBCOBJECT_H

#include "kydbc_global.h"
#include "kydbcproperty.h"
#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

class KyCANDBC;

typedef QHash<QString, KyReference<KyDBCProperty>> KyDBCPropertyMap;

// Base of every object of a signal database (database, node, message,
// signal): a 32-bit object id from its database's counter, a name, a long
// name, a comment and named attributes kept both by name and in display
// order.
//
// The model has no lock: it is built on the loading thread and afterwards
// only read by the decoding threads.
class KYDBC_EXPORT KyDBCObject : public KyObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ getName NOTIFY nameChanged)
public:
    KyDBCObject(uint objectId, const QString& name);

    // The object's name.
    const QString getObjectText() override { return m_name; }
    // A new floating copy of the object (null for a database).
    virtual KyDBCObject* clone() = 0;

    uint getObjectID() const { return m_objectId; }
    // A reference: loading and lookups compare names thousands of times.
    const QString& getName() const { return m_name; }
    // Emits nameChanged on every call.
    void setName(const QString& name);
    QString getLongName() const { return m_longName; }
    void setLongName(const QString& longName) { m_longName = longName; }
    QString getComment() const { return m_comment; }
    void setComment(const QString& comment) { m_comment = comment; }

    bool hasProperty(const QString& name) const { return m_propertyMap.contains(name); }
    // The attribute, or null.
    KyReference<KyDBCProperty> getProperty(const QString& name) const { return m_propertyMap.value(name); }
    // The attribute's value; invalid when there is no such attribute.
    QVariant getPropertyValue(const QString& name) const;
    int getPropertyCount() const { return m_propertyList.size(); }
    // The attribute at a display position; null outside 0..count-1.
    Q_INVOKABLE KyDBCProperty* getPropertyByDisplayIndex(int index) const;
    KyDBCPropertyMap getPropertyMap() const { return m_propertyMap; }
    // All attributes in display order.
    QList<KyReference<KyDBCProperty>> getPropertyList() const { return m_propertyList; }
    // Enters an attribute under a name. A new name is appended to the display
    // order; another attribute under the name is replaced in place (taking
    // its display index); the very same attribute again changes nothing.
    void setProperty(const QString& name, KyReference<KyDBCProperty> property);

    // Typed setters: the attribute of that name (created as an attribute of
    // this object's kind, with the value's type, when absent) takes the
    // value; valueChanged only when it changes. Nothing is created while the
    // object has no database.
    void setProperty(const QString& name, const QString& value);
    void setProperty(const QString& name, const char* value) { setProperty(name, QString::fromUtf8(value)); }
    void setProperty(const QString& name, int value);
    void setProperty(const QString& name, long value);
    void setProperty(const QString& name, unsigned long value);
    void setProperty(const QString& name, double value);
    void setBoolProperty(const QString& name, bool value);

signals:
    void nameChanged();

protected:
    ~KyDBCObject() override;

    // The attribute of that name; created (object id from dbc, this object as
    // parent, no limits) and entered when absent. Type and value type of an
    // existing attribute are not compared. Null when a new one is needed and
    // dbc is null.
    KyReference<KyDBCProperty> getOrCreateProperty(KyCANDBC* dbc, const QString& name,
                                                   KyDBCProperty::Type type,
                                                   KyDBCProperty::ValueType valueType);
    // The database whose counter numbers this object's new attributes, and
    // the kind of object they belong to.
    virtual KyCANDBC* attributeDatabase() const = 0;
    virtual KyDBCProperty::Type attributeType() const = 0;
    // Each attribute under its own name, shared (one more reference each).
    KyDBCPropertyMap clonePropertyMap() const { return m_propertyMap; }
    // Replaces the attributes; the display order follows the map's order.
    void setPropertyMap(const KyDBCPropertyMap& map);
    void clearPropertyMap();
    // Exchanges the attributes with other's; each attribute then names its
    // new owner as parent.
    void swapAttributes(KyDBCObject& other);

private:
    const uint m_objectId;
    QString m_name;
    QString m_longName;
    QString m_comment;
    KyDBCPropertyMap m_propertyMap;
    QList<KyReference<KyDBCProperty>> m_propertyList;
};

#endif // KYDBCOBJECT_H
