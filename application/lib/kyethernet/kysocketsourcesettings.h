#ifndef KYSOCKETSOURCESETTINGS_H
#define KYSOCKETSOURCESETTINGS_H

// The settings the TCP and UDP socket sources share, part of each one's
// private object. GUI thread; the capture reads them when it opens its socket.

#include "kyreference.h"

#include <QtCore/QString>

class KyEthernetSource;

struct KySocketSourceSettings
{
    // The Ethernet source a spying socket source watches; kept (and saved)
    // when the project removes it, until the user picks another.
    KyReference<KyEthernetSource> ethernetSource;
    QString userDisplayText;
    QString userShortDisplayText;
    int socketMode = 0; // 0 client, 1 server, 2 spy
    QString listenAddress;
    QString clientAddress;
    // Spy end points: "host", "host:port", ":port" or empty (any).
    QString spyToAddress;
    QString spyFromAddress;
    QString commentText;
};

#endif // KYSOCKETSOURCESETTINGS_H
