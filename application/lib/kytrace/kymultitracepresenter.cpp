/*
 * Merges the data of several sources into one list of rows ordered by presentation time and lets
 * the user step, scroll and select in it. Each source has a dispatcher that calls addData for live
 * data and for backfills; refresh rebuilds the rows by asking each dispatcher to backfill.
 * Selecting rows and moving by the scroll bar work only while the project is idle or paused.
 * Stepping and scrolling do not move rows themselves: they seek the project, and the dispatchers
 * refill the rows when the seek ends. The chosen database is shared with the dispatchers' search
 * filters and is replaced by an empty one when none is chosen.
 */
#include "kymultitracepresenter.h"

#include "kydbccomponent.h"
#include "kydbccomponentfactory.h"
#include "kymultitracepresenterdescriptor.h"
#include "kyproject.h"
#include "kysaedata.h"
#include "kypropertydescriptor.h"
#include "kysession.h"

#include <QtCore/QDir>
#include <QtWidgets/QAction>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtXml/QDomElement>

namespace {
bool isStatistic(KyData* data)
{
    return data && data->isStatisticData();
}
} // namespace

KyMultiTracePresenter::KyMultiTracePresenter(KyProject* project, const QList<KyReference<KySource>>& sources)
    : KyMultiSourcePresenter(project, sources, QColor(255, 255, 255))
    , m_dbc(new KyCANDBC)
{
    m_dbc->attachProject(project);
    m_showStatisticsAction = new QAction(tr("Show statistics"), this);
    m_showStatisticsAction->setCheckable(true);
    connect(m_showStatisticsAction, &QAction::toggled, this, &KyMultiTracePresenter::onShowStatisticsToggled);

    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::SpinBox, QStringLiteral("backgroundTransparency"),
                                         tr("Transparency"), 0, 100, 1));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("dbcComponent"),
                                         tr("Database")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox, QStringLiteral("showStatistics"),
                                         tr("Show statistics")));
    // Must come after the database and the statistics action exist: a new dispatcher may backfill
    // at once, and addData reads both.
    setup();
    if (project) {
        connect(project, &KyProject::startSeek, this, &KyMultiTracePresenter::onStartSeek);
        connect(project, &KyProject::playTimeUpdated, this, &KyMultiTracePresenter::onPlayTimeUpdated);
        connect(project, &KyProject::componentRemoved, this, &KyMultiTracePresenter::onSourceComponentRemoved);
        connect(project, &KyProject::newDBCAdded, this, &KyMultiTracePresenter::onNewDBCAdded);
        connect(project, &KyProject::dbcReloaded, this, &KyMultiTracePresenter::onDBCReloaded);
        connect(project, &KyProject::clearSelection, this, &KyMultiTracePresenter::onClearSelection);
    }
}

KyMultiTracePresenter::~KyMultiTracePresenter()
{
    // Deleting the container destroys the view, whose destroyed signal would otherwise call back
    // into this presenter while it is being torn down.
    if (m_view)
        disconnect(m_view.data(), nullptr, this, nullptr);
    delete m_container.data();
    m_rows.clear();
    m_selected.reset();
    m_dispatchers.clear();
    m_dispatchedSources.clear();
}

KyMultiTracePresenterDescriptor* KyMultiTracePresenter::descriptor()
{
    return KyMultiTracePresenterDescriptor::instance();
}

KyPresenterDescriptor* KyMultiTracePresenter::getDescriptor()
{
    return descriptor();
}

KyMultiTraceEventDispatcher* KyMultiTracePresenter::getDispatcher(KySource* source) const
{
    return m_dispatchers.value(source).data();
}

// --- Row set -------------------------------------------------------------------

void KyMultiTracePresenter::setup()
{
    for (const KyReference<KySource>& source : getSourceReferenceList()) {
        if (!source)
            continue;
        // The old dispatcher gives its queue back before the new one takes one.
        m_dispatchers.remove(source.data());
        m_dispatchers.insert(source.data(),
                             KyReference<KyMultiTraceEventDispatcher>(new KyMultiTraceEventDispatcher(this, source.data())));
        if (!m_dispatchedSources.contains(source))
            m_dispatchedSources.append(source);
    }
    scheduleUpdate();
}

