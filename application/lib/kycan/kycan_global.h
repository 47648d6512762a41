/*
 * Exports the library's classes while building it, imports them elsewhere.
 */
#ifndef KYCAN_GLOBAL_H
#define KYCAN_GLOBAL_H

#include <QtCore/qglobal.h>

#if defined(KYCAN_LIBRARY)
#define KYCAN_EXPORT Q_DECL_EXPORT
#else
#define KYCAN_EXPORT Q_DECL_IMPORT
#endif

#endif // KYCAN_GLOBAL_H
