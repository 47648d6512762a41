#include "kycandriverfactory.h"

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kyhalmanager.h"

#include <QtCore/QThread>

#include <algorithm>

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
    QList<KyCANDriver*> drivers;
    for (KyPluginDescriptor* descriptor : getPluginInstances()) {
        if (auto* driver = qobject_cast<KyCANDriver*>(descriptor))
            drivers.append(driver);
    }
    return drivers;
}

QList<KyReference<KyCANChannel>> KyCANDriverFactory::collectChannels(bool canFdOnly) const
{
    struct Entry
    {
        KyReference<KyCANChannel> channel;
        int priority;
    };
    QList<Entry> main;
    QList<Entry> virtualChannels;
    for (KyCANDriver* driver : getDriverList()) {
        const int count = driver->getChannelCount();
        for (int i = 0; i < count; ++i) {
            KyReference<KyCANChannel> channel(driver->getChannel(i)); // adopts a floating channel
            if (!channel)
                continue;
            const quint32 caps = channel->getCapabilities();
            if (canFdOnly && !(caps & (KyCANChannel::CapCanFd | KyCANChannel::CapCanFdNonIso)))
                continue;
            KyCANDriver* owner = channel->getDriver();
            const int priority = owner ? owner->getDriverPriorityOrder() : driver->getDriverPriorityOrder();
            (caps & KyCANChannel::CapVirtual ? virtualChannels : main).append(Entry{channel, priority});
        }
    }
    const auto byPriority = [](const Entry& a, const Entry& b) { return a.priority < b.priority; };
    std::stable_sort(main.begin(), main.end(), byPriority);
    std::stable_sort(virtualChannels.begin(), virtualChannels.end(), byPriority);
    QList<KyReference<KyCANChannel>> result;
    result.reserve(main.size() + virtualChannels.size());
    for (const Entry& e : qAsConst(main))
        result.append(e.channel);
    for (const Entry& e : qAsConst(virtualChannels))
        result.append(e.channel);
    return result;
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
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &KyCANDriverFactory::channelListUpdated, Qt::QueuedConnection);
        return;
    }
    emit channelListUpdated();
}
