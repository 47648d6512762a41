// KyCANStackedSource: binding to the CAN source, listener queue and script
// helpers of the transport sources. GUI thread.
#include "kycanstackedsource.h"

#include "kyproject.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtGui/QIcon>
#include <QtXml/QDomElement>

KyCANStackedSource::KyCANStackedSource(KyProject* project, KyCANSource* canSource)
    : KyGenericSQLSource(project), m_canSource(canSource)
{
}

KyCANStackedSource::~KyCANStackedSource() = default;

// --- component --------------------------------------------------------------

QIcon KyCANStackedSource::getIcon()
{
    return m_canSource ? m_canSource->getIcon() : QIcon();
}

QString KyCANStackedSource::getDisplayText() const
{
    return m_canSource ? m_canSource->getDisplayText() : QStringLiteral("----");
}

KyReference<KySource> KyCANStackedSource::getParentSource() const
{
    return KyReference<KySource>(m_canSource.data());
}

QString KyCANStackedSource::getScriptParameters()
{
    return QString();
}

// --- project file -----------------------------------------------------------

void KyCANStackedSource::saveCANSourceAttributes(QDomElement& element)
{
    element.setAttribute(QStringLiteral("type"), getType());
    if (m_canSource)
        element.setAttribute(QStringLiteral("can_source_id"), QString::number(m_canSource->getObjectID()));
}

void KyCANStackedSource::loadCANSource(KyProject* project, const QDomElement& element)
{
    const quint64 canId = KyComponent::readObjectIdAttribute(element, QStringLiteral("can_source_id"));
    if (!project || canId == InvalidObjectID)
        return;
    const KyReference<KySource> found = project->getSourceMatching(canId);
    if (found)
        m_canSource = KyReference<KyCANSource>(qobject_cast<KyCANSource*>(found.data()));
}

// --- listener queue ---------------------------------------------------------

void KyCANStackedSource::stopListening(KyReference<KyQueue>& queue, QObject* receiver)
{
    if (!queue)
        return;
    if (m_canSource)
        m_canSource->releaseDataQueue(queue);
    disconnect(queue.data(), nullptr, receiver, nullptr);
    queue.reset();
}

// --- script interface -------------------------------------------------------

KyReference<KyData> KyCANStackedSource::takeReceived(const KyReference<KyQueue>& receiveQueue,
                                                     const KyReference<KyQueue>& listenerQueue, int timeoutInMs,
                                                     const QString& timeoutText)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        KyReference<KyData> record = KyReference<KyData>::adopt(static_cast<KyData*>(receiveQueue->get(0)));
        if (record)
            return record;
        const qint64 remaining = timeoutInMs - timer.elapsed();
        if (remaining <= 0) {
            throwScriptError(timeoutText);
            return KyReference<KyData>();
        }
        if (scriptHasUncaughtException())
            return KyReference<KyData>();
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(remaining));
        // Records reach the receive queue through the listener queue's queued
        // signal: wait for either instead of spinning.
        if (receiveQueue->isEmpty()) {
            if (listenerQueue && listenerQueue->isEmpty())
                listenerQueue->waitForData(int(qMin<qint64>(remaining, 2)));
            else if (!listenerQueue)
                QThread::msleep(1);
        }
    }
}

// --- SQL log ----------------------------------------------------------------

KyGenericSQLSource::ColumnDescriptor KyCANStackedSource::storedColumn(const char* name, const char* type,
                                                                      bool indexed, bool loaded)
{
    ColumnDescriptor c;
    c.name = QLatin1String(name);
    c.type = QLatin1String(type);
    c.indexed = indexed;
    c.stored = true;
    c.loaded = loaded;
    return c;
}
