/*
 * Binds one source to a KySAEFixedList model and shows that model in a scrollable widget. setup()
 * attaches the source to a worker thread, whose updateData signal leads to a repaint, and starts
 * the project's backtrace, which fills the model step by step through dispatchBacktrace(). The
 * seek position and the refresh flag pass between the GUI thread and the backtrace as atomics, and
 * layout or order changes that rebuild the model are made under its mutex. A change of database
 * goes through attachDBCComponent(), which clears the model and restarts the backtrace. Blocked
 * signals and collapsed frames are kept here by frame ID and are saved with the view options in
 * the project file.
 */
#include "kyfixedpresenter.h"

#include "kycandbcsearchfilter.h"

#include "kycandbc.h"
#include "kydbccomponent.h"
#include "kydbccomponentfactory.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"
#include "kydbcsignallistdialog.h"
#include "kydialogrunner.h"
#include "kyfixedpresenterdescriptor.h"
#include "kyfixedscrollarea.h"
#include "kyfixedwidget.h"
#include "kyfixedworkerthread.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kysaefixedlist.h"
#include "kysession.h"
#include "kyslavesource.h"
#include "kysource.h"
#include "kysystemutil.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutexLocker>
#include <QtWidgets/QAction>
#include <QtXml/QDomElement>

namespace {

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// A missing attribute reads as "0", and text that is no number gives 0 from toInt(), so both mean
// off.
bool readFlag(const QDomElement& element, const char* name)
{
    return element.attribute(QLatin1String(name), QStringLiteral("0")).toInt() != 0;
}

} // namespace

// The model, the action and the project's connections are in place before setup() runs, because
// setup() uses the model's database and starts a backtrace. With a null source setup() returns at
// once and the presenter stays unbound.
KyFixedPresenter::KyFixedPresenter(KyProject* project, const KyReference<KySource>& source)
    : KySingleSourcePresenter(project, source, QColor(255, 255, 255))
    , m_worker(new KyFixedWorkerThread(this))
    , m_model(new KySAEFixedList)
{
    m_model->getDBC()->attachProject(project);

    m_showStatisticsAction = new QAction(tr("Show statistics"), this);
    m_showStatisticsAction->setCheckable(true);
    connect(m_showStatisticsAction, &QAction::toggled, this, &KyFixedPresenter::onShowStatisticsToggled);

    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::SpinBox, QStringLiteral("backgroundTransparency"),
                                         tr("Transparency"), 0, 100, 1));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("dbcComponent"),
                                         tr("Database")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::SpinBox, QStringLiteral("maxBacktraceDepth"),
                                         tr("Max backtrace depth"), 50, 100000, 1));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox, QStringLiteral("showStatistics"),
                                         tr("Show statistics")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox,
                                         QStringLiteral("trackContentChanges"), tr("Track changes")));

    // dispatchBacktrace() emits this signal. The queued connection makes the slot run later in the
    // presenter's own thread, where the widget may be touched.
    connect(this, &KyFixedPresenter::queueRefreshSignal, this, &KyFixedPresenter::onRefreshSignal,
            Qt::QueuedConnection);
    connect(m_model.data(), &KySAEFixedList::newLogMessage, this, &KyComponent::newLogMessage);
    if (project) {
        connect(project, &KyProject::componentRemoved, this, &KyFixedPresenter::onComponentRemoved);
        connect(project, &KyProject::newDBCAdded, this, &KyFixedPresenter::onNewDBCAdded);
        connect(project, &KyProject::dbcReloaded, this, &KyFixedPresenter::onDBCReloaded);
        // Direct: seekDone() comes just before the project starts the
        // backtrace of the seek, so the position is handed over in time.
        connect(project, &KyProject::seekDone, this, &KyFixedPresenter::takeSeekPosition);
        connect(project, &KyProject::currentSessionChanged, this, &KyFixedPresenter::takeSeekPosition);
    }

    setup();

    // Queued for the same reason: the repaint must happen in the presenter's thread, not in the
    // worker's. The thread starts last, when its source is attached and this connection exists.
    connect(m_worker, &KyFixedWorkerThread::updateData, this, &KyFixedPresenter::updatePresenter,
            Qt::QueuedConnection);
    m_worker->start(QThread::InheritPriority);
}

