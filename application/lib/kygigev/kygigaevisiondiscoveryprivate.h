#ifndef KYGIGAEVISIONDISCOVERYPRIVATE_H
#define KYGIGAEVISIONDISCOVERYPRIVATE_H

#include "kygigaevisiondevice.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtNetwork/QHostAddress>

#include <functional>

class QNetworkInterface;
class QUdpSocket;

class KyGigaEVisionDiscoveryPrivate : public QObject
{
    Q_OBJECT

public:
    KyGigaEVisionDiscoveryPrivate();
    KyGigaEVisionDiscoveryPrivate(const QList<QHostAddress>& localAddresses, const QHostAddress& target);

    // Most set-ups running at once, each on a thread of its own, so that a
    // slow host delays no other camera; further cameras wait their turn.
    static constexpr int MaxSetups = 16;
    // Most cameras listed; further ones are not set up (one warning).
    static constexpr int MaxDevices = 256;
    // Requests whose answers still count (the newest ones): a late answer
    // counts like an early one, an answer to no request of ours not at all.
    static constexpr int RememberedRequests = 16;
    // Senders remembered per request (one answer each counts).
    static constexpr int MaxAnswersPerRequest = 2 * MaxDevices;
    // Devices listed within this many ms are announced with one signal.
    static constexpr int ListUpdateDelayMs = 100;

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
    // Devices being set up on the pool or waiting for it, by device
    // address: one at a time per address. Owning thread only.
    QHash<QString, KyReference<KyGigaEVisionDevice>> settingUp;
    // Those of them waiting for a set-up thread (unique id, device), oldest
    // first; bounded with the devices by MaxDevices.
    QList<QPair<QString, KyReference<KyGigaEVisionDevice>>> waiting;
    int running = 0;
    // Runs setupDevice away from the owning (GUI) thread: a camera, or any
    // host answering the broadcast, takes up to SetupLimitMs.
    QThreadPool setupPool;
    // Owning thread only: the request ids sent, newest last, each with the
    // senders whose answer to it counted; the id of the next request.
    struct Request
    {
        quint16 id;
        QSet<QString> answered;
    };
    QList<Request> requests;
    quint16 nextRequestId = 1;
    // Unique ids of devices whose refusal was said in the console (at most
    // MaxDevices), and whether the device bound was said.
    QSet<QString> refusalsSaid;
    bool deviceBoundSaid = false;
    // Coalesces deviceListUpdated: started by the first device listed after
    // a signal.
    QTimer listUpdate;

signals:
    void deviceListUpdated();

public:
    // One datagram received on a discovery socket (the socket's slot and
    // the fuzz target call it): an answer to one of our requests, at most
    // one per sender and request, becomes a device to set up.
    void handleDatagram(const QByteArray& datagram, const QHostAddress& from, const QHostAddress& localAddress);
    // Set-up of each new device; setupDevice on the pool unless replaced
    // (the fuzz target does it at once).
    std::function<void(const QString& uniqueId, const KyReference<KyGigaEVisionDevice>& device)> setup;
    // Says a line in the console once per run (KyDriverNotices::post
    // unless replaced).
    std::function<void(const QString& text)> say;
    // Owning thread: lists a device whose set-up succeeded, says why one
    // failed.
    void finishSetup(const QString& uniqueId, const KyReference<KyGigaEVisionDevice>& device, bool loaded);

private slots:
    void onDiscoveryReceive();

private:
    void addSocket(const QHostAddress& address, const QNetworkInterface* interface);
    void startSetup(const QString& uniqueId, const KyReference<KyGigaEVisionDevice>& device);
    void init();
};

#endif // KYGIGAEVISIONDISCOVERYPRIVATE_H
