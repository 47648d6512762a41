#include "kyflexraychannel.h"

KyFlexRayChannel::KyFlexRayChannel() = default;

KyFlexRayChannel::~KyFlexRayChannel() = default;

bool KyFlexRayChannel::adjustTimeDrift(bool)
{
    return true;
}

quint64 KyFlexRayChannel::getSerialNumber()
{
    return ~quint64(0);
}
