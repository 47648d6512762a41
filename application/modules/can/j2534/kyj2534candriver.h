#ifndef KYJ2534CANDRIVER_H
#define KYJ2534CANDRIVER_H

#include "kycandriver.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>

class KyJ2534CANChannel;
class KyJ2534Loader;

// The CAN channels of SAE J2534 PassThru devices. The devices come from the
// device list file, read once by the constructor (KyJ2534DeviceList); each
// device's library is opened when its first channel is made. The channel
// list holds the devices' channels in list order and never changes.
//
// A device is opened once for all its channels (openDevice / closeDevice
// count the users); m_mutex guards the open counts and is taken inside a
// device mutex.
class KyJ2534CANDriver : public KyCANDriver
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.can.driver.J2534" FILE "j2534candriver.json")
public:
    KyJ2534CANDriver();
    ~KyJ2534CANDriver() override;

    QString getDriverDescription() override;
    int getChannelCount() override;
    QString getChannelName(int index) override;
    KyCANChannel* getChannel(int index) override;
    // The device set is fixed at construction: always false.
    bool enumerateDevices() override;

    // Opens the device unless it is open already (then only counts the new
    // user); its id in *deviceId. The PassThru result (0 success). Under the
    // device's mutex.
    int openDevice(KyJ2534Loader* loader, quint32* deviceId);
    // Counts one user less; the last one closes the device. The PassThru
    // result. Under the device's mutex.
    int closeDevice(KyJ2534Loader* loader);

private:
    QMutex m_mutex;
    QList<KyReference<KyJ2534Loader>> m_loaders;
    QList<KyReference<KyJ2534CANChannel>> m_channels;
};

#endif // KYJ2534CANDRIVER_H
