// The loopback peripheral and the backend each GATT device gets from it.
// Values are delivered under the peripheral's mutex, so once
// unregisterValueChanged returns no callback is running or will run.
#include "kybluetoothloopbackgattperipheral.h"

#include "kybluetoothgattdevice.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QThread>

#include <list>

namespace {
// Error text shared by the failures that setFailures() switches on, distinct from the texts for
// genuine misuse such as "not connected".
const QString LoopbackFailure = QStringLiteral("loopback failure");
} // namespace

// State shared by the peripheral and its backends through shared_ptr, so a backend that outlives
// the peripheral still has a valid mutex and tables. A backend is known here only by its
// connection number, which ties its registrations to it.
struct KyBluetoothLoopbackGattState
{
    struct Registration
    {
        quint64 connection;
        QString uuid;
        KyBluetoothGattBackend::ValueCallback callback;
    };

    mutable QMutex mutex; // guards everything below
    QString address;
    QVector<KyBluetoothGattServiceInfo> services;
    // Matched by handle alone, whatever the service, so handles should be distinct across all
    // added services.
    QVector<int> withoutConfiguration; // value handles
    int failures = 0;
    bool installed = false;
    // Starts at 1 because 0 marks a backend that is not open; numbers are not handed out twice, so
    // an old registration cannot match a new connection.
    quint64 nextConnection = 1;
    // Counts successful open() calls and only grows, while connectionCount falls again on close().
    int openCount = 0;
    int connectionCount = 0;
    int configurationWrites = 0;
    std::list<Registration> registrations;

    // Matches service type and value handle; the characteristic's own UUID is not compared. The
    // search goes on past a service of the right type, since two may share a type. The pointer
    // leads into services, so it holds only while the caller keeps the mutex: addService() may
    // move the elements.
    const KyBluetoothGattCharacteristicInfo* find(const KyBluetoothGattServiceInfo& service,
                                                  const KyBluetoothGattCharacteristicInfo& characteristic) const
    {
        for (const KyBluetoothGattServiceInfo& s : services) {
            if (s.uuid != service.uuid)
                continue;
            for (const KyBluetoothGattCharacteristicInfo& c : s.characteristics) {
                if (c.valueHandle == characteristic.valueHandle)
                    return &c;
            }
        }
        return nullptr;
    }
};

namespace {

// One GATT device's end of the loopback. It keeps only its connection number and works on the
// shared state. It inherits the default setLinkLostCallback(), so no link loss is reported through
// it.
class KyBluetoothLoopbackGattBackend : public KyBluetoothGattBackend
{
public:
    explicit KyBluetoothLoopbackGattBackend(std::shared_ptr<KyBluetoothLoopbackGattState> state)
        : m_state(std::move(state))
    {
    }

    ~KyBluetoothLoopbackGattBackend() override
    {
        unregisterValueChanged();
        close();
    }

    bool open(const QString& address, QString& error) override
    {
        QMutexLocker lock(&m_state->mutex);
        // Comes before the address and failure checks, so an open backend stays open even after
        // uninstall() or with FailOpen set.
        if (m_connection) {
            ++m_state->openCount; // a reopen shows in the count
            return true;
        }
        if (!m_state->installed || address.compare(m_state->address, Qt::CaseInsensitive) != 0) {
            error = QStringLiteral("device not found");
            return false;
        }
        if (m_state->failures & KyBluetoothLoopbackGattPeripheral::FailOpen) {
            error = LoopbackFailure;
            return false;
        }
        m_connection = m_state->nextConnection++;
        ++m_state->openCount;
        ++m_state->connectionCount;
        return true;
    }

    bool listServices(QVector<KyBluetoothGattServiceInfo>& services, QString& error) override
    {
        QMutexLocker lock(&m_state->mutex);
        if (!m_connection) {
            error = QStringLiteral("not connected");
            return false;
        }
        if (m_state->failures & KyBluetoothLoopbackGattPeripheral::FailServices) {
            error = LoopbackFailure;
            return false;
        }
        // The caller gets its own copy; services added later show only in a new listing.
        services = m_state->services;
        return true;
    }

