// KyJ2534DeviceList: the installed PassThru devices, read from the device
// list file (an INI file with one group per device, "0" to "9"). Read once,
// by the driver's constructor, on the thread that makes the driver.
#ifndef KYJ2534DEVICELIST_H
#define KYJ2534DEVICELIST_H

#include <QtCore/QList>
#include <QtCore/QString>

class KyJ2534DeviceList
{
public:
    struct Device
    {
        QString name;            // up to 1023 characters
        QString vendor;          // up to 1023 characters
        QString functionLibrary; // the library's path, up to 255 characters
        quint32 canChannels = 0; // CAN channels offered; 0 when absent
    };

    // Groups "0" to "9" at most.
    static constexpr int MaxDevices = 10;
    // A device offers at most this many CAN channels: the connect flags carry
    // channel n as bit 24 + n of a 32-bit word.
    static constexpr quint32 MaxCanChannels = 8;

    // PELKORA_J2534_DEVICES when set, else "PassThruSupport.04.04.ini" in the
    // settings directory.
    static QString filePath();

    // The devices of the file in group order. The list ends at the first
    // group number that is missing or has no "Name"; a file that cannot be
    // read gives none. A "CAN" value above MaxCanChannels is cut to it with a
    // warning.
    static QList<Device> read(const QString& path);
};

#endif // KYJ2534DEVICELIST_H
