// KyBluetoothDiscoveryThread: repeats classic inquiry cycles until stopped;
// also holds the low-energy listing start() runs in its caller's thread and
// the address text helpers.
#ifndef KYBLUETOOTHDISCOVERYTHREAD_H
#define KYBLUETOOTHDISCOVERYTHREAD_H

#include "kybluetooth_global.h"

#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>

class KyBluetoothDiscoveryAgentPrivate;
class KyBluetoothInquiry;

class KYBLUETOOTH_EXPORT KyBluetoothDiscoveryThread : public QThread
{
    Q_OBJECT
public:
    // Attempts of one cycle at most; a cycle ends at the first attempt that
    // finds a device.
    static constexpr int MaxInquiryAttempts = 3;

    explicit KyBluetoothDiscoveryThread(KyBluetoothDiscoveryAgentPrivate* agentPrivate);

    // Clears the running flag, interrupts a running inquiry and wakes the
    // pause between cycles; the thread then ends promptly. Any thread.
    void requestStop();

    // One inquiry cycle (worker thread).
    void inquireClassicDevices();
    // Reports the known LE devices of agentPrivate's backend (caller's
    // thread, no radio traffic).
    static void enumerateLowEnergyDevices(KyBluetoothDiscoveryAgentPrivate* agentPrivate);

    // "…DEV_0123456789AB\…" gives "01:23:45:67:89:AB": the twelve
    // characters between "DEV_" and the next "\" as six pairs, case kept;
    // a null string for any other form.
    static QString addressFromInstanceId(const QString& instanceId);
    // The platform's address text without the parentheses that enclose it
    // ("(01:23:45:67:89:AB)"); a text enclosed on one side only stays whole.
    static QString addressFromPlatformText(const QString& text);

protected:
    void run() override;

private:
    bool keepRunning();

    KyBluetoothDiscoveryAgentPrivate* const m_private;
    bool m_running = true;         // guarded by m_mutex
    QMutex m_mutex;
    QWaitCondition m_wakeUp;
    KyBluetoothInquiry* m_inquiry = nullptr; // the running one; guarded by m_mutex
    QString m_failure; // why the last cycle could not inquire; guarded by m_mutex
};

#endif // KYBLUETOOTHDISCOVERYTHREAD_H
