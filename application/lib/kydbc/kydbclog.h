#ifndef KYDBCLOG_H
#define KYDBCLOG_H

// The signal database library's debug lines ("pelkora.dbc"), off unless switched on.
#include "kydbc_global.h"

#include <QtCore/QLoggingCategory>

KYDBC_EXPORT Q_DECLARE_LOGGING_CATEGORY(kyDbc)

#endif // KYDBCLOG_H
