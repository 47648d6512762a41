#ifndef KYDISCOVEREDDEVICE_H
#define KYDISCOVEREDDEVICE_H

#include <QtCore/QString>
#include <QtNetwork/QHostAddress>

// One phone found by KyBroadcastDiscoverer: its key (an identifier of the
// phone, not a secret) and name as its reply gives them, and the address the
// reply came from, to which the transfer protocol connects.
struct KyDiscoveredDevice
{
    QString key;
    QString name;
    QHostAddress address;
};

#endif // KYDISCOVEREDDEVICE_H
