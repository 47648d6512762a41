// The self-tests' shared stream and console helpers, and the firmware
// update's page count, in-process over the simulated Kelo interface.
#include "fakekelo.h"
#include "kyfirmwareimage.h"
#include "kyfirmwareupdate.h"
#include "kykelocandriver.h"
#include "kykeloflash.h"
#include "kykelousbdevice.h"
#include "kyselftestworkers.h"

#include <QtCore/QTemporaryFile>
#include <QtTest/QtTest>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

class TestKySelfTestWorkers : public QObject
{
    Q_OBJECT

private slots:
    void identifiers_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<uint>("mask");
        QTest::addColumn<uint>("next");
        QTest::newRow("standard") << 5u << 0x7FFu << 6u;
        QTest::newRow("standard wraps to 1") << 0x7FFu << 0x7FFu << 1u;
        QTest::newRow("extended wraps to 1") << 0x1FFFFFFFu << 0x1FFFFFFFu << 1u;
        QTest::newRow("mask 0: always 1") << 1u << 0u << 1u;
    }

    void identifiers()
    {
        QFETCH(uint, id);
        QFETCH(uint, mask);
        QFETCH(uint, next);
        QCOMPARE(uint(nextTestIdentifier(id, mask)), next);
        QCOMPARE(int(testDataByte(0x1FF, 3)), 0x02); // (id + i) mod 256
    }

    void throttle_data()
    {
        QTest::addColumn<int>("throttle");
        QTest::addColumn<int>("pauseUs");
        QTest::newRow("0") << 0 << 11400;
        QTest::newRow("19") << 19 << 81 * 114;
        QTest::newRow("20") << 20 << 80 * 72;
        QTest::newRow("45") << 45 << 55 * 62;
        QTest::newRow("50") << 50 << 50 * 42;
        QTest::newRow("100") << 100 << 0;
    }

    void throttle()
    {
        QFETCH(int, throttle);
        QFETCH(int, pauseUs);
        QCOMPARE(kvaserPauseUs(throttle), pauseUs);
    }

    void printAtCutsAt1023()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        std::fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        QVERIFY(dup2(file.handle(), STDOUT_FILENO) >= 0);
        const QByteArray longText(2000, 'x');
        printAt(0, 7, "%s", longText.constData());
        clearScreen();
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        ::close(saved);
        file.seek(0);
        const QByteArray out = file.readAll();
        QCOMPARE(out, "\x1b[7;0H\x1b[2K" + QByteArray(1023, 'x') + "\x1b[2J");
    }

    void hexData()
    {
        const uint8_t data[] = {0x00, 0xab, 0x0f};
        char out[32];
        formatHexData(out, sizeof out, data, 3);
        QCOMPARE(QByteArray(out), QByteArray("00 ab 0f"));
    }

    // An image whose only data is on page 0 programs one page in region 3 at
    // address 0 and finishes with the firmware code, region 3 and count 1.
    void onePageUpdate()
    {
        void* fake = dlopen(KY_FAKE_KELO, RTLD_NOW);
        QVERIFY(fake);
        auto lastCommand = reinterpret_cast<decltype(&fake_kelo_last_command)>(dlsym(fake, "fake_kelo_last_command"));
        auto commandCount = reinterpret_cast<decltype(&fake_kelo_command_count)>(dlsym(fake, "fake_kelo_command_count"));
        QVERIFY(lastCommand && commandCount);
        qputenv("KELOTOOL_RESTART_WAIT_MS", "0");
        KyFirmwareImage::instance().clear();
        KyFirmwareImage::instance().pages[0][5] = 0x42;
        auto* driver = new KyKeloCANDriver;
        {
            const KyKeloDeviceList devices = driver->getDeviceList();
            QCOMPARE(devices.size(), 1);
            // Start and finish need an open interface and send nothing otherwise.
            QVERIFY(!devices.first()->startFirmwareUpdate());
            QVERIFY(!devices.first()->finishFirmwareUpdate(KyKeloFlash::ParameterCompletionCode, 0, 0));
            QCOMPARE(commandCount(0, 0x23), 0);
            QCOMPARE(commandCount(0, 0x29), 0);
            QVERIFY(updateFirmware(devices.first().data()));
        }
        delete driver;
        QCOMPARE(commandCount(0, 0x27), 1); // one erase
        QCOMPARE(commandCount(0, 0x28), 1); // one page programmed
        QCOMPARE(commandCount(0, 0x26), 147); // 146 chunks of 28 bytes and one of 8
        QCOMPARE(commandCount(0, 0x25), 137); // 136 read chunks of 30 and one of 16
        uint8_t r[32];
        QCOMPARE(lastCommand(0, 0x28, r), 1);
        QCOMPARE(r[2] | r[3] << 8, 3);
        QCOMPARE(r[4] | r[5] << 8, 0);
        QCOMPARE(lastCommand(0, 0x26, r), 1);
        QCOMPARE(r[2] | r[3] << 8, 4088);
        QCOMPARE(lastCommand(0, 0x29, r), 1);
        QCOMPARE(r[2] | r[3] << 8, int(KyKeloFlash::FirmwareCompletionCode));
        QCOMPARE(r[4] | r[5] << 8, 3);
        QCOMPARE(r[6] | r[7] << 8, 1);
    }
};

QTEST_GUILESS_MAIN(TestKySelfTestWorkers)
#include "tst_kyselftestworkers.moc"
