#ifndef KYTRACELOG_H
#define KYTRACELOG_H

// The trace library's debug lines ("pelkora.trace"), off unless switched on.
#include "kytrace_global.h"

#include <QtCore/QLoggingCategory>

KYTRACE_EXPORT Q_DECLARE_LOGGING_CATEGORY(kyTrace)

#endif // KYTRACELOG_H
