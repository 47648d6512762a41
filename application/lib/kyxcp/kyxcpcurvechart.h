// KyXCPCurveChart: what the curve charts of the A2L explorer's
// characteristic page and of the XCP characteristic view show of a CURVE of
// n points. A chart draws every point of up to 2 x Columns points and has a
// category slot per point for up to Columns points. Beyond, the curve is
// split into Columns equal runs (point p in run p x Columns / n, rounded
// down): the chart draws the lowest and the highest point of each run, and
// each category slot stands for a run, labelled with the text of the run's
// middle point. Any thread (arithmetic only).
#ifndef KYXCPCURVECHART_H
#define KYXCPCURVECHART_H

#include "kyxcp_global.h"

#include <QtCore/QPointF>
#include <QtCore/QVector>

class KYXCP_EXPORT KyXCPCurveChart
{
public:
    // A chart is rarely wider than 2,048 pixels: a polyline through the
    // lowest and highest point of each column covers the pixels one through
    // every point would. A chart draws no category label narrower than 2
    // pixels, and it measures every label on each layout. Drawn in full,
    // 65,535 points of a noisy curve took 10 s a paint, and 65,535 labels
    // minutes a layout.
    static constexpr int Columns = 1024;

    // The chart points of values (value i at x = i + 1): all of them for up
    // to 2 x Columns values, else each column's lowest and highest point in
    // the order of their x (one point when they are the same).
    static QVector<QPointF> points(const QVector<double>& values);

    // Category slots for a curve of n points (0 for none): n up to Columns.
    static int categoryCount(int n);
    // The point whose text labels slot category.
    static int labelPoint(int category, int n);
    // The slot that stands for point (-1 outside 0 .. n - 1).
    static int categoryOf(int point, int n);
};

#endif // KYXCPCURVECHART_H
