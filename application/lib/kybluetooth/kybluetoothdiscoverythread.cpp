// KyBluetoothDiscoveryThread: the inquiry cycles run on this thread; the LE
// listing runs in the thread that calls start().
#include "kybluetoothdiscoverythread.h"

#include "kybluetoothdiscoveryagent.h"
#include "kybluetoothdiscoveryagentprivate.h"
#include "kybluetoothdiscoverybackend.h"

#include <QtCore/QDebug>
#include <QtCore/QMutexLocker>

#include <memory>

// Runs classic inquiries in cycles on a worker thread and hands what they find to the agent's
// private object, which also supplies the backend and the pause between cycles. Each cycle makes a
// few attempts, stops at the first that yields a device, and leaves any start failure in a member
// that the main loop reads and clears. One mutex guards the running flag, the current inquiry
// pointer and that failure text, so a stop request reaches either a running inquiry or the pause.
// The running flag is not set again after a stop, so an object serves one run.
KyBluetoothDiscoveryThread::KyBluetoothDiscoveryThread(KyBluetoothDiscoveryAgentPrivate* agentPrivate)
    : m_private(agentPrivate)
{
}

bool KyBluetoothDiscoveryThread::keepRunning()
{
    QMutexLocker lock(&m_mutex);
    return m_running;
}

void KyBluetoothDiscoveryThread::requestStop()
{
    QMutexLocker lock(&m_mutex);
    m_running = false;
    if (m_inquiry)
        m_inquiry->interrupt();
    m_wakeUp.wakeAll();
}

void KyBluetoothDiscoveryThread::run()
{
    KyBluetoothDiscoveryAgent* agent = m_private->agent;
    for (;;) {
        emit agent->newStatusText(QStringLiteral("Scanning ..."));
        QString failure;
        inquireClassicDevices();
        {
            QMutexLocker lock(&m_mutex);
            failure = m_failure;
            m_failure.clear();
        }
        // With no failure this text is empty, which replaces "Scanning ..." during the pause.
        emit agent->newStatusText(failure);

        // The flag is tested and the wait entered under one lock; otherwise a stop arriving
        // between the two would wake nobody and the full pause would pass.
        QMutexLocker lock(&m_mutex);
        if (m_running)
            m_wakeUp.wait(&m_mutex, m_private->cycleIntervalMs);
        if (!m_running)
            break;
    }
    qCDebug(kyBluetooth) << "Bluetooth thread finished";
}

void KyBluetoothDiscoveryThread::inquireClassicDevices()
{
    QList<KyBluetoothDeviceInfo> devices;
    int attempt = 0;
    // An empty result uses up an attempt, so three empty inquiries take attempt from 0 to 3 and
    // end the cycle with nothing reported.
    while (keepRunning() && devices.isEmpty() && attempt < MaxInquiryAttempts) {
        qCDebug(kyBluetooth) << "*INFO* | Inquiring device ...";
        std::unique_ptr<KyBluetoothInquiry> inquiry = m_private->backend->createInquiry();
        {
            // Registered before it runs, so that requestStop reaches it.
            QMutexLocker lock(&m_mutex);
            // A stop since keepRunning() found no inquiry to interrupt, so the flag is tested
            // again before this one is registered.
            if (!m_running)
                break;
            m_inquiry = inquiry.get();
        }
        QList<KyBluetoothInquiryResult> found;
        QString error;
        const KyBluetoothInquiry::Status status = inquiry->run(&found, &error);
        {
            QMutexLocker lock(&m_mutex);
            // Cleared under the lock before the inquiry is destroyed: requestStop calls
            // interrupt() holding the same mutex, so it cannot reach a dead object.
            m_inquiry = nullptr;
        }
        inquiry.reset();

        if (status == KyBluetoothInquiry::NotStarted) {
            // The first refusal is often a radio still busy with the last
            // inquiry: try once more silently.
            if (attempt == 0) {
                ++attempt;
                continue;
            }
            qCritical() << "Bluetooth inquiry failed to start:" << error;
            QMutexLocker lock(&m_mutex);
            m_failure = QStringLiteral("ERROR: Bluetooth inquiry failed to start: ") + error;
            return;
        }
        for (const KyBluetoothInquiryResult& result : qAsConst(found)) {
            const QString address = addressFromPlatformText(result.addressText);
            qCDebug(kyBluetooth) << "Found device" << address << result.name;
            devices.append(KyBluetoothDeviceInfo::fromInquiry(result.name, address, result.rawAddress));
        }
        // Unlike a refused start, this is only logged; the devices found are kept, and with none
        // the loop tries again.
        if (status == KyBluetoothInquiry::Failed)
            qCritical() << "Bluetooth inquiry failed:" << error;
        ++attempt;
    }
    if (!devices.isEmpty())
        m_private->reportDevices(devices);
}

void KyBluetoothDiscoveryThread::enumerateLowEnergyDevices(KyBluetoothDiscoveryAgentPrivate* agentPrivate)
{
    QList<KyBluetoothDeviceInfo> devices;
    const QList<KyBluetoothDeviceInfo> known = agentPrivate->backend->knownLowEnergyDevices();
    for (int i = 0; i < known.size(); ++i) {
        qCDebug(kyBluetooth) << "enum i" << i;
        const KyBluetoothDeviceInfo& info = known.at(i);
        qCDebug(kyBluetooth) << "BT device" << info.getName() << info.getAddress();
        // LE devices are reached by address, never by a raw socket address.
        devices.append(KyBluetoothDeviceInfo(info.getName(), info.getAddress(), 0));
    }
    if (!devices.isEmpty())
        agentPrivate->reportDevices(devices);
}

QString KyBluetoothDiscoveryThread::addressFromInstanceId(const QString& instanceId)
{
    const int i = instanceId.indexOf(QLatin1String("DEV_"));
    if (i < 0)
        return QString();
    const int j = instanceId.indexOf(QLatin1Char('\\'), i);
    // Rejects a missing closing backslash and an empty address part. For "DEV_0123456789AB\", i is
    // 0 and j is 16, so mid(4, 12) takes the address.
    if (j < 0 || i + 4 >= j)
        return QString();
    const QString digits = instanceId.mid(i + 4, j - (i + 4));
    qCDebug(kyBluetooth) << "add" << digits << digits.size();
    if (digits.size() != 12)
        return QString();
    QStringList pairs;
    for (int k = 0; k < 12; k += 2)
        pairs << digits.mid(k, 2);
    const QString address = pairs.join(QLatin1Char(':'));
    qCDebug(kyBluetooth) << "BT addr" << address;
    return address;
}

QString KyBluetoothDiscoveryThread::addressFromPlatformText(const QString& text)
{
    if (text.startsWith(QLatin1Char('(')) && text.endsWith(QLatin1Char(')')))
        return text.mid(1, text.size() - 2);
    return text;
}
