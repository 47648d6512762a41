// KyQMLNMEADataListener: NMEA lines of a GPS source for QML views. GUI
// thread; the source's signals arrive through queued connections.
#include "kyqmlnmeadatalistener.h"

#include "kygpsdata.h"
#include "kygpssource.h"
#include "kyprojectqmlproxy.h"
#include "kyqmlsourceproxy.h"
#include "kyqueue.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>

KyQMLNMEADataListener::KyQMLNMEADataListener(QObject* parent) : QObject(parent) {}

KyQMLNMEADataListener::~KyQMLNMEADataListener()
{
    releaseQueue();
    m_source.reset();
}

void KyQMLNMEADataListener::classBegin()
{
    QQmlContext* context = QQmlEngine::contextForObject(this);
    if (!context)
        return;
    auto* proxy = qobject_cast<KyProjectQMLProxy*>(context->contextProperty(QStringLiteral("project")).value<QObject*>());
    if (!proxy || !proxy->getProject())
        return;
    m_project = proxy->getProject();
    connect(m_project, &KyProject::stateChanged, this, &KyQMLNMEADataListener::onStateChanged, Qt::UniqueConnection);
}

void KyQMLNMEADataListener::componentComplete() {}

QObject* KyQMLNMEADataListener::getSource() const
{
    return m_source.data();
}

void KyQMLNMEADataListener::setSource(QObject* object)
{
    KySource* source = qobject_cast<KySource*>(object);
    if (!source) {
        if (auto* proxy = qobject_cast<KyQMLSourceProxy*>(object))
            source = proxy->getSource();
    }
    auto* gps = qobject_cast<KyGPSSource*>(source);
    if (!gps || gps == m_source.data())
        return;
    if (m_source) {
        releaseQueue();
        disconnect(m_source.data(), nullptr, this, nullptr);
    }
    m_source = KyReference<KyGPSSource>(gps);
    emit sourceChanged();
}

void KyQMLNMEADataListener::setFilter(const QString& text)
{
    if (text == m_filter)
        return;
    m_filter = text;
    emit filterChanged();
}

void KyQMLNMEADataListener::releaseQueue()
{
    if (!m_queue)
        return;
    disconnect(m_queue.data(), nullptr, this, nullptr);
    if (m_source)
        m_source->releaseDataQueue(m_queue);
    m_queue.reset();
}

void KyQMLNMEADataListener::onStateChanged(KyProject::State, KyProject::State new_state)
{
    if (!m_source)
        return;
    switch (new_state) {
    case KyProject::Idle:
        releaseQueue();
        disconnect(m_source.data(), &KyGPSSource::nmeaLineReceived, this, &KyQMLNMEADataListener::onNMEADataReceived);
        break;
    case KyProject::Preparing:
        connect(m_source.data(), &KyGPSSource::nmeaLineReceived, this, &KyQMLNMEADataListener::onNMEADataReceived,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        break;
    case KyProject::Playing:
        // Play after a pause: the queue of the first play goes back first.
        releaseQueue();
        m_queue = KyReference<KyQueue>(m_source->acquireDataQeue());
        connect(m_queue.data(), &KyQueue::dataAvailable, this, &KyQMLNMEADataListener::onDataAvailable,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        break;
    default:
        break;
    }
}

bool KyQMLNMEADataListener::passes(const QString& line) const
{
    return m_filter.isEmpty() || line.contains(m_filter, Qt::CaseSensitive);
}

void KyQMLNMEADataListener::onNMEADataReceived(QString nmea_line)
{
    if (passes(nmea_line))
        emit nmeaData(nmea_line.trimmed());
}

void KyQMLNMEADataListener::onDataAvailable()
{
    const KyReference<KyQueue> queue = m_queue;
    if (!queue)
        return;
    // Lines first, signals after: a QML handler may change the source (and
    // so give the queue back) or destroy the listener.
    QStringList lines;
    queue->processAll([&](KyRefCountingObjBase* object) {
        auto* fix = dynamic_cast<KyGPSData*>(object);
        if (!fix)
            return;
        const QStringList parts = fix->getNMEAData().split(QLatin1Char('\n'), Qt::KeepEmptyParts);
        for (const QString& part : parts) {
            if (passes(part))
                lines << part.trimmed();
        }
    });
    const QPointer<KyQMLNMEADataListener> alive(this);
    for (const QString& line : lines) {
        emit nmeaData(line);
        if (!alive || m_queue != queue)
            return;
    }
}
