#include <QtTest/QtTest>

#include "kygenericpacketdevice.h"
#include "kyreference.h"
#include "kytimerbase.h"

#include <functional>

namespace {

constexpr qint64 Wrap = qint64(1) << 32;

// Host clock of the measurements, moved only by the test; restart() makes it
// read 0 like a real drift clock.
class SimClock : public KyTimerBase
{
public:
    qint64 elapsedInUs() const override { return m_now - m_zero; }
    void restart() override
    {
        KyTimerBase::restart();
        m_zero = m_now;
    }
    void advance(qint64 us) { m_now += us; }
    qint64 now() const { return m_now; }

protected:
    ~SimClock() override = default;

private:
    qint64 m_now = 0;
    qint64 m_zero = 0;
};

// A device with a free-running 32-bit microsecond timer. Its raw value comes
// from `raw` (given the read number); every read moves the host clock on by
// readCostInUs. Reads fail from read number failFrom on.
class SimDevice : public KyGenericPacketDevice
{
public:
    SimDevice() : m_clock(new SimClock) { setDriftClock(m_clock.data()); }

    bool getDeviceTimeInUs(qint64& time) override
    {
        const int n = m_reads++;
        m_clock->advance(readCostInUs + (n == slowRead ? slowReadExtraInUs : 0));
        if (failFrom >= 0 && n >= failFrom)
            return false;
        time = raw(n);
        adjustDeviceTimerWrapAround(time);
        return true;
    }

    // Raw timer model: a device started at `offset` on the host clock's
    // time line, running `ppm` parts per million fast, plus `skew` on every
    // read after the first `skewAfter` reads.
    void model(qint64 offset, double ppm, qint64 skew = 0, int skewAfter = 0)
    {
        raw = [=](int n) {
            const qint64 host = m_clock->now();
            return offset + host + qint64(double(host) * ppm / 1e6) + (n >= skewAfter ? skew : 0);
        };
    }
    // Raw values in this order, the last one repeated.
    void script(const QList<qint64>& values)
    {
        raw = [values](int n) { return values.at(qMin(n, values.size() - 1)); };
        m_reads = 0;
    }

    std::function<qint64(int)> raw = [](int) { return qint64(0); };
    KyReference<SimClock> m_clock;
    qint64 readCostInUs = 10;
    // Read number slowRead takes slowReadExtraInUs more (the reader thread
    // lost the processor before the device answered).
    int slowRead = -1;
    qint64 slowReadExtraInUs = 0;
    int failFrom = -1;
    int m_reads = 0;

    using KyGenericPacketDevice::adjustDeviceTimerWrapAround;
};

qint64 deviceTime(SimDevice& device)
{
    qint64 t = 0;
    if (!device.getDeviceTimeInUs(t))
        return -1;
    return t;
}

} // namespace

class TestKyGenericPacketDevice : public QObject
{
    Q_OBJECT
private slots:
    void timerUnwrapsAfter32Bits()
    {
        SimDevice device;
        device.script({0xFFFFFFF0, 0x10, 0x20, qint64(0x100000005)});
        const qint64 before = deviceTime(device);
        const qint64 after = deviceTime(device);
        QCOMPARE(before, qint64(0xFFFFFFF0));
        QCOMPARE(after, Wrap + 0x10); // one wrap increment added
        QCOMPARE(deviceTime(device), Wrap + 0x20);
        // Bits above the mask are dropped: 5 is below 0x20, a second wrap.
        QCOMPARE(deviceTime(device), 2 * Wrap + 5);
        QCOMPARE(device.getLastDriverTimeStampInUs(), qint64(5));
    }

    void eventStampsGoingBackwards_data()
    {
        QTest::addColumn<qint64>("deviceNowRaw");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<qint64>("laterExpected");
        // Events so far up to 0xFFFFFF00; the next stamp is 0x80.
        QTest::newRow("device confirms the wrap") << qint64(0x100) << Wrap + 0x80 << Wrap + 0x90;
        QTest::newRow("device far from the wrap: out of order, previous + 1")
            << qint64(0x80000000) << qint64(0xFFFFFF01) << qint64(0xFFFFFF02);
    }

    void eventStampsGoingBackwards()
    {
        QFETCH(qint64, deviceNowRaw);
        QFETCH(qint64, expected);
        QFETCH(qint64, laterExpected);
        SimDevice device;
        device.script({0xFFFFFF00, deviceNowRaw});
        QCOMPARE(deviceTime(device), qint64(0xFFFFFF00)); // the timer before the event
        QCOMPARE(device.caluclateTimeStamp(0xFFFFFF00), qint64(0xFFFFFF00));
        QCOMPARE(device.caluclateTimeStamp(0x80), expected);
        // Later events keep the wrap (or, out of order, never go back).
        QCOMPARE(device.caluclateTimeStamp(0x90), laterExpected);
    }

