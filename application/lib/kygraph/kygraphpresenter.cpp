// Graph presenter: construction, dispatchers, window, repaint pacing and the
// project's states. GUI thread unless noted.
#include "kygraphpresenter.h"

#include "kygrapheventdispatcher.h"
#include "kygraphoverviewdispatcher.h"
#include "kygraphpresenterdescriptor.h"
#include "kygraphrealtimedispatcher.h"
#include "kygraphscalewidget.h"
#include "kygraphsearchresultdispatcher.h"
#include "kygraphwidget.h"
#include "kydata.h"
#include "kypropertydescriptor.h"
#include "kysession.h"
#include "kyslavesource.h"
#include "kysinglesourcepresenter.h"
#include "kysource.h"
#include "kytimer.h"

#include <QtGui/QIcon>
#include <QtWidgets/QAction>
#include <QtWidgets/QHBoxLayout>

#include <qwt_plot_grid.h>

// Shows the values of several sources as curves in one plot, either live or as an overview of a
// whole session. setup() gives each source a dispatcher of the kind the current mode asks for, and
// reset() drops them again, so a change of mode or sources runs reset() and then setup(). Repaint
// requests, including those from worker threads, are merged into one queued signal and then paced
// by refresh() and the update timer. Project states switch that timer between single delayed
// repaints and steady ticking, and replace the overview by the live view while the project is
// active.
KyGraphPresenter::KyGraphPresenter(KyProject* project, KyPresenter* parent,
                                   const QList<KyReference<KySource>>& sources)
    : KyMultiSourcePresenter(project, sources, QColor())
    , m_updateClock(new KyTimer)
{
    setParentPresenter(parent);

    m_updateTimer.setSingleShot(true);
    m_updateTimer.setTimerType(Qt::PreciseTimer);
    m_updateTimer.setInterval(60);
    connect(&m_updateTimer, &QTimer::timeout, this, &KyGraphPresenter::onUpdateTimeout);
    m_regenerateTimer.setSingleShot(true);
    connect(&m_regenerateTimer, &QTimer::timeout, this, &KyGraphPresenter::onRegenerateOverviewData);

    const bool idle = project && project->getCurrentState() == KyProject::Idle;
    m_exportToPdfAction = new QAction(tr("Export to PDF"), this);
    m_exportToPdfAction->setEnabled(idle);
    connect(m_exportToPdfAction, &QAction::triggered, this, &KyGraphPresenter::onExportToPDFAction);
    m_regenerateOverviewAction = new QAction(tr("Re-generate overview"), this);
    // idle is false without a project, so the short circuit also guards the pointer.
    m_regenerateOverviewAction->setEnabled(idle && project->getCurrentSession());
    connect(m_regenerateOverviewAction, &QAction::triggered, this, &KyGraphPresenter::onRegenerateOverviewData);

    // No window exists yet: this creates the dispatchers, and createPresenterWidget() builds the
    // plot again once there is a widget.
    setup();

    if (project) {
        connect(project, &KyProject::componentRemoved, this, &KyGraphPresenter::onComponentRemoved);
        connect(project, &KyProject::stateChanged, this, &KyGraphPresenter::onStateChange);
        connect(project, &KyProject::recordBreak, this, &KyGraphPresenter::onBreakRecord);
        connect(project, &KyProject::dataSelected, this, &KyGraphPresenter::onDataSelected);
        connect(project, &KyProject::clearSelection, this, &KyGraphPresenter::onClearSelection);
        connect(project, &KyProject::currentSessionChanged, this, &KyGraphPresenter::onSessionChanged);
        connect(project, &KyProject::sessionRangeChanged, this, &KyGraphPresenter::onSessionChanged);
    }
    connect(this, &KyComponent::deleteComponent, this, &KyGraphPresenter::onDeleteMe);
    // Queued on purpose: requestRefresh() may emit from a loader thread, and the slot has to run
    // in the event loop of the presenter's own thread.
    connect(this, &KyGraphPresenter::queueRefreshSignal, this, &KyGraphPresenter::onRefreshSignal,
            Qt::QueuedConnection);

    using P = KyPropertyDescriptor;
    addProperty(new P(this, P::Choice, QStringLiteral("graphMode"), tr("Mode")));
    addProperty(new P(this, P::SpinBox, QStringLiteral("maximumNumberOfSamples"), tr("Max samples"), 50, 1000000, 1));
    addProperty(new P(this, P::SpinBox, QStringLiteral("updateTime"), tr("Update times(ms)"), 5, 5000, 1));
    addProperty(new P(this, P::SpinBox, QStringLiteral("maxTimeRange"), tr("Max range(ms)"), 1000, 500000, 1));
    addProperty(new P(this, P::Choice, QStringLiteral("colorTheme"), tr("Color")));
    addProperty(new P(this, P::CheckBox, QStringLiteral("showLegend"), tr("Show legend")));
    addProperty(new P(this, P::CheckBox, QStringLiteral("showYAxis"), tr("Show Y-axis")));
    addProperty(new P(this, P::CheckBox, QStringLiteral("groupYAxis"), tr("Group Y-axis")));
    addProperty(new P(this, P::DoubleSpinBox, QStringLiteral("fontSize"), tr("Font size"), 2.0, 20.0, 0.5));
}

