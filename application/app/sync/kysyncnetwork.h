#ifndef KYSYNCNETWORK_H
#define KYSYNCNETWORK_H

#include <QtCore/QList>
#include <QtNetwork/QHostAddress>

#include <functional>

// Where the phone sync talks: the discovery ports, the transfer port and the
// broadcast targets of discovery. The program keeps the defaults (UDP 10003
// both ways, TCP 10004, the broadcast address of every up, running,
// broadcast-capable non-loopback interface); tests put in free loopback
// ports and 127.0.0.1. Read when a socket is bound or a request is made.
// GUI thread only.
struct KySyncNetwork
{
    quint16 discoveryRequestPort = 10003; // phones listen here
    quint16 discoveryReplyPort = 10003;   // the desktop listens here
    quint16 transferPort = 10004;
    // Empty: interfaceBroadcastAddresses().
    std::function<QList<QHostAddress>()> broadcastTargets;

    QList<QHostAddress> targets() const { return broadcastTargets ? broadcastTargets() : interfaceBroadcastAddresses(); }

    // One broadcast address per IPv4 address entry of every interface that
    // is up, running, can broadcast and is not a loopback interface.
    static QList<QHostAddress> interfaceBroadcastAddresses();

    static const KySyncNetwork& current();
    // Replaces the settings; returns the previous ones.
    static KySyncNetwork setCurrent(const KySyncNetwork& network);
};

#endif // KYSYNCNETWORK_H
