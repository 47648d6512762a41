// The trace library's debug lines ("pelkora.trace"), off unless switched on.
#include "kytracelog.h"

Q_LOGGING_CATEGORY(kyTrace, "pelkora.trace", QtWarningMsg)
