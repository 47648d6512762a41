#ifndef KYMCCDAQ_GLOBAL_H
#define KYMCCDAQ_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYMCCDAQ_LIBRARY)
#define KYMCCDAQ_EXPORT Q_DECL_EXPORT
#else
#define KYMCCDAQ_EXPORT Q_DECL_IMPORT
#endif

// Developer diagnostics of the DAQ library ("pelkora.mccdaq"): warnings on by default.
Q_DECLARE_LOGGING_CATEGORY(kyMccdaq)

#endif // KYMCCDAQ_GLOBAL_H
