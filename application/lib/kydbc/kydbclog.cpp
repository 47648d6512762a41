// The signal database library's debug lines ("pelkora.dbc"), off unless switched on.
#include "kydbclog.h"

Q_LOGGING_CATEGORY(kyDbc, "pelkora.dbc", QtWarningMsg)
