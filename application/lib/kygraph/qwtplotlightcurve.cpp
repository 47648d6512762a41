// Light curve items of the graph; GUI thread.
#include "qwtplotlightcurve.h"

#include "kygraphcolumnreducer.h"
#include "kygraphseriesdata.h"

#include <QtCore/QVarLengthArray>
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
    QPolygonF polyline =
        KyGraphColumnReducer::toReducedPolyline(xMap, yMap, pts, rangeCount, blockMinimum.isEmpty() ? nullptr : &blocks);
    // Wholly inside (the usual case): nothing to clip.
    if (!clipRect.contains(polyline.boundingRect()))
        polyline = QwtClipper::clipPolygonF(clipRect, polyline, false);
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

namespace {

struct Cell
{
    int left, right, top, bottom; // pixels [left, right) x [top, bottom)
};

// The column rectangles as whole pixels, left to right, where filling them
// with an opaque colour painted over gives exactly those pixels in that
// colour; false where it would not.
bool pixelCells(const QPainter* painter, const QVector<QRectF>& spans, const QBrush& brush, QVector<Cell>& cells)
{
    // Whole pixels of the device: no scaling on the way there (a pixmap with
    // a device pixel ratio scales), at most a shift by whole pixels.
    const QTransform device = painter->deviceTransform();
    if (spans.size() < 2 || brush.style() != Qt::SolidPattern || !brush.color().isValid()
        || brush.color().alpha() != 255 || painter->compositionMode() != QPainter::CompositionMode_SourceOver
        || painter->opacity() != 1.0 || device.type() > QTransform::TxTranslate
        || device.dx() != std::floor(device.dx()) || device.dy() != std::floor(device.dy()))
        return false;
    cells.clear();
    cells.reserve(spans.size());
    for (const QRectF& r : spans) {
        const double l = r.left(), t = r.top(), rr = r.right(), b = r.bottom();
        if (l != std::floor(l) || t != std::floor(t) || rr != std::floor(rr) || b != std::floor(b)
            || !(std::fabs(l) < 1e9 && std::fabs(t) < 1e9 && std::fabs(rr) < 1e9 && std::fabs(b) < 1e9))
            return false;
        const Cell c{ int(l), int(rr), int(t), int(b) };
        if (c.right <= c.left || c.bottom <= c.top)
            continue; // fills nothing
        // Left to right, one width for all: the cells over a pixel column
        // are neighbours in the list.
        if (!cells.isEmpty()
            && (c.left <= cells.last().left || c.right - c.left != cells.last().right - cells.last().left))
            return false;
        cells.append(c);
    }
    return true;
}

// The rows the cells cover in each pixel column, for deciding which lines
// the cells hide.
class CoveredRows
{
public:
    explicit CoveredRows(const QVector<Cell>& cells)
    {
        if (cells.isEmpty())
            return;
        m_first = cells.first().left;
        const int last = cells.last().right; // cells run left to right, one width
        m_rows.resize(last - m_first);
        std::fill(m_rows.begin(), m_rows.end(), Rows{ 0, 0 });
        for (const Cell& c : cells) {
            for (int x = c.left; x < c.right; ++x) {
                Rows& r = m_rows[x - m_first];
                if (r.bottom <= r.top) {
                    r = Rows{ c.top, c.bottom };
                } else if (c.top <= r.bottom && c.bottom >= r.top) {
                    r = Rows{ qMin(r.top, c.top), qMax(r.bottom, c.bottom) }; // one interval
                } else if (c.bottom - c.top > r.bottom - r.top) {
                    r = Rows{ c.top, c.bottom }; // apart: the taller one (less is kept, never more)
                }
            }
        }
    }

