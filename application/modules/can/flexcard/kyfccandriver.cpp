#include "kyfccandriver.h"

#include "kyfccanchannel.h"

KyFCCANDriver::KyFCCANDriver()
    : KyCANDriver(QStringLiteral("eb-flexcard-flexray-driver"), QStringLiteral("EB FlexCard CAN driver"))
{
    enumerateDevices();
}

KyFCCANDriver::~KyFCCANDriver() = default;

QString KyFCCANDriver::getDriverDescription()
{
    return QStringLiteral("EB FlexCard CAN interface driver");
}

int KyFCCANDriver::getChannelCount()
{
    return m_channels.count();
}

QString KyFCCANDriver::getChannelName(int index)
{
    return m_channels.name(index);
}

KyCANChannel* KyFCCANDriver::getChannel(int index)
{
    return m_channels.at(index);
}

bool KyFCCANDriver::enumerateDevices()
{
    return m_channels.enumerate(&KyFCChannelBase::BoardControllers::can, this);
}
