#include <QtTest/QtTest>

#include "kyflexrayevent.h"
#include "kyflexraytdmaemu.h"
#include "kyqueue.h"
#include "kyreference.h"
#include "kytdmaport.h"

#include <atomic>

// The emulated FlexRay cluster on its own: ports that queue what the cycle
// thread hands them, short cycles so that 64 cycles pass in well under a
// second. Timing checks are loose (a loaded machine skips cycles).

namespace {

class Port : public KyTDMAPort
{
public:
    Port()
        : queue(new KyQueue(2047))
    {
    }
    bool isTDMAActive() const override { return active.load(); }
    void deliverTDMAEvent(KyFlexRayEvent* event) override { queue->put(event, 0); }
    void setTDMAError(const QString& text) override { error = text; }

    // Next event, or null after timeoutInMs.
    KyReference<KyFlexRayEvent> next(int timeoutInMs = 500)
    {
        return KyReference<KyFlexRayEvent>::adopt(static_cast<KyFlexRayEvent*>(queue->get(timeoutInMs)));
    }
    // Next event of the slot (cycle starts are slot 0).
    KyReference<KyFlexRayEvent> nextOf(int slotId, int timeoutInMs = 500)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutInMs) {
            KyReference<KyFlexRayEvent> e = next(int(timeoutInMs - t.elapsed()) + 1);
            if (e && e->slotId() == slotId)
                return e;
        }
        return nullptr;
    }

    KyReference<KyQueue> queue;
    std::atomic<bool> active{true};
    QString error;
};

// 1 ms cycles (25 ns microtick x 40000), 4 static slots, 4 minislots.
KyTDMAConfig shortCycle()
{
    KyTDMAConfig c;
    c.microPerCycle = 40000;
    c.numberOfStaticSlots = 4;
    c.numberOfMiniSlots = 4;
    c.NIT = 100;
    return c;
}

// 100 ms cycles with two static slots: a transmission queued right after a
// cycle start waits a whole cycle for slot 1.
KyTDMAConfig longCycle()
{
    KyTDMAConfig c;
    c.microPerCycle = 4000000;
    c.numberOfStaticSlots = 2;
    c.numberOfMiniSlots = 2;
    return c;
}

KyFlexRayFrameRecord frame(quint8 marker, quint16 length = 4, qint32 flags = 0)
{
    KyFlexRayFrameRecord f;
    f.flags = flags;
    f.length = length;
    f.payload[0] = marker;
    return f;
}

KyFlexRayEvent* makeEvent(Port* sender, quint16 slotId, int mode, const QVector<KyFlexRayFrameRecord>& frames)
{
    auto* e = new KyFlexRayEvent(sender);
    e->setSlotId(slotId);
    e->setMode(mode);
    e->setFrames(frames);
    return e;
}

struct Cluster
{
    Port a, b;
    KyReference<KyFlexRayTDMAEmu> emu;
    explicit Cluster(const KyTDMAConfig& config)
        : emu(new KyFlexRayTDMAEmu({&a, &b}))
    {
        configured = emu->configure(config);
    }
    bool configured = false;
};

const KyFlexRayFrameRecord& delivered(const KyReference<KyFlexRayEvent>& e)
{
    return e->frames().at(e->frameIndex());
}

} // namespace

