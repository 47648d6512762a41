// KyBluetoothGattDevice: a connection to one Bluetooth low-energy device
// over GATT. It lists the characteristics of the device's services, turns on
// the notifications of one characteristic and hands the notified values to a
// reader through a one-value buffer (the newest value wins).
//
// connect, listCharacteristics, enableNotification, readNotificationData and
// disconnect are called by one thread (the source's worker); values arrive on
// a thread of the backend. The radio work goes through a
// KyBluetoothGattBackend: Qt Bluetooth by default, another one where a
// factory is installed (setBackendFactory; see KyBluetoothLoopbackGattPeripheral).
#ifndef KYBLUETOOTHGATTDEVICE_H
#define KYBLUETOOTHGATTDEVICE_H

#include "kybluetooth_global.h"
#include "kybluetoothdevice.h"
#include "kybluetoothgattbackend.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>

struct KyBluetoothGattDevicePrivate;

class KYBLUETOOTH_EXPORT KyBluetoothGattDevice : public KyBluetoothDevice
{
    Q_OBJECT
public:
    using BackendFactory = std::function<KyBluetoothGattBackend*()>;

    // The backend comes from the installed factory (Qt Bluetooth when none).
    explicit KyBluetoothGattDevice(const KyBluetoothDeviceInfo& info);
    // Talks through backend (owned).
    KyBluetoothGattDevice(const KyBluetoothDeviceInfo& info, KyBluetoothGattBackend* backend);

    // Process-wide: devices constructed afterwards with the one-argument
    // constructor take a new backend from factory; an empty factory restores
    // Qt Bluetooth. Returns the factory installed before.
    static BackendFactory setBackendFactory(const BackendFactory& factory);

    // True once the device is open; a second call opens nothing.
    bool connect() override;
    // Ends the notifications and closes the connection. The characteristic
    // table and an unread value are kept.
    void disconnect() override;

    // Characteristic UUID text (lower case, e.g.
    // "00002a37-0000-1000-8000-00805f9b34fb") to value handle, for every
    // characteristic of every service; a later characteristic with the same
    // text replaces an earlier one. Empty when the services cannot be
    // listed (e.g. not connected); partial when a service's characteristics
    // cannot.
    QHash<QString, int> listCharacteristics();

    // Turns on notifications of a characteristic listCharacteristics
    // reported, through its Client Characteristic Configuration descriptor,
    // and sends its values to the buffer. A second call registers anew. False
    // for an unknown UUID text (no diagnostic) and on any failure.
    bool enableNotification(const QString& uuid);

    // Takes the newest notified value not read yet. Waits for one at most
    // timeout ms (0: not at all, -1: without limit). False on timeout (data
    // and error untouched). handle is not used: all notifications share the
    // one buffer.
    bool readNotificationData(int handle, QByteArray& data, int timeout, bool& error);
    // True once the connection ended without disconnect() (the device
    // switched off, out of range, its link dropped), with the backend's
    // reason; until the next connect. A read waiting when the link is lost
    // returns false at once (the first one after the loss); later reads wait
    // out their timeout, as nothing more will come.
    bool isLinkLost(QString* reason = nullptr) const;

    // Not available on GATT devices: both return false and do nothing.
    bool writeValue(const QString& uuid, const QByteArray& value);
    bool sendAndWaitForRepy(const QByteArray& request, quint8 code, QByteArray& reply);

    // The UUID text of a GATT attribute type.
    static QString uuidToString(const KyBluetoothGattUuid& uuid);

protected:
    ~KyBluetoothGattDevice() override;

private:
    KyBluetoothGattDevicePrivate* d; // owned
};

#endif // KYBLUETOOTHGATTDEVICE_H
