#include "xlcandriver.h"

#include "kycandriverfactory.h"
#include "kydrivernotices.h"
#include "xlcanchannel.h"

#include <QtCore/QDebug>
#include <QtCore/QVector>

#include <cstring>

Q_LOGGING_CATEGORY(lcVectorXl, "pelkora.can.vectorxl", QtWarningMsg)

namespace {
// Whether a configuration entry can run CAN.
bool isCanEntry(const XLchannelConfig& entry)
{
    return (entry.channelBusCapabilities & XL_BUS_ACTIVE_CAP_CAN) != 0;
}

int entryCount(const XLdriverConfig& config)
{
    return int(qMin<quint32>(config.channelCount, XL_CONFIG_MAX_CHANNELS));
}
} // namespace

XlCANDriver::XlCANDriver()
    : KyCANDriver(QStringLiteral("xl-can-driver"), QStringLiteral("Vector XL CAN driver")),
      m_config(new XLdriverConfig)
{
    std::memset(m_config.get(), 0, sizeof(XLdriverConfig));
    QString loadError;
    if (!m_library.load(&loadError)) {
        KyDriverNotices::post(loadError);
        return;
    }
    XLstatus status = m_library.xlOpenDriver();
    if (status != XL_SUCCESS) {
        qCWarning(lcVectorXl).noquote() << m_library.errorText(status);
        return;
    }
    status = m_library.xlGetDriverConfig(m_config.get());
    if (status != XL_SUCCESS) {
        qCWarning(lcVectorXl).noquote() << m_library.errorText(status);
        std::memset(m_config.get(), 0, sizeof(XLdriverConfig));
    }
}

XlCANDriver::~XlCANDriver()
{
    if (!m_library.isLoaded())
        return;
    const XLstatus status = m_library.xlCloseDriver();
    if (status != XL_SUCCESS)
        qCWarning(lcVectorXl).noquote() << m_library.errorText(status);
}

QVector<int> XlCANDriver::canPositions(const XLdriverConfig& config)
{
    QVector<int> positions;
    const int count = entryCount(config);
    for (int i = 0; i < count; ++i) {
        if (isCanEntry(config.channel[i]))
            positions.append(i);
    }
    return positions;
}

QString XlCANDriver::getDriverDescription()
{
    return QStringLiteral("Vector XL CAN interface driver");
}

int XlCANDriver::getChannelCount()
{
    QMutexLocker lock(&m_mutex);
    return canPositions(*m_config).size();
}

QString XlCANDriver::getChannelName(int index)
{
    QMutexLocker lock(&m_mutex);
    const QVector<int> positions = canPositions(*m_config);
    if (index < 0 || index >= positions.size())
        return QStringLiteral("XL: Invalid CAN channel index %1").arg(index);
    const XLchannelConfig& entry = m_config->channel[positions.at(index)];
    return QStringLiteral("Vector %1").arg(QString::fromLatin1(entry.name, int(qstrnlen(entry.name, sizeof(entry.name)))));
}

KyCANChannel* XlCANDriver::getChannel(int index)
{
    XLchannelConfig entry;
    {
        QMutexLocker lock(&m_mutex);
        const QVector<int> positions = canPositions(*m_config);
        if (index < 0 || index >= positions.size()) {
            qCWarning(lcVectorXl) << "XL: Invalid CAN channel index: " << index;
            return nullptr;
        }
        entry = m_config->channel[positions.at(index)];
    }
    return new XlCANChannel(this, entry);
}

bool XlCANDriver::enumerateDevices()
{
    QMutexLocker lock(&m_mutex);
    return enumerateDevicesUnlocked();
}

bool XlCANDriver::enumerateDevicesUnlocked()
{
    if (m_refCount > 0) {
        qCWarning(lcVectorXl).noquote() << QStringLiteral("XlCANDriver::enumerateDevicesUnlocked")
                                               + QStringLiteral(": can't enumerate CAN devices now, driver is busy");
        m_reenumeratePending = true;
        return false;
    }
    if (!m_library.isLoaded())
        return false;
    std::unique_ptr<XLdriverConfig> fresh(new XLdriverConfig);
    std::memset(fresh.get(), 0, sizeof(XLdriverConfig));
    XLstatus status = m_library.xlCloseDriver();
    if (status == XL_SUCCESS)
        status = m_library.xlOpenDriver();
    if (status == XL_SUCCESS)
        status = m_library.xlGetDriverConfig(fresh.get());
    if (status != XL_SUCCESS) {
        qCWarning(lcVectorXl).noquote() << m_library.errorText(status);
        return false;
    }
    const QVector<int> oldPositions = canPositions(*m_config);
    const QVector<int> newPositions = canPositions(*fresh);
    bool changed = oldPositions.size() != newPositions.size();
    const int oldCount = entryCount(*m_config);
    for (int position : newPositions) {
        if (changed)
            break;
        if (position < oldCount && fresh->channel[position].serialNumber != m_config->channel[position].serialNumber)
            changed = true;
    }
    m_config = std::move(fresh);
    return changed;
}

void XlCANDriver::driverRef()
{
    QMutexLocker lock(&m_mutex);
    ++m_refCount;
}

void XlCANDriver::driverUnref()
{
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        if (m_refCount <= 0)
            return;
        --m_refCount;
        if (m_refCount == 0 && m_reenumeratePending) {
            // One deferred run answers every request made while channels
            // were open.
            m_reenumeratePending = false;
            changed = enumerateDevicesUnlocked();
        }
    }
    if (changed)
        KyCANDriverFactory::instance()->dispatchChannelListUpdated();
}
