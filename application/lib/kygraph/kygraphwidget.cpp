// Graph widget: the plot, its zoom stack, time window, legend and the canvas
// events. Menus and curve dialogs are in kygraphwidget_menus.cpp. GUI thread.
#include "kygraphwidget.h"

#include "kycommand.h"
#include "kycommandmap.h"
#include "kyglobalsettings.h"
#include "kygraphbookmarksplot.h"
#include "kygraphcolumnreducer.h"
#include "kygraphdatabuffer.h"
#include "kygrapheventdispatcher.h"
#include "kygraphpresenter.h"
#include "kygraphscalewidget.h"
#include "kymath.h"
#include "kyproject.h"
#include "kysession.h"
#include "kysource.h"
#include "qwtplotlightcurve.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>

#include <qmath.h>

#include <algorithm>
#include <qwt_legend_label.h>
#include <qwt_plot_canvas.h>
#include <qwt_scale_widget.h>

// --- Time labels -------------------------------------------------------------------

QString KyTimeScaleDraw::timeLabel(double timeInUs)
{
    // Fractions of a microsecond are cut off. 3,661,005,000 gives 1h 01m 1.005s, and -1,500 gives
    // -1.500ms.
    const qint64 signedUs = qint64(timeInUs);
    // The parts of |t|, then the sign in front: a cursor difference keeps it.
    const qint64 us = signedUs < 0 ? -signedUs : signedUs;
    qint64 ms = us / 1000;
    const qint64 h = ms / 3600000;
    ms -= h * 3600000;
    const qint64 m = ms / 60000;
    ms -= m * 60000;
    const qint64 s = ms / 1000;
    ms -= s * 1000;
    const qint64 u = us % 1000;
    QString prefix;
    // Minutes are padded to two digits only behind hours.
    if (h > 0)
        prefix = QString::asprintf("%lldh %02lldm ", h, m);
    else if (m > 0)
        prefix = QString::asprintf("%lldm ", m);
    QString suffix;
    if (u != 0) {
        // A rest of microseconds next to seconds is spelt out in three parts, such as 1s 005ms
        // 007us; below a second it becomes the decimals of the milliseconds, as in 5.007ms.
        if (s != 0)
            suffix = QString::asprintf("%llds %03lldms %03lldus", s, ms, u);
        else if (ms != 0)
            suffix = QString::asprintf("%lld.%03lldms", ms, u);
        else
            suffix = QString::asprintf("%lldus", u);
    } else if (ms != 0) {
        suffix = s != 0 ? QString::asprintf("%lld.%03llds", s, ms) : QString::asprintf("%lldms", ms);
    } else {
        // Also reached for zero, which reads 0s, and for whole minutes, as in 1m 0s.
        suffix = QString::asprintf("%llds", s);
    }
    return (signedUs < 0 ? QStringLiteral("-") : QString()) + prefix + suffix;
}

QwtText KyTimeScaleDraw::label(double value) const
{
    return QwtText(timeLabel(value));
}

// --- Zoomer and panner -------------------------------------------------------------

KyPlotZoomer::KyPlotZoomer(QWidget* canvas)
    : QwtPlotZoomer(canvas, true)
{
}

void KyPlotZoomer::zoom(const QRectF& rect)
{
    // A rectangle drawn from right to left has a negative width; normalizing it first makes left
    // and right the ends that the limits below are meant for. Moving one edge leaves the other in
    // place, so the window narrows and does not slide.
    QRectF r = rect.normalized();
    if (r.left() < timeMinimum)
        r.setLeft(timeMinimum);
    if (r.right() > timeMaximum)
        r.setRight(timeMaximum);
    QwtPlotZoomer::zoom(r);
}

void KyPlotZoomer::rescale()
{
    // setStack raises the flag while it replaces the stack without moving the axes.
    if (!m_suppressRescale)
        QwtPlotZoomer::rescale();
}

static bool fuzzyDiffers(const QRectF& a, const QRectF& b)
{
    // qFuzzyCompare is relative and treats hardly any value as equal to 0; adding 1 makes it
    // usable for edges at or near 0.
    auto differs = [](double x, double y) { return !qFuzzyCompare(1.0 + x, 1.0 + y); };
    return differs(a.left(), b.left()) || differs(a.top(), b.top()) || differs(a.width(), b.width())
        || differs(a.height(), b.height());
}

// Replaces the whole zoom stack and returns whether the visible rectangle differs from the one
// before, not whether the stack does. With rescale false neither the axes move nor is zoomed
// emitted, so onZoomed does not run and the caller answers for the axes.
bool KyPlotZoomer::setStack(const QStack<QRectF>& stack, int index, bool rescale)
{
    if (stack.isEmpty())
        return false;
    // An index outside the stack means its top rectangle. Callers rely on this when the new stack
    // is shorter than the old one, or pass -1.
    if (index < 0 || index >= stack.size())
        index = stack.size() - 1;
    // Compared before the stack is replaced, since zoomRect() reads the current one.
    const bool changed = fuzzyDiffers(stack.at(index), zoomRect());
    // Qwt 6.1's setZoomStack rescales (and emits zoomed) whenever the
    // visible rectangle differs exactly; hold both back where asked.
    if (!rescale || !changed) {
        m_suppressRescale = true;
        // The former blocking state is put back afterwards, so a caller that had already blocked
        // the signals keeps them blocked.
        const bool blocked = blockSignals(true);
        setZoomStack(stack, index);
        blockSignals(blocked);
        m_suppressRescale = false;
    } else {
        setZoomStack(stack, index);
    }
    return changed;
}

