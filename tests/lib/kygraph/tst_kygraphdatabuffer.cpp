// The sample buffer of a graph curve and its Kalman filter.

#include "kygraphcolumnreducer.h"
#include "kygraphdatabuffer.h"
#include "kykalmanfilter.h"
#include "kysignaldata.h"

#include <QtTest/QtTest>

#include <cmath>
#include <random>
#include <stdexcept>

// Checks KyGraphDataBuffer and KyKalmanFilter by feeding small hand-made samples in and comparing
// what comes back with worked values. Samples enter through append() at the new end or prepend()
// at the old end, and each call carries its own maximum, so the limit is not a state of the
// buffer. Reading goes through sample() and points(), which show the scaled and perhaps filtered
// values, or through getValue(), getTimeInUs() and boundingRect(), which stay on the signal's
// scale. Each test builds its own buffer or filter, so they share nothing and can run in any
// order. A long random run at the end compares the buffer with a plain list.
class TestKyGraphDataBuffer : public QObject
{
    Q_OBJECT

private slots:
    void appendKeepsMaximumPlusOne_data();
    void appendKeepsMaximumPlusOne();
    void overrunPointsLeaveWithTheirSamples();
    void prependOnlyBelowTheLimit();
    void scaling_data();
    void scaling();
    void kalmanValuesAreScaledLikeRawOnes();
    void boundingRect_data();
    void boundingRect();
    void getValueBounds();
    void dropsTheOldestInConstantTime();
    void matchesAReferenceAcrossDrops_data();
    void matchesAReferenceAcrossDrops();

    void kalmanFirstSteps();
    void kalmanSettings_data();
    void kalmanSettings();
    void kalmanWithoutNoiseStaysFinite();
    void kalmanBeforeInit();
};

namespace {
// Takes the value first and the time second, while the append() overload taking plain numbers
// wants the time first. The object is handed over as a bare pointer, for the callee or a
// KyReference to hold.
KySignalData* value(double v, qint64 t, int flags = 0)
{
    return new KySignalData(v, t, flags);
}
} // namespace

// The limit is tested before the new sample goes in, so a buffer settles at maximum + 1. With
// maximum 3 the fourth append finds 3 held and drops nothing, the fifth finds 4 and drops value 0,
// leaving 1 to 4.
void TestKyGraphDataBuffer::appendKeepsMaximumPlusOne_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("appends");
    QTest::addColumn<QVector<double>>("kept");

    QTest::newRow("maximum 3, five appends") << 3 << 5 << QVector<double>{ 1, 2, 3, 4 };
    QTest::newRow("maximum 0 keeps the newest") << 0 << 5 << QVector<double>{ 4 };
    QTest::newRow("below the limit") << 10 << 3 << QVector<double>{ 0, 1, 2 };
}

void TestKyGraphDataBuffer::appendKeepsMaximumPlusOne()
{
    QFETCH(int, maximum);
    QFETCH(int, appends);
    QFETCH(QVector<double>, kept);

    KyGraphDataBuffer buffer;
    // Sample i has value i at time 100 * i, so a value read back also tells which time must stand
    // beside it.
    for (int i = 0; i < appends; ++i)
        buffer.append(value(i, 100 * i), maximum);
    QCOMPARE(int(buffer.size()), kept.size());
    QVector<double> values;
    for (int i = 0; i < int(buffer.size()); ++i) {
        double v = 0;
        int flags = 0;
        QVERIFY(buffer.getValue(i, v, flags));
        values << v;
        QCOMPARE(buffer.sample(size_t(i)), QPointF(100.0 * v, v));
    }
    QCOMPARE(values, kept);
    QCOMPARE(buffer.points().size(), kept.size());
}

