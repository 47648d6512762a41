// Enumeration of the Kelo interfaces and their CAN channels (factory's
// thread); driverRef/driverUnref from the sources' threads.
#include "kykelocandriver.h"

#include "kycandriverfactory.h"
#include "kykelocanchannel.h"
#include "kykelolindriver.h"
#include "kykelolog.h"
#include "kylindriverfactory.h"
#include "kykelorecord.h"
#include "kykelousbdevice.h"
#include "kyusbcontext.h"
#include "kyusbtransport.h"

#include <atomic>

KyKeloCANDriver::KyKeloCANDriver()
    : KyCANDriver(QStringLiteral("kelo-can-driver"), QStringLiteral("Drevant Kelo USB CAN driver")),
      m_context(new KyUSBContext(this)),
      m_devices(std::make_shared<const KyKeloDeviceList>())
{
    setDriverPriorityOrder(0);
    m_models.insert(KyKelo::ProductMonado, QStringLiteral("Kelo Monado"));
    m_models.insert(KyKelo::ProductTetrado, QStringLiteral("Kelo Tetrado"));
    m_models.insert(KyKelo::ProductTetradoMPCIe, QStringLiteral("Kelo Tetrado mPCIe"));
    QMutexLocker lock(&m_lock);
    enumerateDevicesUnlocked();
}

KyKeloCANDriver::~KyKeloCANDriver()
{
    std::shared_ptr<const KyKeloDeviceList> devices;
    {
        QMutexLocker lock(&m_lock);
        devices = std::atomic_exchange(&m_devices, std::make_shared<const KyKeloDeviceList>());
    }
    delete m_linDriver.exchange(nullptr);
    devices.reset(); // interfaces still open close here, before the context goes
}

std::shared_ptr<const KyKeloDeviceList> KyKeloCANDriver::snapshot() const
{
    return std::atomic_load(&m_devices);
}

QString KyKeloCANDriver::getDriverDescription()
{
    return QStringLiteral("Drevant Kelo USB CAN interface driver");
}

int KyKeloCANDriver::getChannelCount()
{
    const auto devices = snapshot();
    int n = 0;
    for (const auto& d : *devices)
        n += d->getCANChannelCount();
    return n;
}

KyCANChannel* KyKeloCANDriver::getChannel(int index)
{
    if (index < 0)
        return nullptr;
    const auto devices = snapshot();
    for (const auto& d : *devices) {
        const int n = d->getCANChannelCount();
        if (index < n)
            return d->getCANChannel(index).data();
        index -= n;
    }
    return nullptr;
}

QString KyKeloCANDriver::getChannelName(int index)
{
    // The snapshot keeps the channel alive while its name is read.
    const auto devices = snapshot();
    for (const auto& d : *devices) {
        const int n = d->getCANChannelCount();
        if (index >= 0 && index < n)
            return d->getCANChannel(index)->getObjectText();
        index -= n;
    }
    return QString();
}

KyKeloDeviceList KyKeloCANDriver::getDeviceList() const
{
    return *snapshot();
}

bool KyKeloCANDriver::enumerateDevices()
{
    QMutexLocker lock(&m_lock);
    return enumerateDevicesUnlocked();
}

bool KyKeloCANDriver::enumerateDevicesUnlocked()
{
    if (m_busy > 0) {
        qCDebug(kyKelo) << "KyKeloCANDriver::enumerateDevicesUnlocked"
                        << ": can't enumerate CAN devices now, driver is busy";
        m_deferred = true;
        return false;
    }
    const KyUSBTransport& usb = KyUSBTransport::instance();
    libusb_device** list = nullptr;
    const ssize_t count = usb.get_device_list(m_context->getUSBContext(), &list);
    if (count < 0) {
        qCCritical(kyKelo) << "FATAL: failed to enumerate USB devices";
        return false;
    }
    const auto old = snapshot();
    auto fresh = std::make_shared<KyKeloDeviceList>();
    KyKeloDeviceList linDevices;
    bool changed = false;
    int j = 0;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor desc{};
        if (usb.get_device_descriptor(list[i], &desc) < 0)
            continue;
        if (desc.idVendor != KyKelo::UsbVendorId || !m_models.contains(desc.idProduct))
            continue;
        KyReference<KyKeloUSBDevice> device(
                new KyKeloUSBDevice(this, m_context, int(i), list[i], m_models.value(desc.idProduct)));
        if (!device->readDeviceInfo())
            continue;
        KyReference<KyKeloUSBDevice> used = device;
        if (j < old->size()) {
            const auto& previous = old->at(j);
            if (previous->isGone())
                changed = true;
            else if (previous->getSerialNumber() == device->getSerialNumber())
                used = previous;
            else
                changed = true;
        } else {
            changed = true;
        }
        fresh->append(used);
        if (used->getLINChannelCount() > 0)
            linDevices.append(used);
        ++j;
    }
    usb.free_device_list(list, 1);
    if (!fresh->isEmpty()) {
        if (!m_linDriver.load())
            m_linDriver.store(new KyKeloLINDriver(this));
        m_linDriver.load()->setDevices(linDevices);
    } else if (KyKeloLINDriver* lin = m_linDriver.exchange(nullptr)) {
        delete lin;
        KyLINDriverFactory::instance()->dispatchChannelListUpdated();
    }
    const bool differentLength = fresh->size() != old->size();
    std::atomic_store(&m_devices, std::shared_ptr<const KyKeloDeviceList>(fresh));
    return differentLength || changed;
}

void KyKeloCANDriver::driverRef()
{
    QMutexLocker lock(&m_lock);
    m_busy += 1;
}

void KyKeloCANDriver::driverUnref()
{
    QMutexLocker lock(&m_lock);
    m_busy -= 1;
    if (m_busy == 0 && m_deferred) {
        m_deferred = false;
        enumerateDevicesUnlocked();
        lock.unlock();
        KyCANDriverFactory::instance()->dispatchChannelListUpdated();
    }
}
