#ifndef KYMATH_H
#define KYMATH_H

#include "kylib_global.h"

#include <QtCore/QLineF>
#include <QtCore/QPointF>

// Line geometry of the graph view: finding the curve under the mouse.
// Differences and products are computed in single precision, the way the
// graph's float vertex data is; results are added to double coordinates.
class KYLIB_EXPORT KyMath
{
public:
    KyMath() = delete;

    // 1 when point lies within the line's extent along x (both ends
    // included, either direction); along y for a vertical line. The other
    // coordinate is not tested. Otherwise 0.
    static int inSegment(QPointF point, QLineF line);
    // Intersection of two segments: 0 (none), 1 (in point1) or 2 (the ends
    // of a collinear overlap, in point1 and point2).
    static int intersectLines(const QLineF& first, const QLineF& second, QPointF& point1, QPointF& point2);
    // Distance from point to the nearest point of the segment.
    static double shortestDistanceToLine(const QPointF& point, const QLineF& line);
};

#endif // KYMATH_H