// The order matters. The search filter can only be taken off while m_boundSource is still set, and
// the worker must have left its loop before it is deleted, since destroying a running QThread
// aborts the program. The view and the model go after the worker.
KyFixedPresenter::~KyFixedPresenter()
{
    removeSearchFilter();
    if (m_boundSource)
        m_worker->detachSource(m_boundSource.data());
    m_boundSource.reset();
    m_worker->quit();
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    m_blockedSignals.clear();
    m_collapsedFrames.clear();
    delete m_scrollArea.data();
    m_model.reset();
}

KyFixedPresenterDescriptor* KyFixedPresenter::descriptor()
{
    return KyFixedPresenterDescriptor::instance();
}

KySAEFixedList* KyFixedPresenter::getModel() const
{
    return m_model.data();
}

// --- Binding ---------------------------------------------------------------------

void KyFixedPresenter::setup()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    KyProject* project = getProject();
    // An ID that was already set is kept, because dbcCopyPath() builds the name of the database
    // copy from it.
    if (getObjectID() == InvalidObjectID && project)
        setObjectID(project->nextObjectID());
    // Remembers the source that the worker and the filter are attached to, so that later detaching
    // reaches this one even if getSource() has changed or become null by then.
    m_boundSource = source;
    m_worker->attachSource(source.data());
    // Searches of the source find frames by this trace's database too.
    m_searchFilter = new KyCANDBCSearchFilter(project, m_model->getDBC().data());
    source->addSearchFilter(m_searchFilter.data());
    connect(source.data(), &KySource::startSeek, this, &KyFixedPresenter::onStartSeek);
    connect(source.data(), &KySource::endSeek, this, &KyFixedPresenter::onEndSeek);
    if (project) {
        // Slave sources that refer to this presenter but still hang on another parent are moved to
        // the new source.
        for (const KyReference<KySlaveSource>& slave : project->getSlaveSourceList()) {
            if (slave->hasReferenceTo(this) && slave->getParentSource().data() != source.data())
                slave->setParentSource(source);
        }
        // The position must be stored before the backtrace starts, as dispatchBacktrace() reads
        // only the stored value.
        takeSeekPosition();
        project->startBacktraceUpdate();
    }
    refreshView();
    emit update(this);
}

void KyFixedPresenter::reset()
{
    const KyReference<KySource> source = getSource();
    // getSource() may already be null while an old source is still bound; the cleanup is needed
    // then as well.
    if (!source && !m_boundSource)
        return;
    // Stopped first, so that no backtrace adds rows while the source is detached and the model is
    // cleared.
    if (KyProject* project = getProject())
        project->stopBacktraceThread();
    removeSearchFilter();
    if (m_boundSource) {
        m_worker->detachSource(m_boundSource.data());
        disconnect(m_boundSource.data(), nullptr, this, nullptr);
        m_boundSource.reset();
    }
    m_model->clear();
}

void KyFixedPresenter::removeSearchFilter()
{
    // Needs m_boundSource, so callers run this before they reset it; otherwise the filter would
    // stay registered with the source. A second call does nothing.
    if (m_searchFilter && m_boundSource)
        m_boundSource->removeSearchFilter(m_searchFilter.data());
    m_searchFilter.reset();
}

void KyFixedPresenter::sourceRemoved()
{
    // Our own ties to the source are cut before the base class handles the removal.
    removeSearchFilter();
    if (m_boundSource) {
        m_worker->detachSource(m_boundSource.data());
        disconnect(m_boundSource.data(), nullptr, this, nullptr);
        m_boundSource.reset();
    }
    KySingleSourcePresenter::sourceRemoved();
    removeAllDisplayValues();
}

// --- Properties ----------------------------------------------------------------------

int KyFixedPresenter::getBackgroundTransparency() const
{
    // The alpha value as a percentage: 0 is fully see-through and 100 is opaque, so 255 * 100 /
    // 255 gives 100.
    return getBackgroundColor().alpha() * 100 / 255;
}

void KyFixedPresenter::setBackgroundTransparency(int value)
{
    QColor colour = getBackgroundColor();
    colour.setAlpha(value * 255 / 100);
    setBackgroundColor(colour);
}

KyReference<KyDBCComponent> KyFixedPresenter::getDBCComponent() const
{
    // The component is looked up by its ID on each call instead of being stored, so one that has
    // left the project's list gives an empty reference.
    if (m_dbcComponentId == NoComponent || !getProject())
        return {};
    for (const KyReference<KyDBCComponent>& component : getProject()->getNetworkDBCList()) {
        if (component->getObjectID() == m_dbcComponentId)
            return component;
    }
    return {};
}

