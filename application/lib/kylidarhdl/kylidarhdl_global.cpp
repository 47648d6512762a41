/*
 * Defines the lidar log category once, enabled from warnings upward by default.
 */
#include "kylidarhdl_global.h"

Q_LOGGING_CATEGORY(kyLidar, "pelkora.lidar", QtWarningMsg)
