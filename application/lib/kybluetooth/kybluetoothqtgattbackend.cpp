// The Qt Bluetooth GATT backend. KyBluetoothQtGattLink lives in the
// backend's thread and owns the controller and the service objects; the
// interface methods run on the caller's thread, post to the link and wait
// for a Completion (shared, so an answer that comes after the caller gave up
// lands harmlessly).
#include "kybluetoothqtgattbackend.h"

#include <QtBluetooth/QBluetoothAddress>
#include <QtBluetooth/QBluetoothDeviceInfo>
#include <QtBluetooth/QLowEnergyController>
#include <QtBluetooth/QLowEnergyService>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QMetaObject>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QPointer>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>

namespace {

// Carries one answer from the link's thread to one waiting caller. Each backend call makes a new
// one and the posted work holds a shared pointer to it. The link fills services or descriptors
// first and then calls finish, which sets done under the mutex. The caller reads the results only
// after wait has returned true.
struct Completion
{
    QMutex mutex;
    QWaitCondition doneCondition;
    bool done = false;
    bool ok = false;
    QString error;
    QVector<KyBluetoothGattServiceInfo> services;
    QVector<KyBluetoothGattUuid> descriptors;

    // The first answer counts; later ones (e.g. an error after a time-out)
    // are dropped.
    void finish(bool success, const QString& errorText = QString())
    {
        QMutexLocker lock(&mutex);
        // Since the first answer wins, a specific error text is not overwritten by a later general
        // one. After a controller error, for example, a following "disconnected" changes nothing.
        if (done)
            return;
        done = true;
        ok = success;
        error = errorText;
        doneCondition.wakeAll();
    }

    // False on time-out.
    bool wait(int timeoutMs)
    {
        QMutexLocker lock(&mutex);
        // The deadline is fixed once before the loop, so wake-ups without an answer do not
        // lengthen the total wait.
        QDeadlineTimer deadline(timeoutMs);
        while (!done) {
            // On time-out the mutex is taken again before returning, and finish may have run just
            // before that. Returning done instead of false still accepts such a last-moment
            // answer.
            if (!doneCondition.wait(&mutex, deadline))
                return done;
        }
        return true;
    }
};

using CompletionPtr = std::shared_ptr<Completion>;

// Picks the short form when Qt can express the UUID in 16 bits. The Heart Rate service becomes
// fromShort(0x180D), while a UUID outside the Bluetooth base range sets isShort to false and is
// kept in full.
KyBluetoothGattUuid gattUuid(const QBluetoothUuid& uuid)
{
    bool isShort = false;
    const quint16 value = uuid.toUInt16(&isShort);
    return isShort ? KyBluetoothGattUuid::fromShort(value) : KyBluetoothGattUuid::fromLong(uuid);
}

} // namespace

// The registered value callback, shared between the caller's thread (which
// sets and clears it) and the link's thread (which calls it).
struct KyBluetoothQtGattCallbackSlot
{
    // Guards every field below and stays held while a callback runs. A thread that changes the
    // registration therefore waits for a running callback to end.
    QMutex mutex;
    bool registered = false;
    QBluetoothUuid service;
    int valueHandle = 0;
    KyBluetoothGattBackend::ValueCallback callback;

    KyBluetoothGattBackend::LinkLostCallback lost;

    // Runs on the link's thread with the mutex held. The callback must not register, unregister or
    // set the link-lost callback, because this mutex is not recursive and the thread would block
    // on itself. It must not call the waiting backend methods such as open or close either, since
    // the work they wait for needs this same thread.
    void deliver(const QBluetoothUuid& serviceUuid, int handle, const QByteArray& value)
    {
        QMutexLocker lock(&mutex);
        // The link passes on changes from all its services, so the filter is here. With service
        // 0x180D and handle 0x000d registered, a value from handle 0x0010 is dropped.
        if (registered && handle == valueHandle && serviceUuid == service)
            callback(value);
    }

    // Holds the mutex during the call as deliver does, so the same limits apply to this callback.
    // It does not depend on registered: a lost link is reported even when no value callback is
    // set.
    void deliverLost(const QString& reason)
    {
        QMutexLocker lock(&mutex);
        if (lost)
            lost(reason);
    }
};

