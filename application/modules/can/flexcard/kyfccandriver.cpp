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
    QList<KyReference<KyFCDevice>> devices;
    bool changed = false;
    const KyFCBase::Result result = KyFCDevice::enumerateFCDevices(devices, changed);
    if (!KyFCChannelBase::checkError(QStringLiteral("Enumerate FlexCards"), result, KyFCChannelBase::__null_str))
        return false;
    const int oldSize = m_channels.size();
    // Channels still held by sources live on with their references.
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
            const int canControllers = int((counts >> 8) & 0xFF);
            for (int i = 0; i < canControllers; ++i)
                m_channels.append(KyReference<KyFCCANChannel>(new KyFCCANChannel(device.data(), i, this)));
        }
        KyFCChannelBase::checkError(QStringLiteral("Close FlexCard"), device->close(handle),
                                    KyFCChannelBase::__null_str);
    }
    return m_channels.size() != oldSize || changed;
}
