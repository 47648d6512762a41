#ifdef KY_HAVE_PYTHON
// Qt's "slots" macro (from the precompiled header) clashes with a member of
// Python's type records.
#pragma push_macro("slots")
#undef slots
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#pragma pop_macro("slots")
#endif

#include <QtTest/QtTest>

#include "kytestcanframe.h"
#include "kytestchildrun.h"

#include "fakecanlib.h"
#include "kycanchannel.h"
#include "kykvasercanlib.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kyreference.h"
#include "kythreaderrortext.h"
#include "kytimer.h"

#include <dlfcn.h>

#include <thread>

// The Kvaser CANlib driver through the factory, over the simulated CANlib
// (PELKORA_CANLIB). The control calls are resolved from the same library
// the driver loaded, so both see one simulated bus.

namespace {

constexpr quint32 Std = 0x2, Ext = 0x4, ErrorFrame = 0x20, Ack = 0x40, SwOverrun = 0x400, Stuff = 0x800,
                  Fd = 0x80000, Brs = 0x100000, Shared = 0x80000000u;

struct Fake
{
    decltype(&fake_reset) reset;
    decltype(&fake_add_channel) addChannel;
    decltype(&fake_truncate_channels) truncateChannels;
    decltype(&fake_set_serial) setSerial;
    decltype(&fake_set_clock) setClock;
    decltype(&fake_set_status) setStatus;
    decltype(&fake_call_count) callCount;
    decltype(&fake_set_tq_supported) setTqSupported;
    decltype(&fake_set_tx_full) setTxFull;
    decltype(&fake_set_bus_off) setBusOff;
    decltype(&fake_set_rx_capacity) setRxCapacity;
    decltype(&fake_put_error_frame) putErrorFrame;
    decltype(&fake_last_bus_params) lastBusParams;
    decltype(&fake_get_tq) getTq;
    decltype(&fake_open_flags) openFlags;
    decltype(&fake_open_handles) openHandles;
};

template <typename F>
void resolve(void* lib, const char* name, F& f)
{
    f = reinterpret_cast<F>(dlsym(lib, name));
    QVERIFY2(f, name);
}

using Frame = KyTestCANFrame;

Frame readFrame(KyCANChannel* channel, int timeoutInMs = 200)
{
    return kyTestReadFrame(channel, timeoutInMs);
}

// Last bus parameter call on a CANlib channel: its name and values.
QPair<QString, QList<long>> lastParams(const Fake& fake, int channel)
{
    char name[64] = {};
    long values[12] = {};
    const int n = fake.lastBusParams(channel, name, sizeof(name), values);
    QList<long> list;
    for (int i = 0; i < n; ++i)
        list << values[i];
    return {QString::fromLatin1(name), list};
}

} // namespace

