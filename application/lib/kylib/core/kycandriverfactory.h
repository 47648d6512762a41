#ifndef KYCANDRIVERFACTORY_H
#define KYCANDRIVERFACTORY_H

#include "kylib_global.h"
#include "kypluginloader.h"
#include "kyreference.h"

#include <QtCore/QList>

class KyCANChannel;
class KyCANDriver;

// Loads the CAN driver plug-ins of plugins/can ("com.drevant.can.driver"
// ids), keeps the drivers and merges their channels into one ordered list.
// Every device arrival or removal reported by KyHALManager re-enumerates all
// drivers; channelListUpdated() then tells the channel lists to read again.
//
// Process-wide singleton created by the first instance() call and never
// destroyed. GUI thread, except dispatchChannelListUpdated (any thread).
class KYLIB_EXPORT KyCANDriverFactory : public KyPluginLoader
{
    Q_OBJECT
public:
    static KyCANDriverFactory* instance();

    // Loaded drivers (and those added with addPluginInstance), in load order.
    QList<KyCANDriver*> getDriverList() const;

    // Every channel of every driver: the real channels, then those with the
    // virtual capability bit; each group sorted by the priority order of the
    // channel's driver, channels of equal priority in collected order.
    QList<KyReference<KyCANChannel>> getChannelList() const;
    // The same for channels with CAN FD capability (ISO or non-ISO).
    QList<KyReference<KyCANChannel>> getCanFDChannelList() const;

    // Lets every driver enumerate; results ignored, no signal.
    void enumerateDevices();

    // Emits channelListUpdated(); drivers call it after they changed their
    // channels on their own. From another thread the signal is emitted on the
    // factory's thread.
    void dispatchChannelListUpdated();

signals:
    void channelListUpdated();

public slots:
    // Every driver enumerates; one channelListUpdated() when any changed.
    void onDeviceAddedRemoved();

private:
    KyCANDriverFactory();
    ~KyCANDriverFactory() override;

    QList<KyReference<KyCANChannel>> collectChannels(bool canFdOnly) const;
};

#endif // KYCANDRIVERFACTORY_H
