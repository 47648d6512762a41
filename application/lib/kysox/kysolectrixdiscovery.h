// The SX proFRAME cards the client kit knows, one device per port of every
// card. Updated on the GUI thread.
#ifndef KYSOLECTRIXDISCOVERY_H
#define KYSOLECTRIXDISCOVERY_H

#include "kysolectrixdevice.h"

#include <core/kyobject.h>
#include <core/kyreference.h>

#include <QtCore/QList>

class KySolectrixDiscoveryPrivate;

class KYSOX_EXPORT KySolectrixDiscovery : public KyObject
{
    Q_OBJECT
public:
    KySolectrixDiscovery();
    ~KySolectrixDiscovery() override;

    const QString getObjectText() override { return QString(); }

    // Rebuilds the list synchronously; emits nothing.
    void update();
    QList<KyReference<KySolectrixDevice>> getDeviceList() const;
    KyReference<KySolectrixDevice> getDeviceAtIndex(int index);
    bool hasPlaybackDevices() const;

signals:
    void deviceListUpdated();

private:
    KySolectrixDiscoveryPrivate* d;
};

#endif // KYSOLECTRIXDISCOVERY_H
