#ifndef KYUSB_GLOBAL_H
#define KYUSB_GLOBAL_H

#include <QtCore/QLoggingCategory>
#include <QtCore/qglobal.h>

#if defined(KYUSB_LIBRARY)
#define KYUSB_EXPORT Q_DECL_EXPORT
#else
#define KYUSB_EXPORT Q_DECL_IMPORT
#endif

// Debug lines of the USB library ("pelkora.usb"); off unless switched on.
KYUSB_EXPORT Q_DECLARE_LOGGING_CATEGORY(kyUsb)

#endif // KYUSB_GLOBAL_H
