#ifndef KYSAESOURCEDBCINTERFACE_H
#define KYSAESOURCEDBCINTERFACE_H

#include "kycandbc.h"
#include "kydbc_global.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QtPlugin>

class KyProject;
class KySAEData;

// The interface by which a bus source (CAN, CAN FD, J1939, LIN, FlexRay,
// MQTT) takes signal databases: the database components attach and detach
// their databases through it, and a database signal source reaches the
// project through it. Found with qobject_cast (Qt interface cast).
// Databases are compared by identity. GUI thread.
class KYDBC_EXPORT KySAESourceDBCInterface
{
public:
    KySAESourceDBCInterface() = default;
    KySAESourceDBCInterface(const KySAESourceDBCInterface&) = default;
    KySAESourceDBCInterface& operator=(const KySAESourceDBCInterface&) = default;
    virtual ~KySAESourceDBCInterface() = default;

    // The attached databases, in the order they were attached.
    virtual QList<KyReference<KyCANDBC>> getAttachedDBCList() = 0;
    virtual void attachDBC(KyReference<KyCANDBC> dbc) = 0;
    // Nothing happens when dbc is not attached.
    virtual void detachDBC(KyReference<KyCANDBC> dbc) = 0;
    // Sends one frame through the source; true when it was sent.
    virtual bool sendSAEData(KySAEData* frame) = 0;
    // The project that owns the source; null when none.
    virtual KyProject* getProject() = 0;
};

#define KySAESourceDBCInterface_iid "com.drevant.dbc.SourceDBCInterface"
Q_DECLARE_INTERFACE(KySAESourceDBCInterface, KySAESourceDBCInterface_iid)

#endif // KYSAESOURCEDBCINTERFACE_H