    // True when rows [top, bottom] of columns [left, right] all lie in cells.
    bool covers(int left, int right, int top, int bottom) const
    {
        if (left < m_first || right - m_first >= m_rows.size())
            return false;
        for (int x = left; x <= right; ++x) {
            const Rows& r = m_rows[x - m_first];
            if (top < r.top || bottom >= r.bottom)
                return false;
        }
        return true;
    }

private:
    struct Rows
    {
        int top, bottom; // [top, bottom)
    };
    int m_first = 0;
    QVector<Rows> m_rows;
};

// True when every pixel the line, stroked with this half width and cap
// extension, can touch lies in the cells: cells filled opaque after the
// lines leave nothing of it to see.
bool hiddenUnderCells(const QLineF& line, double halfWidth, double capExtension, const CoveredRows& covered)
{
    const QPointF d = line.p2() - line.p1();
    if (!(std::fabs(d.x()) < 64 && std::fabs(d.y()) < 1e6 && std::fabs(line.x1()) < 1e9
          && std::fabs(line.y1()) < 1e9))
        return false; // long lines (gaps in the data) are drawn
    const double length = std::sqrt(d.x() * d.x() + d.y() * d.y());
    if (!(length > 0))
        return false;
    const QPointF along = d * (capExtension / length);
    const double acrossX = std::fabs(d.y()) * halfWidth / length;
    const double acrossY = std::fabs(d.x()) * halfWidth / length;
    const QPointF a = line.p1() - along;
    const QPointF b = line.p2() + along;
    // The stroke's bounding box, widened for the rasterizer's fixed-point
    // rounding, as rows and columns of pixels.
    constexpr double slack = 1.0 / 16;
    const double x0 = qMin(a.x(), b.x()) - acrossX - slack, x1 = qMax(a.x(), b.x()) + acrossX + slack;
    const double y0 = qMin(a.y(), b.y()) - acrossY - slack, y1 = qMax(a.y(), b.y()) + acrossY + slack;
    return covered.covers(int(std::floor(x0)), int(std::ceil(x1)) - 1, int(std::floor(y0)), int(std::ceil(y1)) - 1);
}

// Appends rectangles filling rows [base - height(x), base) of the pixel
// columns x = left, left + 1, ... (upward = true), or rows [base, base +
// height(x)) (upward = false): a histogram cut into maximal horizontal
// bands, so a row of rectangles covers as many columns as stay at least
// that high. Rows filled: the sum of its rises, not of its heights.
void appendHistogram(QVector<QRect>& rects, int left, const QVector<int>& heights, int base, bool upward)
{
    struct Bar
    {
        int start, height;
    };
    QVarLengthArray<Bar, 64> stack;
    const int n = heights.size();
    for (int i = 0; i <= n; ++i) {
        const int h = i < n ? heights[i] : 0;
        int start = i;
        while (!stack.isEmpty() && stack.last().height > h) {
            const Bar bar = stack.last();
            stack.removeLast();
            const int lower = qMax(h, stack.isEmpty() ? 0 : stack.last().height);
            const int rows = bar.height - lower;
            rects.append(upward ? QRect(left + bar.start, base - bar.height, i - bar.start, rows)
                                : QRect(left + bar.start, base + lower, i - bar.start, rows));
            start = bar.start;
        }
        if (h > 0 && (stack.isEmpty() || stack.last().height < h))
            stack.append(Bar{ start, h });
    }
}

// Fills the cells in fewer scanlines. The column rectangles of a noisy
// curve are tall and narrow, and the raster engine fills rectangles
// scanline by scanline: two pixels a scanline, and every pixel column twice
// over (a 2-pixel pen overlaps its neighbour). Neighbouring cells that
// share rows form a block: the shared rows are one wide rectangle, and the
// rest above and below, per pixel column, is cut into horizontal bands.
// Each pixel is filled once.
void fillCells(QPainter* painter, const QVector<Cell>& cells, const QColor& color)
{
    QVector<QRect> rects;
    rects.reserve(cells.size());
    QVector<int> above, below;
    int first = 0;
    while (first < cells.size()) {
        int top = cells[first].top, bottom = cells[first].bottom;
        int end = first + 1;
        while (end < cells.size() && cells[end].left <= cells[end - 1].right) {
            const int t = qMax(top, cells[end].top);
            const int b = qMin(bottom, cells[end].bottom);
            if (b <= t)
                break;
            top = t;
            bottom = b;
            ++end;
        }
        const int left = cells[first].left, right = cells[end - 1].right;
        rects.append(QRect(left, top, right - left, bottom - top));
        if (end - first > 1 || cells[first].top < top || cells[first].bottom > bottom) {
            // Every pixel column of the block lies in a cell that holds the
            // shared rows: its cells' rows are one interval.
            above.fill(0, right - left);
            below.fill(0, right - left);
            for (int k = first; k < end; ++k) {
                const Cell& c = cells[k];
                for (int x = c.left; x < c.right; ++x) {
                    above[x - left] = qMax(above[x - left], top - c.top);
                    below[x - left] = qMax(below[x - left], c.bottom - bottom);
                }
            }
            appendHistogram(rects, left, above, top, true);
            appendHistogram(rects, left, below, bottom, false);
        }
        first = end;
    }
    // One call for all: whole pixels are covered fully with or without
    // antialiasing; without, the engine fills them directly instead of
    // through its rasterizer.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawRects(rects.constData(), rects.size());
    painter->restore();
}

} // namespace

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
    const int count = polyline.size();
    const QPen pen = painter->pen();
    const double w = pen.widthF() > 0 ? pen.widthF() : 1.0;
    const bool rects = pen.style() == Qt::SolidLine && pen.capStyle() != Qt::RoundCap && !pen.isCosmetic()
        && painter->transform().isIdentity();
    const double cap = pen.capStyle() == Qt::SquareCap ? w / 2 : 0.0;
    QVector<QLineF> lines;
    lines.reserve(count);
    QVector<QRectF> spans;
    int i = 1;
    while (i < count) {
        const QPointF a = polyline[i - 1];
        const double x = a.x();
        if (rects && polyline[i].x() == x && x == std::floor(x)) {
            double lo = a.y(), hi = a.y();
            while (i < count && polyline[i].x() == x) {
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
    QVector<Cell> cells;
    if (!pixelCells(painter, spans, pen.brush(), cells)) {
        if (!lines.isEmpty())
            painter->drawLines(lines);
        for (const QRectF& r : qAsConst(spans))
            painter->fillRect(r, pen.brush());
        return;
    }
    // Most lines between the columns of a noisy curve lie wholly inside
    // the columns' rectangles, which are filled over them: those are left
    // out, which spares most of the antialiased stroking.
    const CoveredRows covered(cells);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const QLineF& line) { return hiddenUnderCells(line, w / 2, cap, covered); }),
                lines.end());
    if (!lines.isEmpty())
        painter->drawLines(lines);
    fillCells(painter, cells, pen.brush().color());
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