// Flag 0x200 puts a sample into markerPoints() as well, and that second list has to shrink
// together with the samples. With maximum 2 three samples fit, so the fourth append is the first
// to push one out.
void TestKyGraphDataBuffer::overrunPointsLeaveWithTheirSamples()
{
    KyGraphDataBuffer buffer;
    buffer.append(value(1, 10, 0x200), 2);
    buffer.append(value(2, 20), 2);
    buffer.append(value(3, 30, 0x200), 2);
    QCOMPARE(buffer.markerPoints(), (QVector<QPointF>{ { 10, 1 }, { 30, 3 } }));
    buffer.append(value(4, 40), 2); // the flagged sample at 10 leaves
    QCOMPARE(buffer.markerPoints(), (QVector<QPointF>{ { 30, 3 } }));

    // An overrun point equal to the leaving point only within 1e-12 goes too.
    KyGraphDataBuffer fuzzy;
    fuzzy.append(value(1.0, 10), 0);
    // The maximum of 5 keeps both samples here; with 0 the first would leave at once. 1e-15 is
    // more than the spacing of doubles near 1.0, so the two values really differ.
    fuzzy.append(value(1.0 + 1e-15, 10, 0x200), 5);
    QCOMPARE(fuzzy.markerPoints().size(), 1);
    fuzzy.append(value(5, 50), 0); // drops the unflagged sample at (10, 1)
    QCOMPARE(fuzzy.markerPoints().size(), 0);
}

// Prepending must not push out newer samples, so a buffer holding more than its maximum refuses
// the older one. With maximum 1 the first prepend finds one sample and is taken, the second finds
// two and is not. The refused sample must leave no marker behind either.
void TestKyGraphDataBuffer::prependOnlyBelowTheLimit()
{
    KyGraphDataBuffer buffer;
    buffer.setKalmanFilter({});
    buffer.append(value(3, 30), 10);
    buffer.updateKalmanValues();
    buffer.prepend(value(2, 20, 0x200), 1);
    buffer.prepend(value(1, 10), 1); // two held, more than 1: not taken
    QCOMPARE(int(buffer.size()), 2);
    QCOMPARE(buffer.getTimeInUs(0), qint64(20));
    QCOMPARE(buffer.markerPoints(), (QVector<QPointF>{ { 20, 2 } }));
    // Prepending empties the filtered values: the new point is raw, and
    // refiltering (the backtrace's end) starts from the new first sample.
    QCOMPARE(buffer.sample(0), QPointF(20, 2));
    buffer.updateKalmanValues();
    // The first filtered value is the raw one times 5 / (5 + 42), from the default Q and R, so 2
    // becomes 10 / 47, about 0.213. A filter still carrying on from the sample at 30 would give
    // something else.
    QCOMPARE(buffer.sample(0).y(), 2.0 * 5.0 / 47.0);
}

// The expected y is (v - offset) * factor / divisor + base. For 0..200 onto -1..1, a value of 150
// gives 150 * 2 / 200 - 1 = 0.5.
void TestKyGraphDataBuffer::scaling_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("divisor");
    QTest::addColumn<double>("base");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("v");
    QTest::addColumn<double>("y");

    QTest::newRow("identity, value at the offset 0") << 1.0 << 1.0 << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("identity") << 1.0 << 1.0 << 0.0 << 0.0 << -7.25 << -7.25;
    QTest::newRow("0..200 onto -1..1") << 2.0 << 200.0 << -1.0 << 0.0 << 150.0 << 0.5;
    QTest::newRow("value at the offset gives the base") << 10.0 << 3.0 << 4.0 << 1.5 << 1.5 << 4.0;
    QTest::newRow("negative range") << 100.0 << 7.0 << -50.0 << -3.0 << 2.0 << (5.0 * 100.0 / 7.0 - 50.0);
}

