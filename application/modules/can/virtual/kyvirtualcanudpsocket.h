#ifndef KYVIRTUALCANUDPSOCKET_H
#define KYVIRTUALCANUDPSOCKET_H

#include <QtCore/QString>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QUdpSocket>

// The forwarding socket of the virtual CAN network. It belongs to the
// network thread, which receives on it; writeDatagramDirect sends on its
// descriptor from any thread (the caller serialises sends).
class KyVirtualCANUDPSocket : public QUdpSocket
{
    Q_OBJECT
public:
    explicit KyVirtualCANUDPSocket(QObject* parent = nullptr);
    ~KyVirtualCANUDPSocket() override;

    // Bytes written, or -1 (text in lastSendError()); -1 with the warning
    // "ERROR: socket engine is not initialized" when never bound.
    qint64 writeDatagramDirect(const char* data, qint64 size, const QHostAddress& address, quint16 port);
    QString lastSendError() const { return m_lastSendError; }

private:
    QString m_lastSendError;
};

#endif // KYVIRTUALCANUDPSOCKET_H
