// KyBluetoothDiscoveryAgent: finds Bluetooth devices while it runs. Classic
// devices come from radio inquiries the worker thread repeats; low-energy
// devices the system knows are listed by each start() in its caller's
// thread. Both go through one report (KyBluetoothDiscoveryAgentPrivate).
#ifndef KYBLUETOOTHDISCOVERYAGENT_H
#define KYBLUETOOTHDISCOVERYAGENT_H

#include "kybluetooth_global.h"
#include "kybluetoothdeviceinfo.h"
#include "kyobject.h"

#include <memory>

class KyBluetoothDiscoveryAgentPrivate;
class KyBluetoothDiscoveryBackend;

class KYBLUETOOTH_EXPORT KyBluetoothDiscoveryAgent : public KyObject
{
    Q_OBJECT
public:
    // Pause between the end of one inquiry cycle and the next, in ms.
    static constexpr int CycleIntervalMs = 15000;

    // On Qt Bluetooth and BlueZ.
    KyBluetoothDiscoveryAgent();
    // On the given backend, cycles cycleIntervalMs apart.
    explicit KyBluetoothDiscoveryAgent(std::shared_ptr<KyBluetoothDiscoveryBackend> backend,
                                       int cycleIntervalMs = CycleIntervalMs);

    // "Bluetooth discovery agent".
    const QString getObjectText() override;

    // Starts the inquiry thread unless it runs, then lists the known LE
    // devices before returning (announced directly to receivers in this
    // thread). Any thread, normally the GUI thread.
    void start();
    // Ends the inquiry thread, interrupting a running inquiry, and waits for
    // it. Nothing without a thread. Not from a receiver of this agent's
    // signals in the worker thread.
    void stop();
    // The info of the latest report for address; an empty info when that
    // report did not hold it. Any thread.
    KyBluetoothDeviceInfo getDeviceInfo(const QString& address) const;

signals:
    // A named device whose address was not in the previous report. Emitted
    // by the reporting thread while the report's lock is held: a direct
    // receiver must not call back into the agent.
    void deviceDiscovered(const KyBluetoothDeviceInfo& device_info);
    // "Scanning ..." when an inquiry cycle starts, "" when it ends (a cycle
    // whose inquiry could not start ends with an "ERROR: " text instead).
    // From the worker thread.
    void newStatusText(const QString& status_text);

protected:
    // Stops discovery first.
    ~KyBluetoothDiscoveryAgent() override;

private:
    friend class KyBluetoothDiscoveryAgentPrivate;
    friend class KyBluetoothDiscoveryThread;
    KyBluetoothDiscoveryAgentPrivate* d;
};

#endif // KYBLUETOOTHDISCOVERYAGENT_H
