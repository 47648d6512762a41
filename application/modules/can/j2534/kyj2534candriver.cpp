#include "kyj2534candriver.h"

#include "kyj2534canchannel.h"
#include "kyj2534devicelist.h"
#include "kyj2534loader.h"

#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcJ2534, "pelkora.can.j2534", QtWarningMsg)

KyJ2534CANDriver::KyJ2534CANDriver()
    : KyCANDriver(QStringLiteral("can-j2534-driver"), QStringLiteral("J2534 CAN driver"))
{
    const QList<KyJ2534DeviceList::Device> devices = KyJ2534DeviceList::read(KyJ2534DeviceList::filePath());
    for (int deviceIndex = 0; deviceIndex < devices.size(); ++deviceIndex) {
        KyReference<KyJ2534Loader> loader(new KyJ2534Loader(devices.at(deviceIndex)));
        m_loaders.append(loader);
        for (quint32 j = 0; j < loader->getCanChannelCount(); ++j)
            m_channels.append(
                KyReference<KyJ2534CANChannel>(new KyJ2534CANChannel(this, loader.data(), deviceIndex, int(j))));
    }
}

KyJ2534CANDriver::~KyJ2534CANDriver()
{
    // An open channel closes in its destructor and calls closeDevice: release
    // the channels while the driver is whole.
    m_channels.clear();
    m_loaders.clear();
}

QString KyJ2534CANDriver::getDriverDescription()
{
    return QStringLiteral("J2534 CAN interface driver");
}

int KyJ2534CANDriver::getChannelCount()
{
    return m_channels.size();
}

QString KyJ2534CANDriver::getChannelName(int index)
{
    if (index < 0 || index >= m_channels.size())
        return QString();
    return QStringLiteral("%1 CAN channel %2").arg(m_channels.at(index)->loader()->getName()).arg(index);
}

KyCANChannel* KyJ2534CANDriver::getChannel(int index)
{
    if (index < 0 || index >= m_channels.size())
        return nullptr;
    return m_channels.at(index).data();
}

bool KyJ2534CANDriver::enumerateDevices()
{
    return false;
}

int KyJ2534CANDriver::openDevice(KyJ2534Loader* loader, quint32* deviceId)
{
    QMutexLocker lock(&m_mutex);
    if (loader->deviceOpen) {
        ++loader->deviceOpenCount;
        *deviceId = loader->deviceId;
        return KyPassThru::NoError;
    }
    quint32 id = 0;
    const int status = loader->api().open(nullptr, &id);
    if (status == KyPassThru::NoError) {
        loader->deviceId = id;
        loader->deviceOpen = true;
        loader->deviceOpenCount = 1;
        *deviceId = id;
    }
    return status;
}

int KyJ2534CANDriver::closeDevice(KyJ2534Loader* loader)
{
    QMutexLocker lock(&m_mutex);
    if (!loader->deviceOpen)
        return KyPassThru::NoError;
    if (--loader->deviceOpenCount > 0)
        return KyPassThru::NoError;
    const int status = loader->api().close(loader->deviceId);
    loader->deviceOpen = false;
    loader->deviceOpenCount = 0;
    return status;
}
