/*
 * Ties a presenter to one source at a time, offers the compatible sources as a property and keeps
 * the choice in the project file. The code here replaces m_source through assignSource(), under a
 * mutex, because the dispatch thread reads it through getSource(). A switch runs reset(),
 * assignSource() and setup() in this order, so that subclasses can let go of the old source before
 * they attach to the new one. For slave sources m_signalKey is remembered too, which lets
 * loadSlaveSource() and reconnectSourceSignal() obtain the slave again from the parent presenter's
 * source.
 */
#include "kysinglesourcepresenter.h"

#include "kydata.h"
#include "kypresenterdescriptor.h"
#include "kyproject.h"
#include "kyslavesource.h"
#include "kysource.h"

#include <QtCore/QMutexLocker>
#include <QtGui/QIcon>
#include <QtXml/QDomElement>

KySingleSourcePresenter::KySingleSourcePresenter(KyProject* project, const KyReference<KySource>& source,
                                                 const QColor& backgroundColor)
    : KyPresenter(project, backgroundColor)
{
    assignSource(source);
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("source"), tr("Source")));
    if (project) {
        // Queued, so the list is read again from the event loop, after the code that added the
        // source has returned.
        connect(project, &KyProject::newSourceAdded, this, &KySingleSourcePresenter::onSourceAdded,
                Qt::QueuedConnection);
        connect(project, &KyProject::componentRemoved, this, &KySingleSourcePresenter::onSourceComponentRemoved);
    }
    if (KySlaveSource* slave = qobject_cast<KySlaveSource*>(source.data()))
        m_signalKey = slave->getSignalKey();
}

KySingleSourcePresenter::~KySingleSourcePresenter() = default;

void KySingleSourcePresenter::assignSource(const KyReference<KySource>& source)
{
    KyReference<KySource> old;
    {
        QMutexLocker lock(&m_sourceMutex);
        old = m_source;
        m_source = source;
    }
    // The old reference is dropped outside the lock: its destruction may run
    // arbitrary code.
}

KyReference<KySource> KySingleSourcePresenter::getSource() const
{
    QMutexLocker lock(&m_sourceMutex);
    // The copy is made under the lock and holds its own reference, so the source outlives a switch
    // that happens while the caller still uses it.
    return m_source;
}

void KySingleSourcePresenter::setSource(KySource* source)
{
    // This gives up the presenter's reference before the new one is taken, so the caller must hold
    // one of its own in case source is the present source. setup() is not called here;
    // loadSlaveSource() does that afterwards.
    removeSource();
    assignSource(KyReference<KySource>(source));
    if (KySlaveSource* slave = qobject_cast<KySlaveSource*>(source))
        m_signalKey = slave->getSignalKey();
}

bool KySingleSourcePresenter::allowsNoSource() const
{
    // The cast is needed because getDescriptor() is not const. No descriptor counts as "a source
    // is required".
    KyPresenterDescriptor* descriptor = const_cast<KySingleSourcePresenter*>(this)->getDescriptor();
    return descriptor && descriptor->getAllowCreatePresenterWithoutSource();
}

QStringList KySingleSourcePresenter::getSourceList() const
{
    QStringList list;
    // The optional first entry and the order of compatibleSources() must be the same in
    // getSourceIconList(), getSourceIndex() and setSourceIndex(), as they refer to each other by
    // position only.
    if (allowsNoSource())
        list << tr("<no-source>");
    const QList<KyReference<KySource>> sources = compatibleSources();
    for (const KyReference<KySource>& s : sources)
        list << s->getObjectText();
    return list;
}

QVariantList KySingleSourcePresenter::getSourceIconList() const
{
    QVariantList list;
    if (allowsNoSource())
        list << QVariant::fromValue(QIcon());
    const QList<KyReference<KySource>> sources = compatibleSources();
    for (const KyReference<KySource>& s : sources)
        list << QVariant::fromValue(s->getIcon());
    return list;
}

