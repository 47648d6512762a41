#include <QtTest/QtTest>

#include "kytestcanframe.h"
#include "kytestchildrun.h"

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kyglobalsettings.h"
#include "kyreference.h"
#include "kytestpaths.h"
#include "kythreaderrortext.h"
#include "xlapi.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <thread>

#include <dlfcn.h>

// The Vector XL driver through the CAN driver factory, against the
// simulated XL library (two channels looped on one bus).

namespace {

constexpr quint32 Std = 0x2, Ext = 0x4, ErrorFrame = 0x20, Ack = 0x40, Fd = 0x80000, Brs = 0x100000;

// The simulation's control calls, from the library the driver loaded.
struct Fake
{
    void (*reset)();
    int (*addChannel)(const char*, unsigned, unsigned, unsigned);
    void (*setSerial)(int, unsigned);
    void (*scriptStatus)(const char*, int, int);
    int (*callCount)(const char*);
    long long (*lastValue)(const char*);
    const char* (*lastAppName)();
    void (*setTimeNs)(uint64_t);
    void (*setBusOff)(int, int);
    void (*setTxFull)(int, int);
    void (*injectFrame)(int, unsigned, unsigned, unsigned, const uint8_t*, unsigned);
    void (*injectError)(int, int);
    void (*injectChipState)(int, int, int, int);
    void (*injectTimer)(int);
    void (*injectFdTag)(int, unsigned);
    int (*openPorts)();

    bool load(QString* error)
    {
        void* handle = dlopen(qgetenv("PELKORA_VXLAPI").constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            *error = QString::fromLocal8Bit(dlerror());
            return false;
        }
        bool ok = true;
        const auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
            ok = ok && fn;
        };
        get(reset, "fake_xl_reset");
        get(addChannel, "fake_xl_add_channel");
        get(setSerial, "fake_xl_set_serial");
        get(scriptStatus, "fake_xl_script_status");
        get(callCount, "fake_xl_call_count");
        get(lastValue, "fake_xl_last_value");
        get(lastAppName, "fake_xl_last_app_name");
        get(setTimeNs, "fake_xl_set_time_ns");
        get(setBusOff, "fake_xl_set_bus_off");
        get(setTxFull, "fake_xl_set_tx_full");
        get(injectFrame, "fake_xl_inject_frame");
        get(injectError, "fake_xl_inject_error");
        get(injectChipState, "fake_xl_inject_chip_state");
        get(injectTimer, "fake_xl_inject_timer");
        get(injectFdTag, "fake_xl_inject_fd_tag");
        get(openPorts, "fake_xl_open_ports");
        if (!ok)
            *error = QStringLiteral("control calls missing");
        return ok;
    }
};

using Frame = KyTestCANFrame;

Frame readFrame(KyCANChannel* channel, int timeoutInMs = 0)
{
    return kyTestReadFrame(channel, timeoutInMs);
}

QByteArray pattern(int length)
{
    QByteArray bytes;
    for (int i = 0; i < length; ++i)
        bytes.append(char(0x10 + i));
    return bytes;
}

int send(KyCANChannel* channel, quint32 id, const QByteArray& data, quint32 flags, int timeoutInMs = 0)
{
    return channel->write(id, reinterpret_cast<const quint8*>(data.constData()), quint32(data.size()), flags,
                          timeoutInMs);
}

// Counts warnings that contain a text.
class WarningCounter
{
public:
    explicit WarningCounter(const QString& text)
    {
        s_text = text;
        s_count.store(0);
        s_previous = qInstallMessageHandler(&WarningCounter::handler);
    }
    ~WarningCounter() { qInstallMessageHandler(s_previous); }
    int count() const { return s_count.load(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg && message.contains(s_text))
            s_count.fetch_add(1);
        s_previous(type, context, message);
    }
    static QString s_text;
    static std::atomic<int> s_count;
    static QtMessageHandler s_previous;
};
QString WarningCounter::s_text;
std::atomic<int> WarningCounter::s_count{0};
QtMessageHandler WarningCounter::s_previous = nullptr;

} // namespace

class TestXlCANDriver : public QObject
{
    Q_OBJECT

    KyCANDriver* m_driver = nullptr;
    KyReference<KyGlobalSettings> m_settings;
    QTemporaryDir m_settingsDir;
    Fake m_fake{};
    bool m_child = false;

    KyReference<KyCANChannel> channel(int index) { return KyReference<KyCANChannel>(m_driver->getChannel(index)); }

