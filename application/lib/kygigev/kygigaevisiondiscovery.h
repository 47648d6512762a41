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
    void deviceListUpdated();

private:
    KyGigaEVisionDiscoveryPrivate* d;
};

#endif // KYGIGAEVISIONDISCOVERY_H
