// Sample buffer of one graph curve; any thread, under the buffer's lock.
#include "kygraphdatabuffer.h"

#include "kygraphcolumnreducer.h"

#include "kykalmanfilter.h"
#include "kysignaldata.h"

#include <QtCore/QRect>

#include <limits>

namespace {
// Keeps one curve's samples in parallel rings: raw samples, filtered values, display points and
// overrun points, plus the smallest and largest y per block of stored points. A writer changes the
// raw sample first, then the filtered value, and derives the display point from both. The block
// extremes and the count of time inversions follow the points, and readers get the blocks only
// while that count is 0. Changing the scale or the filter recomputes the points from the samples.
// Functions ending in Locked expect the caller to hold the lock, which is not recursive.
constexpr int OverrunFlag = 0x200;
}

KyGraphDataBuffer::KyGraphDataBuffer() = default;

KyGraphDataBuffer::~KyGraphDataBuffer() = default;

size_t KyGraphDataBuffer::size() const
{
    QReadLocker locker(&m_lock);
    return size_t(m_data.size());
}

// Each call locks anew, so a writer may drop samples between size() and sample(); an index that
// has become too large gives (0, 0).
QPointF KyGraphDataBuffer::sample(size_t i) const
{
    QReadLocker locker(&m_lock);
    if (i >= size_t(m_points.size()))
        return QPointF();
    return m_points.at(int(i));
}

QVector<QPointF> KyGraphDataBuffer::points() const
{
    QReadLocker locker(&m_lock);
    return m_points.toVector();
}

QVector<QPointF> KyGraphDataBuffer::markerPoints() const
{
    QReadLocker locker(&m_lock);
    return m_overrunPoints.toVector();
}

// Data, first and count are taken under one lock, because they only fit together as long as no
// writer moves the head or the end of the ring.
void KyGraphDataBuffer::pointsSnapshot(QVector<QPointF>& data, int& first, int& count) const
{
    QReadLocker locker(&m_lock);
    m_points.snapshot(data, first);
    count = m_points.size();
}

void KyGraphDataBuffer::pointsAndBlocksSnapshot(QVector<QPointF>& data, int& first, int& count,
                                                 QVector<double>& blockMinimum, QVector<double>& blockMaximum) const
{
    QReadLocker locker(&m_lock);
    m_points.snapshot(data, first);
    count = m_points.size();
    // The reduction takes whole blocks for a column, which is only right for points in time order.
    // One inversion is enough to hand out empty tables. The vectors are implicitly shared, so the
    // assignment is cheap and a later write by the buffer detaches its own copy.
    if (m_inversions == 0) {
        blockMinimum = m_blockMinimum;
        blockMaximum = m_blockMaximum;
    } else {
        blockMinimum.clear();
        blockMaximum.clear();
    }
}

void KyGraphDataBuffer::rebuildBlocksLocked()
{
    constexpr int shift = KyGraphPointBlocks::BlockShift;
    // The storage size must be a multiple of 64, since addToBlockLocked indexes without a check:
    // 256 stored slots give blocks 0 to 3.
    const int blocks = m_points.storageSize() >> shift;
    m_blockMinimum.fill(std::numeric_limits<double>::infinity(), blocks);
    m_blockMaximum.fill(-std::numeric_limits<double>::infinity(), blocks);
    m_inversions = 0;
    const int n = m_points.size();
    for (int i = 0; i < n; ++i) {
        const int s = m_points.head() + i;
        addToBlockLocked(s, m_points.at(i).y());
        // Each point is entered under both of its stored positions, so a run of live points that
        // crosses from one half of the storage into the other finds valid extremes there.
        addToBlockLocked(m_points.mirrorOf(s), m_points.at(i).y());
        if (i > 0 && m_points.at(i).x() < m_points.at(i - 1).x())
            ++m_inversions;
    }
}

