#include <QtTest/QtTest>

#include "kyflexraychannel.h"
#include "kyflexraydriver.h"
#include "kyflexraydriverfactory.h"

// The virtual FlexRay cluster through the driver factory, as a FlexRay
// source reaches it. Clusters run 1 ms cycles (microPerCycle 40000) so that
// 64 cycles pass quickly; every test closes its channels again.

namespace {

using Config = KyFlexRayChannel::ClusterConfig;

Config fastCluster()
{
    Config c;
    c.microPerCycle = 40000;
    return c;
}

struct Item
{
    int result = 0;
    quint16 slot = 0;
    quint8 cycle = 0;
    quint16 length = 0;
    quint32 flags = 0;
    qint64 time = 0;
    quint8 payload[254] = {};
};

Item readItem(KyFlexRayChannel* c, int timeoutInMs = 500, bool withPayload = true)
{
    Item i;
    i.result = c->read(i.slot, i.cycle, withPayload ? i.payload : nullptr, i.length, i.flags, i.time, timeoutInMs);
    return i;
}

// The next item of the slot (cycle starts are slot 0); result -1 when none.
Item nextOf(KyFlexRayChannel* c, int slot, int timeoutInMs = 1000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutInMs) {
        const Item i = readItem(c, int(timeoutInMs - t.elapsed()) + 1);
        if (i.result == 0 && i.slot == slot)
            return i;
    }
    Item none;
    none.result = -1;
    return none;
}

// Skips what was in flight: everything up to the second cycle start read.
// What was already queued is read first: a reader behind the cluster (a
// slow build, a loaded machine) holds cycle starts from before the last
// change.
void settle(KyFlexRayChannel* c)
{
    QElapsedTimer draining;
    draining.start();
    while (draining.elapsed() < 2000 && readItem(c, 1, false).result == 0) {
    }
    QVERIFY(nextOf(c, 0).result == 0);
    QVERIFY(nextOf(c, 0).result == 0);
}

int write(KyFlexRayChannel* c, quint32 mode, int base, int repetition, int slot, const QByteArray& data,
          quint32 flags = 0, int timeoutInMs = 0)
{
    return c->write(mode, quint8(base), quint8(repetition), quint16(slot),
                    reinterpret_cast<const quint8*>(data.constData()), quint16(data.size()), flags, timeoutInMs);
}

} // namespace

class TestKyVirtualFlexRay : public QObject
{
    Q_OBJECT

    KyFlexRayDriver* m_driver = nullptr;
    KyFlexRayChannel* ch(int i) const { return m_driver->getChannel(i); }

private slots:
    void initTestCase()
    {
        for (KyFlexRayDriver* d : KyFlexRayDriverFactory::instance()->getDriverList()) {
            if (d->getName() == QLatin1String("virtual-flexray-driver"))
                m_driver = d;
        }
        QVERIFY(m_driver);
        QCOMPARE(m_driver->getDescription(), QStringLiteral("Pelkora FlexRay CAN driver"));
        QCOMPARE(m_driver->getDriverDescription(), QStringLiteral("Virtual FlexRay interface driver"));
        QCOMPARE(m_driver->getChannelCount(), 4);
        QCOMPARE(m_driver->getChannelName(3), QStringLiteral("Virtual FlexRay CC-3"));
        QCOMPARE(m_driver->getChannelName(4), QString());
        QVERIFY(!m_driver->getChannel(4));
        QVERIFY(!m_driver->getChannel(-1));
        QCOMPARE(ch(0)->getCapabilities(), quint32(0x10000));
    }

    void cleanup()
    {
        for (int i = 0; i < 4; ++i) {
            ch(i)->close();
            ch(i)->deactivate();
        }
    }

    void openAndClose()
    {
        QVERIFY(!ch(0)->close());
        QCOMPARE(ch(0)->getLastErrorString(), QStringLiteral("FlexRay channel not open"));
        QVERIFY(ch(0)->open());
        QVERIFY(!ch(0)->open());
        QCOMPARE(ch(0)->getLastErrorString(), QStringLiteral("FlexRay channel already open"));
        // The last error is the calling thread's.
        QString otherThread = QStringLiteral("unset");
        std::unique_ptr<QThread> t(QThread::create([&] { otherThread = ch(0)->getLastErrorString(); }));
        t->start();
        t->wait();
        QCOMPARE(otherThread, QString());
        QVERIFY(ch(0)->activate(fastCluster(), false, false, false, 0));
        QVERIFY(ch(0)->activate(fastCluster(), false, false, false, 0));
        QVERIFY(ch(0)->close()); // deactivates
        QCOMPARE(write(ch(0), 0, 0, 1, 1, QByteArray(4, 1)), -4);
        QCOMPARE(ch(0)->getLastErrorString(), QStringLiteral("Channel is not activated"));
    }

