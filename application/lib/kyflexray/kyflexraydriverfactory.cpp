#include "kyflexraydriverfactory.h"

#include "kyflexraychannel.h"
#include "kyflexraydriver.h"

#include <QtCore/QMetaObject>
#include <QtCore/QThread>

KyFlexRayDriverFactory::KyFlexRayDriverFactory()
    : KyPluginLoader(QStringLiteral("flexray"), QStringLiteral("com.drevant.flexray.driver"))
{
}

KyFlexRayDriverFactory::~KyFlexRayDriverFactory() = default;

KyFlexRayDriverFactory* KyFlexRayDriverFactory::instance()
{
    static KyFlexRayDriverFactory* s_instance = [] {
        auto* factory = new KyFlexRayDriverFactory;
        factory->loadPlugins();
        return factory;
    }();
    return s_instance;
}

QList<KyFlexRayDriver*> KyFlexRayDriverFactory::getDriverList() const
{
    QList<KyFlexRayDriver*> drivers;
    for (KyPluginDescriptor* descriptor : getPluginInstances()) {
        if (auto* driver = qobject_cast<KyFlexRayDriver*>(descriptor))
            drivers.append(driver);
    }
    return drivers;
}

QList<KyReference<KyFlexRayChannel>> KyFlexRayDriverFactory::getChannelList() const
{
    QList<KyReference<KyFlexRayChannel>> channels;
    for (KyFlexRayDriver* driver : getDriverList()) {
        const int count = driver->getChannelCount();
        for (int i = 0; i < count; ++i) {
            // A driver's null entry would shift every later device number,
            // so it is kept out the same way a missing channel is.
            if (KyFlexRayChannel* channel = driver->getChannel(i))
                channels.append(KyReference<KyFlexRayChannel>(channel));
        }
    }
    return channels;
}

void KyFlexRayDriverFactory::enumerateDevices() {}

void KyFlexRayDriverFactory::dispatchChannelListUpdated()
{
    if (QThread::currentThread() != thread())
        QMetaObject::invokeMethod(this, &KyFlexRayDriverFactory::channelListUpdated, Qt::QueuedConnection);
    else
        emit channelListUpdated();
}
