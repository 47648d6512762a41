#ifndef KYLIN_GLOBAL_H
#define KYLIN_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYLIN_LIBRARY)
#define KYLIN_EXPORT Q_DECL_EXPORT
#else
#define KYLIN_EXPORT Q_DECL_IMPORT
#endif

// Debug lines of the LIN library ("pelkora.lin"); off unless switched on.
Q_DECLARE_LOGGING_CATEGORY(kyLin)

#endif // KYLIN_GLOBAL_H
