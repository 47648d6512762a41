#ifndef KYCAN_GLOBAL_H
#define KYCAN_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYCAN_LIBRARY)
#define KYCAN_EXPORT Q_DECL_EXPORT
#else
#define KYCAN_EXPORT Q_DECL_IMPORT
#endif

// Debug lines of the CAN library ("pelkora.can"); off unless switched on.
Q_DECLARE_LOGGING_CATEGORY(kyCan)

#endif // KYCAN_GLOBAL_H
