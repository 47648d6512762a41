#include <QtTest/QtTest>

#include "kyfixedtimer.h"
#include "kyplaybacktimer.h"
#include "kyreference.h"
#include "kysaedata.h"
#include "kytimer.h"

#include <atomic>
#include <limits>
#include <thread>

namespace {
qint64 now() { return KyTimerBase::getCurrentTimeInUs(); }
} // namespace

class TestKyClocks : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { KyTimerBase::setDefaultTimeFormatToMicroSeconds(false); }

    void formatTexts_data()
    {
        QTest::addColumn<qint64>("us");
        QTest::addColumn<QString>("ms");
        QTest::addColumn<QString>("micro");
        QTest::newRow("zero") << qint64(0) << "00:00:00.000" << "00:00:00,000.000";
        QTest::newRow("h-m-s-ms-us") << qint64(3723004005LL) << "01:02:03.004" << "01:02:03,004.005";
        QTest::newRow("below 1 ms") << qint64(999) << "00:00:00.000" << "00:00:00,000.999";
        QTest::newRow("100 hours not wrapped") << qint64(100) * 3600 * 1000000 << "100:00:00.000"
                                              << "100:00:00,000.000";
        QTest::newRow("negative gets a sign") << qint64(-61001500) << "-00:01:01.001"
                                             << "-00:01:01,001.500";
        QTest::newRow("qint64 min") << std::numeric_limits<qint64>::min() << "-2562047788:00:54.775"
                                    << "-2562047788:00:54,775.808";
    }

    void formatTexts()
    {
        QFETCH(qint64, us);
        QFETCH(QString, ms);
        QFETCH(QString, micro);
        QCOMPARE(KyTimerBase::formatTimeInMs(us), ms);
        QCOMPARE(KyTimerBase::formatTimeInUs(us), micro);
        KyTimerBase::setDefaultTimeFormatToMicroSeconds(false);
        QCOMPARE(KyTimerBase::formatTime(us), ms);
        KyTimerBase::setDefaultTimeFormatToMicroSeconds(true);
        QCOMPARE(KyTimerBase::formatTime(us), micro);
    }

    void microsecondSwitchSetsColumnWidth()
    {
        QVERIFY(!KyTimerBase::isDefaultTimeFormatMicroSeconds());
        QCOMPARE(KySAEData::getTimeFormatMaxLength(), 12);
        KyTimerBase::setDefaultTimeFormatToMicroSeconds(true);
        QVERIFY(KyTimerBase::isDefaultTimeFormatMicroSeconds());
        QCOMPARE(KySAEData::getTimeFormatMaxLength(), 16);
    }

    void liveClockFollowsOffset()
    {
        KyReference<KyTimer> t(new KyTimer);
        const qint64 before = now();
        t->setTimeOffsetInMs(5000);
        const qint64 r = t->elapsedInUs();
        const qint64 end = now();
        QVERIFY(r >= 5000000 + 0 && r <= 5000000 + (end - before));
        QVERIFY(t->elapsedInMs() >= 5000);
        t->restart();
        QVERIFY(t->elapsedInUs() < 1000000);
        QVERIFY(t->getRealtimeClockStartTime() >= before);
    }

    void fixedTimerNeverRepeats()
    {
        KyReference<KyFixedTimer> t(new KyFixedTimer);
        QCOMPARE(t->elapsedInUs(), qint64(0));
        const qint64 set[] = {100, 100, 50, 200, -5};
        const qint64 expected[] = {100, 101, 102, 200, 201};
        for (int i = 0; i < 5; ++i) {
            t->setCurrentTimeInUs(set[i]);
            QCOMPARE(t->elapsedInUs(), expected[i]);
        }
        t->restart();
        t->setTimeOffsetInUs(999999);
        QCOMPARE(t->elapsedInUs(), qint64(201));
        QCOMPARE(t->elapsedInMs(), qint64(0));
    }

    void playbackSpeedFactor()
    {
        KyReference<KyPlaybackTimer> t(new KyPlaybackTimer);
        QCOMPARE(t->getSpeed(), 1.0f);
        t->setSpeed(1.5f);
        QCOMPARE(t->getSpeed(), 1.5f);
        t->setSpeed(0.3f); // truncated to whole 1/4096 steps
        QCOMPARE(t->getSpeed(), 1228.0f / 4096.0f);
        t->setSpeed(2.0f);
        QCOMPARE(t->getDelayTimeInUs(1000000), qint64(500000));
        QCOMPARE(t->getDelayTimeInUs(-1000000), qint64(-500000));
    }

    // The reading is bounded from both sides by real time taken around the
    // calls, so the checks hold however the scheduler delays this thread.
    void playbackRunsAtSpeedWithoutJumps()
    {
        KyReference<KyPlaybackTimer> t(new KyPlaybackTimer);
        t->setSpeed(0.5f);
        const qint64 a = now();
        t->setTimeOffsetInUs(0);
        const qint64 b = now();
        QThread::msleep(60);
        const qint64 c = now();
        qint64 r = t->elapsedInUs();
        const qint64 d = now();
        QVERIFY2(r >= (c - b) / 2 - 1 && r <= (d - a) / 2 + 1, qPrintable(QString::number(r)));

        // Speed change at clock time 5 s continues from 5 s, then runs twice
        // as fast.
        const qint64 e = now();
        t->setTimeOffsetInUs(5000000);
        t->setSpeed(2.0f);
        const qint64 f = now();
        QThread::msleep(40);
        const qint64 g = now();
        r = t->elapsedInUs();
        const qint64 h = now();
        QVERIFY2(r >= 5000000 + 2 * (g - f) - 2 && r <= 5000000 + (h - e) * 2 + 2,
                 qPrintable(QString::number(r)));

        t->restart();
        QVERIFY(t->elapsedInUs() < 1000000);
    }

    // A factor below 1/4096 (0 included) stops the clock instead of dividing
    // by zero; raising the speed again continues from the same reading.
    void playbackSpeedZeroStandsStill_data()
    {
        QTest::addColumn<float>("factor");
        QTest::newRow("0") << 0.0f;
        QTest::newRow("below 1/4096") << 1e-5f;
        QTest::newRow("negative") << -1.0f;
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN();
    }

    void playbackSpeedZeroStandsStill()
    {
        QFETCH(float, factor);
        KyReference<KyPlaybackTimer> t(new KyPlaybackTimer);
        t->setTimeOffsetInUs(7000000);
        t->setSpeed(factor);
        QCOMPARE(t->getSpeed(), 0.0f);
        const qint64 r1 = t->elapsedInUs();
        QThread::msleep(20);
        QCOMPARE(t->elapsedInUs(), r1);
        QVERIFY(r1 >= 7000000 && r1 < 8000000);
        QCOMPARE(t->getDelayTimeInUs(0), qint64(0));
        QCOMPARE(t->getDelayTimeInUs(1), std::numeric_limits<qint64>::max());

        volatile bool running = false;
        QElapsedTimer wall;
        wall.start();
        t->usleep(1000, &running); // nothing to wait for once stopped
        QVERIFY(wall.elapsed() < 50);

        const qint64 a = now();
        t->setSpeed(1.0f);
        QThread::msleep(20);
        const qint64 r2 = t->elapsedInUs();
        QVERIFY(r2 >= r1 + 20000 && r2 <= r1 + (now() - a));
    }

    void playbackSleepAtSpeedZero()
    {
        KyReference<KyPlaybackTimer> t(new KyPlaybackTimer);
        t->setSpeed(0.0f);

        // Stopped through the running flag.
        volatile bool running = true;
        std::thread stopper([&] {
            QThread::msleep(50);
            running = false;
        });
        QElapsedTimer wall;
        wall.start();
        t->usleep(1000, &running);
        const qint64 waited = wall.elapsed();
        stopper.join();
        QVERIFY2(waited >= 45 && waited < 2000, qPrintable(QString::number(waited)));

        // Released by raising the speed: the rest of the span then runs out.
        running = true;
        std::thread starter([&] {
            QThread::msleep(40);
            t->setSpeed(1.0f);
        });
        wall.restart();
        t->usleep(30000, &running);
        const qint64 waited2 = wall.elapsed();
        starter.join();
        QVERIFY2(waited2 >= 65 && waited2 < 2000, qPrintable(QString::number(waited2)));
    }

    void playbackSleepLongSpan()
    {
        // 1 048 576 us * 4096 needs more than 32 bits.
        KyReference<KyPlaybackTimer> t(new KyPlaybackTimer);
        volatile bool running = true;
        QElapsedTimer wall;
        wall.start();
        t->usleep(1048576, &running);
        const qint64 ms = wall.elapsed();
        QVERIFY2(ms >= 1040 && ms < 3000, qPrintable(QString::number(ms)));
    }

    void baseSleepIgnoresRunningFlag()
    {
        KyReference<KyTimer> t(new KyTimer);
        volatile bool running = false;
        QElapsedTimer wall;
        wall.start();
        t->usleep(30000, &running);
        QVERIFY(wall.elapsed() >= 29);
        QCOMPARE(t->getDelayTimeInUs(1234), qint64(1234));
    }

    // Readers in other threads must never see speed, offset and start from
    // different updates: with only setSpeed calls the reading neither goes
    // back nor runs ahead of the fastest speed.
    void playbackConcurrentReaderSeesConsistentState()
    {
        KyReference<KyPlaybackTimer> t(new KyPlaybackTimer);
        t->setTimeOffsetInUs(1000000);
        std::atomic<bool> stop{false};
        std::atomic<int> violations{0};
        std::atomic<long> reads{0};
        auto reader = [&] {
            qint64 lastBefore = now();
            qint64 last = t->elapsedInUs();
            while (!stop.load()) {
                const qint64 before = now();
                const qint64 r = t->elapsedInUs();
                const qint64 after = now();
                // The fastest speed used is 4.0.
                if (r < last || r - last > (after - lastBefore) * 4 + 4)
                    ++violations;
                last = r;
                lastBefore = before;
                ++reads;
            }
        };
        std::thread r1(reader), r2(reader);
        const float speeds[] = {0.5f, 4.0f, 0.0f, 1.0f, 3.0f, 0.25f};
        QElapsedTimer wall;
        wall.start();
        long changes = 0;
        while (wall.elapsed() < 300) {
            t->setSpeed(speeds[changes % 6]);
            ++changes;
        }
        stop = true;
        r1.join();
        r2.join();
        QVERIFY(reads.load() > 1000);
        QVERIFY(changes > 1000);
        QCOMPARE(violations.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestKyClocks)
#include "tst_kyclocks.moc"
