#ifndef KYKELOTOOLLOG_H
#define KYKELOTOOLLOG_H

#include <QtCore/QLoggingCategory>

// Messages of kelotool ("pelkora.kelotool"); every level is on, the message
// handler decides what reaches the console.
Q_DECLARE_LOGGING_CATEGORY(kyKeloTool)

#endif // KYKELOTOOLLOG_H
