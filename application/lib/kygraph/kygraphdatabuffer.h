#ifndef KYGRAPHDATABUFFER_H
#define KYGRAPHDATABUFFER_H

#include "kygraph_global.h"
#include "kygraphfifo.h"
#include "kygraphseriesdata.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QReadWriteLock>
#include <QtCore/QString>

class KyKalmanFilter;
class KySignalData;

// One sample as the buffer keeps it: copied out of its KySignalData, so that
// dropping the oldest of a million never touches (or frees) an object
// appended long ago.
struct KyGraphSample
{
    qint64 timeInUs;
    double value;
    int flags;
};
Q_DECLARE_TYPEINFO(KyGraphSample, Q_PRIMITIVE_TYPE);

// The samples of one graph curve: decoded signal values in time order, the
// display point of each (x = time − time origin in µs, y = the value on the
// axis' display scale), the points of the hardware-overrun values (flag bit
// 0x200) and, while Kalman filtering is on, one filtered value per sample.
//
// Display scaling: a signal value v is drawn at
//     (v − offset) × factor ÷ divisor + base
// (exactly base when v equals offset); filtered values are scaled the same
// way. unscaleValue is the inverse.
//
// Owned through a QSharedPointer by a dispatcher and its curve. Every
// operation but unscaleValue takes the buffer's own (non-recursive)
// read-write lock for its whole duration, so writers in the GUI thread, the
// overview loader thread and the backtrace thread may append while the GUI
// thread draws. Samples leave the front in O(1); the rings only copy
// themselves while they grow.
class KYGRAPH_EXPORT KyGraphDataBuffer : public KyGraphSeriesData
{
public:
    KyGraphDataBuffer();
    ~KyGraphDataBuffer() override;

    // --- Series data (read lock) -------------------------------------------
    size_t size() const override;
    QPointF sample(size_t i) const override;
    QVector<QPointF> points() const override;
    QVector<QPointF> markerPoints() const override;
    void pointsSnapshot(QVector<QPointF>& data, int& first, int& count) const override;
    void pointsAndBlocksSnapshot(QVector<QPointF>& data, int& first, int& count, QVector<double>& blockMinimum,
                                 QVector<double>& blockMaximum) const override;
    // Left = time of the last sample, right = time of the first (stored
    // times, no origin), top = largest and bottom = smallest value of the
    // filtered values when there are any, else of the raw values: width and
    // height are zero or negative. (0, 0, 0, 0) when empty.
    QRectF boundingRect() const override;
    void setRectOfInterest(const QRectF&) override {}

    // --- Writers (write lock) -----------------------------------------------
    // Drops the oldest samples while more than maximumSamples are held, then
    // adopts sample (sinkRef) and appends it: at most maximumSamples + 1
    // samples remain.
    void append(KySignalData* sample, int maximumSamples);
    // The same for a sample given by its parts (no object made).
    void append(qint64 timeInUs, double value, int flags, int maximumSamples);
    // Inserts sample first, only while at most maximumSamples are held
    // (otherwise the sample is not taken); empties the filtered values.
    void prepend(KySignalData* sample, int maximumSamples);
    // Empties everything; time origin 0.
    void clear();
    // The points are not recomputed: callers empty the buffer before.
    void setTimeOriginInUs(qint64 originInUs);
    qint64 getTimeOriginInUs() const;
    // Replaces the filter by a new one made from settings and empties the
    // filtered values; computes nothing (updateKalmanValues follows).
    void setKalmanFilter(const QHash<QString, QString>& settings);
    void removeKalmanFilter();
    bool hasKalmanFilter() const;
    // Without a filter nothing; else filters every sample afresh.
    void updateKalmanValues();
    // A divisor of 0 changes nothing.
    void setScale(double factor, double divisor, double base, double offset);
    void resetScale();
    void rebuildPoints();

    // --- Readers (read lock) ------------------------------------------------
    // False when i is not below the number of samples (outputs untouched).
    bool getValue(int i, double& value, int& flags) const;
    // i must be valid.
    qint64 getTimeInUs(int i) const;
    // No lock: GUI thread only, like the scale writers.
    double unscaleValue(double y) const;

private:
    // Display point of sample i; the caller holds the lock.
    QPointF displayPoint(int i) const;
    double scaled(double v) const;
    void rebuildPointsLocked();
    // Block extremes of the stored points (KyGraphPointBlocks) and the count
    // of points out of time order, from scratch; the caller holds the lock.
    void rebuildBlocksLocked();
    // Widens the extremes of the block holding stored point storedIndex.
    void addToBlockLocked(int storedIndex, double y);
    // The extremes of the block holding stored point storedIndex (and of its
    // twin in the other half of the ring) over the live points in it.
    void recomputeBlockLocked(int storedIndex);

    KyGraphFifo<KyGraphSample> m_data;
    KyGraphFifo<double> m_filtered;
    KyGraphFifo<QPointF> m_points;
    KyGraphFifo<QPointF> m_overrunPoints;
    // Smallest and largest y of each block of stored points of m_points. A
    // block wholly among the live points holds exactly their extremes; one
    // with slots of dropped points may also hold theirs (no reader uses it).
    QVector<double> m_blockMinimum;
    QVector<double> m_blockMaximum;
    // Live points whose time is before that of the point before them; with
    // none the light curve uses the blocks.
    int m_inversions = 0;
    double m_scaleFactor = 1.0;
    double m_scaleDivisor = 1.0;
    double m_scaleBase = 0.0;
    double m_scaleOffset = 0.0;
    qint64 m_timeOriginInUs = 0;
    mutable QReadWriteLock m_lock;
    KyReference<KyKalmanFilter> m_filter;
};

#endif // KYGRAPHDATABUFFER_H
