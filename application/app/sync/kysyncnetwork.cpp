#include "kysyncnetwork.h"

#include <QtNetwork/QNetworkInterface>

namespace {
KySyncNetwork& registered()
{
    static KySyncNetwork n;
    return n;
}
} // namespace

QList<QHostAddress> KySyncNetwork::interfaceBroadcastAddresses()
{
    QList<QHostAddress> out;
    const QNetworkInterface::InterfaceFlags needed =
        QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::CanBroadcast;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if ((iface.flags() & needed) != needed || (iface.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            if (!entry.broadcast().isNull())
                out << entry.broadcast();
        }
    }
    return out;
}

const KySyncNetwork& KySyncNetwork::current()
{
    return registered();
}

KySyncNetwork KySyncNetwork::setCurrent(const KySyncNetwork& network)
{
    KySyncNetwork previous = registered();
    registered() = network;
    return previous;
}
