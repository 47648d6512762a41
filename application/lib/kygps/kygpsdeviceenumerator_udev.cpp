// KyGPSDeviceEnumerator: the tty devices as udev reports them (read from
// sysfs and the udev database; works without a running udev daemon, then
// with fewer properties). GUI thread only.
#include "kygpsdeviceenumerator.h"

#include <libudev.h>

namespace {

QString text(const char* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

KyGPSDeviceEnumerator::TtyDevice readTty(struct udev_device* device)
{
    KyGPSDeviceEnumerator::TtyDevice tty;
    tty.subsystem = text(udev_device_get_subsystem(device));
    tty.sysName = text(udev_device_get_sysname(device));
    tty.devNode = text(udev_device_get_devnode(device));
    // The parent belongs to the device; it is not released separately.
    tty.hasHardwareParent = udev_device_get_parent(device) != nullptr;
    bool ok = false;
    const int type = text(udev_device_get_sysattr_value(device, "type")).trimmed().toInt(&ok);
    tty.uartType = ok ? type : -1;
    struct udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_device_get_properties_list_entry(device))
    {
        tty.properties.insert(text(udev_list_entry_get_name(entry)), text(udev_list_entry_get_value(entry)));
    }
    return tty;
}

} // namespace

QList<KyGPSDeviceEnumerator::TtyDevice> KyGPSDeviceEnumerator::listUdevTtyDevices()
{
    QList<TtyDevice> ttys;
    struct udev* context = udev_new();
    if (!context) {
        qCDebug(kyGps) << "udev is not available: no serial devices listed";
        return ttys;
    }
    struct udev_enumerate* enumeration = udev_enumerate_new(context);
    if (enumeration && udev_enumerate_add_match_subsystem(enumeration, "tty") >= 0
        && udev_enumerate_scan_devices(enumeration) >= 0) {
        struct udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration))
        {
            struct udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            if (!device)
                continue;
            ttys.append(readTty(device));
            udev_device_unref(device);
        }
    } else {
        qCDebug(kyGps) << "udev cannot list the tty devices: no serial devices listed";
    }
    if (enumeration)
        udev_enumerate_unref(enumeration);
    udev_unref(context);
    return ttys;
}
