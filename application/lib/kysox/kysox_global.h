#ifndef KYSOX_GLOBAL_H
#define KYSOX_GLOBAL_H

#include <QtCore/qglobal.h>

#if defined(KYSOX_LIBRARY)
#define KYSOX_EXPORT Q_DECL_EXPORT
#else
#define KYSOX_EXPORT Q_DECL_IMPORT
#endif

#endif // KYSOX_GLOBAL_H
