#ifndef KYLINDRIVERFACTORY_H
#define KYLINDRIVERFACTORY_H

#include "kylib_global.h"
#include "kypluginloader.h"
#include "kyreference.h"

#include <QtCore/QList>

class KyLINChannel;
class KyLINDriver;

// Loads the LIN driver plug-ins of plugins/lin ("com.drevant.lin.driver"
// ids); drivers that other drivers create join with addPluginInstance and
// leave the list when destroyed. Unlike the CAN factory it does not follow
// device arrival and removal: drivers announce changes themselves through
// dispatchChannelListUpdated.
//
// Process-wide singleton, never destroyed. GUI thread, except
// dispatchChannelListUpdated (any thread).
class KYLIB_EXPORT KyLINDriverFactory : public KyPluginLoader
{
    Q_OBJECT
public:
    static KyLINDriverFactory* instance();

    QList<KyLINDriver*> getDriverList() const;
    // Every channel of every driver, sorted by the priority order of the
    // channel's driver; equal priorities keep the collected order.
    QList<KyReference<KyLINChannel>> getChannelList() const;
    // Lets every driver enumerate; results ignored, no signal.
    void enumerateDevices();
    void dispatchChannelListUpdated();

signals:
    void channelListUpdated();

private:
    KyLINDriverFactory();
    ~KyLINDriverFactory() override;
};

#endif // KYLINDRIVERFACTORY_H