// Runs in the backend's thread only.
class KyBluetoothQtGattLink : public QObject
{
public:
    explicit KyBluetoothQtGattLink(std::shared_ptr<KyBluetoothQtGattCallbackSlot> slot)
        : m_slot(std::move(slot))
    {
    }

    // The link is a local variable of the thread's run method, so this reset happens in the link's
    // own thread after its event loop has ended. Requests still pending are answered with
    // "closed".
    ~KyBluetoothQtGattLink() override { reset(); }

    // Only starts the connection attempt; the answer comes later from the controller's signals
    // through m_pendingOpen. An older controller that is not connected is dropped first, which
    // also fails an open still waiting on it.
    void open(const QString& address, const CompletionPtr& completion)
    {
        if (m_controller && isConnected()) {
            completion->finish(true);
            return;
        }
        reset();
        const QBluetoothAddress remote(address);
        if (remote.isNull()) {
            completion->finish(false, QStringLiteral("invalid address %1").arg(address));
            return;
        }
        // This form picks the system's default adapter; with a null local
        // address the controller refuses to connect.
        QBluetoothDeviceInfo info(remote, QString(), 0);
        info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
        m_controller = QLowEnergyController::createCentral(info, this);
        // Stored before connectToDevice is called, so that a signal emitted during that call
        // already finds the completion to answer.
        m_pendingOpen = completion;
        QLowEnergyController* controller = m_controller;
        QObject::connect(controller, &QLowEnergyController::connected, this, [this]() {
            // From here on a disconnected signal counts as a lost link, until close or reset
            // clears the flag.
            m_open = true;
            if (m_pendingOpen)
                m_pendingOpen->finish(true);
            m_pendingOpen.reset();
        });
        QObject::connect(controller, QOverload<QLowEnergyController::Error>::of(&QLowEnergyController::error),
                         this, [this, controller](QLowEnergyController::Error) {
                             failPending(controller->errorString());
                         });
        QObject::connect(controller, &QLowEnergyController::disconnected, this, [this, controller]() {
            // Answers callers still waiting for open or listServices, so that they need not run
            // into their time-outs. If the error signal came first, nothing is pending any more
            // and its more precise text stands.
            failPending(QStringLiteral("disconnected"));
            // Not asked for (close and reset disconnect from the controller
            // first): the device or its link went away.
            if (m_open) {
                // Cleared before the callback runs, so one connection reports its loss at most
                // once. An attempt that never reached connected reports no loss, only a failed
                // open.
                m_open = false;
                const QString reason = controller->error() != QLowEnergyController::NoError
                                           ? controller->errorString()
                                           : QStringLiteral("the device ended the connection");
                m_slot->deliverLost(reason);
            }
        });
        QObject::connect(controller, &QLowEnergyController::discoveryFinished, this,
                         &KyBluetoothQtGattLink::discoverDetails);
        // Comes after all the connections above, so no signal of the attempt can be missed.
        controller->connectToDevice();
    }

    // Answers at once if the details have been read before. Otherwise the completion waits in
    // m_pendingList through two stages: the controller finds the services, then each service
    // object reads its characteristics and descriptors. checkDetailsDone answers when the last one
    // has settled.
    void listServices(const CompletionPtr& completion)
    {
        if (!m_controller || !isConnected()) {
            completion->finish(false, QStringLiteral("not connected"));
            return;
        }
        if (m_servicesReady) {
            finishList(completion);
            return;
        }
        m_pendingList = completion;
        // Set once per controller and cleared by reset. A request repeated after a time-out joins
        // the discovery already started instead of beginning a second one.
        if (!m_discoveryStarted) {
            m_discoveryStarted = true;
            m_controller->discoverServices();
        }
    }

    // Reads what the discovery has already stored and sends nothing to the device, so it needs a
    // completed listServices. Before that, the characteristic is not found and the call fails.
    void listDescriptors(const QBluetoothUuid& serviceUuid, int handle, const CompletionPtr& completion)
    {
        QLowEnergyCharacteristic characteristic;
        if (!findCharacteristic(serviceUuid, handle, nullptr, characteristic, completion))
            return;
        for (const QLowEnergyDescriptor& descriptor : characteristic.descriptors())
            completion->descriptors.append(gattUuid(descriptor.uuid()));
        completion->finish(true);
    }

