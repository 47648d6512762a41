// KyBluetoothDeviceInfo: the value that describes one Bluetooth device found
// by discovery. It travels in queued signals (meta-type
// "KyBluetoothDeviceInfo"), is handed from the device dialog to the sources
// and stored in project files (name, address, class of device).
#ifndef KYBLUETOOTHDEVICEINFO_H
#define KYBLUETOOTHDEVICEINFO_H

#include "kybluetooth_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QMetaType>
#include <QtCore/QString>

class KyBluetoothDevice;

class KYBLUETOOTH_EXPORT KyBluetoothDeviceInfo
{
public:
    // Empty name and address, class of device 0, no raw address.
    KyBluetoothDeviceInfo();
    // An info as a project file or an LE enumeration gives it: no raw
    // address, so it cannot reach a device over RFCOMM.
    KyBluetoothDeviceInfo(const QString& name, const QString& address, quint32 classOfDevice);

    // A classic device as an inquiry reports it. rawAddress is the socket
    // address the platform needs to reach the device (see
    // rawAddressFromBluetoothAddress); it is copied, never exposed again
    // except to KyBluetoothDevice.
    static KyBluetoothDeviceInfo fromInquiry(const QString& name, const QString& address,
                                             const QByteArray& rawAddress);

    // Value semantics: every copy owns its own raw address bytes.
    KyBluetoothDeviceInfo(const KyBluetoothDeviceInfo& other);
    KyBluetoothDeviceInfo& operator=(const KyBluetoothDeviceInfo& other);
    ~KyBluetoothDeviceInfo();

    QString getName() const;
    QString getAddress() const;
    quint32 getClassOfDevice() const;

    // True when name and address are both non-empty.
    bool isValid() const;

    // The RFCOMM socket address of the 48-bit Bluetooth address given in
    // its text form "01:23:45:67:89:AB" (case ignored), laid out like
    // Linux's packed sockaddr_rc: family (16 bits, little-endian, 31 =
    // AF_BLUETOOTH), the six address bytes least significant first, channel
    // (8 bits, 0: looked up by service). Null for a text that is not such an
    // address.
    static QByteArray rawAddressFromBluetoothAddress(const QString& address);
    // Size of such a raw address in bytes.
    static constexpr int RawAddressSize = 9;

private:
    friend class KyBluetoothDevice;

    // The raw address; null for LE devices and infos built from name and
    // address.
    const QByteArray& rawAddress() const { return m_rawAddress; }

    QString m_name;
    QString m_address;
    quint32 m_classOfDevice = 0;
    QByteArray m_rawAddress;
};

Q_DECLARE_METATYPE(KyBluetoothDeviceInfo)

#endif // KYBLUETOOTHDEVICEINFO_H
