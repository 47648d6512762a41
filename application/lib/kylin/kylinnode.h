#ifndef KYLINNODE_H
#define KYLINNODE_H

#include "kylin_global.h"
#include "kyobject.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVariant>

// A node of a LIN description file, kept in the node table of its
// KyLDFComponent. Attributes come from the file's Node_attributes section
// ("LIN_protocol", "configured_NAD", "product_id", "P2_min" ...). GUI thread.
class KYLIN_EXPORT KyLINNode : public KyObject
{
    Q_OBJECT
public:
    QString getNodeName() const { return m_name; }
    // Inserts or replaces.
    void setAttribute(const QString& name, const QVariant& value) { m_attributes.insert(name, value); }
    // Invalid when not set.
    QVariant getAttribute(const QString& name) const { return m_attributes.value(name); }
    QMap<QString, QVariant> getAttributes() const { return m_attributes; }

protected:
    explicit KyLINNode(const QString& name);
    ~KyLINNode() override;

private:
    QString m_name;
    QMap<QString, QVariant> m_attributes;
};

// The one master of a LIN cluster; time base and jitter in ms.
class KYLIN_EXPORT KyLINMasterNode : public KyLINNode
{
    Q_OBJECT
public:
    KyLINMasterNode(const QString& name, int timeBaseInMs, int jitterInMs);

    const QString getObjectText() override;
    int getTimeBase() const { return m_timeBase; }
    int getJitter() const { return m_jitter; }

protected:
    ~KyLINMasterNode() override;

private:
    int m_timeBase;
    int m_jitter;
};

class KYLIN_EXPORT KyLINSlaveNode : public KyLINNode
{
    Q_OBJECT
public:
    explicit KyLINSlaveNode(const QString& name);

    const QString getObjectText() override;

protected:
    ~KyLINSlaveNode() override;
};

#endif // KYLINNODE_H
