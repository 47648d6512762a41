/*
 * Defines the view's log category, silent below warnings by default.
 */
#include "kyxcpviewlog.h"

Q_LOGGING_CATEGORY(lcXcpView, "pelkora.xcpview", QtWarningMsg)
