#ifndef KYHALMANAGER_H
#define KYHALMANAGER_H

#include "kylib_global.h"
#include "kyobject.h"

#include <QtCore/QList>
#include <QtCore/QString>

class KyDeviceEventSource;
class KyHALManagerPrivate;

// Tells the rest of the system that hardware came or went, so that driver
// factories and device lists enumerate again. Process-wide singleton created
// by the first instance() call (on the main thread) and kept for the life of
// the process.
//
// Raw notifications come from a KyDeviceEventSource (the udev monitor by
// default). A burst of them is coalesced: every notification (re)starts a
// 100 ms single-shot timer; when it fires the enumeration count grows by one
// and deviceAdded() and/or deviceRemoved() are emitted once each (added
// first), on the manager's thread.
class KYLIB_EXPORT KyHALManager : public KyObject
{
    Q_OBJECT
public:
    struct DeviceInfo
    {
        QString subsystem;
        QString name;
    };

    // Milliseconds after the last notification of a burst.
    static constexpr int DispatchDelayInMs = 100;

    static KyHALManager* instance();

    // Number of dispatches so far.
    qint64 getEnumerationCount() const;
    // Always empty: nothing relies on a device list from here.
    QList<DeviceInfo> enumerateDevices(const QString& filter);

    // Replaces the source of raw notifications (the manager takes ownership;
    // the previous source is deleted). Tests inject their own here.
    void setEventSource(KyDeviceEventSource* source);
    KyDeviceEventSource* getEventSource() const;

    const QString getObjectText() override;

signals:
    void deviceAdded();
    void deviceRemoved();

private:
    friend class KyHALManagerPrivate;
    KyHALManager();
    ~KyHALManager() override;

    KyHALManagerPrivate* d;
};

#endif // KYHALMANAGER_H