class TestKyFlexRayTDMA : public QObject
{
    Q_OBJECT

private slots:
    void timing_data()
    {
        QTest::addColumn<int>("baudRate");
        QTest::addColumn<int>("microPerCycle");
        QTest::addColumn<int>("staticSlots");
        QTest::addColumn<int>("miniSlots");
        QTest::addColumn<int>("nit");
        QTest::addColumn<qint64>("cycleUs"); // 0: refused
        QTest::addColumn<qint64>("slotNs");

        QTest::newRow("defaults 10 Mbit/s") << 10000 << 200000 << 60 << 485 << 103 << qint64(5000) << qint64(8985);
        QTest::newRow("5 Mbit/s") << 5000 << 200000 << 60 << 485 << 103 << qint64(10000) << qint64(18159);
        QTest::newRow("2.5 Mbit/s") << 2500 << 100000 << 10 << 0 << 0 << qint64(10000) << qint64(1000000);
        QTest::newRow("dynamic segment only") << 10000 << 40000 << 0 << 9 << 100 << qint64(1000) << qint64(100000);
        // Configurations the formulas cannot time are refused.
        QTest::newRow("baud rate 0") << 0 << 200000 << 60 << 485 << 103 << qint64(0) << qint64(0);
        QTest::newRow("baud rate without microtick") << 300000 << 200000 << 60 << 485 << 103 << qint64(0) << qint64(0);
        QTest::newRow("no microticks per cycle") << 10000 << 0 << 60 << 485 << 103 << qint64(0) << qint64(0);
        QTest::newRow("cycle below 1 us") << 10000 << 39 << 60 << 485 << 0 << qint64(0) << qint64(0);
        QTest::newRow("no slots") << 10000 << 200000 << 0 << 0 << 103 << qint64(0) << qint64(0);
        QTest::newRow("negative slot count") << 10000 << 200000 << -1 << 485 << 103 << qint64(0) << qint64(0);
        QTest::newRow("idle time beyond the cycle") << 10000 << 200000 << 60 << 485 << 5001 << qint64(0) << qint64(0);
    }

    // The schedule of a configuration, and the emulator's answer to it: a
    // refused configuration starts no cycle thread.
    void timing()
    {
        QFETCH(int, baudRate);
        QFETCH(int, microPerCycle);
        QFETCH(int, staticSlots);
        QFETCH(int, miniSlots);
        QFETCH(int, nit);
        QFETCH(qint64, cycleUs);
        QFETCH(qint64, slotNs);
        KyTDMAConfig c;
        c.baudRate = baudRate;
        c.microPerCycle = microPerCycle;
        c.numberOfStaticSlots = staticSlots;
        c.numberOfMiniSlots = miniSlots;
        c.NIT = nit;
        Cluster cluster(c);
        QCOMPARE(cluster.configured, cycleUs != 0);
        const KyTDMATiming t = cluster.emu->timing();
        QCOMPARE(t.cycleLengthInUs, cycleUs);
        QCOMPARE(t.slotLengthInNs, slotNs);
        if (!cycleUs) {
            QCOMPARE(cluster.emu->getCycleTimeInUs(), qint64(0));
            QVERIFY(!cluster.a.next(20));
            KyReference<KyFlexRayEvent> e(makeEvent(&cluster.a, 1, 0, {frame(1)}));
            QCOMPARE(cluster.emu->queueTransmission(e.data(), 0), -4);
            QCOMPARE(cluster.a.error, QStringLiteral("Channel is not activated"));
        }
    }

    // Cycle-start records: one per cycle to every active port, at a multiple
    // of the cycle length, counter = cycle number mod 64, wrapping to 0;
    // an inactive port gets nothing.
    void cycleStarts()
    {
        Cluster cluster(shortCycle());
        QVERIFY(cluster.configured);
        cluster.b.active = false;
        qint64 lastTime = -1;
        bool wrapped = false;
        int lastCycle = -1;
        for (int i = 0; i < 100; ++i) {
            const KyReference<KyFlexRayEvent> e = cluster.a.next();
            QVERIFY(e);
            QCOMPARE(int(e->slotId()), 0);
            QVERIFY(!e->sender());
            QCOMPARE(e->time() % 1000, qint64(0));
            QVERIFY(e->time() > lastTime);
            QCOMPARE(int(e->cycle()), int((e->time() / 1000) % 64));
            QCOMPARE(e->frames().size(), 1);
            QCOMPARE(delivered(e).flags, 0x8008);
            QCOMPARE(int(delivered(e).length), 16);
            wrapped = wrapped || int(e->cycle()) < lastCycle;
            lastCycle = e->cycle();
            lastTime = e->time();
        }
        QVERIFY(wrapped);
        QVERIFY(cluster.b.queue->isEmpty());
    }