    // Writes the characteristic's configuration descriptor and answers when Qt reports the write
    // or a service error. It does not set the value callback; registerValueChanged does that
    // separately.
    void enableNotifications(const QBluetoothUuid& serviceUuid, int handle, const CompletionPtr& completion)
    {
        QLowEnergyService* service = nullptr;
        QLowEnergyCharacteristic characteristic;
        if (!findCharacteristic(serviceUuid, handle, &service, characteristic, completion))
            return;
        const QLowEnergyDescriptor configuration =
            characteristic.descriptor(QBluetoothUuid::ClientCharacteristicConfiguration);
        if (!configuration.isValid()) {
            completion->finish(false, QStringLiteral("no configuration descriptor"));
            return;
        }
        // On BlueZ, Qt turns this write into StartNotify.
        auto written = std::make_shared<QMetaObject::Connection>();
        auto failed = std::make_shared<QMetaObject::Connection>();
        // Whichever handler fires first removes both, so neither outlives its request to react to
        // a later write. The connections sit in shared pointers because the handlers need them,
        // yet they exist only once connect has returned.
        auto done = [written, failed]() {
            QObject::disconnect(*written);
            QObject::disconnect(*failed);
        };
        *written = QObject::connect(service, &QLowEnergyService::descriptorWritten, this,
                                    [completion, configuration, done](const QLowEnergyDescriptor& descriptor,
                                                                      const QByteArray&) {
                                        // The signal fires for every descriptor written through
                                        // this service object, so a write to another
                                        // characteristic's descriptor must not complete this
                                        // request.
                                        if (descriptor.handle() != configuration.handle())
                                            return;
                                        completion->finish(true);
                                        done();
                                    });
        *failed = QObject::connect(service, QOverload<QLowEnergyService::ServiceError>::of(&QLowEnergyService::error),
                                   this, [completion, done](QLowEnergyService::ServiceError error) {
                                       completion->finish(false, QStringLiteral("service error %1").arg(int(error)));
                                       done();
                                   });
        // The descriptor holds a 16-bit little-endian value. The bytes 01 00 make 0x0001, the
        // notification bit; indications would be 0x0002.
        service->writeDescriptor(configuration, QByteArray::fromHex("0100"));
    }

    // Asks the device to disconnect and drops everything once it has
    // (the caller's time-out resets it otherwise).
    void close(const CompletionPtr& completion)
    {
        // An unconnected controller would send no further state change to wait for, so this case
        // is answered directly.
        if (!m_controller || m_controller->state() == QLowEnergyController::UnconnectedState) {
            reset();
            completion->finish(true);
            return;
        }
        failPending(QStringLiteral("closed"));
        // Cleared before disconnecting, so that the disconnected signal this causes is not
        // reported as a lost link.
        m_open = false;
        QObject::connect(m_controller, &QLowEnergyController::stateChanged, this,
                         [this, completion](QLowEnergyController::ControllerState state) {
                             // Passes over the states on the way, such as ClosingState, and acts
                             // only when the connection has ended.
                             if (state != QLowEnergyController::UnconnectedState)
                                 return;
                             // Resets before answering, so the controller and services are already
                             // dropped when the waiting close returns.
                             reset();
                             completion->finish(true);
                         });
        m_controller->disconnectFromDevice();
    }

    // Closes the connection at once and drops the controller and its
    // services. Runs from the controller's own signals too (close), so the
    // objects go by deleteLater: the controller may still be inside its
    // emission. A finishing link thread deletes what is left.
    void reset()
    {
        // Answers pending requests first, because the signals that would have answered them are
        // cut off below.
        failPending(QStringLiteral("closed"));
        m_open = false;
        for (QLowEnergyService* service : qAsConst(m_services)) {
            QObject::disconnect(service, nullptr, this, nullptr);
            service->deleteLater();
        }
        m_services.clear();
        if (m_controller) {
            QLowEnergyController* controller = m_controller;
            m_controller = nullptr;
            // The signals are cut before disconnectFromDevice, so this deliberate disconnect
            // reaches none of the handlers. m_controller is already null by then, and code that
            // runs later sees no connection.
            QObject::disconnect(controller, nullptr, this, nullptr);
            if (controller->state() != QLowEnergyController::UnconnectedState)
                controller->disconnectFromDevice();
            controller->deleteLater();
        }
        m_discoveryStarted = false;
        m_servicesReady = false;
    }

private:
    // Requires a non-null m_controller, which the callers check first. A controller that is
    // discovering or has discovered its services is still connected, so all three states count.
    bool isConnected() const
    {
        const QLowEnergyController::ControllerState state = m_controller->state();
        return state == QLowEnergyController::ConnectedState || state == QLowEnergyController::DiscoveringState
            || state == QLowEnergyController::DiscoveredState;
    }