// Unlike clear, this drops the dispatchers too, so no more data arrives until setup creates new
// ones.
void KyMultiTracePresenter::reset()
{
    m_rows.clear();
    m_dispatchers.clear();
    m_dispatchedSources.clear();
    m_selected.reset();
}

void KyMultiTracePresenter::clear()
{
    m_rows.clear();
    m_selected.reset();
    // Data still waiting in the queues is older than the clear and would otherwise reappear as
    // rows at the next drain.
    for (const KyReference<KyMultiTraceEventDispatcher>& d : qAsConst(m_dispatchers))
        d->clearQueue();
    scheduleUpdate();
}

void KyMultiTracePresenter::refresh()
{
    for (const KyReference<KyMultiTraceEventDispatcher>& d : qAsConst(m_dispatchers))
        d->backfill();
    scheduleUpdate();
}

void KyMultiTracePresenter::onStartSeek()
{
    m_dbc->reset();
}

void KyMultiTracePresenter::scheduleUpdate()
{
    if (m_view)
        m_view->scheduleUpdate();
}

// True also implies that there is a project, which the scroll bar slots rely on when they use it
// without a further check.
bool KyMultiTracePresenter::idleOrPause() const
{
    KyProject* project = getProject();
    if (!project)
        return false;
    const KyProject::State state = project->getCurrentState();
    return state == KyProject::Idle || state == KyProject::Pause;
}

// Inserts a datum at its place in time, or merges a statistic into an existing row. Times are
// compared after subtracting the source's presentation offset, so sources with different offsets
// line up. With select set, the row also becomes the selected one, provided the project is idle or
// paused.
void KyMultiTracePresenter::addData(KySource* source, KyReference<KyData> data, bool select)
{
    if (!data)
        return;
    const qint64 offset = source ? source->getPresentationTimeOffsetInUs() : 0;
    const qint64 p = data->getTimeStampInUs() - offset;
    int index = 0;
    KyMultiTraceRow* predecessor = nullptr;
    // Searches from the newest end, where live data usually belongs. With rows at 100, 200 and
    // 300, a datum at 250 passes 300, stops at 200 and gets index 2. An equal time goes after the
    // existing row, and a datum older than all rows keeps index 0.
    for (int i = m_rows.size() - 1; i >= 0; --i) {
        if (p >= m_rows.at(i)->presentationTimeInUs()) {
            predecessor = m_rows.at(i).data();
            index = i + 1;
            break;
        }
    }
    KyMultiTraceRow* row = nullptr;
    if (isStatistic(data.data())) {
        if (!getShowStatistics())
            return;
        // Statistic data of one source with the same time stamp share a row: the first creates it
        // and the following ones update it.
        if (predecessor && isStatistic(predecessor->getData()) && predecessor->getSource() == source
            && predecessor->getData()->getTimeStampInUs() == data->getTimeStampInUs()) {
            if (KySAEData::isSAEData(data.data()))
                predecessor->updateStatistics(static_cast<KySAEData*>(data.data()), m_dbc.data());
            row = predecessor;
        }
    }
    if (!row) {
        KyReference<KyMultiTraceRow> created(new KyMultiTraceRow(source, data.data()));
        m_rows.insert(index, created);
        row = created.data();
    }
    // Selection comes before the trimming below, which may free the new row. Once selected, the
    // row is kept by m_selected even if it leaves the list.
    if (select && idleOrPause()) {
        if (m_selected)
            m_selected->setSelected(false);
        m_selected = row;
        row->setSelected(true);
        scheduleUpdate();
    }
    // Trims from the oldest end. In a full list, a datum older than all rows is inserted at the
    // front and removed again right here.
    while (m_rows.size() > RowLimit)
        m_rows.removeFirst();
}

