#ifndef KYMQTT_GLOBAL_H
#define KYMQTT_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYMQTT_LIBRARY)
#define KYMQTT_EXPORT Q_DECL_EXPORT
#else
#define KYMQTT_EXPORT Q_DECL_IMPORT
#endif

// Developer diagnostics of the MQTT library ("pelkora.mqtt"): warnings on by default.
Q_DECLARE_LOGGING_CATEGORY(kyMqtt)

#endif // KYMQTT_GLOBAL_H
