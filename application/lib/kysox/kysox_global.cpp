/*
 * Defines the library's logging category, which starts at warning level.
 */
#include "kysox_global.h"

Q_LOGGING_CATEGORY(kySox, "pelkora.sxpf", QtWarningMsg)
