// The library's logging category.
#include "kybluetooth_global.h"

Q_LOGGING_CATEGORY(kyBluetooth, "pelkora.bluetooth", QtWarningMsg)
