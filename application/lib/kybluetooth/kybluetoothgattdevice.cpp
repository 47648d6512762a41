// KyBluetoothGattDevice: characteristic table, notification set-up and the
// one-value buffer between the backend's thread and the reading worker.
#include "kybluetoothgattdevice.h"

#include "kybluetoothqtgattbackend.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QPair>
#include <QtCore/QWaitCondition>

#include <memory>

namespace {
// Descriptor type of the Client Characteristic Configuration.
const quint16 ClientCharacteristicConfiguration = 0x2902;

QMutex g_factoryMutex;
KyBluetoothGattDevice::BackendFactory g_factory; // guarded by g_factoryMutex

KyBluetoothGattBackend* createBackend()
{
    KyBluetoothGattDevice::BackendFactory factory;
    {
        QMutexLocker lock(&g_factoryMutex);
        factory = g_factory;
    }
    KyBluetoothGattBackend* backend = factory ? factory() : nullptr;
    return backend ? backend : new KyBluetoothQtGattBackend();
}
} // namespace

// The buffer side lives in a shared block: the backend's callback holds it
// only between registration and unregistration, but keeping it counted
// costs nothing and survives a backend that is late to let go.
struct KyBluetoothGattNotificationBuffer
{
    QMutex mutex; // not recursive; guards everything below
    QWaitCondition notificationReady;
    QByteArray value; // newest value not read yet; empty when none
    // The connection ended without disconnect(); why. A reader learns it
    // at once, once (lossTaken): later reads wait out their time as for a
    // silent device.
    bool lost = false;
    bool lossTaken = false;
    QString lossReason;

    void push(const QByteArray& bytes)
    {
        if (bytes.isEmpty())
            return; // an empty value carries nothing and wakes nobody
        QMutexLocker lock(&mutex);
        value = bytes;
        notificationReady.wakeOne();
    }

    void lose(const QString& reason)
    {
        QMutexLocker lock(&mutex);
        if (lost)
            return;
        lost = true;
        lossTaken = false;
        lossReason = reason;
        notificationReady.wakeAll();
    }
};

struct KyBluetoothGattDevicePrivate
{
    std::unique_ptr<KyBluetoothGattBackend> backend;
    bool connected = false;
    bool registered = false;
    // UUID text -> (service, characteristic); entries are added or
    // replaced, never removed.
    QHash<QString, QPair<KyBluetoothGattServiceInfo, KyBluetoothGattCharacteristicInfo>> characteristicTable;
    std::shared_ptr<KyBluetoothGattNotificationBuffer> buffer =
        std::make_shared<KyBluetoothGattNotificationBuffer>();

    void unregister()
    {
        if (!registered)
            return;
        backend->unregisterValueChanged();
        registered = false;
    }
};

KyBluetoothGattDevice::KyBluetoothGattDevice(const KyBluetoothDeviceInfo& info)
    : KyBluetoothGattDevice(info, createBackend())
{
}

KyBluetoothGattDevice::KyBluetoothGattDevice(const KyBluetoothDeviceInfo& info,
                                             KyBluetoothGattBackend* backend)
    : KyBluetoothDevice(info), d(new KyBluetoothGattDevicePrivate)
{
    d->backend.reset(backend);
    std::shared_ptr<KyBluetoothGattNotificationBuffer> buffer = d->buffer;
    d->backend->setLinkLostCallback([buffer](const QString& reason) { buffer->lose(reason); });
}

KyBluetoothGattDevice::~KyBluetoothGattDevice()
{
    // Unregistering first keeps the callback away from a freed buffer.
    d->unregister();
    d->backend->close();
    delete d;
}

KyBluetoothGattDevice::BackendFactory KyBluetoothGattDevice::setBackendFactory(const BackendFactory& factory)
{
    QMutexLocker lock(&g_factoryMutex);
    BackendFactory previous = g_factory;
    g_factory = factory;
    return previous;
}

QString KyBluetoothGattDevice::uuidToString(const KyBluetoothGattUuid& uuid)
{
    return uuid.toString();
}

bool KyBluetoothGattDevice::connect()
{
    if (d->connected)
        return true;
    qCDebug(kyBluetooth) << "IN";
    {
        QMutexLocker lock(&d->buffer->mutex);
        d->buffer->lost = false; // a new connection
        d->buffer->lossReason.clear();
    }
    QString error;
    d->connected = d->backend->open(getDeviceInfo().getAddress(), error);
    if (!d->connected)
        qCDebug(kyBluetooth) << "open failed" << getDeviceInfo().getAddress() << error;
    return d->connected;
}

void KyBluetoothGattDevice::disconnect()
{
    d->unregister();
    if (d->connected) {
        d->backend->close();
        d->connected = false;
    }
    qCDebug(kyBluetooth) << "IN";
}