    // One cluster for all active channels: a frame sent on channel 0 is
    // read on 0 (with 0x40) and 1 in the same slot and cycle, each time
    // counted from its own activation; a closed channel reads nothing.
    void sharedCycle()
    {
        QVERIFY(ch(0)->open() && ch(1)->open());
        QVERIFY(ch(0)->activate(fastCluster(), false, false, false, 0));
        QTest::qWait(20);
        QVERIFY(ch(1)->activate(fastCluster(), true, true, true, 3));
        settle(ch(0));
        settle(ch(1));
        QCOMPARE(write(ch(0), 2, 0, 1, 70, QByteArray::fromHex("010203040506")), 0); // minislot 10
        const Item on0 = nextOf(ch(0), 70);
        const Item on1 = nextOf(ch(1), 70);
        QCOMPARE(on0.result, 0);
        QCOMPARE(on1.result, 0);
        QCOMPARE(on0.cycle, on1.cycle);
        QCOMPARE(on0.flags, quint32(0x40));
        QCOMPARE(on1.flags, quint32(0));
        QCOMPARE(on1.length, quint16(6));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(on1.payload), 7), QByteArray::fromHex("01020304050600"));
        const qint64 offset = on0.time - on1.time;
        QVERIFY2(offset >= 15000, qPrintable(QString::number(offset)));
        const Item start0 = nextOf(ch(0), 0), start1 = nextOf(ch(1), 0);
        QCOMPARE(start0.time - start1.time, offset);
        QCOMPARE(start0.flags, quint32(0x8008));
        QCOMPARE(start0.length, quint16(16));
        QCOMPARE(readItem(ch(2), 20).result, -1);

        // Without a payload buffer the frame reads as a null frame.
        QCOMPARE(write(ch(1), 0, 0, 1, 71, QByteArray(8, 2)), 0);
        const Item noPayload = [&] {
            for (;;) {
                Item i = readItem(ch(0), 500, false);
                if (i.result != 0 || i.slot == 71)
                    return i;
            }
        }();
        QCOMPARE(noPayload.result, 0);
        QCOMPARE(noPayload.flags, quint32(0x4));
        QCOMPARE(noPayload.length, quint16(8));
    }

    // A later activation must agree with the cluster; refused, it leaves
    // the others running. The last deactivation stops the cycle; the next
    // activation starts a new cluster at cycle 0.
    void clusterLifetime()
    {
        Config other = fastCluster();
        other.numberOfMiniSlots = 100;
        QVERIFY(ch(0)->activate(fastCluster(), false, false, false, 0));
        QVERIFY(ch(1)->activate(fastCluster(), false, false, false, 0));
        QVERIFY(!ch(2)->activate(other, false, false, false, 0));
        QCOMPARE(ch(2)->getLastErrorString(),
                 QStringLiteral("Failed to activate FlexRay channel, check cluster configuration"));
        // Deactivating a channel that holds no activation changes nothing:
        // with channel 0 gone, channel 1 still defines the cluster.
        QVERIFY(ch(2)->deactivate());
        settle(ch(1));
        QCOMPARE(nextOf(ch(1), 0).result, 0);
        QVERIFY(ch(0)->deactivate());
        QVERIFY(!ch(3)->activate(other, false, false, false, 0));
        QCOMPARE(nextOf(ch(1), 0).result, 0);
        QVERIFY(ch(1)->deactivate());
        QTest::qWait(20);
        while (readItem(ch(1), 0).result == 0) {
        }
        QCOMPARE(readItem(ch(1), 50).result, -1);

        // A new cluster, now with the other configuration, from cycle 0.
        Config slow = other;
        slow.microPerCycle = 4000000; // 100 ms
        QVERIFY(ch(2)->activate(slow, false, false, false, 0));
        const Item first = readItem(ch(2));
        QCOMPARE(first.result, 0);
        QCOMPARE(first.slot, quint16(0));
        QCOMPARE(first.cycle, quint8(0));
        QVERIFY(first.time <= 0);
        QVERIFY(!ch(0)->activate(fastCluster(), false, false, false, 0));
    }

    // The mend: a configuration the cycle cannot be timed with is refused
    // at activation with the activation's message.
    void untimableConfiguration_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("value");
        QTest::newRow("baud rate 0") << "baudrate" << 0;
        QTest::newRow("cycle length 0") << "microPerCycle" << 0;
        QTest::newRow("no slots") << "slots" << 0;
    }

    void untimableConfiguration()
    {
        QFETCH(QString, field);
        QFETCH(int, value);
        Config c;
        if (field == QLatin1String("baudrate"))
            c.baudrate = value;
        else if (field == QLatin1String("microPerCycle"))
            c.microPerCycle = value;
        else
            c.numberOfStaticSlots = c.numberOfMiniSlots = value;
        QVERIFY(ch(0)->open());
        QVERIFY(!ch(0)->activate(c, false, false, false, 0));
        QCOMPARE(ch(0)->getLastErrorString(),
                 QStringLiteral("Failed to activate FlexRay channel, check cluster configuration"));
        QCOMPARE(write(ch(0), 0, 0, 1, 1, QByteArray(4, 1)), -4);
        // Refused without a trace: a good configuration is the cluster's.
        QVERIFY(ch(0)->activate(fastCluster(), false, false, false, 0));
    }

    void writeErrors_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("repetition");
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("error");

        const QString noSlot = QStringLiteral("Invalid slot ID %1, the slot does not exist (FlexRay slots are 1 to 2047)");
        QTest::newRow("slot 0") << 0 << 0 << 1 << 0 << 4 << 0 << -3 << noSlot.arg(0);
        QTest::newRow("slot 2048") << 1 << 0 << 1 << 2048 << 4 << 0 << -3 << noSlot.arg(2048);
        QTest::newRow("slot 2049, 6 bytes") << 1 << 0 << 1 << 2049 << 6 << 0 << -3 << noSlot.arg(2049);
        QTest::newRow("dynamic 5 bytes") << 1 << 0 << 1 << 61 << 5 << 0 << -3
                                         << "Invalid payload length 5, a FlexRay payload is whole 16-bit words";
        QTest::newRow("dynamic 255 bytes") << 1 << 0 << 1 << 61 << 255 << 0 << -3
                                           << "Invalid payload length 255, a FlexRay frame holds at most 254 bytes";
        QTest::newRow("repetition 3") << 0 << 0 << 3 << 1 << 4 << 0 << -3
                                      << "Invalid cycle repetition, must be power of 2";
        QTest::newRow("repetition 0") << 0 << 0 << 0 << 1 << 4 << 0 << -3
                                      << "Invalid cycle repetition, must be power of 2";
        QTest::newRow("static length 10") << 0 << 0 << 1 << 1 << 10 << 0 << -3 << "Invalid length of static frame";
        QTest::newRow("static send once") << 1 << 0 << 1 << 1 << 4 << 0 << -3 << "Invalid TX mode";
        QTest::newRow("static mode 3") << 3 << 0 << 1 << 1 << 4 << 0 << -3 << "Invalid TX mode";
        QTest::newRow("schedule not cyclic") << 2 << 1 << 4 << 1 << 4 << 0x400 << -3
                                             << "Invalid TX mode, only Cyclic is allowed when TxOnSchedule flag is set";
        QTest::newRow("dynamic 300 bytes") << 1 << 0 << 1 << 61 << 300 << 0 << -3
                                           << "Invalid payload length 300, a FlexRay frame holds at most 254 bytes";
        QTest::newRow("beyond the minislots") << 1 << 0 << 1 << 546 << 4 << 0 << -3 << "Invalid mini-slot-ID";
        QTest::newRow("dynamic send once") << 1 << 0 << 1 << 545 << 254 << 0 << 0 << "";
        QTest::newRow("dynamic, any repetition base") << 0 << 9 << 2 << 61 << 0 << 0 << 0 << "";
        QTest::newRow("static cyclic") << 0 << 0 << 1 << 60 << 4 << 0 << 0 << "";
    }

    void writeErrors()
    {
        QFETCH(int, mode);
        QFETCH(int, base);
        QFETCH(int, repetition);
        QFETCH(int, slot);
        QFETCH(int, length);
        QFETCH(int, flags);
        QFETCH(int, result);
        QFETCH(QString, error);
        QVERIFY(ch(0)->activate(Config(), false, false, false, 0));
        write(ch(0), 0, 0, 1, 1, QByteArray(9, 0)); // leaves an error text
        QCOMPARE(write(ch(0), quint32(mode), base, repetition, slot, QByteArray(length, 'x'), quint32(flags)), result);
        QCOMPARE(ch(0)->getLastErrorString(), error);
    }

    // Transmit-on-schedule builds the slot's 64-cycle schedule from base
    // cycle and repetition; switching off clears cycles of it. Each row's
    // expected text has one letter per cycle counter 0-63 ('.' null frame);
    // empty: the slot is silent.
    void txOnSchedule_data()
    {
        QTest::addColumn<QStringList>("steps"); // "s base rep letter" schedule, "c letter" cyclic, "o base rep" off
        QTest::addColumn<QString>("expected");
        auto pattern = [](const QMap<int, QChar>& byResidue, int repetition) {
            QString s;
            for (int c = 0; c < 64; ++c)
                s += byResidue.value(c % repetition, QLatin1Char('.'));
            return s;
        };
        QTest::newRow("base 1 repetition 4") << QStringList{"s 1 4 A"} << pattern({{1, 'A'}}, 4);
        QTest::newRow("second base keeps the first")
            << QStringList{"s 1 4 A", "s 2 4 B"} << pattern({{1, 'A'}, {2, 'B'}}, 4);
        QTest::newRow("same base replaces") << QStringList{"s 1 4 A", "s 1 4 B"} << pattern({{1, 'B'}}, 4);
        QTest::newRow("repetition 1 fills every cycle") << QStringList{"s 1 4 A", "s 0 1 B"} << QString(64, 'B');
        QTest::newRow("repetition 64") << QStringList{"s 63 64 A"} << pattern({{63, 'A'}}, 64);
        QTest::newRow("off base 1 leaves base 2")
            << QStringList{"s 1 4 A", "s 2 4 B", "o 1 4"} << pattern({{2, 'B'}}, 4);
        QTest::newRow("off both silences the slot") << QStringList{"s 1 4 A", "s 2 4 B", "o 1 4", "o 2 4"} << "";
        QTest::newRow("off a finer grid") << QStringList{"s 1 4 A", "s 2 4 B", "o 0 2"} << pattern({{1, 'A'}}, 4);
        QTest::newRow("off a plain cyclic frame") << QStringList{"c C", "o 0 1"} << "";
        QTest::newRow("plain cyclic frame") << QStringList{"c C"} << QString(64, 'C');
    }

    void txOnSchedule()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        constexpr int slot = 5;
        QVERIFY(ch(0)->open() && ch(1)->open());
        QVERIFY(ch(0)->activate(fastCluster(), false, false, false, 0));
        QVERIFY(ch(1)->activate(fastCluster(), false, false, false, 0));
        for (const QString& step : steps) {
            const QStringList p = step.split(' ');
            if (p[0] == "s")
                QCOMPARE(write(ch(0), 0, p[1].toInt(), p[2].toInt(), slot, QByteArray(4, p[3][0].toLatin1()), 0x410), 0);
            else if (p[0] == "c")
                QCOMPARE(write(ch(0), 0, 0, 1, slot, QByteArray(4, p[1][0].toLatin1()), 0x10), 0);
            else
                QCOMPARE(write(ch(0), 2, p[1].toInt(), p[2].toInt(), slot, QByteArray(4, 0), 0, 100), 0);
        }
        settle(ch(1));
        if (expected.isEmpty()) {
            QCOMPARE(nextOf(ch(1), slot, 100).result, -1);
            return;
        }
        // The sender's flags come back with the frame.
        const quint32 sentFlags = steps.first().startsWith('c') ? 0x10 : 0x410;
        // The cycle thread skips the cycles it overran (the counter counts
        // real time), so on a loaded machine a counter value may take many
        // rounds of 64 cycles to come by: a round is 64 ms, the deadline is
        // for the load, not the schedule.
        QString seen(64, QLatin1Char('?'));
        QElapsedTimer t;
        t.start();
        while (seen.contains(QLatin1Char('?')) && t.elapsed() < 60000) {
            const Item i = nextOf(ch(1), slot);
            QCOMPARE(i.result, 0);
            const bool null = i.flags & 0x4;
            QCOMPARE(i.flags, null ? 0x4u : sentFlags);
            QCOMPARE(i.length, quint16(null ? 0 : 4));
            seen[i.cycle] = null ? QLatin1Char('.') : QChar(i.payload[0]);
        }
        QCOMPARE(seen, expected);
    }
};

QTEST_GUILESS_MAIN(TestKyVirtualFlexRay)
#include "tst_kyvirtualflexray.moc"
