/*
 * Keeps the list of sources a presenter shows and offers it as the multi-choice property
 * "sources". Changes to the list replace it as a whole in assignSources() under a mutex, while
 * dispatchBacktrace() works on a copy taken under the same mutex. The other methods read m_sources
 * without the lock, which holds only while they run on the one thread that changes it. Selecting,
 * connecting or losing a source follows the order reset(), change the list, setup(). Sources are
 * saved as object IDs and looked up in the project again when loading.
 */
#include "kymultisourcepresenter.h"

#include "kydata.h"
#include "kypresenterdescriptor.h"
#include "kyproject.h"
#include "kysource.h"

#include <QtCore/QMutexLocker>
#include <QtGui/QIcon>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>
#include <QtXml/QDomNodeList>

KyMultiSourcePresenter::KyMultiSourcePresenter(KyProject* project, const QList<KyReference<KySource>>& sources,
                                               const QColor& backgroundColor)
    : KyPresenter(project, backgroundColor)
{
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::MultiChoice, QStringLiteral("sources"),
                                         tr("Source")));
    // Without a project the presenter still works on the sources passed in, but hears nothing of
    // added or removed ones.
    if (project) {
        connect(project, &KyProject::newSourceAdded, this, &KyMultiSourcePresenter::onSourceAdded);
        connect(project, &KyProject::componentRemoved, this, &KyMultiSourcePresenter::onComponentRemoved);
    }
    for (const KyReference<KySource>& s : sources)
        addSource(s.data());
}

KyMultiSourcePresenter::~KyMultiSourcePresenter() = default;

void KyMultiSourcePresenter::assignSources(const QList<KyReference<KySource>>& sources)
{
    // Declared outside the inner block so that it outlives the lock. The locked part only
    // exchanges implicitly shared lists and stays short.
    QList<KyReference<KySource>> old;
    {
        QMutexLocker lock(&m_sourcesMutex);
        old = m_sources;
        m_sources = sources;
    }
    // Old references are dropped outside the lock.
}

// The copy is complete before the lock is released, so the caller can iterate over it while the
// list is being replaced.
QList<KyReference<KySource>> KyMultiSourcePresenter::getSourceReferenceList() const
{
    QMutexLocker lock(&m_sourcesMutex);
    return m_sources;
}

// Adds to the list only; reset(), setup() and the display-text connection are left to the callers.
// Null is ignored, and a duplicate is logged and refused, so a source appears at most once.
void KyMultiSourcePresenter::addSource(KySource* source)
{
    if (!source)
        return;
    if (m_sources.contains(KyReference<KySource>(source))) {
        const QString text = QStringLiteral("WARNING: source \"%1\" already added to presenter, project may be corrupt")
                                 .arg(source->getObjectText());
        if (KyProject* project = getProject())
            project->logMessage(text);
        else
            logMessage(text);
        return;
    }
    // A copy is extended and swapped in, because appending to m_sources directly would bypass the
    // mutex.
    QList<KyReference<KySource>> list = m_sources;
    list.append(KyReference<KySource>(source));
    assignSources(list);
}

void KyMultiSourcePresenter::clearSourceList()
{
    // This cuts every connection from these sources to the presenter, including
    // displayTextChanged, so callers that go on tracking must connect again.
    for (const KyReference<KySource>& s : qAsConst(m_sources))
        disconnect(s.data(), nullptr, this, nullptr);
    assignSources({});
}

void KyMultiSourcePresenter::connectSource(KySource* source)
{
    // Checked before reset(), so a null or already connected source does not interrupt the running
    // presenter.
    if (!source || m_sources.contains(KyReference<KySource>(source)))
        return;
    reset();
    addSource(source);
    setup();
}

// Names, icons and indexes are all built from compatibleSources(), so position i means the same
// source in the three lists.
QStringList KyMultiSourcePresenter::getSourceList() const
{
    QStringList list;
    const QList<KyReference<KySource>> sources = compatibleSources();
    for (const KyReference<KySource>& s : sources)
        list << s->getObjectText();
    return list;
}

QVariantList KyMultiSourcePresenter::getSourceIconList() const
{
    QVariantList list;
    const QList<KyReference<KySource>> sources = compatibleSources();
    for (const KyReference<KySource>& s : sources)
        list << QVariant::fromValue(s->getIcon());
    return list;
}

// Indexes follow the order of compatibleSources(), not that of selection: with A, B, C compatible
// and C, A selected, the result is 0, 2.
QVariantList KyMultiSourcePresenter::getSourceIndexList() const
{
    QVariantList list;
    const QList<KyReference<KySource>> sources = compatibleSources();
    for (int i = 0; i < sources.size(); ++i) {
        if (m_sources.contains(sources.at(i)))
            list << i;
    }
    return list;
}

void KyMultiSourcePresenter::setSourceIndexList(const QVariantList& indexes)
{
    reset();
    clearSourceList();
    const QList<KyReference<KySource>> sources = compatibleSources();
    for (const QVariant& v : indexes) {
        bool ok = false;
        const int i = v.toInt(&ok);
        // Unusable entries are dropped one by one: with three compatible sources, the indexes 0, 2
        // and 5 select the first and the third.
        if (ok && i >= 0 && i < sources.size())
            addSource(sources.at(i).data());
    }
    setup();
    // Clearing the list also cut the display-text tracking of those sources.
    if (m_tracksDisplayText)
        setupDisplayTextChangedSignal();
}

