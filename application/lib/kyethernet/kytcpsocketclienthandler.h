#ifndef KYTCPSOCKETCLIENTHANDLER_H
#define KYTCPSOCKETCLIENTHANDLER_H

// Client mode of the TCP socket source: connects to the configured peer,
// reads its bytes into records, and reconnects after a close at once or
// after a failed attempt ReconnectDelayMs later. The capturing thread, except
// sendData, isConnected and getLastErrorString (sending thread, under the
// source's mutex).

#include "kytcpsockethandler.h"

#include <QtCore/QTimer>
#include <QtNetwork/QAbstractSocket>
#include <QtNetwork/QHostAddress>

class KyTCPSocketWrapper;

class KYETHERNET_EXPORT KyTCPSocketClientHandler : public KyTCPSocketHandler
{
    Q_OBJECT
public:
    static constexpr int ReconnectDelayMs = 1000;

    explicit KyTCPSocketClientHandler(KyTCPSocketSourcePrivate* owner);
    ~KyTCPSocketClientHandler() override;

    bool setupHandler() override;
    KyReference<KyData> captureData(int timeoutMs, KyTimerBase* clock, bool& error) override;
    KyReference<KyData> sendData(KyTimerBase* clock, const QByteArray& bytes, bool& complete) override;
    void updateStatistics() override;
    bool isConnected() override;
    void dropConnection() override;
    QString getLastErrorString() override;

private slots:
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketError(QAbstractSocket::SocketError socketError);

private:
    // Resolves the source's client address (blocking) and starts connecting.
    bool connectToPeer();

    KyReference<KyTCPSocketWrapper> m_wrapper;
    KyReference<KyTCPSocketIOHandler> m_io;
    QTimer* const m_reconnectTimer;
    bool m_error = false;
    // The address the last attempt went to (error records carry it).
    QHostAddress m_attemptAddress;
};

#endif // KYTCPSOCKETCLIENTHANDLER_H
