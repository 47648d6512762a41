#ifndef KYETHERNET_GLOBAL_H
#define KYETHERNET_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYETHERNET_LIBRARY)
#define KYETHERNET_EXPORT Q_DECL_EXPORT
#else
#define KYETHERNET_EXPORT Q_DECL_IMPORT
#endif

// Debug lines of the Ethernet library ("pelkora.ethernet"); off unless switched on.
Q_DECLARE_LOGGING_CATEGORY(kyEthernet)

#endif // KYETHERNET_GLOBAL_H
