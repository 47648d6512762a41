// Value scales of a graph: the main (left) axis and the additional axes.
// GUI thread.
#include "kygraphscalewidget.h"

#include "kygraphpresenter.h"
#include "kygraphwidget.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>

#include <qmath.h>
#include <qwt_scale_engine.h>
#include <qwt_text.h>

// Draws the value axes beside a plot and turns mouse drags and wheel turns on them into range
// changes. A press freezes the pixel map and division, moves only preview the shift on this
// widget, and the release commits it through the virtual shiftRange and reports it with
// changeSignalRange; the wheel commits at once. The main scale keeps its range in the graph
// widget's default interval, while an additional axis overrides range, setRange and shiftRange to
// keep its own. An additional axis also borrows length, position and border distances from the
// main scale, so it has to be realigned after its own range or size changes.
KyGraphScaleWidget::KyGraphScaleWidget(KyGraphPresenter* presenter, QwtScaleDraw::Alignment alignment,
                                       QWidget* parent)
    : QwtScaleWidget(alignment, parent)
    , m_presenter(presenter)
{
    // start() on a running timer begins the 100 ms again, so a burst of range changes ends in one
    // repaint after the last of them.
    m_repaintTimer.setSingleShot(true);
    m_repaintTimer.setInterval(100);
    connect(&m_repaintTimer, &QTimer::timeout, this, [this] { repaint(); });
    m_titleFont = font();

    m_showLabelsAction = new QAction(tr("Show Y-axis labels"), this);
    m_showLabelsAction->setCheckable(true);
    connect(m_showLabelsAction, &QAction::toggled, this, &KyGraphScaleWidget::setShowAxisSignals);
    m_showLegendAction = new QAction(tr("Show legend"), this);
    m_showLegendAction->setCheckable(true);
    connect(m_showLegendAction, &QAction::toggled, presenter, &KyGraphPresenter::setShowLegend);
    m_showYAxisAction = new QAction(tr("Show Y-axis"), this);
    m_showYAxisAction->setCheckable(true);
    connect(m_showYAxisAction, &QAction::toggled, presenter, &KyGraphPresenter::setShowYAxis);
    m_groupYAxisAction = new QAction(tr("Group Y-axis"), this);
    m_groupYAxisAction->setCheckable(true);
    // Set before the connect below, so taking over the presenter's state does not call its setter
    // back.
    m_groupYAxisAction->setChecked(presenter->groupYAxis());
    connect(m_groupYAxisAction, &QAction::toggled, presenter, &KyGraphPresenter::setGroupYAxis);
    auto* defaults = new QAction(tr("Default maximum/minimum"), this);
    connect(defaults, &QAction::triggered, this, &KyGraphScaleWidget::resetDefaultMaxMinForAxis);
    auto* adjust = new QAction(tr("Auto-adjust vertical range"), this);
    connect(adjust, &QAction::triggered, this, &KyGraphScaleWidget::adjustVerticalRangeForAxis);
    addActions({ m_showLabelsAction, m_showLegendAction, m_showYAxisAction, m_groupYAxisAction, defaults, adjust });
    // Queued: the presenter's slot runs from the event loop, not inside the action's trigger call.
    connect(this, &KyGraphScaleWidget::resetDefaultMaxMinForAxis, presenter,
            &KyGraphPresenter::resetDefaultMaxMinForAxis, Qt::QueuedConnection);
    connect(this, &KyGraphScaleWidget::adjustVerticalRangeForAxis, presenter,
            &KyGraphPresenter::adjustVerticalRangeForAxis, Qt::QueuedConnection);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &KyGraphScaleWidget::onCustomContextMenuRequested);
}

KyGraphWidget* KyGraphScaleWidget::graph() const
{
    return m_presenter->getGraphWidget();
}

