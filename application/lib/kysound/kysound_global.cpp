// The library's logging category.
#include "kysound_global.h"

Q_LOGGING_CATEGORY(kySound, "pelkora.sound", QtWarningMsg)
