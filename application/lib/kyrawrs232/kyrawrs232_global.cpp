// The raw serial library's logging category.
#include "kyrawrs232_global.h"

Q_LOGGING_CATEGORY(kyRawRS232, "pelkora.rawrs232", QtWarningMsg)
