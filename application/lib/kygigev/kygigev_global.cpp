#include "kygigev_global.h"

Q_LOGGING_CATEGORY(kyGigEV, "pelkora.gigev", QtWarningMsg)