void KyMultiTracePresenter::removeSourceRows(KySource* source)
{
    // Runs backwards so that a removal does not shift the rows still to be checked.
    for (int i = m_rows.size() - 1; i >= 0; --i) {
        if (m_rows.at(i)->getSource() == source)
            m_rows.removeAt(i);
    }
}

// Changes the selection in this trace only; publishSelection reports it to the project. A null row
// clears the selection, and the row need not be in the list, as stepForward shows.
void KyMultiTracePresenter::selectRow(KyMultiTraceRow* row)
{
    if (!idleOrPause())
        return;
    if (m_selected)
        m_selected->setSelected(false);
    m_selected = row;
    if (row)
        row->setSelected(true);
    scheduleUpdate();
}

void KyMultiTracePresenter::publishSelection()
{
    KyProject* project = getProject();
    if (!project)
        return;
    // Without a selected row the null pair tells the project that nothing is selected.
    if (m_selected)
        project->selectData(m_selected->getSource(), m_selected->getData());
    else
        project->selectData(nullptr, nullptr);
}

void KyMultiTracePresenter::onClearSelection()
{
    if (!m_selected)
        return;
    m_selected->setSelected(false);
    m_selected.reset();
    scheduleUpdate();
}

// --- Stepping -------------------------------------------------------------------

void KyMultiTracePresenter::seek(KySession* session, qint64 positionInUs)
{
    if (KyProject* project = getProject())
        project->seekToPositionForSession(session, positionInUs);
}

// Seeks to the next datum among all sources. Each source is asked for the datum n places ahead and
// the earliest non-zero time stamp wins: with 5000 from one source and 4200 from another, the step
// goes to 4200. Does nothing without a session or when no source has further data.
void KyMultiTracePresenter::stepForward(KySession* session, bool select)
{
    if (!session)
        return;
    KyReference<KyData> candidate;
    KySource* candidateSource = nullptr;
    for (int n = 1;; ++n) {
        candidate.reset();
        candidateSource = nullptr;
        bool any = false;
        for (auto it = m_dispatchers.constBegin(); it != m_dispatchers.constEnd(); ++it) {
            const KyReference<KyData> d = it.key()->getData(n);
            if (!d)
                continue;
            any = true;
            const qint64 t = d->getTimeStampInUs();
            if (t == 0)
                continue;
            if (!candidate || t < candidate->getTimeStampInUs()) {
                candidate = d;
                candidateSource = it.key();
            }
        }
        // With statistics hidden, a statistic datum is no valid target, so the search goes on one
        // place further ahead.
        if (candidate && !getShowStatistics() && isStatistic(candidate.data()))
            continue;
        // No source has an n-th datum (or a non-zero stamp): nothing further.
        if (!candidate || !any)
            break;
        break;
    }
    if (!candidate)
        return;
    if (select) {
        // This row only carries the selection and is not added to the list. When the seek ends,
        // the backfill compares its data with the selected datum and selects the matching new row
        // instead.
        KyReference<KyMultiTraceRow> row(new KyMultiTraceRow(candidateSource, candidate.data()));
        selectRow(row.data());
        publishSelection();
    }
    // Seek positions count from the session's start, time stamps do not: a stamp of 1500000 in a
    // session with a start offset of 1000000 seeks to 500000.
    seek(session, candidate->getTimeStampInUs() - session->getStartTimeOffsetInUs());
}

// Seeks to the nearest row that is older than the row counted from the end; rows must be at least
// 1, as 0 would index past the list.
void KyMultiTracePresenter::stepBack(KySession* session, int rows)
{
    if (!session || m_rows.size() < rows + 1)
        return;
    const qint64 b = m_rows.at(m_rows.size() - rows)->getData()->getTimeStampInUs();
    // The comparison is strict, so rows sharing a time stamp are stepped over together. With
    // stamps 100, 200, 200 and rows = 1, b is 200, the middle row is passed and the seek goes to
    // 100.
    for (int i = m_rows.size() - 2; i >= 0; --i) {
        KyData* d = m_rows.at(i)->getData();
        if (d->getTimeStampInUs() < b && (getShowStatistics() || !isStatistic(d))) {
            seek(session, d->getTimeStampInUs() - session->getStartTimeOffsetInUs());
            return;
        }
    }
}

