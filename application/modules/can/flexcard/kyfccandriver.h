#ifndef KYFCCANDRIVER_H
#define KYFCCANDRIVER_H

#include "kycandriver.h"
#include "kyfcchannellist.h"

#include <QtCore/QString>

class KyFCCANChannel;

// The CAN controllers of Elektrobit FlexCard boards: one channel per CAN
// controller, boards in enumeration order, controllers in index order. The
// boards are kyfcbase's, shared with the FlexCard FlexRay driver.
//
// The channel list is replaced by enumerateDevices without a lock, so it
// runs on the thread that walks the list (the GUI thread, through the
// driver factory).
class KyFCCANDriver : public KyCANDriver
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.can.driver.EbFlexCard" FILE "flexcardcandriver.json")
public:
    KyFCCANDriver();
    ~KyFCCANDriver() override;

    QString getDriverDescription() override;
    int getChannelCount() override;
    QString getChannelName(int index) override;
    KyCANChannel* getChannel(int index) override;
    // True when the number of channels changed or a board came or went;
    // false, keeping the list, when fcBase fails to enumerate.
    bool enumerateDevices() override;

private:
    KyFCChannelList<KyFCCANChannel> m_channels;
};

#endif // KYFCCANDRIVER_H
