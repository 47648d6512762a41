#ifndef KYABSTRACTTCPSOCKETWRAPPER_H
#define KYABSTRACTTCPSOCKETWRAPPER_H

// What the packet handlers of a TCP socket source read through: one
// connection's socket behind a counted object. Worker thread, except
// writeDirect (the sending thread, under the source's mutex).

#include "kyethernet_global.h"
#include "kyrefcountingobjbase.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtNetwork/QAbstractSocket>

class KYETHERNET_EXPORT KyAbstractTCPSocketWrapper : public KyRefCountingObjBase
{
public:
    KyAbstractTCPSocketWrapper();

    virtual QAbstractSocket::SocketError error() const = 0;
    // The socket's last error text.
    virtual QString errorString() const = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual bool waitForReadyRead(int ms) = 0;
    // Bytes read, -1 on error (also once the connection has closed).
    virtual qint64 read(char* data, qint64 max) = 0;
    // True while the socket is in the connected state.
    virtual bool isConnected() const = 0;
    // Writes on the operating-system socket, bypassing the socket object's
    // buffers, until all bytes are out or timeoutMs passed. Returns the count
    // written (may be less than bytes.size()), -1 when nothing could be
    // written because there is no open connection or the write failed.
    virtual qint64 writeDirect(const QByteArray& bytes, int timeoutMs) = 0;
    // Shuts the operating-system socket down both ways (any thread, under
    // the source's mutex): the worker's next read sees the connection end.
    virtual void shutdownDirect() {}

protected:
    ~KyAbstractTCPSocketWrapper() override;
};

#endif // KYABSTRACTTCPSOCKETWRAPPER_H
