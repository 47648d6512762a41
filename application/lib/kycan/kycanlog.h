#ifndef KYCANLOG_H
#define KYCANLOG_H

// The CAN library's debug lines ("pelkora.can"), off unless switched on.
#include "kycan_global.h"

#include <QtCore/QLoggingCategory>

KYCAN_EXPORT Q_DECLARE_LOGGING_CATEGORY(kyCan)

#endif // KYCANLOG_H
