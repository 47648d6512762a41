#ifndef KYBLUETOOTH_GLOBAL_H
#define KYBLUETOOTH_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYBLUETOOTH_LIBRARY)
#define KYBLUETOOTH_EXPORT Q_DECL_EXPORT
#else
#define KYBLUETOOTH_EXPORT Q_DECL_IMPORT
#endif

// Developer diagnostics of the library ("pelkora.bluetooth"): warnings on by default.
Q_DECLARE_LOGGING_CATEGORY(kyBluetooth)

#endif // KYBLUETOOTH_GLOBAL_H
