#ifndef KYGIGEV_GLOBAL_H
#define KYGIGEV_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYGIGEV_LIBRARY)
#define KYGIGEV_EXPORT Q_DECL_EXPORT
#else
#define KYGIGEV_EXPORT Q_DECL_IMPORT
#endif

// Developer diagnostics of the GigE Vision library ("pelkora.gigev").
KYGIGEV_EXPORT Q_DECLARE_LOGGING_CATEGORY(kyGigEV)

#endif // KYGIGEV_GLOBAL_H
