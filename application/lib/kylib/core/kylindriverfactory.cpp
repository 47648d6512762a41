/*
 * Loads the LIN drivers and gathers their channels. Driver and channel lists are built anew from
 * the loader's plug-in instances on each call, so no list is cached here.
 */
#include "kylindriverfactory.h"

#include "kydriverchannellist_p.h"
#include "kylinchannel.h"
#include "kylindriver.h"

KyLINDriverFactory::KyLINDriverFactory()
    : KyPluginLoader(QStringLiteral("lin"), QStringLiteral("com.drevant.lin.driver"))
{
}

KyLINDriverFactory::~KyLINDriverFactory() = default;

KyLINDriverFactory* KyLINDriverFactory::instance()
{
    // The initializer runs once. A driver must not call instance() while plug-ins load, because
    // the static is still being initialized.
    static KyLINDriverFactory* s_instance = [] {
        auto* factory = new KyLINDriverFactory;
        factory->loadPlugins();
        return factory;
    }();
    return s_instance;
}

QList<KyLINDriver*> KyLINDriverFactory::getDriverList() const
{
    return kyDriversOf<KyLINDriver>(getPluginInstances());
}

QList<KyReference<KyLINChannel>> KyLINDriverFactory::getChannelList() const
{
    // The predicate accepts every channel.
    return kyChannelsByDriverPriority<KyLINChannel>(getDriverList(), [](KyLINChannel*) { return true; });
}

void KyLINDriverFactory::enumerateDevices()
{
    for (KyLINDriver* driver : getDriverList())
        driver->enumerateDevices();
}

void KyLINDriverFactory::dispatchChannelListUpdated()
{
    kyEmitOnOwnThread(this, &KyLINDriverFactory::channelListUpdated);
}
