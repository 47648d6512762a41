#ifndef KYSOUND_GLOBAL_H
#define KYSOUND_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYSOUND_LIBRARY)
#define KYSOUND_EXPORT Q_DECL_EXPORT
#else
#define KYSOUND_EXPORT Q_DECL_IMPORT
#endif

// Developer diagnostics of the library ("pelkora.sound"): warnings on by default.
Q_DECLARE_LOGGING_CATEGORY(kySound)

#endif // KYSOUND_GLOBAL_H
