/*
 * Turns raw device notifications into delayed added and removed signals. The private object owns
 * the event source and a timer: its slots set a flag and restart the timer, and the timeout reads
 * the flags and emits through the public object. Flags and counter have no lock; the slots use
 * automatic connections, so a notification emitted on another thread is queued to this object's
 * thread.
 */
#include "kyhalmanager.h"

#include "kydeviceeventsource.h"
#include "kyliblog.h"
#include "kyudevdevicemonitor.h"

#include <QtCore/QDebug>
#include <QtCore/QTimer>

class KyHALManagerPrivate : public QObject
{
    Q_OBJECT
public:
    explicit KyHALManagerPrivate(KyHALManager* q) : q(q)
    {
        m_dispatchTimer = new QTimer(this);
        m_dispatchTimer->setSingleShot(true);
        connect(m_dispatchTimer, &QTimer::timeout, this, &KyHALManagerPrivate::onDispatchTimerTimeout);
    }

    // Null leaves the manager without a source. The previous source is deleted first, so the new
    // one must be a different object.
    void setSource(KyDeviceEventSource* source)
    {
        delete m_source;
        m_source = source;
        if (!m_source)
            return;
        m_source->setParent(this);
        connect(m_source, &KyDeviceEventSource::deviceArrived, this, &KyHALManagerPrivate::onArrival);
        connect(m_source, &KyDeviceEventSource::deviceRemoved, this, &KyHALManagerPrivate::onRemoval);
    }

    KyHALManager* const q;
    KyDeviceEventSource* m_source = nullptr;
    QTimer* m_dispatchTimer = nullptr;
    bool m_arrival = false;
    bool m_removal = false;
    qint64 m_enumerationCount = 0;

private slots:
    void onArrival()
    {
        qCDebug(kyLib) << " DBT Arrival";
        m_arrival = true;
        // Starting a running timer restarts it: arrivals at 0 and 60 ms give one dispatch at about
        // 160 ms.
        m_dispatchTimer->start(KyHALManager::DispatchDelayInMs);
    }

    void onRemoval()
    {
        qCDebug(kyLib) << " DBT remove";
        m_removal = true;
        m_dispatchTimer->start(KyHALManager::DispatchDelayInMs);
    }

    void onDispatchTimerTimeout()
    {
        // Counted before the signals, so a directly connected slot already reads the new number.
        ++m_enumerationCount;
        // The flags are copied and cleared before emitting, so a notification that comes in while
        // a receiver runs is kept for the next dispatch.
        const bool arrival = m_arrival;
        const bool removal = m_removal;
        m_arrival = false;
        m_removal = false;
        if (arrival)
            emit q->deviceAdded();
        if (removal)
            emit q->deviceRemoved();
    }
};

KyHALManager::KyHALManager() : d(new KyHALManagerPrivate(this))
{
    d->setSource(new KyUdevDeviceMonitor);
}

KyHALManager::~KyHALManager()
{
    // The source and the timer are children of d and are deleted with it.
    delete d;
}

KyHALManager* KyHALManager::instance()
{
    // Never destroyed: its timer and notifier must not outlive the event
    // loop's teardown in a static destructor.
    static KyHALManager* s_instance = [] {
        auto* manager = new KyHALManager;
        manager->sink();
        return manager;
    }();
    return s_instance;
}

qint64 KyHALManager::getEnumerationCount() const
{
    return d->m_enumerationCount;
}

QList<KyHALManager::DeviceInfo> KyHALManager::enumerateDevices(const QString&)
{
    return {};
}

void KyHALManager::setEventSource(KyDeviceEventSource* source)
{
    d->setSource(source);
}

KyDeviceEventSource* KyHALManager::getEventSource() const
{
    return d->m_source;
}

const QString KyHALManager::getObjectText()
{
    return QStringLiteral("HAL Manager");
}

#include "kyhalmanager.moc"
