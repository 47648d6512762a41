#ifndef KYKELOCANDRIVER_H
#define KYKELOCANDRIVER_H

#include "kycandriver.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>

#include <atomic>
#include <memory>

class KyKeloLINDriver;
class KyKeloUSBDevice;
class KyUSBContext;

using KyKeloDeviceList = QList<KyReference<KyKeloUSBDevice>>;

// The Kelo USB interfaces (vendor id KyKelo::UsbVendorId) and their CAN
// channels, for the CAN driver factory. One per process: it owns the one
// USB library context every interface shares.
//
// m_lock serialises enumeration, the busy count and the device list.
// Channel queries read an immutable snapshot of the list that enumeration
// replaces whole, so they need no lock and never see a list being freed.
class KyKeloCANDriver : public KyCANDriver
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.can.driver.usb.Kelo" FILE "kelocandriver.json")
public:
    KyKeloCANDriver();
    ~KyKeloCANDriver() override;

    QString getDriverDescription() override;
    int getChannelCount() override;
    QString getChannelName(int index) override;
    KyCANChannel* getChannel(int index) override;
    bool enumerateDevices() override;
    Q_INVOKABLE void driverRef() override;
    Q_INVOKABLE void driverUnref() override;

    // Copy of the device list (kelotool).
    KyKeloDeviceList getDeviceList() const;
    // The LIN driver, while at least one interface is known.
    KyKeloLINDriver* linDriver() const { return m_linDriver.load(); }

private:
    bool enumerateDevicesUnlocked();
    std::shared_ptr<const KyKeloDeviceList> snapshot() const;

    KyUSBContext* m_context;
    QHash<int, QString> m_models;
    mutable QMutex m_lock;
    std::shared_ptr<const KyKeloDeviceList> m_devices;
    int m_busy = 0;
    bool m_deferred = false;
    std::atomic<KyKeloLINDriver*> m_linDriver{nullptr};
};

#endif // KYKELOCANDRIVER_H