void KyGraphDataBuffer::addToBlockLocked(int storedIndex, double y)
{
    const int b = storedIndex >> KyGraphPointBlocks::BlockShift;
    // NaN compares false both ways and is left out.
    if (y < m_blockMinimum[b])
        m_blockMinimum[b] = y;
    if (y > m_blockMaximum[b])
        m_blockMaximum[b] = y;
}

// Walks the 64 slots of the block in the first half and works out from the head which are live.
// With capacity 128, head 100 and size 60, slot 31 has offset 31 - 100 + 128 = 59 and counts,
// while slot 32 has offset 60 and is skipped.
void KyGraphDataBuffer::recomputeBlockLocked(int storedIndex)
{
    constexpr int shift = KyGraphPointBlocks::BlockShift;
    const int capacity = m_points.capacity();
    const int start = (storedIndex % capacity) >> shift << shift;
    const int head = m_points.head();
    const int size = m_points.size();
    const QPointF* p = m_points.storage();
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -lowest;
    for (int u = start; u < start + (1 << shift); ++u) {
        int offset = u - head;
        if (offset < 0)
            offset += capacity;
        if (offset >= size)
            continue; // a dropped sample's slot
        const double y = p[u].y();
        if (y < lowest)
            lowest = y;
        if (y > highest)
            highest = y;
    }
    // Both halves hold the same points, so the twin block gets the same result without a second
    // walk.
    for (const int b : { start >> shift, (start + capacity) >> shift }) {
        m_blockMinimum[b] = lowest;
        m_blockMaximum[b] = highest;
    }
}

QRectF KyGraphDataBuffer::boundingRect() const
{
    QReadLocker locker(&m_lock);
    const int n = m_data.size();
    if (n == 0)
        return QRectF(QRect());
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    if (!m_filtered.isEmpty()) {
        for (int i = 0; i < m_filtered.size(); ++i) {
            lo = qMin(lo, m_filtered.at(i));
            hi = qMax(hi, m_filtered.at(i));
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const double v = m_data.at(i).value;
            lo = qMin(lo, v);
            hi = qMax(hi, v);
        }
    }
    // The corners are given as (last time, largest) and (first time, smallest). Times 100 to 500
    // with values 2 to 8 give left 500, top 8, width -400 and height -6. The values are in signal
    // units, without display scaling.
    return QRectF(QPointF(double(m_data.at(n - 1).timeInUs), hi),
                  QPointF(double(m_data.first().timeInUs), lo));
}

double KyGraphDataBuffer::scaled(double v) const
{
    const double d = v - m_scaleOffset;
    if (d == 0.0)
        return m_scaleBase;
    // Signal 0 to 50 shown on 20 to 120 has factor 100, divisor 50, base 20 and offset 0, so 25
    // becomes 25 * 100 / 50 + 20 = 70. The divisor is never 0 because setScale refuses that.
    return d * m_scaleFactor / m_scaleDivisor + m_scaleBase;
}

QPointF KyGraphDataBuffer::displayPoint(int i) const
{
    const KyGraphSample& s = m_data.at(i);
    // The origin is subtracted in integers before the conversion, so large time stamps lose no
    // microseconds to rounding.
    const double x = double(s.timeInUs - m_timeOriginInUs);
    // Filtered values live on the signal's scale like the raw ones, so they
    // take the same display scaling (a curve on an additional axis).
    const double v = i < m_filtered.size() ? m_filtered.at(i) : s.value;
    return QPointF(x, scaled(v));
}

void KyGraphDataBuffer::append(KySignalData* sample, int maximumSamples)
{
    // A floating sample is adopted and released here; the buffer keeps a copy.
    const KyReference<KySignalData> hold(sample);
    // No lock is taken here: the overload takes it, and locking twice in one thread would block
    // for good.
    append(sample->getTimeStampInUs(), sample->getValue(), int(sample->getFlags()), maximumSamples);
}

