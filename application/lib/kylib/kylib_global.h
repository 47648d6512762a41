/*
 * Exports the marked symbols while KYLIB_LIBRARY is defined and imports them otherwise.
 */
#ifndef KYLIB_GLOBAL_H
#define KYLIB_GLOBAL_H

#include <QtCore/qglobal.h>

#if defined(KYLIB_LIBRARY)
#define KYLIB_EXPORT Q_DECL_EXPORT
#else
#define KYLIB_EXPORT Q_DECL_IMPORT
#endif

#endif // KYLIB_GLOBAL_H
