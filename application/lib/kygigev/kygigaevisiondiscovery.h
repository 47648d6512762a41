#ifndef KYGIGAEVISIONDISCOVERY_H
#define KYGIGAEVISIONDISCOVERY_H

#include "kygigev_global.h"

#include "kygigaevisiondevice.h"
#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtNetwork/QHostAddress>

class KyGigaEVisionDiscoveryPrivate;

// Finds GigE Vision cameras with the GVCP discovery command and keeps one
// device per camera whose GenICam description loaded. Sockets, `update` and
// the acknowledges belong to the thread that created the object (its event
// loop handles the answers); the device list may be read from any thread.
// Each new camera is set up (bootstrap and description over GVCP) on a
// thread of its own, one at a time per address, so that no host answering
// the broadcast holds the owning thread; a device whose set-up succeeded is
// listed on the owning thread, which then emits deviceListUpdated. The
// destructor aborts the set-ups still running and waits for them (within
// about 100 ms).
class KYGIGEV_EXPORT KyGigaEVisionDiscovery : public KyObject
{
    Q_OBJECT

public:
    // One socket per address of every broadcast-capable interface, on port
    // 3956; the command goes to 255.255.255.255.
    KyGigaEVisionDiscovery();
    // The same on the given local addresses only, sending to `target`
    // (tests: loopback addresses).
    KyGigaEVisionDiscovery(const QList<QHostAddress>& localAddresses, const QHostAddress& target);
    ~KyGigaEVisionDiscovery() override;

    const QString getObjectText() override;

    // Sends one discovery command through every socket; returns at once.
    void update();
    QList<KyReference<KyGigaEVisionDevice>> getDeviceList() const;
    // First device whose MAC text equals `mac` exactly (lower-case hex).
    KyReference<KyGigaEVisionDevice> getDeviceMathcingMac(const QString& mac) const;

signals:
    // A set-up succeeded and its device is listed.
    void deviceListUpdated();

private:
    KyGigaEVisionDiscoveryPrivate* d;
};

#endif // KYGIGAEVISIONDISCOVERY_H
