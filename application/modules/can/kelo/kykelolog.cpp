#include "kykelolog.h"

Q_LOGGING_CATEGORY(kyKelo, "pelkora.kelo", QtWarningMsg)