int KyFixedPresenter::getDBCComponentIndex() const
{
    // Index 0 stands for the "<no database>" entry of getDBCComponentList(), so the component at
    // list position 2 has index 3. An ID that is not in the list also gives 0.
    if (m_dbcComponentId == NoComponent || !getProject())
        return 0;
    const QList<KyReference<KyDBCComponent>> list = getProject()->getNetworkDBCList();
    for (int k = 0; k < list.size(); ++k) {
        if (list.at(k)->getObjectID() == m_dbcComponentId)
            return k + 1;
    }
    return 0;
}

void KyFixedPresenter::setDBCComponentIndex(int index)
{
    KyDBCComponent* component = nullptr;
    const QList<KyReference<KyDBCComponent>> list =
        getProject() ? getProject()->getNetworkDBCList() : QList<KyReference<KyDBCComponent>>();
    // Undoes the shift by one: index 3 takes list entry 2. Index 0 and any value out of range
    // leave the pointer null, which detaches the database.
    if (index >= 1 && index <= list.size())
        component = list.at(index - 1).data();
    attachDBCComponent(component);
    refresh();
}

QStringList KyFixedPresenter::getDBCComponentList() const
{
    // The entries must keep the order of getNetworkDBCList() with one extra in front, since the
    // index functions count on it. getDBCComponentIconList() runs parallel to this list.
    QStringList names{QStringLiteral("<no database>")};
    if (getProject()) {
        for (const KyReference<KyDBCComponent>& component : getProject()->getNetworkDBCList())
            names << component->getObjectText();
    }
    return names;
}

QVariantList KyFixedPresenter::getDBCComponentIconList() const
{
    QVariantList icons{QIcon()};
    if (getProject()) {
        for (const KyReference<KyDBCComponent>& component : getProject()->getNetworkDBCList())
            icons << component->getIcon();
    }
    return icons;
}

bool KyFixedPresenter::getShowStatistics() const
{
    // The action's check mark is the only place this option is stored, so menu and property cannot
    // disagree.
    return m_showStatisticsAction->isChecked();
}

bool KyFixedPresenter::getTrackContentChanges() const
{
    return m_model->trackContentChanges;
}

void KyFixedPresenter::setTrackContentChanges(bool on)
{
    m_model->trackContentChanges = on;
    // A new backtrace fills the rows again under the new setting.
    if (getProject()) {
        takeSeekPosition();
        getProject()->startBacktraceUpdate();
    }
}

// --- Database ------------------------------------------------------------------------

void KyFixedPresenter::attachDBCComponent(KyDBCComponent* component)
{
    m_model->clear();
    KyProject* project = getProject();
    if (project)
        project->stopBacktraceThread();
    // The database is exchanged after the backtrace has been told to stop; refresh() at the end
    // starts a new one.
    m_model->setDBC(component);
    m_model->getDBC()->attachProject(project);
    // The filter was given the previous database when it was made, so it has to be pointed at the
    // new one for searches to match what the trace shows.
    if (m_searchFilter)
        m_searchFilter->setDBC(m_model->getDBC());
    m_dbcComponentId = component ? component->getObjectID() : NoComponent;
    if (project) {
        // Slave sources are invalidated first, then the children and triggers reconnect, and
        // removal comes last so that they have had their chance to do so.
        project->invalidateSlaveSourcesFor(this);
        for (const KyReference<KyPresenter>& child : getChildList())
            child->reconnectSourceSignal();
        project->reconnectTriggerSlaveSources(this);
        project->removeInvalidSlaveSources();
    }
    revalidateDisplayValues();
    refresh();
}

void KyFixedPresenter::loadDBC(const QString& filePath, const QDomElement& element)
{
    KyProject* project = getProject();
    if (!project)
        return;
    KyReference<KyDBCComponent> component;
    // A stored ID takes precedence and the path is then not searched in the project. Only elements
    // without an ID are matched by file path.
    if (element.hasAttribute(QStringLiteral("dbc_component_id"))) {
        m_dbcComponentId = element.attribute(QStringLiteral("dbc_component_id")).toULongLong();
        component = project->getDBCComponentById(m_dbcComponentId);
    } else {
        component = project->getDBCComponentByFilePath(filePath);
    }
    // The project does not have the database yet, so it is created from the file, with the copy
    // written by saveDBCCopy() as fallback, and added to the project.
    if (!component) {
        const QString fallback = dbcCopyPath();
        KyDBCComponent* created = KyDBCComponentFactory::instance()->createFromFile(project, filePath, fallback);
        if (created) {
            component = created;
            project->addDBC(created);
        }
    }
    // This also corrects m_dbcComponentId: if the file named ID 7 but the new component has ID 12,
    // 12 is stored. If nothing could be loaded, a null component resets it to NoComponent.
    attachDBCComponent(component.data());
}