QwtText KyPlotZoomer::trackerTextF(const QPointF& pos) const
{
    QString unit;
    // The unit is that of the main scale. 1,500,000 at 3.25 with the unit V reads 1.500s, 3.25V.
    if (auto* graph = qobject_cast<const KyGraphWidget*>(plot()))
        unit = graph->mainScaleWidget()->unit();
    return QwtText(KyTimeScaleDraw::timeLabel(pos.x()) + QStringLiteral(", ") + QString::asprintf("%.2f", pos.y())
                   + unit);
}

KyPlotPanner::KyPlotPanner(QWidget* canvas)
    : QwtPlotPanner(canvas)
{
}

void KyPlotPanner::moveCanvas(int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return;
    QwtPlot* plot = this->plot();
    if (!plot)
        return;
    // With auto replot off the axes move together and the plot is drawn once, after the loop.
    const bool doAutoReplot = plot->autoReplot();
    plot->setAutoReplot(false);
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
        if (!isAxisEnabled(axis))
            continue;
        const QwtScaleMap map = plot->canvasMap(axis);
        const double p1 = map.transform(plot->axisScaleDiv(axis).lowerBound());
        const double p2 = map.transform(plot->axisScaleDiv(axis).upperBound());
        double d1, d2;
        if (axis == QwtPlot::xBottom || axis == QwtPlot::xTop) {
            // Dragging to the right brings earlier times into view. With 0 .. 100 over 500 pixels
            // and dx = 50, the axis becomes -10 .. 90, and with a timeMinimum of 0 the bounds
            // below make that 0 .. 90.
            d1 = map.invTransform(p1 - dx);
            d2 = map.invTransform(p2 - dx);
        } else {
            d1 = map.invTransform(p1 - dy);
            d2 = map.invTransform(p2 - dy);
        }
        if (axis == QwtPlot::xBottom) {
            // The time window never leaves the data window; it narrows at
            // the ends instead.
            d1 = qBound(timeMinimum, d1, timeMaximum);
            d2 = qBound(timeMinimum, d2, timeMaximum);
        }
        plot->setAxisScale(axis, d1, d2);
    }
    plot->setAutoReplot(doAutoReplot);
    plot->replot();
}

QWidget* KyGraphLegend::createWidget(const QwtLegendData& data) const
{
    QWidget* widget = QwtLegend::createWidget(data);
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    // createWidget is const, but emitting the signal needs a non-const legend. The legend is also
    // the context object of the connection, and the entry's item is looked up when the menu is
    // asked for, not when the entry is made.
    auto* self = const_cast<KyGraphLegend*>(this);
    connect(widget, &QWidget::customContextMenuRequested, self, [self, widget](const QPoint&) {
        emit self->entryContextMenuRequested(self->itemInfo(widget));
    });
    return widget;
}

// --- Graph widget ---------------------------------------------------------------------

namespace {
// Shared by the graph widgets and filled in by the first one constructed: cursors and pixmaps need
// the running GUI application, so they cannot be static objects.
QCursor* hairCursor = nullptr;
QCursor* zoomCursor = nullptr;

QCursor makeCursor(const char* resource, int x, int y, Qt::CursorShape fallback)
{
    // A resource that cannot be loaded gives a null pixmap; the standard shape then takes its
    // place.
    const QPixmap pixmap{ QString::fromLatin1(resource) };
    return pixmap.isNull() ? QCursor(fallback) : QCursor(pixmap, x, y);
}
} // namespace

