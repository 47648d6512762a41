// KyFCAirSerialDevice: a FlexCard AIR-S on a serial port, and the
// enumeration of candidate ports. Any thread.
#ifndef KYFCAIRSERIALDEVICE_H
#define KYFCAIRSERIALDEVICE_H

#include "kyfcairbase_global.h"
#include "kyfcairdevice.h"

#include "kyreference.h"
#include "serial/kyserialportinfo.h"

#include <QtCore/QList>

class KYFCAIRBASE_EXPORT KyFCAirSerialDevice : public KyFCAirDevice
{
    Q_OBJECT
public:
    // addressPrefix: "BT-" for a Bluetooth serial port, empty otherwise.
    KyFCAirSerialDevice(const KySerialPortInfo& portInfo, const QString& addressPrefix);

    // Every port of the serial port list (KySerialPortList) becomes a
    // candidate, without probing: the Bluetooth ones (description containing
    // "bluetooth", any case) first, with the prefix "BT-", then the others.
    // changed is never written (drivers' enumerations share the signature).
    static void enumerateDevices(QList<KyReference<KyFCAirDevice>>& devices, bool* changed);

    // "FlexCard AIR-S @ " + prefix + port name.
    const QString getObjectText() override;
    // "FlexCard AIR-S".
    QString getName() override;
    // Prefix + port name.
    QString getAddress() override;
    // The port's description.
    QString getDeviceDescription() override;

    KySerialPortInfo portInfo() const { return m_portInfo; }

protected:
    ~KyFCAirSerialDevice() override;

    KyFCAirEventThread* createEventThread() override;
    void disconnectSocket() override;

private:
    const KySerialPortInfo m_portInfo;
    const QString m_addressPrefix;
};

#endif // KYFCAIRSERIALDEVICE_H
