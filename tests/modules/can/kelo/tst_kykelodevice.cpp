#include <QtTest/QtTest>

#include "kytestchildrun.h"

#include "fakekelo.h"
#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kykelorecord.h"
#include "kylinchannel.h"
#include "kylindriver.h"
#include "kylindriverfactory.h"
#include "kyreference.h"
#include "kyusbcontext.h"

#include <dlfcn.h>

#include <thread>

// The Kelo interface protocol under faults and other device sets: each test
// gives the simulated interfaces a new configuration and lets the driver
// (the kelocan plug-in, through the factory) enumerate again.

namespace {

constexpr quint32 Std = 0x2;

struct Fake
{
    decltype(&fake_kelo_reset) reset;
    decltype(&fake_kelo_set_fault) setFault;
    decltype(&fake_kelo_put_record) putRecord;
    decltype(&fake_kelo_command_count) commandCount;
    decltype(&fake_kelo_out_transfers) outTransfers;
    decltype(&fake_kelo_open_handles) openHandles;
    decltype(&fake_kelo_release_out) releaseOut;
};

template <typename F>
void resolve(void* lib, const char* name, F& f)
{
    f = reinterpret_cast<F>(dlsym(lib, name));
    QVERIFY2(f, name);
}

KyCANDriver* keloDriver()
{
    for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList())
        if (d->getName() == QLatin1String("kelo-can-driver"))
            return d;
    return nullptr;
}

KyLINDriver* keloLinDriver()
{
    for (KyLINDriver* d : KyLINDriverFactory::instance()->getDriverList())
        if (d->getName() == QLatin1String("kelo-lin-driver"))
            return d;
    return nullptr;
}

} // namespace

class TestKyKeloDevice : public QObject
{
    Q_OBJECT
private:
    Fake m_fake{};
    KyCANDriver* m_driver = nullptr;

    // New simulated interfaces; the driver enumerates them.
    void useDevices(const char* config)
    {
        m_fake.reset(config);
        m_driver->enumerateDevices();
    }

private slots:
    void initTestCase()
    {
        if (KyTestChildRun::isChild())
            return; // only listChild runs
        const QByteArray path = qgetenv("PELKORA_KELO_USB_BACKEND");
        void* lib = dlopen(path.constData(), RTLD_NOW);
        QVERIFY2(lib, dlerror());
        resolve(lib, "fake_kelo_reset", m_fake.reset);
        resolve(lib, "fake_kelo_set_fault", m_fake.setFault);
        resolve(lib, "fake_kelo_put_record", m_fake.putRecord);
        resolve(lib, "fake_kelo_command_count", m_fake.commandCount);
        resolve(lib, "fake_kelo_out_transfers", m_fake.outTransfers);
        resolve(lib, "fake_kelo_open_handles", m_fake.openHandles);
        resolve(lib, "fake_kelo_release_out", m_fake.releaseOut);
        m_driver = keloDriver();
        QVERIFY(m_driver);
    }

    void sharedContextExitedOnce()
    {
        auto contexts = reinterpret_cast<int (*)()>(
                dlsym(dlopen(qgetenv("PELKORA_KELO_USB_BACKEND").constData(), RTLD_NOW), "fake_kelo_context_count"));
        QVERIFY(contexts);
        const int before = contexts();
        {
            KyUSBContext owner;
            QCOMPARE(contexts(), before + 1);
            {
                KyUSBContext shared(&owner);
                QCOMPARE(shared.getUSBContext(), owner.getUSBContext());
            }
            QCOMPARE(contexts(), before + 1); // a sharing object never exits it
        }
        QCOMPARE(contexts(), before);
    }

    void oldFirmwareRefused()
    {
        useDevices("device product=21 serial=5 fw=0x10023");
        KyReference<KyCANChannel> c(m_driver->getChannel(0));
        QVERIFY(c);
        QVERIFY(!c->open(0));
        QCOMPARE(c->getLastErrorString(),
                 QStringLiteral("Firmware version (1.0.23) not supported, please update the Kelo Tetrado firmware "
                                "version 1.0.24 or later"));
        QCOMPARE(m_fake.openHandles(0), 0); // closed again
    }

