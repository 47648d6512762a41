#ifndef KYKELOLOG_H
#define KYKELOLOG_H

#include <QtCore/QLoggingCategory>

// Diagnostics of the Kelo driver ("pelkora.kelo"): debug lines off unless
// switched on, failures of the interface at critical level.
Q_DECLARE_LOGGING_CATEGORY(kyKelo)

#endif // KYKELOLOG_H