void TestKyGraphDataBuffer::scaling()
{
    QFETCH(double, factor);
    QFETCH(double, divisor);
    QFETCH(double, base);
    QFETCH(double, offset);
    QFETCH(double, v);
    QFETCH(double, y);

    KyGraphDataBuffer buffer;
    buffer.append(value(v, 5), 10);
    buffer.setScale(factor, divisor, base, offset);
    QCOMPARE(buffer.sample(0).y(), y);
    // Going there and back through divisors such as 3 and 7 rounds, so the match is relative to
    // the value's size; the floor of 1 keeps the tolerance usable near 0.
    QVERIFY(qAbs(buffer.unscaleValue(buffer.sample(0).y()) - v) <= 1e-12 * qMax(1.0, qAbs(v)));
    // A divisor of 0 keeps the scaling.
    buffer.setScale(1, 0, 99, 99);
    QCOMPARE(buffer.sample(0).y(), y);
    buffer.resetScale();
    QCOMPARE(buffer.sample(0).y(), v);
}

// Filtering comes first and scaling second: the filter works on the signal's own values, and only
// the result is mapped to the axis. Otherwise a change of axis would alter the filter's input.
void TestKyGraphDataBuffer::kalmanValuesAreScaledLikeRawOnes()
{
    KyGraphDataBuffer buffer;
    // 47 is the sum of the default Q and R, 5 + 42, which makes the first filtered value exactly
    // 5.
    buffer.append(value(47, 0), 10);
    buffer.append(value(47, 1), 10);
    QVector<QPointF> before = buffer.points();
    buffer.updateKalmanValues(); // no filter: nothing
    QCOMPARE(buffer.points(), before);

    buffer.setKalmanFilter({});
    buffer.updateKalmanValues();
    QCOMPARE(buffer.sample(0).y(), 5.0);
    QVERIFY(qAbs(buffer.sample(1).y() - 13.6621) < 1e-4);

    // A signal of 0..100 drawn on an axis of 0..1: filtered values move
    // with the display scale as raw ones do.
    buffer.setScale(1.0, 100.0, 0.0, 0.0);
    QCOMPARE(buffer.sample(0).y(), 0.05);
    // This sample is filtered as it is appended, without another updateKalmanValues(). It
    // continues from the 13.6621 before it, so on the axis it lies above 0.1366 and still below
    // the raw 0.47.
    buffer.append(value(47, 2), 10);
    QVERIFY(buffer.sample(2).y() < 0.47);
    QVERIFY(buffer.sample(2).y() > 0.1366);
    // Their range stays on the signal's scale.
    QCOMPARE(buffer.boundingRect().bottom(), 5.0);

    buffer.removeKalmanFilter();
    QVERIFY(!buffer.hasKalmanFilter());
    // The raw values were kept beside the filtered ones, and the scale outlives the filter: 47 /
    // 100.
    QCOMPARE(buffer.sample(0).y(), 0.47);
}

// The rectangle is turned over: left and top hold the largest time and value, width and height run
// back to the smallest. Times 10 and 20 with values 5 and 1 give left 20, right 10, top 5, bottom
// 1, so bottom() is the minimum.
void TestKyGraphDataBuffer::boundingRect_data()
{
    QTest::addColumn<QVector<QPointF>>("samples"); // (time, value)
    QTest::addColumn<QRectF>("rect");

    QTest::newRow("empty") << QVector<QPointF>{} << QRectF(0, 0, 0, 0);
    QTest::newRow("one sample") << QVector<QPointF>{ { 7, 3 } } << QRectF(7, 3, 0, 0);
    QTest::newRow("times 10 and 20, values 5 and 1") << QVector<QPointF>{ { 10, 5 }, { 20, 1 } }
                                                     << QRectF(20, 5, -10, -4);
}

void TestKyGraphDataBuffer::boundingRect()
{
    QFETCH(QVector<QPointF>, samples);
    QFETCH(QRectF, rect);

    KyGraphDataBuffer buffer;
    buffer.setTimeOriginInUs(1000); // times are stored times, not display x
    for (const QPointF& s : samples)
        buffer.append(value(s.y(), qint64(s.x())), 100);
    QCOMPARE(buffer.boundingRect(), rect);
}