    void timeStampsNeverDecrease()
    {
        SimDevice device;
        device.model(0, 0);
        QCOMPARE(device.caluclateTimeStamp(1000), qint64(1000));
        QCOMPARE(device.caluclateTimeStamp(1000), qint64(1000)); // equal stays equal
        QCOMPARE(device.caluclateTimeStamp(2000), qint64(2000));
        // Earlier raw stamp, the device far from a wrap: previous + 1.
        QCOMPARE(device.caluclateTimeStamp(1500), qint64(2001));
    }

    void failedReadInsideEventWrapKeepsMaskedTime()
    {
        SimDevice device;
        device.failFrom = 0;
        QCOMPARE(device.caluclateTimeStamp(qint64(0x1000000500)), qint64(0x500));
        QTest::ignoreMessage(QtWarningMsg, "FATAL: could not get time from device, everything is screwed up");
        // Backwards with no device time to confirm: masked only; the guard holds.
        QCOMPARE(device.caluclateTimeStamp(0x400), qint64(0x501));
    }

    void timerWrapWhileIdleIsNotMissed()
    {
        SimDevice device;
        device.script({0x100, 0x80000000, 0x50});
        QCOMPARE(deviceTime(device), qint64(0x100));
        QCOMPARE(device.caluclateTimeStamp(0x100), qint64(0x100));
        deviceTime(device);
        deviceTime(device); // the timer wrapped while no frame came
        device.onReadTimeoutCheck();
        // A stamp above the last one is still past the wrap.
        QCOMPARE(device.caluclateTimeStamp(0x200), Wrap + 0x200);
    }

