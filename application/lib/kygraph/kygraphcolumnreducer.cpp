// Per-pixel-column reduction of light curves (GUI thread, or any thread
// that renders into an image).
#include "kygraphcolumnreducer.h"

#include <qwt_scale_map.h>

#include <algorithm>
#include <cmath>

namespace {

// Nearest whole pixel; half-way values round away from zero (std::round).
// Inline: as a library call std::round cost as much as the rest of the
// reduction together (two calls per point).
inline double roundPixel(double v)
{
    if (!(std::fabs(v) < 4.0e15)) // NaN, infinities, beyond exact integers
        return std::round(v);
    const double t = double(qint64(v)); // toward zero, exact here
    const double d = v - t;             // exact: |d| < 1
    return d >= 0.5 ? t + 1.0 : (d <= -0.5 ? t - 1.0 : t);
}

// Points are in time order and the map rises with time, so the points of
// one column are one run: find its end by galloping and bisecting on the
// column itself (the same rounding as point by point), then take the
// extremes of the run's values in a plain loop, which also checks that the
// points are in time order. False (output incomplete) when they are not.
template <typename ColumnOf, typename Flush>
bool reduceOrdered(const ColumnOf& columnOf, const QPointF* points, int count, const KyGraphPointBlocks* blocks,
                   const Flush& flush, double& column, double& firstY, double& lastY, double& minY, double& maxY,
                   int& runLength)
{
    int i = 0;
    int previousRun = 0;
    while (i < count) {
        if (!blocks && i > 0 && points[i].x() < points[i - 1].x())
            return false;
        const double c = columnOf(i);
        // The run's end is searched from where a run as long as the last
        // one would end (evenly spaced points: the right place, found with
        // two probes), galloping forward or back from there and bisecting:
        // probes stay near the end, in memory already read.
        int lo = i;     // in the column
        int hi = count; // first index outside, or count
        const int guess = qMin(count, i + qMax(1, previousRun));
        if (columnOf(guess - 1) == c) {
            lo = guess - 1;
            int step = 1;
            hi = guess;
            while (hi < count && columnOf(hi) == c) {
                lo = hi;
                step *= 2;
                hi = qMin(count, hi + step);
            }
        } else {
            hi = guess - 1;
            int step = 1;
            int probe = qMax(i, hi - step);
            while (probe > i && columnOf(probe) != c) {
                hi = probe;
                step *= 2;
                probe = qMax(i, hi - step);
            }
            lo = probe;
        }
        // columnOf(lo) == c; hi == count or columnOf(hi) != c
        while (hi - lo > 1) {
            const int mid = lo + (hi - lo) / 2;
            if (columnOf(mid) == c)
                lo = mid;
            else
                hi = mid;
        }
        previousRun = hi - i;
        double first = points[i].y();
        double lowest = first, highest = first;
        if (blocks) {
            // Point by point up to a block boundary, whole blocks, the rest
            // point by point (order is vouched for by the series).
            constexpr int size = 1 << KyGraphPointBlocks::BlockShift;
            int k = i + 1;
            for (; k < hi && ((blocks->offset + k) & (size - 1)) != 0; ++k) {
                const double y = points[k].y();
                if (y < lowest)
                    lowest = y;
                if (y > highest)
                    highest = y;
            }
            for (; k + size <= hi; k += size) {
                const qint64 b = (blocks->offset + k) >> KyGraphPointBlocks::BlockShift;
                if (blocks->minimum[b] < lowest)
                    lowest = blocks->minimum[b];
                if (blocks->maximum[b] > highest)
                    highest = blocks->maximum[b];
            }
            for (; k < hi; ++k) {
                const double y = points[k].y();
                if (y < lowest)
                    lowest = y;
                if (y > highest)
                    highest = y;
            }
        } else {
            bool inOrder = true;
            for (int k = i + 1; k < hi; ++k) {
                const double y = points[k].y();
                inOrder &= points[k].x() >= points[k - 1].x();
                if (y < lowest)
                    lowest = y;
                if (y > highest)
                    highest = y;
            }
            if (!inOrder)
                return false;
        }
        column = c;
        firstY = first;
        minY = lowest;
        maxY = highest;
        lastY = points[hi - 1].y();
        runLength = hi - i;
        flush();
        i = hi;
    }
    runLength = 0;
    flush();
    return true;
}

} // namespace

QPolygonF KyGraphColumnReducer::toReducedPolyline(const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                                                  const QPointF* points, int count, const KyGraphPointBlocks* blocks)
{
    QPolygonF out;
    if (count <= 0)
        return out;
    out.reserve(qMin(count, 4 * 4096));

    // The run being collected: its column (pixel x), the first and last
    // point and the smallest and largest plotted value of one pixel column.
    // Values are mapped to pixels only when the run is written: the map is
    // monotone, so the extreme values give the extreme pixels.
    double column = 0;
    double firstY = 0, lastY = 0, minY = 0, maxY = 0;
    int runLength = 0;
    auto pixelY = [&yMap](double y) { return roundPixel(yMap.transform(y)); };
    auto flush = [&]() {
        if (runLength == 0)
            return;
        out.append(QPointF(column, pixelY(firstY)));
        if (runLength == 2) {
            out.append(QPointF(column, pixelY(lastY)));
        } else if (runLength > 2) {
            const double a = pixelY(minY);
            const double b = pixelY(maxY);
            out.append(QPointF(column, qMin(a, b)));
            out.append(QPointF(column, qMax(a, b)));
            out.append(QPointF(column, pixelY(lastY)));
        }
    };

    auto columnOf = [&xMap, points](int i) { return roundPixel(xMap.transform(points[i].x())); };
    // Points in time order are the rule: the fast path below assumes it and
    // checks it on the way (every adjacent pair is compared while the run's
    // values are read anyway), instead of a pass of its own over all points.
    if (xMap.p2() >= xMap.p1()
        && reduceOrdered(columnOf, points, count, blocks, flush, column, firstY, lastY, minY, maxY, runLength))
        return out;

    // A reversed time axis, or points out of time order: point by point.
    out.clear();
    runLength = 0;
    for (int i = 0; i < count; ++i) {
        const double x = columnOf(i);
        const double y = points[i].y();
        if (runLength > 0 && x == column) {
            if (y < minY)
                minY = y;
            if (y > maxY)
                maxY = y;
            lastY = y;
            ++runLength;
            continue;
        }
        flush();
        column = x;
        firstY = lastY = minY = maxY = y;
        runLength = 1;
    }
    flush();
    return out;
}

QPolygon KyGraphColumnReducer::toVisiblePixels(const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                                               const QRectF& rect, const QPointF* points, int count)
{
    QPolygon out;
    for (int i = 0; i < count; ++i) {
        const double x = xMap.transform(points[i].x());
        const double y = yMap.transform(points[i].y());
        if (!rect.contains(x, y))
            continue;
        const QPoint p(qRound(x), qRound(y));
        if (!out.isEmpty() && out.last() == p)
            continue;
        out.append(p);
    }
    return out;
}
