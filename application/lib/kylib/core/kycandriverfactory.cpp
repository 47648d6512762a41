#include "kycandriverfactory.h"

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kydriverchannellist_p.h"
#include "kyhalmanager.h"

KyCANDriverFactory::KyCANDriverFactory()
    : KyPluginLoader(QStringLiteral("can"), QStringLiteral("com.drevant.can.driver"))
{
}

KyCANDriverFactory::~KyCANDriverFactory() = default;

KyCANDriverFactory* KyCANDriverFactory::instance()
{
    static KyCANDriverFactory* s_instance = [] {
        auto* factory = new KyCANDriverFactory;
        factory->loadPlugins();
        KyHALManager* hal = KyHALManager::instance();
        connect(hal, &KyHALManager::deviceAdded, factory, &KyCANDriverFactory::onDeviceAddedRemoved);
        connect(hal, &KyHALManager::deviceRemoved, factory, &KyCANDriverFactory::onDeviceAddedRemoved);
        return factory;
    }();
    return s_instance;
}

QList<KyCANDriver*> KyCANDriverFactory::getDriverList() const
{
    return kyDriversOf<KyCANDriver>(getPluginInstances());
}

QList<KyReference<KyCANChannel>> KyCANDriverFactory::collectChannels(bool canFdOnly) const
{
    const QList<KyCANDriver*> drivers = getDriverList();
    const auto wanted = [canFdOnly](KyCANChannel* channel, bool virtualChannels) {
        const quint32 caps = channel->getCapabilities();
        if (canFdOnly && !(caps & (KyCANChannel::CapCanFd | KyCANChannel::CapCanFdNonIso)))
            return false;
        return ((caps & KyCANChannel::CapVirtual) != 0) == virtualChannels;
    };
    // Real channels first, then the virtual ones, each group by priority.
    return kyChannelsByDriverPriority<KyCANChannel>(drivers, [&](KyCANChannel* c) { return wanted(c, false); })
        + kyChannelsByDriverPriority<KyCANChannel>(drivers, [&](KyCANChannel* c) { return wanted(c, true); });
}

QList<KyReference<KyCANChannel>> KyCANDriverFactory::getChannelList() const
{
    return collectChannels(false);
}

QList<KyReference<KyCANChannel>> KyCANDriverFactory::getCanFDChannelList() const
{
    return collectChannels(true);
}

void KyCANDriverFactory::enumerateDevices()
{
    for (KyCANDriver* driver : getDriverList())
        driver->enumerateDevices();
}

void KyCANDriverFactory::onDeviceAddedRemoved()
{
    bool changed = false;
    for (KyCANDriver* driver : getDriverList())
        changed = driver->enumerateDevices() || changed; // every driver enumerates
    if (changed)
        emit channelListUpdated();
}

void KyCANDriverFactory::dispatchChannelListUpdated()
{
    // Drivers call this from a source's worker when its last channel closes;
    // listeners (device lists, sources) expect the GUI thread.
    kyEmitOnOwnThread(this, &KyCANDriverFactory::channelListUpdated);
}
