/*
 * Checks which records three kinds of ring buffer keep, drop and release. Each record carries its
 * name as its value and raises g_deleted when it is destroyed, so a test can tell what is still
 * readable from what is still referenced. Thin subclasses open the protected read, peek and write
 * calls. A write hands a new record to the ring, and a read hands back a reference that frees the
 * record when it is the last one.
 */
#include <QtTest/QtTest>

#include "kydatalimitedringbuffer.h"
#include "kydummyringbuffer.h"
#include "kyfixedtimer.h"
#include "kysignaldata.h"
#include "kytimelimitedringbuffer.h"

namespace {
int g_deleted = 0;

// A record whose deletion is counted; the value names it.
class Rec : public KySignalData
{
public:
    Rec(double name, qint64 time = 0) : KySignalData(name, time, 0) {}

protected:
    // Protected, so a record cannot be a local variable or be deleted directly; it goes when its
    // last reference is released.
    ~Rec() override { ++g_deleted; }
};

// The owners' protected access, opened for the test.
class LimitedRing : public KyDataLimitedRingBuffer
{
public:
    using KyDataLimitedRingBuffer::KyDataLimitedRingBuffer;
    using KyDataLimitedRingBuffer::peekData;
    using KyDataLimitedRingBuffer::readData;
    using KyDataLimitedRingBuffer::writeData;
};

class TimeRing : public KyTimeLimitedRingBuffer
{
public:
    using KyTimeLimitedRingBuffer::KyTimeLimitedRingBuffer;
    using KyTimeLimitedRingBuffer::peekData;
    using KyTimeLimitedRingBuffer::readData;
    using KyTimeLimitedRingBuffer::writeData;
};

class DummyRing : public KyDummyRingBuffer
{
public:
    using KyDummyRingBuffer::peekData;
    using KyDummyRingBuffer::readData;
    using KyDummyRingBuffer::writeData;
};

// Answers -1 for a null reference, which no test uses as a name, so a missing record cannot pass
// for a real one. The cast relies on the rings holding nothing but Rec objects.
double nameOf(const KyReference<KyData>& r)
{
    return r ? static_cast<KySignalData*>(r.data())->getValue() : -1.0;
}

template <class Ring>
QList<double> drain(Ring* ring)
{
    // A null reference from readData() marks the empty ring and ends the loop. r is destroyed
    // after each turn, so a drained record is released before the next one is read.
    QList<double> names;
    while (KyReference<KyData> r = ring->readData())
        names << nameOf(r);
    return names;
}

constexpr qint64 kSecond = 1000000;
} // namespace

class TestKyRingBuffer : public QObject
{
    Q_OBJECT
private slots:
    void init() { g_deleted = 0; }

    void dataLimitedDropsOldest()
    {
        KyReference<LimitedRing> ring(new LimitedRing(3));
        QVERIFY(ring->isEmpty());
        QVERIFY(ring->readData().isNull());
        QVERIFY(ring->peekData().isNull());

        for (int i = 1; i <= 4; ++i) // A B C D
            ring->writeData(new Rec(i));
        QCOMPARE(ring->count(), 3L);
        // A dropped out but stays referenced until its slot is written again.
        QCOMPARE(g_deleted, 0);
        QCOMPARE(nameOf(ring->peekData()), 2.0);
        QCOMPARE(drain(ring.data()), (QList<double>{2, 3, 4}));
        QCOMPARE(g_deleted, 3); // B, C, D released after reading
        ring->writeData(new Rec(5));
        QCOMPARE(g_deleted, 4); // A's slot written: A released
        QCOMPARE(ring->count(), 1L);
    }

    void dataLimitedWrapsWithInterleavedReads()
    {
        KyReference<LimitedRing> ring(new LimitedRing(3));
        QList<double> read;
        // Reads follow writes 3, 6 and so on up to 18, each time with the ring full. After write 3
        // it holds 1 to 3 and gives 1; writes 4 to 6 push out 2 and 3, so the next read gives 4.
        for (int i = 1; i <= 20; ++i) {
            ring->writeData(new Rec(i));
            if (i % 3 == 0)
                read << nameOf(ring->readData());
            QVERIFY(ring->count() <= 3);
        }
        QCOMPARE(read, (QList<double>{1, 4, 7, 10, 13, 16}));
        QCOMPARE(drain(ring.data()), (QList<double>{18, 19, 20}));

        ring->writeData(new Rec(21));
        ring->clear();
        QVERIFY(ring->isEmpty());
        QCOMPARE(ring->count(), 0L);
        // Checked only after the ring is gone, because a slot may keep a dropped record referenced
        // until then.
        ring.reset();
        QCOMPARE(g_deleted, 21);
    }

