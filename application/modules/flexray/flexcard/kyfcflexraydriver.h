#ifndef KYFCFLEXRAYDRIVER_H
#define KYFCFLEXRAYDRIVER_H

#include "kyflexraydriver.h"
#include "kyfcchannellist.h"

#include <QtCore/QString>

class KyFCFlexRayChannel;

// The FlexRay controllers of Elektrobit FlexCard boards: one channel per
// controller, boards in enumeration order, controllers in index order,
// listed once when the driver is made. The boards are kyfcbase's, shared
// with the FlexCard CAN driver.
class KyFCFlexRayDriver : public KyFlexRayDriver
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.flexray.driver.EbFlexCard" FILE "flexcardflexraydriver.json")
public:
    KyFCFlexRayDriver();
    ~KyFCFlexRayDriver() override;

    QString getDriverDescription() override;
    int getChannelCount() override;
    QString getChannelName(int index) override;
    KyFlexRayChannel* getChannel(int index) override;

private:
    // True when the list size changed or a board came or went.
    bool enumerateChannels();

    KyFCChannelList<KyFCFlexRayChannel> m_channels;
};

#endif // KYFCFLEXRAYDRIVER_H
