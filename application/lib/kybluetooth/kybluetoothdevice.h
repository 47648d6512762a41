// KyBluetoothDevice: a connection to one Bluetooth device. This class
// itself is a stream over RFCOMM to the fixed service class
// {4FE356DA-E7D3-477D-9132-77CD8F4B8A5B}; KyBluetoothGattDevice replaces
// connect and disconnect with the low-energy path and inherits the rest.
// A device object is used by one thread at a time; every call blocks it.
#ifndef KYBLUETOOTHDEVICE_H
#define KYBLUETOOTHDEVICE_H

#include "kybluetooth_global.h"
#include "kybluetoothdeviceinfo.h"
#include "kybluetoothstreamsocket.h"
#include "kyobject.h"

#include <memory>

struct KyBluetoothDevicePrivate;

class KYBLUETOOTH_EXPORT KyBluetoothDevice : public KyObject
{
    Q_OBJECT
public:
    // The service class the RFCOMM stream connects to.
    static const QBluetoothUuid& serviceClassId();
    // Longest wait of connect() for the service lookup and the link, in ms.
    static constexpr int ConnectTimeoutMs = 20000;

    // Keeps its own copy of info (raw address included). Streams are made by
    // socketFactory; without one, KyBluetoothRfcommSocket (Qt on BlueZ).
    explicit KyBluetoothDevice(const KyBluetoothDeviceInfo& info,
                               KyBluetoothStreamSocketFactory socketFactory = KyBluetoothStreamSocketFactory());

    // "Bluetooth device " followed by the device name.
    const QString getObjectText() override;

    // Opens the stream to the service. False without a name, an address or
    // a raw address (an info restored from a project or found as an LE
    // device), and when the link fails: a failed attempt still keeps its
    // stream until disconnect().
    virtual bool connect();
    // Closes the stream, if one is kept.
    virtual void disconnect();
    // Sends length bytes: length on success, -1 on failure (also while no
    // stream is open).
    virtual int send(const char* data, int length);
    // Blocks until data arrives: the count read, 0 when the peer closed, -1
    // on failure (also while no stream is open).
    virtual int receive(char* buffer, int size);
    // Not available for any device: sets *flag (when given) to true and
    // returns false at once.
    virtual bool waitForData(int timeout, bool* flag);

protected:
    // The owner disconnects before releasing the last reference; a stream
    // still kept is released with the device.
    ~KyBluetoothDevice() override;

    // The device's own copy of the info, for subclasses.
    const KyBluetoothDeviceInfo& getDeviceInfo() const;

private:
    std::unique_ptr<KyBluetoothDevicePrivate> d;
};

#endif // KYBLUETOOTHDEVICE_H
