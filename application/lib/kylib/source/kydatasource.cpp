/*
 * Supplies the common part of a data source and neutral defaults for its optional abilities.
 * Recording, seeking and backtrace answer false and iteration gives a null reference, so a derived
 * source overrides just what it supports. The disabled state lives in a flag, a checkable action
 * and a property, and setDisabled() keeps them in step. save() and load() carry the id, that state
 * and the object name through the project file.
 */
#include "kydatasource.h"

#include "kydatasourceiterator.h"
#include "kyexporter.h"
#include "kypropertydescriptor.h"

#include <QtWidgets/QAction>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

// The capacity is raised to at least 1 before the cast; a negative value would otherwise turn into
// a huge unsigned one.
KyDataSource::KyDataSource(int queueCapacity) : KySource(unsigned(qMax(queueCapacity, 1)))
{
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox, QStringLiteral("disabled"),
                                         QStringLiteral("Disable"), 0.0, 100.0, 1.0));
    m_disableAction = new QAction(QStringLiteral("Disable"), this);
    m_disableAction->setCheckable(true);
    connect(m_disableAction, &QAction::toggled, this, &KyDataSource::setDisabled);
}

KyDataSource::~KyDataSource() = default;

QList<QAction*> KyDataSource::actions(QWidget* parent)
{
    QList<QAction*> list = KySource::actions(parent);
    list.append(m_disableAction);
    return list;
}

void KyDataSource::setPreTriggerTimeInUs(qint64) {}

bool KyDataSource::record(KyLogDataFile*, qint64)
{
    return false;
}

void KyDataSource::recordMarker(KyMarkerDescriptor*) {}

void KyDataSource::save(QDomDocument&, QDomElement& element)
{
    element.setAttribute(QStringLiteral("object_id"), QString::number(getObjectID()));
    element.setAttribute(QStringLiteral("disabled"), isDisabled() ? QStringLiteral("1") : QStringLiteral("0"));
    if (!objectName().isEmpty())
        element.setAttribute(QStringLiteral("object_name"), objectName());
}

void KyDataSource::load(KyProject*, QDomElement& element)
{
    const QString idText = element.attribute(QStringLiteral("object_id"), QStringLiteral("-1"));
    bool ok = false;
    quint64 id = idText.toULongLong(&ok);
    if (!ok) {
        // "-1" (and any other negative number) is stored as its two's complement.
        const qint64 signedId = idText.toLongLong(&ok);
        // "-1" becomes 18446744073709551615, while text that is no number, such as "abc", gives
        // InvalidObjectID.
        id = ok ? quint64(signedId) : InvalidObjectID;
    }
    setObjectID(id);

    // Loading can only switch the source off: "0", a missing attribute or unreadable text leaves
    // the current state.
    if (element.attribute(QStringLiteral("disabled"), QStringLiteral("0")).toInt() != 0)
        setDisabled(true);

    const QString name = element.attribute(QStringLiteral("object_name"));
    if (!name.isEmpty())
        setObjectName(name);
}

void KyDataSource::delayLoad(KyProject*, QDomElement&) {}

bool KyDataSource::seekToPosition(KyLogDataFile*, qint64)
{
    return false;
}

KyReference<KyDataSourceIterator> KyDataSource::startIterate(KyLogDataFile*)
{
    return KyReference<KyDataSourceIterator>();
}

// A source that overrides only startIterate() serves both calls.
KyReference<KyDataSourceIterator> KyDataSource::startIterateAll(KyLogDataFile* file)
{
    return startIterate(file);
}

void KyDataSource::closeLogFile() {}

void KyDataSource::logFileRemoved(KyLogDataFile*) {}

void KyDataSource::releaseLogFile(KyLogDataFile*) {}

bool KyDataSource::isRecoveryRetryable(KyLogDataFile*) const
{
    return false;
}

// False ends the backtrace for this source, so the dispatch thread drops it after round 0.
bool KyDataSource::dispatchBacktrace(int)
{
    return false;
}

QList<KyReference<KyExporter>> KyDataSource::exporters() const
{
    return m_exporters;
}

void KyDataSource::setDisabled(bool _disabled)
{
    // This test ends the recursion between action and flag. A click on the action notifies once; a
    // call from code notifies twice, through the nested call and then the outer one.
    if (_disabled == m_disabled.load())
        return;
    // Changing the action emits toggled(), which re-enters here before the flag
    // changes; both calls end with the same flag, action and notification.
    m_disableAction->setChecked(_disabled);
    m_disabled.store(_disabled);
    emit propertyChanged(QStringLiteral("disabled"));
    emit update(this);
}

void KyDataSource::setReadyState(bool value)
{
    // exchange() returns the old value in one step, so ready() is emitted only on the change from
    // false to true, and by one caller if several set it at once.
    if (m_ready.exchange(value) == value)
        return;
    if (value)
        emit ready();
}

void KyDataSource::addExporter(KyExporter* exporter)
{
    // Null is ignored, but an exporter added twice is listed twice.
    if (exporter)
        m_exporters.append(KyReference<KyExporter>(exporter));
}
