#ifndef BENCHPLAINCURVE_H
#define BENCHPLAINCURVE_H

// The floor of the graph benchmarks' curve drawing: a curve's points (sorted
// by x) inside [xFrom, xTo] mapped linearly onto area, each pixel column's
// lowest and highest row (joined to the next column's) kept and filled as one
// whole-pixel rectangle of the pen's width by a bare fillRect: the plainest
// drawing of a curve far denser than its pixels.

#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtGui/QBrush>
#include <QtGui/QPainter>

#include <algorithm>

inline void benchFillCurveColumns(QPainter& painter, const QPointF* points, int count, double xFrom, double xTo,
                                  double yFrom, double yTo, const QRect& area, const QBrush& brush, int penWidth = 2)
{
    const auto byX = [](const QPointF& p, double x) { return p.x() < x; };
    const QPointF* first = std::lower_bound(points, points + count, xFrom, byX);
    const QPointF* last = std::lower_bound(first, points + count, xTo, byX);
    const double xScale = area.width() / (xTo - xFrom);
    const double yScale = area.height() / (yTo - yFrom);
    int column = -1;
    int low = 0;
    int high = 0;
    const auto fill = [&] {
        painter.fillRect(QRect(column - penWidth / 2, low - penWidth / 2, penWidth, high - low + penWidth), brush);
    };
    for (const QPointF* p = first; p < last; ++p) {
        const int x = area.left() + int((p->x() - xFrom) * xScale);
        const int y = area.bottom() - int((p->y() - yFrom) * yScale);
        if (x != column) {
            if (column >= 0) {
                low = std::min(low, y); // joins the columns
                high = std::max(high, y);
                fill();
            }
            column = x;
            low = high = y;
        }
        low = std::min(low, y);
        high = std::max(high, y);
    }
    if (column >= 0)
        fill();
}

#endif // BENCHPLAINCURVE_H
