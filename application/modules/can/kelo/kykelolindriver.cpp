// LIN driver of the Kelo interfaces; fed by KyKeloCANDriver's enumeration.
#include "kykelolindriver.h"

#include "kykelocandriver.h"
#include "kykelolinchannel.h"
#include "kykelousbdevice.h"
#include "kylindriverfactory.h"

#include <atomic>

KyKeloLINDriver::KyKeloLINDriver(KyKeloCANDriver* canDriver)
    : KyLINDriver(QStringLiteral("kelo-lin-driver"), QStringLiteral("Drevant Kelo USB LIN driver")),
      m_canDriver(canDriver),
      m_current(std::make_shared<const List>())
{
    setDriverPriorityOrder(1);
    KyLINDriverFactory::instance()->addPluginInstance(this);
}

KyKeloLINDriver::~KyKeloLINDriver() = default;

QString KyKeloLINDriver::getDriverDescription()
{
    return QStringLiteral("Kelo LIN interface driver");
}

int KyKeloLINDriver::getChannelCount()
{
    const auto devices = std::atomic_load(&m_current);
    int n = 0;
    for (const auto& d : *devices)
        n += d->getLINChannelCount();
    return n;
}

KyLINChannel* KyKeloLINDriver::getChannel(int index)
{
    if (index < 0)
        return nullptr;
    const auto devices = std::atomic_load(&m_current);
    for (const auto& d : *devices) {
        const int n = d->getLINChannelCount();
        if (index < n)
            return d->getLINChannel(index).data();
        index -= n;
    }
    return nullptr;
}

QString KyKeloLINDriver::getChannelName(int index)
{
    // The snapshot keeps the channel alive while its name is read.
    const auto devices = std::atomic_load(&m_current);
    for (const auto& d : *devices) {
        const int n = d->getLINChannelCount();
        if (index >= 0 && index < n)
            return d->getLINChannel(index)->getObjectText();
        index -= n;
    }
    return QString();
}

bool KyKeloLINDriver::enumerateDevices()
{
    return false;
}

void KyKeloLINDriver::driverRef()
{
    m_canDriver->driverRef();
}

void KyKeloLINDriver::driverUnref()
{
    m_canDriver->driverUnref();
}

void KyKeloLINDriver::setDevices(const List& devices)
{
    {
        QMutexLocker lock(&m_lock);
        m_staged = devices;
        std::atomic_store(&m_current, std::shared_ptr<const List>(std::make_shared<List>(m_staged)));
        m_staged.clear();
    }
    KyLINDriverFactory::instance()->dispatchChannelListUpdated();
}
