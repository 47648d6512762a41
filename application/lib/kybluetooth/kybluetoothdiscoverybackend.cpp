// The discovery backends' common parts and the Qt/BlueZ backend. Inquiries
// run on the discovery thread with a local event loop; the LE listing is one
// synchronous D-Bus call in the caller's thread.
#include "kybluetoothdiscoverybackend.h"

#include <QtBluetooth/QBluetoothDeviceDiscoveryAgent>
#include <QtCore/QDebug>
#include <QtCore/QEventLoop>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>

#include <algorithm>

// Supplies discovery with its two sources of devices. A classic inquiry is an object of its own:
// run() blocks its thread in a local event loop while results are appended, and interrupt() may
// end it from another thread through a loop pointer shared under a mutex. The LE listing does no
// radio search; it asks BlueZ for the objects it manages and keeps the paired, named low-energy
// devices.
KyBluetoothInquiry::~KyBluetoothInquiry() = default;

KyBluetoothDiscoveryBackend::~KyBluetoothDiscoveryBackend() = default;

namespace {

// A classic inquiry through QBluetoothDeviceDiscoveryAgent, created and run
// in the discovery thread.
class QtInquiry : public KyBluetoothInquiry
{
public:
    // Appends to found without clearing it, so devices seen before a failure stay in the list.
    // error is written only when the result is NotStarted or Failed.
    Status run(QList<KyBluetoothInquiryResult>* found, QString* error) override
    {
        QBluetoothDeviceDiscoveryAgent agent;
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        bool failed = false;
        // With loop as the context object, the handlers run in this thread and are disconnected
        // when loop is destroyed.
        QObject::connect(&agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, &loop,
                         [found](const QBluetoothDeviceInfo& info) {
                             // Tests one bit of a flag set: a device with both classic and LE
                             // support passes, an LE-only one is dropped.
                             if (!(info.coreConfigurations() & QBluetoothDeviceInfo::BaseRateCoreConfiguration))
                                 return;
                             KyBluetoothInquiryResult result;
                             result.name = info.name();
                             result.addressText = info.address().toString();
                             result.rawAddress =
                                 KyBluetoothDeviceInfo::rawAddressFromBluetoothAddress(result.addressText);
                             found->append(result);
                         });
        QObject::connect(&agent, &QBluetoothDeviceDiscoveryAgent::finished, &loop, &QEventLoop::quit);
        QObject::connect(&agent, &QBluetoothDeviceDiscoveryAgent::canceled, &loop, &QEventLoop::quit);
        QObject::connect(&agent, QOverload<QBluetoothDeviceDiscoveryAgent::Error>::of(
                                     &QBluetoothDeviceDiscoveryAgent::error),
                         &loop, [&](QBluetoothDeviceDiscoveryAgent::Error) {
                             failed = true;
                             loop.quit();
                         });
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);

        {
            // Checking the flag and publishing the loop form one locked step. An interrupt()
            // before it is seen here, and one after it finds m_loop; with a gap between the two, a
            // stop could be missed and the inquiry would go on to its time limit.
            QMutexLocker lock(&m_mutex);
            if (m_interrupted)
                return Finished;
            m_loop = &loop;
        }
        agent.start(QBluetoothDeviceDiscoveryAgent::ClassicMethod);
        Status status = Finished;
        // An error can be signalled while start() is still running, when quit() has no effect
        // because the loop is not yet executing. The state is therefore tested before waiting.
        if (failed || agent.error() != QBluetoothDeviceDiscoveryAgent::NoError || !agent.isActive()) {
            *error = agent.errorString();
            status = NotStarted;
        } else {
            // Running into the limit only quits the loop and leaves failed false, so the inquiry
            // counts as Finished with the devices found so far.
            limit.start(KyBluetoothQtDiscoveryBackend::InquiryLimitMs);
            loop.exec();
            if (failed) {
                *error = agent.errorString();
                status = Failed;
            }
        }
        {
            // loop is a local object; the pointer must be cleared before run() returns, or a later
            // interrupt() would post to a destroyed loop.
            QMutexLocker lock(&m_mutex);
            m_loop = nullptr;
        }
        // Still active when the limit or an interrupt ended the wait.
        if (agent.isActive())
            agent.stop();
        return status;
    }

    void interrupt() override
    {
        // The lock keeps the loop alive while the call is posted, since run() needs the same mutex
        // to withdraw it. A quit posted before exec() begins waits in the event queue and takes
        // effect once the loop runs.
        QMutexLocker lock(&m_mutex);
        m_interrupted = true;
        // Queued into the discovery thread, where the loop runs.
        if (m_loop)
            QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
    }

private:
    QMutex m_mutex; // guards the two fields below
    // Never reset: after an interrupt, any later run() of this object returns Finished at once, so
    // a new inquiry needs a new object.
    bool m_interrupted = false;
    QEventLoop* m_loop = nullptr;
};

using PropertyMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, PropertyMap>;

} // namespace


std::unique_ptr<KyBluetoothInquiry> KyBluetoothQtDiscoveryBackend::createInquiry()
{
    return std::unique_ptr<KyBluetoothInquiry>(new QtInquiry);
}

QList<KyBluetoothDeviceInfo> KyBluetoothQtDiscoveryBackend::knownLowEnergyDevices()
{
    // Both map types must be registered before the qdbus_cast below, which uses the registration
    // to unpack the nested maps of the reply.
    qDBusRegisterMetaType<PropertyMap>();
    qDBusRegisterMetaType<ManagedObjects>();

    QList<KyBluetoothDeviceInfo> devices;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qCDebug(kyBluetooth) << "no system bus:" << bus.lastError().message();
        return devices;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.bluez"), QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
        QStringLiteral("GetManagedObjects"));
    // Blocks the calling thread for at most DeviceListTimeoutMs; a timeout arrives as an error
    // reply and gives an empty list.
    const QDBusMessage reply = bus.call(call, QDBus::Block, DeviceListTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(kyBluetooth) << "BlueZ device list unavailable:" << reply.errorMessage();
        return devices;
    }
    const ManagedObjects objects =
        qdbus_cast<ManagedObjects>(reply.arguments().constFirst().value<QDBusArgument>());

    // Object paths sort by adapter, then address: a stable order.
    for (auto it = objects.constBegin(); it != objects.constEnd(); ++it) {
        const auto device = it.value().constFind(QStringLiteral("org.bluez.Device1"));
        // BlueZ manages other objects too, such as adapters, which lack this interface.
        if (device == it.value().constEnd())
            continue;
        const QVariantMap& p = device.value();
        // A property missing from the map reads as false, so such a device counts as not paired.
        if (!p.value(QStringLiteral("Paired")).toBool())
            continue;
        // A class of device belongs to BR/EDR devices only (BlueZ leaves
        // it out, or 0, for LE ones); a random address is always LE.
        const bool lowEnergy = p.value(QStringLiteral("AddressType")).toString() == QLatin1String("random")
            || p.value(QStringLiteral("Class")).toUInt() == 0;
        // A public address with a class of 0x240404 is skipped here; the same address without a
        // class reads as 0 and is kept.
        if (!lowEnergy)
            continue;
        const QString name = p.value(QStringLiteral("Name")).toString();
        if (name.isEmpty()) {
            qCDebug(kyBluetooth) << "unnamed device skipped" << it.key().path();
            continue;
        }
        // Built without a raw address, so the RFCOMM connect() refuses this info.
        devices.append(KyBluetoothDeviceInfo(name, p.value(QStringLiteral("Address")).toString(), 0));
    }
    return devices;
}