KyGraphPresenter::~KyGraphPresenter()
{
    if (m_presenterWidget)
        disconnect(m_graphWidget.data(), nullptr, this, nullptr);
    delete m_presenterWidget.data();
    m_dispatchers.clear();
    m_searchResultDispatcher.reset();
}

QIcon KyGraphPresenter::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/graph.png"));
}

KyPresenterDescriptor* KyGraphPresenter::getDescriptor()
{
    return KyGraphPresenterDescriptor::instance();
}

QList<QAction*> KyGraphPresenter::actions(QWidget* parent)
{
    QList<QAction*> list = KyMultiSourcePresenter::actions(parent);
    list << m_exportToPdfAction;
    // While a running project has the overview suspended, the mode is real-time, so the action is
    // missing from the list then.
    if (m_graphMode == OverviewMode)
        list << m_regenerateOverviewAction;
    return list;
}

QList<KyReference<KyComponent>> KyGraphPresenter::getRelatedComponentList() const
{
    return m_relatedPresenters;
}

QwtPlot* KyGraphPresenter::getPlot() const
{
    return m_graphWidget.data();
}

QStringList KyGraphPresenter::graphModeList()
{
    return { tr("Real-time mode"), tr("Overview mode") };
}

// --- Properties --------------------------------------------------------------

void KyGraphPresenter::setGraphMode(int mode)
{
    if (mode == m_graphMode)
        return;
    // The mode must be stored before setup(), which picks the kind of dispatcher by it.
    m_graphMode = mode;
    emit propertyChanged(QStringLiteral("maxTimeRange"));
    reset();
    setup();
}

void KyGraphPresenter::setMaximumNumberOfSamples(int n)
{
    if (n == maximumNumberOfSamples())
        return;
    m_maximumNumberOfSamples.store(n, std::memory_order_relaxed);
    // Each change restarts the single-shot timer, so a series of edits leads to one regeneration:
    // changes at 0, 500 and 1000 ms give a single run at 2800 ms. Whether the mode and project
    // state still allow it is checked when the timer fires.
    m_regenerateTimer.start(1800);
}

void KyGraphPresenter::setUpdateTime(int ms)
{
    m_updateTime = ms;
    // Moves a pending delayed repaint to the new interval. With 200 ms, the next update time is
    // set to now + 200000 µs, so refresh() finds itself too early and starts the timer again with
    // 200 ms. A repeating timer needs no more than the setInterval() below.
    if (m_updateTimer.isActive() && m_updateTimer.isSingleShot()) {
        m_updateTimer.stop();
        m_nextUpdateInUs = m_updateClock->elapsedInUs() + qint64(ms) * 1000;
        refresh();
    }
    m_updateTimer.setInterval(ms);
}