    void staticSchedules_data()
    {
        QTest::addColumn<int>("frameCount");
        QTest::newRow("64-frame schedule: frame n mod 64 in cycle n") << 64;
        QTest::newRow("single frame: every cycle") << 1;
        QTest::newRow("4-frame schedule") << 4;
    }

    // A cyclic static entry delivers the frame of the cycle counter in every
    // cycle, in its slot, to the sender too; copies keep the sender.
    void staticSchedules()
    {
        QFETCH(int, frameCount);
        Cluster cluster(shortCycle());
        QVector<KyFlexRayFrameRecord> frames;
        for (int c = 0; c < frameCount; ++c)
            frames << frame(quint8(c));
        QCOMPARE(cluster.emu->queueTransmission(makeEvent(&cluster.a, 3, 0, frames), 0), 0);
        // 80 events, more while fewer than 33 cycle counters came (for 3 s at
        // most). The cycle thread skips the cycles it came too late for: on a
        // loaded machine its wake-ups can fall into a pattern (every fourth
        // cycle, say) that shows few counters however long it runs. Eight
        // are enough for the check of each event above.
        QSet<int> cycles;
        QElapsedTimer reading;
        reading.start();
        for (int i = 0; i < 80 || (cycles.size() <= 32 && reading.elapsed() < 3000); ++i) {
            const KyReference<KyFlexRayEvent> e = cluster.b.nextOf(3);
            QVERIFY(e);
            QCOMPARE(e->sender(), static_cast<KyTDMAPort*>(&cluster.a));
            QCOMPARE(e->cycle(), quint8((e->time() / 1000) % 64));
            // Static slot 3 of 8 slots of 112.5 us.
            QCOMPARE(e->time() % 1000, qint64(225));
            QCOMPARE(int(delivered(e).payload[0]), e->cycle() % frameCount);
            cycles << e->cycle();
        }
        QVERIFY2(cycles.size() >= 8, qPrintable(QString::number(cycles.size())));
        QVERIFY(cluster.a.nextOf(3));
    }

    // Send once: the data once, then null frames in every later cycle;
    // while it is pending the slot is occupied (-2 without waiting, -1 when
    // the wait runs out); once sent, a new transmission replaces it.
    void sendOnceThenNullFrames()
    {
        Cluster cluster(longCycle());
        QVERIFY(cluster.a.nextOf(0));
        QCOMPARE(cluster.emu->queueTransmission(makeEvent(&cluster.a, 1, 1, {frame(7)}), 0), 0);
        QCOMPARE(cluster.emu->queueTransmission(makeEvent(&cluster.b, 1, 1, {frame(8)}), 0), -2);
        QCOMPARE(cluster.b.error, QStringLiteral("Static slot already occupied"));
        cluster.b.error.clear();
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(cluster.emu->queueTransmission(makeEvent(&cluster.b, 1, 1, {frame(8)}), 10), -1);
        QVERIFY(waited.elapsed() >= 9);
        QCOMPARE(cluster.b.error, QStringLiteral("Static slot already occupied"));

        KyReference<KyFlexRayEvent> e = cluster.b.nextOf(1, 1000);
        QVERIFY(e);
        QCOMPARE(int(delivered(e).payload[0]), 7);
        QCOMPARE(int(delivered(e).length), 4);
        QCOMPARE(delivered(e).flags & 0x4, 0);
        e = cluster.b.nextOf(1, 1000);
        QVERIFY(e);
        QCOMPARE(delivered(e).flags & 0x4, 0x4);
        QCOMPARE(int(delivered(e).length), 0);

        // Sent: the slot is free for the next transmission at once.
        QCOMPARE(cluster.emu->queueTransmission(makeEvent(&cluster.b, 1, 1, {frame(9)}), 0), 0);
        e = cluster.b.nextOf(1, 1000);
        QVERIFY(e);
        if (delivered(e).flags & 0x4) // the null frame of the cycle in flight
            e = cluster.b.nextOf(1, 1000);
        QCOMPARE(int(delivered(e).payload[0]), 9);
    }

