// The CAN library's debug lines ("pelkora.can"), off unless switched on.
#include "kycanlog.h"

Q_LOGGING_CATEGORY(kyCan, "pelkora.can", QtWarningMsg)
