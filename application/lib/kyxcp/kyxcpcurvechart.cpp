// KyXCPCurveChart: a curve's chart points and category slots.
#include "kyxcpcurvechart.h"

#include <QtCore/QtGlobal>

namespace {

// The first point of run k of n points split into runs equal runs: point p
// lies in run p runs / n (rounded down).
int runStart(int k, int n, int runs)
{
    return int((qint64(k) * n + runs - 1) / runs);
}

} // namespace

QVector<QPointF> KyXCPCurveChart::points(const QVector<double>& values)
{
    const int n = values.size();
    QVector<QPointF> result;
    if (n <= 2 * Columns) {
        result.reserve(n);
        for (int i = 0; i < n; ++i)
            result.append(QPointF(i + 1, values.at(i)));
        return result;
    }
    result.reserve(2 * Columns);
    for (int c = 0; c < Columns; ++c) {
        const int first = runStart(c, n, Columns);
        const int end = runStart(c + 1, n, Columns);
        int low = first;
        int high = first;
        for (int i = first + 1; i < end; ++i) {
            if (values.at(i) < values.at(low))
                low = i;
            if (values.at(i) > values.at(high))
                high = i;
        }
        const int a = qMin(low, high);
        const int b = qMax(low, high);
        result.append(QPointF(a + 1, values.at(a)));
        if (b != a)
            result.append(QPointF(b + 1, values.at(b)));
    }
    return result;
}

int KyXCPCurveChart::categoryCount(int n)
{
    return qBound(0, n, Columns);
}

int KyXCPCurveChart::labelPoint(int category, int n)
{
    // With a slot per point, point category.
    const int count = categoryCount(n);
    return count > 0 ? (runStart(category, n, count) + runStart(category + 1, n, count) - 1) / 2 : 0;
}

int KyXCPCurveChart::categoryOf(int point, int n)
{
    if (point < 0 || point >= n)
        return -1;
    return int(qint64(point) * categoryCount(n) / n);
}
