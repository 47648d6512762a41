// Light curve items of the graph; GUI thread.
#include "qwtplotlightcurve.h"

#include "kygraphcolumnreducer.h"
#include "kygraphseriesdata.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

#include <qwt_clipper.h>
#include <qwt_graphic.h>
#include <qwt_plot.h>
#include <qwt_scale_map.h>

QwtPlotLightCurve::QwtPlotLightCurve(const QString& title)
    : QwtPlotSeriesItem(QwtText(title)), m_pen(QColor(Qt::black))
{
    setItemAttribute(QwtPlotItem::Legend);
    setItemAttribute(QwtPlotItem::AutoScale);
    setData(new QwtPointSeriesData());
    setZ(20.0);
}

QwtPlotLightCurve::~QwtPlotLightCurve() = default;

int QwtPlotLightCurve::rtti() const
{
    return QwtPlotItem::Rtti_PlotCurve;
}

void QwtPlotLightCurve::setPen(const QPen& pen)
{
    if (pen == m_pen)
        return;
    m_pen = pen;
    legendChanged();
    itemChanged();
}

void QwtPlotLightCurve::drawSeries(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                                   const QRectF& canvasRect, int from, int to) const
{
    const int n = int(dataSize());
    if (!painter || n <= 0)
        return;
    if (to < 0)
        to = n - 1;
    from = qBound(0, from, n - 1);
    to = qBound(0, to, n - 1);
    if (from > to)
        qSwap(from, to);
    painter->save();
    painter->setPen(m_pen);
    drawLines(painter, xMap, yMap, canvasRect, from, to);
    painter->restore();
}

void QwtPlotLightCurve::drawLines(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                                  const QRectF& canvasRect, int from, int to) const
{
    QRectF clipRect = canvasRect;
    if (painter->hasClipping())
        clipRect &= painter->clipBoundingRect();
    const double margin = qMax(1.0, painter->pen().widthF());
    clipRect.adjust(-margin, -margin, margin, margin);

    // One locked snapshot of the points, shared rather than copied; the
    // series may have shrunk since dataSize() was read.
    QVector<QPointF> storage;
    QVector<double> blockMinimum, blockMaximum;
    int first = 0;
    int count = 0;
    KyGraphSeriesData::pointsOf(data(), storage, first, count, blockMinimum, blockMaximum);
    const int last = qMin(count - 1, to);
    if (last < from)
        return;
    const QPointF* pts = storage.constData() + first + from;
    int rangeCount = last - from + 1;
    // Points are in time order: only those over the visible time span (and
    // one beyond each end, for the lines leaving it) need reducing.
    {
        const double lo = qMin(xMap.s1(), xMap.s2());
        const double hi = qMax(xMap.s1(), xMap.s2());
        const QPointF* end = pts + rangeCount;
        const QPointF* a = std::lower_bound(pts, end, lo, [](const QPointF& p, double x) { return p.x() < x; });
        const QPointF* b = std::upper_bound(a, end, hi, [](double x, const QPointF& p) { return x < p.x(); });
        if (a > pts)
            --a;
        if (b < end)
            ++b;
        pts = a;
        rangeCount = int(b - a);
        if (rangeCount <= 0)
            return;
    }

    // The series' block extremes spare reading every point of a column.
    KyGraphPointBlocks blocks;
    blocks.minimum = blockMinimum.constData();
    blocks.maximum = blockMaximum.constData();
    blocks.offset = pts - storage.constData();
    const QPolygonF polyline = QwtClipper::clipPolygonF(
        clipRect,
        KyGraphColumnReducer::toReducedPolyline(xMap, yMap, pts, rangeCount, blockMinimum.isEmpty() ? nullptr : &blocks),
        false);
    drawPolylineFast(painter, polyline);

    if (m_showDataMarkers) {
        const QPolygon markers = KyGraphColumnReducer::toVisiblePixels(xMap, yMap, canvasRect, pts, rangeCount);
        for (const QPoint& p : markers)
            painter->drawRect(p.x() - 3, p.y() - 3, 6, 6);
    }

    drawVertexMarkers(painter, polyline);

    const QVector<QPointF> overruns = KyGraphSeriesData::markerPointsOf(data());
    if (!overruns.isEmpty()) {
        const QPolygon circles =
            KyGraphColumnReducer::toVisiblePixels(xMap, yMap, canvasRect, overruns.constData(), overruns.size());
        painter->setPen(QPen(QBrush(QColor(255, 51, 51, 255), Qt::SolidPattern), 2, Qt::SolidLine, Qt::SquareCap,
                             Qt::BevelJoin));
        for (const QPoint& p : circles)
            painter->drawArc(p.x() - 6, p.y() - 6, 12, 12, 0, 5760);
    }
}

