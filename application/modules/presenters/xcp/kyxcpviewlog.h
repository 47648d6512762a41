// Debug lines of the XCP characteristic view ("pelkora.xcpview").
#ifndef KYXCPVIEWLOG_H
#define KYXCPVIEWLOG_H

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcXcpView)

#endif // KYXCPVIEWLOG_H
