#ifndef KYSOX_GLOBAL_H
#define KYSOX_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYSOX_LIBRARY)
#define KYSOX_EXPORT Q_DECL_EXPORT
#else
#define KYSOX_EXPORT Q_DECL_IMPORT
#endif

// Diagnostics of the playback and the settings dialog ("pelkora.sxpf").
KYSOX_EXPORT Q_DECLARE_LOGGING_CATEGORY(kySox)

#endif // KYSOX_GLOBAL_H
