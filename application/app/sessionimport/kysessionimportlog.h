#ifndef KYSESSIONIMPORTLOG_H
#define KYSESSIONIMPORTLOG_H

// Debug lines of the session imports ("pelkora.app.sessionimport"), off
// unless switched on.
#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSessionImport)

#endif // KYSESSIONIMPORTLOG_H
