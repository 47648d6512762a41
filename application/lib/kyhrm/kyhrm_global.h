#ifndef KYHRM_GLOBAL_H
#define KYHRM_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYHRM_LIBRARY)
#define KYHRM_EXPORT Q_DECL_EXPORT
#else
#define KYHRM_EXPORT Q_DECL_IMPORT
#endif

// Developer diagnostics of the library ("pelkora.hrm"): warnings on by default.
Q_DECLARE_LOGGING_CATEGORY(kyHrm)

#endif // KYHRM_GLOBAL_H