// A step of 0.0 lets the engine choose one: 0 .. 100 gets a major tick every 20. The bounds stay
// as given and are not widened to the next tick.
QwtScaleDiv KyGraphScaleWidget::divisionOf(double lower, double upper)
{
    QwtLinearScaleEngine engine(10);
    return engine.divideScale(lower, upper, 8, 5, 0.0);
}

// Reads the plot's default interval, the full range and not the zoomed part now on the axis.
// Without a graph widget the result is 0 .. 0.
void KyGraphScaleWidget::range(double& lower, double& upper) const
{
    lower = upper = 0;
    if (KyGraphWidget* g = graph()) {
        lower = g->leftAxisDefaultLower();
        upper = g->leftAxisDefaultUpper();
    }
}

void KyGraphScaleWidget::setRange(double lower, double upper)
{
    if (KyGraphWidget* g = graph())
        g->setLeftAxisRange(lower, upper);
    m_repaintTimer.start();
}

// The deltas are subtracted from the full range, while scaleLower and scaleUpper become the
// visible scale; the two differ when the plot is zoomed. With a full range of 0 .. 100 and a view
// of 40 .. 60, a drag by 5 gives -5 .. 95 and 35 .. 55. The plot does not replot here; the mouse
// handlers do that afterwards.
void KyGraphScaleWidget::shiftRange(double lowerDelta, double upperDelta, double scaleLower, double scaleUpper)
{
    if (KyGraphWidget* g = graph()) {
        g->setLeftAxisDefaultInterval(g->leftAxisDefaultLower() - lowerDelta, g->leftAxisDefaultUpper() - upperDelta);
        g->setAxisScale(QwtPlot::yLeft, scaleLower, scaleUpper);
    }
    m_repaintTimer.start();
}

void KyGraphScaleWidget::setAxisKey(const QString& key)
{
    m_axisKey = key;
    if (KyGraphWidget* g = graph()) {
        // Connected here because the graph widget creates its overlay only after its main scale.
        // The unique connection keeps repeated calls from doubling the signal.
        connect(this, &KyGraphScaleWidget::showHorizontalCursor, g->overlay(),
                &KyGraphOverlayWidget::showHorizontalCursor, Qt::UniqueConnection);
        connect(this, &KyGraphScaleWidget::clearHorizontalCursor, g->overlay(),
                &KyGraphOverlayWidget::clearHorizontalCursor, Qt::UniqueConnection);
    }
}

void KyGraphScaleWidget::setUnit(const QString& unit)
{
    m_unit = unit;
    rebuildTitle();
}

void KyGraphScaleWidget::addSignalLabel(const QString& name, const QString& color)
{
    m_labels.append(qMakePair(name, color));
    rebuildTitle();
}

void KyGraphScaleWidget::setSignalLabel(const QString& name, const QString& color)
{
    // Recolours the first label of that name; an unknown name leaves the title alone.
    for (QPair<QString, QString>& label : m_labels) {
        if (label.first == name) {
            label.second = color;
            rebuildTitle();
            return;
        }
    }
}

void KyGraphScaleWidget::removeSignalLabel(const QString& name, const QString& color)
{
    // Name and colour must both match, so pass the colour the label has now, not the one it was
    // added with.
    m_labels.removeAll(qMakePair(name, color));
    rebuildTitle();
}

void KyGraphScaleWidget::clearSignalLabels()
{
    // The axis key goes too: changeSignalRange carries an empty key until setAxisKey is called
    // again.
    m_axisKey.clear();
    m_labels.clear();
    rebuildTitle();
}

void KyGraphScaleWidget::setShowAxisSignals(bool b)
{
    m_showAxisSignals = b;
    rebuildTitle();
}

void KyGraphScaleWidget::setTitleFont(const QFont& font)
{
    m_titleFont = font;
    rebuildTitle();
}

