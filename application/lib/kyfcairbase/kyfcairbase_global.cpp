// The FlexCard AIR library's logging category.
#include "kyfcairbase_global.h"

Q_LOGGING_CATEGORY(kyFCAir, "pelkora.fcairbase", QtWarningMsg)