    // A minislot transmission goes out once, in the minislot; while it
    // waits the minislot is busy (-2 without waiting, -1 "Transmit
    // timeout" after waiting); ids beyond the minislots and 0 are refused.
    void minislots()
    {
        Cluster cluster(longCycle());
        QVERIFY(cluster.a.nextOf(0));
        QCOMPARE(cluster.emu->queueTransmission(makeEvent(&cluster.a, 4, 0, {frame(5, 200)}), 0), 0);
        QCOMPARE(cluster.emu->queueTransmission(makeEvent(&cluster.b, 4, 1, {frame(6)}), 0), -2);
        QCOMPARE(cluster.b.error, QStringLiteral("Minislot already occupied"));
        QCOMPARE(cluster.emu->queueTransmission(makeEvent(&cluster.b, 4, 1, {frame(6)}), 10), -1);
        QCOMPARE(cluster.b.error, QStringLiteral("Transmit timeout"));
        QCOMPARE(cluster.emu->queueTransmission(makeEvent(&cluster.b, 5, 1, {frame(6)}), 0), -3);
        QCOMPARE(cluster.b.error, QStringLiteral("Invalid mini-slot-ID"));
        QCOMPARE(cluster.emu->queueTransmission(makeEvent(&cluster.b, 0, 1, {frame(6)}), 0), -3);
        QCOMPARE(cluster.b.error, QStringLiteral("Invalid slot-ID"));

        QStringList seen; // "slot/cycle" of every non-start event in three cycles
        int starts = 0;
        while (starts < 3) {
            const KyReference<KyFlexRayEvent> e = cluster.b.next(1000);
            QVERIFY(e);
            if (e->slotId() == 0) {
                ++starts;
                continue;
            }
            seen << QStringLiteral("%1/%2").arg(e->slotId()).arg(delivered(e).length);
            // Minislot 2 of 4 slots of 24974.25 us in a 100 ms cycle.
            QCOMPARE(e->time() % 100000, qint64(74922));
        }
        QCOMPARE(seen, QStringList{QStringLiteral("4/200")});
        QVERIFY(cluster.a.nextOf(4, 10)); // the sender hears itself
    }

    // Waiting for an occupied slot ends as soon as it comes free: a sender
    // that waits for a minislot gets it within the cycle it is sent in.
    void waitingSenderGetsTheSlot()
    {
        Cluster cluster(shortCycle());
        QVERIFY(cluster.a.nextOf(0));
        QCOMPARE(cluster.emu->queueTransmission(makeEvent(&cluster.a, 5, 0, {frame(1)}), 0), 0);
        QCOMPARE(cluster.emu->queueTransmission(makeEvent(&cluster.a, 5, 0, {frame(2)}), 200), 0);
        QCOMPARE(int(delivered(cluster.b.nextOf(5)).payload[0]), 1);
        QCOMPARE(int(delivered(cluster.b.nextOf(5)).payload[0]), 2);
    }

    // A sender that waits for a pending send-once static slot gets it in
    // the call that waits, as soon as the frame went out, and goes out in
    // a later cycle. A call waits at most one cycle, so it starts in the
    // second half of a cycle: the cycle thread may be half a cycle late
    // (a loaded machine) before the wait runs out.
    void waitingSenderGetsTheStaticSlot()
    {
        KyTDMAConfig c = longCycle();
        c.microPerCycle = 8000000; // 200 ms cycles
        Cluster cluster(c);
        const qint64 cycleUs = cluster.emu->timing().cycleLengthInUs;
        QCOMPARE(cycleUs, qint64(200000));
        QVERIFY(cluster.a.nextOf(0));
        QElapsedTimer timeout;
        timeout.start();
        for (;;) {
            const qint64 phase = cluster.emu->getCycleTimeInUs() % cycleUs;
            if (phase >= cycleUs / 2 && phase < cycleUs * 3 / 4)
                break;
            QVERIFY(timeout.elapsed() < 5000);
            QThread::msleep(2);
        }
        QCOMPARE(cluster.emu->queueTransmission(makeEvent(&cluster.a, 1, 1, {frame(1)}), 0), 0);
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(cluster.emu->queueTransmission(makeEvent(&cluster.a, 1, 1, {frame(2)}), int(cycleUs / 1000)), 0);
        // Woken when the slot came free, not when the wait ran out.
        QVERIFY2(waited.elapsed() < cycleUs / 1000, qPrintable(QString::number(waited.elapsed())));
        const KyReference<KyFlexRayEvent> first = cluster.b.nextOf(1, 2000);
        const KyReference<KyFlexRayEvent> second = cluster.b.nextOf(1, 2000);
        QVERIFY(first && second);
        QCOMPARE(int(delivered(first).payload[0]), 1);
        QCOMPARE(int(delivered(second).payload[0]), 2);
        QVERIFY(second->cycle() != first->cycle());
    }