    // Fails both kinds of pending request and lets go of them. With nothing pending it does
    // nothing, so reset and the signal handlers can call it at any time.
    void failPending(const QString& error)
    {
        if (m_pendingOpen)
            m_pendingOpen->finish(false, error);
        if (m_pendingList)
            m_pendingList->finish(false, error);
        m_pendingOpen.reset();
        m_pendingList.reset();
    }

    // Services found: read the characteristics and descriptors of each.
    void discoverDetails()
    {
        for (const QBluetoothUuid& uuid : m_controller->services()) {
            QLowEnergyService* service = m_controller->createServiceObject(uuid);
            if (!service)
                continue;
            m_services.append(service);
            // Connected before discoverDetails is called on the service, so that no state change
            // is missed.
            QObject::connect(service, &QLowEnergyService::stateChanged, this,
                             [this](QLowEnergyService::ServiceState) { checkDetailsDone(); });
            QObject::connect(service, QOverload<QLowEnergyService::ServiceError>::of(&QLowEnergyService::error),
                             this, [this](QLowEnergyService::ServiceError) { checkDetailsDone(); });
            QObject::connect(service, &QLowEnergyService::characteristicChanged, this,
                             [this, uuid](const QLowEnergyCharacteristic& characteristic, const QByteArray& value) {
                                 // Every change is forwarded with its service UUID and value
                                 // handle; the slot decides whether someone is registered for it.
                                 m_slot->deliver(uuid, characteristic.handle(), value);
                             });
            service->discoverDetails();
        }
        // Needed for a device without usable services: with no service object there is no state
        // change, and the pending list would wait until its time-out.
        checkDetailsDone();
    }

    // Runs after every state change or error of a service and answers the pending list once none
    // is still busy. With three services, two discovered and one in DiscoveringServices, it
    // returns and waits for the next signal.
    void checkDetailsDone()
    {
        if (m_servicesReady || !m_controller
            || m_controller->state() != QLowEnergyController::DiscoveredState)
            return;
        for (QLowEnergyService* service : qAsConst(m_services)) {
            // DiscoveryRequired without an error means the service has not started yet. With an
            // error its discovery has failed and it counts as settled, so one unreadable service
            // does not hold up the whole list.
            if (service->state() == QLowEnergyService::DiscoveringServices
                || (service->state() == QLowEnergyService::DiscoveryRequired
                    && service->error() == QLowEnergyService::NoError))
                return;
        }
        m_servicesReady = true;
        if (m_pendingList)
            finishList(m_pendingList);
        m_pendingList.reset();
    }

    // Copies Qt's objects into plain values that the caller's thread can use. It fills the
    // completion before calling finish, since finish is what lets the caller read it. Services
    // whose details failed are listed too, with whatever characteristics Qt holds for them.
    void finishList(const CompletionPtr& completion)
    {
        for (QLowEnergyService* service : qAsConst(m_services)) {
            KyBluetoothGattServiceInfo info;
            info.uuid = gattUuid(service->serviceUuid());
            for (const QLowEnergyCharacteristic& characteristic : service->characteristics()) {
                KyBluetoothGattCharacteristicInfo c;
                c.uuid = gattUuid(characteristic.uuid());
                c.valueHandle = characteristic.handle();
                info.characteristics.append(c);
            }
            completion->services.append(info);
        }
        completion->finish(true);
    }

