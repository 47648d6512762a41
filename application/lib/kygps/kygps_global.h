#ifndef KYGPS_GLOBAL_H
#define KYGPS_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYGPS_LIBRARY)
#define KYGPS_EXPORT Q_DECL_EXPORT
#else
#define KYGPS_EXPORT Q_DECL_IMPORT
#endif

// Debug lines of the GPS library ("pelkora.gps"); off unless switched on.
Q_DECLARE_LOGGING_CATEGORY(kyGps)

#endif // KYGPS_GLOBAL_H