QString KyFixedPresenter::dbcCopyPath() const
{
    // For object ID 42 the path is dbc/__can_fixed_42.dbc below the project's directory, so
    // presenters with different IDs do not overwrite each other's copy. Without a project the path
    // is empty, and saveDBCCopy() then does nothing.
    if (!getProject())
        return QString();
    return getProject()->getDirectory() + QDir::separator() + QStringLiteral("dbc") + QDir::separator()
        + QStringLiteral("__can_fixed_%1.dbc").arg(getObjectID());
}

void KyFixedPresenter::saveDBCCopy(const QString& filePath) const
{
    const QString copy = dbcCopyPath();
    // A database file that no longer exists leaves the earlier copy untouched.
    if (copy.isEmpty() || !QFileInfo::exists(filePath))
        return;
    // The trace may be using the copy itself, which then needs no copying. canonicalFilePath() is
    // empty for a missing file, so a copy that does not exist yet never compares equal here.
    if (QFileInfo(filePath).canonicalFilePath() == QFileInfo(copy).canonicalFilePath())
        return;
    QDir().mkpath(QFileInfo(copy).absolutePath());
    // Written beside and renamed, so a failed copy never leaves half a file.
    const QString part = copy + QStringLiteral(".part");
    // QFile::copy() does not overwrite, so a leftover part file would make it fail.
    QFile::remove(part);
    if (!QFile::copy(filePath, part))
        return;
    // QFile::rename() does not replace an existing file either, so the old copy is removed first,
    // and only once the new one is complete.
    QFile::remove(copy);
    QFile::rename(part, copy);
}

void KyFixedPresenter::onNewDBCAdded()
{
    emit propertyChanged(QStringLiteral("dbcComponent"));
}

void KyFixedPresenter::onDBCReloaded(KyDBCComponent* component)
{
    // Attached again although the ID is the same, so that the model drops what it built from the
    // old content.
    if (component && component->getObjectID() == m_dbcComponentId)
        attachDBCComponent(component);
}

void KyFixedPresenter::onComponentRemoved(KyComponent* component)
{
    if (!component)
        return;
    if (m_dbcComponentId != NoComponent && component->getObjectID() == m_dbcComponentId) {
        attachDBCComponent(nullptr);
        emit propertyChanged(QStringLiteral("dbcComponent"));
    }
    if (m_widget)
        m_valueDisplays.remove(component->getObjectID());
}

// --- Blocked signals and collapsed frames ----------------------------------------------

bool KyFixedPresenter::getBlockedSignals(quint32 frameId, QHash<quint32, KyReference<KyDBCSignal>>* blocked) const
{
    // m_blockedSignals knows three states for a frame ID: no entry means nothing is blocked, an
    // empty set means the whole frame is blocked, and a filled set blocks just the signals in it.
    // A true result with an empty hash therefore stands for the whole frame. The out parameter may
    // be null.
    auto it = m_blockedSignals.constFind(frameId);
    if (it == m_blockedSignals.constEnd())
        return false;
    if (blocked)
        *blocked = it.value();
    return true;
}

void KyFixedPresenter::blockSignal(quint32 frameId, KyDBCSignal* signal)
{
    refreshView();
    // A null signal blocks the whole frame: the empty set replaces any single signals blocked
    // before.
    if (signal)
        m_blockedSignals[frameId].insert(signal->getObjectID(), KyReference<KyDBCSignal>(signal));
    else
        m_blockedSignals.insert(frameId, {});
}

