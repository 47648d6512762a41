#ifndef KYVIDEO_GLOBAL_H
#define KYVIDEO_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYVIDEO_LIBRARY)
#define KYVIDEO_EXPORT Q_DECL_EXPORT
#else
#define KYVIDEO_EXPORT Q_DECL_IMPORT
#endif

// Developer diagnostics of the library ("pelkora.video"): warnings on by default.
Q_DECLARE_LOGGING_CATEGORY(kyVideo)

#endif // KYVIDEO_GLOBAL_H