QHash<QString, int> KyBluetoothGattDevice::listCharacteristics()
{
    QHash<QString, int> result;
    QVector<KyBluetoothGattServiceInfo> services;
    QString error;
    if (!d->connected) {
        qCCritical(kyBluetooth) << "BluetoothGATTGetServices failed" << "not connected";
        return result;
    }
    if (!d->backend->listServices(services, error)) {
        qCCritical(kyBluetooth) << "BluetoothGATTGetServices failed" << error;
        return result;
    }
    qCDebug(kyBluetooth) << "Number of services " << services.size();
    for (int i = 0; i < services.size(); ++i) {
        const KyBluetoothGattServiceInfo& service = services.at(i);
        qCDebug(kyBluetooth) << "***** Service UUID " << service.uuid.toString();
        qCDebug(kyBluetooth) << i << "Char count " << service.characteristics.size();
        for (const KyBluetoothGattCharacteristicInfo& characteristic : service.characteristics) {
            const QString key = characteristic.uuid.toString();
            result[key] = characteristic.valueHandle;
            d->characteristicTable[key] = qMakePair(service, characteristic);
        }
    }
    return result;
}

bool KyBluetoothGattDevice::enableNotification(const QString& uuid)
{
    const auto entry = d->characteristicTable.constFind(uuid);
    if (entry == d->characteristicTable.constEnd())
        return false;
    const KyBluetoothGattServiceInfo& service = entry->first;
    const KyBluetoothGattCharacteristicInfo& characteristic = entry->second;

    QString error;
    QVector<KyBluetoothGattUuid> descriptors;
    if (!d->connected) {
        qCCritical(kyBluetooth) << "BluetoothGATTGetDescriptors failed" << "not connected";
        return false;
    }
    if (!d->backend->listDescriptors(service, characteristic, descriptors, error)) {
        qCCritical(kyBluetooth) << "BluetoothGATTGetDescriptors failed" << error;
        return false;
    }
    const KyBluetoothGattUuid configuration = KyBluetoothGattUuid::fromShort(ClientCharacteristicConfiguration);
    if (!descriptors.contains(configuration)) {
        qCCritical(kyBluetooth) << "Client Characteristics Configuration not found";
        return false;
    }
    if (!d->backend->enableNotifications(service, characteristic, error)) {
        qCCritical(kyBluetooth) << "BluetoothGATTSetDescriptorValue failed" << error;
        return false;
    }
    if (d->registered) {
        d->unregister();
        qCWarning(kyBluetooth) << "*** Unregistering previoius GATT event handler";
    }
    std::shared_ptr<KyBluetoothGattNotificationBuffer> buffer = d->buffer;
    const bool ok = d->backend->registerValueChanged(
        service, characteristic, [buffer](const QByteArray& value) { buffer->push(value); }, error);
    if (!ok) {
        qCCritical(kyBluetooth) << "BluetoothGATTRegisterEvent failed" << error;
        return false;
    }
    d->registered = true;
    return true;
}

bool KyBluetoothGattDevice::readNotificationData(int handle, QByteArray& data, int timeout, bool& error)
{
    Q_UNUSED(handle)
    KyBluetoothGattNotificationBuffer& buffer = *d->buffer;
    QMutexLocker lock(&buffer.mutex);
    // A wait condition may wake without a value (spurious wake-ups); keep
    // waiting until the deadline so such a wake is neither an error nor a
    // shortened timeout.
    const QDeadlineTimer deadline(timeout < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                              : QDeadlineTimer(qint64(timeout)));
    while (buffer.value.isEmpty()) {
        if (buffer.lost && !buffer.lossTaken) {
            buffer.lossTaken = true;
            return false; // isLinkLost says why
        }
        if (deadline.hasExpired() || !buffer.notificationReady.wait(&buffer.mutex, deadline)) {
            if (buffer.value.isEmpty())
                return false;
            break;
        }
    }
    data = buffer.value;
    buffer.value.clear();
    if (data.isEmpty()) {
        error = true;
        return false;
    }
    return true;
}

bool KyBluetoothGattDevice::isLinkLost(QString* reason) const
{
    QMutexLocker lock(&d->buffer->mutex);
    if (reason)
        *reason = d->buffer->lossReason;
    return d->buffer->lost;
}

bool KyBluetoothGattDevice::writeValue(const QString& uuid, const QByteArray& value)
{
    Q_UNUSED(uuid)
    Q_UNUSED(value)
    return false;
}

bool KyBluetoothGattDevice::sendAndWaitForRepy(const QByteArray& request, quint8 code, QByteArray& reply)
{
    Q_UNUSED(request)
    Q_UNUSED(code)
    Q_UNUSED(reply)
    return false;
}