int KySingleSourcePresenter::getSourceIndex() const
{
    const bool noSourceEntry = allowsNoSource();
    if (noSourceEntry && !m_source)
        return 0;
    // For the second compatible source at is 1: the index is 2 with the no-source entry and 1
    // without it. A source that is not compatible gives -1.
    const int at = compatibleSources().indexOf(m_source);
    if (at < 0)
        return -1;
    return noSourceEntry ? at + 1 : at;
}

void KySingleSourcePresenter::setSourceIndex(int index)
{
    disconnectFromSource();
    if (allowsNoSource()) {
        if (index == 0) {
            // reset() has to come before the assignment: an override may still need the old
            // source, as KyQuickPresenter::reset() does to release its queue.
            reset();
            assignSource({});
            setup();
            setupDisplayTextChangedSignal();
            return;
        }
        // Takes the no-source entry off again: index 2 becomes 1, the second compatible source.
        --index;
    }
    const QList<KyReference<KySource>> sources = compatibleSources();
    if (index >= 0 && index < sources.size()) {
        reset();
        assignSource(sources.at(index));
        if (KySlaveSource* slave = qobject_cast<KySlaveSource*>(m_source.data()))
            m_signalKey = slave->getSignalKey();
        setup();
    }
    // Undoing the connections above also cut the display-text tracking.
    setupDisplayTextChangedSignal();
}

// --- KyPresenter ----------------------------------------------------------------

void KySingleSourcePresenter::setupPresenter()
{
    // Until this is set, setupDisplayTextChangedSignal() does nothing, so calls made earlier, such
    // as from load(), connect no sources.
    m_tracksDisplayText = true;
    setupDisplayTextChangedSignal();
}

void KySingleSourcePresenter::setupDisplayTextChangedSignal()
{
    if (!m_tracksDisplayText)
        return;
    const QList<KyReference<KySource>> sources = compatibleSources();
    for (const KyReference<KySource>& s : sources) {
        // This runs again after each change to the list; without UniqueConnection a source already
        // connected would call the slot several times per change. All compatible sources are
        // tracked, not just the own one, because the property lists their names.
        connect(s.data(), &KySource::displayTextChanged, this, &KySingleSourcePresenter::onSourceDisplayTextChanged,
                Qt::UniqueConnection);
    }
}

bool KySingleSourcePresenter::hasReferenceToSource(KyReference<KySource> source)
{
    // A null source never matches, even if the presenter has none.
    return source && source == m_source;
}

void KySingleSourcePresenter::disconnectFromSource()
{
    // Cuts every connection from the source to this object, display-text tracking included, so
    // callers that keep tracking must call setupDisplayTextChangedSignal() again.
    if (m_source)
        disconnect(m_source.data(), nullptr, this, nullptr);
}

void KySingleSourcePresenter::removeSource()
{
    reset();
    disconnectFromSource();
    assignSource({});
    setupDisplayTextChangedSignal();
}

void KySingleSourcePresenter::componentDeleteRequest()
{
    detachSlave();
}

void KySingleSourcePresenter::detachSlave()
{
    KySlaveSource* slave = qobject_cast<KySlaveSource*>(m_source.data());
    if (slave && getProject())
        getProject()->detachSlaveSource(this, slave);
}

void KySingleSourcePresenter::sourceRemoved()
{
    assignSource({});
    emit update(this);
}

void KySingleSourcePresenter::sourceListChanged()
{
    setupDisplayTextChangedSignal();
    emit propertyChanged(QStringLiteral("source"));
}

void KySingleSourcePresenter::onSourceAdded(KySource*)
{
    sourceListChanged();
}

void KySingleSourcePresenter::onSourceComponentRemoved(KyComponent* component)
{
    KySource* source = qobject_cast<KySource*>(component);
    if (!source)
        return;
    // Decided before sourceListChanged(), whose propertyChanged signal runs foreign slots that
    // might change m_source.
    const bool own = source == m_source.data();
    sourceListChanged();
    if (own)
        sourceRemoved();
}