class TestKyKvaserCAN : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (KyTestChildRun::isChild())
            return; // only notInstalledChild runs
        const QByteArray path = qgetenv("PELKORA_CANLIB");
        QVERIFY2(!path.isEmpty(), "PELKORA_CANLIB not set");
        void* lib = dlopen(path.constData(), RTLD_NOW);
        QVERIFY2(lib, dlerror());
        resolve(lib, "fake_reset", m_fake.reset);
        resolve(lib, "fake_add_channel", m_fake.addChannel);
        resolve(lib, "fake_truncate_channels", m_fake.truncateChannels);
        resolve(lib, "fake_set_serial", m_fake.setSerial);
        resolve(lib, "fake_set_clock", m_fake.setClock);
        resolve(lib, "fake_set_status", m_fake.setStatus);
        resolve(lib, "fake_call_count", m_fake.callCount);
        resolve(lib, "fake_set_tq_supported", m_fake.setTqSupported);
        resolve(lib, "fake_set_tx_full", m_fake.setTxFull);
        resolve(lib, "fake_set_bus_off", m_fake.setBusOff);
        resolve(lib, "fake_set_rx_capacity", m_fake.setRxCapacity);
        resolve(lib, "fake_put_error_frame", m_fake.putErrorFrame);
        resolve(lib, "fake_last_bus_params", m_fake.lastBusParams);
        resolve(lib, "fake_get_tq", m_fake.getTq);
        resolve(lib, "fake_open_flags", m_fake.openFlags);
        resolve(lib, "fake_open_handles", m_fake.openHandles);
        for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
            if (d->getName() == QLatin1String("kvaser-can-driver"))
                m_driver = d;
        }
        QVERIFY2(m_driver, "kvaser_canlib_driver not found in plugins/can");
        QCOMPARE(m_driver->metaObject()->className(), "KyKvaserCANDriver");
    }

    void init()
    {
        if (!m_driver)
            return;
        m_fake.reset();
        m_driver->enumerateDevices();
        QCOMPARE(m_driver->getChannelCount(), 2);
    }

    void cleanup()
    {
        if (!m_driver)
            return;
        for (int i = 0; i < m_driver->getChannelCount(); ++i)
            m_driver->getChannel(i)->close(); // fails harmlessly on closed ones
        QCoreApplication::processEvents();
    }

    void identity()
    {
        QCOMPARE(m_driver->getDescription(), QStringLiteral("Kvaser CAN driver via canlib"));
        QCOMPARE(m_driver->getDriverDescription(), QStringLiteral("KVaser CAN interface driver"));
        QCOMPARE(m_driver->getDriverPriorityOrder(), 40);
        KyCANChannel* c0 = m_driver->getChannel(0);
        QCOMPARE(c0->getDriver(), m_driver);
        QCOMPARE(c0->getCapabilities(), 0x80000000u | 0x1 | 0x10 | 0x80000 | 0x100000);
        QCOMPARE(c0->getSerialNumber(), quint64(0x7330130009911ull ^ 10123));
        QCOMPARE(c0->getObjectText(), QStringLiteral("Kvaser Leaf Pro HS v2 Ch0 (10123)"));
        QCOMPARE(m_driver->getChannelName(1), QStringLiteral("Kvaser Leaf Pro HS v2 Ch1"));
        QCOMPARE(m_driver->getChannelName(2), QStringLiteral("Kvaser: Unknown CAN channel - index 2"));
        QVERIFY(!m_driver->getChannel(2) && !m_driver->getChannel(-1));
        int fdChannels = 0;
        for (const KyReference<KyCANChannel>& c : KyCANDriverFactory::instance()->getCanFDChannelList())
            fdChannels += c->getDriver() == m_driver ? 1 : 0;
        QCOMPARE(fdChannels, 2);
    }

    // LIN channels (by transceiver type or, where the type is not
    // implemented, by the LIN interface's UPC) are left out; names are
    // prefixed and shortened; a failed type query skips the channel.
    void enumerationFiltersAndNames()
    {
        constexpr quint64 LinUpc = (quint64(0x73301) << 32) | 0x30002692u;
        m_fake.addChannel("Kvaser LIN Leaf Channel 2", 0, 19, 1, 77, 0, 1);
        m_fake.addChannel("LIN by UPC channel 3", 0, -1, LinUpc, 78, 0, 1);
        m_fake.addChannel("Virtual Channel 4", 1, -1, 5, 0, 0x10000, 0);
        m_fake.addChannel("other CHANNEL 5", 1, 1, 5, 0, 0, 0);
        QTest::ignoreMessage(QtWarningMsg,
                             "canGetChannelData - CHANNELDATA_TRANS_TYPE not implemented, assuming it's a CAN channel");
        QVERIFY(m_driver->enumerateDevices());
        QCOMPARE(m_driver->getChannelCount(), 4);
        QCOMPARE(m_driver->getChannelName(2), QStringLiteral("Kvaser Virtual Ch4"));
        // The channel text compares without case and has no serial of 0.
        QCOMPARE(m_driver->getChannel(2)->getObjectText(), QStringLiteral("Kvaser Virtual Ch4"));
        QCOMPARE(m_driver->getChannelName(3), QStringLiteral("Kvaser other CHANNEL 5"));
        QCOMPARE(m_driver->getChannel(3)->getObjectText(), QStringLiteral("Kvaser other Ch5"));
        QCOMPARE(m_driver->getChannel(2)->getSerialNumber(), ~quint64(0));
        // Virtual channels are listed after the real ones.
        const auto all = KyCANDriverFactory::instance()->getChannelList();
        QVERIFY(!all.isEmpty());
        QCOMPARE(all.last()->getObjectText(), QStringLiteral("Kvaser Virtual Ch4"));

        int count = -1, type2 = -1, type3 = -1, type4 = -1;
        QVERIFY(QMetaObject::invokeMethod(m_driver, "getKvaserChannelCount", Q_RETURN_ARG(int, count)));
        QVERIFY(QMetaObject::invokeMethod(m_driver, "getKvaserTransceiverType", Q_RETURN_ARG(int, type2), Q_ARG(int, 2)));
        QVERIFY(QMetaObject::invokeMethod(m_driver, "getKvaserTransceiverType", Q_RETURN_ARG(int, type3), Q_ARG(int, 3)));
        QVERIFY(QMetaObject::invokeMethod(m_driver, "getKvaserTransceiverType", Q_RETURN_ARG(int, type4), Q_ARG(int, 4)));
        QCOMPARE(count, 6);
        QCOMPARE(type2, 19);
        QCOMPARE(type3, 19);
        QCOMPARE(type4, 0);
        QString name;
        QVERIFY(QMetaObject::invokeMethod(m_driver, "getKvaserChannelName", Q_RETURN_ARG(QString, name), Q_ARG(int, 2)));
        QCOMPARE(name, QStringLiteral("Kvaser LIN Leaf Ch2"));

        // A failing type query skips the channel with a warning.
        m_fake.setStatus("canGetChannelData", 17, -15);
        for (int i = 0; i < 6; ++i)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^canGetChannelData - CHANNELDATA_TRANS_TYPE failed: .*-15"));
        QVERIFY(m_driver->enumerateDevices());
        QCOMPARE(m_driver->getChannelCount(), 0);
    }

    // Re-enumeration keeps the object of an interface still present at the
    // same position and makes a new one for a different interface; a failed
    // count keeps the list.
    void enumerationKeepsIdentity()
    {
        const KyReference<KyCANChannel> c0 = m_driver->getChannel(0);
        const KyReference<KyCANChannel> c1 = m_driver->getChannel(1);
        QSignalSpy enumerated(m_driver, SIGNAL(channelsEnumerated()));
        QVERIFY(!m_driver->enumerateDevices());
        QCOMPARE(enumerated.size(), 1);
        QCOMPARE(m_driver->getChannel(0), c0.data());
        QCOMPARE(m_driver->getChannel(1), c1.data());
        m_fake.setSerial(1, 555);
        QVERIFY(m_driver->enumerateDevices());
        QCOMPARE(m_driver->getChannel(0), c0.data());
        QVERIFY(m_driver->getChannel(1) != c1.data());
        m_fake.truncateChannels(1);
        QVERIFY(m_driver->enumerateDevices());
        QCOMPARE(m_driver->getChannelCount(), 1);
        QCOMPARE(m_driver->getChannel(0), c0.data());

        m_fake.setStatus("canGetNumberOfChannels", -1, -3);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^KyKvaserCANDriver::enumerateDevicesUnlocked: "
                                                              "canGetNumberOfChannels failed: .*-3"));
        QVERIFY(!m_driver->enumerateDevices());
        QCOMPARE(m_driver->getChannelCount(), 1);
        QCOMPARE(enumerated.size(), 4);
    }

    void loopback_data()
    {
        QTest::addColumn<quint32>("id");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<int>("length");
        QTest::newRow("standard 8") << 0x123u << Std << 8;
        QTest::newRow("extended 0") << 0x1ABCDEFu << Ext << 0;
        QTest::newRow("fd 12") << 0x10u << (Std | Fd) << 12;
        QTest::newRow("fd brs 64") << 0x1FFFFFFFu << (Ext | Fd | Brs) << 64;
    }

    // Written on channel 0, read on channel 1 and echoed to the writer as a
    // transmit acknowledge, in microsecond device time.
    void loopback()
    {
        QFETCH(quint32, id);
        QFETCH(quint32, flags);
        QFETCH(int, length);
        KyCANChannel* c0 = m_driver->getChannel(0);
        KyCANChannel* c1 = m_driver->getChannel(1);
        QVERIFY(c0->open(Fd));
        QVERIFY(c1->open(Fd | Shared));
        QCOMPARE(m_fake.openFlags(0), 0x8 | 0x10 | 0x400);
        QCOMPARE(m_fake.openFlags(1), 0x10 | 0x400);
        QVERIFY(c0->busOn() && c1->busOn());
        QByteArray payload(length, Qt::Uninitialized);
        for (int i = 0; i < length; ++i)
            payload[i] = char(i * 7 + 1);
        m_fake.setClock(5000000);
        QCOMPARE(c0->write(id, reinterpret_cast<const quint8*>(payload.constData()), quint32(length), flags, 0), 0);
        const Frame got = readFrame(c1);
        QCOMPARE(got.result, 0);
        QCOMPARE(got.id, id);
        QCOMPARE(got.flags, flags);
        QCOMPARE(got.data, payload);
        QVERIFY2(got.deviceTime >= 5000000 && got.deviceTime < 6000000, qPrintable(QString::number(got.deviceTime)));
        const Frame echo = readFrame(c0);
        QCOMPARE(echo.result, 0);
        QCOMPARE(echo.flags, flags | Ack);
        QCOMPARE(echo.data, payload);
        QCOMPARE(readFrame(c1, 0).result, -1);
    }

    // Error frames, overruns and the CANlib failure of a read.
    void readConditions()
    {
        KyCANChannel* c0 = m_driver->getChannel(0);
        KyCANChannel* c1 = m_driver->getChannel(1);
        QVERIFY(c0->open(0) && c1->open(0) && c0->busOn() && c1->busOn());
        m_fake.putErrorFrame(0, Stuff);
        QCOMPARE(readFrame(c1).flags, ErrorFrame | Stuff);
        m_fake.setRxCapacity(2);
        const quint8 byte = 1;
        for (quint32 i = 0; i < 3; ++i)
            QCOMPARE(c0->write(i, &byte, 1, Std, 0), 0);
        const Frame first = readFrame(c1);
        QCOMPARE(first.id, 0u);
        QCOMPARE(first.flags & SwOverrun, SwOverrun);
        QCOMPARE(readFrame(c1).flags, Std);
        QCOMPARE(readFrame(c1, 0).result, -1);
        m_fake.setStatus("canReadWait", -1, -15);
        QCOMPARE(readFrame(c1).result, -2);
        QCOMPARE(c1->getLastErrorString(), QStringLiteral("Fake CANlib status -15"));
    }

    void writeErrors_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("error");
        QTest::newRow("fd 28") << 28 << (Std | Fd) << 0 << "" << -3
                               << "Incorrect CAN FD message data length. Allowed dlc can be one of the following "
                                  "0-8, 12, 16, 20, 24, 32, 48, 64";
        QTest::newRow("fd 65") << 65 << (Std | Fd) << 0 << "" << -3
                               << "Message data length out of range. Maximum CAN FD message dlc is 64";
        QTest::newRow("classic 9") << 9 << Std << 0 << "" << -3
                                   << "Message data length out of range. Maximum CAN message dlc is 8";
        QTest::newRow("fd frame on a classic handle") << 8 << (Std | Fd) << 0 << "classic" << -3
                                                      << "Invalid parameter, channel not open as CAN FD channel";
        QTest::newRow("queue full, no wait") << 8 << Std << 0 << "full" << -2 << "";
        QTest::newRow("queue full, wait") << 8 << Std << 20 << "full" << -1 << "Fake CANlib status -7";
        QTest::newRow("bus off") << 8 << Std << 0 << "off" << -4 << "Fake CANlib status -15";
        QTest::newRow("not open") << 8 << Std << 0 << "closed" << -4 << "CAN channel not open";
    }

    void writeErrors()
    {
        QFETCH(int, length);
        QFETCH(quint32, flags);
        QFETCH(int, timeout);
        QFETCH(QString, condition);
        QFETCH(int, result);
        QFETCH(QString, error);
        KyCANChannel* c0 = m_driver->getChannel(0);
        KyCANChannel* c1 = m_driver->getChannel(1);
        QVERIFY(c1->open(Fd) && c1->busOn());
        if (condition != QLatin1String("closed")) {
            QVERIFY(c0->open(condition == QLatin1String("classic") ? 0 : Fd));
            QVERIFY(c0->busOn());
        }
        m_fake.setTxFull(0, condition == QLatin1String("full"));
        m_fake.setBusOff(0, condition == QLatin1String("off"));
        const QByteArray payload(length, '\x5A');
        QCOMPARE(int(c0->write(7, reinterpret_cast<const quint8*>(payload.constData()), quint32(length), flags, timeout)),
                 result);
        QCOMPARE(c0->getLastErrorString(), error);
        QCOMPARE(readFrame(c1, 0).result, -1); // nothing reached the bus
    }

    // CANlib generates error frames only where the interface has the
    // capability (canCHANNEL_CAP_GENERATE_ERROR): elsewhere the write is
    // refused and nothing reaches the bus, not even as a data frame.
    void errorFramesNeedTheCapability()
    {
        m_fake.addChannel("Kvaser Leaf Light v2 Channel 2", 1, 1, 5, 20, 0x1, 1);
        m_fake.addChannel("Kvaser Leaf Light v2 Channel 3", 1, 1, 5, 20, 0x1, 1);
        m_driver->enumerateDevices();
        QCOMPARE(m_driver->getChannelCount(), 4);
        KyCANChannel* writer = m_driver->getChannel(2);
        KyCANChannel* peer = m_driver->getChannel(3);
        QVERIFY(writer->open(0) && peer->open(0) && writer->busOn() && peer->busOn());
        QCOMPARE(writer->getSendableFrameKinds() & KyCANChannel::FrameError, 0u);
        const quint8 bytes[2] = {1, 2};
        QCOMPARE(int(writer->write(0x128, bytes, 2, Std | ErrorFrame, 0)), -3);
        QCOMPARE(writer->getLastErrorString(), QStringLiteral("Invalid parameter, this channel cannot send error frames"));
        QCOMPARE(readFrame(peer, 50).result, -1);
        // (Where it has the capability: tst_kycanframefit.)
    }

    void bitTiming_data()
    {
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<int>("samplePoint");
        QTest::addColumn<int>("sjw");
        QTest::addColumn<bool>("tq");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QList<long>>("values");
        QTest::addColumn<QString>("error");
        // A 16 MHz clock (clock info not implemented).
        QTest::newRow("500k 75") << 500000 << 75 << 1 << true << "canSetBusParamsTq" << QList<long>{4, 2, 1, 1, 0, 8} << "";
        QTest::newRow("500k 87") << 500000 << 87 << 2 << true << "canSetBusParamsTq" << QList<long>{8, 6, 1, 2, 0, 4} << "";
        QTest::newRow("500k 80") << 500000 << 80 << 1 << true << "canSetBusParamsTq" << QList<long>{16, 12, 3, 1, 0, 2} << "";
        QTest::newRow("within 0.1 %") << 500500 << 75 << 1 << true << "canSetBusParamsTq" << QList<long>{4, 2, 1, 1, 0, 8} << "";
        QTest::newRow("0.2 % off") << 501000 << 75 << 1 << true << "" << QList<long>{} << "Unsupported bitrate: 501000 SP: 75";
        QTest::newRow("no tq: 500k 75 predefined")
            << 500000 << 75 << 1 << false << "canSetBusParams" << QList<long>{-2, 0, 0, 1, 0, 0} << "";
        QTest::newRow("unreachable") << 7777777 << 75 << 1 << true << "" << QList<long>{}
                                     << "Unsupported bitrate: 7777777 SP: 75";
        QTest::newRow("sjw 0") << 500000 << 75 << 0 << true << "" << QList<long>{}
                               << "ERROR: Invalid SJW 0, must be >= 1 and <= 128";
        QTest::newRow("sjw 129") << 500000 << 75 << 129 << true << "" << QList<long>{}
                                 << "ERROR: Invalid SJW 129, must be >= 1 and <= 128";
        QTest::newRow("70: 250k") << 250000 << 70 << 1 << true << "canSetBusParams" << QList<long>{-3, 0, 0, 1, 0, 0} << "";
        QTest::newRow("70: 10k") << 10000 << 70 << 1 << true << "canSetBusParams" << QList<long>{-9, 0, 0, 1, 0, 0} << "";
        QTest::newRow("70: 62k") << 62000 << 70 << 1 << true << "canSetBusParams" << QList<long>{-6, 0, 0, 1, 0, 0} << "";
        QTest::newRow("70: 83000") << 83000 << 70 << 1 << true << "canSetBusParams" << QList<long>{-8, 0, 0, 1, 0, 0} << "";
        QTest::newRow("70: 83333") << 83333 << 70 << 1 << true << "canSetBusParams" << QList<long>{-8, 0, 0, 1, 0, 0} << "";
        QTest::newRow("70: 1M") << 1000000 << 70 << 3 << true << "canSetBusParams" << QList<long>{-1, 0, 0, 3, 0, 0} << "";
        QTest::newRow("70: 33333") << 33333 << 70 << 1 << true << "canSetBusParamsC200" << QList<long>{0x49, 0x6F} << "";
        QTest::newRow("70: 47619") << 47619 << 70 << 1 << true << "canSetBusParamsC200" << QList<long>{0x47, 0x5D} << "";
        QTest::newRow("70: other") << 123456 << 70 << 1 << true << "" << QList<long>{} << "Unsupported bitrate 123456";
    }

    void bitTiming()
    {
        QFETCH(int, bitRate);
        QFETCH(int, samplePoint);
        QFETCH(int, sjw);
        QFETCH(bool, tq);
        QFETCH(QString, call);
        QFETCH(QList<long>, values);
        QFETCH(QString, error);
        m_fake.setStatus("canGetChannelData", 46, -32);
        m_fake.setTqSupported(tq);
        KyCANChannel* c0 = m_driver->getChannel(0);
        QVERIFY(c0->open(0));
        const int clockReads = m_fake.callCount("canGetChannelData");
        QCOMPARE(c0->setBusParameters(bitRate, samplePoint, sjw), error.isEmpty());
        QCOMPARE(c0->getLastErrorString(), error);
        QCOMPARE(lastParams(m_fake, 0), qMakePair(call, values));
        if (samplePoint == 70)
            QCOMPARE(m_fake.callCount("canGetChannelData"), clockReads); // the clock is never read
    }

    // CAN FD mode holds for one opening: the FD constants and the data
    // phase only while open with CAN FD; the data phase search keeps the
    // data block's prescaler (80 MHz clock).
    void canFdMode()
    {
        KyCANChannel* c0 = m_driver->getChannel(0);
        QVERIFY(c0->open(Fd));
        QVERIFY(c0->setBusParameters(500000, 70, 1));
        QCOMPARE(lastParams(m_fake, 0).second.first(), -1000L);
        QVERIFY(c0->setBusParameters(1000000, 70, 1));
        QCOMPARE(lastParams(m_fake, 0).second.first(), -1001L);
        QVERIFY(c0->setBusParametersFd(2000000, 70, 2));
        QCOMPARE(lastParams(m_fake, 0), qMakePair(QStringLiteral("canSetBusParamsFd"), QList<long>{-1002, 0, 0, 2}));
        QVERIFY(c0->setBusParametersFd(5000000, 70, 1));
        QCOMPARE(lastParams(m_fake, 0), qMakePair(QStringLiteral("canSetBusParamsFd"), QList<long>{5000000, 12, 3, 3}));
        QVERIFY(!c0->setBusParametersFd(3000000, 70, 1));
        QCOMPARE(c0->getLastErrorString(), QStringLiteral("Unsupported CAN FD data phase bitrate 3000000"));
        // 80 MHz / 2 Mbit/s: 40 quanta at prescaler 1, 80 % at tseg1 31.
        QVERIFY(c0->setBusParametersFd(2000000, 80, 4));
        int nominal[6], data[6];
        m_fake.getTq(0, nominal, data);
        QCOMPARE(QList<int>(data, data + 6), (QList<int>{40, 31, 8, 4, 0, 1}));
        // Arbitration search in FD mode: prescalers 1 and 2 only.
        QVERIFY(c0->setBusParameters(500000, 75, 1));
        m_fake.getTq(0, nominal, data);
        QCOMPARE(QList<int>(nominal, nominal + 6), (QList<int>{80, 59, 20, 1, 0, 2}));
        QCOMPARE(QList<int>(data, data + 6), (QList<int>{40, 31, 8, 4, 0, 1}));
        QVERIFY(c0->close());

        QVERIFY(c0->open(0));
        QCOMPARE(m_fake.openFlags(0) & 0x400, 0);
        QVERIFY(c0->setBusParameters(500000, 70, 1));
        QCOMPARE(lastParams(m_fake, 0).second.first(), -2L);
        QVERIFY(c0->setBusParameters(1000000, 70, 1));
        QCOMPARE(lastParams(m_fake, 0).second.first(), -1L);
        QVERIFY(!c0->setBusParametersFd(2000000, 70, 1));
        QCOMPARE(c0->getLastErrorString(),
                 QStringLiteral("Channel is not opened as CAN FD channel. Failed to set data phase bitrate 2000000"));
    }

    // Open and close: the driver reference, a second open that leaves the
    // first one working, failures that release the reference.
    void openClose()
    {
        KyCANChannel* c0 = m_driver->getChannel(0);
        KyCANChannel* c1 = m_driver->getChannel(1);
        QVERIFY(!c0->close());
        QCOMPARE(c0->getLastErrorString(), QStringLiteral("CAN channel not open"));
        QVERIFY(c0->open(0) && c1->open(0));
        QVERIFY(!c0->open(0));
        QCOMPARE(c0->getLastErrorString(), QStringLiteral("CAN channel already open"));
        QCOMPARE(m_fake.openHandles(), 2);
        QVERIFY(c0->busOn() && c1->busOn());
        const quint8 byte = 9;
        QCOMPARE(c0->write(1, &byte, 1, Std, 0), 0);
        QCOMPARE(readFrame(c1).result, 0);
        QCOMPARE(c0->getBusLoad(), 12);
        QCOMPARE(m_fake.callCount("canRequestBusStatistics"), 3);
        QVERIFY(c0->setDriverMode(1));
        QCOMPARE(lastParams(m_fake, 0), qMakePair(QStringLiteral("canSetBusOutputControl"), QList<long>{1}));
        // The error text belongs to the thread that failed.
        m_fake.setStatus("canBusOff", -1, -15);
        QVERIFY(!c0->busOff());
        QString other = QStringLiteral("unset");
        std::thread([&] { other = c0->getLastErrorString(); }).join();
        QCOMPARE(other, QString());
        QCOMPARE(c0->getLastErrorString(), QStringLiteral("Fake CANlib status -15"));
        QVERIFY(c0->close() && c1->close());
        QCOMPARE(m_fake.openHandles(), 0);

        // A failing timer scale closes the new handle again; the reference
        // is released (an enumeration runs at once).
        m_fake.setStatus("canIoCtl", 6, -11);
        QVERIFY(!c0->open(0));
        QCOMPARE(c0->getLastErrorString(), QStringLiteral("Fake CANlib status -11"));
        QCOMPARE(m_fake.openHandles(), 0);
        m_fake.setStatus("canIoCtl", 6, 0);
        m_fake.setStatus("canOpenChannel", -1, -3);
        QVERIFY(!c0->open(0));
        QCOMPARE(c0->getLastErrorString(), QStringLiteral("Fake CANlib status -3"));
        m_fake.setStatus("canOpenChannel", -1, 0);
        m_fake.addChannel("Kvaser New Channel 2", 0, 1, 1, 1, 0, 1);
        QVERIFY(m_driver->enumerateDevices()); // no reference left behind
    }

    // The 32-bit microsecond device timer wraps: read times and the
    // current time keep counting up.
    void deviceClockWrap()
    {
        KyCANChannel* c0 = m_driver->getChannel(0);
        KyCANChannel* c1 = m_driver->getChannel(1);
        QVERIFY(c0->open(0) && c1->open(0) && c0->busOn() && c1->busOn());
        m_fake.setClock(0xFFFFFFFFull - 500000); // 500 ms before the wrap (room for a loaded machine)
        const KyReference<KyTimerBase> clock(new KyTimer);
        QVERIFY(c1->adjustTimeDrift(true));
        c1->synchToTimer(clock.data());
        const quint8 byte = 1;
        QCOMPARE(c0->write(1, &byte, 1, Std, 0), 0);
        const Frame before = readFrame(c1);
        const qint64 nowBefore = c1->getCurrentTimeInUs();
        QTest::qWait(700);
        QCOMPARE(c0->write(2, &byte, 1, Std, 0), 0);
        const Frame after = readFrame(c1);
        const qint64 nowAfter = c1->getCurrentTimeInUs();
        QCOMPARE(after.result, 0);
        QVERIFY2(before.deviceTime > 0xFFF00000ll, qPrintable(QString::number(before.deviceTime)));
        QVERIFY2(after.deviceTime < 1000000, qPrintable(QString::number(after.deviceTime)));
        const qint64 step = after.time - before.time;
        QVERIFY2(step >= 690000 && step < 2000000, qPrintable(QString::number(step)));
        QVERIFY2(nowAfter - nowBefore >= 690000 && nowAfter - nowBefore < 2000000,
                 qPrintable(QString::number(nowAfter - nowBefore)));
        QVERIFY(c1->close());
        QCOMPARE(c1->getCurrentTimeInUs(), -1);
        QCOMPARE(c1->getLastErrorString(), QStringLiteral("CAN channel not open"));
    }

    // After a drift reset on a device that has run for a while (10 s), the
    // device clock keeps running on the project clock, also once frames were
    // read: the initial adjust is taken off once.
    void currentTimeAfterADriftReset()
    {
        KyCANChannel* c0 = m_driver->getChannel(0);
        KyCANChannel* c1 = m_driver->getChannel(1);
        QVERIFY(c0->open(0) && c1->open(0) && c0->busOn() && c1->busOn());
        m_fake.setClock(10000000);
        const KyReference<KyTimerBase> clock(new KyTimer);
        QVERIFY(c1->adjustTimeDrift(true));
        c1->synchToTimer(clock.data());
        const quint8 byte = 1;
        QCOMPARE(c0->write(1, &byte, 1, Std, 0), 0);
        QCOMPARE(readFrame(c1).result, 0);
        const qint64 first = c1->getCurrentTimeInUs();
        QTest::qWait(300);
        const qint64 second = c1->getCurrentTimeInUs();
        const qint64 project = clock->elapsedInUs();
        QVERIFY2(second - first >= 290000 && second - first < 2000000, qPrintable(QString::number(second - first)));
        // On the project clock: what the clock read a moment later, within
        // what a loaded machine makes of that moment.
        QVERIFY2(qAbs(project - second) < 200000, qPrintable(QStringLiteral("%1 %2").arg(second).arg(project)));
        QVERIFY(c0->close() && c1->close());
    }

    // An enumeration while a channel is open is refused and runs once at
    // the last close, announced by the driver and the factory; the next
    // close announces nothing.
    void deferredEnumeration()
    {
        KyCANChannel* c0 = m_driver->getChannel(0);
        KyCANChannel* c1 = m_driver->getChannel(1);
        QSignalSpy enumerated(m_driver, SIGNAL(channelsEnumerated()));
        QSignalSpy updated(KyCANDriverFactory::instance(), &KyCANDriverFactory::channelListUpdated);
        QVERIFY(c0->open(0) && c1->open(0));
        m_fake.addChannel("Kvaser Plugged Channel 2", 2, 1, 3, 3, 0, 1);
        const QByteArray busy =
            "KyKvaserCANDriver::enumerateDevicesUnlocked: can't enumerate CAN devices now, driver is busy";
        QTest::ignoreMessage(QtWarningMsg, busy.constData());
        QVERIFY(!m_driver->enumerateDevices());
        QTest::ignoreMessage(QtWarningMsg, busy.constData());
        KyCANDriverFactory::instance()->onDeviceAddedRemoved();
        QCOMPARE(enumerated.size(), 2);
        QCOMPARE(m_driver->getChannelCount(), 2);
        const int unloads = m_fake.callCount("canUnloadLibrary");
        QVERIFY(c0->close());
        QCOMPARE(enumerated.size(), 2);
        // The last close on a worker thread: the list changes on the
        // driver's thread.
        std::thread([&] { QVERIFY(c1->close()); }).join();
        QCOMPARE(m_driver->getChannelCount(), 2);
        QTRY_COMPARE(enumerated.size(), 3);
        QCOMPARE(m_driver->getChannelCount(), 3);
        QCOMPARE(updated.size(), 1);
        QCOMPARE(m_fake.callCount("canUnloadLibrary"), unloads + 1);
        QVERIFY(c0->open(0));
        QVERIFY(c0->close());
        QCoreApplication::processEvents();
        QCOMPARE(enumerated.size(), 3);
        QCOMPARE(updated.size(), 1);
        // The LIN driver's references defer it the same way (by name).
        QVERIFY(QMetaObject::invokeMethod(m_driver, "driverRef"));
        QTest::ignoreMessage(QtWarningMsg, busy.constData());
        QVERIFY(!m_driver->enumerateDevices());
        QVERIFY(QMetaObject::invokeMethod(m_driver, "driverUnref"));
        QCOMPARE(enumerated.size(), 5);
        QCOMPARE(updated.size(), 2);
    }

    // A channel that left the list at re-enumeration takes its error texts
    // along when its last holder lets it go, also the texts of threads that
    // outlive it (here the test's thread).
    void errorTextsGoWithTheChannel()
    {
        m_fake.addChannel("Kvaser Plugged Channel 2", 2, 1, 3, 3, 0, 1);
        QVERIFY(m_driver->enumerateDevices());
        const int before = KyThreadErrorText::storedCount();
        KyReference<KyCANChannel> c(m_driver->getChannel(2));
        QVERIFY(!c->close());
        QCOMPARE(KyThreadErrorText::storedCount(), before + 1);
        m_fake.truncateChannels(2);
        QVERIFY(m_driver->enumerateDevices());
        std::thread([&c] { c.reset(); }).join();
        QCOMPARE(KyThreadErrorText::storedCount(), before);
    }

    // Without the library the driver says once that CANlib is not
    // installed; a library that lacks an entry point is named as such.
    // Either way no channels are listed.
    void notInstalled_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("said");
        QTest::newRow("missing") << "/nonexistent/libcanlib.so"
                                 << "Kvaser CANlib is not installed, no Kvaser channels: /nonexistent/libcanlib.so";
        QTest::newRow("no entry point")
            << "libz.so.1" << "Kvaser CANlib libz.so.1 lacks the entry point canInitializeLibrary, no Kvaser channels";
    }

    void notInstalled()
    {
        QFETCH(QString, library);
        QFETCH(QString, said);
        int exitCode = 0;
        const QString out = KyTestChildRun::run(QStringLiteral("notInstalledChild"),
                                                {{QStringLiteral("PELKORA_CANLIB"), library}}, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(out));
        QCOMPARE(out.count(said), 1);
        QCOMPARE(out.count(QStringLiteral("Kvaser CANlib")), 1);
    }

    void notInstalledChild()
    {
        if (!KyTestChildRun::isChild())
            QSKIP("runs in the child process of notInstalled");
        KyCANDriver* driver = nullptr;
        for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
            if (d->getName() == QLatin1String("kvaser-can-driver"))
                driver = d;
        }
        QVERIFY(driver);
        QCOMPARE(driver->getChannelCount(), 0);
        QVERIFY(!driver->enumerateDevices());
        KyCANDriverFactory::instance()->onDeviceAddedRemoved();
        QCOMPARE(driver->getChannelCount(), 0);
        int count = -1;
        QVERIFY(QMetaObject::invokeMethod(driver, "getKvaserChannelCount", Q_RETURN_ARG(int, count)));
        QCOMPARE(count, 0);
    }

