#ifndef KYTCPSOCKETSERVERHANDLER_H
#define KYTCPSOCKETSERVERHANDLER_H

// Server mode of the TCP socket source: listens and serves one client at a
// time, the most recent one; a new client takes the connection over from the
// current one, which is closed and recorded as disconnected. Capturing thread,
// except sendData, isConnected and getLastErrorString (sending thread, under
// the source's mutex, which also guards the current connection).

#include "kytcpsockethandler.h"

#include <QtCore/QList>
#include <QtNetwork/QHostAddress>

class KyTCPSocketWrapper;
class QTcpServer;

class KYETHERNET_EXPORT KyTCPSocketServerHandler : public KyTCPSocketHandler
{
    Q_OBJECT
public:
    explicit KyTCPSocketServerHandler(KyTCPSocketSourcePrivate* owner);
    ~KyTCPSocketServerHandler() override;

    bool setupHandler() override;
    KyReference<KyData> captureData(int timeoutMs, KyTimerBase* clock, bool& error) override;
    KyReference<KyData> sendData(KyTimerBase* clock, const QByteArray& bytes, bool& complete) override;
    void updateStatistics() override;
    bool isConnected() override;
    void dropConnection() override;
    QString getLastErrorString() override;

    // The port the server listens on (the source's port, or the one the
    // system chose for port 0).
    quint16 serverPort() const;

private slots:
    void onNewConnection();

private:
    // A connection event seen during a wait; becomes a record (with the
    // clock's time) when captureData hands it out.
    struct Event
    {
        int flags;
        quint16 peerPort;
        quint16 localPort;
        QHostAddress peerAddress;
        QHostAddress localAddress;
    };
    KyReference<KyData> eventRecord(KyTimerBase* clock, const Event& event) const;
    Event currentEndpoints(int flags) const;

    QTcpServer* const m_server;
    KyReference<KyTCPSocketWrapper> m_connection;
    KyReference<KyTCPSocketIOHandler> m_io;
    QList<Event> m_events;
};

#endif // KYTCPSOCKETSERVERHANDLER_H
