#include "kylinchannel.h"

KyLINChannel::KyLINChannel() = default;

KyLINChannel::~KyLINChannel() = default;

QString KyLINChannel::getDeviceDescription() const
{
    return QString();
}

quint64 KyLINChannel::getSerialNumber()
{
    return ~quint64(0);
}
