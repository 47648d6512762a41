#ifndef KYDBCFILTERINTERFACE_H
#define KYDBCFILTERINTERFACE_H

#include "kydbc_global.h"

#include <QtCore/QtGlobal>

class KyDBCSignal;

// Blocks signals of database frames from a view (the fixed trace implements
// it); the signal list dialog shows and changes it in its "Blocked" column.
// GUI thread.
class KYDBC_EXPORT KyDBCFilterInterface
{
public:
    virtual ~KyDBCFilterInterface();
    // Whether the signal is blocked under the message identifier; signal
    // null: whether the whole frame is blocked.
    virtual bool isSignalBlocked(quint32 frameId, const KyDBCSignal* signal) = 0;
    // Blocks or passes the signal under the message identifier.
    virtual void setSignalBlocked(quint32 frameId, KyDBCSignal* signal, bool blocked) = 0;
};

#endif // KYDBCFILTERINTERFACE_H
