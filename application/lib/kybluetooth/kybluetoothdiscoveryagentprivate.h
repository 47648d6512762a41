// KyBluetoothDiscoveryAgentPrivate: the table of the latest report and the
// worker thread of one discovery agent.
#ifndef KYBLUETOOTHDISCOVERYAGENTPRIVATE_H
#define KYBLUETOOTHDISCOVERYAGENTPRIVATE_H

#include "kybluetooth_global.h"
#include "kybluetoothdeviceinfo.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QObject>

#include <memory>

class KyBluetoothDiscoveryAgent;
class KyBluetoothDiscoveryBackend;
class KyBluetoothDiscoveryThread;

class KYBLUETOOTH_EXPORT KyBluetoothDiscoveryAgentPrivate : public QObject
{
    Q_OBJECT
public:
    KyBluetoothDiscoveryAgentPrivate(KyBluetoothDiscoveryAgent* agent,
                                     std::shared_ptr<KyBluetoothDiscoveryBackend> backend, int cycleIntervalMs);
    // Stops discovery.
    ~KyBluetoothDiscoveryAgentPrivate() override;

    // Announces each named device of devices whose address was not in the
    // previous report, then makes the table hold exactly the named devices
    // of devices (a later one of an address replaces an earlier one). All
    // under the mutex, the announcements included. Any thread.
    void reportDevices(const QList<KyBluetoothDeviceInfo>& devices);

    void start();
    void stop();

    KyBluetoothDiscoveryAgent* const agent;
    mutable QMutex mutex; // guards table
    QHash<QString, KyBluetoothDeviceInfo> table;
    // Owned; null while stopped. Only touched by start() and stop(), which
    // run in one thread at a time.
    KyBluetoothDiscoveryThread* thread = nullptr;
    const std::shared_ptr<KyBluetoothDiscoveryBackend> backend;
    const int cycleIntervalMs;
};

#endif // KYBLUETOOTHDISCOVERYAGENTPRIVATE_H
