#ifndef KYTCPSOCKETWRAPPER_H
#define KYTCPSOCKETWRAPPER_H

// One QTcpSocket of a TCP socket source, owned by the wrapper and deleted
// with it (which closes the connection). Worker thread, except writeDirect.

#include "kyabstracttcpsocketwrapper.h"

#include <QtCore/QPointer>
#include <QtNetwork/QTcpSocket>

class KYETHERNET_EXPORT KyTCPSocketWrapper : public KyAbstractTCPSocketWrapper
{
public:
    // Takes ownership of socket.
    explicit KyTCPSocketWrapper(QTcpSocket* socket);

    QTcpSocket* socket() const { return m_socket; }

    QAbstractSocket::SocketError error() const override;
    QString errorString() const override;
    qint64 bytesAvailable() const override;
    bool waitForReadyRead(int ms) override;
    qint64 read(char* data, qint64 max) override;
    bool isConnected() const override;
    qint64 writeDirect(const QByteArray& bytes, int timeoutMs) override;
    void shutdownDirect() override;

protected:
    ~KyTCPSocketWrapper() override;

private:
    QTcpSocket* m_socket;
};

#endif // KYTCPSOCKETWRAPPER_H