QString KyGraphScaleWidget::titleText() const
{
    QString text;
    if (m_showAxisSignals) {
        for (int i = 0; i < m_labels.size(); ++i) {
            text += QStringLiteral("<font color=\"") + m_labels.at(i).second.toHtmlEscaped() + QStringLiteral("\">");
            // The slash lies inside the font tag of the label after it and takes that label's
            // colour.
            if (i > 0)
                text += QLatin1Char('/');
            text += m_labels.at(i).first.toHtmlEscaped() + QStringLiteral("</font>");
        }
    }
    text += QStringLiteral(" <b>") + m_unit.toHtmlEscaped() + QStringLiteral("</b>");
    return text;
}

void KyGraphScaleWidget::rebuildTitle()
{
    QwtText title(titleText(), QwtText::RichText);
    title.setFont(m_titleFont);
    // The centring flags have to go before AlignRight is added, or two horizontal alignments would
    // be set at once.
    title.setRenderFlags((title.renderFlags() & ~(Qt::AlignHCenter | Qt::AlignVCenter)) | Qt::AlignRight);
    setTitle(title);
    // The plot lays its own left axis out; give it the same title so it keeps
    // the room this widget needs (KyGraphWidget puts this one in its place).
    if (KyGraphWidget* g = graph()) {
        // An additional axis reaches the same graph widget through the presenter; without this
        // test its title would replace the main axis's.
        if (g->mainScaleWidget() == this)
            g->setAxisTitle(QwtPlot::yLeft, title);
    }
}

void KyGraphScaleWidget::onCustomContextMenuRequested(QPoint pos)
{
    // The check marks are brought up to date just before the menu opens. If one changes, its
    // toggled signal only hands back the value already in force.
    m_showLabelsAction->setChecked(m_showAxisSignals);
    m_showLegendAction->setChecked(m_presenter->showLegend());
    m_showYAxisAction->setChecked(m_presenter->showYAxis());
    m_groupYAxisAction->setChecked(m_presenter->groupYAxis());
    QMenu menu;
    menu.addActions(actions());
    menu.exec(mapToGlobal(pos));
}

// Maps values to pixels with the lower bound at the bottom, hence the larger pixel first. With
// height 220, border distances of 10 and no offset, 0 .. 100 spans pixels 210 .. 10, and pixel 110
// is 50. The mouse handlers must add the same y() - g->y() to their positions.
QwtScaleMap KyGraphScaleWidget::widgetScaleMap() const
{
    QwtScaleMap map;
    QwtLinearScaleEngine engine(10);
    map.setTransformation(engine.transformation());
    const QwtScaleDiv& div = scaleDraw()->scaleDiv();
    map.setScaleInterval(div.lowerBound(), div.upperBound());
    int start = 0, end = 0;
    getBorderDistHint(start, end);
    int top = y() + start;
    if (KyGraphWidget* g = graph())
        top -= g->y();
    map.setPaintInterval(top + height() - start - end, top);
    return map;
}

void KyGraphScaleWidget::mousePressEvent(QMouseEvent* event)
{
    KyGraphWidget* g = graph();
    if (!g || event->buttons() != Qt::LeftButton) {
        QwtScaleWidget::mousePressEvent(event);
        return;
    }
    // Both maps and the division are kept from the press: the moves change this widget's division,
    // and a map taken later would measure the drag against an already shifted scale.
    m_scaleMap = widgetScaleMap();
    m_canvasMap = g->canvasMap(QwtPlot::yLeft);
    m_pressValue = m_scaleMap.invTransform(event->pos().y() + y() - g->y());
    m_pressDiv = scaleDraw()->scaleDiv();
    m_dragging = true;
    // Keeps moves and the release coming when the pointer leaves the narrow scale; the release
    // handler gives the mouse back.
    grabMouse();
    emit showHorizontalCursor(m_canvasMap.invTransform(event->pos().y() + y() - g->y() - g->canvas()->y()));
    event->accept();
}

