#include <QtTest/QtTest>

#include "kytestcanframe.h"
#include "kytestchildrun.h"

#include "fakefcbasecontrol.h"
#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kyreference.h"
#include "kytimer.h"


#include <thread>

// The FlexCard CAN driver through the CAN driver factory, over the
// simulated fcBase library: CAN CC-0.0 and CC-0.1 of board 0x1001 are looped.

namespace {

constexpr uint32_t Board = FakeFCBase::Board;
constexpr quint32 Std = 0x2, Ext = 0x4, Ack = 0x40;

using Frame = KyTestCANFrame;

Frame readFrame(KyCANChannel* channel, int timeoutInMs = 0)
{
    return kyTestReadFrame(channel, timeoutInMs);
}

int write(KyCANChannel* channel, quint32 id, const QByteArray& data, quint32 flags)
{
    return channel->write(id, reinterpret_cast<const quint8*>(data.constData()), quint32(data.size()), flags, 0);
}

} // namespace

class TestKyFCCAN : public QObject
{
    Q_OBJECT
    KyCANDriver* m_driver = nullptr;
    FakeFCBase m_fake;
    bool m_child = false;

    KyCANChannel* channel(int index) { return m_driver->getChannel(index); }
    bool openOnBus(KyCANChannel* c, int bitRate = 500000)
    {
        return c->open(0) && c->busOff() && c->setBusParameters(bitRate, 75, 1) && c->setDriverMode(4)
            && c->busOn();
    }

private slots:
    void initTestCase()
    {
        for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
            if (d->getDescription() == QLatin1String("EB FlexCard CAN driver"))
                m_driver = d;
        }
        QVERIFY2(m_driver, "eb_flexcard_can_driver not found in plugins/can");
        m_child = KyTestChildRun::isChild();
        if (!m_child)
            QVERIFY(m_fake.load());
    }

    void init()
    {
        if (m_child != (QByteArray(QTest::currentTestFunction()) == "notInstalledChild"))
            QSKIP("runs in the other process only");
    }

    void cleanup()
    {
        if (m_child)
            return;
        for (int i = 0; i < m_driver->getChannelCount(); ++i)
            channel(i)->close();
        m_fake.reset();
        m_driver->enumerateDevices();
    }

    void namesAndEnumeration()
    {
        QCOMPARE(m_driver->getName(), QStringLiteral("eb-flexcard-flexray-driver"));
        QCOMPARE(m_driver->getDriverDescription(), QStringLiteral("EB FlexCard CAN interface driver"));
        QCOMPARE(m_driver->getDriverPriorityOrder(), 50);
        QCOMPARE(m_driver->getChannelCount(), 2);
        QCOMPARE(m_driver->getChannelName(0), QStringLiteral("FlexCard CAN CC-0.0"));
        QCOMPARE(m_driver->getChannelName(1), QStringLiteral("FlexCard CAN CC-0.1"));
        QVERIFY(m_driver->getChannelName(2).isEmpty() && !m_driver->getChannel(2) && !m_driver->getChannel(-1));
        QCOMPARE(channel(0)->getCapabilities(), 0x400CBu);
        QCOMPARE(channel(0)->getSerialNumber(), quint64(0x5A5A0001));
        QCOMPARE(channel(0)->getDriver(), m_driver);
        // Enumeration leaves the board closed.
        QCOMPARE(m_fake.openCount(Board), 0);

        QCOMPARE(m_driver->enumerateDevices(), false);
        m_fake.addBoard(0x1002, 0);
        QCOMPARE(m_driver->enumerateDevices(), true);
        QCOMPARE(m_driver->getChannelName(3), QStringLiteral("FlexCard CAN CC-1.1"));
        QCOMPARE(channel(3)->getSerialNumber(), ~quint64(0));
    }

    void setUpFailures()
    {
        KyCANChannel* c = channel(0);
        QVERIFY(!c->open(0x80000000u));
        QCOMPARE(c->getLastErrorString(), QStringLiteral("Shared mode not supported on this CAN channel"));
        QCOMPARE(write(c, 1, "x", Std), -4);
        QCOMPARE(c->getLastErrorString(), QStringLiteral("Channel is not open"));
        QVERIFY(!c->close());
        QCOMPARE(c->getLastErrorString(), QStringLiteral("FlexRay channel not open"));

        QVERIFY(c->open(0));
        QVERIFY(!c->open(0));
        QCOMPARE(c->getLastErrorString(), QStringLiteral("FlexRay channel already open"));
        QVERIFY(!c->setBusParameters(20000, 75, 1));
        QCOMPARE(c->getLastErrorString(), QStringLiteral("Unsupported bitrate 20000"));
        QVERIFY(c->setBusParameters(500000, 75, 1));
        QCOMPARE(m_fake.lastCall("fcbCANSetCcConfiguration"),
                 (QVector<uint32_t>{0, 0x10003, 0x10004, 1, 0, 0, 0, 0, 0, 0}));

        QVERIFY(c->setDriverMode(2));
        QVERIFY(!c->busOn());
        QCOMPARE(c->getLastErrorString(), QStringLiteral("Invalid/unsupported CAN driver mode"));
        QCOMPARE(m_fake.calls("fcbCANMonitoringStart"), 0);
        QVERIFY(c->setDriverMode(1));
        QVERIFY(c->busOn());
        QCOMPARE(m_fake.lastCall("fcbCANMonitoringStart"), (QVector<uint32_t>{0, 0, 1}));
        QCOMPARE(m_fake.lastCall("fcbCANSetMessageBuffer"), (QVector<uint32_t>{0, 1, 2, 15, 0, 0, 0, 0, 0, 0, 1}));
        QCOMPARE(m_fake.lastCall("fcbCANSetTxFifoConfiguration"), (QVector<uint32_t>{0, 4, 200, 3, 0, 0, 0}));
        QVERIFY(!c->setDriverMode(4));
        QCOMPARE(c->getLastErrorString(), QStringLiteral("Driver can only be set while buss-off"));
        QVERIFY(c->busOff());
        QVERIFY(c->setDriverMode(4));

        // A failing board call is the calling thread's error.
        m_fake.script("fcbCANMonitoringStart", 0x30000010, 1);
        QVERIFY(!c->busOn());
        QCOMPARE(c->getLastErrorString(), QStringLiteral("Hardware failure"));
        QString other;
        std::thread([&] { other = c->getLastErrorString(); }).join();
        QVERIFY(other.isEmpty());
        QVERIFY(c->close());
        QCOMPARE(m_fake.openCount(Board), 0);
    }

    // A frame queued on CC-0.0 reaches CC-0.1; the sender reads its echo.
    void loopback()
    {
        KyCANChannel* a = channel(0);
        KyCANChannel* b = channel(1);
        QVERIFY(openOnBus(a) && a->adjustTimeDrift(true));
        // The board's second user leaves the board clock running: a's time
        // base stays valid.
        m_fake.setClock(Board, 5000000, 1);
        const int resets = m_fake.calls("fcbResetTimestamp");
        QVERIFY(openOnBus(b) && b->adjustTimeDrift(true));
        QCOMPARE(m_fake.calls("fcbResetTimestamp"), resets);
        QCOMPARE(write(a, 0x18DAF110, QByteArray::fromHex("0102030405060708"), Ext), 0);
        QCOMPARE(write(a, 0x123, "\x2a", Std), 0);
        QCOMPARE(m_fake.lastCall("fcbCANTxFifoTransmit"), (QVector<uint32_t>{0, 0x123, 0, 1, 0x2a}));
        Frame f = readFrame(b, 100);
        QCOMPARE(f.result, 0);
        QCOMPARE(f.id, 0x18DAF110u);
        QCOMPARE(f.flags, Ext);
        QCOMPARE(f.data, QByteArray::fromHex("0102030405060708"));
        Frame g = readFrame(b, 100);
        QCOMPARE(g.result, 0);
        QCOMPARE(g.id, 0x123u);
        QCOMPARE(g.flags, Std);
        QVERIFY(g.time >= f.time);
        // The echoes were fetched by b's poll and wait in a's ring.
        const int receives = m_fake.calls("fcbReceive");
        Frame echo = readFrame(a, 0);
        QCOMPARE(echo.result, 0);
        QCOMPARE(echo.flags, Ext | Ack);
        QCOMPARE(readFrame(a, 0).flags, Std | Ack);
        QCOMPARE(m_fake.calls("fcbReceive"), receives);
        QVERIFY(a->getCurrentTimeInUs() >= 0);
        m_fake.script("fcbGetCurrentTimeStamp", 0x30000010, 1);
        QCOMPARE(a->getCurrentTimeInUs(), qint64(-1));
    }

    // After a drift reset on a board clock that has run for a while (5 s),
    // the channel's current time keeps running on the project clock.
    void currentTimeAfterADriftReset()
    {
        KyCANChannel* a = channel(0);
        QVERIFY(openOnBus(a));
        m_fake.setClock(Board, 5000000, 1);
        const KyReference<KyTimerBase> clock(new KyTimer);
        QVERIFY(a->adjustTimeDrift(true));
        a->synchToTimer(clock.data());
        const qint64 first = a->getCurrentTimeInUs();
        QTest::qWait(300);
        const qint64 second = a->getCurrentTimeInUs();
        const qint64 project = clock->elapsedInUs();
        QVERIFY2(second - first >= 290000 && second - first < 2000000, qPrintable(QString::number(second - first)));
        QVERIFY2(qAbs(project - second) < 200000, qPrintable(QStringLiteral("%1 %2").arg(second).arg(project)));
        QVERIFY(a->close());
    }

    // Time-out 0 on an empty ring polls without sleeping until the read
    // timer passes 1 ms; a longer time-out sleeps between polls.
    void readTimeout()
    {
        KyCANChannel* a = channel(0);
        QVERIFY(openOnBus(a));
        QElapsedTimer t;
        t.start();
        QCOMPARE(readFrame(a, 0).result, -1);
        QVERIFY(t.elapsed() < 100);
        const int polls = m_fake.calls("fcbReceive");
        QVERIFY2(polls >= 2, qPrintable(QString::number(polls)));
        t.restart();
        QCOMPARE(readFrame(a, 50).result, -1);
        QVERIFY(t.elapsed() >= 50);
        const int slept = m_fake.calls("fcbReceive") - polls;
        // About one poll per 8 ms sleep (a busy loop would poll thousands of times).
        QVERIFY2(slept >= 1 && slept <= 10, qPrintable(QString::number(slept)));
        m_fake.script("fcbReceive", 0x30000010, 1);
        QCOMPARE(readFrame(a, 0).result, -2);
        QCOMPARE(a->getLastErrorString(), QStringLiteral("Hardware failure"));
    }

    // 1000 standard frames of 8 bytes read within a second at 500 kbit/s:
    // 108 bits each, 21 percent.
    void busLoad()
    {
        KyCANChannel* b = channel(1);
        QVERIFY(openOnBus(b));
        QElapsedTimer sinceBusOn;
        sinceBusOn.start();
        const uint8_t data[8] = {};
        for (int i = 0; i < 1000; ++i)
            m_fake.injectCan(Board, 1, 0x100, uint32_t(i), 8u << 8, data);
        QTest::qWait(5); // a reading over at least a few ms
        int read = 0;
        while (readFrame(b, 0).result == 0)
            ++read;
        QCOMPARE(read, 1000);
        // The next reading one second after the bus-on: 21 percent. A loaded
        // machine may read later; the load then follows the longer span.
        QTest::qWait(int(qMax<qint64>(0, 1001 - sinceBusOn.elapsed())));
        const qint64 before = sinceBusOn.elapsed();
        const int load = b->getBusLoad();
        const qint64 after = sinceBusOn.elapsed() + 1;
        const int most = int(108000LL * 100000 / (500000LL * before));
        const int least = int(108000LL * 100000 / (500000LL * after));
        QVERIFY2(load >= least && load <= most,
                 qPrintable(QStringLiteral("%1 not in %2..%3").arg(load).arg(least).arg(most)));
        if (before <= 1020)
            QCOMPARE(load, 21);
        QCOMPARE(b->getBusLoad(), 0);
        QVERIFY(b->close());
        QCOMPARE(b->getBusLoad(), 0);
    }

    // Without fcBase the driver lists no channels; the program says so once.
    void notInstalled()
    {
        int exitCode = 0;
        const QString output = KyTestChildRun::run(
            QStringLiteral("notInstalledChild"),
            {{QStringLiteral("PELKORA_FCBASE"), QStringLiteral("/nonexistent/libfcbase.so")}}, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
        QCOMPARE(output.count(QStringLiteral("EB FlexCard fcBase library is not installed")), 1);
    }

    void notInstalledChild()
    {
        QCOMPARE(m_driver->getChannelCount(), 0);
        QVERIFY(!m_driver->getChannel(0));
        QCOMPARE(m_driver->enumerateDevices(), false);
        KyCANDriverFactory::instance()->enumerateDevices();
        QCOMPARE(m_driver->getChannelCount(), 0);
    }
};

QTEST_MAIN(TestKyFCCAN)
#include "tst_kyfccan.moc"