void KyGraphPresenter::setMaxTimeRangeInMs(int ms)
{
    // Taken in milliseconds but kept in microseconds, the unit of the other times used in
    // updateTimeWindow().
    m_maxTimeRange = qint64(ms) * 1000;
    updateTimeWindow(m_currentTimeInUs);
}

void KyGraphPresenter::setFollowCursor(bool on)
{
    if (on == m_followCursor)
        return;
    m_followCursor = on;
    refresh();
}

// --- Dispatchers ---------------------------------------------------------------

KyReference<KyGraphEventDispatcher> KyGraphPresenter::getDispatcher(KySource* source) const
{
    return m_dispatchers.value(source);
}

QList<KyReference<KyGraphEventDispatcher>> KyGraphPresenter::dispatchersInOrder() const
{
    QList<KyReference<KyGraphEventDispatcher>> list;
    // Goes by the source list, not by the map, whose order says nothing about the order of the
    // signals.
    for (const KyReference<KySource>& s : getSourceReferenceList()) {
        const KyReference<KyGraphEventDispatcher> d = m_dispatchers.value(s.data());
        if (d)
            list << d;
    }
    return list;
}

void KyGraphPresenter::setup()
{
    struct Range { double minimum; double maximum; };
    QHash<QString, Range> unitRanges;
    const QList<KyReference<KySource>> sources = getSourceReferenceList();
    // First pass: the common range of a unit is known only after the defaults of all its sources
    // were seen, so no dispatcher's range is changed yet. Two sources in V with 0 to 5 and -10 to
    // 10 give -10 to 10 for both.
    for (const KyReference<KySource>& s : sources) {
        KyReference<KyGraphEventDispatcher> d;
        if (m_graphMode != RealtimeMode)
            d = new KyGraphOverviewDispatcher(this, s.data());
        else
            d = new KyGraphRealtimeDispatcher(this, s.data());
        m_dispatchers.insert(s.data(), d);
        const QString unit = s->property("unit").toString();
        auto it = unitRanges.find(unit);
        if (it == unitRanges.end()) {
            unitRanges.insert(unit, { d->getDefaultMinimum(), d->getDefaultMaximum() });
        } else {
            it->minimum = qMin(it->minimum, d->getDefaultMinimum());
            it->maximum = qMax(it->maximum, d->getDefaultMaximum());
        }
    }

    QHash<qint64, QHash<QString, QString>> settings;
    KyProject* project = getProject();
    for (const KyReference<KySource>& s : sources) {
        KyGraphEventDispatcher* d = m_dispatchers.value(s.data()).data();
        if (!d)
            continue;
        if (m_groupYAxis) {
            const Range r = unitRanges.value(s->property("unit").toString());
            // Each bound is set only if it stays on the right side of the other one, so a default
            // range never becomes empty or reversed here. The maximum is compared with the minimum
            // that may just have been set.
            if (r.minimum < d->getDefaultMaximum())
                d->setDefaultMinimum(r.minimum);
            if (r.maximum > d->getDefaultMinimum())
                d->setDefaultMaximum(r.maximum);
        } else {
            d->readDefaultRange();
        }
        // Comes before the saved settings below, so that a stored maximum or minimum has the last
        // word.
        d->resetRange();
        const qint64 id = qint64(s->getObjectID());
        const QHash<QString, QString> entry = m_signalSettings.value(id);
        bool ok = false;
        const QString maximum = entry.value(QStringLiteral("maximum"));
        double v = maximum.toDouble(&ok);
        // Text that is not a number leaves ok false and the range as it is; without the check it
        // would be applied as 0.
        if (!maximum.isEmpty() && ok)
            d->setMaximum(v);
        const QString minimum = entry.value(QStringLiteral("minimum"));
        v = minimum.toDouble(&ok);
        if (!minimum.isEmpty() && ok)
            d->setMinimum(v);
        settings.insert(id, entry);

        const QVariant related = s->property("relatedPresenterID");
        if (project && related.isValid()) {
            const KyReference<KyPresenter> p = project->getPresenterMatching(related.toULongLong());
            // The parent is left out, and a presenter shared by several sources is listed once.
            if (p && p.data() != getParentPresenter()) {
                const KyReference<KyComponent> c(p.data());
                if (!m_relatedPresenters.contains(c))
                    m_relatedPresenters.append(c);
            }
        }
    }
    // Keeps just the entries of the current sources. A source that is not in the list when setup()
    // runs loses its saved range.
    m_signalSettings = settings;

    rebuildPlot();
    refresh();
    // Comes last because the backtrace data arrives in handleBacktraceData(), which needs the
    // dispatchers to be in place.
    if (project)
        project->startBacktraceUpdate();
}

