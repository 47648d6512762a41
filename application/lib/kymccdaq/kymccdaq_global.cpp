// The DAQ library's logging category.
#include "kymccdaq_global.h"

Q_LOGGING_CATEGORY(kyMccdaq, "pelkora.mccdaq", QtWarningMsg)
