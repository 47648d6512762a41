// The XCP and A2L library's logging category.
#include "kyxcp_global.h"

Q_LOGGING_CATEGORY(kyXcp, "pelkora.xcp", QtWarningMsg)
