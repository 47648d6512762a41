#ifndef KYGIGAEVISIONDISCOVERYPRIVATE_H
#define KYGIGAEVISIONDISCOVERYPRIVATE_H

#include "kygigaevisiondevice.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtNetwork/QHostAddress>

class QNetworkInterface;
class QUdpSocket;

class KyGigaEVisionDiscoveryPrivate : public QObject
{
    Q_OBJECT

public:
    KyGigaEVisionDiscoveryPrivate();
    KyGigaEVisionDiscoveryPrivate(const QList<QHostAddress>& localAddresses, const QHostAddress& target);

    void sendDiscovery();

    QList<QUdpSocket*> sockets;
    // Unique id (vendor-model-serial-user name-MAC) to device; guarded by
    // `lock`, which is never held across setupDevice.
    QHash<QString, KyReference<KyGigaEVisionDevice>> devices;
    mutable QMutex lock;
    QHostAddress target = QHostAddress(QHostAddress::Broadcast);

signals:
    void deviceListUpdated();

private slots:
    void onDiscoveryReceive();

private:
    void addSocket(const QHostAddress& address, const QNetworkInterface* interface);
};

#endif // KYGIGAEVISIONDISCOVERYPRIVATE_H