// --- Scroll bar --------------------------------------------------------------------

void KyMultiTracePresenter::onPlayTimeUpdated(qint64 elapsed_time_in_us, qint64 end_time)
{
    // The bar is left alone while the user drags it, and an end time of 0 would divide by zero.
    if (!m_scrollBar || m_scrollBar->isSliderDown() || end_time == 0)
        return;
    // setValue emits neither sliderReleased nor actionTriggered, so following the playback does
    // not cause a seek.
    m_scrollBar->setValue(int(elapsed_time_in_us * ScrollRange / end_time));
}

// Dragging seeks once, on release, to the share of the session's length that the bar shows. A bar
// at half its range seeks to half of the end time.
void KyMultiTracePresenter::onScrollBarReleased()
{
    KyProject* project = getProject();
    if (!m_scrollBar || !idleOrPause() || !project->getCurrentSession())
        return;
    KySession* session = project->getCurrentSession();
    const qint64 end = session->getEndTimeInUs();
    if (end != 0)
        seek(session, end * m_scrollBar->value() / ScrollRange);
}

void KyMultiTracePresenter::onScrollBarActionTriggered(int action)
{
    KyProject* project = getProject();
    if (!m_scrollBar || !idleOrPause() || !project->getCurrentSession())
        return;
    KySession* session = project->getCurrentSession();
    const qint64 end = session->getEndTimeInUs();
    // Single steps move from datum to datum, page steps by a share of the session. Slider moves
    // fall to the default branch and are left to onScrollBarReleased.
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        stepForward(session, false);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        stepBack(session, 1);
        break;
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderPageStepSub: {
        const int step = action == QAbstractSlider::SliderPageStepAdd ? ScrollPageStep : -ScrollPageStep;
        // Qt emits actionTriggered before the bar's value changes, so the target is worked out
        // here and kept within the range.
        const int v = qBound(0, m_scrollBar->value() + step, ScrollRange);
        seek(session, end * v / ScrollRange);
        break;
    }
    default:
        break;
    }
}

// --- Database ------------------------------------------------------------------

void KyMultiTracePresenter::setDBCComponent(KyDBCComponent* component)
{
    KyProject* project = getProject();
    if (!isObjectIDSet() && project)
        setObjectID(project->nextObjectID());
    // A component whose database is not a KyCANDBC is treated like no component. Either way m_dbc
    // ends up set, and an id of -1 marks the empty database.
    KyCANDBC* dbc = component ? qobject_cast<KyCANDBC*>(component->getDBC()) : nullptr;
    if (dbc) {
        m_dbc = dbc;
        m_dbcComponentId = qint64(component->getObjectID());
    } else {
        m_dbc = new KyCANDBC;
        m_dbc->attachProject(project);
        m_dbcComponentId = -1;
    }
    // Only the search filters are switched here. Rows already in the list are rebuilt by refresh,
    // which setDBCComponentIndex and load call afterwards.
    for (const KyReference<KyMultiTraceEventDispatcher>& d : qAsConst(m_dispatchers))
        d->setDBC(m_dbc.data());
}

// Index 0 stands for "<no database>", so the second database of the project's network list has
// index 2. A component no longer in that list gives 0 as well.
int KyMultiTracePresenter::getDBCComponentIndex() const
{
    KyProject* project = getProject();
    if (m_dbcComponentId == -1 || !project)
        return 0;
    const QList<KyReference<KyDBCComponent>> list = project->getNetworkDBCList();
    for (int i = 0; i < list.size(); ++i) {
        if (qint64(list.at(i)->getObjectID()) == m_dbcComponentId)
            return i + 1;
    }
    return 0;
}