    void openTwiceCloseOnce()
    {
        useDevices("device product=21 serial=6");
        KyReference<KyCANChannel> a(m_driver->getChannel(0)), b(m_driver->getChannel(1));
        QVERIFY(a->open(0));
        QVERIFY(b->open(0));
        QCOMPARE(m_fake.openHandles(0), 1);
        const int stops = m_fake.commandCount(0, KyKelo::CmdStopClock);
        a->close();
        QCOMPARE(m_fake.openHandles(0), 1);
        QCOMPARE(m_fake.commandCount(0, KyKelo::CmdStopClock), stops);
        b->close();
        QCOMPARE(m_fake.openHandles(0), 0);
        QCOMPARE(m_fake.commandCount(0, KyKelo::CmdStopClock), stops + 1);
    }

    void missingReply_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("no reply") << "noreply";
        QTest::newRow("reply after the wait") << "latereply";
    }
    void missingReply()
    {
        QFETCH(QString, fault);
        useDevices(fault == QLatin1String("noreply") ? "device product=21 serial=7 latems=3000"
                                                     : "device product=21 serial=17 latems=3000");
        KyReference<KyCANChannel> c(m_driver->getChannel(0));
        QVERIFY(c->open(0));
        m_fake.setFault(0, fault.toLatin1().constData(), KyKelo::CmdCanBusOn);
        // A reply for another command type does not answer bus on.
        KyKelo::Record other = KyKelo::command(KyKelo::Reply);
        other.b[2] = KyKelo::CmdCanBusOff;
        m_fake.putRecord(0, other.b);
        QElapsedTimer t;
        t.start();
        QVERIFY(!c->busOn());
        QVERIFY(t.elapsed() >= 2400);
        QCOMPARE(c->getLastErrorString(), QStringLiteral("Timeout waiting for reply"));
        m_fake.setFault(0, fault.toLatin1().constData(), -1);
        if (fault == QLatin1String("latereply"))
            QTest::qWait(700); // the late reply arrives and is dropped
        // The next command gets its own reply.
        QVERIFY(c->busOff());
        QVERIFY(c->busOn());
        c->close();
    }

    void outBufferFull()
    {
        // 300 outstanding allowed, so only the OUT double buffer limits.
        useDevices("device product=21 serial=8 maxout=300");
        KyReference<KyCANChannel> a(m_driver->getChannel(0));
        QVERIFY(a->open(0));
        QVERIFY(a->busOn());
        m_fake.setFault(0, "stallout", 1);
        m_fake.setFault(0, "noack", 1);
        const int transfers = m_fake.outTransfers(0);
        const quint8 d[8] = {};
        // One record in flight, 127 waiting in the other buffer.
        for (int i = 0; i < 128; ++i)
            QCOMPARE(int(a->write(quint32(i), d, 8, Std, 0)), 0);
        QCOMPARE(m_fake.outTransfers(0), transfers + 1);
        QCOMPARE(int(a->write(200, d, 8, Std, 0)), -4);
        QCOMPARE(a->getLastErrorString(), QStringLiteral("Timeout, TX buffer overflow"));
        // With time to wait, the write goes once the stalled transfer ends.
        std::thread release([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            m_fake.releaseOut(0);
        });
        QElapsedTimer t;
        t.start();
        QCOMPARE(int(a->write(201, d, 8, Std, 2000)), 0);
        release.join();
        QVERIFY(t.elapsed() >= 80);
        // The 127 waiting records left in one transfer.
        QTRY_VERIFY(m_fake.outTransfers(0) >= transfers + 2);
        m_fake.setFault(0, "noack", 0);
        a->close();
    }

    void linRouting_data()
    {
        QTest::addColumn<int>("linChannels");
        QTest::addColumn<bool>("routed");
        QTest::newRow("one LIN channel") << 1 << false;
        QTest::newRow("two LIN channels") << 2 << true;
        QTest::newRow("three LIN channels") << 3 << false;
    }
    void linRouting()
    {
        QFETCH(int, linChannels);
        QFETCH(bool, routed);
        useDevices(QStringLiteral("device product=21 serial=%1 lin=%2")
                           .arg(90 + linChannels)
                           .arg(linChannels)
                           .toLatin1()
                           .constData());
        KyLINDriver* lin = keloLinDriver();
        QVERIFY(lin);
        QCOMPARE(lin->getChannelCount(), linChannels);
        // The last list entry is the interface's LIN channel 0.
        KyReference<KyLINChannel> c(lin->getChannel(linChannels - 1));
        QVERIFY(c->open(false));
        KyKelo::Record frame = KyKelo::command(KyKelo::LinFrame);
        frame.b[3] = 0x04; // no data
        frame.b[4] = KyKelo::linProtectedId(0x3C);
        frame.b[31] = 0;
        m_fake.putRecord(0, frame.b);
        quint32 id = 0, length = 0, flags = 0;
        quint8 data[8];
        qint64 time = 0;
        QCOMPARE(c->read(id, data, length, flags, time, 200), routed ? 0 : -1);
        if (routed) {
            QCOMPARE(id, 0x3Cu);
            QCOMPARE(flags, 0x04u); // no checksum test without data
        }
        c->close();
    }

    void linSendTimeout()
    {
        useDevices("device product=21 serial=10 lin=2");
        KyLINDriver* lin = keloLinDriver();
        KyReference<KyLINChannel> master(lin->getChannel(0));
        QVERIFY(master->open(true));
        QVERIFY(master->busOn());
        const quint8 d[1] = {1};
        m_fake.setFault(0, "nolindone", 1);
        QCOMPARE(master->write(1, d, 1, 0, 200), 0); // pending until its done record
        QElapsedTimer t;
        t.start();
        QCOMPARE(master->write(2, d, 1, 0, 150), -1);
        QVERIFY(t.elapsed() >= 130);
        QCOMPARE(master->requestFrame(3), -1); // waits 100 ms
        m_fake.setFault(0, "nolindone", 0);
        master->close();
        // A fresh open has nothing pending.
        QVERIFY(master->open(true));
        QVERIFY(master->busOn());
        QCOMPARE(master->write(4, d, 1, 0, 0), 0);
        master->close();
    }

    void lastInterfaceRemoved()
    {
        useDevices("device product=21 serial=11");
        QVERIFY(keloLinDriver());
        QSignalSpy linUpdated(KyLINDriverFactory::instance(), &KyLINDriverFactory::channelListUpdated);
        m_fake.reset("");
        QVERIFY(m_driver->enumerateDevices());
        QCOMPARE(m_driver->getChannelCount(), 0);
        QVERIFY(!keloLinDriver());
        QTRY_VERIFY(linUpdated.count() >= 1);
    }

    void childProcessUsesTheConfigurationFile_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("expected");
        QTest::newRow("simulated Monado") << QString::fromLocal8Bit(qgetenv("PELKORA_KELO_USB_BACKEND"))
                                          << "Kelo Monado Ch1 (77)";
        QTest::newRow("backend missing") << "/nonexistent/libnothing.so" << "no Kelo channels";
    }
    void childProcessUsesTheConfigurationFile()
    {
        QFETCH(QString, backend);
        QFETCH(QString, expected);
        QTemporaryFile config;
        QVERIFY(config.open());
        config.write("device product=20 serial=77 can=1 lin=0\n");
        config.close();
        int exitCode = 0;
        const QString out = KyTestChildRun::run(QStringLiteral("listChild"),
                                                {{QStringLiteral("PELKORA_KELO_FAKE_CONFIG"), config.fileName()},
                                                 {QStringLiteral("PELKORA_KELO_USB_BACKEND"), backend}},
                                                &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("CHANNELS: ") + expected), qPrintable(out));
    }
    void listChild()
    {
        if (!KyTestChildRun::isChild())
            QSKIP("runs in the child process of childProcessUsesTheConfigurationFile");
        KyCANDriver* d = keloDriver();
        QVERIFY(d);
        QStringList names;
        for (int i = 0; i < d->getChannelCount(); ++i)
            names << d->getChannelName(i);
        qInfo().noquote() << "CHANNELS:" << (names.isEmpty() ? QStringLiteral("no Kelo channels") : names.join(','));
    }
};

QTEST_MAIN(TestKyKeloDevice)
#include "tst_kykelodevice.moc"
