// Debug lines of the session imports ("pelkora.app.sessionimport").
#include "kysessionimportlog.h"

Q_LOGGING_CATEGORY(lcSessionImport, "pelkora.app.sessionimport", QtWarningMsg)
