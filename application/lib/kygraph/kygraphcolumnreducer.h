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
namespace KyGraphColumnReducer {

// points[first .. first + count - 1] mapped and reduced.
KYGRAPH_EXPORT QPolygonF toReducedPolyline(const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QPointF* points,
                                           int count);

// points mapped to whole pixels, keeping only those inside rect and dropping
// a point equal to the one kept before it (markers, overrun circles).
KYGRAPH_EXPORT QPolygon toVisiblePixels(const QwtScaleMap& xMap, const QwtScaleMap& yMap, const QRectF& rect,
                                        const QPointF* points, int count);

} // namespace KyGraphColumnReducer

#endif // KYGRAPHCOLUMNREDUCER_H
