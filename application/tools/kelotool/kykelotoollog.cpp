#include "kykelotoollog.h"

Q_LOGGING_CATEGORY(kyKeloTool, "pelkora.kelotool", QtDebugMsg)
