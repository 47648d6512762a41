#ifndef KYDEVICEEVENTSOURCE_H
#define KYDEVICEEVENTSOURCE_H

#include "kylib_global.h"

#include <QtCore/QObject>

// Where KyHALManager learns that hardware came or went: the system's device
// monitor, or a stand-in in tests. Emits one signal per raw notification, on
// the thread the object lives in (the thread of the HAL manager); bursts are
// coalesced by the manager.
class KYLIB_EXPORT KyDeviceEventSource : public QObject
{
    Q_OBJECT
public:
    explicit KyDeviceEventSource(QObject* parent = nullptr);
    ~KyDeviceEventSource() override;

signals:
    void deviceArrived();
    void deviceRemoved();
};

#endif // KYDEVICEEVENTSOURCE_H
