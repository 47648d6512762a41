#ifndef KYDBCNETWORKNODE_H
#define KYDBCNETWORKNODE_H

#include "kydbc_global.h"
#include "kydbcobject.h"

class KyCANDBC;

// A network node (ECU) of a database. Messages name it as sender or
// receiver; the J1939 translator finds it by station address.
class KYDBC_EXPORT KyDBCNetworkNode : public KyDBCObject
{
    Q_OBJECT
public:
    KyDBCNetworkNode(uint objectId, const QString& name, KyCANDBC* dbc);

    // A new floating node with the same id, name and database, display index
    // -1, sharing this node's attributes.
    KyDBCNetworkNode* clone() override;

    int getDisplayIndex() const { return m_displayIndex; }
    void setDisplayIndex(int index) { m_displayIndex = index; }
    KyCANDBC* getNetDB() const { return m_dbc; }

    // The attribute "NmStationAddress" as an int: -1 when absent or invalid,
    // else QVariant::toInt of it (0 when it does not convert).
    int getStationAddress() const;


protected:
    ~KyDBCNetworkNode() override;
    KyCANDBC* attributeDatabase() const override;
    KyDBCProperty::Type attributeType() const override { return KyDBCProperty::Node; }

private:
    friend class KyCANDBC; // points the node at the database taking it over
    int m_displayIndex = -1;
    KyCANDBC* m_dbc; // not counted; the database outlives its nodes' use
};

#endif // KYDBCNETWORKNODE_H
