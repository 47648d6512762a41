#include "kyfcflexraydriver.h"

#include "kyfcchannelbase.h"
#include "kyfcdevice.h"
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
    return m_channels.size();
}

QString KyFCFlexRayDriver::getChannelName(int index)
{
    if (index < 0 || index >= m_channels.size())
        return QString();
    return m_channels.at(index)->getObjectText();
}

KyFlexRayChannel* KyFCFlexRayDriver::getChannel(int index)
{
    if (index < 0 || index >= m_channels.size())
        return nullptr;
    return m_channels.at(index).data();
}

bool KyFCFlexRayDriver::enumerateChannels()
{
    QList<KyFCChannelBase::BoardControllers> boards;
    bool changed = false;
    if (!KyFCChannelBase::listBoardControllers(boards, changed))
        return false;
    const int oldSize = m_channels.size();
    // Channels still held by sources live on with their references.
    m_channels.clear();
    for (const KyFCChannelBase::BoardControllers& board : qAsConst(boards)) {
        for (int i = 0; i < board.flexRay; ++i)
            m_channels.append(KyReference<KyFCFlexRayChannel>(new KyFCFlexRayChannel(board.device.data(), i, this)));
    }
    return m_channels.size() != oldSize || changed;
}
