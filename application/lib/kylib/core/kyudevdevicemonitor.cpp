/*
 * Turns udev netlink events into Qt signals. The constructor builds a chain from udev context to
 * filtered monitor to socket notifier, and the event loop then calls onReadable when the monitor's
 * socket has data. A failed set-up step gives back what was acquired and leaves the object
 * inactive.
 */
#include "kyudevdevicemonitor.h"

#include <QtCore/QDebug>
#include <QtCore/QSocketNotifier>

#include <libudev.h>

#include <cstring>

KyUdevDeviceMonitor::KyUdevDeviceMonitor(QObject* parent) : KyDeviceEventSource(parent)
{
    const char* failure = nullptr;
    m_udev = udev_new();
    if (!m_udev) {
        failure = "udev_new failed";
    } else {
        // "udev" selects the events sent after the udev daemon has processed them, not the raw
        // kernel ones. The filters are added before receiving starts, so that other subsystems'
        // events are not queued.
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
        if (!m_monitor)
            failure = "no udev netlink monitor";
        else if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", nullptr) < 0
                 || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "video4linux", nullptr) < 0)
            failure = "cannot filter the udev monitor";
        else if (udev_monitor_enable_receiving(m_monitor) < 0)
            failure = "cannot enable the udev monitor";
    }
    if (failure) {
        qWarning().noquote() << QStringLiteral("WARNING: device notifications are not available (%1); "
                                               "channel lists are refreshed only on request")
                                    .arg(QLatin1String(failure));
        release();
        return;
    }
    m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &KyUdevDeviceMonitor::onReadable);
}

KyUdevDeviceMonitor::~KyUdevDeviceMonitor()
{
    release();
}

void KyUdevDeviceMonitor::release()
{
    // The notifier goes first because it watches the monitor's descriptor. Nulling the pointers
    // lets the destructor run this again after a failed set-up.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    m_monitor = nullptr;
    if (m_udev)
        udev_unref(m_udev);
    m_udev = nullptr;
}

void KyUdevDeviceMonitor::onReadable()
{
    // One device per call; the notifier fires again while more are pending.
    struct udev_device* device = udev_monitor_receive_device(m_monitor);
    if (!device)
        return;
    const char* action = udev_device_get_action(device);
    // The action text belongs to the device, so it is compared before the unref.
    const bool added = action && std::strcmp(action, "add") == 0;
    const bool removed = action && std::strcmp(action, "remove") == 0;
    udev_device_unref(device);
    if (added)
        emit deviceArrived();
    else if (removed)
        emit deviceRemoved();
}
