#ifndef KYFLEXRAYDRIVER_H
#define KYFLEXRAYDRIVER_H

#include "kyflexray_global.h"
#include "kyplugindescriptor.h"

#include <QtCore/QString>

class KyFlexRayChannel;

// One FlexRay driver plug-in: its root instance. The descriptor name is the
// driver id (e.g. "virtual-flexray-driver"), the description a display name.
// Channels are owned by the driver and live as long as it does.
// GUI thread, like the factory that lists it.
class KYFLEXRAY_EXPORT KyFlexRayDriver : public KyPluginDescriptor
{
    Q_OBJECT
public:
    ~KyFlexRayDriver() override;

    virtual QString getDriverDescription() = 0;
    // Number of channels the driver offers now.
    virtual int getChannelCount() = 0;
    // The channel's getObjectText.
    virtual QString getChannelName(int index) = 0;
    // Owned by the driver; null for an index outside 0 to count - 1.
    virtual KyFlexRayChannel* getChannel(int index) = 0;

protected:
    KyFlexRayDriver(const QString& name, const QString& description);
};

#endif // KYFLEXRAYDRIVER_H
