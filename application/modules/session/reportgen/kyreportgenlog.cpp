// Debug lines of the report generator ("pelkora.session.reportgen").
#include "kyreportgenlog.h"

Q_LOGGING_CATEGORY(lcReportGen, "pelkora.session.reportgen", QtWarningMsg)