void KyGraphDataBuffer::append(qint64 timeInUs, double value, int flags, int maximumSamples)
{
    QWriteLocker locker(&m_lock);
    // Each drop is O(1): the rings only move their heads, and the block
    // extremes keep the dropped values (a block the reduction reads lies
    // wholly among the live points, and recomputeBlockLocked makes it exact
    // when it becomes so: its last slot written, or the ring full).
    while (m_data.size() > maximumSamples) {
        // With maximumSamples 1000 and 1001 samples held, one is dropped, and the append below
        // brings the count back to 1001.
        m_data.removeFirst();
        if (m_filtered.size() > maximumSamples)
            m_filtered.removeFirst();
        // The inversion between the first two points disappears with the first one, so it is
        // uncounted while both can still be read.
        const QPointF removed = m_points.first();
        if (m_points.size() > 1 && m_points.at(1).x() < removed.x())
            --m_inversions;
        m_points.removeFirst();
        // Overrun points stand in the same order as the points, so only their front can belong to
        // the dropped sample.
        if (!m_overrunPoints.isEmpty() && m_overrunPoints.first() == removed)
            m_overrunPoints.removeFirst();
    }
    m_data.append(KyGraphSample{ timeInUs, value, flags });
    if (m_filter)
        m_filtered.append(m_filter->filter(value));
    // displayPoint reads the stored sample and its filtered value, so both must be appended before
    // this.
    const QPointF p = displayPoint(m_data.size() - 1);
    const bool hadPoints = !m_points.isEmpty();
    // Compared before the append, while last() is still the previous point.
    const bool inversion = hadPoints && p.x() < m_points.last().x();
    if (m_points.append(p)) {
        // The storage was laid out anew, so stored indices changed. The rebuild also counts the
        // inversions, hence no increment in this branch.
        rebuildBlocksLocked();
    } else {
        if (inversion)
            ++m_inversions;
        const int s = m_points.head() + m_points.size() - 1;
        // A block's last slot written, or the ring full: the block may now
        // lie wholly among the live points, and may still hold extremes of
        // samples dropped from it.
        constexpr int lastSlot = (1 << KyGraphPointBlocks::BlockShift) - 1;
        // With 64 slots per block, s = 127 completes block 1 and recomputes it, while s = 130 only
        // widens block 2, unless the ring is full.
        if ((s & lastSlot) == lastSlot || m_points.size() == m_points.capacity()) {
            recomputeBlockLocked(s);
        } else {
            addToBlockLocked(s, p.y());
            addToBlockLocked(m_points.mirrorOf(s), p.y());
        }
    }
    if (flags & OverrunFlag)
        m_overrunPoints.append(p);
}

void KyGraphDataBuffer::prepend(KySignalData* sample, int maximumSamples)
{
    QWriteLocker locker(&m_lock);
    const KyReference<KySignalData> hold(sample);
    if (m_data.size() > maximumSamples)
        return;
    m_data.prepend(KyGraphSample{ sample->getTimeStampInUs(), sample->getValue(), int(sample->getFlags()) });
    // Filtered values are matched to samples by index, and a new first sample shifts all of them
    // by one. The new point therefore takes the raw value.
    m_filtered.clear();
    const QPointF p = displayPoint(0);
    const bool inversion = !m_points.isEmpty() && m_points.first().x() < p.x();
    if (m_points.prepend(p)) {
        rebuildBlocksLocked();
    } else {
        if (inversion)
            ++m_inversions;
        // The new head may have made its block wholly live, so the block is recomputed exactly
        // instead of widened.
        recomputeBlockLocked(m_points.head());
    }
    if (sample->getFlags() & OverrunFlag)
        m_overrunPoints.prepend(p);
}

void KyGraphDataBuffer::clear()
{
    QWriteLocker locker(&m_lock);
    m_data.clear();
    m_filtered.clear();
    m_points.clear();
    m_overrunPoints.clear();
    m_blockMinimum.clear();
    m_blockMaximum.clear();
    m_inversions = 0;
    m_timeOriginInUs = 0;
}