    // On failure it finishes the completion itself, so callers just return. serviceOut may be null
    // when only the characteristic is wanted.
    bool findCharacteristic(const QBluetoothUuid& serviceUuid, int handle, QLowEnergyService** serviceOut,
                            QLowEnergyCharacteristic& characteristic, const CompletionPtr& completion)
    {
        if (!m_controller || !isConnected()) {
            completion->finish(false, QStringLiteral("not connected"));
            return false;
        }
        for (QLowEnergyService* service : qAsConst(m_services)) {
            if (service->serviceUuid() != serviceUuid)
                continue;
            for (const QLowEnergyCharacteristic& c : service->characteristics()) {
                // Matched by value handle, because a service may hold several characteristics with
                // the same UUID. If this service lacks the handle, the search goes on to any other
                // service with the same UUID.
                if (c.handle() == handle) {
                    characteristic = c;
                    if (serviceOut)
                        *serviceOut = service;
                    return true;
                }
            }
        }
        completion->finish(false, QStringLiteral("no such characteristic"));
        return false;
    }

    std::shared_ptr<KyBluetoothQtGattCallbackSlot> m_slot;
    QLowEnergyController* m_controller = nullptr; // owned
    QVector<QLowEnergyService*> m_services;       // owned, controller's order
    bool m_discoveryStarted = false;
    bool m_servicesReady = false;
    bool m_open = false; // connected, and not being closed by us
    CompletionPtr m_pendingOpen;
    CompletionPtr m_pendingList;
};

namespace {

// The backend's thread: the link lives on its stack, so it is created and
// destroyed in the thread whose event loop serves it.
class LinkThread : public QThread
{
public:
    LinkThread(std::shared_ptr<KyBluetoothQtGattCallbackSlot> slot) : m_slot(std::move(slot)) {}

    // Blocks until run has created the link and stored its address. The event loop may not be
    // running yet, but work posted meanwhile stays queued until it is.
    KyBluetoothQtGattLink* startLink()
    {
        start();
        m_ready.acquire();
        return m_link;
    }

protected:
    void run() override
    {
        KyBluetoothQtGattLink link(m_slot);
        m_link = &link;
        // Released only after m_link is set; the matching acquire in startLink makes the pointer
        // visible to the starting thread.
        m_ready.release();
        exec();
    }

private:
    std::shared_ptr<KyBluetoothQtGattCallbackSlot> m_slot;
    KyBluetoothQtGattLink* m_link = nullptr;
    QSemaphore m_ready;
};

// Posts work to the link's thread.
template <typename F> void post(KyBluetoothQtGattLink* link, F work)
{
    // Queued work runs in the order in which it was posted. A reset posted after a timed-out open
    // therefore runs after that open has started, and undoes it.
    QMetaObject::invokeMethod(link, std::move(work), Qt::QueuedConnection);
}

} // namespace

KyBluetoothQtGattBackend::KyBluetoothQtGattBackend()
    : m_slot(std::make_shared<KyBluetoothQtGattCallbackSlot>())
{
    auto* thread = new LinkThread(m_slot);
    thread->setObjectName(QStringLiteral("bluetooth gatt"));
    m_link = thread->startLink();
    m_thread = thread;
}

KyBluetoothQtGattBackend::~KyBluetoothQtGattBackend()
{
    // Comes first, so that no value callback runs once the destructor goes on. It waits for one
    // that is running.
    unregisterValueChanged();
    close();
    // Ends the event loop; run then returns and destroys the link in its own thread. m_link must
    // not be used after this.
    m_thread->quit();
    if (m_thread->wait(CloseTimeoutMs)) {
        delete m_thread;
    } else {
        // The stack is stuck in a call of its own; leaving the thread object
        // alive is the only safe way not to block the caller.
        qCWarning(kyBluetooth) << "Bluetooth GATT thread did not end; left running";
    }
}

bool KyBluetoothQtGattBackend::open(const QString& address, QString& error)
{
    auto completion = std::make_shared<Completion>();
    KyBluetoothQtGattLink* link = m_link;
    post(link, [link, address, completion]() { link->open(address, completion); });
    if (!completion->wait(OpenTimeoutMs)) {
        error = QStringLiteral("connecting timed out");
        // Stops the attempt still under way, so that it cannot connect later, after the caller was
        // told it failed.
        post(link, [link]() { link->reset(); });
        return false;
    }
    // Needs no lock: wait has seen done under the mutex, and later finish calls return before
    // changing these fields.
    error = completion->error;
    return completion->ok;
}

