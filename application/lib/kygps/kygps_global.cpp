// The GPS library's logging category.
#include "kygps_global.h"

Q_LOGGING_CATEGORY(kyGps, "pelkora.gps", QtWarningMsg)
