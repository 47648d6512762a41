#include "kylindriverfactory.h"

#include "kylinchannel.h"
#include "kylindriver.h"

#include <QtCore/QThread>

#include <algorithm>

KyLINDriverFactory::KyLINDriverFactory()
    : KyPluginLoader(QStringLiteral("lin"), QStringLiteral("com.drevant.lin.driver"))
{
}

KyLINDriverFactory::~KyLINDriverFactory() = default;

KyLINDriverFactory* KyLINDriverFactory::instance()
{
    static KyLINDriverFactory* s_instance = [] {
        auto* factory = new KyLINDriverFactory;
        factory->loadPlugins();
        return factory;
    }();
    return s_instance;
}

QList<KyLINDriver*> KyLINDriverFactory::getDriverList() const
{
    QList<KyLINDriver*> drivers;
    for (KyPluginDescriptor* descriptor : getPluginInstances()) {
        if (auto* driver = qobject_cast<KyLINDriver*>(descriptor))
            drivers.append(driver);
    }
    return drivers;
}

QList<KyReference<KyLINChannel>> KyLINDriverFactory::getChannelList() const
{
    struct Entry
    {
        KyReference<KyLINChannel> channel;
        int priority;
    };
    QList<Entry> entries;
    for (KyLINDriver* driver : getDriverList()) {
        const int count = driver->getChannelCount();
        for (int i = 0; i < count; ++i) {
            KyReference<KyLINChannel> channel(driver->getChannel(i));
            if (!channel)
                continue;
            KyLINDriver* owner = channel->getDriver();
            entries.append(Entry{channel, (owner ? owner : driver)->getDriverPriorityOrder()});
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.priority < b.priority; });
    QList<KyReference<KyLINChannel>> result;
    result.reserve(entries.size());
    for (const Entry& e : qAsConst(entries))
        result.append(e.channel);
    return result;
}

void KyLINDriverFactory::enumerateDevices()
{
    for (KyLINDriver* driver : getDriverList())
        driver->enumerateDevices();
}

void KyLINDriverFactory::dispatchChannelListUpdated()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &KyLINDriverFactory::channelListUpdated, Qt::QueuedConnection);
        return;
    }
    emit channelListUpdated();
}
