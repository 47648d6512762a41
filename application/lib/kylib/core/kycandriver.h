#ifndef KYCANDRIVER_H
#define KYCANDRIVER_H

#include "kylib_global.h"
#include "kyplugindescriptor.h"

#include <QtCore/QString>

class KyCANChannel;

// One CAN driver library (a hardware vendor's API, the virtual bus): it
// enumerates devices and hands out their channels. The root object of a CAN
// driver plug-in; name is the driver's type id ("virtual-can-driver"),
// description a display text.
//
// Enumeration and the channel getters run on the GUI thread; a driver
// serialises its shared state with a mutex of its own.
class KYLIB_EXPORT KyCANDriver : public KyPluginDescriptor
{
    Q_OBJECT
public:
    ~KyCANDriver() override;

    virtual QString getDriverDescription() = 0;
    // Channels found at the last enumeration.
    virtual int getChannelCount() = 0;
    virtual QString getChannelName(int index) = 0;
    // Null for an index out of range. The driver keeps its own reference; a
    // caller that keeps the channel takes one (KyReference).
    virtual KyCANChannel* getChannel(int index) = 0;
    // Searches the devices again; true when the set of channels changed. A
    // driver whose channels are in use may decline and return false.
    virtual bool enumerateDevices() = 0;

    // Count the users of the driver's shared machinery (a worker, a socket).
    // Invokable so that other libraries can call them by name; a CAN source
    // releases its reference with a queued invocation of "driverUnref".
    Q_INVOKABLE virtual void driverRef();
    Q_INVOKABLE virtual void driverUnref();

    // Channel lists put channels of drivers with a lower value first; 50 by default.
    int getDriverPriorityOrder() const { return m_priorityOrder; }

protected:
    KyCANDriver(const QString& name, const QString& description);
    void setDriverPriorityOrder(int order) { m_priorityOrder = order; }

private:
    int m_priorityOrder = 50;
};

#endif // KYCANDRIVER_H