    // Channel index opened with flags and on bus; classic at 500 kbit/s.
    KyReference<KyCANChannel> openOnBus(int index, quint32 flags = 0)
    {
        KyReference<KyCANChannel> c = channel(index);
        if (!c || !c->open(flags))
            return {};
        if (!c->setBusParameters(500000, 80, 1) || !c->busOn())
            return {};
        return c;
    }

private slots:
    void initTestCase()
    {
        m_child = KyTestChildRun::isChild();
        QVERIFY(m_settingsDir.isValid());
        m_settings = new KyGlobalSettings(m_settingsDir.path());
        for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
            if (d->getName() == QLatin1String("xl-can-driver"))
                m_driver = d;
        }
        QVERIFY2(m_driver, "vector_xl_driver not found in plugins/can");
        if (!m_child) {
            QString error;
            QVERIFY2(m_fake.load(&error), qPrintable(error));
        }
    }

    void init()
    {
        if (m_child && !QByteArray(QTest::currentTestFunction()).startsWith("notInstalledChild"))
            QSKIP("run for the library-less child only");
        if (m_child)
            return;
        m_fake.reset();
        m_driver->enumerateDevices();
    }

    void cleanup()
    {
        if (!m_child)
            QCOMPARE(m_fake.openPorts(), 0); // every test closes what it opened
    }

    void descriptionsAndNames()
    {
        QCOMPARE(m_driver->getDescription(), QStringLiteral("Vector XL CAN driver"));
        QCOMPARE(m_driver->getDriverDescription(), QStringLiteral("Vector XL CAN interface driver"));
        QCOMPARE(m_driver->getDriverPriorityOrder(), 50);
        QCOMPARE(m_driver->getChannelCount(), 2);
        QCOMPARE(m_driver->getChannelName(1), QStringLiteral("Vector VN1630A Channel 2"));
        QCOMPARE(m_driver->getChannelName(2), QStringLiteral("XL: Invalid CAN channel index 2"));
        {
            WarningCounter warnings(QStringLiteral("XL: Invalid CAN channel index: "));
            QVERIFY(!m_driver->getChannel(2));
            QVERIFY(!m_driver->getChannel(-1));
            QCOMPARE(warnings.count(), 2);
        }
        // Neither the two Ethernet entries (positions 2 and 3) nor a LIN entry
        // is a CAN channel; the virtual one follows the real ones.
        m_fake.addChannel("VN1611 LIN", 777, 0x2, 0);
        const int virtualPosition = m_fake.addChannel("Virtual Channel 5", 0, XL_BUS_COMPATIBLE_CAN | XL_BUS_ACTIVE_CAP_CAN, 0);
        QCOMPARE(virtualPosition, 5);
        QVERIFY(m_driver->enumerateDevices());
        QCOMPARE(m_driver->getChannelCount(), 3);
        QCOMPARE(m_driver->getChannelName(2), QStringLiteral("Vector Virtual Channel 5"));
        QCOMPARE(channel(0)->getObjectText(), QStringLiteral("VN1630A Channel 1 (012345)"));

        KyReference<KyCANChannel> virt = channel(2);
        QVERIFY(virt.data() != channel(2).data()); // every call a new object
        QCOMPARE(virt->getObjectText(), QStringLiteral("Virtual Ch5 (000000)"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(virt->getCapabilities() & KyCANChannel::CapVirtual);
        QCOMPARE(virt->getObjectText(), QStringLiteral("Vector - Virtual Ch5 (000000)"));

        const QList<KyReference<KyCANChannel>> list = KyCANDriverFactory::instance()->getChannelList();
        QStringList names;
        for (const KyReference<KyCANChannel>& c : list) {
            if (c->getDriver() == m_driver)
                names << c->getObjectText();
        }
        QCOMPARE(names.size(), 3);
        QCOMPARE(names.last(), QStringLiteral("Vector - Virtual Ch5 (000000)"));
    }

    void capabilities_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("busCaps");
        QTest::addColumn<uint>("channelCaps");
        QTest::addColumn<uint>("expected");
        const uint can = XL_BUS_COMPATIBLE_CAN | XL_BUS_ACTIVE_CAP_CAN;
        QTest::newRow("classic") << "VN1610 Channel 2" << can << 0u << 0x40083u;
        QTest::newRow("iso fd") << "VN1610 Channel 2" << can << 0x80000000u << 0xC0083u;
        QTest::newRow("iso and bosch fd") << "VN1610 Channel 2" << can << 0xA0000000u << 0x1C0083u;
        QTest::newRow("bosch only") << "VN1610 Channel 2" << can << 0x20000000u << 0x140083u;
        QTest::newRow("active but not compatible") << "VN1610 Channel 2" << uint(XL_BUS_ACTIVE_CAP_CAN) << 0x80000000u
                                                   << 0u;
        QTest::newRow("virtual") << "Virtual Channel 2" << can << 0x80000000u << 0xD0083u;
        QTest::newRow("virtual is case-sensitive") << "virtual channel 2" << can << 0u << 0x40083u;
    }

    void capabilities()
    {
        QFETCH(QString, name);
        QFETCH(uint, busCaps);
        QFETCH(uint, channelCaps);
        QFETCH(uint, expected);
        m_fake.addChannel(name.toLatin1().constData(), 42, busCaps, channelCaps);
        QVERIFY(m_driver->enumerateDevices());
        QCOMPARE(m_driver->getChannelCount(), 3);
        QCOMPARE(channel(2)->getCapabilities(), expected);
    }

    void enumerationChanges()
    {
        QVERIFY(!m_driver->enumerateDevices()); // nothing changed
        m_fake.setSerial(1, 54321);
        QVERIFY(m_driver->enumerateDevices());
        QCOMPARE(channel(1)->getObjectText(), QStringLiteral("VN1630A Channel 2 (054321)"));
        // A failing call keeps the old configuration.
        m_fake.addChannel("VN1630A Channel 3", 1, XL_BUS_COMPATIBLE_CAN | XL_BUS_ACTIVE_CAP_CAN, 0);
        m_fake.scriptStatus("xlGetDriverConfig", XL_ERR_HW_NOT_PRESENT, 1);
        {
            WarningCounter warnings(QStringLiteral("XLError: XL_ERR_HW_NOT_PRESENT"));
            QVERIFY(!m_driver->enumerateDevices());
            QCOMPARE(warnings.count(), 1);
        }
        QCOMPARE(m_driver->getChannelCount(), 2);
        QVERIFY(m_driver->enumerateDevices());
        QCOMPARE(m_driver->getChannelCount(), 3);
    }

    void enumerationWaitsForTheLastClose()
    {
        QSignalSpy updated(KyCANDriverFactory::instance(), &KyCANDriverFactory::channelListUpdated);
        KyReference<KyCANChannel> a = channel(0);
        KyReference<KyCANChannel> b = channel(1);
        QVERIFY(a->open(0));
        QVERIFY(b->open(0));
        m_fake.setSerial(0, 999);
        {
            WarningCounter warnings(QStringLiteral(
                "XlCANDriver::enumerateDevicesUnlocked: can't enumerate CAN devices now, driver is busy"));
            QVERIFY(!m_driver->enumerateDevices());
            QVERIFY(!m_driver->enumerateDevices());
            QCOMPARE(warnings.count(), 2);
        }
        const int opens = m_fake.callCount("xlOpenDriver");
        QVERIFY(a->close());
        QCOMPARE(updated.count(), 0); // b still open
        QVERIFY(b->close());
        QCOMPARE(updated.count(), 1);
        QCOMPARE(m_fake.callCount("xlOpenDriver"), opens + 1);
        QCOMPARE(channel(0)->getObjectText(), QStringLiteral("VN1630A Channel 1 (000999)"));

        // The deferred run answered the requests: later last closes neither
        // read the configuration again nor announce anything.
        m_fake.setSerial(0, 1000);
        QVERIFY(a->open(0));
        QVERIFY(a->close());
        QCOMPARE(m_fake.callCount("xlOpenDriver"), opens + 1);
        QCOMPARE(updated.count(), 1);
    }

    // A channel object takes its error texts along when it goes, also the
    // texts of threads that outlive it (here the test's thread).
    void errorTextsGoWithTheChannel()
    {
        const int before = KyThreadErrorText::storedCount();
        KyReference<KyCANChannel> c = channel(0);
        QVERIFY(!c->close());
        QCOMPARE(KyThreadErrorText::storedCount(), before + 1);
        std::thread([&c] { c.reset(); }).join();
        QCOMPARE(KyThreadErrorText::storedCount(), before);
    }

    void openAndClose()
    {
        KyReference<KyCANChannel> c = channel(0);
        QVERIFY(!c->open(0x80000000u));
        QCOMPARE(c->getLastErrorString(), QStringLiteral("Shared mode not supported on this CAN channel"));
        QVERIFY(!c->close());
        QCOMPARE(c->getLastErrorString(), QStringLiteral("CAN channel already closed"));
        QVERIFY(c->open(0));
        QCOMPARE(QString::fromLatin1(m_fake.lastAppName()), QStringLiteral("Pelkora_XL_plugin"));
        QCOMPARE(m_fake.lastValue("openPort.queueSize"), 4096);
        QCOMPARE(m_fake.lastValue("openPort.version"), 3);
        QCOMPARE(m_fake.lastValue("openPort.busType"), 1);
        QCOMPARE(m_fake.lastValue("openPort.accessMask"), 1);
        QCOMPARE(m_fake.lastValue("notification.level"), 1);
        QVERIFY(!c->open(0));
        QCOMPARE(c->getLastErrorString(), QStringLiteral("CAN channel already open"));
        QCOMPARE(c->getBusLoad(), 0); // no bit rate yet
        QVERIFY(c->close());

        // Failed opens hold no driver reference and no port.
        m_fake.scriptStatus("xlOpenPort", XL_ERR_INVALID_ACCESS, 1);
        QVERIFY(!c->open(0));
        QCOMPARE(c->getLastErrorString(), QStringLiteral("XLError: XL_ERR_INVALID_ACCESS"));
        m_fake.scriptStatus("xlSetNotification", XL_ERR_WRONG_PARAMETER, 1);
        QVERIFY(!c->open(0));
        QCOMPARE(c->getLastErrorString(), QStringLiteral("XLError: XL_ERR_WRONG_PARAMETER"));
        QCOMPARE(m_fake.openPorts(), 0);
        QVERIFY(!m_driver->enumerateDevices()); // not refused as busy: no warning
        m_fake.setSerial(1, 7);
        QVERIFY(m_driver->enumerateDevices());

        // A channel dropped while open closes its port and its reference.
        {
            KyReference<KyCANChannel> dropped = channel(1);
            QVERIFY(dropped->open(0));
        }
        QCOMPARE(m_fake.openPorts(), 0);
        m_fake.setSerial(1, 8);
        QVERIFY(m_driver->enumerateDevices());
    }

    void classicLoopback()
    {
        // Spans at least the interval of the first bus-load reading.
        QElapsedTimer sinceOpen;
        sinceOpen.start();
        KyReference<KyCANChannel> tx = openOnBus(0);
        KyReference<KyCANChannel> rx = openOnBus(1);
        QVERIFY(tx && rx);
        QCOMPARE(m_fake.lastValue("bitrate"), 500000);
        QCOMPARE(m_fake.lastValue("activate.busType"), 1);
        QCOMPARE(m_fake.lastValue("activate.flags"), 0);
        QVERIFY(rx->adjustTimeDrift(true));

        QCOMPARE(send(tx.data(), 0x123, pattern(3), Std), 0);
        QCOMPARE(send(tx.data(), 0x80001234u, pattern(8), Ext), 0); // bit 31 of the id is not the extended mark
        QCOMPARE(send(tx.data(), 0x7FF, pattern(12), Std), -3);     // more than 8 bytes: refused
        Frame f = readFrame(rx.data());
        QCOMPARE(f.result, 0);
        QCOMPARE(f.id, 0x123u);
        QCOMPARE(f.flags, Std);
        QCOMPARE(f.data, pattern(3));
        const qint64 now = rx->getCurrentTimeInUs();
        QVERIFY2(f.time <= now && f.time > now - 1000000, qPrintable(QStringLiteral("%1 %2").arg(f.time).arg(now)));
        f = readFrame(rx.data());
        QCOMPARE(f.id, 0x1234u);
        QCOMPARE(f.flags, Ext);
        QCOMPARE(f.data, pattern(8));
        QCOMPARE(readFrame(rx.data()).result, -1);
        QCOMPARE(readFrame(tx.data()).result, -1); // no echo unless asked for

        // A transmit-acknowledge request comes back to the sender.
        QCOMPARE(send(tx.data(), 0x55, pattern(1), Std | Ack), 0);
        QCOMPARE(m_fake.lastValue("tx.flags"), 0x40);
        f = readFrame(tx.data());
        QCOMPARE(f.result, 0);
        QCOMPARE(f.flags, Std | Ack);
        QCOMPARE(readFrame(rx.data()).flags, Std);

        // 44 + 24, 63 + 64, 44 + 8 bits in the last reading (the refused
        // frame never went out). 247 bits at 500 kbit/s are 49.4 / t % over
        // t ms: at most 3 % after the 20 ms wait, at least what the measured
        // span allows.
        QTest::qWait(20);
        const qint64 spanMs = qMax<qint64>(sinceOpen.elapsed(), 1);
        const int load = rx->getBusLoad();
        QVERIFY2(load >= int(49 / spanMs) && load <= 3,
                 qPrintable(QStringLiteral("%1 after %2 ms").arg(load).arg(spanMs)));
        QCOMPARE(rx->getBusLoad(), 0);
        QVERIFY(rx->busOff());
        QVERIFY(tx->close());
        QVERIFY(rx->close());
    }

    void fdLoopback()
    {
        KyReference<KyCANChannel> tx = channel(0);
        KyReference<KyCANChannel> rx = channel(1);
        QVERIFY(tx->open(Fd));
        QCOMPARE(m_fake.lastValue("openPort.queueSize"), 16000);
        QCOMPARE(m_fake.lastValue("openPort.version"), 4);
        QVERIFY(rx->open(Fd));
        const int bitrateCalls = m_fake.callCount("xlCanSetChannelBitrate");
        QVERIFY(tx->setBusParameters(500000, 80, 1));
        QCOMPARE(m_fake.callCount("xlCanSetChannelBitrate"), bitrateCalls);
        QVERIFY(tx->setBusParametersFd(2000000, 80, 2));
        QCOMPARE(m_fake.lastValue("fd.arbitrationBitRate"), 500000);
        QCOMPARE(m_fake.lastValue("fd.tseg1Abr"), 3);
        QCOMPARE(m_fake.lastValue("fd.tseg2Abr"), 1);
        QCOMPARE(m_fake.lastValue("fd.sjwAbr"), 2);
        QCOMPARE(m_fake.lastValue("fd.dataBitRate"), 2000000);
        QCOMPARE(m_fake.lastValue("fd.tseg1Dbr"), 3); // 5 quanta, prescaler 8
        QCOMPARE(m_fake.lastValue("fd.tseg2Dbr"), 1);
        QCOMPARE(m_fake.lastValue("fd.options"), 0);
        QVERIFY(tx->busOn());
        QVERIFY(rx->setBusParameters(500000, 80, 1));
        QElapsedTimer sinceBusOn;
        sinceBusOn.start();
        QVERIFY(rx->busOn());

        QCOMPARE(send(tx.data(), 0x1ABCDEF, pattern(64), Ext | Fd | Brs), 0);
        QCOMPARE(m_fake.lastValue("tx.transId"), 0xFFFF);
        QCOMPARE(m_fake.lastValue("tx.flags"), 0x3);
        QCOMPARE(send(tx.data(), 0x12, pattern(5), Std), 0);
        Frame f = readFrame(rx.data());
        QCOMPARE(f.result, 0);
        QCOMPARE(f.id, 0x1ABCDEFu);
        QCOMPARE(f.flags, Ext | Fd | Brs);
        QCOMPARE(f.data, pattern(64));
        f = readFrame(rx.data());
        QCOMPARE(f.flags, Std);
        QCOMPARE(f.data, pattern(5));
        // The sender reads its frames back as transmit acknowledges.
        f = readFrame(tx.data());
        QCOMPARE(f.flags, Ext | Fd | Brs | Ack);
        QCOMPARE(f.length, 64u);
        QCOMPARE(readFrame(tx.data()).flags, Std | Ack);
        QCOMPARE(readFrame(tx.data()).result, -1);
        QTest::qWait(5);
        // Counted from the events' bit counts: about 1 % over 100 ms; a
        // slower run (a loaded machine) can round down to 0.
        const qint64 fdSpanMs = sinceBusOn.elapsed();
        const int fdLoad = rx->getBusLoad();
        if (fdSpanMs < 100)
            QVERIFY2(fdLoad > 0, qPrintable(QString::number(fdSpanMs)));
        QVERIFY(tx->close());
        QVERIFY(rx->close());

        // Non-ISO: asked for with its own flag, sent in the options.
        QVERIFY(tx->open(0x100000));
        QVERIFY(tx->setBusParameters(1000000, 70, 1));
        QVERIFY(tx->setBusParametersFd(4000000, 70, 1));
        QCOMPARE(m_fake.lastValue("fd.options"), 8);
        QCOMPARE(m_fake.lastValue("openPort.version"), 4);
        QVERIFY(tx->close());
        // Closing forgets the mode: classic again.
        QVERIFY(tx->open(0));
        QCOMPARE(m_fake.lastValue("openPort.version"), 3);
        QVERIFY(!tx->setBusParametersFd(2000000, 80, 1)); // no arbitration rate after the reopen
        QVERIFY(tx->close());
    }

    void fdOnlyWhereCapable()
    {
        m_fake.addChannel("VN1610 Channel 2", 5, XL_BUS_COMPATIBLE_CAN | XL_BUS_ACTIVE_CAP_CAN, 0);
        QVERIFY(m_driver->enumerateDevices());
        KyReference<KyCANChannel> c = channel(2);
        QVERIFY(c->open(Fd));
        QCOMPARE(m_fake.lastValue("openPort.version"), 3);
        QVERIFY(c->close());
    }

    void fdWriteLengths_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<int>("result");
        QTest::newRow("8 classic") << 8 << Std << 0;
        QTest::newRow("12 fd") << 12 << (Std | Fd) << 0;
        QTest::newRow("48 fd") << 48 << (Std | Fd) << 0;
        QTest::newRow("13 fd") << 13 << (Std | Fd) << -3;
        QTest::newRow("28 fd") << 28 << (Std | Fd) << -3;
        QTest::newRow("65 fd") << 65 << (Std | Fd) << -3;
        QTest::newRow("12 without the fd flag") << 12 << Std << -3;
    }

    void fdWriteLengths()
    {
        QFETCH(int, length);
        QFETCH(uint, flags);
        QFETCH(int, result);
        KyReference<KyCANChannel> tx = openOnBus(0, Fd);
        KyReference<KyCANChannel> rx = openOnBus(1, Fd);
        QVERIFY(tx && rx);
        QCOMPARE(send(tx.data(), 0x100, pattern(length), flags), result);
        if (result == 0) {
            const Frame f = readFrame(rx.data());
            QCOMPARE(f.length, quint32(length));
            QCOMPARE(f.data, pattern(length));
        } else {
            QCOMPARE(tx->getLastErrorString(), QStringLiteral("XL send: Invalid DLC '%1'").arg(length));
            QCOMPARE(readFrame(rx.data()).result, -1);
        }
        QVERIFY(tx->close());
        QVERIFY(rx->close());
    }

    void fdReceive_data()
    {
        QTest::addColumn<uint>("dlc");
        QTest::addColumn<uint>("msgFlags");
        QTest::addColumn<int>("result");
        QTest::addColumn<uint>("length");
        QTest::addColumn<uint>("flags");
        QTest::newRow("dlc 8") << 8u << 0u << 0 << 8u << Std;
        QTest::newRow("dlc 9") << 9u << 0x1u << 0 << 12u << (Std | Fd);
        QTest::newRow("dlc 12") << 12u << 0x1u << 0 << 24u << (Std | Fd);
        QTest::newRow("dlc 13") << 13u << 0x1u << 0 << 32u << (Std | Fd);
        QTest::newRow("dlc 14") << 14u << 0x1u << 0 << 48u << (Std | Fd);
        QTest::newRow("dlc 15 brs esi") << 15u << 0x7u << 0 << 64u << (Std | Fd | Brs | 0x200000u);
        QTest::newRow("dlc 16") << 16u << 0x1u << -2 << 0u << 0u;
        QTest::newRow("remote") << 2u << 0x10u << 0 << 2u << (Std | 0x1u);
        QTest::newRow("wake-up") << 0u << 0x2000u << 0 << 0u << (Std | 0x8u);
        QTest::newRow("error frame") << 0u << 0x200u << 0 << 0u << (Std | ErrorFrame);
    }

    void fdReceive()
    {
        QFETCH(uint, dlc);
        QFETCH(uint, msgFlags);
        QFETCH(int, result);
        QFETCH(uint, length);
        QFETCH(uint, flags);
        KyReference<KyCANChannel> rx = openOnBus(1, Fd);
        QVERIFY(rx);
        const QByteArray data = pattern(64);
        m_fake.injectFrame(1, 0x321, msgFlags, dlc, reinterpret_cast<const uint8_t*>(data.constData()), 64);
        const Frame f = readFrame(rx.data());
        QCOMPARE(f.result, result);
        if (result == 0) {
            QCOMPARE(f.id, 0x321u);
            QCOMPARE(f.length, length);
            QCOMPARE(f.flags, flags);
            QCOMPARE(f.data, data.left(int(length)));
        }
        QVERIFY(rx->close());
    }

    void fdEventTags()
    {
        KyReference<KyCANChannel> rx = openOnBus(1, Fd);
        QVERIFY(rx);
        m_fake.injectError(1, 0x5A);
        m_fake.injectChipState(1, 0x40, 12, 34);
        m_fake.injectFdTag(1, XL_CAN_EV_TAG_TX_REQUEST);
        Frame f = readFrame(rx.data());
        QCOMPARE(f.result, 0);
        QCOMPARE(f.id, 0u);
        QCOMPARE(f.flags, ErrorFrame);
        QCOMPARE(f.data, QByteArray("\x5A", 1));
        f = readFrame(rx.data());
        QCOMPARE(f.id, 0x103u);
        QCOMPARE(f.flags, ErrorFrame);
        QCOMPARE(f.data, QByteArray("\x40\x0C\x22", 3)); // bus status, receive and transmit errors
        QCOMPARE(readFrame(rx.data()).result, -2);
        QCOMPARE(rx->getLastErrorString(), QStringLiteral("XL read error, unknown tag '1027'"));
        QVERIFY(rx->close());
    }

    void classicReceiveFlags_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<uint>("msgFlags");
        QTest::addColumn<uint>("dlc");
        QTest::addColumn<uint>("expectedId");
        QTest::addColumn<uint>("length");
        QTest::addColumn<uint>("flags");
        QTest::newRow("plain") << 0x10u << 0u << 4u << 0x10u << 4u << Std;
        QTest::newRow("dlc 15 gives 8 bytes") << 0x10u << 0u << 15u << 0x10u << 8u << Std;
        QTest::newRow("extended") << 0x80000010u << 0u << 1u << 0x10u << 1u << Ext;
        QTest::newRow("error frame") << 0x10u << 0x1u << 4u << 0u << 0u << (Std | ErrorFrame);
        QTest::newRow("overrun") << 0x10u << 0x2u << 1u << 0x10u << 1u << (Std | 0x200u);
        QTest::newRow("transceiver error") << 0x10u << 0x4u << 1u << 0x10u << 1u << (Std | 0x1000u);
        QTest::newRow("wake-up") << 0x10u << 0x8u << 1u << 0x10u << 1u << (Std | 0x8u);
        QTest::newRow("remote") << 0x10u << 0x10u << 1u << 0x10u << 1u << (Std | 0x1u);
        QTest::newRow("tx completed") << 0x10u << 0x40u << 1u << 0x10u << 1u << (Std | Ack);
        QTest::newRow("tx request") << 0x10u << 0x80u << 1u << 0x10u << 1u << (Std | 0x80u);
    }

    void classicReceiveFlags()
    {
        QFETCH(uint, id);
        QFETCH(uint, msgFlags);
        QFETCH(uint, dlc);
        QFETCH(uint, expectedId);
        QFETCH(uint, length);
        QFETCH(uint, flags);
        KyReference<KyCANChannel> rx = openOnBus(1);
        QVERIFY(rx);
        const QByteArray data = pattern(8);
        m_fake.injectFrame(1, id, msgFlags, dlc, reinterpret_cast<const uint8_t*>(data.constData()), 8);
        const Frame f = readFrame(rx.data());
        QCOMPARE(f.result, 0);
        QCOMPARE(f.id, expectedId);
        QCOMPARE(f.length, length);
        QCOMPARE(f.flags, flags);
        QCOMPARE(f.data, data.left(int(length)));
        QVERIFY(rx->close());
    }

    // Events that carry no frame are not delivered as frames; the chip
    // state becomes the 0x103 record as on CAN FD channels.
    void classicEventTags()
    {
        KyReference<KyCANChannel> rx = openOnBus(1);
        QVERIFY(rx);
        m_fake.injectTimer(1);
        m_fake.injectChipState(1, 0x02, 96, 128);
        m_fake.injectTimer(1);
        m_fake.injectTimer(1);
        const QByteArray data = pattern(2);
        m_fake.injectFrame(1, 0x42, 0, 2, reinterpret_cast<const uint8_t*>(data.constData()), 2);
        Frame f = readFrame(rx.data());
        QCOMPARE(f.result, 0);
        QCOMPARE(f.id, 0x103u);
        QCOMPARE(f.flags, ErrorFrame);
        QCOMPARE(f.data, QByteArray("\x02\x60\x80", 3));
        f = readFrame(rx.data());
        QCOMPARE(f.result, 0);
        QCOMPARE(f.id, 0x42u);
        QCOMPARE(f.data, data);
        m_fake.injectTimer(1);
        QCOMPARE(readFrame(rx.data()).result, -1);
        QVERIFY(rx->close());
    }

    void bitTiming_data()
    {
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<int>("samplePoint");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("tseg1");
        QTest::addColumn<int>("tseg2");
        QTest::newRow("500k at 80") << 500000 << 80 << true << 3 << 1;
        QTest::newRow("500k at 75") << 500000 << 75 << true << 5 << 2;
        QTest::newRow("1M at 70") << 1000000 << 70 << true << 6 << 3;
        QTest::newRow("2M at 70") << 2000000 << 70 << true << 6 << 3;
        QTest::newRow("3M divides nothing") << 3000000 << 75 << false << 0 << 0;
        QTest::newRow("80M leaves one quantum") << 80000000 << 75 << false << 0 << 0;
    }

    // Through setBusParametersFd: the data phase takes the search's result.
    void bitTiming()
    {
        QFETCH(int, bitRate);
        QFETCH(int, samplePoint);
        QFETCH(bool, found);
        QFETCH(int, tseg1);
        QFETCH(int, tseg2);
        KyReference<KyCANChannel> c = channel(0);
        QVERIFY(c->open(Fd));
        QVERIFY(c->setBusParameters(1000000, 80, 1));
        const int configurations = m_fake.callCount("xlCanFdSetConfiguration");
        QCOMPARE(c->setBusParametersFd(bitRate, samplePoint, 1), found);
        if (found) {
            QCOMPARE(m_fake.lastValue("fd.tseg1Dbr"), tseg1);
            QCOMPARE(m_fake.lastValue("fd.tseg2Dbr"), tseg2);
        } else {
            QCOMPARE(m_fake.callCount("xlCanFdSetConfiguration"), configurations);
        }
        QVERIFY(c->close());
    }

    void driverModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("output");
        QTest::addColumn<QString>("error");
        QTest::newRow("off") << 0 << 2 << QString();
        QTest::newRow("silent") << 1 << 0 << QString();
        QTest::newRow("normal") << 4 << 1 << QString();
        QTest::newRow("self reception") << 8 << -1 << QStringLiteral("XLError: XL_ERR_WRONG_COMMAND");
        QTest::newRow("2") << 2 << -1 << QStringLiteral("Invalid driver mode value 2");
    }

    void driverModes()
    {
        QFETCH(int, mode);
        QFETCH(int, output);
        QFETCH(QString, error);
        KyReference<KyCANChannel> c = channel(0);
        QVERIFY(c->open(0));
        const int calls = m_fake.callCount("xlCanSetChannelOutput");
        QCOMPARE(c->setDriverMode(mode), error.isEmpty());
        if (error.isEmpty()) {
            QCOMPARE(m_fake.lastValue("output"), output);
        } else {
            QCOMPARE(c->getLastErrorString(), error);
            QCOMPARE(m_fake.callCount("xlCanSetChannelOutput"), calls);
        }
        QVERIFY(c->close());
    }

    void writeStatuses()
    {
        KyReference<KyCANChannel> c = channel(0);
        QCOMPARE(send(c.data(), 1, pattern(1), Std), -4);
        QCOMPARE(c->getLastErrorString(), QStringLiteral("CAN channel is not open"));
        c = openOnBus(0);
        KyReference<KyCANChannel> rx = openOnBus(1);
        QVERIFY(c && rx);

        m_fake.setTxFull(0, 1);
        QCOMPARE(send(c.data(), 1, pattern(1), Std, 0), -2);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(send(c.data(), 1, pattern(1), Std, 60), -1);
        QVERIFY(timer.elapsed() >= 55);
        // Room comes back while the writer waits: the frame goes, also when
        // a received frame keeps the writer's notification raised meanwhile.
        QCOMPARE(send(rx.data(), 9, pattern(1), Std), 0);
        std::thread freeing([this] {
            QThread::msleep(30);
            m_fake.setTxFull(0, 0);
        });
        timer.restart();
        QCOMPARE(send(c.data(), 2, pattern(1), Std, 5000), 0);
        freeing.join();
        QVERIFY(timer.elapsed() < 4000);
        QCOMPARE(readFrame(rx.data()).id, 2u);
        QCOMPARE(readFrame(c.data()).id, 9u);

        m_fake.setBusOff(0, 1);
        QCOMPARE(send(c.data(), 3, pattern(1), Std), -4);
        QCOMPARE(c->getLastErrorString(), QStringLiteral("XL send error 12 - 'XLError: XL_ERR_TX_NOT_POSSIBLE'"));
        m_fake.setBusOff(0, 0);
        QVERIFY(c->busOff());
        QCOMPARE(send(c.data(), 3, pattern(1), Std), -4); // off the bus
        QVERIFY(c->close());
        QVERIFY(rx->close());
    }

    void readWaits()
    {
        KyReference<KyCANChannel> rx = openOnBus(1);
        KyReference<KyCANChannel> tx = openOnBus(0);
        QVERIFY(rx && tx);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(readFrame(rx.data(), 0).result, -1);
        QVERIFY(timer.elapsed() < 50);
        timer.restart();
        QCOMPARE(readFrame(rx.data(), 80).result, -1);
        QVERIFY(timer.elapsed() >= 75);

        // A frame written while the reader waits wakes it.
        std::thread writer([&] {
            QThread::msleep(30);
            send(tx.data(), 0x77, pattern(2), Std);
        });
        timer.restart();
        const Frame f = readFrame(rx.data(), 5000);
        writer.join();
        QCOMPARE(f.result, 0);
        QCOMPARE(f.id, 0x77u);
        QVERIFY(timer.elapsed() < 4000);

        m_fake.scriptStatus("xlReceive", XL_ERR_INVALID_PORT, 1);
        QCOMPARE(readFrame(rx.data()).result, -2);
        QCOMPARE(rx->getLastErrorString(), QStringLiteral("XL error 118 - 'XLError: XL_ERR_INVALID_PORT'"));
        QVERIFY(rx->close());
        QVERIFY(tx->close());
    }

    // The device clock runs in 64-bit ns: nothing wraps at 2^32 µs.
    void deviceTimesAcrossTheWrap()
    {
        const quint64 wrapUs = quint64(1) << 32;
        // 1 s before the wrap: room for the opening on a loaded machine.
        m_fake.setTimeNs((wrapUs - 1000000) * 1000);
        KyReference<KyCANChannel> rx = openOnBus(1);
        KyReference<KyCANChannel> tx = openOnBus(0);
        QVERIFY(rx && tx);
        QVERIFY(rx->adjustTimeDrift(true));
        QCOMPARE(send(tx.data(), 1, pattern(1), Std), 0);
        QThread::msleep(1100);
        QCOMPARE(send(tx.data(), 2, pattern(1), Std), 0);
        const Frame a = readFrame(rx.data());
        const Frame b = readFrame(rx.data());
        QVERIFY(quint64(a.deviceTime) < wrapUs);
        QVERIFY(quint64(b.deviceTime) > wrapUs);
        QVERIFY(b.time - a.time >= 1000000);
        QVERIFY(a.time >= 0 && a.time < 1000000);
        QCOMPARE(b.deviceTime - b.time, a.deviceTime - a.time); // one time base
        const qint64 now = rx->getCurrentTimeInUs();
        QVERIFY(now >= b.time && now < b.time + 1000000);

        m_fake.scriptStatus("xlGetSyncTime", XL_ERR_INVALID_PORT, 1);
        QCOMPARE(rx->getCurrentTimeInUs(), -1);
        QCOMPARE(rx->getLastErrorString(),
                 QStringLiteral("XL get sync time failed 118 - 'XLError: XL_ERR_INVALID_PORT'"));
        QVERIFY(rx->adjustTimeDrift(false));
        QVERIFY(rx->close());
        QVERIFY(tx->close());
    }

    // A source's setup puts the times on its capture clock, also when the
    // library's sync clock has run for long.
    void timesOnTheCaptureClock()
    {
        m_fake.setTimeNs(quint64(3600) * 1000000000);
        KyReference<KyCANChannel> tx = openOnBus(0);
        KyReference<KyCANChannel> rx = openOnBus(1);
        QVERIFY(tx && rx);
        const QString failure = kyTestTimesFollowTheCaptureClock(tx.data(), rx.data());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(rx->close());
        QVERIFY(tx->close());
    }

    // A full receive queue drops frames; the next one that fits says so.
    void receiveOverrun()
    {
        KyReference<KyCANChannel> rx = openOnBus(1);
        KyReference<KyCANChannel> tx = openOnBus(0);
        QVERIFY(rx && tx);
        for (int i = 0; i < 4097; ++i)
            QCOMPARE(send(tx.data(), quint32(i & 0x7FF), pattern(1), Std), 0);
        QCOMPARE(readFrame(rx.data()).flags, Std);
        QCOMPARE(send(tx.data(), 0x5, pattern(1), Std), 0);
        int frames = 1;
        Frame f;
        while ((f = readFrame(rx.data())).result == 0) {
            ++frames;
            if (f.id == 0x5 && frames == 4097)
                QCOMPARE(f.flags, Std | 0x200);
            else
                QCOMPARE(f.flags, Std);
        }
        QCOMPARE(frames, 4097);
        QVERIFY(rx->close());
        QVERIFY(tx->close());
    }

    void errorTextsArePerThread()
    {
        KyReference<KyCANChannel> c = channel(0);
        QVERIFY(!c->close());
        QString other;
        std::thread worker([&] {
            send(c.data(), 1, pattern(1), Std);
            other = c->getLastErrorString();
        });
        worker.join();
        QCOMPARE(other, QStringLiteral("CAN channel is not open"));
        QCOMPARE(c->getLastErrorString(), QStringLiteral("CAN channel already closed"));
    }

    void layoutsMatchPythonCan()
    {
        struct Field
        {
            const char* name;
            size_t offset, size;
        };
#define F(record, field) Field{#record " " #field, offsetof(record, field), sizeof(record::field)}
#define U(record, path, member, type)                                                                             \
    Field{#record " " path, offsetof(record, member), sizeof(type)}
        const Field fields[] = {
            Field{"XLevent sizeof", 0, sizeof(XLevent)},
            F(XLevent, tag), F(XLevent, chanIndex), F(XLevent, transId), F(XLevent, portHandle), F(XLevent, flags),
            F(XLevent, timeStamp), F(XLevent, tagData),
            U(XLevent, "tagData.msg.id", tagData.msg.id, uint32_t),
            U(XLevent, "tagData.msg.flags", tagData.msg.flags, uint16_t),
            U(XLevent, "tagData.msg.dlc", tagData.msg.dlc, uint16_t),
            U(XLevent, "tagData.msg.data", tagData.msg.data, uint8_t[8]),
            U(XLevent, "tagData.msg.res2", tagData.msg.res2, uint64_t),
            U(XLevent, "tagData.chipState.busStatus", tagData.chipState.busStatus, uint8_t),
            U(XLevent, "tagData.chipState.txErrorCounter", tagData.chipState.txErrorCounter, uint8_t),
            U(XLevent, "tagData.chipState.rxErrorCounter", tagData.chipState.rxErrorCounter, uint8_t),
            Field{"XLcanRxEvent sizeof", 0, sizeof(XLcanRxEvent)},
            F(XLcanRxEvent, size), F(XLcanRxEvent, tag), F(XLcanRxEvent, chanIndex), F(XLcanRxEvent, userHandle),
            F(XLcanRxEvent, flagsChip), F(XLcanRxEvent, timeStamp), F(XLcanRxEvent, tagData),
            U(XLcanRxEvent, "tagData.canRxOkMsg.canId", tagData.canRxOkMsg.canId, uint32_t),
            U(XLcanRxEvent, "tagData.canRxOkMsg.msgFlags", tagData.canRxOkMsg.msgFlags, uint32_t),
            U(XLcanRxEvent, "tagData.canRxOkMsg.totalBitCnt", tagData.canRxOkMsg.totalBitCnt, uint16_t),
            U(XLcanRxEvent, "tagData.canRxOkMsg.dlc", tagData.canRxOkMsg.dlc, uint8_t),
            U(XLcanRxEvent, "tagData.canRxOkMsg.data", tagData.canRxOkMsg.data, uint8_t[64]),
            U(XLcanRxEvent, "tagData.canTxOkMsg.data", tagData.canTxOkMsg.data, uint8_t[64]),
            U(XLcanRxEvent, "tagData.canError.errorCode", tagData.canError.errorCode, uint8_t),
            U(XLcanRxEvent, "tagData.canChipState.busStatus", tagData.canChipState.busStatus, uint8_t),
            U(XLcanRxEvent, "tagData.canChipState.txErrorCounter", tagData.canChipState.txErrorCounter, uint8_t),
            U(XLcanRxEvent, "tagData.canChipState.rxErrorCounter", tagData.canChipState.rxErrorCounter, uint8_t),
            Field{"XLcanTxEvent sizeof", 0, sizeof(XLcanTxEvent)},
            F(XLcanTxEvent, tag), F(XLcanTxEvent, transId), F(XLcanTxEvent, chanIndex), F(XLcanTxEvent, tagData),
            U(XLcanTxEvent, "tagData.canMsg.canId", tagData.canMsg.canId, uint32_t),
            U(XLcanTxEvent, "tagData.canMsg.msgFlags", tagData.canMsg.msgFlags, uint32_t),
            U(XLcanTxEvent, "tagData.canMsg.dlc", tagData.canMsg.dlc, uint8_t),
            U(XLcanTxEvent, "tagData.canMsg.data", tagData.canMsg.data, uint8_t[64]),
            Field{"XLcanFdConf sizeof", 0, sizeof(XLcanFdConf)},
            F(XLcanFdConf, arbitrationBitRate), F(XLcanFdConf, sjwAbr), F(XLcanFdConf, tseg1Abr),
            F(XLcanFdConf, tseg2Abr), F(XLcanFdConf, dataBitRate), F(XLcanFdConf, sjwDbr), F(XLcanFdConf, tseg1Dbr),
            F(XLcanFdConf, tseg2Dbr), F(XLcanFdConf, options),
            Field{"XLchannelConfig sizeof", 0, sizeof(XLchannelConfig)},
            F(XLchannelConfig, name), F(XLchannelConfig, hwType), F(XLchannelConfig, hwIndex),
            F(XLchannelConfig, hwChannel), F(XLchannelConfig, transceiverType), F(XLchannelConfig, transceiverState),
            F(XLchannelConfig, configError), F(XLchannelConfig, channelIndex), F(XLchannelConfig, channelMask),
            F(XLchannelConfig, channelCapabilities), F(XLchannelConfig, channelBusCapabilities),
            F(XLchannelConfig, isOnBus), F(XLchannelConfig, connectedBusType), F(XLchannelConfig, busParams),
            U(XLchannelConfig, "busParams.data.canFD.dataBitRate", busParams.data.canFD.dataBitRate, uint32_t),
            U(XLchannelConfig, "busParams.data.can.canOpMode", busParams.data.can.canOpMode, uint8_t),
            F(XLchannelConfig, driverVersion), F(XLchannelConfig, interfaceVersion), F(XLchannelConfig, raw_data),
            F(XLchannelConfig, serialNumber), F(XLchannelConfig, articleNumber), F(XLchannelConfig, transceiverName),
            F(XLchannelConfig, specialCabFlags), F(XLchannelConfig, maximalBaudrate),
            F(XLchannelConfig, channelBusActiveCapabilities), F(XLchannelConfig, delimiterOffset),
            F(XLchannelConfig, reserved),
            Field{"XLdriverConfig sizeof", 0, sizeof(XLdriverConfig)},
            F(XLdriverConfig, dllVersion), F(XLdriverConfig, channelCount), F(XLdriverConfig, channel),
        };
#undef F
#undef U
        struct Constant
        {
            const char* name;
            long long value;
        };
        const Constant constants[] = {
            {"XL_SUCCESS", XL_SUCCESS}, {"XL_ERR_QUEUE_IS_EMPTY", XL_ERR_QUEUE_IS_EMPTY},
            {"XL_ERR_QUEUE_IS_FULL", XL_ERR_QUEUE_IS_FULL}, {"XL_ERR_TX_NOT_POSSIBLE", XL_ERR_TX_NOT_POSSIBLE},
            {"XL_ERR_WRONG_PARAMETER", XL_ERR_WRONG_PARAMETER}, {"XL_ERR_INVALID_ACCESS", XL_ERR_INVALID_ACCESS},
            {"XL_ERR_INVALID_PORT", XL_ERR_INVALID_PORT}, {"XL_ERR_HW_NOT_PRESENT", XL_ERR_HW_NOT_PRESENT},
            {"XL_ERR_WRONG_COMMAND", XL_ERR_WRONG_COMMAND}, {"XL_ERR_CANNOT_OPEN_DRIVER", XL_ERR_CANNOT_OPEN_DRIVER},
            {"XL_BUS_TYPE_CAN", XL_BUS_TYPE_CAN}, {"XL_BUS_COMPATIBLE_CAN", XL_BUS_COMPATIBLE_CAN},
            {"XL_BUS_ACTIVE_CAP_CAN", XL_BUS_ACTIVE_CAP_CAN},
            {"XL_CHANNEL_FLAG_CANFD_BOSCH_SUPPORT", XL_CHANNEL_FLAG_CANFD_BOSCH_SUPPORT},
            {"XL_CHANNEL_FLAG_CANFD_ISO_SUPPORT", XL_CHANNEL_FLAG_CANFD_ISO_SUPPORT},
            {"XL_INTERFACE_VERSION_V3", XL_INTERFACE_VERSION_V3}, {"XL_INTERFACE_VERSION_V4", XL_INTERFACE_VERSION_V4},
            {"XL_ACTIVATE_NONE", XL_ACTIVATE_NONE}, {"XL_OUTPUT_MODE_SILENT", XL_OUTPUT_MODE_SILENT},
            {"XL_OUTPUT_MODE_NORMAL", XL_OUTPUT_MODE_NORMAL}, {"XL_OUTPUT_MODE_TX_OFF", XL_OUTPUT_MODE_TX_OFF},
            {"XL_CAN_EXT_MSG_ID", XL_CAN_EXT_MSG_ID}, {"CANFD_CONFOPT_NO_ISO", CANFD_CONFOPT_NO_ISO},
            {"XL_RECEIVE_MSG", XL_RECEIVE_MSG}, {"XL_CHIP_STATE", XL_CHIP_STATE}, {"XL_TIMER", XL_TIMER},
            {"XL_TRANSMIT_MSG", XL_TRANSMIT_MSG},
            {"XL_CAN_MSG_FLAG_ERROR_FRAME", XL_CAN_MSG_FLAG_ERROR_FRAME},
            {"XL_CAN_MSG_FLAG_OVERRUN", XL_CAN_MSG_FLAG_OVERRUN}, {"XL_CAN_MSG_FLAG_NERR", XL_CAN_MSG_FLAG_NERR},
            {"XL_CAN_MSG_FLAG_WAKEUP", XL_CAN_MSG_FLAG_WAKEUP},
            {"XL_CAN_MSG_FLAG_REMOTE_FRAME", XL_CAN_MSG_FLAG_REMOTE_FRAME},
            {"XL_CAN_MSG_FLAG_TX_COMPLETED", XL_CAN_MSG_FLAG_TX_COMPLETED},
            {"XL_CAN_MSG_FLAG_TX_REQUEST", XL_CAN_MSG_FLAG_TX_REQUEST},
            {"XL_CAN_EV_TAG_RX_OK", XL_CAN_EV_TAG_RX_OK}, {"XL_CAN_EV_TAG_RX_ERROR", XL_CAN_EV_TAG_RX_ERROR},
            {"XL_CAN_EV_TAG_TX_ERROR", XL_CAN_EV_TAG_TX_ERROR}, {"XL_CAN_EV_TAG_TX_REQUEST", XL_CAN_EV_TAG_TX_REQUEST},
            {"XL_CAN_EV_TAG_TX_OK", XL_CAN_EV_TAG_TX_OK}, {"XL_CAN_EV_TAG_CHIP_STATE", XL_CAN_EV_TAG_CHIP_STATE},
            {"XL_CAN_EV_TAG_TX_MSG", XL_CAN_EV_TAG_TX_MSG},
            {"XL_CAN_RXMSG_FLAG_EDL", XL_CAN_RXMSG_FLAG_EDL}, {"XL_CAN_RXMSG_FLAG_BRS", XL_CAN_RXMSG_FLAG_BRS},
            {"XL_CAN_RXMSG_FLAG_ESI", XL_CAN_RXMSG_FLAG_ESI}, {"XL_CAN_RXMSG_FLAG_RTR", XL_CAN_RXMSG_FLAG_RTR},
            {"XL_CAN_RXMSG_FLAG_EF", XL_CAN_RXMSG_FLAG_EF}, {"XL_CAN_RXMSG_FLAG_WAKEUP", XL_CAN_RXMSG_FLAG_WAKEUP},
            {"XL_CAN_TXMSG_FLAG_EDL", XL_CAN_TXMSG_FLAG_EDL}, {"XL_CAN_TXMSG_FLAG_BRS", XL_CAN_TXMSG_FLAG_BRS},
            {"MAX_MSG_LEN", MAX_MSG_LEN}, {"XL_CAN_MAX_DATA_LEN", XL_CAN_MAX_DATA_LEN},
            {"XL_INVALID_PORTHANDLE", XL_INVALID_PORTHANDLE}, {"XL_MAX_LENGTH", XL_MAX_LENGTH},
            {"XL_CONFIG_MAX_CHANNELS", XL_CONFIG_MAX_CHANNELS},
        };

        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {kyTestSourceDir() + QStringLiteral("/modules/can/vectorxl/xl_layouts.py"), QStringLiteral("XLevent"), QStringLiteral("XLcanRxEvent"),
                      QStringLiteral("XLcanTxEvent"), QStringLiteral("XLcanFdConf"), QStringLiteral("XLchannelConfig"),
                      QStringLiteral("XLdriverConfig")});
        QVERIFY(python.waitForFinished(60000));
        QCOMPARE(python.exitCode(), 0);
        QHash<QString, QPair<qint64, qint64>> theirs;
        QHash<QString, qint64> theirConstants;
        for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 3 && parts[0] == "const")
                theirConstants.insert(QString::fromLatin1(parts[1]), parts[2].toLongLong());
            else if (parts.size() == 4)
                theirs.insert(QString::fromLatin1(parts[0] + ' ' + parts[1]),
                              qMakePair(parts[2].toLongLong(), parts[3].toLongLong()));
        }
        for (const Field& f : fields) {
            const QString key = QString::fromLatin1(f.name);
            QVERIFY2(theirs.contains(key), qPrintable(key));
            QCOMPARE(qMakePair(qint64(f.offset), qint64(f.size)), theirs.value(key));
        }
        QCOMPARE(theirs.value(QStringLiteral("XLchannelConfig sizeof")).second, 227);
        QCOMPARE(theirs.value(QStringLiteral("XLdriverConfig sizeof")).second, 14576);
        for (const Constant& c : constants) {
            const QString key = QString::fromLatin1(c.name);
            QVERIFY2(theirConstants.contains(key), qPrintable(key));
            QCOMPARE(theirConstants.value(key), qint64(c.value));
        }
    }

    void notInstalled_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("said");
        QTest::newRow("no file") << QStringLiteral("/nonexistent/libvxlapi64.so")
                                 << QStringLiteral("Vector XL library is not installed, no Vector channels: "
                                                   "/nonexistent/libvxlapi64.so: cannot open shared object file");
        QTest::newRow("no entry points")
            << QStringLiteral("libz.so.1")
            << QStringLiteral("Vector XL library libz.so.1 lacks the entry point xlOpenDriver, no Vector channels");
    }

    // In a child process, so that the driver loads without the library.
    void notInstalled()
    {
        QFETCH(QString, library);
        QFETCH(QString, said);
        int exitCode = 0;
        const QString output = KyTestChildRun::run(QStringLiteral("notInstalledChild"),
                                                   {{QStringLiteral("PELKORA_VXLAPI"), library}}, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
        QCOMPARE(output.count(said), 1);
        QCOMPARE(output.count(QStringLiteral("Vector XL library")), 1);
    }

    void notInstalledChild()
    {
        if (!m_child)
            QSKIP("the child of notInstalled");
        QCOMPARE(m_driver->getChannelCount(), 0);
        QVERIFY(!m_driver->getChannel(0));
        QVERIFY(!m_driver->enumerateDevices());
        KyCANDriverFactory::instance()->enumerateDevices();
        for (const KyReference<KyCANChannel>& c : KyCANDriverFactory::instance()->getChannelList())
            QVERIFY(c->getDriver() != m_driver);
    }
};

QTEST_MAIN(TestXlCANDriver)
#include "tst_xlcandriver.moc"
