// KyBluetoothDiscoveryAgent and its private part. The table is shared by
// the worker thread (classic reports) and the caller of start() (LE
// reports, lookups) under the private part's mutex.
#include "kybluetoothdiscoveryagent.h"

#include "kybluetoothdiscoveryagentprivate.h"
#include "kybluetoothdiscoverybackend.h"
#include "kybluetoothdiscoverythread.h"

#include <QtCore/QDebug>
#include <QtCore/QMutexLocker>

KyBluetoothDiscoveryAgent::KyBluetoothDiscoveryAgent()
    : KyBluetoothDiscoveryAgent(std::make_shared<KyBluetoothQtDiscoveryBackend>())
{
}

KyBluetoothDiscoveryAgent::KyBluetoothDiscoveryAgent(std::shared_ptr<KyBluetoothDiscoveryBackend> backend,
                                                     int cycleIntervalMs)
{
    qRegisterMetaType<KyBluetoothDeviceInfo>("KyBluetoothDeviceInfo");
    d = new KyBluetoothDiscoveryAgentPrivate(this, std::move(backend), cycleIntervalMs);
}

KyBluetoothDiscoveryAgent::~KyBluetoothDiscoveryAgent()
{
    delete d;
}

const QString KyBluetoothDiscoveryAgent::getObjectText()
{
    return QStringLiteral("Bluetooth discovery agent");
}

void KyBluetoothDiscoveryAgent::start()
{
    d->start();
}

void KyBluetoothDiscoveryAgent::stop()
{
    d->stop();
}

KyBluetoothDeviceInfo KyBluetoothDiscoveryAgent::getDeviceInfo(const QString& address) const
{
    QMutexLocker lock(&d->mutex);
    return d->table.value(address);
}

KyBluetoothDiscoveryAgentPrivate::KyBluetoothDiscoveryAgentPrivate(
    KyBluetoothDiscoveryAgent* agent, std::shared_ptr<KyBluetoothDiscoveryBackend> backend, int cycleIntervalMs)
    : agent(agent), backend(std::move(backend)), cycleIntervalMs(cycleIntervalMs)
{
}

KyBluetoothDiscoveryAgentPrivate::~KyBluetoothDiscoveryAgentPrivate()
{
    stop();
}

void KyBluetoothDiscoveryAgentPrivate::start()
{
    // The known LE devices first, on the caller's thread: they are reported
    // before start returns, and the inquiry's reports (which replace the
    // table) come after them, never before.
    KyBluetoothDiscoveryThread::enumerateLowEnergyDevices(this);
    if (!thread) {
        thread = new KyBluetoothDiscoveryThread(this);
        thread->start(QThread::InheritPriority);
    }
}

void KyBluetoothDiscoveryAgentPrivate::stop()
{
    if (!thread)
        return;
    thread->requestStop();
    // Prompt: a running inquiry and the pause between cycles are both cut short.
    thread->wait();
    delete thread;
    thread = nullptr;
}

void KyBluetoothDiscoveryAgentPrivate::reportDevices(const QList<KyBluetoothDeviceInfo>& devices)
{
    QMutexLocker lock(&mutex);
    for (const KyBluetoothDeviceInfo& info : devices) {
        if (!info.getName().isEmpty() && !table.contains(info.getAddress()))
            emit agent->deviceDiscovered(info);
    }
    table.clear();
    for (const KyBluetoothDeviceInfo& info : devices) {
        if (info.getName().isEmpty())
            continue;
        qCDebug(kyBluetooth) << " insert " << info.getAddress() << info.getName();
        table.insert(info.getAddress(), info);
    }
}
