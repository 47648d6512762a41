#include "kysolectrixdiscovery.h"

#include "kysox_global.h"
#include "kysolectrixdiscoveryprivate.h"

#include <QtCore/QDebug>

KySolectrixDiscovery::KySolectrixDiscovery() : d(new KySolectrixDiscoveryPrivate(this)) {}

KySolectrixDiscovery::~KySolectrixDiscovery() = default;

namespace {
// One byte of the adapter at I2C address 0x84, register `reg` (low byte
// first); -1 when the transfer fails.
int readAdapterByte(const KySxpfKit* kit, sxpf_instance_s* pf, int port, int reg)
{
    const uint8_t address[2] = {uint8_t(reg & 0xFF), uint8_t(reg >> 8)};
    uint8_t value = 0;
    if (kit->i2c_xfer(pf, port, 0x84, address, 2, &value, 1) != 0)
        return -1;
    return value;
}
} // namespace

void KySolectrixDiscovery::update()
{
    d->deviceList.clear();
    d->hasPlaybackDevices = false;
    const KySxpfKit* kit = kySxpfKit();
    if (!kit)
        return;
    const int cards = kit->get_num_cards();
    for (int i = 0; i < cards; ++i) {
        sxpf_instance_s* pf = kit->open(i);
        if (!pf) {
            qCDebug(kySox) << "Failed to open Solectrix card, index:" << i;
            continue;
        }
        sxpf_card_props_s props{};
        if (kit->get_card_properties(pf, &props) != 0) {
            qCDebug(kySox) << "Failed to get Solectrix card properties, index:" << i;
            kit->close(pf);
            continue;
        }
        for (int j = 0; j < 4; ++j) {
            QString description = QString::asprintf("SX ProFrame C%d.%d - %d.%d.%d", i, j,
                int((props.fw_version >> 24) & 0xFF), int((props.fw_version >> 16) & 0xFF), int(props.fw_version & 0xFFFF));
            kit->write_register(pf, 32 + 4 * j, 4);
            const int type = readAdapterByte(kit, pf, j, 11);
            const int version = readAdapterByte(kit, pf, j, 267);
            if (type > 16)
                description += QStringLiteral(" t-") + QString::number(type);
            else if (type >= 0)
                description += QLatin1Char(' ') + KySolectrixDevice::adapterTypeName(type);
            if (version >= 0)
                description += QStringLiteral(" v") + QString::number(version);
            KyReference<KySolectrixDevice> device(new KySolectrixDevice(i, j, props.capabilities, int(props.fw_date),
                int(props.fw_version), int(props.buffer_size), int(props.num_buffers), int(props.bandwidth), type,
                version, description));
            if (device->isPlaybackCapable())
                d->hasPlaybackDevices = true;
            d->deviceList.append(device);
        }
        kit->close(pf);
    }
}

QList<KyReference<KySolectrixDevice>> KySolectrixDiscovery::getDeviceList() const { return d->deviceList; }

KyReference<KySolectrixDevice> KySolectrixDiscovery::getDeviceAtIndex(int index)
{
    if (index < 0 || index >= d->deviceList.size())
        return KyReference<KySolectrixDevice>();
    return d->deviceList.at(index);
}

bool KySolectrixDiscovery::hasPlaybackDevices() const { return d->hasPlaybackDevices; }
