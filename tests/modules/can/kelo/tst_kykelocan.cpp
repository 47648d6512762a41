#include <QtTest/QtTest>

#include "fakekelo.h"
#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kylinchannel.h"
#include "kylindriver.h"
#include "kylindriverfactory.h"
#include "kykelorecord.h"
#include "kyreference.h"
#include "kytimer.h"

#include <dlfcn.h>

#include <atomic>
#include <thread>

// The Kelo CAN driver as the program sees it: the kelocan plug-in loaded by
// the CAN driver factory, over the simulated interfaces of libfakekelo
// (PELKORA_KELO_USB_BACKEND). The control calls come from the same library
// the driver loaded, so both see the same interfaces.

namespace {

constexpr quint32 Std = 0x2, Ext = 0x4, Echo = 0x40, ErrorFrame = 0x10020, Fd = 0x80000, Brs = 0x100000;

// Slot 0: Tetrado (4 CAN, 2 LIN); slot 1: Monado (1 CAN); slot 2 has an
// unknown product id, slot 3 another vendor: both are ignored.
const char* const Devices = "device product=21 serial=1000 can=4 lin=2 clockms=5\n"
                            "device product=20 serial=2000 can=1 lin=0\n"
                            "device product=23 serial=3000\n"
                            "device vendor=0x1234 product=21 serial=4000\n";

struct Fake
{
    decltype(&fake_kelo_reset) reset;
    decltype(&fake_kelo_set_fault) setFault;
    decltype(&fake_kelo_unplug) unplug;
    decltype(&fake_kelo_replug) replug;
    decltype(&fake_kelo_put_record) putRecord;
    decltype(&fake_kelo_last_command) lastCommand;
    decltype(&fake_kelo_clock_records) clockRecords;
    decltype(&fake_kelo_open_handles) openHandles;
    decltype(&fake_kelo_device_time_us) deviceTimeUs;
};

template <typename F>
void resolve(void* lib, const char* name, F& f)
{
    f = reinterpret_cast<F>(dlsym(lib, name));
    QVERIFY2(f, name);
}

struct Frame
{
    int result = -99;
    quint32 id = 0, length = 0, flags = 0;
    QByteArray data;
    qint64 deviceTime = 0, time = 0;
};

Frame readFrame(KyCANChannel* channel, int timeoutInMs = 500, qint64 deviceTimeBefore = 0)
{
    Frame f;
    f.deviceTime = deviceTimeBefore;
    quint8 data[64] = {};
    f.result = channel->read(f.id, data, f.length, f.flags, f.deviceTime, f.time, timeoutInMs);
    if (f.result == 0)
        f.data = QByteArray(reinterpret_cast<const char*>(data), int(qMin(f.length, 64u)));
    return f;
}

QByteArray pattern(int n)
{
    QByteArray b(n, 0);
    for (int i = 0; i < n; ++i)
        b[i] = char(0xA0 + i);
    return b;
}

} // namespace

class TestKyKeloCAN : public QObject
{
    Q_OBJECT
private:
    Fake m_fake{};
    KyCANDriver* m_driver = nullptr;

