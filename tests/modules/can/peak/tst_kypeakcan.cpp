#include <QtTest/QtTest>

#include "kytestcanframe.h"
#include "kytestchildrun.h"

#include "fakepcanbasic.h"
#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kypcanbasic.h"
#include "kyreference.h"
#include "kythreaderrortext.h"
#include "kytimerbase.h"


#include <atomic>
#include <thread>

#include <dlfcn.h>

#ifdef KY_HAVE_PYTHON
// Python's headers use "slots" as a member name; Qt defines it as a macro.
#pragma push_macro("slots")
#undef slots
#include <Python.h>
#pragma pop_macro("slots")
#endif

// The PEAK driver through the driver factory, over the simulated PCAN-Basic
// library (PELKORA_PCANBASIC). The library's control calls are taken from
// the very copy the driver loaded.

namespace {

constexpr quint32 Remote = 0x1, Std = 0x2, Ext = 0x4, Ack = 0x40;
constexpr quint16 Usb1 = 0x51, Usb2 = 0x52;
constexpr quint32 StatusIllegalOperation = 0x8000000;

struct Fake
{
    decltype(&fake_pcan_reset) reset = nullptr;
    decltype(&fake_pcan_add_channel) addChannel = nullptr;
    decltype(&fake_pcan_remove_channel) removeChannel = nullptr;
    decltype(&fake_pcan_set_clock_us) setClock = nullptr;
    decltype(&fake_pcan_script_status) script = nullptr;
    decltype(&fake_pcan_set_bus_off) setBusOff = nullptr;
    decltype(&fake_pcan_inject) inject = nullptr;
    decltype(&fake_pcan_call_count) calls = nullptr;
    decltype(&fake_pcan_bitrate) bitrate = nullptr;
    decltype(&fake_pcan_listen_only) listenOnly = nullptr;
    decltype(&fake_pcan_initialized) initialized = nullptr;

    bool load()
    {
        void* handle = dlopen(qgetenv("PELKORA_PCANBASIC").constData(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return false;
        bool ok = true;
        auto take = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
            ok = ok && slot;
        };
        take(reset, "fake_pcan_reset");
        take(addChannel, "fake_pcan_add_channel");
        take(removeChannel, "fake_pcan_remove_channel");
        take(setClock, "fake_pcan_set_clock_us");
        take(script, "fake_pcan_script_status");
        take(setBusOff, "fake_pcan_set_bus_off");
        take(inject, "fake_pcan_inject");
        take(calls, "fake_pcan_call_count");
        take(bitrate, "fake_pcan_bitrate");
        take(listenOnly, "fake_pcan_listen_only");
        take(initialized, "fake_pcan_initialized");
        return ok;
    }
};

using Frame = KyTestCANFrame;

Frame readFrame(KyCANChannel* channel, int timeoutInMs = 0)
{
    return kyTestReadFrame(channel, timeoutInMs);
}

int write(KyCANChannel* channel, quint32 id, const QByteArray& data, quint32 flags, int timeoutInMs = 0)
{
    return channel->write(id, reinterpret_cast<const quint8*>(data.constData()), quint32(data.size()), flags,
                          timeoutInMs);
}

bool openOnBus(KyCANChannel* channel)
{
    return channel->open(0) && channel->busOn();
}

// Counts messages containing a text (any type), for the child process.
std::atomic<int> s_matches{0};
QByteArray s_needle;
QtMessageHandler s_previous = nullptr;
void countingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QString::fromLatin1(s_needle)))
        s_matches.fetch_add(1);
    s_previous(type, context, message);
}

} // namespace

class TestKyPeakCAN : public QObject
{
    Q_OBJECT
private:
    KyCANDriver* m_driver = nullptr;
    Fake m_fake;
    bool m_child = false;
    QString m_childFunction; // the one test function a child process runs

