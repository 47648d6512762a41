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
// Each command carries a request id of its own; only an answer to one of
// the last requests counts, and only the first from each sender, so a host
// that sends acknowledges unasked, or many at once, lists nothing. Each new
// camera is set up (bootstrap and description over GVCP) on a thread of its
// own, one at a time per address, so that no host answering the broadcast
// holds the owning thread; a device whose set-up succeeded is listed on the
// owning thread, at most 256 of them (beyond, one warning in the console),
// and the devices listed within 100 ms are announced by one
// deviceListUpdated. A camera whose set-up failed says why in the console,
// once. The destructor aborts the set-ups still running and waits for them
// (within about 100 ms).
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
    // Devices were listed (those of up to 100 ms together).
    void deviceListUpdated();

private:
    KyGigaEVisionDiscoveryPrivate* d;
};

#endif // KYGIGAEVISIONDISCOVERY_H