    bool listDescriptors(const KyBluetoothGattServiceInfo& service,
                         const KyBluetoothGattCharacteristicInfo& characteristic,
                         QVector<KyBluetoothGattUuid>& descriptors, QString& error) override
    {
        QMutexLocker lock(&m_state->mutex);
        // The shared check also fixes which error wins: not connected, then the switched-on
        // failure, then an unknown characteristic.
        if (!checkCharacteristic(service, characteristic, KyBluetoothLoopbackGattPeripheral::FailDescriptors,
                                 error))
            return false;
        descriptors.clear();
        // A user description first, so the configuration is not simply the first one.
        descriptors.append(KyBluetoothGattUuid::fromShort(0x2901));
        if (!m_state->withoutConfiguration.contains(characteristic.valueHandle))
            descriptors.append(KyBluetoothGattUuid::fromShort(0x2902));
        return true;
    }

    bool enableNotifications(const KyBluetoothGattServiceInfo& service,
                             const KyBluetoothGattCharacteristicInfo& characteristic, QString& error) override
    {
        QMutexLocker lock(&m_state->mutex);
        if (!checkCharacteristic(service, characteristic,
                                 KyBluetoothLoopbackGattPeripheral::FailEnableNotifications, error))
            return false;
        if (m_state->withoutConfiguration.contains(characteristic.valueHandle)) {
            error = QStringLiteral("no configuration descriptor");
            return false;
        }
        ++m_state->configurationWrites;
        return true;
    }

    bool registerValueChanged(const KyBluetoothGattServiceInfo& service,
                              const KyBluetoothGattCharacteristicInfo& characteristic,
                              const ValueCallback& callback, QString& error) override
    {
        QMutexLocker lock(&m_state->mutex);
        if (!checkCharacteristic(service, characteristic, KyBluetoothLoopbackGattPeripheral::FailRegistration,
                                 error))
            return false;
        // Enforces the interface's limit of one registration per connection; KyBluetoothGattDevice
        // therefore unregisters before it registers anew.
        for (const auto& registration : m_state->registrations) {
            if (registration.connection == m_connection) {
                error = QStringLiteral("already registered");
                return false;
            }
        }
        // Stores the UUID text of the characteristic passed in, which is the key notify() compares
        // with.
        m_state->registrations.push_back({m_connection, characteristic.uuid.toString(), callback});
        return true;
    }

    void unregisterValueChanged() override
    {
        QMutexLocker lock(&m_state->mutex);
        // Without an open connection the number is 0, which no registration carries, so nothing is
        // removed.
        m_state->registrations.remove_if(
            [this](const KyBluetoothLoopbackGattState::Registration& r) { return r.connection == m_connection; });
    }

    void close() override
    {
        QMutexLocker lock(&m_state->mutex);
        // Makes a repeated close harmless: connectionCount drops once per connection, also when
        // the destructor closes after an explicit close().
        if (!m_connection)
            return;
        m_state->registrations.remove_if(
            [this](const KyBluetoothLoopbackGattState::Registration& r) { return r.connection == m_connection; });
        --m_state->connectionCount;
        m_connection = 0;
    }

private:
    // Caller holds the state's mutex.
    bool checkCharacteristic(const KyBluetoothGattServiceInfo& service,
                             const KyBluetoothGattCharacteristicInfo& characteristic, int failure,
                             QString& error) const
    {
        if (!m_connection) {
            error = QStringLiteral("not connected");
            return false;
        }
        // failures is a bit mask; each operation passes its own bit, so several failures can be on
        // together.
        if (m_state->failures & failure) {
            error = LoopbackFailure;
            return false;
        }
        if (!m_state->find(service, characteristic)) {
            error = QStringLiteral("no such characteristic");
            return false;
        }
        return true;
    }

    std::shared_ptr<KyBluetoothLoopbackGattState> m_state;
    quint64 m_connection = 0; // 0 while not open
};

} // namespace

KyBluetoothLoopbackGattPeripheral::KyBluetoothLoopbackGattPeripheral(const QString& address)
    : m_state(std::make_shared<KyBluetoothLoopbackGattState>())
{
    m_state->address = address;
}

