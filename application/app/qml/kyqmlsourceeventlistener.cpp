// SourceEventListener of QML views; GUI thread (see the header).
#include "kyqmlsourceeventlistener.h"

#include "kycandbc.h"
#include "kydata.h"
#include "kydbccomponent.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"
#include "kyqmlsourceproxy.h"
#include "kyqueue.h"
#include "kysaedata.h"
#include "kysource.h"

#include <QtCore/QMetaMethod>
#include <QtQml/QQmlEngine>

KyQMLSourceEventListener::KyQMLSourceEventListener(QObject* parent)
    : QObject(parent)
    , m_alive(std::make_shared<bool>(true))
{
    qRegisterMetaType<KyDBCMessage*>("KyDBCMessage*");
}

KyQMLSourceEventListener::~KyQMLSourceEventListener()
{
    *m_alive = false;
    unsubscribe();
    m_dbc.reset();
    m_values.clear();
}

QObject* KyQMLSourceEventListener::getSource() const
{
    return m_source.data();
}

void KyQMLSourceEventListener::setSource(QObject* source)
{
    KySource* newSource = qobject_cast<KySource*>(source);
    if (!newSource) {
        if (auto* proxy = qobject_cast<KyQMLSourceProxy*>(source))
            newSource = proxy->getSource();
    }
    if (newSource == m_source.data())
        return;
    unsubscribe();
    m_source = KyReference<KySource>(newSource);
    subscribe();
    emit sourceChanged();
}

QObject* KyQMLSourceEventListener::getDBC() const
{
    return m_dbc.data();
}

void KyQMLSourceEventListener::setDBC(QObject* dbc_component)
{
    auto* component = qobject_cast<KyDBCComponent*>(dbc_component);
    if (!component)
        return;
    KyCANDBC* dbc = qobject_cast<KyCANDBC*>(component->getDBC());
    if (dbc == m_dbc.data())
        return;
    const KyReference<KySource> source = m_source;
    unsubscribe();
    m_source = source;
    m_dbc = KyReference<KyCANDBC>(dbc);
    m_values.clear();
    subscribe();
    emit dbcChanged();
}

void KyQMLSourceEventListener::setFilter(const QVariantList& filter)
{
    if (filter != m_filter)
        m_filter = filter;
    emit filterChanged();
}

void KyQMLSourceEventListener::unsubscribe()
{
    if (!m_source)
        return;
    if (m_queue) {
        disconnect(m_queue.data(), nullptr, this, nullptr);
        m_source->releaseDataQueue(m_queue);
        m_queue.reset();
    }
    disconnect(m_source.data(), nullptr, this, nullptr);
    if (m_dbc)
        disconnect(m_dbc.data(), nullptr, this, nullptr);
    m_source.reset();
}

void KyQMLSourceEventListener::subscribe()
{
    if (!m_source)
        return;
    m_queue = KyReference<KyQueue>(m_source->acquireDataQeue());
    if (m_dbc)
        connect(m_queue.data(), &KyQueue::dataAvailable, this, &KyQMLSourceEventListener::onDataAvailableWithDBC,
                Qt::QueuedConnection);
    else
        connect(m_queue.data(), &KyQueue::dataAvailable, this, &KyQMLSourceEventListener::onDataAvailable,
                Qt::QueuedConnection);
    drain();
}

void KyQMLSourceEventListener::onDataAvailable()
{
    drain();
}

void KyQMLSourceEventListener::onDataAvailableWithDBC()
{
    drain();
}

void KyQMLSourceEventListener::drain()
{
    // A handler that runs an event loop may deliver the next dataAvailable()
    // here again: the running drain takes that batch after its own.
    if (m_draining) {
        m_drainAgain = true;
        return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    m_draining = true;
    do {
        m_drainAgain = false;
        // Held for the batch: a handler may change the source and so give
        // this queue back. The rest of its batch is then dropped.
        const KyReference<KyQueue> queue = m_queue;
        if (!queue)
            break;
        queue->processAll([this, &alive, &queue](KyRefCountingObjBase* object) {
            if (!*alive || m_queue != queue)
                return;
            auto* data = static_cast<KyData*>(object);
            if (m_dbc)
                handleDBCData(data);
            else
                handlePlainData(data);
        });
        if (!*alive)
            return;
    } while (m_drainAgain);
    m_draining = false;
}

QObject* KyQMLSourceEventListener::createQMLData(KyData* data)
{
    QObject* view = data->createQData();
    if (view)
        QQmlEngine::setObjectOwnership(view, QQmlEngine::JavaScriptOwnership);
    return view;
}

void KyQMLSourceEventListener::handlePlainData(KyData* data)
{
    if (data->isStatisticData())
        return;
    // Without a receiver, nothing would ever take the view object.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&KyQMLSourceEventListener::dataReceived);
    if (!isSignalConnected(signal))
        return;
    emit dataReceived(createQMLData(data));
}

bool KyQMLSourceEventListener::passesFilter(KyDBCMessage* message) const
{
    if (m_filter.isEmpty())
        return true;
    const QString name = message->getName();
    for (const QVariant& entry : m_filter) {
        if (entry.canConvert<QObject*>()) {
            if (qvariant_cast<QObject*>(entry) == message)
                return true;
        } else if (entry.toString() == name) {
            return true;
        }
    }
    return false;
}

void KyQMLSourceEventListener::handleDBCData(KyData* data)
{
    if (!m_dbc || !m_source || !KySAEData::isSAEData(data))
        return;
    auto* frame = static_cast<KySAEData*>(data);
    const KyReference<KyDBCMessage> message = m_dbc->getMessage(frame);
    if (!message || !passesFilter(message.data()))
        return;

    static const QMetaMethod frameSignal = QMetaMethod::fromSignal(&KyQMLSourceEventListener::frameDataReceived);
    if (isSignalConnected(frameSignal)) {
        QObject* view = createQMLData(data);
        message->createValueList(m_values);
        message->parse(m_values, frame);
        QVariantMap map;
        map.insert(QStringLiteral("__src"), message->getSender());
        map.insert(QStringLiteral("__dst"), message->getReceiver());
        const int count = qMin(message->getSignalCount(), m_values.size());
        for (int i = 0; i < count; ++i)
            map.insert(message->getSignal(i)->getName(), m_values.at(i)->getValue());
        const std::shared_ptr<bool> alive = m_alive;
        emit frameDataReceived(message->getName(), map, view);
        if (!*alive)
            return;
    }
    emit messageReceived(message.data());
}

KyQMLSourceEventListenerQuick::KyQMLSourceEventListenerQuick(QObject* parent)
    : KyQMLSourceEventListener(parent)
{
}

KyQMLSourceEventListenerQuick::~KyQMLSourceEventListenerQuick() = default;
