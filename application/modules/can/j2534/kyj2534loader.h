// KyJ2534Loader: one installed PassThru device: its entry of the device list,
// its vendor library (opened with dlopen, the fourteen entry points taken by
// name) and the state its CAN channels share: the device id, whether it is
// open and by how many channels, and the device mutex.
//
// Threads: every PassThru call for the device's channels runs under
// deviceMutex(); the open state is changed by KyJ2534CANDriver under its
// driver mutex (taken inside the device mutex). The library is closed when
// the last reference goes (the driver and the device's channels hold one).
#ifndef KYJ2534LOADER_H
#define KYJ2534LOADER_H

#include "kyj2534devicelist.h"
#include "kyobject.h"
#include "kypassthru.h"
#include "kythreaderrortext.h"
#include "kyvendorlibrary.h"

#include <QtCore/QMutex>
#include <QtCore/QString>

class KyJ2534Loader : public KyObject
{
    Q_OBJECT
public:
    explicit KyJ2534Loader(const KyJ2534DeviceList::Device& device);

    const QString getObjectText() override;

    const QString& getName() const { return m_device.name; }
    const QString& getVendor() const { return m_device.vendor; }
    const QString& getFunctionLibrary() const { return m_device.functionLibrary; }
    quint32 getCanChannelCount() const { return m_device.canChannels; }

    // Opens the library when it is not open yet and resolves the entry
    // points in order, stopping at the first missing one. True when all
    // fourteen are there; otherwise the error text is "Failed to load the
    // library!" and the reason goes to the warning log. Constructing thread.
    bool loadLibrary();
    bool isLoaded() const { return m_loaded; }
    // The entry points; call only when isLoaded().
    const KyPassThru::Api& api() const { return m_api; }

    // PassThruGetLastError's text. Under deviceMutex().
    QString passThruLastError();

    QMutex* deviceMutex() { return &m_deviceMutex; }

    // Under the driver mutex.
    quint32 deviceId = 0;
    bool deviceOpen = false;
    int deviceOpenCount = 0;

    QString getLastErrorString() const { return m_error.text(); }

protected:
    ~KyJ2534Loader() override;

private:
    const KyJ2534DeviceList::Device m_device;
    KyVendorLibrary m_library;
    KyPassThru::Api m_api;
    bool m_loaded = false;
    bool m_failureReported = false;
    QMutex m_deviceMutex;
    KyThreadErrorText m_error;
};

#endif // KYJ2534LOADER_H