// --- KyPresenter ----------------------------------------------------------------

void KyMultiSourcePresenter::setupPresenter()
{
    // Remembered so that later rebuilds of the list, which cut the connections, know to restore
    // them.
    m_tracksDisplayText = true;
    setupDisplayTextChangedSignal();
}

void KyMultiSourcePresenter::setupDisplayTextChangedSignal()
{
    const QList<KyReference<KySource>> sources = compatibleSources();
    for (const KyReference<KySource>& s : sources) {
        // Every compatible source is tracked, not just the selected ones, because the property
        // lists them all by name. UniqueConnection lets this run repeatedly without one change
        // being reported several times.
        connect(s.data(), &KySource::displayTextChanged, this, &KyMultiSourcePresenter::onSourceDisplayTextChanged,
                Qt::UniqueConnection);
    }
}

bool KyMultiSourcePresenter::hasReferenceToSource(KyReference<KySource> source)
{
    return source && m_sources.contains(source);
}

// Unlike clearSourceList(), this leaves the signal connections in place, and no setup() follows.
void KyMultiSourcePresenter::removeSource()
{
    reset();
    assignSources({});
}

void KyMultiSourcePresenter::onSourceAdded(KySource*)
{
    setupDisplayTextChangedSignal();
    emit propertyChanged(QStringLiteral("sources"));
}

void KyMultiSourcePresenter::onComponentRemoved(KyComponent* component)
{
    KySource* source = qobject_cast<KySource*>(component);
    if (!source)
        return;
    setupDisplayTextChangedSignal();
    // Sent for unselected sources too, since the choices on offer change with any source.
    emit propertyChanged(QStringLiteral("sources"));
    if (!m_sources.contains(KyReference<KySource>(source)))
        return;
    // Copied first, because clearSourceList() empties m_sources. The remaining sources are added
    // back in their old order: A, B, C without B gives A, C.
    QList<KyReference<KySource>> rest = m_sources;
    reset();
    clearSourceList();
    rest.removeAll(KyReference<KySource>(source));
    for (const KyReference<KySource>& s : qAsConst(rest))
        addSource(s.data());
    setup();
    if (m_tracksDisplayText)
        setupDisplayTextChangedSignal();
}

void KyMultiSourcePresenter::onSourceDisplayTextChanged()
{
    emit propertyChanged(QStringLiteral("sources"));
}

// --- project file -----------------------------------------------------------------

void KyMultiSourcePresenter::save(QDomDocument& document, QDomElement& element)
{
    KyPresenter::save(document, element);
    for (const KyReference<KySource>& s : qAsConst(m_sources)) {
        QDomElement child = document.createElement(QStringLiteral("Source"));
        saveSource(s, document, child);
        element.appendChild(child);
    }
}

void KyMultiSourcePresenter::saveSource(KyReference<KySource> source, QDomDocument&, QDomElement& element)
{
    if (source)
        element.setAttribute(QStringLiteral("source_id"), QString::number(source->getObjectID()));
}

// Needs the project's sources to be there already, as the IDs are resolved at once. A child that
// cannot be resolved is skipped and the others still load.
void KyMultiSourcePresenter::delayLoad(QDomElement& element)
{
    KyPresenter::delayLoad(element);
    const QDomNodeList children = element.elementsByTagName(QStringLiteral("Source"));
    clearSourceList();
    for (int i = 0; i < children.size(); ++i) {
        QDomElement child = children.at(i).toElement();
        const KyReference<KySource> source = loadSource(child);
        if (source)
            addSource(source.data());
    }
    setup();
    if (m_tracksDisplayText)
        setupDisplayTextChangedSignal();
}

KyReference<KySource> KyMultiSourcePresenter::loadSource(QDomElement& element)
{
    const quint64 id = readObjectIdAttribute(element, QStringLiteral("source_id"));
    KyReference<KySource> source;
    KyProject* project = getProject();
    if (project && id != InvalidObjectID)
        source = project->getSourceMatching(id);
    // The raw attribute text is logged, so an ID that could not be parsed shows up as it was
    // written.
    if (!source)
        logMessage(QStringLiteral("PRESENTER(load) No source matching: %1").arg(element.attribute(QStringLiteral("source_id"))));
    return source;
}

// --- backtrace (dispatch thread) -------------------------------------------------

KyPresenter::BacktraceResult KyMultiSourcePresenter::dispatchBacktrace(int depth, KyPresenter* parent)
{
    const QList<KyReference<KySource>> sources = getSourceReferenceList();
    BacktraceResult result = BacktraceFinished;
    for (const KyReference<KySource>& s : qAsConst(sources)) {
        // With a parent given, a source is left out only if it has a valid relatedPresenterID and
        // no reference to that parent. Without a parent, all are served.
        const bool serve =
            !parent || s->hasReferenceTo(parent) || !s->property("relatedPresenterID").isValid();
        if (!serve)
            continue;
        // Depth counts backwards from the newest data: depth 3 asks for index -3.
        const KyReference<KyData> data = s->getData(-depth);
        const BacktraceResult answer = handleBacktraceData(s.data(), depth, data.data());
        // The lowest answer wins, so the result depends on the order of the enumerators.
        // BacktraceFinished remains when no source is served or none answers lower.
        if (answer < result)
            result = answer;
    }
    return result;
}
