#ifndef KYTRACE_GLOBAL_H
#define KYTRACE_GLOBAL_H

#include <QtCore/qglobal.h>

#if defined(KYTRACE_LIBRARY)
#define KYTRACE_EXPORT Q_DECL_EXPORT
#else
#define KYTRACE_EXPORT Q_DECL_IMPORT
#endif

#endif // KYTRACE_GLOBAL_H
