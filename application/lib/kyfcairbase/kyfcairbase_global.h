#ifndef KYFCAIRBASE_GLOBAL_H
#define KYFCAIRBASE_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYFCAIRBASE_LIBRARY)
#define KYFCAIRBASE_EXPORT Q_DECL_EXPORT
#else
#define KYFCAIRBASE_EXPORT Q_DECL_IMPORT
#endif

// Diagnostics of the FlexCard AIR library ("pelkora.fcairbase"): the
// device's malformed frames and port errors are warnings (on by default);
// every command sent, every acknowledgement and every queued frame is a
// debug line.
Q_DECLARE_LOGGING_CATEGORY(kyFCAir)

#endif // KYFCAIRBASE_GLOBAL_H