// An index past the end returns false and leaves the caller's value alone, which the -1 put in
// beforehand shows. A valid index returns the flags with all their bits, not just 0x200.
void TestKyGraphDataBuffer::getValueBounds()
{
    KyGraphDataBuffer buffer;
    buffer.append(value(2.5, 1, 0x204), 10);
    double v = -1;
    int flags = -1;
    QVERIFY(!buffer.getValue(1, v, flags));
    QCOMPARE(v, -1.0);
    QVERIFY(buffer.getValue(0, v, flags));
    QCOMPARE(v, 2.5);
    QCOMPARE(flags, 0x204);
}

void TestKyGraphDataBuffer::dropsTheOldestInConstantTime()
{
    // 3,000,000 appends through a full buffer of 1,000,000: removing from the
    // front of a plain vector would take hours.
    const int maximum = 1000000;
    // The same 1000 objects go round, so the clock measures the buffer and not the allocation of
    // 3,000,000 samples. Every hundredth is flagged, which keeps the marker list busy with drops
    // too.
    QVector<KyReference<KySignalData>> pool;
    for (int i = 0; i < 1000; ++i)
        pool << KyReference<KySignalData>(value(i, i, (i % 100) ? 0 : 0x200));
    KyGraphDataBuffer buffer;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 3 * maximum; ++i)
        buffer.append(pool.at(i % pool.size()).data(), maximum);
    QCOMPARE(int(buffer.size()), maximum + 1);
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    // Index maximum is the newest of the maximum + 1 samples. The last append was number
    // 2,999,999, and its remainder by 1000 gives time 999.
    QCOMPARE(buffer.getTimeInUs(maximum), qint64((3 * maximum - 1) % 1000));
}

// The limits are chosen around powers of two, as the buffer holds one sample more than its
// maximum: 127 gives 128, 63 gives 64 and 191 gives 192. Each row runs many more operations than
// it can hold, so the old end keeps moving.
void TestKyGraphDataBuffer::matchesAReferenceAcrossDrops_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("operations");
    QTest::addColumn<bool>("backwards"); // now and then a time before the last
    QTest::addColumn<bool>("prepends");  // now and then a prepend (backtrace)

    QTest::newRow("max 100") << 100 << 3000 << false << false;
    QTest::newRow("max 127: the ring runs full") << 127 << 3000 << false << false;
    QTest::newRow("max 63") << 63 << 2000 << false << false;
    QTest::newRow("max 1000, times out of order") << 1000 << 12000 << true << false;
    QTest::newRow("max 200, prepends") << 200 << 5000 << false << true;
    QTest::newRow("max 191, prepends, out of order") << 191 << 5000 << true << true;
}

