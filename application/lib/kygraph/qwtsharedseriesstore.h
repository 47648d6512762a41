#ifndef QWTSHAREDSERIESSTORE_H
#define QWTSHAREDSERIESSTORE_H

#include <QtCore/QRectF>
#include <QtCore/QSharedPointer>

#include <qwt_series_data.h>
#include <qwt_series_store.h>

// A series store that holds its series through a shared pointer, so a curve
// and the dispatcher that fills the series share one KyGraphDataBuffer and
// the plot may delete the curve without destroying the data. The raw
// pointer is cached for fast access. GUI thread.
template <typename T>
class QwtSharedSeriesStore : public virtual QwtAbstractSeriesStore
{
public:
    QwtSharedSeriesStore() = default;
    ~QwtSharedSeriesStore() override = default;

    // Takes ownership of series (nothing when it is the series held).
    void setData(QwtSeriesData<T>* series)
    {
        if (series == m_raw)
            return;
        m_series = QSharedPointer<QwtSeriesData<T>>(series);
        m_raw = series;
        dataChanged();
    }
    void setSharedData(const QSharedPointer<QwtSeriesData<T>>& series)
    {
        m_series = series;
        m_raw = series.data();
        dataChanged();
    }
    QwtSeriesData<T>* data() const { return m_raw; }
    QSharedPointer<QwtSeriesData<T>> sharedData() const { return m_series; }
    T sample(int i) const { return m_raw->sample(size_t(i)); }

    size_t dataSize() const override { return m_raw ? m_raw->size() : 0; }
    QRectF dataRect() const override { return m_raw ? m_raw->boundingRect() : QRectF(1.0, 1.0, -2.0, -2.0); }
    void setRectOfInterest(const QRectF& rect) override
    {
        if (m_raw)
            m_raw->setRectOfInterest(rect);
    }

private:
    QSharedPointer<QwtSeriesData<T>> m_series;
    QwtSeriesData<T>* m_raw = nullptr;
};

#endif // QWTSHAREDSERIESSTORE_H
