#ifndef KYDBC_GLOBAL_H
#define KYDBC_GLOBAL_H

#include <QtCore/qglobal.h>

#if defined(KYDBC_LIBRARY)
#define KYDBC_EXPORT Q_DECL_EXPORT
#else
#define KYDBC_EXPORT Q_DECL_IMPORT
#endif

#endif // KYDBC_GLOBAL_H
