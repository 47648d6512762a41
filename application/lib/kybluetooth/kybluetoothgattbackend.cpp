// GATT attribute types and their texts; the backend interface's defaults.
#include "kybluetoothgattbackend.h"

namespace {
// The Bluetooth base UUID 00000000-0000-1000-8000-00805f9b34fb.
QUuid baseUuidWith(quint16 value)
{
    // The 16-bit value fills the low half of the first field: 0x180d gives
    // 0000180d-0000-1000-8000-00805f9b34fb.
    return QUuid(value, 0x0000, 0x1000, 0x80, 0x00, 0x00, 0x80, 0x5f, 0x9b, 0x34, 0xfb);
}
} // namespace

KyBluetoothGattUuid KyBluetoothGattUuid::fromShort(quint16 value)
{
    // longValue stays null here; readers must test isShort first, as toString() and toUuid() do.
    KyBluetoothGattUuid uuid;
    uuid.isShort = true;
    uuid.shortValue = value;
    return uuid;
}

KyBluetoothGattUuid KyBluetoothGattUuid::fromLong(const QUuid& value)
{
    KyBluetoothGattUuid uuid;
    uuid.longValue = value;
    return uuid;
}

QString KyBluetoothGattUuid::toString() const
{
    if (isShort)
        return QString::asprintf("0000%04x-0000-1000-8000-00805f9b34fb", unsigned(shortValue));
    // Written out field by field because QUuid's default text has braces. The first two data4
    // bytes form the fourth group, the other six the last.
    const QUuid& g = longValue;
    return QString::asprintf("%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", unsigned(g.data1),
                             unsigned(g.data2), unsigned(g.data3), unsigned(g.data4[0]),
                             unsigned(g.data4[1]), unsigned(g.data4[2]), unsigned(g.data4[3]),
                             unsigned(g.data4[4]), unsigned(g.data4[5]), unsigned(g.data4[6]),
                             unsigned(g.data4[7]));
}

QUuid KyBluetoothGattUuid::toUuid() const
{
    // Equality compares these full forms, so a short 0x2902 equals the same type received as a
    // long UUID on the base.
    return isShort ? baseUuidWith(shortValue) : longValue;
}

KyBluetoothGattBackend::~KyBluetoothGattBackend() = default;

void KyBluetoothGattBackend::setLinkLostCallback(const LinkLostCallback&) {}
