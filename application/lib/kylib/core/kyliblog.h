#ifndef KYLIBLOG_H
#define KYLIBLOG_H

// The core library's debug lines ("pelkora.kylib"), off unless switched on.
#include "kylib_global.h"

#include <QtCore/QLoggingCategory>

KYLIB_EXPORT Q_DECLARE_LOGGING_CATEGORY(kyLib)

#endif // KYLIBLOG_H
