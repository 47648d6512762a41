#ifndef FLEXRAYCHANNELCONTAINERVPCAP_H
#define FLEXRAYCHANNELCONTAINERVPCAP_H

#include "kyrefcountingobjbase.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>

// The FlexRay log of one channel of a VPcap import: its file and the stream on
// it, both used on the converter thread only.
class FlexRayChannelContainerVPcap : public KyRefCountingObjBase
{
public:
    QFile file;
    QDataStream stream;
    // Device index given to a new source, -1 until set.
    int device = -1;

protected:
    ~FlexRayChannelContainerVPcap() override;
};

#endif // FLEXRAYCHANNELCONTAINERVPCAP_H