void KyGraphScaleWidget::mouseMoveEvent(QMouseEvent* event)
{
    KyGraphWidget* g = graph();
    if (!m_dragging || !g) {
        QwtScaleWidget::mouseMoveEvent(event);
        return;
    }
    const double delta = m_scaleMap.invTransform(event->pos().y() + y() - g->y()) - m_pressValue;
    QwtScaleDiv div = m_pressDiv;
    // The value under the pointer follows it: pressed at 50 on 0 .. 100 and moved to where 60 was,
    // the delta is 10 and the scale shows -10 .. 90. The plot and the signal ranges wait for the
    // release.
    div.setInterval(m_pressDiv.lowerBound() - delta, m_pressDiv.upperBound() - delta);
    setScaleDiv(div);
    emit showHorizontalCursor(m_canvasMap.invTransform(event->pos().y() + y() - g->y() - g->canvas()->y()));
    event->accept();
}

void KyGraphScaleWidget::mouseReleaseEvent(QMouseEvent* event)
{
    KyGraphWidget* g = graph();
    if (!m_dragging || !g) {
        QwtScaleWidget::mouseReleaseEvent(event);
        return;
    }
    const double delta = m_scaleMap.invTransform(event->pos().y() + y() - g->y()) - m_pressValue;
    emit clearHorizontalCursor();
    shiftRange(delta, delta, m_pressDiv.lowerBound() - delta, m_pressDiv.upperBound() - delta);
    // A drag is a pure shift, so the full range and the zoomed range get the same delta at both
    // ends.
    emit changeSignalRange(m_axisKey, delta, delta, delta, delta);
    releaseMouse();
    m_pressValue = 0;
    m_pressDiv = QwtScaleDiv(0.0, 0.0);
    g->replot();
    m_presenter->alignAuxiliaryAxes();
    m_dragging = false;
    event->accept();
}

void KyGraphScaleWidget::wheelEvent(QWheelEvent* event)
{
    KyGraphWidget* g = graph();
    if (m_dragging || !g || event->modifiers() != Qt::NoModifier) {
        event->ignore();
        return;
    }
    // One wheel notch is 120 units, so a notch up shrinks the range to 0.8 of its size and a notch
    // down widens it to 1.25.
    const double f = qPow(0.8, event->angleDelta().y() / 120.0);
    const QwtScaleDiv& div = scaleDraw()->scaleDiv();
    // Copied, because div refers to the scale draw's own division, which shiftRange may change
    // before L and U are used again.
    const double L = div.lowerBound();
    const double U = div.upperBound();
    const double S = U - L;
    const QwtScaleMap map = widgetScaleMap();
    const double h = map.invTransform(event->pos().y() + y() - g->y());
    // The value h under the pointer keeps its place. With 0 .. 100, h = 25 and f = 0.8, k is 0.25
    // and the new range is 5 .. 85, where 25 is again a quarter of the way up.
    const double k = (h - L) / S;
    const double newUpper = h + (1 - k) * S * f;
    const double newLower = h - k * S * f;
    double RL = 0, RU = 0;
    range(RL, RU);
    // The full range shrinks by the same factor, including the parts outside the view, so the view
    // keeps its relative place in it. In the example above, unzoomed, the deltas are -5 and 15,
    // and 0 .. 100 becomes 5 .. 85.
    const double N = (RU - RL) * f;
    const double upperDelta = RU - ((RU - U) / (RU - RL) * N + newUpper);
    const double lowerDelta = RL - (newLower - (L - RL) / (RU - RL) * N);
    shiftRange(lowerDelta, upperDelta, newLower, newUpper);
    emit changeSignalRange(m_axisKey, lowerDelta, upperDelta, L - newLower, U - newUpper);
    event->accept();
    g->replot();
}

// --- Additional axis -------------------------------------------------------------

