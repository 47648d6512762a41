#ifndef KYXCP_GLOBAL_H
#define KYXCP_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYXCP_LIBRARY)
#define KYXCP_EXPORT Q_DECL_EXPORT
#else
#define KYXCP_EXPORT Q_DECL_IMPORT
#endif

// Debug lines of the XCP and A2L library ("pelkora.xcp"); off unless switched on.
Q_DECLARE_LOGGING_CATEGORY(kyXcp)

#endif // KYXCP_GLOBAL_H
