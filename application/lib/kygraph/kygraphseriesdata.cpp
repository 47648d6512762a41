// Point access of the series that light curves draw (GUI thread).
#include "kygraphseriesdata.h"

// Reads a Qwt point series into one vector, at the lowest cost the series allows: a
// KyGraphSeriesData hands over its snapshot, another series is copied sample by sample.
void KyGraphSeriesData::pointsOf(const QwtSeriesData<QPointF>* series, QVector<QPointF>& data, int& first,
                                 int& count)
{
    first = 0;
    count = 0;
    data.clear();
    if (!series)
        return;
    if (auto* graphSeries = dynamic_cast<const KyGraphSeriesData*>(series)) {
        graphSeries->pointsSnapshot(data, first, count);
        return;
    }
    const int n = int(series->size());
    data.reserve(n);
    for (int i = 0; i < n; ++i)
        data.append(series->sample(size_t(i)));
    count = n;
}

QVector<QPointF> KyGraphSeriesData::markerPointsOf(const QwtSeriesData<QPointF>* series)
{
    if (auto* graphSeries = dynamic_cast<const KyGraphSeriesData*>(series))
        return graphSeries->markerPoints();
    // A null series ends here too, as the cast of null gives null.
    return {};
}

void KyGraphSeriesData::pointsOf(const QwtSeriesData<QPointF>* series, QVector<QPointF>& data, int& first, int& count,
                                 QVector<double>& blockMinimum, QVector<double>& blockMaximum)
{
    if (auto* graphSeries = dynamic_cast<const KyGraphSeriesData*>(series)) {
        graphSeries->pointsAndBlocksSnapshot(data, first, count, blockMinimum, blockMaximum);
        return;
    }
    // Callers reuse their vectors; extremes left from the previous series would be applied to
    // points they do not belong to.
    blockMinimum.clear();
    blockMaximum.clear();
    pointsOf(series, data, first, count);
}
