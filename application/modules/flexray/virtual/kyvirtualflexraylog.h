#ifndef KYVIRTUALFLEXRAYLOG_H
#define KYVIRTUALFLEXRAYLOG_H

#include <QtCore/QLoggingCategory>

// Debug and warning lines of the virtual FlexRay cluster.
Q_DECLARE_LOGGING_CATEGORY(kyVirtualFlexRay)

#endif // KYVIRTUALFLEXRAYLOG_H