bool KyBluetoothQtGattBackend::listServices(QVector<KyBluetoothGattServiceInfo>& services, QString& error)
{
    auto completion = std::make_shared<Completion>();
    KyBluetoothQtGattLink* link = m_link;
    post(link, [link, completion]() { link->listServices(completion); });
    // Unlike open, a time-out here leaves the connection and the discovery running, so a later
    // call can still get the list.
    if (!completion->wait(DiscoveryTimeoutMs)) {
        error = QStringLiteral("service discovery timed out");
        return false;
    }
    QMutexLocker lock(&completion->mutex);
    error = completion->error;
    services = completion->services;
    return completion->ok;
}

bool KyBluetoothQtGattBackend::listDescriptors(const KyBluetoothGattServiceInfo& service,
                                               const KyBluetoothGattCharacteristicInfo& characteristic,
                                               QVector<KyBluetoothGattUuid>& descriptors, QString& error)
{
    auto completion = std::make_shared<Completion>();
    KyBluetoothQtGattLink* link = m_link;
    // The UUID and handle are copied here, because the posted work may run after a time-out, when
    // the caller's references may no longer be valid.
    const QBluetoothUuid serviceUuid(service.uuid.toUuid());
    const int handle = characteristic.valueHandle;
    post(link, [link, serviceUuid, handle, completion]() { link->listDescriptors(serviceUuid, handle, completion); });
    if (!completion->wait(WriteTimeoutMs)) {
        error = QStringLiteral("timed out");
        return false;
    }
    QMutexLocker lock(&completion->mutex);
    error = completion->error;
    descriptors = completion->descriptors;
    return completion->ok;
}

bool KyBluetoothQtGattBackend::enableNotifications(const KyBluetoothGattServiceInfo& service,
                                                   const KyBluetoothGattCharacteristicInfo& characteristic,
                                                   QString& error)
{
    auto completion = std::make_shared<Completion>();
    KyBluetoothQtGattLink* link = m_link;
    const QBluetoothUuid serviceUuid(service.uuid.toUuid());
    const int handle = characteristic.valueHandle;
    post(link, [link, serviceUuid, handle, completion]() {
        link->enableNotifications(serviceUuid, handle, completion);
    });
    if (!completion->wait(WriteTimeoutMs)) {
        error = QStringLiteral("descriptor write timed out");
        return false;
    }
    error = completion->error;
    return completion->ok;
}

// Only fills the slot and sends nothing to the device, so values arrive only if notifications are
// enabled as well. There is room for one registration; a second one fails until
// unregisterValueChanged is called.
bool KyBluetoothQtGattBackend::registerValueChanged(const KyBluetoothGattServiceInfo& service,
                                                    const KyBluetoothGattCharacteristicInfo& characteristic,
                                                    const ValueCallback& callback, QString& error)
{
    QMutexLocker lock(&m_slot->mutex);
    if (m_slot->registered) {
        error = QStringLiteral("already registered");
        return false;
    }
    m_slot->registered = true;
    m_slot->service = QBluetoothUuid(service.uuid.toUuid());
    m_slot->valueHandle = characteristic.valueHandle;
    m_slot->callback = callback;
    return true;
}

// Once this returns, no value callback is running and none will start, because deliver holds the
// same mutex during the call. The caller may then destroy what the callback uses. Calling it with
// nothing registered has no effect.
void KyBluetoothQtGattBackend::unregisterValueChanged()
{
    QMutexLocker lock(&m_slot->mutex);
    m_slot->registered = false;
    m_slot->callback = ValueCallback();
}

// Replaces the former callback, after waiting for a running one to end. An empty callback turns
// the report off.
void KyBluetoothQtGattBackend::setLinkLostCallback(const LinkLostCallback& callback)
{
    QMutexLocker lock(&m_slot->mutex);
    m_slot->lost = callback;
}

void KyBluetoothQtGattBackend::close()
{
    auto completion = std::make_shared<Completion>();
    KyBluetoothQtGattLink* link = m_link;
    post(link, [link, completion]() { link->close(completion); });
    if (!completion->wait(CloseTimeoutMs)) {
        qCWarning(kyBluetooth) << "closing the Bluetooth GATT link timed out";
        // The device did not confirm in time, so the link drops the controller without waiting for
        // it. This also removes the handler that close attached.
        post(link, [link]() { link->reset(); });
    }
}