#ifdef KY_HAVE_PYTHON
    // python-can's kvaser interface on channel 1, this driver on channel 0:
    // classic and FD frames both ways; its constant tables equal ours.
    void pythonCanBothWays()
    {
        if (!Py_IsInitialized())
            Py_InitializeEx(0);
        using K = KyKvaserCanlib;
        const QString constants = QStringLiteral(
            "import can.interfaces.kvaser.constants as c\n"
            "ours = dict(canERR_NOMSG=%1, canERR_TIMEOUT=%2, canERR_TXBUFOFL=%3, canERR_NOT_IMPLEMENTED=%4,\n"
            "  canOPEN_ACCEPT_VIRTUAL=%5, canOPEN_CAN_FD=%6, canOPEN_CAN_FD_NONISO=%7,\n"
            "  canIOCTL_SET_TIMER_SCALE=%8, canIOCTL_SET_TXACK=%9, canCHANNELDATA_CHANNEL_CAP=%10,\n"
            "  canCHANNELDATA_CARD_SERIAL_NO=%11, canCHANNELDATA_CARD_UPC_NO=%12, canCHANNELDATA_CHANNEL_NAME=%13,\n"
            "  canCHANNELDATA_TRANS_TYPE=%14, canFDMSG_FDF=%15, canFDMSG_BRS=%16, canFDMSG_ESI=%17,\n"
            "  canTRANSCEIVER_TYPE_LIN=%18, canBITRATE_1M=%19, canBITRATE_500K=%20, canBITRATE_250K=%21,\n"
            "  canBITRATE_125K=%22, canBITRATE_100K=%23, canBITRATE_62K=%24, canBITRATE_50K=%25, canBITRATE_83K=%26,\n"
            "  canBITRATE_10K=%27, canFD_BITRATE_500K_80P=%28, canFD_BITRATE_1M_80P=%29, canFD_BITRATE_2M_80P=%30,\n"
            "  canFD_BITRATE_4M_80P=%31, canFD_BITRATE_8M_60P=%32)\n"
            "bad = {k: (v, getattr(c, k)) for k, v in ours.items() if getattr(c, k) != v}\n"
            "assert not bad, bad\n")
            .arg(K::NoMsg).arg(K::Timeout).arg(K::TxBufferOverflow).arg(K::NotImplemented)
            .arg(K::OpenAcceptVirtual).arg(K::OpenCanFd).arg(K::OpenCanFdNonIso)
            .arg(K::IoCtlSetTimerScale).arg(K::IoCtlSetTxAck).arg(K::DataCapabilities)
            .arg(K::DataCardSerialNo).arg(K::DataCardUpcNo).arg(K::DataChannelName)
            .arg(K::DataTransceiverType).arg(K::MsgFdf).arg(K::MsgBrs).arg(K::MsgEsi)
            .arg(K::TransceiverLin).arg(K::Bitrate1M).arg(K::Bitrate500K).arg(K::Bitrate250K)
            .arg(K::Bitrate125K).arg(K::Bitrate100K).arg(K::Bitrate62K).arg(K::Bitrate50K).arg(K::Bitrate83K)
            .arg(K::Bitrate10K).arg(K::FdBitrate500K80P).arg(K::FdBitrate1M80P).arg(K::FdBitrate2M80P)
            .arg(K::FdBitrate4M80P).arg(K::FdBitrate8M60P);
        QCOMPARE(PyRun_SimpleString(constants.toUtf8().constData()), 0);

        KyCANChannel* c0 = m_driver->getChannel(0);
        QVERIFY(c0->open(Fd) && c0->busOn());
        QCOMPARE(PyRun_SimpleString(
                     "import can, time\n"
                     "bus = can.Bus(interface='kvaser', channel=1, bitrate=500000, fd=True, data_bitrate=2000000)\n"
                     "bus.send(can.Message(arbitration_id=0x321, data=bytes(range(8)), is_extended_id=False))\n"
                     "bus.send(can.Message(arbitration_id=0x1ABCDE, data=bytes(range(24)), is_extended_id=True,\n"
                     "                     is_fd=True, bitrate_switch=True))\n"
                     "def expect(id, data, fd):\n"
                     "    m = bus.recv(2.0)\n"
                     "    assert m is not None and m.arbitration_id == id, (hex(id), m)\n"
                     "    assert bytes(m.data) == data and m.is_fd == fd, m\n"
                     // python-can reads on a handle of its own beside the one
                     // it writes on, with local transmit echo off on the
                     // reading handle: its own frames never come back.
                     "assert bus.recv(0.2) is None\n"),
                 0);
        const Frame classic = readFrame(c0, 1000);
        QCOMPARE(classic.result, 0);
        QCOMPARE(classic.id, 0x321u);
        QCOMPARE(classic.flags, Std);
        QCOMPARE(classic.data, QByteArray::fromHex("0001020304050607"));
        const Frame fd = readFrame(c0, 1000);
        QCOMPARE(fd.result, 0);
        QCOMPARE(fd.id, 0x1ABCDEu);
        QCOMPARE(fd.flags, Ext | Fd | Brs);
        QCOMPARE(fd.length, 24u);

        const quint8 bytes[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
        QCOMPARE(c0->write(0x55, bytes, 5, Std, 0), 0);
        QCOMPARE(c0->write(0x1555555, bytes, 16, Ext | Fd, 0), 0);
        QCOMPARE(PyRun_SimpleString("expect(0x55, bytes([9, 8, 7, 6, 5]), False)\n"
                                    "expect(0x1555555, bytes([9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6]), True)\n"
                                    "bus.shutdown()\n"),
                 0);
    }
#endif

private:
    Fake m_fake{};
    KyCANDriver* m_driver = nullptr;
};

QTEST_MAIN(TestKyKvaserCAN)
#include "tst_kykvasercan.moc"
