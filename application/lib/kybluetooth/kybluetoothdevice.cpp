// KyBluetoothDevice: the RFCOMM stream; runs in the thread of its user.
#include "kybluetoothdevice.h"

#include <QtCore/QDebug>

// Turns a device info into an RFCOMM stream and moves bytes through it. connect() checks the info,
// rebuilds the numeric address from the raw bytes and has the factory make a new stream; send()
// and receive() then work on that stream until disconnect() drops it. They share one socket
// pointer: null means closed, while non-null says only that an attempt was made, not that it
// succeeded.
struct KyBluetoothDevicePrivate
{
    KyBluetoothDevice* owner = nullptr;
    KyBluetoothDeviceInfo deviceInfo;
    KyBluetoothStreamSocketFactory socketFactory;
    // The stream of the last connect(); null while closed.
    std::unique_ptr<KyBluetoothStreamSocket> socket;
};

const QBluetoothUuid& KyBluetoothDevice::serviceClassId()
{
    static const QBluetoothUuid id(QStringLiteral("{4FE356DA-E7D3-477D-9132-77CD8F4B8A5B}"));
    return id;
}

KyBluetoothDevice::KyBluetoothDevice(const KyBluetoothDeviceInfo& info,
                                     KyBluetoothStreamSocketFactory socketFactory)
    : d(new KyBluetoothDevicePrivate)
{
    d->owner = this;
    d->deviceInfo = info;
    if (socketFactory)
        d->socketFactory = std::move(socketFactory);
    else
        d->socketFactory = [] { return std::unique_ptr<KyBluetoothStreamSocket>(new KyBluetoothRfcommSocket); };
}

// Defaulted here rather than in the header because unique_ptr can delete KyBluetoothDevicePrivate
// only where that type is complete.
KyBluetoothDevice::~KyBluetoothDevice() = default;

const QString KyBluetoothDevice::getObjectText()
{
    return QStringLiteral("Bluetooth device ") + d->deviceInfo.getName();
}

const KyBluetoothDeviceInfo& KyBluetoothDevice::getDeviceInfo() const
{
    return d->deviceInfo;
}

bool KyBluetoothDevice::connect()
{
    const KyBluetoothDeviceInfo& info = d->deviceInfo;
    if (info.getName().isEmpty() || info.getAddress().isEmpty())
        return false;
    const QByteArray& raw = info.rawAddress();
    // A missing raw address has size 0 and ends here; the check also keeps the reads of raw[2] to
    // raw[7] below in range.
    if (raw.size() != KyBluetoothDeviceInfo::RawAddressSize)
        return false;

    // bdaddr bytes are stored least significant first.
    quint64 address = 0;
    // Goes from raw[7] down to raw[2]. For 01:23:45:67:89:AB the value grows from 0x01 over 0x0123
    // to 0x0123456789AB. The quint8 cast matters where char is signed: 0xAB would otherwise widen
    // to a negative number and set all the higher bits.
    for (int i = 5; i >= 0; --i)
        address = (address << 8) | quint8(raw.at(2 + i));

    // A stream of an earlier attempt is replaced, not leaked.
    d->socket = d->socketFactory();
    if (!d->socket) {
        qCritical() << "socket() call failed.";
        return false;
    }
    if (!d->socket->connectToService(QBluetoothAddress(address), serviceClassId(), ConnectTimeoutMs)) {
        qCritical() << "connect() call failed." << d->socket->errorString();
        return false;
    }
    return true;
}

void KyBluetoothDevice::disconnect()
{
    // After the reset the pointer is null, so a second call does nothing.
    if (d->socket) {
        d->socket->close();
        d->socket.reset();
    }
}

int KyBluetoothDevice::send(const char* data, int length)
{
    if (!d->socket) {
        qCritical() << "send() call failed w/socket: not connected"
                    << "data_length" << length;
        return -1;
    }
    const qint64 sent = d->socket->send(data, length);
    if (sent < 0) {
        qCritical() << "send() call failed w/socket" << d->socket->errorString() << "data_length" << length;
        return -1;
    }
    return length;
}

int KyBluetoothDevice::receive(char* buffer, int size)
{
    if (!d->socket) {
        qCDebug(kyBluetooth) << "recv() call failed: not connected";
        return -1;
    }
    const qint64 got = d->socket->receive(buffer, size);
    if (got < 0) {
        qCDebug(kyBluetooth) << "recv() call failed." << d->socket->errorString();
        return -1;
    }
    return int(got);
}

bool KyBluetoothDevice::waitForData(int timeout, bool* flag)
{
    Q_UNUSED(timeout)
    if (flag)
        *flag = true;
    return false;
}