    KyLINDriver* linDriver()
    {
        for (KyLINDriver* d : KyLINDriverFactory::instance()->getDriverList())
            if (d->getName() == QLatin1String("kelo-lin-driver"))
                return d;
        return nullptr;
    }
    QList<KyReference<KyCANChannel>> keloChannels()
    {
        QList<KyReference<KyCANChannel>> list;
        for (int i = 0; i < m_driver->getChannelCount(); ++i)
            list << KyReference<KyCANChannel>(m_driver->getChannel(i));
        return list;
    }
    // Opens a and b (flags), sets 500 kbit/s and goes on bus.
    void openPair(KyCANChannel* a, KyCANChannel* b, quint32 flags)
    {
        for (KyCANChannel* c : {a, b}) {
            QVERIFY2(c->open(flags), qPrintable(c->getLastErrorString()));
            QVERIFY2(c->setBusParameters(500000, 75, 1), qPrintable(c->getLastErrorString()));
            if (flags & Fd)
                QVERIFY2(c->setBusParametersFd(2000000, 80, 1), qPrintable(c->getLastErrorString()));
            QVERIFY(c->busOn());
        }
    }

private slots:
    void initTestCase()
    {
        const QByteArray path = qgetenv("PELKORA_KELO_USB_BACKEND");
        QVERIFY2(!path.isEmpty(), "PELKORA_KELO_USB_BACKEND not set");
        void* lib = dlopen(path.constData(), RTLD_NOW);
        QVERIFY2(lib, dlerror());
        resolve(lib, "fake_kelo_reset", m_fake.reset);
        resolve(lib, "fake_kelo_set_fault", m_fake.setFault);
        resolve(lib, "fake_kelo_unplug", m_fake.unplug);
        resolve(lib, "fake_kelo_replug", m_fake.replug);
        resolve(lib, "fake_kelo_put_record", m_fake.putRecord);
        resolve(lib, "fake_kelo_last_command", m_fake.lastCommand);
        resolve(lib, "fake_kelo_clock_records", m_fake.clockRecords);
        resolve(lib, "fake_kelo_open_handles", m_fake.openHandles);
        resolve(lib, "fake_kelo_device_time_us", m_fake.deviceTimeUs);
        m_fake.reset(Devices);
        for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList())
            if (d->getName() == QLatin1String("kelo-can-driver"))
                m_driver = d;
        QVERIFY2(m_driver, "kelocan plug-in not loaded");
    }

    void channelsHeadTheList()
    {
        QCOMPARE(m_driver->getDriverDescription(), QStringLiteral("Drevant Kelo USB CAN interface driver"));
        QCOMPARE(m_driver->getChannelCount(), 5);
        const auto all = KyCANDriverFactory::instance()->getChannelList();
        QStringList names;
        for (int i = 0; i < 5 && i < all.size(); ++i)
            names << all.at(i)->getObjectText();
        QCOMPARE(names, QStringList({"Kelo Tetrado Ch1 (1000)", "Kelo Tetrado Ch2 (1000)", "Kelo Tetrado Ch3 (1000)",
                                     "Kelo Tetrado Ch4 (1000)", "Kelo Monado Ch1 (2000)"}));
        QCOMPARE(m_driver->getChannelName(4), QStringLiteral("Kelo Monado Ch1 (2000)"));
        QVERIFY(m_driver->getChannel(5) == nullptr);
        QVERIFY(m_driver->getChannelName(-1).isEmpty());
        QCOMPARE(all.at(0)->getCapabilities(), 0x1800D7u);
        QCOMPARE(all.at(1)->getSerialNumber(), quint64(1 + 1000 * 256));
        // Enumeration closed every interface again.
        QCOMPARE(m_fake.openHandles(0), 0);
    }

    void openRules()
    {
        KyReference<KyCANChannel> ch0(m_driver->getChannel(0));
        QVERIFY(!ch0->open(0x80000000u));
        QCOMPARE(ch0->getLastErrorString(), QStringLiteral("Shared mode not supported on this CAN channel"));
        QVERIFY(ch0->open(0));
        QVERIFY(!ch0->open(0));
        QCOMPARE(ch0->getLastErrorString(), QStringLiteral("CAN Channel 0 is already open"));
        QVERIFY(ch0->busOn()); // the first open stands
        QCOMPARE(m_fake.openHandles(0), 1);
        QVERIFY(ch0->close());
        QCOMPARE(m_fake.openHandles(0), 0);
        QVERIFY(ch0->close());
        QCOMPARE(ch0->getLastErrorString(), QStringLiteral("CAN Channel 0 is not open"));
        QCOMPARE(int(ch0->write(1, nullptr, 0, Std, 10)), -4);
    }

    void bitTimingRecords()
    {
        KyReference<KyCANChannel> ch0(m_driver->getChannel(0));
        QVERIFY(ch0->open(Fd));
        QVERIFY(ch0->setBusParameters(500000, 75, 2));
        uint8_t r[32] = {};
        QVERIFY(m_fake.lastCommand(0, 0x07, r));
        QCOMPARE(QByteArray(reinterpret_cast<char*>(r + 2), 5).toHex(' '), QByteArray("00 13 01 00 01"));
        QVERIFY(ch0->setBusParametersFd(8000000, 80, 1));
        QVERIFY(m_fake.lastCommand(0, 0x2A, r));
        QCOMPARE(int(r[12] | (r[13] << 8)), 0x0103);
        QVERIFY(!ch0->setBusParametersFd(2500000, 80, 1));
        QCOMPARE(ch0->getLastErrorString(), QStringLiteral("Unsupported data-bitrate 2500000"));
        QVERIFY(!ch0->setBusParameters(500000, 75, 129));
        QCOMPARE(ch0->getLastErrorString(), QStringLiteral("ERROR: Invalid SJW 129, must be >= 1 and <= 128"));
        QVERIFY(!ch0->setDriverMode(8));
        QCOMPARE(ch0->getLastErrorString(), QStringLiteral("Unsupported OP-mode 8"));
        QVERIFY(ch0->setDriverMode(4));
        QVERIFY(m_fake.lastCommand(0, 0x2C, r));
        QCOMPARE(int(r[3]), 1); // normal in CAN FD mode
        ch0->close();
    }

    void classicLoopback()
    {
        KyReference<KyCANChannel> a(m_driver->getChannel(0)), b(m_driver->getChannel(1));
        openPair(a.data(), b.data(), 0);
        const QByteArray d = pattern(13);
        QCOMPARE(int(a->write(0x123, reinterpret_cast<const quint8*>(d.constData()), 8, Std, 100)), 0);
        QCOMPARE(int(a->write(0x1ABCDEF, reinterpret_cast<const quint8*>(d.constData()), 5, Ext, 100)), 0);
        QCOMPARE(int(a->write(0x5, nullptr, 0, 0, 100)), -3);
        Frame f = readFrame(b.data());
        QCOMPARE(f.result, 0);
        QCOMPARE(f.id, 0x123u);
        QCOMPARE(f.flags, Std);
        QCOMPARE(f.data, d.left(8));
        f = readFrame(b.data());
        QCOMPARE(f.id, 0x1ABCDEFu);
        QCOMPARE(f.flags, Ext);
        QCOMPARE(f.length, 5u);
        // The sender reads its own frames back once acknowledged.
        f = readFrame(a.data());
        QCOMPARE(f.result, 0);
        QCOMPARE(f.flags, Std | Echo);
        QCOMPARE(f.id, 0x123u);
        f = readFrame(a.data());
        QCOMPARE(f.flags, Ext | Echo);
        QCOMPARE(readFrame(b.data(), 20).result, -1);
        a->close();
        b->close();
    }

    // A channel off the bus sends nothing: its writes fail at once instead
    // of going out unacknowledged (CAN), or waiting for a transmit-done
    // record that never comes (LIN). A LIN frame of nine bytes is refused.
    void offBusWritesFail()
    {
        KyReference<KyCANChannel> a(m_driver->getChannel(0)), b(m_driver->getChannel(1));
        openPair(a.data(), b.data(), 0);
        const quint8 byte = 7;
        QVERIFY(a->busOff());
        QCOMPARE(int(a->write(0x10, &byte, 1, Std, 100)), -4);
        QCOMPARE(a->getLastErrorString(), QStringLiteral("CAN Channel 0 is not on bus"));
        QVERIFY(a->busOn());
        QCOMPARE(int(a->write(0x11, &byte, 1, Std, 100)), 0);
        Frame f = readFrame(b.data());
        QCOMPARE(f.result, 0);
        QCOMPARE(f.id, 0x11u); // the first frame is not on the bus
        QCOMPARE(readFrame(b.data(), 20).result, -1);
        a->close();
        b->close();

        KyLINDriver* lin = linDriver();
        QVERIFY(lin);
        KyReference<KyLINChannel> master(lin->getChannel(0)), slave(lin->getChannel(1));
        QVERIFY(master->open(true) && slave->open(false));
        QVERIFY(slave->busOn());
        QCOMPARE(master->write(0x10, &byte, 1, 0, 200), -4);
        QVERIFY2(master->getLastErrorString().endsWith(QLatin1String(" is not on bus")),
                 qPrintable(master->getLastErrorString()));
        QCOMPARE(master->requestFrame(0x10), -4);
        QVERIFY(master->busOn());
        // Nine bytes do not fit a LIN frame: refused, not cut to eight.
        const quint8 nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        QCOMPARE(master->write(0x11, nine, 9, 0, 200), -3);
        QCOMPARE(master->write(0x12, &byte, 1, 0, 200), 0);
        QCOMPARE(master->write(0x13, &byte, 1, 0, 200), 0); // the first one was reported done
        quint32 id = 0, length = 0, flags = 0;
        quint8 data[8] = {};
        qint64 time = 0;
        QCOMPARE(slave->read(id, data, length, flags, time, 500), 0);
        QCOMPARE(id, 0x12u);
        master->close();
        slave->close();
    }

    void fdLoopback_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("8") << 8;
        QTest::newRow("20: part 1 and 2 received") << 20;
        QTest::newRow("24") << 24;
        QTest::newRow("48") << 48;
        QTest::newRow("64: three records") << 64;
    }
    void fdLoopback()
    {
        QFETCH(int, length);
        KyReference<KyCANChannel> a(m_driver->getChannel(2)), b(m_driver->getChannel(3));
        openPair(a.data(), b.data(), Fd);
        const QByteArray d = pattern(length);
        QCOMPARE(int(b->write(0x7FF, reinterpret_cast<const quint8*>(d.constData()), quint32(length), Std | Fd | Brs,
                              100)),
                 0);
        QCOMPARE(int(b->write(0x7FF, reinterpret_cast<const quint8*>(d.constData()), 13, Std | Fd, 100)), -3);
        QVERIFY(b->getLastErrorString().startsWith(QLatin1String("Invalid parameter, allowed data length")));
        const Frame f = readFrame(a.data());
        QCOMPARE(f.result, 0);
        QCOMPARE(f.flags, Std | Fd | Brs);
        QCOMPARE(f.data.toHex(), d.toHex());
        const Frame echo = readFrame(b.data());
        QCOMPARE(echo.flags, Std | Fd | Brs | Echo);
        QCOMPARE(echo.data.toHex(), d.toHex());
        a->close();
        b->close();
    }

    void outstandingTransmissions()
    {
        KyReference<KyCANChannel> a(m_driver->getChannel(0)), b(m_driver->getChannel(1));
        openPair(a.data(), b.data(), 0);
        m_fake.setFault(0, "noack", 1);
        const quint8 d[8] = {};
        for (int i = 0; i < 31; ++i)
            QCOMPARE(int(a->write(quint32(i), d, 8, Std, 100)), 0);
        QElapsedTimer t;
        t.start();
        QCOMPARE(int(a->write(31, d, 8, Std, 60)), -1);
        QVERIFY(t.elapsed() >= 50);
        QCOMPARE(a->getLastErrorString(), QStringLiteral("Timeout request waiting for space in transmit buffer"));
        QCOMPARE(int(a->write(31, d, 8, Std, 0)), -2);
        QCOMPARE(a->getLastErrorString(), QStringLiteral("Transmit request buffer overflow"));
        m_fake.setFault(0, "noack", 0);
        a->close();
        b->close();
        // A fresh open starts with an empty pending table.
        openPair(a.data(), b.data(), 0);
        QCOMPARE(int(a->write(1, d, 8, Std, 0)), 0);
        a->close();
        b->close();
    }

    void ackRotation()
    {
        KyReference<KyCANChannel> a(m_driver->getChannel(0)), b(m_driver->getChannel(1));
        openPair(a.data(), b.data(), 0);
        m_fake.setFault(0, "noack", 1);
        const quint8 d[8] = {};
        for (quint32 id = 0x10; id < 0x13; ++id)
            QCOMPARE(int(a->write(id, d, 8, Std, 100)), 0);
        while (readFrame(b.data(), 50).result == 0) {
        }
        // Acknowledge the third (transaction id 2) first, then the first two.
        for (int tid : {2, 0, 1}) {
            KyKelo::Record ack = KyKelo::command(KyKelo::TxAck);
            ack.b[2] = uint8_t(tid);
            ack.b[13] = 0;
            m_fake.putRecord(0, ack.b);
        }
        QCOMPARE(readFrame(a.data()).id, 0x12u);
        QCOMPARE(readFrame(a.data()).id, 0x10u);
        QCOMPARE(readFrame(a.data()).id, 0x11u);
        m_fake.setFault(0, "noack", 0);
        a->close();
        b->close();
    }

    void errorFrameTakesItsRecordTime()
    {
        KyReference<KyCANChannel> b(m_driver->getChannel(1));
        QVERIFY(b->open(0));
        KyKelo::Record r = KyKelo::command(KyKelo::RxClassic);
        r.b[3] = 0x20 | 0x02;
        r.put32(8, 40u * 123456u); // ticks; the divisor is 40 ticks per µs
        r.b[21] = 1;
        m_fake.putRecord(0, r.b);
        // A channel byte past the interface's channels is ignored.
        KyKelo::Record stray = r;
        stray.b[21] = 4;
        m_fake.putRecord(1, stray.b);
        const Frame f = readFrame(b.data(), 500, 7000000);
        QCOMPARE(f.result, 0);
        QCOMPARE(f.flags & ErrorFrame, ErrorFrame);
        QCOMPARE(f.deviceTime, qint64(123456));
        b->close();
    }

    void clockRecordsUpdateDriftFromTheSixth()
    {
        KyReference<KyCANChannel> a(m_driver->getChannel(0));
        const int before = m_fake.clockRecords(0); // the clock runs from the open on
        QVERIFY(a->open(0));
        QVERIFY(a->adjustTimeDrift(true));
        // The driver's thread takes the records the device sent some time
        // after it sent them (on a loaded machine, later): the updates are
        // awaited, and then the device has sent at least as many records as
        // the driver took.
        const auto driftUpdates = [&a] {
            int updates = -1;
            return QMetaObject::invokeMethod(a.data(), "driftUpdates", Q_RETURN_ARG(int, updates)) ? updates : -1;
        };
        int updates = -1;
        QTRY_VERIFY_WITH_TIMEOUT((updates = driftUpdates()) >= 1, 5000);
        const int records = m_fake.clockRecords(0) - before;
        QVERIFY2(updates <= records - 5, qPrintable(QStringLiteral("%1 updates after %2 records")
                                                        .arg(updates)
                                                        .arg(records)));
        // The device clock reads as host-aligned microseconds.
        QVERIFY(a->getCurrentTimeInUs() > 0);
        a->close();
    }

    void linChannelsListed()
    {
        KyLINDriver* lin = linDriver();
        QVERIFY(lin);
        QCOMPARE(lin->getDriverDescription(), QStringLiteral("Kelo LIN interface driver"));
        // Only the Tetrado has LIN channels; its list starts with LIN channel 1.
        QCOMPARE(lin->getChannelCount(), 2);
        QCOMPARE(lin->getChannelName(0), QStringLiteral("Kelo Tetrado LIN1 (1000)"));
        QCOMPARE(lin->getChannelName(1), QStringLiteral("Kelo Tetrado LIN2 (1000)"));
        QVERIFY(!lin->enumerateDevices());
        QCOMPARE(lin->getChannelCount(), 2); // the list is kept
        KyReference<KyLINChannel> c(lin->getChannel(0));
        QCOMPARE(c->getCapabilities(), 178);
        QCOMPARE(c->getSerialNumber(), quint64(1000));
        QVERIFY(c->open(true));
        uint8_t r[32] = {};
        QVERIFY(m_fake.lastCommand(0, 0x18, r));
        QCOMPARE(int(r[2]), 1); // list entry 0 is LIN channel 1 of the interface
        QCOMPARE(int(r[4]), 1);
        QVERIFY(!c->setBitRate(0));
        QCOMPARE(c->getLastErrorString(), QStringLiteral("ERROR: Lin-Ch 1 auto-baud is only supported for LIN slaves"));
        QCOMPARE(c->sendWakeUp(1), -4);
        c->close();
    }

    void linMasterAndSlave_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<quint32>("slaveFlags");
        QTest::newRow("clean") << QString() << 0u;
        QTest::newRow("bad parity") << "badparity" << 0x21u;
        QTest::newRow("bad checksum") << "badchecksum" << 0x22u;
    }
    void linMasterAndSlave()
    {
        QFETCH(QString, fault);
        QFETCH(quint32, slaveFlags);
        KyLINDriver* lin = linDriver();
        QVERIFY(lin);
        QVERIFY(lin);
        KyReference<KyLINChannel> master(lin->getChannel(0)), slave(lin->getChannel(1));
        QVERIFY(master && slave);
        QVERIFY(master->open(true));
        QVERIFY(slave->open(false));
        QVERIFY(master->setBitRate(19200));
        QVERIFY(slave->setBitRate(0)); // automatic detection on a slave
        QVERIFY(master->busOn());
        QVERIFY(slave->busOn());
        if (!fault.isEmpty())
            m_fake.setFault(0, fault.toLatin1().constData(), 1);
        const quint8 d[3] = {0x11, 0x22, 0x33};
        QCOMPARE(master->write(0x10, d, 3, 0, 200), 0);
        quint32 id = 0, length = 0, flags = 0;
        quint8 data[8] = {};
        qint64 time = 0;
        QCOMPARE(slave->read(id, data, length, flags, time, 500), 0);
        QCOMPARE(id, 0x10u);
        QCOMPARE(length, 3u);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(data), 3), QByteArray("\x11\x22\x33"));
        QCOMPARE(flags, slaveFlags);
        if (!fault.isEmpty()) {
            // Automatic bit rate: every parity or checksum error restarts it.
            quint8 command[32];
            QVERIFY(m_fake.lastCommand(0, 0x2B, command));
            m_fake.setFault(0, fault.toLatin1().constData(), 0);
        }
        // The master reads its own frame back, checked with the classic sum.
        QCOMPARE(master->read(id, data, length, flags, time, 500), 0);
        QCOMPARE(flags, 0x40u | 0x2000u);
        // A header answered by the slave's stored response.
        const quint8 resp[2] = {0xAB, 0xCD};
        QVERIFY(slave->setResponse(0x21, resp, 2, 0));
        QCOMPARE(master->requestFrame(0x21), 0);
        QCOMPARE(master->read(id, data, length, flags, time, 500), 0);
        QCOMPARE(id, 0x21u);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(data), int(length)), QByteArray("\xAB\xCD"));
        QCOMPARE(flags, 0u);
        // No echo for a header.
        QCOMPARE(master->read(id, data, length, flags, time, 50), -1);
        master->close();
        slave->close();
    }

    // What a LIN record cannot carry (an identifier above 0x3F, more than 8
    // data bytes) is refused with the invalid-parameter result and text, and
    // nothing reaches the bus: no frame cut to fit, no response stored under
    // the identifier's low 6 bits.
    void linFramesThatDoNotFit_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<quint32>("id");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("text");
        const QString idText = QStringLiteral("Invalid parameter, LIN identifier 0x%1 does not fit 6 bits (at most 0x3f)");
        const QString lengthText = QStringLiteral("Invalid parameter, 12 data bytes: a LIN frame holds at most 8");
        QTest::newRow("master frame 0x45") << "write" << 0x45u << 2 << idText.arg("45");
        QTest::newRow("master frame of 12 bytes") << "write" << 0x05u << 12 << lengthText;
        QTest::newRow("header 0x52") << "header" << 0x52u << 0 << idText.arg("52");
        QTest::newRow("response for 0x52") << "response" << 0x52u << 2 << idText.arg("52");
        QTest::newRow("response of 12 bytes") << "response" << 0x12u << 12 << lengthText;
        QTest::newRow("clear response 0x52") << "clear" << 0x52u << 0 << idText.arg("52");
    }
    void linFramesThatDoNotFit()
    {
        QFETCH(QString, call);
        QFETCH(quint32, id);
        QFETCH(int, length);
        QFETCH(QString, text);
        KyLINDriver* lin = linDriver();
        QVERIFY(lin);
        KyReference<KyLINChannel> master(lin->getChannel(0)), slave(lin->getChannel(1));
        QVERIFY(master->open(true) && slave->open(false));
        QVERIFY(master->busOn() && slave->busOn());
        const QByteArray data = pattern(12);
        const auto* bytes = reinterpret_cast<const quint8*>(data.constData());
        // The slave answers 0x12 with two bytes of its own.
        const quint8 own[2] = {0x01, 0x02};
        QVERIFY(slave->setResponse(0x12, own, 2, 0));
        KyLINChannel* caller = master.data();
        if (call == QLatin1String("write")) {
            QCOMPARE(master->write(id, bytes, quint32(length), 0, 200), -3);
        } else if (call == QLatin1String("header")) {
            QCOMPARE(master->requestFrame(id), -3);
        } else if (call == QLatin1String("response")) {
            caller = slave.data();
            QVERIFY(!slave->setResponse(id, bytes, quint32(length), 0));
        } else {
            caller = slave.data();
            QVERIFY(!slave->clearResponse(id));
        }
        QCOMPARE(caller->getLastErrorString(), text);
        quint32 rid = 0, rlength = 0, flags = 0;
        quint8 got[8] = {};
        qint64 time = 0;
        // Nothing went out: the slave hears nothing.
        QCOMPARE(slave->read(rid, got, rlength, flags, time, 100), -1);
        // The stored response is still the slave's own.
        QCOMPARE(master->requestFrame(0x12), 0);
        QCOMPARE(master->read(rid, got, rlength, flags, time, 500), 0);
        QCOMPARE(rid, 0x12u);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(got), int(rlength)).toHex(), QByteArray("0102"));
        QCOMPARE(master->read(rid, got, rlength, flags, time, 50), -1);
        master->close();
        slave->close();
    }

    // After a drift reset on an interface that has run for a while, the
    // device clock keeps running on the project clock, also once frames were
    // read: the initial adjust is taken off once.
    void currentTimeAfterADriftReset()
    {
        QVERIFY(QTest::qWaitFor([this] { return m_fake.deviceTimeUs(0) > 1500000; }, 3000));
        KyReference<KyCANChannel> a(m_driver->getChannel(0)), b(m_driver->getChannel(1));
        openPair(a.data(), b.data(), 0);
        const KyReference<KyTimerBase> clock(new KyTimer);
        QVERIFY(b->adjustTimeDrift(true));
        b->synchToTimer(clock.data());
        const quint8 byte = 1;
        QCOMPARE(int(a->write(0x10, &byte, 1, Std, 100)), 0);
        QCOMPARE(readFrame(b.data()).result, 0);
        const qint64 first = b->getCurrentTimeInUs();
        QTest::qWait(300);
        const qint64 second = b->getCurrentTimeInUs();
        const qint64 project = clock->elapsedInUs();
        QVERIFY2(second - first >= 290000 && second - first < 2000000, qPrintable(QString::number(second - first)));
        QVERIFY2(qAbs(project - second) < 200000, qPrintable(QStringLiteral("%1 %2").arg(second).arg(project)));
        a->close();
        b->close();
    }

    void linOverrunMarksTheNextFrame()
    {
        KyLINDriver* lin = linDriver();
        QVERIFY(lin);
        KyReference<KyLINChannel> master(lin->getChannel(0)), slave(lin->getChannel(1));
        QVERIFY(master && slave);
        QVERIFY(master->open(true));
        QVERIFY(slave->open(false));
        QVERIFY(master->busOn());
        QVERIFY(slave->busOn());
        const quint8 d[1] = {0};
        for (quint32 i = 0; i < 34; ++i)
            QCOMPARE(master->write(i, d, 1, 0, 500), 0);
        QTest::qWait(100);
        quint32 id = 0, length = 0, flags = 0;
        quint8 data[8] = {};
        qint64 time = 0;
        QCOMPARE(slave->read(id, data, length, flags, time, 500), 0);
        QCOMPARE(id, 0u);
        QCOMPARE(flags & 0x400u, 0x400u);
        QCOMPARE(slave->read(id, data, length, flags, time, 500), 0);
        QCOMPARE(id, 1u);
        QCOMPARE(flags & 0x400u, 0u);
        master->close();
        slave->close();
    }

    // Interfaces whose clock records come every millisecond, enumerated
    // again and again: each new interface object reads its device info while
    // its USB event thread already handles clock records for the channels
    // being made.
    void enumerationWhileClockRecordsArrive()
    {
        // Another serial number: the interfaces of the list are replaced (and
        // again when the usual ones come back).
        m_fake.reset("device product=21 serial=1100 can=4 lin=2 clockms=0\n"); // as fast as it can
        for (int i = 0; i < 25; ++i) // about 0.2 s each; the old lists broke within a few
            m_driver->enumerateDevices();
        QCOMPARE(m_driver->getChannelCount(), 4);
        m_fake.reset(Devices);
        m_driver->enumerateDevices();
        QCOMPARE(m_driver->getChannelCount(), 5);
    }

    void busyDefersEnumeration()
    {
        QSignalSpy updated(KyCANDriverFactory::instance(), &KyCANDriverFactory::channelListUpdated);
        KyReference<KyCANChannel> before(m_driver->getChannel(0));
        QVERIFY(!m_driver->enumerateDevices()); // same interfaces: no change
        QCOMPARE(m_driver->getChannel(0), before.data());
        m_driver->driverRef();
        QVERIFY(!m_driver->enumerateDevices());
        m_driver->driverUnref();
        QTRY_COMPARE(updated.count(), 1);
        m_driver->driverRef();
        m_driver->driverUnref();
        QTest::qWait(50);
        QCOMPARE(updated.count(), 1);
    }

    void channelQueriesDuringEnumeration()
    {
        // Queries from another thread while enumeration replaces the list
        // (the Monado comes back with a new serial each round).
        std::atomic<bool> stop{false};
        std::atomic<int> queries{0};
        std::thread reader([&] {
            while (!stop.load()) {
                const int n = m_driver->getChannelCount();
                for (int i = 0; i <= n; ++i)
                    m_driver->getChannelName(i);
                queries.fetch_add(1);
            }
        });
        for (quint32 round = 0; round < 6; ++round) {
            m_fake.replug(1, 2100 + round);
            QVERIFY(m_driver->enumerateDevices());
            QCOMPARE(m_driver->getChannelName(4), QStringLiteral("Kelo Monado Ch1 (%1)").arg(2100 + round));
        }
        stop.store(true);
        reader.join();
        QVERIFY(queries.load() > 0);
        QCOMPARE(m_driver->getChannelCount(), 5);
    }

    // Last: the interface goes away.
    void unplugAndReplug()
    {
        KyReference<KyCANChannel> a(m_driver->getChannel(0)), b(m_driver->getChannel(1));
        QVERIFY(a && b);
        openPair(a.data(), b.data(), 0);
        m_fake.unplug(0);
        QTest::qWait(50);
        const quint8 d[8] = {};
        QCOMPARE(int(a->write(1, d, 8, Std, 100)), -4);
        QCOMPARE(a->getLastErrorString(), QStringLiteral("No such device (it may have been disconnected)."));
        QCOMPARE(readFrame(b.data(), 50).result, -1);
        m_driver->driverRef(); // a source holds the channels
        m_fake.replug(0, 1001);
        QVERIFY(!m_driver->enumerateDevices());
        a->close();
        b->close();
        m_driver->driverUnref(); // the refused enumeration runs now
        QCOMPARE(m_driver->getChannelCount(), 5);
        QCOMPARE(m_driver->getChannelName(0), QStringLiteral("Kelo Tetrado Ch1 (1001)"));
        QVERIFY(m_driver->getChannel(0) != a.data());
        // The old channel object stays usable by its holder: it fails.
        QVERIFY(!a->open(0));
        KyReference<KyCANChannel> fresh(m_driver->getChannel(0)), peer(m_driver->getChannel(1));
        openPair(fresh.data(), peer.data(), 0);
        QCOMPARE(int(fresh->write(2, d, 8, Std, 100)), 0);
        QCOMPARE(readFrame(peer.data()).id, 2u);
        fresh->close();
        peer->close();
    }
};

QTEST_MAIN(TestKyKeloCAN)
#include "tst_kykelocan.moc"
