// KyBluetoothLoopbackGattPeripheral: a low-energy peripheral simulated in
// the process, for tests and benchmarks (no radio involved). Declare its
// services, install it, and every KyBluetoothGattDevice constructed
// afterwards (one-argument constructor) talks to it; drive it with notify
// from any thread and make chosen steps fail.
//
// Thread-safe: notify may run on any thread while devices are used on
// others. Values are delivered to the registered devices on the thread that
// calls notify.
#ifndef KYBLUETOOTHLOOPBACKGATTPERIPHERAL_H
#define KYBLUETOOTHLOOPBACKGATTPERIPHERAL_H

#include "kybluetooth_global.h"
#include "kybluetoothgattbackend.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>

struct KyBluetoothLoopbackGattState;

class KYBLUETOOTH_EXPORT KyBluetoothLoopbackGattPeripheral
{
public:
    // Steps that can be made to fail (flags; a failed step reports the
    // error text "loopback failure").
    enum Failure
    {
        NoFailure = 0,
        FailOpen = 0x01,
        FailServices = 0x02,
        FailDescriptors = 0x08,
        FailEnableNotifications = 0x10,
        FailRegistration = 0x20
    };

    // A peripheral answering at address ("01:23:45:67:89:AB"; compared
    // without regard to case). Not installed yet.
    explicit KyBluetoothLoopbackGattPeripheral(const QString& address);
    // Uninstalls; devices still holding a connection keep working, but
    // receive no more values.
    ~KyBluetoothLoopbackGattPeripheral();

    KyBluetoothLoopbackGattPeripheral(const KyBluetoothLoopbackGattPeripheral&) = delete;
    KyBluetoothLoopbackGattPeripheral& operator=(const KyBluetoothLoopbackGattPeripheral&) = delete;

    // The Heart Rate service 0x180D with its Heart Rate Measurement
    // characteristic 0x2A37 (value handle 0x000d, notifying, with a Client
    // Characteristic Configuration descriptor).
    static KyBluetoothGattServiceInfo heartRateService();

    // Adds a service (in order). Characteristics whose value handle is in
    // withoutConfiguration have no Client Characteristic Configuration
    // descriptor; the others have one.
    void addService(const KyBluetoothGattServiceInfo& service,
                    const QVector<int>& withoutConfiguration = QVector<int>());
    void setFailures(int failures);

    // Makes GATT devices constructed from now on use this peripheral
    // (process-wide; connecting to any other address fails).
    void install();
    void uninstall();

    // Sends value as a notification of the characteristic with that UUID
    // text to every device registered for it, on the calling thread. Returns
    // the number of devices it reached.
    int notify(const QString& uuid, const QByteArray& value);

    // Observations for tests.
    int openCount() const;             // successful opens so far (a reopen counts)
    int connectionCount() const;       // connections open now
    int registrationCount() const;     // value registrations in place now
    int configurationWriteCount() const; // descriptor writes that succeeded
    // Waits (polling, at most timeoutMs) until registrationCount() >= count.
    bool waitForRegistrations(int count, int timeoutMs) const;

private:
    std::shared_ptr<KyBluetoothLoopbackGattState> m_state;
};

#endif // KYBLUETOOTHLOOPBACKGATTPERIPHERAL_H
