// The core library's debug lines ("pelkora.kylib"), off unless switched on.
#include "kyliblog.h"

Q_LOGGING_CATEGORY(kyLib, "pelkora.kylib", QtWarningMsg)