void KyMultiTracePresenter::setDBCComponentIndex(int index)
{
    KyProject* project = getProject();
    KyDBCComponent* component = nullptr;
    if (index > 0 && project) {
        const QList<KyReference<KyDBCComponent>> list = project->getNetworkDBCList();
        // An index past the end, like 0 or a negative one, leaves the component null and so
        // selects the empty database.
        if (index - 1 < list.size())
            component = list.at(index - 1).data();
    }
    setDBCComponent(component);
    refresh();
}

QStringList KyMultiTracePresenter::getDBCComponentList() const
{
    QStringList names{QStringLiteral("<no database>")};
    if (KyProject* project = getProject()) {
        for (const KyReference<KyDBCComponent>& component : project->getNetworkDBCList())
            names << component->getObjectText();
    }
    return names;
}

QVariantList KyMultiTracePresenter::getDBCComponentIconList() const
{
    // The empty icon pairs with the "<no database>" entry, keeping both lists and the property's
    // index in step.
    QVariantList icons{QIcon()};
    if (KyProject* project = getProject()) {
        for (const KyReference<KyDBCComponent>& component : project->getNetworkDBCList())
            icons << component->getIcon();
    }
    return icons;
}

void KyMultiTracePresenter::onSourceComponentRemoved(KyComponent* component)
{
    if (m_dbcComponentId != -1 && component && qint64(component->getObjectID()) == m_dbcComponentId) {
        setDBCComponent(nullptr);
        emit propertyChanged(QStringLiteral("dbcComponent"));
    }
}

void KyMultiTracePresenter::onNewDBCAdded()
{
    // The chosen database stays the same, but the list of choices has changed.
    emit propertyChanged(QStringLiteral("dbcComponent"));
}

void KyMultiTracePresenter::onDBCReloaded(KyDBCComponent* component)
{
    // Setting the same component again fetches its database anew and passes it on to the search
    // filters.
    if (component && qint64(component->getObjectID()) == m_dbcComponentId)
        setDBCComponent(component);
}

// --- Properties -------------------------------------------------------------------

int KyMultiTracePresenter::getBackgroundTransparency() const
{
    return getBackgroundColor().alpha() * 100 / 255;
}

// The value works as opacity: 100 gives alpha 255, fully opaque, 50 gives 127 and 0 gives full
// transparency.
void KyMultiTracePresenter::setBackgroundTransparency(int value)
{
    QColor color = getBackgroundColor();
    color.setAlpha(value * 255 / 100);
    // The attribute tells Qt that the view paints all its pixels and needs no background erased
    // beneath it, which holds only for an opaque colour. createPresenterWidget applies the same
    // rule to a new view.
    if (m_view)
        m_view->setAttribute(Qt::WA_OpaquePaintEvent, value == 100);
    setBackgroundColor(color);
}

// The action's check state is the setting's only store, so menu, property and project file agree.
bool KyMultiTracePresenter::getShowStatistics() const
{
    return m_showStatisticsAction->isChecked();
}

void KyMultiTracePresenter::setShowStatistics(bool on)
{
    if (on != m_showStatisticsAction->isChecked())
        m_showStatisticsAction->setChecked(on);
}

void KyMultiTracePresenter::onShowStatisticsToggled(bool)
{
    // Needed in both directions: addData makes no rows for hidden statistics, and rows made
    // earlier would otherwise stay.
    refresh();
    emit propertyChanged(QStringLiteral("showStatistics"));
}

void KyMultiTracePresenter::setHighlightedText(const QString& text, Qt::CaseSensitivity caseSensitivity)
{
    if (m_view)
        m_view->setHighlightedText(text, caseSensitivity);
}

// --- Presenter ---------------------------------------------------------------------

const QString KyMultiTracePresenter::getObjectText()
{
    return formatObjectText("Multi Trace");
}

QIcon KyMultiTracePresenter::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/presenter.png"));
}

QList<QAction*> KyMultiTracePresenter::actions(QWidget* parent)
{
    QList<QAction*> list = KyMultiSourcePresenter::actions(parent);
    list << m_showStatisticsAction;
    return list;
}

