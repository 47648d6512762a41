#ifndef KYBROADCASTDISCOVERER_H
#define KYBROADCASTDISCOVERER_H

#include "kydiscovereddevice.h"
#include "kyobject.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

class QTimer;
class QUdpSocket;

// Finds phones running the phone app on the local networks: while started it
// broadcasts "peLKOra,respond" every 1500 ms to the discovery request port of
// every broadcast target (KySyncNetwork), and it reads replies on the reply
// port for its whole life. A reply is comma-separated text: not interpreted,
// the phone's address, its name, its key, ignored fields. The device table
// is keyed by the key and holds one phone per address (a new key from an
// address replaces its entry), at most MaxDevices of them (one status line
// when more answer); the replies read together are announced once.
//
// The address kept for a phone is the sender of its reply; an address in the
// reply that differs is only reported (a reply cannot send the desktop's
// transfers to a third host).
//
// Owned by the sync dialog. GUI thread only.
class KyBroadcastDiscoverer : public KyObject
{
    Q_OBJECT
public:
    static constexpr int BroadcastIntervalMs = 1500;
    static constexpr int MaxDevices = 256;

    KyBroadcastDiscoverer();

    const QString getObjectText() override;

    // The first request goes out one interval after the call. Reports a
    // reply port that could not be bound (and tries again).
    void startDiscovery();
    void stopDiscovery();
    bool isDiscovering() const;
    // Whether replies can be received (the reply port is bound).
    bool isListening() const;

    // Copies of the table's records, in the table's order.
    QList<KyDiscoveredDevice> getDeviceList() const;

public slots:
    void sendBroadcast();
    void processPendingResponse();

signals:
    void newStatusMessage(const QString& message);
    void deviceListUpdated();

protected:
    ~KyBroadcastDiscoverer() override;

private:
    bool bindReceiver();

    QUdpSocket* m_sendSocket = nullptr;
    QUdpSocket* m_receiveSocket = nullptr;
    QTimer* m_timer = nullptr;
    QHash<QString, KyDiscoveredDevice> m_devices;
    QString m_bindError;
    bool m_deviceBoundSaid = false;
    // Senders whose reply named another address, said once each.
    QSet<QString> m_mismatchSaid;
};

#endif // KYBROADCASTDISCOVERER_H