    // Later configurations must agree in baud rate, slot counts and
    // macroticks per cycle; others are ignored and the first stays.
    void secondConfiguration_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same") << QString() << true;
        QTest::newRow("NIT") << "NIT" << true;
        QTest::newRow("microPerCycle") << "microPerCycle" << true;
        QTest::newRow("payloadLengthStatic") << "payloadLengthStatic" << true;
        QTest::newRow("numberOfStaticSlots") << "numberOfStaticSlots" << false;
        QTest::newRow("numberOfMiniSlots") << "numberOfMiniSlots" << false;
        QTest::newRow("baudRate") << "baudRate" << false;
        QTest::newRow("macroPerCycle") << "macroPerCycle" << false;
    }

    void secondConfiguration()
    {
        QFETCH(QString, field);
        QFETCH(bool, accepted);
        Cluster cluster(shortCycle());
        KyTDMAConfig other = shortCycle();
        int* fields[] = {&other.NIT, &other.microPerCycle, &other.payloadLengthStatic, &other.numberOfStaticSlots,
                         &other.numberOfMiniSlots, &other.baudRate, &other.macroPerCycle};
        const QStringList names{"NIT", "microPerCycle", "payloadLengthStatic", "numberOfStaticSlots",
                                "numberOfMiniSlots", "baudRate", "macroPerCycle"};
        if (!field.isEmpty())
            *fields[names.indexOf(field)] /= 2;
        QCOMPARE(cluster.emu->configure(other), accepted);
        QCOMPARE(cluster.emu->config().NIT, shortCycle().NIT);
        QCOMPARE(cluster.emu->config().microPerCycle, shortCycle().microPerCycle);
        QCOMPARE(cluster.emu->timing().cycleLengthInUs, qint64(1000));
        QCOMPARE(cluster.emu->timing().slotLengthInNs, qint64(112500));
    }

    // Releasing the emulator stops its cycle thread (nothing more arrives)
    // and frees the events in its tables; a new cluster starts at cycle 0.
    void stopAndRestart()
    {
        Port a;
        QPointer<KyFlexRayEvent> stored;
        {
            KyReference<KyFlexRayTDMAEmu> emu(new KyFlexRayTDMAEmu({&a}));
            QVERIFY(emu->configure(longCycle()));
            KyFlexRayEvent* e = makeEvent(&a, 2, 0, {frame(1)});
            stored = e;
            QCOMPARE(emu->queueTransmission(e, 0), 0);
            QVERIFY(a.nextOf(0));
        }
        a.queue->clear();
        QVERIFY(!stored);
        QVERIFY(!a.next(250));

        for (int round = 0; round < 2; ++round) {
            KyReference<KyFlexRayTDMAEmu> emu(new KyFlexRayTDMAEmu({&a}));
            QVERIFY(emu->configure(longCycle()));
            const KyReference<KyFlexRayEvent> first = a.next();
            QVERIFY(first);
            QCOMPARE(int(first->cycle()), 0);
            QCOMPARE(first->time(), qint64(0));
            QVERIFY(emu->getCycleTimeInUs() < 100000);
            emu.reset();
            a.queue->clear();
        }
    }
};

QTEST_GUILESS_MAIN(TestKyFlexRayTDMA)
#include "tst_kyflexraytdma.moc"