KyGraphAuxScaleWidget::KyGraphAuxScaleWidget(KyGraphPresenter* presenter, KyGraphWidget* plot,
                                             KyGraphScaleWidget* mainScale, double lower, double upper,
                                             const QString& axisKey, QWidget* parent)
    : KyGraphScaleWidget(presenter, QwtScaleDraw::LeftScale, parent)
    , m_plot(plot)
    , m_mainScale(mainScale)
    , m_rangeLower(lower)
    , m_rangeUpper(upper)
    , m_axisKeyCopy(axisKey)
{
    // The scale widget takes ownership of the draw.
    setScaleDraw(new KyGraphScaleDraw(mainScale));
    setScaleDiv(divisionOf(lower, upper));
}

void KyGraphAuxScaleWidget::range(double& lower, double& upper) const
{
    lower = m_rangeLower;
    upper = m_rangeUpper;
}

void KyGraphAuxScaleWidget::setRange(double lower, double upper)
{
    m_rangeLower = lower;
    m_rangeUpper = upper;
    setScaleDiv(divisionOf(lower, upper));
    realign();
    m_repaintTimer.start();
}

void KyGraphAuxScaleWidget::shiftRange(double lowerDelta, double upperDelta, double scaleLower, double scaleUpper)
{
    // Same contract as the main scale's, but on this axis's own range; the plot is not touched.
    m_rangeLower -= lowerDelta;
    m_rangeUpper -= upperDelta;
    setScaleDiv(divisionOf(scaleLower, scaleUpper));
    realign();
    m_repaintTimer.start();
}

void KyGraphAuxScaleWidget::curveShown()
{
    // The count starts at 1 and goes on while the Y-axes are switched off; only the step from 0 to
    // 1 can show the axis.
    if (m_visibleCount == 0 && m_presenter->showYAxis())
        show();
    ++m_visibleCount;
}

void KyGraphAuxScaleWidget::curveHidden()
{
    if (--m_visibleCount == 0)
        hide();
    // A surplus call would leave -1, and the next curveShown would then miss its step from 0.
    m_visibleCount = qMax(0, m_visibleCount);
}

void KyGraphAuxScaleWidget::fitToPlotWindow(double lower, double upper)
{
    if (!m_plot)
        return;
    const double c = m_plot->leftAxisDefaultLower();
    const double d = m_plot->leftAxisDefaultUpper();
    if ((lower != c || upper != d) && d != c) {
        // Carries the plot's window over linearly. With a plot default of 0 .. 10 and an own range
        // of 0 .. 200, k is 20 and the window 2 .. 5 shows 40 .. 100. An empty default interval
        // cannot be divided by, so the whole range is shown.
        const double k = (m_rangeUpper - m_rangeLower) / (d - c);
        setScaleDiv(divisionOf((lower - c) * k + m_rangeLower, (upper - c) * k + m_rangeLower));
    } else {
        setScaleDiv(divisionOf(m_rangeLower, m_rangeUpper));
    }
    realign();
    m_repaintTimer.start();
}

void KyGraphAuxScaleWidget::realign()
{
    if (!m_mainScale)
        return;
    // Qwt 6.1 has no virtual border-distance hint: copy the main scale's.
    int start = 0, end = 0;
    m_mainScale->getBorderDistHint(start, end);
    setMinBorderDist(start, end);
    const QwtScaleDraw* mainDraw = m_mainScale->scaleDraw();
    scaleDraw()->setLength(qMax(10.0, mainDraw->length()));
    const QPointF p = scaleDraw()->pos();
    // The main scale's top edge in this widget's coordinates, taken through global ones so that
    // the two need no common parent. A main scale 20 pixels lower gives dy = 20.
    const int dy = m_mainScale->mapToGlobal(QPoint(0, 0)).y() - mapToGlobal(QPoint(0, 0)).y();
    scaleDraw()->move(p.x(), dy + mainDraw->pos().y());
    update();
}

void KyGraphAuxScaleWidget::resizeEvent(QResizeEvent*)
{
    // layoutScale places the scale by this widget's own size. The first realign gives it the
    // border distances to work with, the second puts length and position back to the main scale's.
    realign();
    layoutScale(false);
    realign();
}
