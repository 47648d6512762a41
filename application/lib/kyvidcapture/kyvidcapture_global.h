#ifndef KYVIDCAPTURE_GLOBAL_H
#define KYVIDCAPTURE_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYVIDCAPTURE_LIBRARY)
#define KYVIDCAPTURE_EXPORT Q_DECL_EXPORT
#else
#define KYVIDCAPTURE_EXPORT Q_DECL_IMPORT
#endif

// Developer log of the video capture library (diagnostics only; what the
// user must act on goes to the source's log).
KYVIDCAPTURE_EXPORT Q_DECLARE_LOGGING_CATEGORY(kyVidCapture)

#endif // KYVIDCAPTURE_GLOBAL_H
