// The library's logging category.
#include "kyhrm_global.h"

Q_LOGGING_CATEGORY(kyHrm, "pelkora.hrm", QtWarningMsg)
