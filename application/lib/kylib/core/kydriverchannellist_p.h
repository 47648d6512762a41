#ifndef KYDRIVERCHANNELLIST_P_H
#define KYDRIVERCHANNELLIST_P_H

// Shared by the CAN and LIN driver factories (not part of the library's API).

#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>

#include <algorithm>

// Every channel of every driver (in driver order, indices 0 to count - 1)
// that keep(channel) accepts, sorted ascending by the priority order of the
// channel's own driver; equal priorities keep the collected order. A channel
// a driver returns floating is adopted; null channels are left out.
template <class Channel, class Driver, class Keep>
QList<KyReference<Channel>> kyChannelsByDriverPriority(const QList<Driver*>& drivers, Keep keep)
{
    struct Entry
    {
        KyReference<Channel> channel;
        int priority;
    };
    QList<Entry> entries;
    for (Driver* driver : drivers) {
        const int count = driver->getChannelCount();
        for (int i = 0; i < count; ++i) {
            KyReference<Channel> channel(driver->getChannel(i));
            if (!channel || !keep(channel.data()))
                continue;
            Driver* owner = channel->getDriver();
            entries.append(Entry{channel, (owner ? owner : driver)->getDriverPriorityOrder()});
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.priority < b.priority; });
    QList<KyReference<Channel>> result;
    result.reserve(entries.size());
    for (const Entry& e : qAsConst(entries))
        result.append(e.channel);
    return result;
}

// The plug-in instances that are drivers of class Driver, in their order.
template <class Driver, class Descriptor>
QList<Driver*> kyDriversOf(const QList<Descriptor*>& instances)
{
    QList<Driver*> drivers;
    for (Descriptor* descriptor : instances) {
        if (auto* driver = qobject_cast<Driver*>(descriptor))
            drivers.append(driver);
    }
    return drivers;
}

// Emits factory's signal on the factory's own thread: at once when called
// there, queued from any other thread (drivers announce from source workers).
template <class Factory>
void kyEmitOnOwnThread(Factory* factory, void (Factory::*signal)())
{
    if (QThread::currentThread() != factory->thread())
        QMetaObject::invokeMethod(factory, signal, Qt::QueuedConnection);
    else
        (factory->*signal)();
}

#endif // KYDRIVERCHANNELLIST_P_H
