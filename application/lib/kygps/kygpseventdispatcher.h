// KyGPSEventDispatcher: how the receiver command sets hand the NMEA lines
// they read while waiting for an answer to the GPS source. Called on the
// source's capture thread only.
#ifndef KYGPSEVENTDISPATCHER_H
#define KYGPSEVENTDISPATCHER_H

#include <QtCore/QByteArray>
#include <QtCore/QObject>

// Implemented by the GPS source's private part; found on it with
// qobject_cast by the interface name.
class KyGPSEventDispatcher
{
public:
    virtual ~KyGPSEventDispatcher() = default;

    // Hands one line as read (its bytes, line end included) to the source
    // exactly as a line the capture read itself: it is emitted, parsed and
    // may yield a fix. True when the source took the line.
    virtual bool dispatchNMEALine(const QByteArray& line) = 0;
    // True while the source holds its open NMEA device.
    virtual bool isDeviceOpen() = 0;
};

#define KyGPSEventDispatcher_iid "KyGPSEventDispatcher"
Q_DECLARE_INTERFACE(KyGPSEventDispatcher, KyGPSEventDispatcher_iid)

#endif // KYGPSEVENTDISPATCHER_H