    void timeLimitedFollowsClockThenLocks()
    {
        KyReference<KyFixedTimer> clock(new KyFixedTimer);
        clock->setCurrentTimeInUs(10 * kSecond);
        KyReference<TimeRing> ring(new TimeRing(clock.data(), kSecond, 100));

        // The clock stands at 10 s and the window is 1 s long, so the limit is 9 s: 8.5 is too
        // old, 9.2 and 9.8 are not.
        ring->writeData(new Rec(8.5, 8500000));
        QCOMPARE(ring->count(), 1L); // dropped only at the next write
        ring->writeData(new Rec(9.2, 9200000));
        ring->writeData(new Rec(9.8, 9800000));
        QCOMPARE(ring->count(), 2L);
        QCOMPARE(g_deleted, 1);
        QCOMPARE(nameOf(ring->peekData()), 9.2);

        // Locked at 10 s: the limit stays at 9 s however far the clock runs.
        ring->lockData(10 * kSecond);
        clock->setCurrentTimeInUs(20 * kSecond);
        ring->writeData(new Rec(20, 20 * kSecond));
        QCOMPARE(ring->count(), 3L);
        QCOMPARE(drain(ring.data()), (QList<double>{9.2, 9.8, 20}));

        // lockData drops what lies before the locked window at once.
        ring->writeData(new Rec(8.9, 8900000));
        ring->lockData(10 * kSecond);
        QVERIFY(ring->isEmpty());

        // clear() lets the window follow the clock again.
        ring->clear();
        // The clock still stands at 20 s, which puts the limit at 19 s; the record of 15 s is
        // dropped when the one of 19.5 s is written.
        ring->writeData(new Rec(15, 15 * kSecond));
        ring->writeData(new Rec(19.5, 19500000));
        QCOMPARE(drain(ring.data()), (QList<double>{19.5}));
    }

    void timeLimitedKeepsCountLimit()
    {
        KyReference<KyFixedTimer> clock(new KyFixedTimer);
        KyReference<TimeRing> ring(new TimeRing(clock.data(), 10 * kSecond, 2));
        // The stamps lie within 4 microseconds of each other in a window of 10 s, so the count
        // limit of 2 decides and the two newest stay.
        for (int i = 1; i <= 5; ++i)
            ring->writeData(new Rec(i, i));
        QCOMPARE(drain(ring.data()), (QList<double>{4, 5}));
        // The buffer holds a reference to its clock.
        QCOMPARE(clock->refCount(), 2);
        ring.reset();
        QCOMPARE(clock->refCount(), 1);
    }

    void dummyKeepsOnlyLatest()
    {
        KyReference<DummyRing> ring(new DummyRing);
        QVERIFY(ring->isEmpty());
        QVERIFY(ring->readData().isNull());
        ring->writeData(new Rec(1, 100));
        ring->writeData(new Rec(2, 100));
        // The replaced record is released at once, whereas the data-limited ring keeps a dropped
        // one until its slot is reused.
        QCOMPARE(g_deleted, 1);
        QCOMPARE(ring->count(), 1L);
        QCOMPARE(nameOf(ring->peekData()), 2.0);
        QCOMPARE(nameOf(ring->readData()), 2.0);
        QVERIFY(ring->isEmpty());
        // The temporary reference returned by readData() was the last one, so record 2 went at the
        // end of that statement.
        QCOMPARE(g_deleted, 2);

        ring->writeData(new Rec(3, 100));
        ring->lockData(100); // stamped exactly at the start: kept
        QCOMPARE(ring->count(), 1L);
        ring->lockData(101); // stamped before: dropped
        QVERIFY(ring->isEmpty());
        QCOMPARE(g_deleted, 3);
    }
};

QTEST_GUILESS_MAIN(TestKyRingBuffer)
#include "tst_kyringbuffer.moc"