void KyFixedPresenter::passSignal(quint32 frameId, KyDBCSignal* signal)
{
    refreshView();
    // A null signal lifts every block of the frame, whole or partial.
    if (!signal) {
        m_blockedSignals.remove(frameId);
        return;
    }
    auto it = m_blockedSignals.find(frameId);
    if (it == m_blockedSignals.end())
        return;
    if (!it->isEmpty()) {
        it->remove(signal->getObjectID());
    } else {
        // The whole frame is blocked and one signal is to pass, so the block is spelled out as all
        // the other signals. With signals A, B and C, passing B leaves A and C. A frame without a
        // message in the database has no signals to list and stays blocked.
        KyReference<KyDBCMessage> message = m_model->getDBC()->getMessage(frameId);
        if (!message)
            return;
        QHash<quint32, KyReference<KyDBCSignal>> rest;
        for (int k = 0; k < message->getSignalCount(); ++k) {
            KyReference<KyDBCSignal> other = message->getSignal(k);
            if (other.data() != signal)
                rest.insert(other->getObjectID(), other);
        }
        *it = rest;
    }
    // An empty set would mean that the whole frame is blocked, so the entry has to go. This
    // happens when the last blocked signal passes, or when the message has just one signal.
    if (it->isEmpty())
        m_blockedSignals.erase(it);
}

bool KyFixedPresenter::isSignalBlocked(quint32 frameId, const KyDBCSignal* signal)
{
    auto it = m_blockedSignals.constFind(frameId);
    if (it == m_blockedSignals.constEnd())
        return false;
    if (it->isEmpty())
        return true;
    // A null signal asks about the frame as a whole, which a partial block does not cover.
    return signal && it->contains(signal->getObjectID());
}

void KyFixedPresenter::setSignalBlocked(quint32 frameId, KyDBCSignal* signal, bool blocked)
{
    if (blocked)
        blockSignal(frameId, signal);
    else
        passSignal(frameId, signal);
}

void KyFixedPresenter::clearAllFilters()
{
    refreshView();
    m_blockedSignals.clear();
}

void KyFixedPresenter::pickSignalFromDBC()
{
    KyDBCSignalListDialog dialog(m_model->getDBC().data(), KySystemUtil::getApplicationTopLevelWindow(), this);
    if (m_widget)
        connect(&dialog, &KyDBCSignalListDialog::showContextMenuFor, m_widget.data(), &KyFixedWidget::showContextMenuFor);
    KyDialogRunner::exec(&dialog);
}

void KyFixedPresenter::filterAllDBCFrames()
{
    // Gives each message of the database an empty set, which blocks it whole and replaces a
    // partial block. Frames the database does not know are not affected.
    refreshView();
    for (quint32 id : m_model->getDBC()->getMessageIDList())
        m_blockedSignals.insert(id, {});
}

void KyFixedPresenter::toggleFrameCollapse(quint32 frameId)
{
    // remove() returns false when the ID was not in the set, that is, when the frame was expanded.
    if (!m_collapsedFrames.remove(frameId))
        m_collapsedFrames.insert(frameId);
}

void KyFixedPresenter::collapseFrame(quint32 frameId)
{
    m_collapsedFrames.insert(frameId);
}

void KyFixedPresenter::expandAllItems()
{
    m_collapsedFrames.clear();
    if (m_widget)
        m_widget->update();
}

// --- View options and ordering ---------------------------------------------------------

void KyFixedPresenter::setAlwaysShowID(bool on)
{
    if (on == m_alwaysShowID)
        return;
    m_alwaysShowID = on;
    {
        // Width and rebuild change under one lock, so a thread that takes the mutex never finds
        // the new width with the old rows. The scope releases it before the repaint is requested.
        QMutexLocker locker(m_model->getMutex());
        const int width = on ? 11 : 0;
        if (m_model->idWidth != width) {
            m_model->idWidth = width;
            m_model->rebuild();
        }
    }
    refreshView();
}

void KyFixedPresenter::setShowLongSignalNames(bool on)
{
    {
        QMutexLocker locker(m_model->getMutex());
        // The option is stored in the model, so it is also compared under the lock. The rebuild is
        // skipped when nothing changes.
        if (m_model->showLongSignalNames != on) {
            m_model->showLongSignalNames = on;
            m_model->rebuild();
        }
    }
    refreshView();
}

void KyFixedPresenter::setShowSignalBitPosition(bool on)
{
    if (on == m_showSignalBitPosition)
        return;
    // Kept in the presenter and not in the model, so a repaint is enough.
    m_showSignalBitPosition = on;
    refreshView();
}

void KyFixedPresenter::setFilterUnmappedFrames(bool on)
{
    if (on == m_filterUnmappedFrames)
        return;
    m_filterUnmappedFrames = on;
    refreshView();
}

