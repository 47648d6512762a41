#ifndef CANCHANNELCONTAINERVPCAP_H
#define CANCHANNELCONTAINERVPCAP_H

#include "kyrefcountingobjbase.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>

// The CAN log of one channel of a VPcap import: its file and the stream on
// it, both used on the converter thread only.
class CANChannelContainerVPcap : public KyRefCountingObjBase
{
public:
    QFile file;
    QDataStream stream;
    // Device index given to a new source, -1 until set.
    int device = -1;

protected:
    ~CANChannelContainerVPcap() override;
};

#endif // CANCHANNELCONTAINERVPCAP_H
