#ifndef KYFLEXRAY_GLOBAL_H
#define KYFLEXRAY_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYFLEXRAY_LIBRARY)
#define KYFLEXRAY_EXPORT Q_DECL_EXPORT
#else
#define KYFLEXRAY_EXPORT Q_DECL_IMPORT
#endif

// Debug lines of the FlexRay library ("pelkora.flexray"); off unless switched on.
Q_DECLARE_LOGGING_CATEGORY(kyFlexRay)

#endif // KYFLEXRAY_GLOBAL_H