void KySingleSourcePresenter::onSourceDisplayTextChanged()
{
    emit propertyChanged(QStringLiteral("source"));
    emit update(this);
}

// --- project file -----------------------------------------------------------------

void KySingleSourcePresenter::save(QDomDocument& document, QDomElement& element)
{
    KyPresenter::save(document, element);
    if (m_source) {
        element.setAttribute(QStringLiteral("source_id"), QString::number(m_source->getObjectID()));
        if (KySlaveSource* slave = qobject_cast<KySlaveSource*>(m_source.data()))
            slave->saveAttributes(element);
    } else if (allowsNoSource()) {
        element.setAttribute(QStringLiteral("source_id"), QStringLiteral("-1"));
    }
    // Written whether or not a source is set, so a presenter whose slave is gone still saves the
    // key needed to find it.
    if (!m_signalKey.isEmpty())
        element.setAttribute(QStringLiteral("signal_key"), m_signalKey);
}

void KySingleSourcePresenter::load(QDomElement& element)
{
    KyPresenter::load(element);
    const quint64 id = readObjectIdAttribute(element, QStringLiteral("source_id"));
    disconnectFromSource();

    // A child presenter finds its source by signal key through its parent; a top-level one looks
    // it up by the saved id and is set up only if that succeeds.
    if (getParentPresenter()) {
        loadSlaveSource(element);
        return;
    }
    KyProject* project = getProject();
    assignSource(project && id != InvalidObjectID ? project->getSourceMatching(id) : KyReference<KySource>());
    if (m_source)
        setup();
}

void KySingleSourcePresenter::loadSlaveSource(QDomElement& element)
{
    auto* parent = qobject_cast<KySingleSourcePresenter*>(getParentPresenter());
    if (!parent) {
        logMessage(QStringLiteral("SOURCE(load) Invalid parent presenter"));
        return;
    }
    const QString key = element.attribute(QStringLiteral("signal_key"));
    if (key.isEmpty()) {
        logMessage(QStringLiteral("Missing \"signal_key\" tag"));
        return;
    }
    // Stored before the lookup, so the key is kept for save() and reconnectSourceSignal() even if
    // no slave is found.
    m_signalKey = key;
    // "-1" (no id yet) asks for a new id rather than id 0.
    const quint64 id = readObjectIdAttribute(element, QStringLiteral("source_id"));
    KyProject* project = getProject();
    if (!project)
        return;
    const KyReference<KySlaveSource> slave =
        project->getSlaveSourceFor(parent, parent->getSource().data(), m_signalKey, qint64(id));
    if (slave) {
        // The attributes are loaded first so that setup() meets a source that already has its
        // saved settings.
        slave->loadAttributes(element);
        setSource(slave.data());
        setup();
    }
}

void KySingleSourcePresenter::reconnectSourceSignal()
{
    auto* parent = qobject_cast<KySingleSourcePresenter*>(getParentPresenter());
    if (!parent)
        return;
    reset();
    // Must run while m_source still names the old slave, as detachSlave() reads it from there.
    detachSlave();
    KyProject* project = getProject();
    KyReference<KySource> source;
    // The stored key is looked up in the source the parent has now, and -1 asks for a new id.
    // Without a project the source becomes null.
    if (project)
        source = project->getSlaveSourceFor(parent, parent->getSource().data(), m_signalKey, -1);
    disconnectFromSource();
    assignSource(source);
    setup();
    emit update(this);
}

// --- backtrace (dispatch thread) -------------------------------------------------

KyPresenter::BacktraceResult KySingleSourcePresenter::dispatchBacktrace(int depth, KyPresenter*)
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return BacktraceFinished;
    // Depth counts backwards, so depth 3 reads getData(-3). Null is passed on too, as the handler
    // decides whether the search continues. The reference lasts only for this call; a handler that
    // keeps the datum takes its own, as KyQuickPresenter does.
    const KyReference<KyData> data = source->getData(-depth);
    return handleBacktraceData(source.data(), depth, data.data());
}
