/*
 * Computes segment intersections and point distances in the plane. A segment is handled as its
 * start plus a factor from 0 to 1 times its direction, so the range of the factor tells whether a
 * hit lies inside. intersectLines settles crossing segments first, then parallel, zero-length and
 * overlapping ones.
 */
#include "kymath.h"

#include <QtGui/QVector2D>

#include <algorithm>
#include <cmath>

namespace {

QVector2D vec(const QPointF& p)
{
    return QVector2D(float(p.x()), float(p.y()));
}

QPointF plus(const QPointF& base, const QVector2D& v)
{
    return QPointF(base.x() + double(v.x()), base.y() + double(v.y()));
}

} // namespace

int KyMath::inSegment(QPointF point, QLineF line)
{
    const QPointF a = line.p1();
    const QPointF b = line.p2();
    if (a.x() != b.x()) {
        const double lo = std::min(a.x(), b.x());
        const double hi = std::max(a.x(), b.x());
        return (point.x() >= lo && point.x() <= hi) ? 1 : 0;
    }
    const double lo = std::min(a.y(), b.y());
    const double hi = std::max(a.y(), b.y());
    return (point.y() >= lo && point.y() <= hi) ? 1 : 0;
}

int KyMath::intersectLines(const QLineF& first, const QLineF& second, QPointF& point1, QPointF& point2)
{
    const QVector2D r = vec(first.p2()) - vec(first.p1());
    const QVector2D s = vec(second.p2()) - vec(second.p1());
    const QVector2D q = vec(first.p1()) - vec(second.p1());
    // Cross product of the two directions: zero when they are parallel or one segment has no
    // length.
    const float den = s.y() * r.x() - s.x() * r.y();

    if (std::fabs(den) >= 1e-8f) {
        // Factors of the crossing along first (u) and second (v). For (0,0)-(4,4) and (0,4)-(4,0),
        // den is -32 and both are 0.5, which gives (2,2).
        const float u = (q.y() * s.x() - q.x() * s.y()) / den;
        const float v = (q.y() * r.x() - q.x() * r.y()) / den;
        if (u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f)
            return 0;
        point1 = plus(first.p1(), u * r);
        return 1;
    }

    // Parallel: on one line only when q is collinear with both.
    if (q.y() * r.x() - q.x() * r.y() != 0.0f || q.y() * s.x() - q.x() * s.y() != 0.0f)
        return 0;

    const float r2 = QVector2D::dotProduct(r, r);
    const float s2 = QVector2D::dotProduct(s, s);
    if (r2 == 0.0f && s2 == 0.0f) {
        if (first.p1() != second.p1()) // QPointF compares fuzzily
            return 0;
        point1 = first.p1();
        return 1;
    }
    if (r2 == 0.0f) {
        // Testing one axis is enough here, since the point is already known to lie on the other
        // segment's line.
        if (!inSegment(first.p1(), second))
            return 0;
        point1 = first.p1();
        return 1;
    }
    if (s2 == 0.0f) {
        if (!inSegment(second.p1(), first))
            return 0;
        point1 = second.p1();
        return 1;
    }

    // Both segments on one line: positions of first's ends along second.
    const QVector2D w1 = vec(first.p2()) - vec(second.p1());
    float t0;
    float t1;
    // Second has a length here, so when its x extent is zero its y extent can divide.
    if (s.x() != 0.0f) {
        t0 = q.x() / s.x();
        t1 = w1.x() / s.x();
    } else {
        t0 = q.y() / s.y();
        t1 = w1.y() / s.y();
    }
    // First may run against second, so its ends are sorted before clipping to 0..1. For
    // (2,0)-(6,0) on (0,0)-(4,0) the factors 0.5 and 1.5 clip to 0.5 and 1: points (2,0) and
    // (4,0).
    const float lo = std::min(t0, t1);
    const float hi = std::max(t0, t1);
    if (lo > 1.0f || hi < 0.0f)
        return 0;
    const float a = std::max(0.0f, lo);
    const float b = std::min(1.0f, hi);
    point1 = plus(second.p1(), a * s);
    // The segments only touch at an end; point2 stays unchanged.
    if (a == b)
        return 1;
    point2 = plus(second.p1(), b * s);
    return 2;
}

double KyMath::shortestDistanceToLine(const QPointF& point, const QLineF& line)
{
    const QVector2D v = vec(line.p2()) - vec(line.p1());
    const QVector2D w = vec(point) - vec(line.p1());
    QVector2D nearest;
    const float c1 = QVector2D::dotProduct(w, v);
    // Also catches a zero-length line, where c1 is 0, so the division below never has a zero
    // divisor.
    if (c1 <= 0.0f) {
        nearest = vec(line.p1());
    } else {
        const float c2 = QVector2D::dotProduct(v, v);
        if (c2 <= c1)
            nearest = vec(line.p2());
        else
            nearest = vec(line.p1()) + (c1 / c2) * v;
    }
    const QVector2D d = vec(point) - nearest;
    return std::sqrt(double(QVector2D::dotProduct(d, d)));
}
