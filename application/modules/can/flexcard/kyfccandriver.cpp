#include "kyfccandriver.h"

#include "kyfcchannelbase.h"
#include "kyfccanchannel.h"
#include "kyfcdevice.h"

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
    return m_channels.size();
}

QString KyFCCANDriver::getChannelName(int index)
{
    if (index < 0 || index >= m_channels.size())
        return QString();
    return m_channels.at(index)->getObjectText();
}

KyCANChannel* KyFCCANDriver::getChannel(int index)
{
    if (index < 0 || index >= m_channels.size())
        return nullptr;
    return m_channels.at(index).data();
}

bool KyFCCANDriver::enumerateDevices()
{
    QList<KyFCChannelBase::BoardControllers> boards;
    bool changed = false;
    if (!KyFCChannelBase::listBoardControllers(boards, changed))
        return false;
    const int oldSize = m_channels.size();
    // Channels still held by sources live on with their references.
    m_channels.clear();
    for (const KyFCChannelBase::BoardControllers& board : qAsConst(boards)) {
        for (int i = 0; i < board.can; ++i)
            m_channels.append(KyReference<KyFCCANChannel>(new KyFCCANChannel(board.device.data(), i, this)));
    }
    return m_channels.size() != oldSize || changed;
}