QObject* KyMultiTracePresenter::createPresenterWidget()
{
    auto* container = new QWidget;
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* view = new KyMultiTraceWidget(container);
    view->setMinimumWidth(600);
    view->setAttribute(Qt::WA_OpaquePaintEvent, getBackgroundColor().alpha() == 255);
    view->setPresenter(this);
    auto* bar = new QScrollBar(Qt::Vertical, container);
    bar->setRange(0, ScrollRange);
    bar->setPageStep(ScrollPageStep);
    bar->setSingleStep(ScrollSingleStep);
    connect(bar, &QScrollBar::sliderReleased, this, &KyMultiTracePresenter::onScrollBarReleased);
    connect(bar, &QScrollBar::actionTriggered, this, &KyMultiTracePresenter::onScrollBarActionTriggered);
    // The view can also go away with a parent widget. Clearing m_view then keeps scheduleUpdate
    // and the setters from using a destroyed view.
    connect(view, &QObject::destroyed, this, &KyMultiTracePresenter::onPresenterWidgetDestroyed);
    layout->addWidget(view);
    layout->addWidget(bar);
    m_container = container;
    m_view = view;
    m_scrollBar = bar;
    return container;
}

void KyMultiTracePresenter::disposePresenterWidget()
{
    // The view and the scroll bar are children of the container and are deleted with it.
    delete m_container.data();
    m_container = nullptr;
    m_view = nullptr;
    m_scrollBar = nullptr;
}

void KyMultiTracePresenter::onPresenterWidgetDestroyed()
{
    m_view = nullptr;
}

// --- Project file -------------------------------------------------------------------

void KyMultiTracePresenter::save(QDomDocument& document, QDomElement& element)
{
    KyMultiSourcePresenter::save(document, element);
    KyProject* project = getProject();
    if (m_dbcComponentId != -1 && project) {
        const KyReference<KyDBCComponent> component = project->getDBCComponentById(quint64(m_dbcComponentId));
        // A database that the project no longer has is not written, so loading then starts with
        // the empty one.
        if (component) {
            element.setAttribute(QStringLiteral("dbc_file"), component->getFilePath());
            element.setAttribute(QStringLiteral("dbc_component_id"), QString::number(m_dbcComponentId));
        }
    }
    element.setAttribute(QStringLiteral("show_statistics"), getShowStatistics() ? 1 : 0);
    element.setAttribute(QStringLiteral("bg_transparency"), getBackgroundTransparency());
}

void KyMultiTracePresenter::load(QDomElement& element)
{
    KyPresenter::load(element);
    KyProject* project = getProject();
    const QString file = element.attribute(QStringLiteral("dbc_file"));
    KyReference<KyDBCComponent> component;
    if (!file.isEmpty() && project) {
        // The id is preferred; the path serves files that carry no id.
        if (element.hasAttribute(QStringLiteral("dbc_component_id")))
            component = project->getDBCComponentById(element.attribute(QStringLiteral("dbc_component_id")).toULongLong());
        else
            component = project->getDBCComponentByFilePath(file);
        if (!component) {
            // The file name below contains the object id, so one must be assigned first. With id 7
            // it is __multi_trace_7.dbc in the project's dbc directory.
            if (!isObjectIDSet())
                setObjectID(project->nextObjectID());
            const QString path = project->getDirectory() + QDir::separator() + QStringLiteral("dbc") + QDir::separator()
                                 + QStringLiteral("__multi_trace_%1.dbc").arg(getObjectID());
            KyDBCComponent* created = KyDBCComponentFactory::instance()->createFromFile(project, file, path);
            if (created) {
                component = created;
                project->addDBC(created);
            }
        }
    }
    // Passing null here is valid and selects the empty database. It is set before the refresh so
    // that the rows are rebuilt with it in place.
    setDBCComponent(component.data());
    refresh();
    // A missing show_statistics attribute reads as 0 and turns statistics off; a missing
    // bg_transparency gives an opaque background.
    setShowStatistics(element.attribute(QStringLiteral("show_statistics")).toInt() != 0);
    setBackgroundTransparency(element.attribute(QStringLiteral("bg_transparency"), QStringLiteral("100")).toInt());
}
