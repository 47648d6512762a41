// Graph presenter: dispatchers and repaint requests; GUI thread unless noted.
#include "kygraphpresenter.h"

#include "kygrapheventdispatcher.h"
#include "kygraphoverviewdispatcher.h"
#include "kygraphrealtimedispatcher.h"
#include "kyproject.h"
#include "kysource.h"

#include <QtGui/QIcon>

#include <qwt_plot.h>

namespace {
// Curve colours in source order until the colour themes take over.
const QColor CurveColors[] = { QColor(0, 114, 189), QColor(217, 83, 25), QColor(237, 177, 32),
                               QColor(126, 47, 142), QColor(119, 172, 48), QColor(77, 190, 238) };
} // namespace

KyGraphPresenter::KyGraphPresenter(KyProject* project, KyPresenter* parent,
                                   const QList<KyReference<KySource>>& sources)
    : KyMultiSourcePresenter(project, sources, QColor())
{
    setParentPresenter(parent);
    connect(this, &KyGraphPresenter::queueRefreshSignal, this, &KyGraphPresenter::onRefreshSignal,
            Qt::QueuedConnection);
    setup();
}

KyGraphPresenter::~KyGraphPresenter()
{
    m_dispatchers.clear();
}

QIcon KyGraphPresenter::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/graph.png"));
}

QObject* KyGraphPresenter::createPresenterWidget()
{
    auto* plot = new QwtPlot;
    plot->setAutoReplot(false);
    m_plot = plot;
    connect(plot, &QObject::destroyed, this, &KyGraphPresenter::onPlotDestroyed);
    createCurves();
    return plot;
}

void KyGraphPresenter::disposePresenterWidget()
{
    if (!m_plot)
        return;
    for (const KyReference<KyGraphEventDispatcher>& d : qAsConst(m_dispatchers))
        d->deleteCurve();
    delete m_plot.data();
    m_plot = nullptr;
}

void KyGraphPresenter::onPlotDestroyed()
{
    m_plot = nullptr;
    for (const KyReference<KyGraphEventDispatcher>& d : qAsConst(m_dispatchers))
        d->forgetCurve();
}

void KyGraphPresenter::createCurves()
{
    if (!m_plot)
        return;
    int i = 0;
    for (const KyReference<KySource>& s : getSourceReferenceList()) {
        const KyReference<KyGraphEventDispatcher> d = m_dispatchers.value(s.data());
        if (d && !d->getCurve())
            d->createCurve(CurveColors[i % int(sizeof(CurveColors) / sizeof(CurveColors[0]))]);
        ++i;
    }
}

void KyGraphPresenter::setGraphMode(int mode)
{
    if (mode == m_graphMode)
        return;
    reset();
    m_graphMode = mode;
    setup();
}

KyReference<KyGraphEventDispatcher> KyGraphPresenter::getDispatcher(KySource* source) const
{
    return m_dispatchers.value(source);
}

void KyGraphPresenter::setup()
{
    for (const KyReference<KySource>& s : getSourceReferenceList()) {
        KyReference<KyGraphEventDispatcher> d;
        if (m_graphMode != RealtimeMode)
            d = new KyGraphOverviewDispatcher(this, s.data());
        else
            d = new KyGraphRealtimeDispatcher(this, s.data());
        m_dispatchers.insert(s.data(), d);
    }
    createCurves();
    refresh();
    if (KyProject* project = getProject())
        project->startBacktraceUpdate();
}

void KyGraphPresenter::reset()
{
    if (KyProject* project = getProject())
        project->stopBacktraceThread();
    for (const KyReference<KyGraphEventDispatcher>& d : qAsConst(m_dispatchers))
        d->deleteCurve();
    m_dispatchers.clear();
}

KyPresenter::BacktraceResult KyGraphPresenter::handleBacktraceData(KySource* source, int depth, KyData* data)
{
    const KyReference<KyGraphEventDispatcher> d = m_dispatchers.value(source);
    if (!d)
        return BacktraceFinished;
    return d->handleBacktraceData(depth, data);
}

void KyGraphPresenter::requestRefresh()
{
    int expected = 0;
    if (m_refreshQueued.load(std::memory_order_relaxed) == 0
        && m_refreshQueued.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
        emit queueRefreshSignal();
}

void KyGraphPresenter::onRefreshSignal()
{
    m_refreshQueued.exchange(0, std::memory_order_acq_rel);
    refresh();
}

void KyGraphPresenter::refresh()
{
    if (m_plot)
        m_plot->replot();
}
