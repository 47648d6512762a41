#ifndef KYUDPSOCKETINTERFACE_H
#define KYUDPSOCKETINTERFACE_H

#include "kylib_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtNetwork/QHostAddress>

// A UDP socket source as transport of another component (the XCP master).
// Found on a source with qobject_cast by its interface id.
class KyUDPSocketInterface
{
public:
    // Same values as KyTCPSocketInterface::SendResult.
    enum SendResult {
        SendOk = 0,
        SendCopyDropped = -2, // sent, but the copy for the source's log and listeners was dropped (queue full)
        SendWrongMode = -3,   // not possible in the source's mode (spy mode does not send)
        SendFailed = -4       // not running, no connection, or the socket write failed
    };

    virtual ~KyUDPSocketInterface() = default;

    // One datagram to the given peer.
    virtual SendResult send(const QByteArray& data, const QHostAddress& address, quint16 port) = 0;
    // One datagram to the source's configured peer.
    virtual SendResult send(const QByteArray& data) = 0;
};

#define KyUDPSocketInterface_iid "com.drevant.UDPSocketInterface"
Q_DECLARE_INTERFACE(KyUDPSocketInterface, KyUDPSocketInterface_iid)

#endif // KYUDPSOCKETINTERFACE_H
