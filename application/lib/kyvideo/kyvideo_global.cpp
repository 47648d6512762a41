// The library's logging category.
#include "kyvideo_global.h"

Q_LOGGING_CATEGORY(kyVideo, "pelkora.video", QtWarningMsg)
