#ifndef KYRAWRS232_GLOBAL_H
#define KYRAWRS232_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYRAWRS232_LIBRARY)
#define KYRAWRS232_EXPORT Q_DECL_EXPORT
#else
#define KYRAWRS232_EXPORT Q_DECL_IMPORT
#endif

// Developer diagnostics of the raw serial library ("pelkora.rawrs232"):
// warnings on by default.
Q_DECLARE_LOGGING_CATEGORY(kyRawRS232)

#endif // KYRAWRS232_GLOBAL_H
