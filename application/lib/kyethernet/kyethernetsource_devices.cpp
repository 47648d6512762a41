// KyEthernetSource: the capture devices of the machine, as the
// packet-capture library lists them. GUI thread.
#include "kyethernetsource.h"

#include <pcap/pcap.h>

bool KyEthernetSource::enumerateEthernetDevices(QList<NetworkDeviceInfo>& list, QString* errorText)
{
    char errorBuffer[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* devices = nullptr;
    if (pcap_findalldevs(&devices, errorBuffer) == -1) {
        // A machine whose devices cannot be listed still runs: the caller
        // offers no device and shows why.
        const QString error = QStringLiteral("ERROR: Error in pcap_findalldevs_ex: ") + QString::fromLocal8Bit(errorBuffer);
        qCWarning(kyEthernet).noquote() << error;
        if (errorText)
            *errorText = error;
        return false;
    }
    int index = 0;
    for (pcap_if_t* device = devices; device; device = device->next, ++index) {
        NetworkDeviceInfo info;
        info.index = index;
        info.deviceName = QString::fromLocal8Bit(device->name);
        // Interface aliases exist on Windows only; here the device name (the
        // interface name) is the name people know.
        info.friendlyName = info.deviceName;
        info.description = device->description ? QString::fromLocal8Bit(device->description)
                                               : QStringLiteral("(No description available)");
        list.append(info);
    }
    pcap_freealldevs(devices);
    return true;
}
