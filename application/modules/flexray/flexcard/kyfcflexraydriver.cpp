#include "kyfcflexraydriver.h"

#include "kyfcflexraychannel.h"

KyFCFlexRayDriver::KyFCFlexRayDriver()
    : KyFlexRayDriver(QStringLiteral("eb-flexcard-flexray-driver"), QStringLiteral("EB FlexCard FlexRay driver"))
{
    enumerateChannels();
}

KyFCFlexRayDriver::~KyFCFlexRayDriver() = default;

QString KyFCFlexRayDriver::getDriverDescription()
{
    return QStringLiteral("EB FlexCard FlexRay interface driver");
}

int KyFCFlexRayDriver::getChannelCount()
{
    return m_channels.count();
}

QString KyFCFlexRayDriver::getChannelName(int index)
{
    return m_channels.name(index);
}

KyFlexRayChannel* KyFCFlexRayDriver::getChannel(int index)
{
    return m_channels.at(index);
}

bool KyFCFlexRayDriver::enumerateChannels()
{
    return m_channels.enumerate(&KyFCChannelBase::BoardControllers::flexRay, this);
}
