#include "kyvideoio_global.h"

Q_LOGGING_CATEGORY(kyVideoIo, "pelkora.videoio", QtWarningMsg)