KyGraphWidget::KyGraphWidget(KyGraphPresenter* presenter, QWidget* parent)
    : QwtPlot(parent)
    , m_presenter(presenter)
{
    m_axisFont = QFont(QStringLiteral("Helvetica"));
    m_axisFont.setPointSize(6);
    setTitle(QString());
    // Changes to axes and curves become visible only with an explicit replot().
    setAutoReplot(false);

    if (!hairCursor) {
        hairCursor = new QCursor(makeCursor(":/cursor/Haircors-cursor.png", 15, 15, Qt::CrossCursor));
        zoomCursor = new QCursor(makeCursor(":/cursor/Zoom-In-cursor.png", 12, 12, Qt::SizeAllCursor));
    }

    // The canvas has to be in place first: overlay, zoomer, panner and event filter are all
    // attached to it.
    auto* canvas = new QwtPlotCanvas(this);
    // The backing store lets the canvas be repainted under a changed overlay without drawing the
    // curves again. Immediate paint makes replot() draw before it returns.
    canvas->setPaintAttribute(QwtPlotCanvas::BackingStore, true);
    canvas->setPaintAttribute(QwtPlotCanvas::ImmediatePaint, true);
    canvas->setCursor(*hairCursor);
    // Without tracking, moves arrive only while a button is down, and canvasMouseMove would show
    // no hover information.
    canvas->setMouseTracking(true);
    setCanvas(canvas);

    // The left axis: our scale widget over the plot's own (updateLayout).
    m_mainScale = new KyGraphScaleWidget(presenter, QwtScaleDraw::LeftScale, this);
    m_mainScale->setFont(axisWidget(yLeft)->font());
    // The filter swallows the paint events of the plot's own left axis, which lies under the main
    // scale.
    axisWidget(yLeft)->installEventFilter(this);

    m_overlay = new KyGraphOverlayWidget(this, canvas);
    m_overlay->resize(canvas->size());
    m_overlay->rebuildMask();

    setAxisScaleDraw(xBottom, new KyTimeScaleDraw);
    // Qwt 6.1 has no virtual border-distance hint: 10 pixels at the start.
    axisWidget(xBottom)->setMinBorderDist(10, 0);
    QwtText leftTitle = axisTitle(yLeft);
    leftTitle.setFont(m_axisFont);
    setAxisTitle(yLeft, leftTitle);

    m_zoomer = new KyPlotZoomer(canvas);
    // Zooming by selection is a one-time mode: onZoomSelection switches the zoomer on, and
    // onZoomed or Escape switches it off again.
    m_zoomer->setEnabled(false);
    m_zoomer->setRubberBandPen(QPen(Qt::blue));
    m_zoomer->setTrackerPen(QPen(Qt::blue));
    // The zoomer's return to the base moves to Ctrl and the middle button, as the plain middle
    // button belongs to the panner. The step back by one level gets no button at all.
    m_zoomer->setMousePattern(QwtEventPattern::MouseSelect2, Qt::MidButton, Qt::ControlModifier);
    m_zoomer->setMousePattern(QwtEventPattern::MouseSelect3, Qt::NoButton);
    connect(m_zoomer, &QwtPlotZoomer::zoomed, this, &KyGraphWidget::onZoomed);

    m_panner = new KyPlotPanner(canvas);
    m_panner->setCursor(Qt::ClosedHandCursor);
    m_panner->setMouseButton(Qt::MidButton, Qt::NoModifier);
    connect(m_panner, &QwtPanner::panned, this, &KyGraphWidget::onPanned);

    m_bookmarks = new KyGraphBookmarksPlot(presenter->getProject());
    m_bookmarks->attach(this);

    canvas->setContextMenuPolicy(Qt::DefaultContextMenu);
    createActions();
    // Qt asks the filter installed last first, so installing this one after the panner's lets the
    // handlers here consume an event before the panner sees it.
    canvas->installEventFilter(this);
}

KyGraphWidget::~KyGraphWidget()
{
    // Plot items go with the plot; the bookmarks item is one of them.
}

