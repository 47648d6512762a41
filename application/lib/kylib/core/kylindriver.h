#ifndef KYLINDRIVER_H
#define KYLINDRIVER_H

#include "kylib_global.h"
#include "kyplugindescriptor.h"

#include <QtCore/QString>

class KyLINChannel;

// One LIN driver library: enumerates devices and hands out their channels.
// The root object of a LIN driver plug-in, or created by another driver and
// added to KyLINDriverFactory with addPluginInstance. Same pattern and
// threading as KyCANDriver.
class KYLIB_EXPORT KyLINDriver : public KyPluginDescriptor
{
    Q_OBJECT
public:
    ~KyLINDriver() override;

    virtual QString getDriverDescription() = 0;
    virtual int getChannelCount() = 0;
    virtual QString getChannelName(int index) = 0;
    // Empty by default.
    virtual QString getChannelDeviceDescription(int index) const;
    // Null for an index out of range.
    virtual KyLINChannel* getChannel(int index) = 0;
    // True when the set of channels changed; false by default.
    virtual bool enumerateDevices();

    Q_INVOKABLE virtual void driverRef();
    Q_INVOKABLE virtual void driverUnref();

    // Lower values first in the channel list; 50 by default.
    int getDriverPriorityOrder() const { return m_priorityOrder; }

protected:
    KyLINDriver(const QString& name, const QString& description);
    void setDriverPriorityOrder(int order) { m_priorityOrder = order; }

private:
    int m_priorityOrder = 50;
};

#endif // KYLINDRIVER_H
