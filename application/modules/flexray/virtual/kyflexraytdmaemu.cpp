// The emulated FlexRay cluster: configuration under the driver's mutex,
// transmissions on the senders' threads.
#include "kyflexraytdmaemu.h"

#include "kyflexrayevent.h"
#include "kyreference.h"
#include "kytdmacyclethread.h"
#include "kytdmaport.h"
#include "kyvirtualflexraylog.h"

#include <QtCore/QMutexLocker>

KyFlexRayTDMAEmu::KyFlexRayTDMAEmu(const QList<KyTDMAPort*>& ports)
    : m_ports(ports)
{
}

KyFlexRayTDMAEmu::~KyFlexRayTDMAEmu()
{
    // Stops the cycle thread and waits for it without limit.
    m_thread.reset();
}

const QString KyFlexRayTDMAEmu::getObjectText()
{
    return QStringLiteral("FlexRay TDMA emulator");
}

bool KyFlexRayTDMAEmu::configure(const KyTDMAConfig& config)
{
    QMutexLocker lock(&m_mutex);
    if (m_configured)
        return m_config.sameCluster(config);
    KyTDMATiming timing;
    QString reason;
    if (!KyTDMATiming::compute(config, &timing, &reason)) {
        qCWarning(kyVirtualFlexRay) << "FlexRay cluster configuration cannot be timed:" << reason;
        return false;
    }
    m_config = config;
    m_thread.reset(new KyTDMACycleThread(m_ports, timing));
    m_configured = true;
    m_thread->start();
    return true;
}

qint64 KyFlexRayTDMAEmu::getCycleTimeInUs() const
{
    QMutexLocker lock(&m_mutex);
    return m_thread ? m_thread->cycleTimeInUs() : 0;
}

KyTDMAConfig KyFlexRayTDMAEmu::config() const
{
    QMutexLocker lock(&m_mutex);
    return m_config;
}

KyTDMATiming KyFlexRayTDMAEmu::timing() const
{
    QMutexLocker lock(&m_mutex);
    return m_thread ? m_thread->timing() : KyTDMATiming();
}

int KyFlexRayTDMAEmu::queueTransmission(KyFlexRayEvent* event, int timeoutInMs)
{
    // Keeps a floating event alive until its sender has its error text.
    const KyReference<KyFlexRayEvent> keep(event);
    KyTDMACycleThread* thread = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        thread = m_thread.get();
    }
    QString error;
    int result = -4;
    if (thread)
        result = thread->queueTransmission(event, timeoutInMs, &error);
    else
        error = QStringLiteral("Channel is not activated");
    if (result != 0 && event->sender())
        event->sender()->setTDMAError(error);
    return result;
}
