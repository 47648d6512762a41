// KyBluetoothDeviceInfo: plain value, no thread affinity.
#include "kybluetoothdeviceinfo.h"

#include <QtCore/QStringList>

namespace {
// Holds what is known of one device and converts an address text into the raw socket address that
// an RFCOMM connection needs. An inquiry makes that conversion first and passes the bytes to
// fromInquiry(), the one place here that attaches them to an info; copies then carry them along.
bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}
} // namespace

KyBluetoothDeviceInfo::KyBluetoothDeviceInfo() = default;

KyBluetoothDeviceInfo::KyBluetoothDeviceInfo(const QString& name, const QString& address,
                                             quint32 classOfDevice)
    : m_name(name), m_address(address), m_classOfDevice(classOfDevice)
{
}

KyBluetoothDeviceInfo KyBluetoothDeviceInfo::fromInquiry(const QString& name, const QString& address,
                                                         const QByteArray& rawAddress)
{
    // The class of device is 0 because the inquiry path hands none over.
    KyBluetoothDeviceInfo info(name, address, 0);
    // QByteArray copies on write: the caller's buffer stays its own.
    if (!rawAddress.isEmpty())
        info.m_rawAddress = rawAddress;
    return info;
}

KyBluetoothDeviceInfo::KyBluetoothDeviceInfo(const KyBluetoothDeviceInfo& other) = default;

KyBluetoothDeviceInfo& KyBluetoothDeviceInfo::operator=(const KyBluetoothDeviceInfo& other) = default;

KyBluetoothDeviceInfo::~KyBluetoothDeviceInfo() = default;

QString KyBluetoothDeviceInfo::getName() const
{
    return m_name;
}

QString KyBluetoothDeviceInfo::getAddress() const
{
    return m_address;
}

quint32 KyBluetoothDeviceInfo::getClassOfDevice() const
{
    return m_classOfDevice;
}

// Does not look at the raw address: an info can be valid here and still be refused by
// KyBluetoothDevice::connect().
bool KyBluetoothDeviceInfo::isValid() const
{
    return !m_name.isEmpty() && !m_address.isEmpty();
}

QByteArray KyBluetoothDeviceInfo::rawAddressFromBluetoothAddress(const QString& address)
{
    const QStringList pairs = address.split(QLatin1Char(':'));
    // split() keeps empty parts, so a trailing colon after six pairs gives seven parts and is
    // rejected, as is an empty text, which gives one.
    if (pairs.size() != 6)
        return QByteArray();
    QByteArray raw(RawAddressSize, '\0');
    raw[0] = char(31); // AF_BLUETOOTH, little-endian
    raw[1] = 0;
    for (int i = 0; i < 6; ++i) {
        const QString& pair = pairs.at(i);
        // toUInt() ignores surrounding spaces, so without the digit test a pair such as " 5" would
        // pass as 5.
        if (pair.size() != 2 || !isHexDigit(pair.at(0)) || !isHexDigit(pair.at(1)))
            return QByteArray();
        // In 01:23:45:67:89:AB, i = 0 puts 0x01 into raw[7] and i = 5 puts 0xAB into raw[2].
        const uint byte = pair.toUInt(nullptr, 16);
        // bdaddr_t holds the least significant byte (the last pair) first.
        raw[2 + (5 - i)] = char(byte);
    }
    raw[8] = 0; // channel: found by the service lookup
    return raw;
}