void KyGraphDataBuffer::setTimeOriginInUs(qint64 originInUs)
{
    QWriteLocker locker(&m_lock);
    m_timeOriginInUs = originInUs;
}

qint64 KyGraphDataBuffer::getTimeOriginInUs() const
{
    QReadLocker locker(&m_lock);
    return m_timeOriginInUs;
}

// The display points keep their old values until updateKalmanValues rebuilds them.
void KyGraphDataBuffer::setKalmanFilter(const QHash<QString, QString>& settings)
{
    QWriteLocker locker(&m_lock);
    m_filtered.clear();
    m_filter = new KyKalmanFilter(settings);
    // A writer on another thread may append before updateKalmanValues runs:
    // the filter must be able to step by then.
    m_filter->init();
}

void KyGraphDataBuffer::removeKalmanFilter()
{
    QWriteLocker locker(&m_lock);
    m_filtered.clear();
    m_filter.reset();
    rebuildPointsLocked();
}

bool KyGraphDataBuffer::hasKalmanFilter() const
{
    QReadLocker locker(&m_lock);
    return !m_filter.isNull();
}

void KyGraphDataBuffer::updateKalmanValues()
{
    QWriteLocker locker(&m_lock);
    if (!m_filter)
        return;
    m_filter->init();
    m_filtered.clear();
    // Filters from oldest to newest, so that entry i belongs to sample i, and finishes before the
    // points are rebuilt from these values.
    for (int i = 0; i < m_data.size(); ++i)
        m_filtered.append(m_filter->filter(m_data.at(i).value));
    rebuildPointsLocked();
}

void KyGraphDataBuffer::setScale(double factor, double divisor, double base, double offset)
{
    QWriteLocker locker(&m_lock);
    if (divisor == 0.0)
        return;
    m_scaleFactor = factor;
    m_scaleDivisor = divisor;
    m_scaleBase = base;
    m_scaleOffset = offset;
    rebuildPointsLocked();
}

void KyGraphDataBuffer::resetScale()
{
    QWriteLocker locker(&m_lock);
    m_scaleFactor = 1.0;
    m_scaleDivisor = 1.0;
    m_scaleBase = 0.0;
    m_scaleOffset = 0.0;
    rebuildPointsLocked();
}

void KyGraphDataBuffer::rebuildPoints()
{
    QWriteLocker locker(&m_lock);
    rebuildPointsLocked();
}

// The caller must hold the write lock. The results of the appends can be ignored, because the
// blocks are rebuilt once at the end.
void KyGraphDataBuffer::rebuildPointsLocked()
{
    m_points.clear();
    m_overrunPoints.clear();
    for (int i = 0; i < m_data.size(); ++i) {
        const QPointF p = displayPoint(i);
        m_points.append(p);
        if (m_data.at(i).flags & OverrunFlag)
            m_overrunPoints.append(p);
    }
    rebuildBlocksLocked();
}

// Gives the raw value, neither filtered nor scaled.
bool KyGraphDataBuffer::getValue(int i, double& value, int& flags) const
{
    QReadLocker locker(&m_lock);
    if (i < 0 || i >= m_data.size())
        return false;
    value = m_data.at(i).value;
    flags = m_data.at(i).flags;
    return true;
}

qint64 KyGraphDataBuffer::getTimeInUs(int i) const
{
    QReadLocker locker(&m_lock);
    return m_data.at(i).timeInUs;
}

double KyGraphDataBuffer::unscaleValue(double y) const
{
    const double d = y - m_scaleBase;
    // With a factor of 0 every value is drawn at base; this branch then returns the offset where
    // the formula would divide 0 by 0. In the example of scaled(), 70 gives 50 * 50 / 100 + 0 =
    // 25.
    if (d == 0.0)
        return m_scaleOffset;
    return d * m_scaleDivisor / m_scaleFactor + m_scaleOffset;
}
