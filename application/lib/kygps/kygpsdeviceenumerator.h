// KyGPSDeviceEnumerator: lists the serial ports a GPS receiver can sit on.
// GUI thread only (the GPS source's device list and the new-source dialog).
#ifndef KYGPSDEVICEENUMERATOR_H
#define KYGPSDEVICEENUMERATOR_H

#include "kygps_global.h"
#include "kygpsdevice.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>

// Serial ports are the tty devices that sit on hardware (virtual consoles,
// pseudo terminals and other devices without a hardware parent are left
// out), minus the serial-core ports whose UART type reads "unknown" (the
// serial8250 platform ports that the kernel creates with no chip behind
// them). The tty devices come from udev, or from a lister installed with
// setDeviceLister() so that tests do not depend on the machine's hardware.
//
// Each port becomes a KyGPSDevice:
// - port name: the device node, for example /dev/ttyUSB0;
// - device description: the product text the device reports (ID_MODEL_ENC,
//   else ID_MODEL), unless it is only the product id number; else the model
//   of the hardware database (ID_MODEL_FROM_DATABASE); else "Serial port";
// - friendly name: the description followed by the kernel name in brackets,
//   for example "u-blox 7 - GPS/GNSS Receiver (ttyACM0)";
// - connection kind: 1 when ID_BUS is "usb", 3 otherwise.
// A port whose friendly name or description is longer than 255 characters
// is left out.
//
// The enumerator has no state of its own; re-enumerating after devices came
// or went (KyHALManager::deviceAdded / deviceRemoved) is up to the holder of
// the device list.
class KYGPS_EXPORT KyGPSDeviceEnumerator
{
public:
    // One tty device as udev reports it.
    struct TtyDevice
    {
        QString subsystem;              // "tty" for a terminal device
        QString sysName;                // kernel name, for example "ttyUSB0"
        QString devNode;                // for example "/dev/ttyUSB0"; may be empty
        bool hasHardwareParent = false; // false for /sys/devices/virtual ttys
        int uartType = -1;              // sysfs "type" of a serial-core port (0: no UART); -1 when absent
        QHash<QString, QString> properties; // udev properties: ID_BUS, ID_MODEL_ENC, ID_PATH, ...
    };
    using DeviceLister = std::function<QList<TtyDevice>()>;

    // Appends one device per serial port, in the lister's order (udev lists
    // by sysfs path). The list is not cleared first. Never fails: without
    // udev nothing is appended.
    static void enumerate(QList<KyReference<KyGPSDevice>>& list);

    // Replaces where enumerate() takes its tty devices from; an empty
    // function restores udev.
    static void setDeviceLister(const DeviceLister& lister);

    // Every device of the "tty" subsystem as udev sees it now; empty when
    // udev cannot be used.
    static QList<TtyDevice> listUdevTtyDevices();
};

#endif // KYGPSDEVICEENUMERATOR_H