KyBluetoothLoopbackGattPeripheral::~KyBluetoothLoopbackGattPeripheral()
{
    // Uninstalling first stops new devices from getting a backend on this state and drops the
    // factory's share of it. Backends still open keep the state alive, but their callbacks are
    // released below.
    uninstall();
    QMutexLocker lock(&m_state->mutex);
    m_state->registrations.clear();
}

KyBluetoothGattServiceInfo KyBluetoothLoopbackGattPeripheral::heartRateService()
{
    KyBluetoothGattServiceInfo service;
    // Heart Rate service with its Heart Rate Measurement characteristic; notify() reaches the
    // latter as "00002a37-0000-1000-8000-00805f9b34fb".
    service.uuid = KyBluetoothGattUuid::fromShort(0x180d);
    KyBluetoothGattCharacteristicInfo measurement;
    measurement.uuid = KyBluetoothGattUuid::fromShort(0x2a37);
    measurement.valueHandle = 0x000d;
    service.characteristics.append(measurement);
    return service;
}

void KyBluetoothLoopbackGattPeripheral::addService(const KyBluetoothGattServiceInfo& service,
                                                   const QVector<int>& withoutConfiguration)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->services.append(service);
    m_state->withoutConfiguration += withoutConfiguration;
}

void KyBluetoothLoopbackGattPeripheral::setFailures(int failures)
{
    QMutexLocker lock(&m_state->mutex);
    // Replaces the whole set, so 0 turns every failure off. Open connections are affected from
    // their next call.
    m_state->failures = failures;
}

void KyBluetoothLoopbackGattPeripheral::install()
{
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->installed = true;
    }
    // The factory captures the state, not this, so it stays valid however long a copy of it lives.
    // The state's mutex is already released, so it is not held while the factory mutex is taken.
    std::shared_ptr<KyBluetoothLoopbackGattState> state = m_state;
    KyBluetoothGattDevice::setBackendFactory(
        [state]() -> KyBluetoothGattBackend* { return new KyBluetoothLoopbackGattBackend(state); });
}

void KyBluetoothLoopbackGattPeripheral::uninstall()
{
    bool wasInstalled = false;
    {
        QMutexLocker lock(&m_state->mutex);
        wasInstalled = m_state->installed;
        m_state->installed = false;
    }
    // Brings back the default backend, not a factory that was installed earlier. Skipped when
    // nothing was installed, so the destructor after an explicit uninstall() leaves a factory set
    // since then alone.
    if (wasInstalled)
        KyBluetoothGattDevice::setBackendFactory(KyBluetoothGattDevice::BackendFactory());
}

int KyBluetoothLoopbackGattPeripheral::notify(const QString& uuid, const QByteArray& value)
{
    QMutexLocker lock(&m_state->mutex);
    int reached = 0;
    for (const auto& registration : m_state->registrations) {
        // Compares exact text, so uuid must be in the lower-case form of toString().
        if (registration.uuid == uuid) {
            // Runs in the caller's thread with the non-recursive mutex held: a callback that calls
            // back into the peripheral or its backend would deadlock. An empty value is delivered
            // and counted too, though the device's buffer ignores it.
            registration.callback(value);
            ++reached;
        }
    }
    return reached;
}

int KyBluetoothLoopbackGattPeripheral::openCount() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->openCount;
}

int KyBluetoothLoopbackGattPeripheral::connectionCount() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->connectionCount;
}

int KyBluetoothLoopbackGattPeripheral::registrationCount() const
{
    QMutexLocker lock(&m_state->mutex);
    return int(m_state->registrations.size());
}

int KyBluetoothLoopbackGattPeripheral::configurationWriteCount() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->configurationWrites;
}

bool KyBluetoothLoopbackGattPeripheral::waitForRegistrations(int count, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    // Polls about every millisecond, taking the mutex only for each count so that other threads
    // can register meanwhile. The count is tested before the time, so a timeout of 0 still
    // succeeds when enough registrations exist.
    while (registrationCount() < count) {
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(1);
    }
    return true;
}