void KyGraphPresenter::reset()
{
    // The backtrace is stopped before the map is emptied, since handleBacktraceData() looks up its
    // dispatcher there.
    if (KyProject* project = getProject())
        project->stopBacktraceThread();
    m_relatedPresenters.clear();
    m_dispatchers.clear();
    if (m_searchResultDispatcher)
        m_searchResultDispatcher->deleteCurve();
}

void KyGraphPresenter::clear()
{
    // Overview curves show a recorded session and not live data, so they are left alone.
    if (m_graphMode != RealtimeMode)
        return;
    for (const KyReference<KyGraphEventDispatcher>& d : qAsConst(m_dispatchers))
        d->reset();
}

KyPresenter::BacktraceResult KyGraphPresenter::handleBacktraceData(KySource* source, int depth, KyData* data)
{
    const KyReference<KyGraphEventDispatcher> d = m_dispatchers.value(source);
    // A source without a dispatcher has no use for older data, so its backtrace is ended at once.
    if (!d)
        return BacktraceFinished;
    return d->handleBacktraceData(depth, data);
}

// --- Window --------------------------------------------------------------------

QObject* KyGraphPresenter::createPresenterWidget()
{
    auto* content = new QWidget;
    m_presenterWidget = content;
    m_layout = new QHBoxLayout(content);
    m_layout->setSpacing(0);
    m_graphWidget = new KyGraphWidget(this, content);
    connect(m_graphWidget.data(), &QObject::destroyed, this, &KyGraphPresenter::onPresenterWidgetDestroyed);
    // Dispatchers made while there was no window have nothing to draw on yet; this builds the plot
    // for them.
    rebuildPlot();
    m_layout->addWidget(m_graphWidget);
    QPointer<KyGraphWidget> widget = m_graphWidget;
    // With content as context the call is dropped when the window is gone by then; the QPointer
    // covers the case where just the graph widget was deleted.
    QTimer::singleShot(100, content, [widget] {
        if (widget)
            widget->replot();
    });
    return content;
}

void KyGraphPresenter::disposePresenterWidget()
{
    if (!m_graphWidget)
        return;
    m_auxiliaryAxes.clear();
    // Deletes the graph widget as a child, and its destroyed signal runs
    // onPresenterWidgetDestroyed() before this line returns, so the dispatchers have dropped their
    // curves by then.
    delete m_presenterWidget.data();
    m_presenterWidget = nullptr;
    m_layout = nullptr;
    m_grid = nullptr;
    m_graphWidget = nullptr;
}

void KyGraphPresenter::onPresenterWidgetDestroyed()
{
    m_graphWidget = nullptr;
    m_grid = nullptr;
    m_auxiliaryAxes.clear();
    // destroyed is emitted from the QObject destructor, when the plot part of the widget has
    // already gone and has deleted the items attached to it. The curves must therefore be
    // forgotten, not detached or deleted.
    for (const KyReference<KyGraphEventDispatcher>& d : qAsConst(m_dispatchers))
        d->forgetCurve();
    if (m_searchResultDispatcher)
        m_searchResultDispatcher->forgetCurve();
}

// --- Repaint pacing -------------------------------------------------------------

