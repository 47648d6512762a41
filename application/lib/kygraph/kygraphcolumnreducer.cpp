// Per-pixel-column reduction of light curves (GUI thread, or any thread
// that renders into an image).
#include "kygraphcolumnreducer.h"

#include <qwt_scale_map.h>

#include <cmath>

namespace {

// Nearest whole pixel; half-way values round away from zero like qRound.
inline double roundPixel(double v)
{
    return std::round(v);
}

} // namespace

QPolygonF KyGraphColumnReducer::toReducedPolyline(const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                                                  const QPointF* points, int count)
{
    QPolygonF out;
    if (count <= 0)
        return out;
    out.reserve(qMin(count, 4 * 4096));

    // The run being collected: first, lowest, highest and last vertex of
    // one pixel column, and how many points it holds.
    QPointF first, lowest, highest, last;
    int runLength = 0;
    auto flush = [&]() {
        if (runLength == 1) {
            out.append(first);
        } else if (runLength == 2) {
            out.append(first);
            out.append(last);
        } else if (runLength > 2) {
            out.append(first);
            out.append(lowest);
            out.append(highest);
            out.append(last);
        }
    };

    for (int i = 0; i < count; ++i) {
        const QPointF p(roundPixel(xMap.transform(points[i].x())), roundPixel(yMap.transform(points[i].y())));
        if (runLength > 0 && p.x() == first.x()) {
            if (p.y() < lowest.y())
                lowest = p;
            if (p.y() > highest.y())
                highest = p;
            last = p;
            ++runLength;
            continue;
        }
        flush();
        first = lowest = highest = last = p;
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