void KyFixedPresenter::setShowFlagsColumn(bool on)
{
    if (on == m_showFlagsColumn)
        return;
    m_showFlagsColumn = on;
    refreshView();
}

void KyFixedPresenter::setReverseOrder(bool on)
{
    m_model->reverseOrder = on;
    refreshView();
}

void KyFixedPresenter::applyOrder(bool on, void (KySAEFixedList::*order)())
{
    // The four orders are one exclusive group in the view: only the newly
    // checked one acts.
    if (!on)
        return;
    {
        QMutexLocker locker(m_model->getMutex());
        (m_model.data()->*order)();
    }
    refreshView();
}

void KyFixedPresenter::setOrderByID(bool on)
{
    applyOrder(on, &KySAEFixedList::setOrderByID);
}

void KyFixedPresenter::setOrderByTime(bool on)
{
    applyOrder(on, &KySAEFixedList::setOrderByTime);
}

void KyFixedPresenter::setOrderByInterval(bool on)
{
    applyOrder(on, &KySAEFixedList::setOrderByInterval);
}

void KyFixedPresenter::setOrderByAverageInterval(bool on)
{
    applyOrder(on, &KySAEFixedList::setOrderByAverageInterval);
}

void KyFixedPresenter::setShowStatistics(bool on)
{
    // setChecked() emits toggled, and onShowStatisticsToggled() then repaints and reports the
    // property. A click on the action takes the same path.
    if (m_showStatisticsAction->isChecked() != on)
        m_showStatisticsAction->setChecked(on);
}

void KyFixedPresenter::onShowStatisticsToggled(bool)
{
    refreshView();
    emit propertyChanged(QStringLiteral("showStatistics"));
}

void KyFixedPresenter::ensureVisible(int x, int y)
{
    if (m_scrollArea)
        m_scrollArea->ensureVisible(x, y, 50, 50);
}

void KyFixedPresenter::setHighlightedText(const QString& text, Qt::CaseSensitivity caseSensitivity)
{
    if (m_widget)
        m_widget->setHighlightedText(text, caseSensitivity);
}


// --- Refresh, seeking and backtrace -------------------------------------------------------

void KyFixedPresenter::refreshView()
{
    // Without a widget there is nothing to repaint, so the setters and load() also work before the
    // view is created.
    if (m_widget)
        m_widget->requestUpdate();
}

void KyFixedPresenter::refresh()
{
    if (getProject()) {
        takeSeekPosition();
        getProject()->startBacktraceUpdate();
    }
    refreshView();
}

void KyFixedPresenter::clear()
{
    m_model->clear();
    refreshView();
}

void KyFixedPresenter::updatePresenter()
{
    // Updates from the worker are not painted while a seek is running.
    if (!m_seeking)
        refreshView();
}

void KyFixedPresenter::onRefreshSignal()
{
    // Cleared before the repaint is requested, so a backtrace step that comes after this point can
    // queue a new signal and its row is not left unpainted.
    m_refreshPending.fetchAndStoreOrdered(0);
    refreshView();
}

void KyFixedPresenter::onStartSeek()
{
    // Repeated start signals are ignored. The update makes the title show "(Seeking)", which
    // getObjectText() adds.
    if (!m_seeking) {
        m_seeking = true;
        emit update(this);
    }
}

void KyFixedPresenter::takeSeekPosition()
{
    // Reads the session here and publishes the position with storeRelease(); dispatchBacktrace()
    // picks it up with loadAcquire() and so never has to touch the session.
    KyProject* project = getProject();
    if (!project)
        return;
    // Without a session the position of the last one stays.
    if (KySession* session = project->getCurrentSession())
        m_seekPosition.storeRelease(session->getPlayPositionInUs());
}

void KyFixedPresenter::onEndSeek()
{
    takeSeekPosition();
    m_seeking = false;
    emit update(this);
}

