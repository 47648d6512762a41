#ifndef KYFLEXRAYDRIVERFACTORY_H
#define KYFLEXRAYDRIVERFACTORY_H

#include "kyflexray_global.h"
#include "kypluginloader.h"
#include "kyreference.h"

#include <QtCore/QList>

class KyFlexRayChannel;
class KyFlexRayDriver;

// Loads the FlexRay driver plug-ins of plugins/flexray ("com.drevant.flexray.driver"
// ids) and merges their channels into one list; a channel's index in that
// list is the "device" number FlexRay sources store.
//
// Process-wide singleton, created by the first instance() call (GUI thread)
// and never destroyed. GUI thread, except dispatchChannelListUpdated.
class KYFLEXRAY_EXPORT KyFlexRayDriverFactory : public KyPluginLoader
{
    Q_OBJECT
public:
    static KyFlexRayDriverFactory* instance();

    // The loaded instances that are FlexRay drivers, in load order.
    QList<KyFlexRayDriver*> getDriverList() const;
    // Built anew at every call: driver by driver, channel 0 to count - 1.
    // A driver that changes its channels shifts the indexes of later drivers.
    QList<KyReference<KyFlexRayChannel>> getChannelList() const;
    // Does nothing: FlexRay drivers do not enumerate on request.
    void enumerateDevices();
    // Emits channelListUpdated on the factory's thread (any thread).
    void dispatchChannelListUpdated();

signals:
    void channelListUpdated();

private:
    KyFlexRayDriverFactory();
    ~KyFlexRayDriverFactory() override;
};

#endif // KYFLEXRAYDRIVERFACTORY_H
