#ifndef KYKVASERCANDRIVER_H
#define KYKVASERCANDRIVER_H

#include "kycandriver.h"
#include "kykvasercanlib.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>

class KyKvaserCANChannel;

// The CAN and CAN FD channels of Kvaser interfaces through CANlib, which is
// loaded at run time (KyKvaserCanlib). Without the library the driver warns
// once and lists no channels.
//
// The Kvaser LIN driver finds this driver by its class name and calls the
// invokables, driverRef and driverUnref by name, and listens to
// channelsEnumerated (emitted with m_mutex released, so that its handler may
// call the invokables).
//
// m_mutex serialises enumeration, the invokables, the reference count and
// the channel list. While any reference is held (an open channel, the LIN
// driver), enumeration is refused and runs once when the last one is
// released, on the driver's thread.
class KyKvaserCANDriver : public KyCANDriver
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.can.driver.KvaserCAN" FILE "kvasercandriver.json")
public:
    KyKvaserCANDriver();
    ~KyKvaserCANDriver() override;

    QString getDriverDescription() override;
    int getChannelCount() override;
    QString getChannelName(int index) override;
    KyCANChannel* getChannel(int index) override;
    bool enumerateDevices() override;

    Q_INVOKABLE void driverRef() override;
    Q_INVOKABLE void driverUnref() override;

    // CANlib channel numbers (all channels, LIN ones included).
    Q_INVOKABLE int getKvaserTransceiverType(int kv_device_index);
    Q_INVOKABLE QString getKvaserChannelName(int kv_device_index);
    Q_INVOKABLE int getKvaserChannelCount();

    const KyKvaserCanlib& canlib() const { return m_canlib; }

signals:
    void channelsEnumerated();

private:
    bool enumerateDevicesUnlocked();
    QString channelNameUnlocked(int kv_device_index);
    // The enumeration a last release on another thread left pending.
    void runPendingEnumeration();

    KyKvaserCanlib m_canlib;
    QMutex m_mutex;
    QList<KyReference<KyKvaserCANChannel>> m_channels;
    bool m_initialised = false;
    bool m_reenumeratePending = false;
    int m_refCount = 0;
};

#endif // KYKVASERCANDRIVER_H
