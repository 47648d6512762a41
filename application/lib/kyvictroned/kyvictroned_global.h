#ifndef KYVICTRONED_GLOBAL_H
#define KYVICTRONED_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYVICTRONED_LIBRARY)
#define KYVICTRONED_EXPORT Q_DECL_EXPORT
#else
#define KYVICTRONED_EXPORT Q_DECL_IMPORT
#endif

// Developer diagnostics of the VE.Direct library ("pelkora.victroned"):
// warnings on by default.
Q_DECLARE_LOGGING_CATEGORY(kyVictronEd)

#endif // KYVICTRONED_GLOBAL_H
