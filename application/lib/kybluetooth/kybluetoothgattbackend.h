// KyBluetoothGattBackend: the platform calls a KyBluetoothGattDevice makes,
// for one connection to one low-energy device. The device keeps the logic
// (characteristic table, UUID texts, notification buffer, diagnostics); a
// backend only talks to the radio: Qt Bluetooth's QLowEnergyController in
// the system, a loopback peripheral in tests and benchmarks.
//
// All calls come from one thread at a time (the owning source's worker) and
// block for a bounded time. The value callback runs on a thread of the
// backend's choosing.
#ifndef KYBLUETOOTHGATTBACKEND_H
#define KYBLUETOOTHGATTBACKEND_H

#include "kybluetooth_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <QtCore/QVector>

#include <functional>

// A GATT attribute type: a 16-bit value assigned by the Bluetooth SIG (on
// the Bluetooth base UUID) or a full 128-bit UUID.
struct KYBLUETOOTH_EXPORT KyBluetoothGattUuid
{
    bool isShort = false;
    quint16 shortValue = 0;
    QUuid longValue;

    static KyBluetoothGattUuid fromShort(quint16 value);
    // A UUID on the Bluetooth base (0000xxxx-0000-1000-8000-00805f9b34fb) is
    // kept long; the text is the same either way.
    static KyBluetoothGattUuid fromLong(const QUuid& value);

    // Lower-case hexadecimal without braces; a short value becomes the base
    // UUID with the value in place of the first four digits.
    QString toString() const;
    // The full 128-bit form (short values on the base UUID).
    QUuid toUuid() const;

    bool operator==(const KyBluetoothGattUuid& other) const { return toUuid() == other.toUuid(); }
    bool operator!=(const KyBluetoothGattUuid& other) const { return !(*this == other); }
};

struct KYBLUETOOTH_EXPORT KyBluetoothGattCharacteristicInfo
{
    KyBluetoothGattUuid uuid;
    int valueHandle = 0; // attribute handle of the characteristic's value
};

struct KYBLUETOOTH_EXPORT KyBluetoothGattServiceInfo
{
    KyBluetoothGattUuid uuid;
    QVector<KyBluetoothGattCharacteristicInfo> characteristics;
};

class KYBLUETOOTH_EXPORT KyBluetoothGattBackend
{
public:
    // Called with each value the device notifies (bytes as sent, possibly
    // empty), on a backend thread.
    using ValueCallback = std::function<void(const QByteArray& value)>;
    // Called with the reason when an open connection ends without close()
    // (the device switched off, out of range, its link dropped), once per
    // connection, on a backend thread.
    using LinkLostCallback = std::function<void(const QString& reason)>;

    virtual ~KyBluetoothGattBackend();

    // Set before open; the callback stays for every later connection. The
    // default keeps nothing: a backend whose link cannot be lost.
    virtual void setLinkLostCallback(const LinkLostCallback& callback);

    // Opens the connection to the LE device with that address
    // ("01:23:45:67:89:AB"). On failure error holds the reason.
    virtual bool open(const QString& address, QString& error) = 0;
    // The services of the open device with their characteristics, in the
    // device's order. Fails on a device that is not open.
    virtual bool listServices(QVector<KyBluetoothGattServiceInfo>& services, QString& error) = 0;
    // The descriptor types of one characteristic (found by service type and
    // value handle), in the device's order.
    virtual bool listDescriptors(const KyBluetoothGattServiceInfo& service,
                                 const KyBluetoothGattCharacteristicInfo& characteristic,
                                 QVector<KyBluetoothGattUuid>& descriptors, QString& error) = 0;
    // Writes the Client Characteristic Configuration descriptor of the
    // characteristic with notifications on and indications off.
    virtual bool enableNotifications(const KyBluetoothGattServiceInfo& service,
                                     const KyBluetoothGattCharacteristicInfo& characteristic,
                                     QString& error) = 0;
    // Delivers the characteristic's value changes to callback until
    // unregisterValueChanged. At most one registration exists: the caller
    // unregisters first.
    virtual bool registerValueChanged(const KyBluetoothGattServiceInfo& service,
                                      const KyBluetoothGattCharacteristicInfo& characteristic,
                                      const ValueCallback& callback, QString& error) = 0;
    // Once this returns, the callback is not running and is never called
    // again. Nothing when no registration exists.
    virtual void unregisterValueChanged() = 0;
    // Closes the connection (nothing when not open). Bounded in time.
    virtual void close() = 0;
};

#endif // KYBLUETOOTHGATTBACKEND_H
