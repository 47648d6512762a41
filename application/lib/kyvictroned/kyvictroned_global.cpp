// The VE.Direct library's logging category.
#include "kyvictroned_global.h"

Q_LOGGING_CATEGORY(kyVictronEd, "pelkora.victroned", QtWarningMsg)