void TestKyGraphDataBuffer::matchesAReferenceAcrossDrops()
{
    // Samples, points, overrun points and the block extremes the light curve
    // reads, against a plain list, through many laps of the ring.
    QFETCH(int, maximum);
    QFETCH(int, operations);
    QFETCH(bool, backwards);
    QFETCH(bool, prepends);
    struct Sample
    {
        qint64 t;
        double v;
        int flags;
    };
    QList<Sample> reference;
    QVector<QPointF> referenceOverruns;
    // Seeding with the maximum gives each row its own sequence and repeats it on every run, so a
    // failure can be reproduced.
    std::mt19937 rng{ uint(maximum) };
    std::uniform_int_distribution<int> dice(0, 99);
    std::normal_distribution<double> noise(0.0, 10.0);
    KyGraphDataBuffer buffer;
    qint64 time = 0;
    const int block = 1 << KyGraphPointBlocks::BlockShift;
    for (int op = 0; op < operations; ++op) {
        // One roll decides the operation: 0 makes the value NaN, 0 to 4 set the flag, and the top
        // few prepend or step the clock back if the row asks for it.
        const int roll = dice(rng);
        double v = 50.0 + 30.0 * std::sin(op * 0.01) + noise(rng);
        if (roll == 0)
            v = qQNaN();
        const int flags = roll < 5 ? 0x200 : 0;
        if (prepends && roll >= 95) {
            // One to three before the oldest time, so a prepend by itself never breaks the time
            // order.
            const qint64 t = reference.isEmpty() ? time : reference.first().t - 1 - dice(rng) % 3;
            buffer.prepend(value(v, t, flags), maximum);
            if (reference.size() <= maximum) {
                reference.prepend(Sample{ t, v, flags });
                if (flags & 0x200)
                    referenceOverruns.prepend(QPointF(double(t), v));
            }
        } else {
            time += (backwards && roll >= 97) ? -5 : 1 + dice(rng) % 3;
            buffer.append(time, v, flags, maximum);
            // Same order as in the buffer: make room first, then add, so the list also peaks at
            // maximum + 1. A marker leaves only if it is the oldest one and belongs to the dropped
            // sample.
            while (reference.size() > maximum) {
                const Sample gone = reference.takeFirst();
                if (!referenceOverruns.isEmpty() && referenceOverruns.first() == QPointF(double(gone.t), gone.v))
                    referenceOverruns.removeFirst();
            }
            reference.append(Sample{ time, v, flags });
            if (flags & 0x200)
                referenceOverruns.append(QPointF(double(time), v));
        }
        // A full comparison walks all samples, so it is made at every seventh operation and after
        // the last one.
        if (op % 7 != 0 && op < operations - 1)
            continue;

        QCOMPARE(int(buffer.size()), reference.size());
        QVector<QPointF> points;
        bool inOrder = true;
        for (int i = 0; i < reference.size(); ++i) {
            double got = 0;
            int gotFlags = 0;
            QVERIFY(buffer.getValue(i, got, gotFlags));
            QCOMPARE(buffer.getTimeInUs(i), reference.at(i).t);
            // NaN is unequal to itself, so two NaN values need their own test to count as a match.
            QVERIFY(got == reference.at(i).v || (qIsNaN(got) && qIsNaN(reference.at(i).v)));
            QCOMPARE(gotFlags, reference.at(i).flags);
            points << QPointF(double(reference.at(i).t), reference.at(i).v);
            // Equal times still count as in order; only a step back breaks it, and only until the
            // samples around that step have left.
            inOrder &= i == 0 || reference.at(i).t >= reference.at(i - 1).t;
        }
        QVector<QPointF> storage;
        QVector<double> minimum, maximumY;
        int first = 0, count = 0;
        // The snapshot hands out the whole storage; the live points are the count entries from
        // first on. The block extremes are indexed by position in the storage, not by sample
        // number.
        buffer.pointsAndBlocksSnapshot(storage, first, count, minimum, maximumY);
        QCOMPARE(count, points.size());
        const QVector<QPointF> live = storage.mid(first, count);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(live.at(i).x(), points.at(i).x());
            QVERIFY(live.at(i).y() == points.at(i).y() || (qIsNaN(live.at(i).y()) && qIsNaN(points.at(i).y())));
        }
        QCOMPARE(buffer.markerPoints().size(), referenceOverruns.size());
        // The blocks are offered exactly while the live points are in time
        // order, and every block wholly among them holds their extremes.
        QVERIFY2(minimum.isEmpty() != inOrder, qPrintable(QString::number(op)));
        if (!inOrder)
            continue;
        // Rounds first up to a block border and stops before a block that reaches past the live
        // end. With blocks of 8, first 5 and count 20, the live positions are 5 to 24 and only
        // blocks 1 and 2 (8 to 23) are compared.
        for (int b = (first + block - 1) / block; (b + 1) * block <= first + count; ++b) {
            // Comparisons with NaN are false, so NaN samples change neither extreme, and a block
            // of nothing but NaN would stay at +inf..-inf.
            double lo = qInf(), hi = -qInf();
            for (int s = b * block; s < (b + 1) * block; ++s) {
                const double y = points.at(s - first).y();
                if (y < lo)
                    lo = y;
                if (y > hi)
                    hi = y;
            }
            QVERIFY2(minimum.at(b) == lo && maximumY.at(b) == hi,
                     qPrintable(QStringLiteral("op %1 block %2: %3..%4, expected %5..%6")
                                    .arg(op).arg(b).arg(minimum.at(b)).arg(maximumY.at(b)).arg(lo).arg(hi)));
        }
    }
}