KyPresenter::BacktraceResult KyFixedPresenter::dispatchBacktrace(int step, KyPresenter*)
{
    // Handles one step of the walk back through the source. The local reference holds the source
    // for the length of the step, and an unbound presenter ends the backtrace at once.
    const KyReference<KySource> source = getSource();
    if (!source)
        return BacktraceFinished;
    // The project and its sessions belong to the GUI thread: the position
    // the seek ended at was handed over there (takeSeekPosition) before the
    // project started this backtrace.
    if (step == 0)
        m_model->resetValues();
    BacktraceResult result;
    // Step 0 asks for index 0, step 3 for index -3, so growing steps reach further back.
    const KyReference<KyData> data = source->getData(-step);
    if (data && KySAEData::isSAEData(data.data())) {
        m_model->addBacktraceFrame(source, step, KyReference<KySAEData>(static_cast<KySAEData*>(data.data())),
                                   m_seekPosition.loadAcquire());
        // The step that equals the limit is still handled: a depth of 50 covers steps 0 to 50,
        // which is 51 entries.
        result = step >= m_maxBacktraceDepth ? BacktraceSatisfied : BacktraceContinue;
    } else if (data) {
        // Not a frame (a marker of the log): nothing to show, look further back.
        result = step >= m_maxBacktraceDepth ? BacktraceSatisfied : BacktraceContinue;
    } else {
        // The source has no entry this far back, so the walk is complete and the model is told
        // where it ended.
        m_model->finishBacktrace(source, step);
        m_model->removeRowsAfter(m_seekPosition.loadAcquire());
        result = BacktraceFinished;
    }
    // Only the step that turns the flag from 0 to 1 emits. Thousands of steps before the GUI
    // thread gets round to onRefreshSignal() thus queue a single repaint.
    if (m_refreshPending.testAndSetOrdered(0, 1))
        emit queueRefreshSignal();
    return result;
}

// --- View and title ---------------------------------------------------------------------

QObject* KyFixedPresenter::createPresenterWidget()
{
    resolveDisplayPresenters();
    auto* widget = new KyFixedWidget(this);
    // The view can also be deleted from outside, for example with its parent window; the slot then
    // clears both pointers.
    connect(widget, &QObject::destroyed, this, &KyFixedPresenter::onPresenterWidgetDestroyed);
    auto* scrollArea = new KyFixedScrollArea(widget);
    scrollArea->setProperty("presenterBackgroundSet", true);
    m_widget = widget;
    m_scrollArea = scrollArea;
    return scrollArea;
}

void KyFixedPresenter::disposePresenterWidget()
{
    delete m_scrollArea.data();
    m_scrollArea = nullptr;
    m_widget = nullptr;
}

void KyFixedPresenter::onPresenterWidgetDestroyed()
{
    m_scrollArea = nullptr;
    m_widget = nullptr;
}

const QString KyFixedPresenter::getObjectText()
{
    QString text = formatObjectText("Fixed Trace");
    const KyReference<KySource> source = getSource();
    if (source)
        text += QStringLiteral(" - ") + source->getDisplayText();
    if (m_seeking)
        text += QStringLiteral(" (Seeking)");
    return text;
}

QIcon KyFixedPresenter::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/can-fixed.png"));
}

QList<QAction*> KyFixedPresenter::actions(QWidget* parent)
{
    QList<QAction*> list = KySingleSourcePresenter::actions(parent);
    list << m_showStatisticsAction;
    return list;
}

KyPresenterDescriptor* KyFixedPresenter::getDescriptor()
{
    return descriptor();
}

// --- Project file ------------------------------------------------------------------------

