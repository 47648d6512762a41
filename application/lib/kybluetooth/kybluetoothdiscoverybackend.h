// The platform seam under discovery: what the radio and the system's device
// database give, without any of the cycle, announcement or table logic
// (KyBluetoothDiscoveryThread and KyBluetoothDiscoveryAgentPrivate keep that).
#ifndef KYBLUETOOTHDISCOVERYBACKEND_H
#define KYBLUETOOTHDISCOVERYBACKEND_H

#include "kybluetooth_global.h"
#include "kybluetoothdeviceinfo.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

// One classic device as an inquiry returned it.
struct KyBluetoothInquiryResult
{
    QString name;        // the device's name, empty when it gave none
    QString addressText; // the platform's address text of the device
    QByteArray rawAddress; // socket address bytes to reach it (KyBluetoothDeviceInfo::rawAddressFromBluetoothAddress)
};

// One radio inquiry. Created, run and destroyed by the discovery thread;
// interrupt() may come from any thread, at any time, also before run().
class KYBLUETOOTH_EXPORT KyBluetoothInquiry
{
public:
    enum Status
    {
        Finished,   // ran to its end or was interrupted
        NotStarted, // the radio refused to start it (error set)
        Failed      // failed while running; what it found so far is kept (error set)
    };

    virtual ~KyBluetoothInquiry();

    // Blocks the calling thread until the inquiry ends, fails or is
    // interrupted; appends each device found to *found.
    virtual Status run(QList<KyBluetoothInquiryResult>* found, QString* error) = 0;
    // Makes a running run() return promptly and a later one at once.
    virtual void interrupt() = 0;
};

class KYBLUETOOTH_EXPORT KyBluetoothDiscoveryBackend
{
public:
    virtual ~KyBluetoothDiscoveryBackend();

    // Discovery thread: a fresh inquiry for each attempt.
    virtual std::unique_ptr<KyBluetoothInquiry> createInquiry() = 0;
    // Caller of start(): the low-energy devices the system knows (paired),
    // named, with their address texts; no radio traffic. Empty on failure.
    virtual QList<KyBluetoothDeviceInfo> knownLowEnergyDevices() = 0;
};

// The real backend: Qt Bluetooth's classic inquiry and BlueZ's device
// objects (org.bluez Device1 on the system bus) for the known LE devices.
class KYBLUETOOTH_EXPORT KyBluetoothQtDiscoveryBackend : public KyBluetoothDiscoveryBackend
{
public:
    // Longest time one inquiry runs, in ms, should the stack not end it
    // (a classic inquiry lasts 10.24 s by default).
    static constexpr int InquiryLimitMs = 12000;
    // Longest wait for BlueZ's device list, in ms.
    static constexpr int DeviceListTimeoutMs = 2000;

    std::unique_ptr<KyBluetoothInquiry> createInquiry() override;
    QList<KyBluetoothDeviceInfo> knownLowEnergyDevices() override;
};

#endif // KYBLUETOOTHDISCOVERYBACKEND_H
