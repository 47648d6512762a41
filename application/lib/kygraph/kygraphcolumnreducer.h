#ifndef KYGRAPHCOLUMNREDUCER_H
#define KYGRAPHCOLUMNREDUCER_H

#include "kygraph_global.h"

#include <QtCore/QPointF>
#include <QtGui/QPolygon>
#include <QtGui/QPolygonF>

class QwtScaleMap;

// Maps plot points to widget pixels for a light curve, the way the graph
// draws millions of samples: each point is taken through the two scale maps
// and rounded to the nearest whole pixel, and every run of consecutive
// points on the same pixel column is reduced to at most four vertices: the
// first, the lowest (smallest y), the highest (largest y) and the last of
// the run. A polyline through them covers the same pixels as one through
// all points, with at most four vertices per column.
//
// Pure functions; any thread.

// The smallest and largest y of each block of 2^BlockShift consecutive
// points of a stored series (block b: stored points b << BlockShift ..
// ((b + 1) << BlockShift) - 1; NaN values left out, +inf / -inf for none),
// kept by the series as points arrive. With them a column of many points
// costs a few blocks instead of a read of every point.
struct KyGraphPointBlocks
{
    static constexpr int BlockShift = 6;
    const double* minimum = nullptr;
    const double* maximum = nullptr;
    // The stored index of points[0] of the call (block boundaries are
    // multiples of the block size there).
    qint64 offset = 0;
};

namespace KyGraphColumnReducer {

// points[first .. first + count - 1] mapped and reduced. blocks, when given,
// belong to points that the series guarantees to be in time order; only
// blocks lying wholly inside a column are used.
KYGRAPH_EXPORT QPolygonF toReducedPolyline(const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QPointF* points,
                                           int count, const KyGraphPointBlocks* blocks = nullptr);

// points mapped to whole pixels, keeping only those inside rect and dropping
// a point equal to the one kept before it (markers, overrun circles).
KYGRAPH_EXPORT QPolygon toVisiblePixels(const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& rect,
                                        const QPointF* points, int count);

} // namespace KyGraphColumnReducer

#endif // KYGRAPHCOLUMNREDUCER_H