void QwtPlotLightCurve::drawPolylineFast(QPainter* painter, const QPolygonF& polyline)
{
    // The reduced polyline runs up and down each pixel column. Qt's raster
    // engine would fill it as one path whose cost grows with its edges on
    // every scanline (seconds for a noisy curve). Instead: the vertical runs
    // at a whole-pixel x become one rectangle each (the pixels a solid pen
    // with square or flat caps covers there), the rest are drawn as separate
    // lines, which the engine strokes on its fast path.
    if (polyline.isEmpty())
        return;
    if (polyline.size() == 1) {
        painter->drawPoint(polyline.first());
        return;
    }
    const QPen pen = painter->pen();
    const double w = pen.widthF() > 0 ? pen.widthF() : 1.0;
    const bool rects = pen.style() == Qt::SolidLine && pen.capStyle() != Qt::RoundCap && !pen.isCosmetic()
        && painter->transform().isIdentity();
    const double cap = pen.capStyle() == Qt::SquareCap ? w / 2 : 0.0;
    QVector<QLineF> lines;
    lines.reserve(polyline.size());
    QVector<QRectF> spans;
    int i = 1;
    while (i < polyline.size()) {
        const QPointF a = polyline[i - 1];
        const double x = a.x();
        if (rects && polyline[i].x() == x && x == std::floor(x)) {
            double lo = a.y(), hi = a.y();
            while (i < polyline.size() && polyline[i].x() == x) {
                lo = qMin(lo, polyline[i].y());
                hi = qMax(hi, polyline[i].y());
                ++i;
            }
            spans.append(QRectF(x - w / 2, lo - cap, w, hi - lo + 2 * cap));
            continue;
        }
        lines.append(QLineF(a, polyline[i]));
        ++i;
    }
    if (!lines.isEmpty())
        painter->drawLines(lines);
    if (!fillSpansMerged(painter, spans, pen.brush())) {
        for (const QRectF& r : qAsConst(spans))
            painter->fillRect(r, pen.brush());
    }
}

bool QwtPlotLightCurve::fillSpansMerged(QPainter* painter, const QVector<QRectF>& spans, const QBrush& brush)
{
    // The column rectangles of a noisy curve are tall and narrow, and the
    // raster engine fills rectangles scanline by scanline: two pixels a
    // scanline, and every pixel column twice over (a 2-pixel pen overlaps
    // its neighbour). Where every rectangle is pixel-aligned and the brush
    // is an opaque colour painted over, the same pixels are filled as
    // wide rectangles where neighbouring columns overlap (one scanline each)
    // plus each column's rest above and below: the picture is unchanged.
    // Whole pixels of the device: no scaling on the way there (a pixmap with
    // a device pixel ratio scales), at most a shift by whole pixels.
    const QTransform device = painter->deviceTransform();
    if (spans.size() < 2 || brush.style() != Qt::SolidPattern || !brush.color().isValid()
        || brush.color().alpha() != 255 || painter->compositionMode() != QPainter::CompositionMode_SourceOver
        || device.type() > QTransform::TxTranslate || device.dx() != std::floor(device.dx())
        || device.dy() != std::floor(device.dy()))
        return false;
    struct Span
    {
        int left, right, top, bottom; // pixels [left, right) x [top, bottom)
    };
    QVector<Span> cells;
    cells.reserve(spans.size());
    for (const QRectF& r : spans) {
        const double l = r.left(), t = r.top(), rr = r.right(), b = r.bottom();
        if (l != std::floor(l) || t != std::floor(t) || rr != std::floor(rr) || b != std::floor(b)
            || !(std::fabs(l) < 1e9 && std::fabs(t) < 1e9 && std::fabs(rr) < 1e9 && std::fabs(b) < 1e9))
            return false;
        const Span c{ int(l), int(rr), int(t), int(b) };
        if (c.right <= c.left || c.bottom <= c.top)
            continue; // fills nothing
        if (!cells.isEmpty() && c.left <= cells.last().left)
            return false;
        cells.append(c);
    }
    // Whole pixels are covered fully with or without antialiasing; without,
    // the engine fills them directly instead of through its rasterizer.
    const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QColor color = brush.color();
    auto fill = [painter, &color](int left, int top, int right, int bottom) {
        if (right > left && bottom > top)
            painter->fillRect(QRect(left, top, right - left, bottom - top), color);
    };
    // Blocks of neighbouring rectangles without gaps between them; a
    // block grows while the rows it saves, (n - 1) x its common height,
    // grow.
    int first = 0;
    while (first < cells.size()) {
        int top = cells[first].top, bottom = cells[first].bottom;
        int end = first + 1;
        while (end < cells.size() && cells[end].left <= cells[end - 1].right) {
            const int t = qMax(top, cells[end].top);
            const int b = qMin(bottom, cells[end].bottom);
            const int n = end - first; // rectangles in the block now
            if (b - t <= 0 || qint64(n) * (b - t) <= qint64(n - 1) * (bottom - top))
                break;
            top = t;
            bottom = b;
            ++end;
        }
        if (end - first == 1) {
            const Span& c = cells[first];
            fill(c.left, c.top, c.right, c.bottom);
        } else {
            fill(cells[first].left, top, cells[end - 1].right, bottom);
            for (int k = first; k < end; ++k) {
                const Span& c = cells[k];
                fill(c.left, c.top, c.right, top);
                fill(c.left, bottom, c.right, c.bottom);
            }
        }
        first = end;
    }
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
    return true;
}

