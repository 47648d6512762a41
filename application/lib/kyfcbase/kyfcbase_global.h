#ifndef KYFCBASE_GLOBAL_H
#define KYFCBASE_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYFCBASE_LIBRARY)
#define KYFCBASE_EXPORT Q_DECL_EXPORT
#else
#define KYFCBASE_EXPORT Q_DECL_IMPORT
#endif

// Lines of the FlexCard layer and drivers ("pelkora.fcbase"); debug lines
// are off unless switched on.
KYFCBASE_EXPORT Q_DECLARE_LOGGING_CATEGORY(kyFCBase)

#endif // KYFCBASE_GLOBAL_H