void KyGraphPresenter::requestRefresh()
{
    int expected = 0;
    // May be called from any thread. The plain load turns most calls away cheaply, and the
    // exchange lets just one of several concurrent callers emit. A loader that appends thousands
    // of values between two passes of the event loop thus posts a single event.
    if (m_refreshQueued.load(std::memory_order_relaxed) == 0
        && m_refreshQueued.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
        emit queueRefreshSignal();
}

void KyGraphPresenter::onRefreshSignal()
{
    // The flag is cleared before the repaint, so data that arrives during it queues a new request
    // instead of being missed. Bit 2 of m_refreshFlags means that the data changed and a replot is
    // needed even if the time window stays the same.
    if (m_refreshQueued.exchange(0, std::memory_order_acq_rel) != 0)
        m_refreshFlags |= 2;
    refresh();
}

qint64 KyGraphPresenter::elapsedTimeInUs() const
{
    KyProject* project = getProject();
    return project ? project->getCurrentElapsedTimeInUs() : 0;
}

void KyGraphPresenter::refresh()
{
    // A running timer, single-shot or repeating, will repaint anyway.
    if (m_updateTimer.isActive())
        return;
    const qint64 previous = m_nextUpdateInUs;
    const qint64 now = m_updateClock->elapsedInUs();
    m_nextUpdateInUs = now + qint64(m_updateTime) * 1000;
    // Too early after the last update: bit 1 notes that the window update is still owed, and the
    // timer delivers it. With an update time of 60 ms, a refresh at 0 paints at once, and one at
    // 20 ms is painted by the timer at 80 ms.
    if (previous > now) {
        m_refreshFlags |= 1;
        m_updateTimer.start(m_updateTime);
        return;
    }
    const qint64 t = elapsedTimeInUs();
    m_timeStepInUs = t - m_currentTimeInUs;
    m_currentTimeInUs = t;
    // updateTimeWindow() returns true when it has repainted, so an extra replot is made only for
    // changed data that is not on screen yet.
    if (!updateTimeWindow(t) && (m_refreshFlags & 2) && m_graphWidget)
        m_graphWidget->replot();
    m_refreshFlags = 0;
}

void KyGraphPresenter::onUpdateTimeout()
{
    m_nextUpdateInUs = m_updateClock->elapsedInUs() + qint64(m_updateTime) * 1000;
    const qint64 t = elapsedTimeInUs();
    m_timeStepInUs = t - m_currentTimeInUs;
    m_currentTimeInUs = t;
    const bool repeating = !m_updateTimer.isSingleShot();
    // In live mode each tick replots, whatever updateTimeWindow() returned. In the other cases the
    // window update comes first, and changed data is replotted only if that did not repaint.
    if (repeating && m_graphMode == RealtimeMode) {
        updateTimeWindow(t);
        if (m_graphWidget)
            m_graphWidget->replot();
    } else if ((repeating || (m_refreshFlags & 1)) && updateTimeWindow(t)) {
        // the window update repainted
    } else if ((m_refreshFlags & 2) && m_graphWidget) {
        m_graphWidget->replot();
    }
    m_refreshFlags = 0;
}

void KyGraphPresenter::stopUpdateTimer()
{
    // The order matters: refresh() does nothing while the timer is active, and it may start the
    // timer for a delayed repaint, which would repeat endlessly if single-shot were not set
    // before.
    m_updateTimer.setSingleShot(true);
    m_updateTimer.stop();
    refresh();
}

bool KyGraphPresenter::updateTimeWindow(qint64 t)
{
    if (!m_graphWidget)
        return false;
    m_graphWidget->setPlayPosition(t);
    const double minimum = m_graphWidget->leftAxisDefaultLower();
    const double maximum = m_graphWidget->leftAxisDefaultUpper();
    bool repainted = false;
    if (m_graphMode == RealtimeMode) {
        const qint64 r = m_maxTimeRange;
        // Puts the play position at 7/8 of the window. With a range of 8 s and t = 20 s the window
        // is 13 to 21 s. Near the start it is pinned and keeps its width: for t = 3 s and a
        // session start of 0 it is 0 to 8 s, and it begins to move once t passes 7 s.
        qint64 start = t - r + r / 8;
        qint64 end = t + r / 8;
        if (start < m_sessionStartInUs) {
            start = m_sessionStartInUs;
            end = m_sessionStartInUs + r;
        }
        repainted = m_graphWidget->updateRealtimeView(t, double(start), double(end), minimum, maximum,
                                                      double(m_timeStepInUs));
    } else {
        repainted = m_graphWidget->updateOverviewView(t, double(m_sessionStartInUs), double(m_sessionEndInUs),
                                                      minimum, maximum, 0.0);
    }
    // The step is used up by one update; a later call without a new time must not apply it again.
    m_timeStepInUs = 0;
    return repainted;
}

// --- Project reactions ------------------------------------------------------------

void KyGraphPresenter::readSessionTimes()
{
    // Zeroed first, so without a project or session all three times are 0.
    m_currentTimeInUs = m_sessionStartInUs = m_sessionEndInUs = 0;
    KyProject* project = getProject();
    if (KySession* session = project ? project->getCurrentSession() : nullptr) {
        m_currentTimeInUs = session->getPlayPositionInUs();
        m_sessionStartInUs = session->getStartTimeOffsetInUs();
        // The end time is relative to the session's start offset: an offset of 2 s and an end time
        // of 10 s give a range from 2 to 12 s.
        m_sessionEndInUs = m_sessionStartInUs + session->getEndTimeInUs();
    }
}

void KyGraphPresenter::onBreakRecord(qint64)
{
    // Not limited to live mode, unlike the presenter's own clear(), and it calls clear() of the
    // dispatchers where that one calls reset().
    for (const KyReference<KyGraphEventDispatcher>& d : qAsConst(m_dispatchers))
        d->clear();
}

void KyGraphPresenter::onSessionChanged(KySession* session)
{
    KyProject* project = getProject();
    const bool idle = project && project->getCurrentState() == KyProject::Idle;
    m_regenerateOverviewAction->setEnabled(idle && project->getCurrentSession());
    if (session) {
        m_sessionStartInUs = session->getStartTimeOffsetInUs();
        m_sessionEndInUs = m_sessionStartInUs + session->getEndTimeInUs();
        m_currentTimeInUs = session->getPlayPositionInUs();
    } else {
        m_sessionStartInUs = m_sessionEndInUs = m_currentTimeInUs = 0;
    }
    // The jump to another session's play position is not elapsed time and must not reach the view
    // as a step.
    m_timeStepInUs = 0;
    updateTimeWindow(m_currentTimeInUs);
}

void KyGraphPresenter::onDataSelected(KySource*, KyData* data)
{
    if (m_graphWidget && data)
        m_graphWidget->showSelectedData(data->getTimeStampInUs());
}

void KyGraphPresenter::onClearSelection()
{
    if (m_graphWidget)
        m_graphWidget->clearSelectedData();
}

// Without this, getRelatedComponentList() would go on returning a presenter that has left the
// project.
void KyGraphPresenter::onComponentRemoved(KyComponent* component)
{
    // The base drops a removed source of the list (reset, setup).
    m_relatedPresenters.removeAll(KyReference<KyComponent>(component));
}

void KyGraphPresenter::onDeleteMe(KyComponent* component)
{
    // The signal carries the component to be deleted, so a request for another one is ignored.
    if (component != this)
        return;
    reset();
    KyProject* project = getProject();
    if (!project)
        return;
    for (const KyReference<KySource>& s : getSourceReferenceList()) {
        if (auto* slave = qobject_cast<KySlaveSource*>(s.data()))
            project->detachSlaveSource(this, slave);
    }
}

void KyGraphPresenter::onRegenerateOverviewData()
{
    KyProject* project = getProject();
    // Checked again although the action is disabled outside Idle: the delayed timer can fire after
    // the mode or the project state has changed.
    if (m_graphMode != OverviewMode || !project || project->getCurrentState() != KyProject::Idle)
        return;
    KySession* session = project->getCurrentSession();
    if (!session)
        return;
    // Writes the files one after another, each with its modal dialog. Events are processed
    // meanwhile, so the loop runs over a list with its own references and not over m_dispatchers.
    for (const KyReference<KyGraphEventDispatcher>& d : dispatchersInOrder()) {
        if (auto* overview = qobject_cast<KyGraphOverviewDispatcher*>(d.data()))
            overview->regenerateOverviewData(session);
    }
}

void KyGraphPresenter::reconnectSourceSignal()
{
    reset();
    KyProject* project = getProject();
    // A copy, because the presenter's own list is changed further down while the sources found
    // here are still needed.
    const QList<KyReference<KySource>> old = getSourceReferenceList();
    QList<KyReference<KySource>> sources;
    for (const KyReference<KySource>& s : old) {
        auto* slave = qobject_cast<KySlaveSource*>(s.data());
        const QVariant related = s->property("relatedPresenterID");
        // Sources that are not slave sources or name no related presenter have nothing to be
        // reconnected to and are kept as they are.
        if (!slave || !related.isValid() || !project) {
            sources << s;
            continue;
        }
        const KyReference<KyPresenter> p = project->getPresenterMatching(related.toULongLong());
        auto* single = qobject_cast<KySingleSourcePresenter*>(p.data());
        if (!single) {
            logMessage(QStringLiteral("WARNING: no matching related presenter found for source: ")
                       + s->getDisplayText());
            // The source is not added to the new list, so the graph loses this signal; the log
            // line above is the only trace.
            continue;
        }
        const QString key = slave->getSignalKey();
        const qint64 id = qint64(slave->getObjectID());
        project->detachSlaveSource(this, slave);
        disconnect(slave, nullptr, this, nullptr);
        // The new source is asked for with the old key and object id. Saved ranges are stored by
        // that id, so it has to stay the same. A null result leaves the signal out.
        const KyReference<KySlaveSource> fresh = project->getSlaveSourceFor(single, single->getSource().data(), key, id);
        if (fresh)
            sources << KyReference<KySource>(fresh.data());
    }
    removeSource();
    for (const KyReference<KySource>& s : sources)
        connectSource(s.data()); // reset, append, setup
    // With no source left, no connectSource() call has run setup(), so the emptied plot has to be
    // rebuilt here.
    if (sources.isEmpty())
        setup();
}

void KyGraphPresenter::onStateChange(KyProject::State, KyProject::State state)
{
    KyProject* project = getProject();
    m_exportToPdfAction->setEnabled(state == KyProject::Idle);
    m_regenerateOverviewAction->setEnabled(state == KyProject::Idle && project && project->getCurrentSession());
    switch (state) {
    case KyProject::Idle:
        // Returns to the overview that Preparing had put aside. The repeating timer may still be
        // active during setup(), which makes its refresh() return early; stopUpdateTimer() and the
        // request below make up for that.
        if (m_overviewSuspended) {
            m_graphMode = OverviewMode;
            reset();
            setup();
            m_overviewSuspended = false;
        }
        stopUpdateTimer();
        requestRefresh();
        break;
    case KyProject::Preparing:
        // The mode is switched before clear() is called, because clear() does nothing in overview
        // mode. The flag remembers that Idle has to switch back; a graph that was live already
        // leaves it unset.
        if (m_graphMode == OverviewMode) {
            m_graphMode = RealtimeMode;
            m_overviewSuspended = true;
            reset();
            setup();
        }
        clear();
        break;
    case KyProject::Armed:
    case KyProject::Playing:
        // Turns a pending delayed repaint into steady ticking. While the timer is active,
        // refresh() leaves the painting to onUpdateTimeout().
        m_updateTimer.setSingleShot(false);
        m_updateTimer.start();
        break;
    case KyProject::Recording:
        clear();
        break;
    case KyProject::Pause:
        stopUpdateTimer();
        break;
    default:
        break;
    }
}
