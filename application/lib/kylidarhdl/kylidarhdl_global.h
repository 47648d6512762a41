#ifndef KYLIDARHDL_GLOBAL_H
#define KYLIDARHDL_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYLIDARHDL_LIBRARY)
#define KYLIDARHDL_EXPORT Q_DECL_EXPORT
#else
#define KYLIDARHDL_EXPORT Q_DECL_IMPORT
#endif

// Lines of the lidar library ("pelkora.lidar"): packet warnings by default,
// debug lines when switched on.
KYLIDARHDL_EXPORT Q_DECLARE_LOGGING_CATEGORY(kyLidar)

#endif // KYLIDARHDL_GLOBAL_H