void KyFixedPresenter::save(QDomDocument& document, QDomElement& element)
{
    KySingleSourcePresenter::save(document, element);
    const KyReference<KyDBCComponent> component = getDBCComponent();
    if (component) {
        // Relative to the project's directory when the file lies in it, so
        // that a copied or moved project keeps its database.
        QString path = component->getFilePath();
        if (getProject()) {
            // A result such as ../y.dbc lies outside the project's directory and an absolute one
            // could not be made relative; in both cases the full path is stored. dbc/x.dbc is
            // stored as it is.
            const QString relative = getProject()->pathInProjectFile(path);
            if (!relative.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(relative))
                path = relative;
        }
        element.setAttribute(QStringLiteral("dbc_file"), path);
        element.setAttribute(QStringLiteral("dbc_component_id"), QString::number(component->getObjectID()));
        // Puts the copy in place that loadDBC() falls back on.
        saveDBCCopy(component->getFilePath());
    }
    element.setAttribute(QStringLiteral("show_statistics"), flag(getShowStatistics()));
    element.setAttribute(QStringLiteral("always_show_id"), flag(m_alwaysShowID));
    element.setAttribute(QStringLiteral("show_long_signal_names"), flag(m_model->showLongSignalNames));
    element.setAttribute(QStringLiteral("show_signal_bit_position"), flag(m_showSignalBitPosition));
    element.setAttribute(QStringLiteral("filter_unmapped_frames"), flag(m_filterUnmappedFrames));
    element.setAttribute(QStringLiteral("bg_transparency"), QString::number(getBackgroundTransparency()));
    element.setAttribute(QStringLiteral("max_backtrace_depth"), QString::number(m_maxBacktraceDepth));
    element.setAttribute(QStringLiteral("show_flags_column"), flag(m_showFlagsColumn));
    element.setAttribute(QStringLiteral("track_content_changes"), flag(m_model->trackContentChanges));

    // A frame that is blocked whole has an empty set and becomes a Filter element without Signal
    // children, which load() turns back into an empty set. Signals are written by name, because
    // load() looks them up by name in the database.
    for (auto it = m_blockedSignals.constBegin(); it != m_blockedSignals.constEnd(); ++it) {
        QDomElement filter = document.createElement(QStringLiteral("Filter"));
        filter.setAttribute(QStringLiteral("frame_id"), QString::number(it.key()));
        for (const KyReference<KyDBCSignal>& signal : it.value()) {
            QDomElement child = document.createElement(QStringLiteral("Signal"));
            child.setAttribute(QStringLiteral("name"), signal->getName());
            filter.appendChild(child);
        }
        element.appendChild(filter);
    }
    for (quint32 id : m_collapsedFrames) {
        QDomElement collapse = document.createElement(QStringLiteral("FrameCollapse"));
        collapse.setAttribute(QStringLiteral("frame_id"), QString::number(id));
        element.appendChild(collapse);
    }
    saveSignalView(document, element);
}

void KyFixedPresenter::load(QDomElement& element)
{
    KySingleSourcePresenter::load(element);
    const QString dbcFile = element.attribute(QStringLiteral("dbc_file"));
    if (!dbcFile.isEmpty()) {
        // The reverse of save(): a relative path is taken from the project's present directory.
        const QString path = getProject() && QDir::isRelativePath(dbcFile)
            ? QDir::cleanPath(QDir(getProject()->getDirectory()).absoluteFilePath(dbcFile))
            : dbcFile;
        // Has to come before the filters are read, since their signal names are looked up in this
        // database.
        loadDBC(path, element);
    }
    setShowStatistics(readFlag(element, "show_statistics"));
    setAlwaysShowID(readFlag(element, "always_show_id"));
    setShowLongSignalNames(readFlag(element, "show_long_signal_names"));
    setShowSignalBitPosition(readFlag(element, "show_signal_bit_position"));
    setFilterUnmappedFrames(readFlag(element, "filter_unmapped_frames"));
    // Without the attribute the background is opaque.
    setBackgroundTransparency(element.attribute(QStringLiteral("bg_transparency"), QStringLiteral("100")).toInt());
    // Set before setTrackContentChanges() below, which starts a backtrace that should already use
    // this depth.
    m_maxBacktraceDepth = element.attribute(QStringLiteral("max_backtrace_depth"), QStringLiteral("100000")).toInt();
    setShowFlagsColumn(readFlag(element, "show_flags_column"));
    setTrackContentChanges(readFlag(element, "track_content_changes"));

    m_blockedSignals.clear();
    m_collapsedFrames.clear();
    // Fetched only now, as loadDBC() may have exchanged the model's database.
    const KyReference<KyCANDBC> dbc = m_model->getDBC();
    const QDomNodeList filters = element.elementsByTagName(QStringLiteral("Filter"));
    for (int k = 0; k < filters.size(); ++k) {
        const QDomElement filter = filters.at(k).toElement();
        const quint32 id = filter.attribute(QStringLiteral("frame_id")).toUInt();
        QHash<quint32, KyReference<KyDBCSignal>> set;
        for (QDomElement child = filter.firstChildElement(QStringLiteral("Signal")); !child.isNull();
             child = child.nextSiblingElement(QStringLiteral("Signal"))) {
            KyReference<KyDBCSignal> signal = dbc->getSignalMatching(id, child.attribute(QStringLiteral("name")));
            if (signal)
                set.insert(signal->getObjectID(), signal);
        }
        m_blockedSignals.insert(id, set);
    }
    const QDomNodeList collapses = element.elementsByTagName(QStringLiteral("FrameCollapse"));
    for (int k = 0; k < collapses.size(); ++k)
        m_collapsedFrames.insert(collapses.at(k).toElement().attribute(QStringLiteral("frame_id")).toUInt());
    loadSignalView(element);
}