    void resetMeasuresAndClampsDrift_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<double>("ppm");
        QTest::addColumn<qint64>("skew");
        QTest::addColumn<qint64>("readCost");
        QTest::addColumn<qint64>("minDrift");
        QTest::addColumn<qint64>("maxDrift");
        // The skew applies to the reads after the initial adjustment (read 101).
        QTest::newRow("in step, timer wrapping meanwhile")
            << qint64(Wrap - 500) << 0.0 << qint64(0) << qint64(10) << qint64(-50) << qint64(50);
        QTest::newRow("ahead 500 us") << qint64(0) << 0.0 << qint64(500) << qint64(10) << qint64(450) << qint64(550);
        QTest::newRow("ahead 5 ms: clamped")
            << qint64(0) << 0.0 << qint64(5000) << qint64(10) << qint64(1200) << qint64(1200);
        // 1 % slow with a second between reads: 20 ms behind at the first sample.
        QTest::newRow("far behind: clamped")
            << qint64(0) << -10000.0 << qint64(0) << qint64(1000000) << qint64(-1200) << qint64(-1200);
    }

    void resetMeasuresAndClampsDrift()
    {
        QFETCH(qint64, offset);
        QFETCH(double, ppm);
        QFETCH(qint64, skew);
        QFETCH(qint64, readCost);
        QFETCH(qint64, minDrift);
        QFETCH(qint64, maxDrift);
        SimDevice device;
        device.readCostInUs = readCost;
        device.model(offset, ppm, skew, KyGenericPacketDevice::LatencyRounds + 1);
        QVERIFY(device.adjustDeviceTimeDrift(true));
        QVERIFY2(device.getTimeDriftInUs() >= minDrift && device.getTimeDriftInUs() <= maxDrift,
                 qPrintable(QString::number(device.getTimeDriftInUs())));
        QVERIFY(device.getLatencyInUs() >= 0);
        // Project times start near 0 after the reset, whatever the raw offset.
        device.readCostInUs = 10;
        const qint64 now = deviceTime(device);
        QVERIFY2(now >= 0 && now < 100 * readCost + 10000, qPrintable(QString::number(now)));
    }

    // Frames in the first 100 ms after a reset, before any drift tick, keep
    // the host time they came at: no rate made of microseconds of reset
    // samples, and an interrupted reference read is not taken for the start.
    void framesAfterResetKeepTheirTime_data()
    {
        QTest::addColumn<qint64>("skew");
        QTest::addColumn<int>("slowRead");
        QTest::addColumn<qint64>("maxError");
        const int reference = KyGenericPacketDevice::LatencyRounds;
        QTest::newRow("in step") << qint64(0) << -1 << qint64(20);
        QTest::newRow("1 us of read jitter after the reference") << qint64(1) << -1 << qint64(21);
        QTest::newRow("reference read interrupted for 600 us") << qint64(0) << reference << qint64(20);
        QTest::newRow("device 500 us ahead after the reference") << qint64(500) << -1 << qint64(520);
    }

    void framesAfterResetKeepTheirTime()
    {
        QFETCH(qint64, skew);
        QFETCH(int, slowRead);
        QFETCH(qint64, maxError);
        SimDevice device;
        device.model(123456789, 0, skew, KyGenericPacketDevice::LatencyRounds + 1);
        device.slowRead = slowRead;
        device.slowReadExtraInUs = 600;
        QVERIFY(device.adjustDeviceTimeDrift(true));
        for (const qint64 step : {1000, 99000}) {
            device.m_clock->advance(step);
            // The device's stamp of a frame coming now.
            const qint64 stamp = device.raw(device.m_reads);
            const qint64 host = device.m_clock->elapsedInUs();
            const qint64 time = device.caluclateTimeStamp(stamp);
            QVERIFY2(qAbs(time - host) <= maxError, qPrintable(QStringLiteral("%1 at %2").arg(time).arg(host)));
        }
    }

    void trackingMovesAtMost250PerTick()
    {
        SimDevice device;
        device.model(0, 100); // 100 ppm fast: 100 us per second
        QVERIFY(device.adjustDeviceTimeDrift(true));
        qint64 previous = device.getTimeDriftInUs();
        for (int tick = 0; tick < 5; ++tick) {
            device.m_clock->advance(1000000);
            QVERIFY(device.adjustDeviceTimeDrift(false));
            const qint64 drift = device.getTimeDriftInUs();
            // The device is ahead: the drift grows, by 250 at most.
            QVERIFY2(drift >= previous && drift - previous <= 250,
                     qPrintable(QStringLiteral("%1 -> %2").arg(previous).arg(drift)));
            previous = drift;
        }
        QVERIFY(previous > 0);
        QVERIFY(device.getDriftRate() > 0);
        // The tracked rate takes part of the drift out of the converted times.
        const qint64 host = device.m_clock->elapsedInUs();
        const qint64 raw = deviceTime(device);
        const qint64 converted = device.calculateTimeDrift(raw);
        QVERIFY2(qAbs(converted - host) < qAbs(raw - host) - 100,
                 qPrintable(QStringLiteral("%1 / %2 vs %3").arg(converted).arg(raw).arg(host)));

        // A 10 ms jump of the device: one tick follows by 250 at most.
        device.model(0, 100, 10000);
        device.m_clock->advance(1000000);
        QVERIFY(device.adjustDeviceTimeDrift(false));
        QCOMPARE(device.getTimeDriftInUs(), previous + 250);
    }

    void externalDrift_data()
    {
        QTest::addColumn<qint64>("measured");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("far above: +250") << qint64(1000) << qint64(250);
        QTest::newRow("near: all the way") << qint64(100) << qint64(100);
        QTest::newRow("far below: -250") << qint64(-1000) << qint64(-250);
    }

    void externalDrift()
    {
        QFETCH(qint64, measured);
        QFETCH(qint64, expected);
        SimDevice device;
        device.ajdustDeviceTimeDrift(0, measured);
        QCOMPARE(device.getTimeDriftInUs(), expected);
        QCOMPARE(device.getDriftRate(), 0.0); // device time 0 leaves the rate
        device.ajdustDeviceTimeDrift(1000000, measured);
        QCOMPARE(device.getDriftRate(), double(device.getTimeDriftInUs()) / 1e6);
    }

    void failingReads()
    {
        SimDevice device;
        device.script({0xFFFFFFF0, 0x10});
        deviceTime(device);
        deviceTime(device);
        QCOMPARE(device.getLastDriverTimeStampInUs(), qint64(0x10));
        device.failFrom = device.m_reads; // fails from now on
        QVERIFY(!device.adjustDeviceTimeDrift(true));
        QCOMPARE(device.getLastDriverTimeStampInUs(), qint64(0)); // cleared before the first read
        QCOMPARE(device.caluclateTimeStamp(0x10), qint64(0x10)); // no wrap offsets left

        // A failing tick changes nothing.
        SimDevice tracked;
        tracked.model(0, 50);
        QVERIFY(tracked.adjustDeviceTimeDrift(true));
        const qint64 drift = tracked.getTimeDriftInUs();
        const double rate = tracked.getDriftRate();
        tracked.failFrom = tracked.m_reads;
        tracked.m_clock->advance(1000000);
        QVERIFY(!tracked.adjustDeviceTimeDrift(false));
        QCOMPARE(tracked.getTimeDriftInUs(), drift);
        QCOMPARE(tracked.getDriftRate(), rate);
    }

    void syncOffsetAndCopy()
    {
        SimDevice device;
        device.model(0, 0);
        KyReference<SimClock> project(new SimClock);
        device.synchToTimerOffset(project.data());
        QCOMPARE(device.getSyncOffsetInUs(),
                 device.m_clock->getStartTimeOffset() - project->getStartTimeOffset());
        QCOMPARE(device.calculateTimeDrift(1000), device.getSyncOffsetInUs() + 1000);
        SimDevice copy(device);
        QCOMPARE(copy.getSyncOffsetInUs(), device.getSyncOffsetInUs());
        // A copy shares the drift clock: a restart of the original's clock
        // moves the copy's sync offset too.
        QThread::msleep(2);
        device.m_clock->restart();
        copy.synchToTimerOffset(project.data());
        QCOMPARE(copy.getSyncOffsetInUs(), device.m_clock->getStartTimeOffset() - project->getStartTimeOffset());
    }
};

QTEST_MAIN(TestKyGenericPacketDevice)
#include "tst_kygenericpacketdevice.moc"