    KyCANChannel* channel(int index) { return m_driver->getChannel(index); }

private slots:
    void initTestCase()
    {
        m_child = KyTestChildRun::isChild();
        m_childFunction = m_child ? QCoreApplication::arguments().value(1) : QString();
        if (m_child) {
            s_needle = "PEAK PCAN-Basic library"; // the other drivers say nothing of it
            s_previous = qInstallMessageHandler(countingHandler);
        }
        for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
            if (d->getName() == QLatin1String("peak-can-driver"))
                m_driver = d;
        }
        QVERIFY2(m_driver, "peak_can_driver not found in plugins/can");
        if (m_childFunction != QLatin1String("notInstalledChild"))
            QVERIFY2(m_fake.load(), "the simulated library is not the one loaded");
    }

    void init()
    {
        const bool childTest = QByteArray(QTest::currentTestFunction()).endsWith("Child");
        if (m_child && !childTest)
            QSKIP("child run");
        if (!m_child && childTest)
            QSKIP("runs in a child process only");
    }

    void cleanup()
    {
        if (m_child || !m_driver)
            return;
        for (int i = 0; i < m_driver->getChannelCount(); ++i)
            channel(i)->close();
        m_fake.reset();
        m_driver->enumerateDevices();
    }

    void probeAndNames()
    {
        QCOMPARE(m_driver->getDescription(), QStringLiteral("PEAK CAN driver"));
        QCOMPARE(m_driver->getDriverDescription(), QStringLiteral("PEAK CAN interface driver"));
        QCOMPARE(m_driver->getDriverPriorityOrder(), 50);
        QCOMPARE(m_driver->getChannelCount(), 2);
        QCOMPARE(m_driver->getChannelName(1), QStringLiteral("PCAN Channel1"));
        QVERIFY(m_driver->getChannelName(2).isEmpty() && m_driver->getChannelName(-1).isEmpty());
        QVERIFY(!m_driver->getChannel(2) && !m_driver->getChannel(-1));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(channel(i)->getCapabilities(), 0x81u);
            QCOMPARE(channel(i)->getSerialNumber(), ~quint64(0));
            QCOMPARE(channel(i)->getBusLoad(), 0);
            QCOMPARE(channel(i)->getDriver(), m_driver);
            QVERIFY(!channel(i)->setBusParametersFd(2000000, 80, 1));
        }
        QVERIFY(KyCANDriverFactory::instance()->getChannelList().contains(KyReference<KyCANChannel>(channel(0))));
        QVERIFY(!KyCANDriverFactory::instance()->getCanFDChannelList().contains(KyReference<KyCANChannel>(channel(0))));

        // Channel 9 plugged in, channel 2 gone: the list follows in probe
        // order; a channel held elsewhere outlives the new probe and stays
        // usable.
        KyReference<KyCANChannel> held(channel(0));
        m_fake.addChannel(0x509, "PCAN-USB Pro");
        m_fake.removeChannel(Usb2);
        QCOMPARE(m_driver->enumerateDevices(), false);
        QCOMPARE(m_driver->getChannelCount(), 2);
        QCOMPARE(m_driver->getChannelName(0), QStringLiteral("PCAN Channel0"));
        QCOMPARE(m_driver->getChannelName(1), QStringLiteral("PCAN Channel8"));
        QVERIFY(held.data() != channel(0));
        QVERIFY(openOnBus(held.data()));
        QCOMPARE(write(held.data(), 0x10, "x", Std), 0);
        QVERIFY(held->close());
    }

    // The driver does not defer a probe while channels are open (it counts
    // no references): the probe lists fresh objects and the open ones, held
    // by their users, stay on bus and keep exchanging frames.
    void probeWhileOpen()
    {
        KyReference<KyCANChannel> a(channel(0));
        KyReference<KyCANChannel> b(channel(1));
        QVERIFY(openOnBus(a.data()) && openOnBus(b.data()));
        QSignalSpy updated(KyCANDriverFactory::instance(), &KyCANDriverFactory::channelListUpdated);
        KyCANDriverFactory::instance()->onDeviceAddedRemoved();
        QCOMPARE(updated.count(), 0); // the probe reports no change
        QCOMPARE(m_driver->getChannelCount(), 2);
        QVERIFY(channel(0) != a.data() && channel(1) != b.data());
        QCOMPARE(write(a.data(), 0x55, "open", Std), 0);
        const Frame f = readFrame(b.data(), 500);
        QCOMPARE(f.result, 0);
        QCOMPARE(f.id, 0x55u);
        QCOMPARE(f.data, QByteArray("open"));
        QVERIFY(a->close() && b->close());
        QCOMPARE(updated.count(), 0);
    }

    // A channel replaced by a probe takes its error texts along when its
    // last holder lets it go, also the texts of threads that outlive it (here
    // the test's thread).
    void errorTextsGoWithTheChannel()
    {
        const int before = KyThreadErrorText::storedCount();
        KyReference<KyCANChannel> c(channel(0));
        QVERIFY(!c->busOn());
        QCOMPARE(KyThreadErrorText::storedCount(), before + 1);
        m_driver->enumerateDevices();
        QVERIFY(channel(0) != c.data());
        std::thread([&c] { c.reset(); }).join();
        QCOMPARE(KyThreadErrorText::storedCount(), before);
    }

    // A frame written on one channel is read on the other; the writer reads
    // it back once as an acknowledge, ahead of what waits in its receive
    // queue.
    void loopbackAndAcknowledge()
    {
        KyCANChannel* a = channel(0);
        KyCANChannel* b = channel(1);
        QVERIFY(openOnBus(a) && openOnBus(b));
        QCOMPARE(write(b, 0x7FF, "in", Std), 0);
        QCOMPARE(write(a, 0x18DAF110, QByteArray::fromHex("0102030405060708"), Ext), 0);
        QCOMPARE(write(a, 0x123, QByteArray(3, '\0'), Std | Remote), 0);
        QCOMPARE(write(a, 0x55, QByteArray(), Std), 0);

        const qint64 before = KyTimerBase::getCurrentTimeInUs();
        QVector<Frame> onA, onB;
        for (Frame f = readFrame(a); f.result == 0; f = readFrame(a))
            onA << f;
        for (Frame f = readFrame(b); f.result == 0; f = readFrame(b))
            onB << f;
        QCOMPARE(onA.size(), 4);
        // Acknowledges first, in write order, then the received frame.
        QCOMPARE(onA[0].id, 0x18DAF110u);
        QCOMPARE(onA[0].flags, Ext | Ack);
        QCOMPARE(onA[0].data, QByteArray::fromHex("0102030405060708"));
        QVERIFY(onA[0].deviceTime <= before); // the host time of the send
        QCOMPARE(onA[1].flags, Std | Remote | Ack);
        QCOMPARE(onA[2].length, 0u);
        QCOMPARE(onA[3].id, 0x7FFu);
        QCOMPARE(onA[3].flags, Std);
        QCOMPARE(onA[3].data, QByteArray("in"));

        QCOMPARE(onB.size(), 4);
        QCOMPARE(onB[0].flags, Std | Ack);
        QCOMPARE(onB[1].id, 0x18DAF110u);
        QCOMPARE(onB[1].flags, Ext);
        QCOMPARE(onB[1].data, QByteArray::fromHex("0102030405060708"));
        QCOMPARE(onB[2].id, 0x123u);
        QCOMPARE(onB[2].flags, Std | Remote);
        QCOMPARE(onB[2].length, 3u);
        QCOMPARE(onB[3].id, 0x55u);
    }

    void bitRates_data()
    {
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<int>("code"); // 0: refused
        const QList<QPair<int, int>> table{{5000, 0x7F7F},   {10000, 0x672F},  {33333, 0x8B2F},  {47619, 0x1414},
                                           {50000, 0x472F},  {83000, 0x852B},  {95000, 0xC34E},  {100000, 0x432F},
                                           {125000, 0x031C}, {250000, 0x011C}, {500000, 0x001C}, {800000, 0x0016},
                                           {1000000, 0x0014}};
        for (const auto& row : table)
            QTest::addRow("%d", row.first) << row.first << row.second;
        for (int refused : {20000, 33000, 47000, 0, -1, 2000000})
            QTest::addRow("%d refused", refused) << refused << 0;
    }

    void bitRates()
    {
        QFETCH(int, bitRate);
        QFETCH(int, code);
        KyCANChannel* c = channel(0);
        QVERIFY(c->open(0));
        QVERIFY(c->setBusParameters(125000, 70, 1));
        QCOMPARE(c->setBusParameters(bitRate, 87, 3), code != 0);
        if (code == 0)
            QCOMPARE(c->getLastErrorString(), QStringLiteral("Unsupported bitrate %1").arg(bitRate));
        QVERIFY(c->busOn());
        // A refused rate leaves the one set before.
        QCOMPARE(int(m_fake.bitrate(Usb1)), code ? code : 0x031C);
    }

    void defaultRateIs500k()
    {
        QVERIFY(openOnBus(channel(1)));
        QCOMPARE(int(m_fake.bitrate(Usb2)), 0x001C);
    }

    void openAndBusStates()
    {
        KyCANChannel* c = channel(0);
        QVERIFY(!c->busOn());
        QCOMPARE(c->getLastErrorString(), QStringLiteral("Channel not open"));
        QVERIFY(!c->busOff());
        QVERIFY(!c->open(0x80000000u));
        QCOMPARE(c->getLastErrorString(), QStringLiteral("Shared mode not supported on this CAN channel"));
        QVERIFY(c->open(0x80000)); // a CAN FD request is ignored
        QVERIFY(!c->open(0));
        QCOMPARE(c->getLastErrorString(), QStringLiteral("Already opened"));
        QCOMPARE(m_fake.calls("CAN_Initialize"), 0); // opening does not touch the interface
        QVERIFY(c->busOff()); // not on bus: nothing to do
        QVERIFY(c->busOn() && c->busOn());
        QCOMPARE(m_fake.calls("CAN_Initialize"), 1);
        QVERIFY(m_fake.initialized(Usb1));
        QVERIFY(c->close());
        QVERIFY(!m_fake.initialized(Usb1));
        QVERIFY(c->open(0));
    }

    // A release the library refuses at close (the adapter pulled while on
    // bus, or the library still holding it) does not leave the channel on
    // bus: the same channel object goes on bus again through a fresh
    // initialisation and its frames reach the peer.
    // A release the library refuses (at close, and again at the next
    // bus-on): a channel off the bus sends nothing, however much the library
    // still holds; each bus-on tries the release again and says why it
    // cannot go on bus, until the library lets go.
    void busOnAfterAFailedRelease_data()
    {
        QTest::addColumn<bool>("unplug");
        QTest::addColumn<int>("refusals"); // of CAN_Uninitialize
        QTest::newRow("adapter pulled and plugged back") << true << 0;
        QTest::newRow("release refused, adapter stays") << false << 1;
        QTest::newRow("release refused twice") << false << 2;
    }

    void busOnAfterAFailedRelease()
    {
        QFETCH(bool, unplug);
        QFETCH(int, refusals);
        KyReference<KyCANChannel> a(channel(0));
        KyCANChannel* b = channel(1);
        QVERIFY(openOnBus(a.data()) && openOnBus(b));
        if (unplug)
            m_fake.removeChannel(Usb1);
        else
            m_fake.script("CAN_Uninitialize", 0x1400, refusals);
        QTest::ignoreMessage(QtWarningMsg,
                             "PCAN Channel0: release at close failed: Hardware handle is invalid");
        QVERIFY(a->close());
        QCOMPARE(write(a.data(), 0x1, "c", Std), -4); // closed is closed
        if (unplug)
            m_fake.addChannel(Usb1, "PCAN-USB");
        const int initialisations = m_fake.calls("CAN_Initialize");
        if (refusals > 1) {
            QVERIFY(a->open(0) && a->setBusParameters(500000, 75, 1));
            QVERIFY(!a->busOn());
            QCOMPARE(a->getLastErrorString(),
                     QStringLiteral("The interface is still held after a failed release (Hardware handle is "
                                    "invalid); bus-on tries the release again"));
            QCOMPARE(write(a.data(), 0x2, "off", Std), -4);
            QCOMPARE(a->getLastErrorString(), QStringLiteral("Channel not on bus"));
            QCOMPARE(readFrame(b, 50).result, -1); // nothing reached the bus
            QVERIFY2(a->busOn(), qPrintable(a->getLastErrorString()));
        } else {
            QVERIFY2(openOnBus(a.data()), qPrintable(a->getLastErrorString()));
        }
        QCOMPARE(m_fake.calls("CAN_Initialize") - initialisations, 1);
        QVERIFY(m_fake.initialized(Usb1));
        QCOMPARE(write(a.data(), 0x321, "back", Std), 0);
        const Frame f = readFrame(b, 500);
        QCOMPARE(f.result, 0);
        QCOMPARE(f.id, 0x321u);
        QCOMPARE(f.data, QByteArray("back"));
    }

    // A process that ends with a channel on bus whose adapter was pulled
    // ends normally: the channel goes with the plug-in at exit, after the
    // thread's error texts, and says nothing then. glibc fills freed memory
    // (MALLOC_PERTURB_), so that a write into the gone texts shows.
    void exitWithAPulledAdapter()
    {
        int exitCode = -1;
        const QString output = KyTestChildRun::run(QStringLiteral("pulledAdapterAtExitChild"),
                                                   {{QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165")}},
                                                   &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
        QVERIFY2(output.contains(QLatin1String(" 0 failed")), qPrintable(output));
    }

    void pulledAdapterAtExitChild()
    {
        QVERIFY(openOnBus(channel(0)));
        m_fake.removeChannel(Usb1);
        QVERIFY(!channel(0)->busOff()); // the release fails from now on
    }

    // Failures of the library come with its own text, or a fixed one when
    // even the text cannot be had.
    void libraryFailures_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<bool>("textAvailable");
        QTest::addColumn<QString>("text");
        QTest::newRow("initialise") << "CAN_Initialize" << true << "Hardware handle is invalid";
        QTest::newRow("initialise, no text")
            << "CAN_Initialize" << false << "An error ocurred. Error-code's text (5120) couldn't be retrieved";
        QTest::newRow("uninitialise") << "CAN_Uninitialize" << true << "Hardware handle is invalid";
    }

    void libraryFailures()
    {
        QFETCH(QString, function);
        QFETCH(bool, textAvailable);
        QFETCH(QString, text);
        KyCANChannel* c = channel(0);
        QVERIFY(c->open(0));
        const bool atBusOff = function == QLatin1String("CAN_Uninitialize");
        if (atBusOff)
            QVERIFY(c->busOn());
        m_fake.script(function.toLatin1().constData(), 0x1400, 1);
        if (!textAvailable)
            m_fake.script("CAN_GetErrorText", 0x8000, 1);
        QVERIFY(atBusOff ? !c->busOff() : !c->busOn());
        QCOMPARE(c->getLastErrorString(), text);
        if (atBusOff) {
            // Still on bus: frames still go out, and bus-off can be retried.
            QCOMPARE(write(c, 1, "a", Std), 0);
            QVERIFY(c->busOff());
            QVERIFY(!m_fake.initialized(Usb1));
        } else {
            // The interface is left released, so the next try succeeds.
            QVERIFY(!m_fake.initialized(Usb1));
            QVERIFY(c->busOn());
        }
    }

    void writeResults_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("fullTries"); // CAN_Write answers "transmit queue full" this often (-1 always)
        QTest::addColumn<bool>("busOff");
        QTest::addColumn<bool>("onBus");
        QTest::addColumn<int>("timeoutInMs");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        QTest::newRow("nine bytes") << 9 << 0 << false << true << 0 << -3 << "Invalid DLC";
        QTest::newRow("queue full, no time-out") << 8 << -1 << false << true << 0 << -2 << "Transmit queue is full";
        QTest::newRow("queue full until the time-out")
            << 8 << -1 << false << true << 30 << -1 << "Transmit queue is full";
        QTest::newRow("queue full for a while") << 8 << 3 << false << true << 200 << 0 << "";
        QTest::newRow("bus-off") << 8 << 0 << true << true << 100 << -4
                                 << "Bus error: the CAN controller is in bus-off state";
        QTest::newRow("not on bus") << 1 << 0 << false << false << 100 << -4 << "Channel not on bus";
    }

    void writeResults()
    {
        QFETCH(int, length);
        QFETCH(int, fullTries);
        QFETCH(bool, busOff);
        QFETCH(bool, onBus);
        QFETCH(int, timeoutInMs);
        QFETCH(int, result);
        QFETCH(QString, text);
        KyCANChannel* a = channel(0);
        KyCANChannel* b = channel(1);
        QVERIFY(openOnBus(b));
        QVERIFY(onBus ? openOnBus(a) : a->open(0));
        if (fullTries)
            m_fake.script("CAN_Write", 0x80, fullTries);
        m_fake.setBusOff(Usb1, busOff);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(write(a, 0x42, QByteArray(length, 'x'), Std, timeoutInMs), result);
        const qint64 tookInMs = clock.elapsed();
        if (!text.isEmpty())
            QCOMPARE(a->getLastErrorString(), text);
        if (fullTries == -1 && timeoutInMs > 0) {
            // Tried again every 2 ms until the time-out.
            QVERIFY2(tookInMs >= timeoutInMs, qPrintable(QString::number(tookInMs)));
            QVERIFY(m_fake.calls("CAN_Write") >= 2); // a loaded machine sleeps longer than 2 ms
            QVERIFY(m_fake.calls("CAN_Write") <= timeoutInMs / 2 + 2);
        }
        if (fullTries == -1 && timeoutInMs == 0)
            QCOMPARE(m_fake.calls("CAN_Write"), 1);
        // Only a frame that went out is acknowledged and received.
        const Frame echo = readFrame(a);
        const Frame received = readFrame(b);
        QCOMPARE(echo.result == 0, result == 0);
        QCOMPARE(received.result == 0, result == 0);
        if (result == 0) {
            QCOMPARE(m_fake.calls("CAN_Write"), fullTries + 1);
            QCOMPARE(echo.flags, Std | Ack);
            QCOMPARE(received.data, QByteArray(length, 'x'));
        }
    }

    // At most 1001 sent frames wait to be returned; the next write is
    // refused until a read takes one.
    void sentQueueIsCapped()
    {
        KyCANChannel* a = channel(0);
        QVERIFY(openOnBus(a));
        for (int i = 0; i < 1001; ++i)
            QCOMPARE(write(a, quint32(i), "q", Std), 0);
        QCOMPARE(write(a, 0x199, "q", Std), -4);
        QCOMPARE(a->getLastErrorString(), QStringLiteral("Sent queue is full"));
        QCOMPARE(m_fake.calls("CAN_Write"), 1001);
        const Frame first = readFrame(a);
        QCOMPARE(first.id, 0u);
        QCOMPARE(write(a, 0x199, "q", Std), 0);
        // Reopening forgets the unreturned frames.
        QVERIFY(a->close() && openOnBus(a));
        QCOMPARE(readFrame(a).result, -1);
    }

    void readStatuses_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<quint32>("status");
        QTest::addColumn<int>("result");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << 8 << 0u << 0 << (Ext | Remote) << "";
        QTest::newRow("controller overrun") << 8 << 0x2u << 0 << (Ext | Remote | 0x200) << "";
        QTest::newRow("queue overrun") << 2 << 0x40u << 0 << (Ext | Remote | 0x400) << "";
        QTest::newRow("length nine") << 9 << 0u << -2 << 0u << "Invalid DLC on CAN msg";
        QTest::newRow("error status") << 8 << 0x1400u << -2 << 0u << "Hardware handle is invalid";
    }

    void readStatuses()
    {
        QFETCH(int, length);
        QFETCH(quint32, status);
        QFETCH(int, result);
        QFETCH(quint32, flags);
        QFETCH(QString, text);
        KyCANChannel* b = channel(1);
        QVERIFY(openOnBus(b));
        const quint8 data[8] = {9, 8, 7, 6, 5, 4, 3, 2};
        m_fake.inject(Usb2, 0x1ABCDEF, 0x03, quint8(length), data, status);
        const Frame f = readFrame(b, 100);
        QCOMPARE(f.result, result);
        if (result == 0) {
            QCOMPARE(f.flags, flags);
            QCOMPARE(f.id, 0x1ABCDEFu);
            QCOMPARE(f.data, QByteArray(reinterpret_cast<const char*>(data), length));
        } else {
            QCOMPARE(b->getLastErrorString(), text);
        }
    }

    // The interface's time stamp (ms, ms overflow, µs) in microseconds.
    void deviceTimes_data()
    {
        QTest::addColumn<quint64>("clockInUs");
        const quint64 wrap = (quint64(1) << 32) * 1000; // 2^32 ms
        QTest::newRow("1 ms + 250 us") << quint64(1250);
        QTest::newRow("last before the wrap") << wrap - 1;
        QTest::newRow("after the wrap") << wrap + 1250;
        QTest::newRow("third wrap") << 3 * wrap + 999;
    }

    void deviceTimes()
    {
        QFETCH(quint64, clockInUs);
        KyCANChannel* a = channel(0);
        KyCANChannel* b = channel(1);
        QVERIFY(openOnBus(a) && openOnBus(b));
        m_fake.setClock(clockInUs, 0);
        QCOMPARE(write(a, 1, "t", Std), 0);
        const Frame f = readFrame(b);
        QCOMPARE(f.result, 0);
        QCOMPARE(f.deviceTime, qint64(clockInUs));
    }

    void deviceTimeRunsOnOverTheWrap()
    {
        KyCANChannel* a = channel(0);
        KyCANChannel* b = channel(1);
        QVERIFY(openOnBus(a) && openOnBus(b));
        const qint64 wrap = (qint64(1) << 32) * 1000;
        m_fake.setClock(quint64(wrap - 3000), 1);
        qint64 previous = 0;
        bool crossed = false;
        QElapsedTimer clock;
        clock.start();
        while (!crossed && clock.elapsed() < 2000) {
            QCOMPARE(write(a, 1, "w", Std), 0);
            const Frame f = readFrame(b);
            QCOMPARE(f.result, 0);
            QVERIFY(f.deviceTime >= previous);
            QVERIFY(f.deviceTime < wrap + 1000000);
            previous = f.deviceTime;
            crossed = f.deviceTime >= wrap;
            QTest::qWait(1);
            while (readFrame(a).result == 0) {
            }
        }
        QVERIFY(crossed);
    }

    void hostTimeAndDrift()
    {
        KyCANChannel* a = channel(0);
        QVERIFY(a->adjustTimeDrift(true));
        const qint64 start = a->getCurrentTimeInUs();
        QVERIFY(start >= 0 && start < 100000);
        QTest::qSleep(20);
        QVERIFY(a->getCurrentTimeInUs() >= start + 20000);
        QVERIFY(openOnBus(a));
        QCOMPARE(write(a, 1, "h", Std), 0);
        const Frame echo = readFrame(a);
        QVERIFY(echo.time >= start + 20000 && echo.time <= a->getCurrentTimeInUs());
    }

    // A source's setup puts the times on its capture clock.
    void timesOnTheCaptureClock()
    {
        KyCANChannel* a = channel(0);
        KyCANChannel* b = channel(1);
        QVERIFY(openOnBus(a) && openOnBus(b));
        const QString failure = kyTestTimesFollowTheCaptureClock(a, b);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // A waiting read sleeps on the receive descriptor and wakes for a frame.
    // A library that refuses to take the descriptor is asked for its own;
    // one that has none either is polled every millisecond, and bus-on still
    // succeeds.
    void readWaitsForTheReceiveEvent_data()
    {
        QTest::addColumn<bool>("refuseTaking");
        QTest::addColumn<bool>("refuseGiving");
        QTest::newRow("descriptor taken") << false << false;
        QTest::newRow("library's own descriptor") << true << false;
        QTest::newRow("no descriptor, polling") << true << true;
    }
    void readWaitsForTheReceiveEvent()
    {
        QFETCH(bool, refuseTaking);
        QFETCH(bool, refuseGiving);
        const bool polls = refuseTaking && refuseGiving;
        KyCANChannel* a = channel(0);
        KyCANChannel* b = channel(1);
        QVERIFY(openOnBus(a));
        const int settingsBefore = m_fake.calls("CAN_SetValue");
        if (refuseTaking)
            m_fake.script("CAN_SetValue", StatusIllegalOperation, 1);
        if (refuseGiving)
            m_fake.script("CAN_GetValue", StatusIllegalOperation, 1);
        QVERIFY2(openOnBus(b), qPrintable(b->getLastErrorString()));
        QCOMPARE(m_fake.calls("CAN_SetValue") - settingsBefore, 1);
        // A frame taken without waiting leaves the event set: the next wait
        // still lasts its whole time-out when nothing else comes.
        QCOMPARE(write(a, 0x1, "s", Std), 0);
        QCOMPARE(readFrame(b, 0).result, 0);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(readFrame(b, 0).result, -1);
        QCOMPARE(readFrame(b, 60).result, -1);
        QVERIFY2(clock.elapsed() >= 60, qPrintable(QString::number(clock.elapsed())));
        const int readsBefore = m_fake.calls("CAN_Read");
        QVERIFY(polls || readsBefore <= 6);

        std::thread writer([a] {
            QThread::msleep(150);
            write(a, 0x321, "late", Std);
        });
        clock.restart();
        const Frame f = readFrame(b, 5000);
        const qint64 waited = clock.elapsed();
        writer.join();
        QCOMPARE(f.result, 0);
        QCOMPARE(f.id, 0x321u);
        QVERIFY2(waited >= 100 && waited < 2000, qPrintable(QString::number(waited)));
        // No polling while waiting on a descriptor: the read before the wait
        // and the one after.
        const int readsWaiting = m_fake.calls("CAN_Read") - readsBefore;
        if (polls)
            QVERIFY2(readsWaiting > 20, qPrintable(QString::number(readsWaiting)));
        else
            QVERIFY2(readsWaiting <= 3, qPrintable(QString::number(readsWaiting)));

        // Going off the bus wakes a reader that waits without limit.
        Frame woken;
        std::thread reader([&] { woken = readFrame(b, -1); });
        QThread::msleep(100);
        clock.restart();
        QVERIFY(b->busOff());
        reader.join();
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(woken.result, -2);
    }

    void driverModes()
    {
        KyCANChannel* a = channel(0);
        QVERIFY(openOnBus(a));
        QVERIFY(a->setDriverMode(1));
        QCOMPARE(m_fake.listenOnly(Usb1), 1);
        QVERIFY(a->setDriverMode(8)); // not a mode of the interface: nothing changes
        QVERIFY(a->setDriverMode(0));
        QCOMPARE(m_fake.listenOnly(Usb1), 1);
        QVERIFY(a->setDriverMode(4));
        QCOMPARE(m_fake.listenOnly(Usb1), 0);
        m_fake.script("CAN_SetValue", 0x8000, 1);
        QVERIFY(!a->setDriverMode(1));
        QCOMPARE(a->getLastErrorString(), QStringLiteral("Invalid parameter value"));
    }

    void errorTextsArePerThread()
    {
        KyCANChannel* a = channel(0);
        QVERIFY(a->open(0));
        QVERIFY(!a->open(0));
        QString other;
        std::thread t([&] {
            a->setBusParameters(12345, 70, 1);
            other = a->getLastErrorString();
        });
        t.join();
        QCOMPARE(other, QStringLiteral("Unsupported bitrate 12345"));
        QCOMPARE(a->getLastErrorString(), QStringLiteral("Already opened"));
    }

    // Two writers and a reader of the acknowledges at once: every frame goes
    // out once and comes back once.
    void concurrentWritersAndReader()
    {
        KyCANChannel* a = channel(0);
        KyCANChannel* b = channel(1);
        QVERIFY(openOnBus(a) && openOnBus(b));
        constexpr int PerWriter = 1500; // both fit the receive queue of 4096
        std::atomic<int> refused{0};
        auto writer = [&](quint32 base) {
            for (int i = 0; i < PerWriter; ++i) {
                while (write(a, base + quint32(i), "c", Ext, 100) != 0)
                    refused.fetch_add(1);
            }
        };
        std::atomic<bool> writing{true};
        QSet<quint32> acks;
        std::thread reader([&] {
            while (writing.load() || acks.size() < 2 * PerWriter) {
                const Frame f = readFrame(a);
                if (f.result == 0)
                    acks.insert(f.id);
                else if (!writing.load())
                    break;
            }
        });
        std::thread w1(writer, 0x100000), w2(writer, 0x200000);
        w1.join();
        w2.join();
        writing.store(false);
        reader.join();
        while (true) {
            const Frame f = readFrame(a);
            if (f.result != 0)
                break;
            acks.insert(f.id);
        }
        QCOMPARE(acks.size(), 2 * PerWriter);
        int received = 0;
        while (readFrame(b).result == 0)
            ++received;
        QCOMPARE(received, 2 * PerWriter);
    }

    // Without the library the driver says once that it is not installed,
    // with the loader's reason; a library that lacks an entry point is named
    // as such. Either way no channels are listed.
    void notInstalled_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("said");
        QTest::newRow("missing") << "/nonexistent/libpcanbasic.so"
                                 << "PEAK PCAN-Basic library is not installed, no PEAK channels: "
                                    "/nonexistent/libpcanbasic.so: cannot open shared object file";
        QTest::newRow("no entry points")
            << "libc.so.6" << "PEAK PCAN-Basic library libc.so.6 lacks the entry point CAN_Initialize, no PEAK channels";
    }

    void notInstalled()
    {
        QFETCH(QString, library);
        QFETCH(QString, said);
        int exitCode = 0;
        const QString output = KyTestChildRun::run(QStringLiteral("notInstalledChild"),
                                                   {{QStringLiteral("PELKORA_PCANBASIC"), library}}, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
        QCOMPARE(output.count(said), 1);
        QCOMPARE(output.count(QStringLiteral("PEAK PCAN-Basic library")), 1);
    }

    void notInstalledChild()
    {
        QCOMPARE(m_driver->getChannelCount(), 0);
        QVERIFY(!m_driver->getChannel(0));
        QCOMPARE(m_driver->enumerateDevices(), false);
        KyCANDriverFactory::instance()->enumerateDevices();
        QCOMPARE(m_driver->getChannelCount(), 0);
        QCOMPARE(s_matches.load(), 1);
    }

#ifdef KY_HAVE_PYTHON
    // python-can's pcan interface on USB channel 2 and this driver on
    // channel 1 of the same simulated library: frames both ways, and the
    // driver's numbers are python-can's.
    void pythonCanBothWays()
    {
        Py_InitializeEx(0);
        QVERIFY(Py_IsInitialized());
        QCOMPARE(PyRun_SimpleString("import can\n"
                                    "from can.interfaces.pcan import basic\n"
                                    "bus = can.Bus(interface='pcan', channel='PCAN_USBBUS2', bitrate=250000)\n"
                                    "bus.send(can.Message(arbitration_id=0x123, data=[1, 2, 3], "
                                    "is_extended_id=False))\n"),
                 0);
        QCOMPARE(int(m_fake.bitrate(Usb2)), 0x011C);
        KyCANChannel* a = channel(0);
        QVERIFY(openOnBus(a));
        // A frame sent before our bus-on is not on our side.
        QCOMPARE(readFrame(a).result, -1);
        QCOMPARE(PyRun_SimpleString("bus.send(can.Message(arbitration_id=0x1ABCDEF, data=b'pelkora', "
                                    "is_extended_id=True))\n"
                                    "bus.send(can.Message(arbitration_id=0x10, dlc=4, is_remote_frame=True, "
                                    "is_extended_id=False))\n"),
                 0);
        Frame f = readFrame(a, 1000);
        QCOMPARE(f.result, 0);
        QCOMPARE(f.id, 0x1ABCDEFu);
        QCOMPARE(f.flags, Ext);
        QCOMPARE(f.data, QByteArray("pelkora"));
        f = readFrame(a, 1000);
        QCOMPARE(f.flags, Std | Remote);
        QCOMPARE(f.length, 4u);

        QCOMPARE(write(a, 0x18DAF110, QByteArray::fromHex("a0a1a2a3a4a5a6a7"), Ext), 0);
        QCOMPARE(write(a, 0x7E0, QByteArray(2, '\0'), Std | Remote), 0);
        QCOMPARE(PyRun_SimpleString("m = bus.recv(1.0)\n"
                                    "assert m is not None and m.arbitration_id == 0x18DAF110, m\n"
                                    "assert m.is_extended_id and not m.is_remote_frame, m\n"
                                    "assert bytes(m.data) == bytes.fromhex('a0a1a2a3a4a5a6a7'), m\n"
                                    "r = bus.recv(1.0)\n"
                                    "assert r.arbitration_id == 0x7E0 and r.is_remote_frame and r.dlc == 2, r\n"
                                    "assert not r.is_extended_id, r\n"
                                    "assert bus.recv(0.05) is None\n"
                                    "bus.shutdown()\n"),
                 0);
        QVERIFY(!m_fake.initialized(Usb2));

        // Our rate table, handles, parameters, statuses and layouts against
        // python-can's.
        QStringList rates;
        const QList<QPair<int, const char*>> names{
            {5000, "5K"},     {10000, "10K"},   {33333, "33K"},   {47619, "47K"},   {50000, "50K"},
            {83000, "83K"},   {95000, "95K"},   {100000, "100K"}, {125000, "125K"}, {250000, "250K"},
            {500000, "500K"}, {800000, "800K"}, {1000000, "1M"}};
        QVERIFY(a->close());
        for (const auto& row : names) {
            QVERIFY(a->open(0));
            QVERIFY(a->setBusParameters(row.first, 75, 1));
            QVERIFY(a->busOn());
            rates << QStringLiteral("('%1', %2)").arg(QLatin1String(row.second)).arg(m_fake.bitrate(Usb1));
            QVERIFY(a->close());
        }
        QStringList handles;
        for (int i = 1; i <= 16; ++i) {
            m_fake.addChannel(quint16(i <= 8 ? 0x50 + i : 0x500 + i), "PCAN-USB");
            handles << QString::number(i);
        }
        m_driver->enumerateDevices();
        QCOMPARE(m_driver->getChannelCount(), 16);
        QStringList probed;
        for (int i = 0; i < 16; ++i)
            probed << QString::number(qobject_cast<QObject*>(channel(i))->property("handle").toInt());
        const QByteArray check = QStringLiteral(
            "import ctypes\n"
            "v = lambda x: getattr(x, 'value', x)\n"
            "for name, code in [%1]:\n"
            "    assert v(getattr(basic, 'PCAN_BAUD_' + name)) == code, name\n"
            "assert ctypes.sizeof(basic.TPCANMsg) == %2 and ctypes.sizeof(basic.TPCANTimestamp) == %3\n"
            "assert basic.TPCANMsg.ID.offset == 0 and basic.TPCANMsg.MSGTYPE.offset == 4\n"
            "assert basic.TPCANMsg.LEN.offset == 5 and basic.TPCANMsg.DATA.offset == 6\n"
            "assert basic.TPCANTimestamp.millis_overflow.offset == 4 and basic.TPCANTimestamp.micros.offset == 6\n"
            "assert (v(basic.PCAN_RECEIVE_EVENT), v(basic.PCAN_LISTEN_ONLY)) == (%4, %5)\n"
            "assert (v(basic.PCAN_CHANNEL_CONDITION), v(basic.PCAN_HARDWARE_NAME)) == (%6, %7)\n"
            "assert basic.PCAN_CHANNEL_AVAILABLE == %8\n"
            "assert (v(basic.PCAN_ERROR_OVERRUN), v(basic.PCAN_ERROR_QRCVEMPTY)) == (%9, %10)\n"
            "assert (v(basic.PCAN_ERROR_QOVERRUN), v(basic.PCAN_ERROR_QXMTFULL)) == (%11, %12)\n"
            "assert (v(basic.PCAN_MESSAGE_RTR), v(basic.PCAN_MESSAGE_EXTENDED)) == (%13, %14)\n")
                                    .arg(rates.join(QLatin1String(", ")))
                                    .arg(sizeof(KyPCANBasic::Message))
                                    .arg(sizeof(KyPCANBasic::TimeStamp))
                                    .arg(KyPCANBasic::ParamReceiveEvent)
                                    .arg(KyPCANBasic::ParamListenOnly)
                                    .arg(KyPCANBasic::ParamChannelCondition)
                                    .arg(KyPCANBasic::ParamHardwareName)
                                    .arg(KyPCANBasic::ChannelAvailable)
                                    .arg(KyPCANBasic::ControllerOverrun)
                                    .arg(KyPCANBasic::ReceiveEmpty)
                                    .arg(KyPCANBasic::QueueOverrun)
                                    .arg(KyPCANBasic::TransmitFull)
                                    .arg(KyPCANBasic::TypeRemote)
                                    .arg(KyPCANBasic::TypeExtended)
                                    .toLatin1()
            + "assert [v(getattr(basic, 'PCAN_USBBUS%d' % i)) for i in ["
            + handles.join(QLatin1String(", ")).toLatin1() + "]] == [" + probed.join(QLatin1String(", ")).toLatin1()
            + "]\n";
        QCOMPARE(PyRun_SimpleString(check.constData()), 0);
    }
#endif
};

QTEST_MAIN(TestKyPeakCAN)
#include "tst_kypeakcan.moc"
