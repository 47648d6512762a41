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
    QList<KyReference<KyFCDevice>> devices;
    bool changed = false;
    const KyFCBase::Result result = KyFCDevice::enumerateFCDevices(devices, changed);
    if (!KyFCChannelBase::checkError(QStringLiteral("Enumerate FlexCards"), result, KyFCChannelBase::__null_str))
        return false;
    const int oldSize = m_channels.size();
    m_channels.clear();
    const KyFCBase::Api* api = KyFCBase::api();
    for (const KyReference<KyFCDevice>& device : devices) {
        KyFCBase::Handle handle = nullptr;
        if (!KyFCChannelBase::checkError(QStringLiteral("Enumerate FlexCard CC"), device->open(handle),
                                         KyFCChannelBase::__null_str))
            continue;
        quint32 counts = 0;
        if (KyFCChannelBase::checkError(QStringLiteral("Enumerate FlexCard CC"), api->getNumberCcs(handle, &counts),
                                        KyFCChannelBase::__null_str)) {
            const int flexRayControllers = int(counts & 0xFF);
            for (int i = 0; i < flexRayControllers; ++i)
                m_channels.append(KyReference<KyFCFlexRayChannel>(new KyFCFlexRayChannel(device.data(), i, this)));
        }
        KyFCChannelBase::checkError(QStringLiteral("Close FlexCard"), device->close(handle),
                                    KyFCChannelBase::__null_str);
    }
    return m_channels.size() != oldSize || changed;
}
