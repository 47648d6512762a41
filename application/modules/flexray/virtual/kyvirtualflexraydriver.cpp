// The virtual FlexRay driver: its channels and the one emulated cluster
// they share. Acquire and release run on the activating thread.
#include "kyvirtualflexraydriver.h"

#include "kyflexraytdmaemu.h"
#include "kytdmaport.h"
#include "kyvirtualflexraychannel.h"

#include <QtCore/QMutexLocker>

KyVirtualFlexRayDriver::KyVirtualFlexRayDriver()
    : KyFlexRayDriver(QStringLiteral("virtual-flexray-driver"), QStringLiteral("Pelkora FlexRay CAN driver"))
{
    for (int i = 0; i < ChannelCount; ++i)
        m_channels.append(KyReference<KyVirtualFlexRayChannel>(new KyVirtualFlexRayChannel(i, this)));
}

KyVirtualFlexRayDriver::~KyVirtualFlexRayDriver()
{
    // Every channel leaves the cluster before any is destroyed: the cycle
    // thread delivers to all of them while one is active.
    for (const KyReference<KyVirtualFlexRayChannel>& c : m_channels)
        c->deactivate();
    m_channels.clear();
}

QString KyVirtualFlexRayDriver::getDriverDescription()
{
    return QStringLiteral("Virtual FlexRay interface driver");
}

int KyVirtualFlexRayDriver::getChannelCount()
{
    return ChannelCount;
}

QString KyVirtualFlexRayDriver::getChannelName(int index)
{
    if (index < 0 || index >= m_channels.size())
        return QString();
    return m_channels.at(index)->getObjectText();
}

KyFlexRayChannel* KyVirtualFlexRayDriver::getChannel(int index)
{
    if (index < 0 || index >= m_channels.size())
        return nullptr;
    return m_channels.at(index).data();
}

KyReference<KyFlexRayTDMAEmu> KyVirtualFlexRayDriver::acquireEmulator(const KyTDMAConfig& config)
{
    QMutexLocker lock(&m_mutex);
    if (!m_emulator) {
        QList<KyTDMAPort*> ports;
        for (const KyReference<KyVirtualFlexRayChannel>& c : m_channels)
            ports << c.data();
        m_emulator = new KyFlexRayTDMAEmu(ports);
    }
    ++m_activations;
    if (m_emulator->configure(config))
        return m_emulator;
    if (--m_activations == 0)
        m_emulator.reset();
    return nullptr;
}

void KyVirtualFlexRayDriver::releaseEmulator()
{
    QMutexLocker lock(&m_mutex);
    if (m_activations > 0 && --m_activations == 0)
        m_emulator.reset();
}