// init() must forget the estimate completely: the second call to filter() depends on the first,
// but after init() the same input gives 5.0 again.
void TestKyGraphDataBuffer::kalmanFirstSteps()
{
    KyReference<KyKalmanFilter> filter(new KyKalmanFilter({}));
    filter->init();
    QCOMPARE(filter->filter(47), 5.0);
    QVERIFY(qAbs(filter->filter(47) - 13.6621) < 1e-4);
    filter->init(); // back to the start
    QCOMPARE(filter->filter(47), 5.0);
}

// An unknown key changes nothing, an empty text keeps the default, and a text that is no number
// counts as 0 instead of falling back to it.
void TestKyGraphDataBuffer::kalmanSettings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("dt");
    QTest::addColumn<double>("q");
    QTest::addColumn<double>("r");

    QTest::newRow("defaults") << "none" << "" << 0.1 << 5.0 << 42.0;
    QTest::newRow("empty dt takes the default") << "K_dt" << "" << 0.1 << 5.0 << 42.0;
    QTest::newRow("dt") << "K_dt" << "0.5" << 0.5 << 5.0 << 42.0;
    QTest::newRow("no number gives 0") << "K_Q" << "abc" << 0.1 << 0.0 << 42.0;
    QTest::newRow("R") << "K_R" << "3" << 0.1 << 5.0 << 3.0;
}

void TestKyGraphDataBuffer::kalmanSettings()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(double, dt);
    QFETCH(double, q);
    QFETCH(double, r);

    KyReference<KyKalmanFilter> filter(new KyKalmanFilter({ { key, text } }));
    QCOMPARE(filter->dt(), dt);
    // One setting shows up in several places: dt is also the off-diagonal element of A, and Q
    // fills its upper left part while its last diagonal element stays 0.
    QCOMPARE(filter->A()(0, 1), dt);
    QCOMPARE(filter->Q()(1, 0), q);
    QCOMPARE(filter->Q()(2, 2), 0.0);
    QCOMPARE(filter->R(), r);
}

void TestKyGraphDataBuffer::kalmanWithoutNoiseStaysFinite()
{
    KyGraphDataBuffer buffer;
    for (int i = 0; i < 50; ++i)
        buffer.append(value(i % 7, i), 100);
    // With Q and R both 0 the divisor C·P·Cᵀ + R can become 0, and a plain 0 / 0 would put NaN
    // into this and every later estimate.
    buffer.setKalmanFilter({ { QStringLiteral("K_Q"), QStringLiteral("0") }, { QStringLiteral("K_R"), QStringLiteral("0") } });
    buffer.updateKalmanValues();
    for (const QPointF& p : buffer.points())
        QVERIFY2(std::isfinite(p.y()), qPrintable(QString::number(p.y())));
    QVERIFY(std::isfinite(buffer.boundingRect().top()));

    // R = 0 with the default Q still corrects (C·P·Cᵀ + R = 5).
    KyReference<KyKalmanFilter> filter(new KyKalmanFilter({ { QStringLiteral("K_R"), QStringLiteral("0") } }));
    filter->init();
    // Without measurement noise the gain is 5 / 5 = 1, so the estimate jumps straight to the
    // input.
    QCOMPARE(filter->filter(47), 47.0);
}

// Using the filter without init() is reported by an exception, not by a made-up value; the exact
// text is part of the check.
void TestKyGraphDataBuffer::kalmanBeforeInit()
{
    KyReference<KyKalmanFilter> filter(new KyKalmanFilter({}));
    try {
        filter->filter(1);
        QFAIL("no exception");
    } catch (const std::runtime_error& e) {
        QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("Filter is not initialized!"));
    }
}

// The buffer and filter need no window system, so a main without a GUI application is enough.
QTEST_GUILESS_MAIN(TestKyGraphDataBuffer)
#include "tst_kygraphdatabuffer.moc"
