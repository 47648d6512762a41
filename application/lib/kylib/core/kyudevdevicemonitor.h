#ifndef KYUDEVDEVICEMONITOR_H
#define KYUDEVDEVICEMONITOR_H

#include "kydeviceeventsource.h"

class QSocketNotifier;
struct udev;
struct udev_monitor;

// Device events from the udev netlink monitor for the subsystems "usb" and
// "video4linux": "add" becomes deviceArrived(), "remove" deviceRemoved(),
// other actions are ignored. Reads on the thread that created it through a
// QSocketNotifier.
//
// Containers and build machines often have no udev: when the monitor cannot
// be set up, isActive() is false, one warning is logged and no event ever
// comes; nothing else fails.
class KYLIB_EXPORT KyUdevDeviceMonitor : public KyDeviceEventSource
{
    Q_OBJECT
public:
    explicit KyUdevDeviceMonitor(QObject* parent = nullptr);
    ~KyUdevDeviceMonitor() override;

    bool isActive() const { return m_monitor != nullptr; }

private slots:
    void onReadable();

private:
    void release();

    struct udev* m_udev = nullptr;
    struct udev_monitor* m_monitor = nullptr;
    QSocketNotifier* m_notifier = nullptr;
};

#endif // KYUDEVDEVICEMONITOR_H
