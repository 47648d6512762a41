#ifndef KYGRAPHSERIESDATA_H
#define KYGRAPHSERIESDATA_H

#include "kygraph_global.h"

#include <QtCore/QPointF>
#include <QtCore/QVector>

#include <qwt_series_data.h>

// The series a light curve draws: a QwtSeriesData<QPointF> that also hands
// over all its points and the points to circle in one call each (Qwt's own
// series data has neither). KyGraphDataBuffer answers both from ready
// vectors under its lock; a plain Qwt series is read through the static
// helpers, which fall back to sample(i).
class KYGRAPH_EXPORT KyGraphSeriesData : public QwtSeriesData<QPointF>
{
public:
    // All samples, in sample order.
    virtual QVector<QPointF> points() const = 0;
    // The points drawn with a red circle (hardware overruns).
    virtual QVector<QPointF> markerPoints() const = 0;
    // The points without copying: `data` shares the series' storage and the
    // live points are data[first] .. data[first + count - 1]. The default
    // is points() with first 0.
    virtual void pointsSnapshot(QVector<QPointF>& data, int& first, int& count) const
    {
        data = points();
        first = 0;
        count = data.size();
    }

    // pointsSnapshot, and, when the series keeps them and its points are in
    // time order, the smallest and largest y of each block of stored points
    // (see KyGraphPointBlocks), all taken together. The default leaves the
    // block vectors empty.
    virtual void pointsAndBlocksSnapshot(QVector<QPointF>& data, int& first, int& count,
                                         QVector<double>& blockMinimum, QVector<double>& blockMaximum) const
    {
        pointsSnapshot(data, first, count);
        blockMinimum.clear();
        blockMaximum.clear();
    }

    // points() of a KyGraphSeriesData, else sample(0 .. size - 1).
    static void pointsOf(const QwtSeriesData<QPointF>* series, QVector<QPointF>& data, int& first, int& count);
    // The same with the block extremes (empty when there are none).
    static void pointsOf(const QwtSeriesData<QPointF>* series, QVector<QPointF>& data, int& first, int& count,
                         QVector<double>& blockMinimum, QVector<double>& blockMaximum);
    // markerPoints() of a KyGraphSeriesData, else none.
    static QVector<QPointF> markerPointsOf(const QwtSeriesData<QPointF>* series);
};

#endif // KYGRAPHSERIESDATA_H
