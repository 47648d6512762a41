// KyGPSDevice: one serial port a GPS receiver can sit on, as the device
// enumeration lists it. Built on the GUI thread; read from any thread.
#ifndef KYGPSDEVICE_H
#define KYGPSDEVICE_H

#include "kygps_global.h"

#include "kyobject.h"

#include <QtCore/QString>

// A serial device of the enumeration (KyGPSDeviceEnumerator). Counted object;
// lists hold it by KyReference. Its values are fixed at construction.
class KYGPS_EXPORT KyGPSDevice : public KyObject
{
    Q_OBJECT
public:
    // How the port is attached; 0 only in a default-constructed device.
    enum ConnectionKind {
        NoConnection = 0,
        UsbConnection = 1,
        OtherConnection = 3,
    };

    // All texts empty, connection kind 0.
    KyGPSDevice();
    // portName: the device node (for example /dev/ttyUSB0);
    // friendlyName: what device lists show;
    // deviceDescription: names the hardware, not the port, so that the same
    // receiver is found again after it was plugged into another socket.
    KyGPSDevice(const QString& portName, const QString& friendlyName, const QString& deviceDescription,
                int connectionKind);

    const QString& getPortName() const { return m_portName; }
    const QString& getFriendlyName() const { return m_friendlyName; }
    const QString& getDeviceDescription() const { return m_deviceDescription; }
    int getConnectionKind() const { return m_connectionKind; }

    // The friendly name.
    const QString getObjectText() override;

protected:
    ~KyGPSDevice() override;

private:
    const QString m_portName;
    const QString m_friendlyName;
    const QString m_deviceDescription;
    const int m_connectionKind;
};

#endif // KYGPSDEVICE_H
