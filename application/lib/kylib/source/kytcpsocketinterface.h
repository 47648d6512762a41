#ifndef KYTCPSOCKETINTERFACE_H
#define KYTCPSOCKETINTERFACE_H

#include "kylib_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

// A TCP socket source as transport of another component (the XCP master).
// Found on a source with qobject_cast by its interface id.
class KyTCPSocketInterface
{
public:
    enum SendResult {
        SendOk = 0,
        SendCopyDropped = -2, // sent, but the copy for the source's log and listeners was dropped (queue full)
        SendWrongMode = -3,   // not possible in the source's mode (spy mode does not send)
        SendFailed = -4       // not running, no connection, or the socket write failed
    };

    virtual ~KyTCPSocketInterface() = default;

    // Asynchronous data framing (what the XCP transport needs).
    virtual void setAsynchMode() = 0;
    // The peer to connect to; puts the source into client mode.
    virtual void setHostAndPort(const QString& host, int port) = 0;
    virtual SendResult send(const QByteArray& data) = 0;
    // Any thread: closes the current connection at once (as if the peer had
    // gone), so the source reconnects as it does after a lost connection.
    // Nothing happens without a connection.
    virtual void dropConnection() {}
};

#define KyTCPSocketInterface_iid "com.drevant.TCPSocketInterface"
Q_DECLARE_INTERFACE(KyTCPSocketInterface, KyTCPSocketInterface_iid)

#endif // KYTCPSOCKETINTERFACE_H
