#ifndef KYGIGAEVISIONDISCOVERYPRIVATE_H
#define KYGIGAEVISIONDISCOVERYPRIVATE_H

#include "kygigaevisiondevice.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QThreadPool>
#include <QtNetwork/QHostAddress>

class QNetworkInterface;
class QUdpSocket;

class KyGigaEVisionDiscoveryPrivate : public QObject
{
    Q_OBJECT

public:
    KyGigaEVisionDiscoveryPrivate();
    KyGigaEVisionDiscoveryPrivate(const QList<QHostAddress>& localAddresses, const QHostAddress& target);

    // Most set-ups running at once, each on a thread of its own, so that a
    // slow host delays no other camera; acknowledges beyond them are
    // dropped (the camera is tried again on its next one).
    static constexpr int MaxSetups = 16;

    ~KyGigaEVisionDiscoveryPrivate() override;

    void sendDiscovery();
    // Aborts the set-ups still running and waits for their threads.
    void abortSetups();

    QList<QUdpSocket*> sockets;
    // Unique id (vendor-model-serial-user name-MAC) to device; guarded by
    // `lock`, which is never held across setupDevice.
    QHash<QString, KyReference<KyGigaEVisionDevice>> devices;
    mutable QMutex lock;
    QHostAddress target = QHostAddress(QHostAddress::Broadcast);
    // Devices being set up on the pool, by device address: one at a time
    // per address. Owning thread only.
    QHash<QString, KyReference<KyGigaEVisionDevice>> settingUp;
    // Runs setupDevice away from the owning (GUI) thread: a camera, or any
    // host answering the broadcast, takes up to SetupLimitMs.
    QThreadPool setupPool;

signals:
    void deviceListUpdated();

private slots:
    void onDiscoveryReceive();

private:
    void addSocket(const QHostAddress& address, const QNetworkInterface* interface);
    void startSetup(const QString& uniqueId, const KyReference<KyGigaEVisionDevice>& device);
    // Owning thread: lists a device whose set-up succeeded.
    void finishSetup(const QString& uniqueId, const KyReference<KyGigaEVisionDevice>& device, bool loaded);
};

#endif // KYGIGAEVISIONDISCOVERYPRIVATE_H
