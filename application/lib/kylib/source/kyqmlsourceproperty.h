#ifndef KYQMLSOURCEPROPERTY_H
#define KYQMLSOURCEPROPERTY_H

#include "kylib_global.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

// A named value that a source offers to QML views. QML presenters register it
// as a context property under its name. A constant property keeps its initial
// value; any other one is refreshed for every record from the property of the
// same name of the record's QML data object.
class KYLIB_EXPORT KyQMLSourceProperty
{
public:
    KyQMLSourceProperty() = default;
    KyQMLSourceProperty(const QString& name, const QVariant& value, bool constant)
        : m_name(name), m_value(value), m_constant(constant)
    {
    }

    const QString& getName() const { return m_name; }
    const QVariant& getValue() const { return m_value; }
    bool isConstant() const { return m_constant; }

private:
    QString m_name;
    QVariant m_value;
    bool m_constant = false;
};

#endif // KYQMLSOURCEPROPERTY_H
