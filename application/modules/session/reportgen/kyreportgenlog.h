#ifndef KYREPORTGENLOG_H
#define KYREPORTGENLOG_H

// Debug lines of the report generator ("pelkora.session.reportgen"), off
// unless switched on.
#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcReportGen)

#endif // KYREPORTGENLOG_H