void QwtPlotLightCurve::drawVertexMarkers(QPainter*, const QPolygonF&) const
{
}

int QwtPlotLightCurve::closestPoint(const QPoint& pos, double* dist) const
{
    const size_t n = dataSize();
    const QwtPlot* p = plot();
    if (!p || n == 0)
        return -1;
    const QwtScaleMap xMap = p->canvasMap(xAxis());
    const QwtScaleMap yMap = p->canvasMap(yAxis());
    int index = -1;
    double dmin = 1.0e10;
    for (size_t i = 0; i < n; ++i) {
        const QPointF s = sample(int(i));
        const double cx = xMap.transform(s.x()) - pos.x();
        const double cy = yMap.transform(s.y()) - pos.y();
        const double d = cx * cx + cy * cy;
        if (d < dmin) {
            index = int(i);
            dmin = d;
        }
    }
    if (dist)
        *dist = std::sqrt(dmin);
    return index;
}

QwtGraphic QwtPlotLightCurve::legendIcon(int, const QSizeF& size) const
{
    if (size.isEmpty())
        return QwtGraphic();
    QwtGraphic graphic;
    graphic.setDefaultSize(size);
    graphic.setRenderHint(QwtGraphic::RenderPensUnscaled, true);
    QPainter painter(&graphic);
    painter.setRenderHint(QPainter::Antialiasing, testRenderHint(QwtPlotItem::RenderAntialiased));
    const QRectF r(0, 0, size.width(), size.height());
    if (m_legendAttributes == 0 || (m_legendAttributes & 4)) {
        QBrush brush = m_brush;
        if (brush.style() == Qt::NoBrush && m_legendAttributes == 0)
            brush = QBrush(m_pen.color(), Qt::SolidPattern);
        if (brush.style() != Qt::NoBrush)
            painter.fillRect(r, brush);
    }
    if ((m_legendAttributes & 1) && m_pen.style() != Qt::NoPen) {
        QPen pen = m_pen;
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(0, r.height() / 2), QPointF(r.width(), r.height() / 2));
    }
    return graphic;
}

QwtPlotLightMarkerCurve::QwtPlotLightMarkerCurve(const QString& title) : QwtPlotLightCurve(title)
{
}

void QwtPlotLightMarkerCurve::drawVertexMarkers(QPainter* painter, const QPolygonF& polyline) const
{
    painter->setPen(m_markerColor);
    for (const QPointF& p : polyline)
        painter->drawRect(QRectF(p.x() - 3, p.y() - 3, 6, 6));
}