// The visible text is the key. onZoomed looks up its two actions this way and uses the result at
// once, so a changed text in createActions has to be changed there too.
QAction* KyGraphWidget::action(const QString& text) const
{
    for (QAction* a : actions()) {
        if (a->text() == text)
            return a;
    }
    for (QAction* a : m_curveActions) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

void KyGraphWidget::updateLayout()
{
    QwtPlot::updateLayout();
    syncMainScale();
}

void KyGraphWidget::replot()
{
    ++m_replotCount;
    QwtPlot::replot();
    // A replot can change the left axis's division, which the main scale only mirrors.
    syncMainScale();
}

void KyGraphWidget::syncMainScale()
{
    if (!m_mainScale)
        return;
    // The plot's own left axis widget stays shown (Qwt shows it again at
    // every layout, and each hide or show posts the plot a layout request:
    // hiding it here relaid the plot out on every pass of the event loop).
    // It keeps the layout's room, paints nothing (eventFilter) and lies
    // under the main scale widget.
    QwtScaleWidget* own = axisWidget(yLeft);
    if (!axisEnabled(yLeft)) {
        m_mainScale->hide();
        return;
    }
    m_mainScale->setGeometry(own->geometry());
    // The border distances come along as well, so that the ticks stand at the same pixels as the
    // plot's own axis and match the canvas.
    m_mainScale->setBorderDist(own->startBorderDist(), own->endBorderDist());
    m_mainScale->setScaleDiv(axisScaleDiv(yLeft));
    m_mainScale->show();
}

// Only remembers the full range; the axis keeps what it shows. The main scale reads this interval
// in range(), and additional axes map their own range onto it.
void KyGraphWidget::setLeftAxisDefaultInterval(double lower, double upper)
{
    m_defaultLower = lower;
    m_defaultUpper = upper;
}

void KyGraphWidget::setLeftAxisRange(double lower, double upper)
{
    setLeftAxisDefaultInterval(lower, upper);
    setAxisScale(yLeft, lower, upper);
}

void KyGraphWidget::refreshOverlay()
{
    m_overlay->rebuildMask();
    m_overlay->repaint();
}

// --- Time window -------------------------------------------------------------------------

bool KyGraphWidget::updateRealtimeView(qint64 now, double start, double end, double minimum, double maximum,
                                       double step)
{
    // The zoomer and the panner limit their windows to these times, so both need them anew
    // whenever the data window moves.
    m_zoomer->timeMinimum = m_panner->timeMinimum = start;
    m_zoomer->timeMaximum = m_panner->timeMaximum = end;
    // The stack is rebuilt from the base and at most the rectangle now visible; deeper zoom levels
    // merge into that one.
    QStack<QRectF> stack;
    stack.push(QRectF(start, minimum, end - start, maximum - minimum));
    const int index = int(m_zoomer->zoomRectIndex());
    if (index != 0) {
        const QRectF r = m_zoomer->zoomRect();
        const double w = r.width();
        double left, right;
        if (m_presenter->followCursor()) {
            // Keeps the current time at seven eighths of the window: 8 s wide at 20 s, it shows 13
            // .. 21 s.
            right = double(now) + w * 0.125;
            left = right - w;
            // Near either end the window stops at the data window and keeps its width; only a data
            // window shorter than w makes it narrower.
            if (start > left) {
                left = start;
                right = start + w;
            }
            if (right > end) {
                right = end;
                left = qMax(start, end - w);
            }
        } else {
            // Without following, the window moves along by step, is held at the start and loses
            // width at the end.
            left = qMax(start, r.left() + step);
            right = qMin(end, left + w);
            // A left edge pushed past the end leaves the two reversed; swapping keeps the width
            // from being negative.
            if (left > right)
                qSwap(left, right);
        }
        // An empty window is not pushed. setStack then finds the old index outside the stack and
        // shows the base; with a window pushed, an old index of 3 becomes 1.
        if (right - left > 0)
            stack.push(QRectF(left, r.top(), right - left, r.height()));
    }
    const bool changed = m_zoomer->setStack(stack, index, true);
    refreshOverlay();
    return changed;
}

bool KyGraphWidget::updateOverviewView(qint64 now, double start, double end, double minimum, double maximum, double)
{
    m_zoomer->timeMinimum = m_panner->timeMinimum = start;
    m_zoomer->timeMaximum = m_panner->timeMaximum = end;
    const QRectF base(start, minimum, end - start, maximum - minimum);
    const QStack<QRectF>& current = m_zoomer->zoomStack();
    bool changed = false;
    // The stack is replaced, and a zoom with it, only when the base has changed. Otherwise the
    // rectangles stay as they are between updates.
    if (current.isEmpty() || current.first() != base) {
        QStack<QRectF> stack;
        stack.push(base);
        changed = m_zoomer->setStack(stack, 0, true);
    } else {
        const int index = int(m_zoomer->zoomRectIndex());
        const QRectF r = m_zoomer->zoomRect();
        // The window jumps only once the current time has left it, and then puts that time one
        // eighth from the left: 8 s wide at 20 s, it shows 19 .. 27 s.
        if (index != 0 && m_presenter->followCursor() && (now < r.left() || now > r.right())) {
            const double w = r.width();
            const double left = double(now) - w * 0.125;
            QStack<QRectF> stack;
            stack.push(base);
            stack.push(QRectF(left, r.top(), w, r.height()));
            changed = m_zoomer->setStack(stack, index, true);
        }
    }
    m_overlay->rebuildMask();
    // A changed rectangle has made the zoomer rescale and replot; otherwise the overlay has to be
    // repainted here.
    if (!changed)
        m_overlay->repaint();
    return changed;
}

void KyGraphWidget::setValueRange(double minimum, double maximum)
{
    const QStack<QRectF>& current = m_zoomer->zoomStack();
    if (current.isEmpty())
        return;
    // Starts from the top rectangle, so its time window is kept and becomes the new base, without
    // zoom levels above it.
    QRectF r = current.top();
    // Zoom rectangles hold plot values, not pixels: top() is the lower value and bottom() the
    // upper one.
    r.setTop(minimum);
    r.setBottom(maximum);
    QStack<QRectF> stack;
    stack.push(r);
    m_zoomer->setStack(stack, 0, false);
    replot();
}

void KyGraphWidget::zoomToTimeRange(double start, double end)
{
    const QStack<QRectF>& current = m_zoomer->zoomStack();
    if (current.isEmpty())
        return;
    // Taken from the base, so the full value range is shown whatever the zoom was before, and one
    // step out leads back to the base.
    QRectF zoomed = current.first();
    zoomed.setLeft(start);
    zoomed.setRight(end);
    QStack<QRectF> stack;
    stack.push(current.first());
    stack.push(zoomed);
    m_zoomer->setStack(stack, 1, true);
}

void KyGraphWidget::shiftValueRanges(double minimumDelta, double maximumDelta, double zoomMinimumDelta,
                                     double zoomMaximumDelta)
{
    // A copy, changed and then handed back as a whole.
    QStack<QRectF> stack = m_zoomer->zoomStack();
    if (stack.isEmpty())
        return;
    // The base takes the deltas of the full range and the levels above it those of the visible
    // one, in the order changeSignalRange reports them. After a drag by 5, a base of 0 .. 100
    // becomes -5 .. 95 and a level of 40 .. 60 becomes 35 .. 55.
    stack[0].setTop(stack[0].top() - minimumDelta);
    stack[0].setBottom(stack[0].bottom() - maximumDelta);
    for (int i = 1; i < stack.size(); ++i) {
        stack[i].setTop(stack[i].top() - zoomMinimumDelta);
        stack[i].setBottom(stack[i].bottom() - zoomMaximumDelta);
    }
    // Neither rescales nor emits zoomed; the axis scale is left to the caller.
    m_zoomer->setStack(stack, int(m_zoomer->zoomRectIndex()), false);
}

// --- Zoom and pan slots ---------------------------------------------------------------------

void KyGraphWidget::onZoomed(const QRectF&)
{
    // The additional axes show the part of their range that matches the left axis, so they follow
    // each change of it.
    m_presenter->alignAuxiliaryAxes();
    if (m_overlay->isVisible())
        refreshOverlay();
    m_zoomer->setEnabled(false);
    // Index 0 is the base: there is nothing to zoom out of.
    const bool zoomedIn = m_zoomer->zoomRectIndex() != 0;
    action(QStringLiteral("Zoom out"))->setEnabled(zoomedIn);
    action(QStringLiteral("Zoom default"))->setEnabled(zoomedIn);
    canvas()->setCursor(*hairCursor);
}

void KyGraphWidget::onPanned(int, int)
{
    m_presenter->alignAuxiliaryAxes();
    if (m_overlay->isVisible()) {
        m_overlay->rebuildMask();
        m_overlay->update();
    }
    const QStack<QRectF>& current = m_zoomer->zoomStack();
    if (current.isEmpty())
        return;
    const QwtScaleDiv& x = axisScaleDiv(xBottom);
    const QwtScaleDiv& y = axisScaleDiv(yLeft);
    // The panner has moved the axes without telling the zoomer. The window now shown becomes the
    // one level above the base, so panning an unzoomed graph also leaves it at index 1, and
    // setStack need not rescale.
    QStack<QRectF> stack;
    stack.push(current.first());
    stack.push(QRectF(x.lowerBound(), y.lowerBound(), x.upperBound() - x.lowerBound(),
                      y.upperBound() - y.lowerBound()));
    m_zoomer->setStack(stack, 1, false);
}

void KyGraphWidget::onZoomSelection()
{
    m_zoomer->setEnabled(true);
    // The zoom cursor stays until onZoomed or Escape puts the hair cursor back.
    canvas()->setCursor(*zoomCursor);
}

void KyGraphWidget::onZoomOut()
{
    if (m_zoomer->zoomRectIndex() != 0)
        m_zoomer->zoom(-1);
}

void KyGraphWidget::zoomDefault()
{
    const int index = int(m_zoomer->zoomRectIndex());
    if (index == 0)
        return;
    // Goes down all levels in one step.
    m_zoomer->zoom(-index);
    refreshOverlay();
}

void KyGraphWidget::onInterpolateActionToggled(bool on)
{
    // Read by findCurvePoint: when on, a hit is the point on the segment at the mouse, otherwise
    // the nearer sample.
    m_interpolate = on;
}

// --- Presenter operations ---------------------------------------------------------------------

void KyGraphWidget::setLegendVisible(bool on)
{
    if (!on) {
        // The plot deletes the legend it held, so the pointer is cleared with it; setCurveVisible
        // tests it before use.
        insertLegend(nullptr);
        m_legend = nullptr;
        return;
    }
    auto* legend = new KyGraphLegend;
    legend->setDefaultItemMode(QwtLegendData::Checkable);
    insertLegend(legend, QwtPlot::RightLegend, -1);
    m_legend = legend;
    connect(legend, &QwtLegend::checked, this, &KyGraphWidget::legendChecked);
    connect(legend, &KyGraphLegend::entryContextMenuRequested, this,
            &KyGraphWidget::onLegendCustomContextMenuRequested);
    // New entries know nothing of the curves' state, so each check mark is set from its item,
    // hidden curves included.
    for (QwtPlotItem* item : itemList()) {
        if (!item->testItemAttribute(QwtPlotItem::Legend))
            continue;
        for (QWidget* w : legend->legendWidgets(itemToInfo(item))) {
            if (auto* label = qobject_cast<QwtLegendLabel*>(w))
                label->setChecked(item->isVisible());
        }
    }
}

void KyGraphWidget::legendChecked(const QVariant& itemInfo, bool on)
{
    if (QwtPlotItem* item = infoToItem(itemInfo))
        setCurveVisible(item, on);
}

void KyGraphWidget::setCurveVisible(QwtPlotItem* curve, bool visible)
{
    // Ends a call that changes nothing, so the presenter is told only of real changes and the plot
    // is not drawn for nothing.
    if (!curve || curve->isVisible() == visible)
        return;
    curve->setVisible(visible);
    m_presenter->updateCurveVisibility(curve, visible);
    if (m_legend) {
        const QList<QWidget*> widgets = m_legend->legendWidgets(itemToInfo(curve));
        if (widgets.size() == 1) {
            if (auto* label = qobject_cast<QwtLegendLabel*>(widgets.first()))
                label->setChecked(visible);
        }
    }
    replot();
}

void KyGraphWidget::showSelectedData(qint64 timeInUs)
{
    QVector<QPointF> points;
    for (const KyReference<KyGraphEventDispatcher>& d : m_presenter->dispatchersInOrder()) {
        if (!d->getCurve() || !d->getCurve()->isVisible())
            continue;
        const QSharedPointer<KyGraphDataBuffer> buffer = d->getDataBuffer();
        const int n = int(buffer->size());
        for (int i = 0; i < n; ++i) {
            // The time must match exactly. Each matching sample of each visible curve is marked,
            // several with the same time included, and an empty result replaces the former
            // selection too.
            if (buffer->getTimeInUs(i) == timeInUs)
                points << buffer->sample(size_t(i));
        }
    }
    m_overlay->setSelectedPoints(points);
}

void KyGraphWidget::clearSelectedData()
{
    m_overlay->clearSelectedPoints();
}

void KyGraphWidget::setAxisFontSize(double points)
{
    m_axisFont.setPointSizeF(points);
    axisWidget(xBottom)->setFont(m_axisFont);
    axisWidget(yLeft)->setFont(m_axisFont);
    // The main scale needs the font of the plot's own left axis, because that axis's layout
    // decides how much room it gets.
    m_mainScale->setFont(m_axisFont);
}

void KyGraphWidget::setColorTheme(const QColor& picker, const QColor& cursor, const QColor& hover,
                                  const QColor& position)
{
    m_zoomer->setRubberBandPen(QPen(picker));
    m_zoomer->setTrackerPen(QPen(picker));
    m_overlay->setCursorColors(cursor, hover, position);
}

void KyGraphWidget::setPlayPosition(qint64 timeInUs)
{
    m_overlay->setPlayPosition(timeInUs);
}

QRect KyGraphWidget::overlayDeviceRect() const
{
    return m_overlay->deviceRect();
}

// --- Curve search ----------------------------------------------------------------------------

bool KyGraphWidget::findCurvePoint(const QPoint& pos, Hit& hit) const
{
    // The first segment, in sample order, of the first visible curve that has
    // an end on the canvas and passes within 3 pixels of pos. Points in time
    // order are searched only where a segment can be that close: the samples
    // within a few pixel columns of pos (binary search on time), skipping the
    // blocks of points whose value range lies wholly above or below pos.
    constexpr double reach = 3.0;
    constexpr double margin = reach + 1.0; // pixel rounding of the maps
    const QwtScaleMap xMap = canvasMap(xBottom);
    const QwtScaleMap yMap = canvasMap(yLeft);
    // The mouse position in plot values. The limits below are sorted because pixels grow downwards
    // while values grow upwards, so the upper pixel gives the larger value.
    const double tm = xMap.invTransform(pos.x());
    const double vm = yMap.invTransform(pos.y());
    const double t0 = xMap.invTransform(pos.x() - margin);
    const double t1 = xMap.invTransform(pos.x() + margin);
    const double tLow = qMin(t0, t1);
    const double tHigh = qMax(t0, t1);
    const double v0 = yMap.invTransform(pos.y() - margin);
    const double v1 = yMap.invTransform(pos.y() + margin);
    const double vLow = qMin(v0, v1);
    const double vHigh = qMax(v0, v1);
    const QRectF canvasRect(0, 0, canvas()->width(), canvas()->height());
    QVector<QPointF> storage;
    QVector<double> blockMinimum, blockMaximum;
    for (const KyReference<KyGraphEventDispatcher>& d : m_presenter->dispatchersInOrder()) {
        if (!d->getCurve() || !d->getCurve()->isVisible())
            continue;
        const QSharedPointer<KyGraphDataBuffer> buffer = d->getDataBuffer();
        int first = 0;
        int count = 0;
        // Shares the buffer's storage; nothing is copied.
        buffer->pointsAndBlocksSnapshot(storage, first, count, blockMinimum, blockMaximum);
        // p[0] is the oldest live sample; storage has to stay unchanged while p is in use.
        const QPointF* p = storage.constData() + first;

        // Is segment i (points i - 1 and i, sample order) a hit? 1: yes,
        // 0: no, -1: the search ends without a hit.
        const auto tryHit = [&](int i) -> int {
            // Both ends beyond the margin on one side: out of reach (a cheap
            // test on the plot values before any mapping).
            const QPointF& u = p[i - 1];
            const QPointF& v = p[i];
            if ((u.y() < vLow && v.y() < vLow) || (u.y() > vHigh && v.y() > vHigh) || (u.x() < tLow && v.x() < tLow)
                || (u.x() > tHigh && v.x() > tHigh))
                return 0;
            const QPointF a(xMap.transform(p[i - 1].x()), yMap.transform(p[i - 1].y()));
            const QPointF b(xMap.transform(p[i].x()), yMap.transform(p[i].y()));
            if (!canvasRect.contains(a) && !canvasRect.contains(b))
                return 0;
            // A NaN value is a gap in the curve, never a hit.
            if (!(KyMath::shortestDistanceToLine(QPointF(pos), QLineF(a, b)) < reach))
                return 0;
            if (m_interpolate) {
                QLineF cross;
                // Cuts the segment with the line through the mouse that the overlay is showing,
                // vertical or horizontal. For a segment from (0, 0) to (10, 100) and a vertical
                // line at 4, the hit is (4, 40).
                if (m_overlay->verticalLineShown()) {
                    const QwtScaleDiv& y = axisScaleDiv(yLeft);
                    cross = QLineF(tm, y.lowerBound(), tm, y.upperBound());
                } else {
                    const QwtScaleDiv& x = axisScaleDiv(xBottom);
                    cross = QLineF(x.lowerBound(), vm, x.upperBound(), vm);
                }
                QPointF p1, p2;
                if (KyMath::intersectLines(QLineF(p[i - 1], p[i]), cross, p1, p2) == 0)
                    return 0;
                hit.point = p1;
                // The curve is drawn with scaled values; the hit reports the signal's own. A point
                // between two samples has no flags.
                hit.value = buffer->unscaleValue(p1.y());
                hit.flags = 0;
                hit.dispatcher = d;
                return 1;
            }
            const QPointF mouse(tm, vm);
            const double d0 = QLineF(mouse, p[i - 1]).length();
            const double d1 = QLineF(mouse, p[i]).length();
            // The nearer end in plot values; on a tie the earlier sample wins.
            const int index = d0 <= d1 ? i - 1 : i;
            double value = 0;
            int flags = 0;
            // The snapshot's sample index is the buffer's.
            if (!buffer->getValue(index, value, flags))
                return -1;
            hit.point = p[index];
            hit.value = value;
            hit.flags = flags;
            hit.dispatcher = d;
            return 1;
        };

        if (blockMinimum.isEmpty()) {
            // Not in time order (or no blocks kept): every segment.
            for (int i = 1; i < count; ++i) {
                const int r = tryHit(i);
                if (r != 0)
                    return r > 0;
            }
            continue;
        }
        // Times ascend: only segments with an end inside [tLow, tHigh] or
        // spanning it can come within reach of pos.
        const auto byX = [](const QPointF& q, double t) { return q.x() < t; };
        // low is the first sample at or after tLow, high the first one after tHigh. With times 0,
        // 10, 20, 30, 40 and a window of 18 .. 22 they are 2 and 3, so the segments 10-20 and
        // 20-30 are tried. For 12 .. 14 both are 2, which is the one segment spanning the window.
        const int low = int(std::lower_bound(p, p + count, tLow, byX) - p);
        const int high = int(std::upper_bound(p, p + count, tHigh,
                                              [](double t, const QPointF& q) { return t < q.x(); }) - p);
        // There is no segment 0, and high equals count when no sample lies beyond the window.
        const int firstSegment = qMax(1, low);
        const int lastSegment = qMin(count - 1, high);
        constexpr int shift = KyGraphPointBlocks::BlockShift;
        const double yLow = pos.y() - margin;
        const double yHigh = pos.y() + margin;
        int i = firstSegment;
        while (i <= lastSegment) {
            // Segments i .. inBlock have both ends in the block of point i - 1.
            const int stored = first + i - 1;
            const int block = stored >> shift;
            const int inBlock = qMin(lastSegment, (((block + 1) << shift) - 1) - first);
            // For a single segment tryHit is as cheap as the block test. A block without extremes
            // is searched in full.
            if (inBlock > i && block < blockMinimum.size()) {
                const double lo = blockMinimum.at(block);
                const double hi = blockMaximum.at(block);
                bool far = true; // only NaN values: no hit
                if (lo <= hi) {
                    const double ya = yMap.transform(lo);
                    const double yb = yMap.transform(hi);
                    far = qMax(ya, yb) < yLow || qMin(ya, yb) > yHigh;
                }
                if (far) {
                    i = inBlock + 1;
                    continue;
                }
            }
            // When point i - 1 is the last of its block, inBlock is i - 1; segment i then crosses
            // into the next block, neither block's extremes cover it, and it is tried alone. This
            // also makes the loop advance each time.
            const int end = qMax(i, inBlock);
            for (; i <= end; ++i) {
                const int r = tryHit(i);
                if (r != 0)
                    return r > 0;
            }
        }
    }
    return false;
}

// --- Canvas events -----------------------------------------------------------------------------

bool KyGraphWidget::canvasMousePress(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    KyProject* project = m_presenter->getProject();
    if ((event->modifiers() & Qt::ControlModifier) && project) {
        if (KySession* session = project->getCurrentSession()) {
            // Plot time counts from the graph's origin, seeking from the session's start: with a
            // session starting at 5 s, a click at 12 s seeks to 7 s. A click before the start is
            // consumed without seeking.
            const qint64 t = qint64(canvasMap(xBottom).invTransform(event->pos().x()));
            const qint64 offset = t - session->getStartTimeOffsetInUs();
            if (offset >= 0)
                project->seekToPositionForSession(session, offset);
            return true;
        }
    }
    // The play position can be dragged only while nothing runs; a graph without a project counts
    // as idle. In other states the press goes on to the curve search.
    const KyProject::State state = project ? project->getCurrentState() : KyProject::Idle;
    if ((state == KyProject::Idle || state == KyProject::Pause) && m_overlay->beginPlayPositionDrag(event->pos())) {
        m_draggingPosition = true;
        // The drag can end outside the canvas; the grab brings that release to canvasMouseRelease,
        // which gives the mouse back.
        canvas()->grabMouse();
        return true;
    }
    Hit hit;
    if (findCurvePoint(event->pos(), hit)) {
        m_overlay->placeCursor(hit.point, hit.value);
        return true;
    }
    // Not used here, so the event goes on to the canvas and its other filters.
    return false;
}

bool KyGraphWidget::canvasMouseRelease(QMouseEvent* event)
{
    if (!m_draggingPosition)
        return false;
    m_overlay->endPlayPositionDrag(event->pos());
    canvas()->releaseMouse();
    m_draggingPosition = false;
    KyProject* project = m_presenter->getProject();
    KySession* session = project ? project->getCurrentSession() : nullptr;
    if (session) {
        const qint64 offset = m_overlay->playPosition() - session->getStartTimeOffsetInUs();
        // A drop before the session's start seeks nowhere, so the marker goes back to the current
        // time, as it does without a session.
        if (offset < 0)
            m_overlay->setPlayPosition(m_presenter->currentTimeInUs());
        else
            project->seekToPositionForSession(session, offset);
    } else {
        m_overlay->setPlayPosition(m_presenter->currentTimeInUs());
    }
    refreshOverlay();
    return true;
}

bool KyGraphWidget::canvasMouseMove(QMouseEvent* event)
{
    // During a zoom selection the mouse belongs to the rubber band.
    if (m_zoomer->isEnabled())
        return false;
    if (m_draggingPosition) {
        m_overlay->dragPlayPositionTo(event->pos());
        refreshOverlay();
        return true;
    }
    // Moves with a button down, such as a pan with the middle one, are not for hovering.
    if (event->buttons() != Qt::NoButton)
        return false;
    canvas()->setCursor(m_overlay->isNearPlayPosition(event->pos()) ? QCursor(Qt::SplitHCursor) : *hairCursor);
    Hit hit;
    if (findCurvePoint(event->pos(), hit)) {
        // A curve without a source is named as search results, with the unit of its on/off curve.
        KySource* source = hit.dispatcher->getSource();
        const QString name = source ? source->getDisplayText() : QStringLiteral("Search results");
        const QString unit = source ? source->property("unit").toString() : QStringLiteral("On/Off");
        // Interpolated hits have flags 0, so the overrun text appears only when the hit is a
        // sample itself.
        m_overlay->showHoverInfo(hit.point, hit.value, name, unit, m_presenter->getSignalColor(source),
                                 (hit.flags & 0x200) ? QStringLiteral("Hardware Overrun") : QString());
        return true;
    }
    m_overlay->hideHoverInfo();
    return false;
}

bool KyGraphWidget::canvasWheel(QWheelEvent* event)
{
    const QStack<QRectF>& current = m_zoomer->zoomStack();
    if (current.isEmpty())
        return false;
    const double f = qPow(0.8, event->angleDelta().y() / 120.0);
    QStack<QRectF> stack;
    // As in the view updates, the new stack is the base and one rectangle above it.
    stack.push(current.first());
    const int index = int(m_zoomer->zoomRectIndex());
    QRectF r = index >= 0 && index < current.size() ? current.at(index) : current.last();
    if (event->modifiers() & Qt::ControlModifier) {
        const double c = canvasMap(yLeft).invTransform(event->pos().y());
        // The value under the pointer keeps its place, as with the wheel on the scales. The height
        // is saved below because setTop already changes it.
        const double k = (c - r.top()) / r.height();
        const double h = r.height();
        r.setTop(c - h * k * f);
        r.setBottom(c + h * (1 - k) * f);
    } else {
        const double c = canvasMap(xBottom).invTransform(event->pos().x());
        const double k = (c - r.left()) / r.width();
        const double w = r.width();
        // The time window ends at the data window. With 0 .. 100 s visible, the pointer at 40 s
        // and one notch up, the new window is 8 .. 88 s.
        r.setLeft(qMax(m_zoomer->timeMinimum, c - w * k * f));
        r.setRight(qMin(m_zoomer->timeMaximum, c + w * (1 - k) * f));
    }
    if (r.width() > 0 && r.height() > 0 && r != stack.first()) {
        stack.push(r);
        // The index -1 selects the rectangle just pushed.
        m_zoomer->setStack(stack, -1, true);
        refreshOverlay();
    }
    // Accepted even when nothing changed, so that an enclosing widget does not scroll instead.
    event->accept();
    return true;
}

bool KyGraphWidget::eventFilter(QObject* object, QEvent* event)
{
    if (object == axisWidget(yLeft) && event->type() == QEvent::Paint)
        return true; // the main scale widget over it paints the left axis
    if (object != canvas())
        return QwtPlot::eventFilter(object, event);
    // A handler that returns true keeps the event from the canvas; after a break the event takes
    // its normal way.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (canvasMousePress(static_cast<QMouseEvent*>(event)))
            return true;
        break;
    case QEvent::MouseButtonRelease:
        if (canvasMouseRelease(static_cast<QMouseEvent*>(event)))
            return true;
        break;
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        // On an unzoomed graph the double click is left to the canvas.
        if (e->button() == Qt::LeftButton && m_zoomer->zoomRectIndex() > 0) {
            m_zoomer->zoom(-int(m_zoomer->zoomRectIndex()));
            refreshOverlay();
            return true;
        }
        break;
    }
    case QEvent::MouseMove:
        if (canvasMouseMove(static_cast<QMouseEvent*>(event)))
            return true;
        break;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && m_zoomer->isEnabled()) {
            m_zoomer->setEnabled(false);
            canvas()->setCursor(*hairCursor);
            return true;
        }
        break;
    case QEvent::Resize:
        // No layout manages the overlay, so it is given the canvas's size here. The event itself
        // must still reach the canvas, hence the break.
        m_overlay->resize(canvas()->size());
        m_overlay->rebuildMask();
        m_presenter->updateAuxiliaryAxisMargins();
        break;
    case QEvent::Move:
        // The additional axes stand beside the plot, and their margins depend on where the canvas
        // lies in it.
        m_presenter->updateAuxiliaryAxisMargins();
        break;
    case QEvent::Wheel:
        if (canvasWheel(static_cast<QWheelEvent*>(event)))
            return true;
        break;
    case QEvent::ContextMenu: {
        auto* e = static_cast<QContextMenuEvent*>(event);
        // buildCanvasMenu fills in the curve point under the pointer, and the choice is handled
        // with that same point although the data may have moved on while the menu was open.
        Hit hit;
        QMenu* menu = buildCanvasMenu(e->pos(), hit);
        // Null when the menu is dismissed. The chosen action can belong to the menu, so the menu
        // is deleted only after the choice has been handled.
        QAction* chosen = menu->exec(e->globalPos());
        handleCanvasMenuChoice(menu, chosen, hit);
        delete menu;
        return true;
    }
    default:
        break;
    }
    return QwtPlot::eventFilter(object, event);
}
