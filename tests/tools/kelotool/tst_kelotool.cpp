// kelotool run as a child process over the simulated Kelo interface: its
// output, exit status and what reached the interface's flash (the fake
// keeps its flash in a file, PELKORA_KELO_FAKE_FLASH).
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

constexpr int PageSize = 4096;
constexpr int FlashSize = 65 * PageSize; // 64 program pages, the parameter page
constexpr int ParameterOffset = 64 * PageSize;

struct Run
{
    int status = -1;
    QString out, err;
};

QByteArray record(int type, int address, const QByteArray& data)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address));
    bytes.append(char(type));
    bytes.append(data);
    int sum = 0;
    for (char c : bytes)
        sum += uint8_t(c);
    bytes.append(char(-sum));
    return ":" + bytes.toHex().toUpper() + "\n";
}

uint16_t value(const QByteArray& flash, int k)
{
    return uint16_t(uint8_t(flash[ParameterOffset + 4 * k]) | uint8_t(flash[ParameterOffset + 4 * k + 1]) << 8);
}

} // namespace

class TestKeloTool : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_flash;
    int m_stopSignal = SIGINT;

    // Runs a self-test for two seconds, then stops it with SIGINT; the
    // output with its escape sequences turned into line ends.
    Run runStopped(const QStringList& args, const QString& device, const QStringList& extraEnv = {})
    {
        return run(args, {}, false, device, extraEnv, 2000);
    }

    // Standard error may also carry warnings of plug-ins the driver
    // factories load from beside the program; the checks look for errors.
    Run run(const QStringList& args, const QStringList& faults = {}, bool debugRules = false,
            const QString& device = QString(), const QStringList& extraEnv = {}, int stopAfterMs = -1)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PELKORA_KELO_USB_BACKEND", KY_FAKE_KELO);
        env.insert("PELKORA_KELO_FAKE_FLASH", m_flash);
        env.insert("KELOTOOL_RESTART_WAIT_MS", "0");
        env.insert("HOME", m_dir.path());
        env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        if (debugRules)
            env.remove("QT_LOGGING_RULES");
        const QString config = m_dir.filePath("devices.txt");
        QFile c(config);
        c.open(QIODevice::WriteOnly);
        c.write((device.isEmpty() ? "device " + faults.join(' ') + "\n" : device + "\n").toUtf8());
        c.close();
        env.insert("PELKORA_KELO_FAKE_CONFIG", config);
        for (const QString& e : extraEnv)
            env.insert(e.section('=', 0, 0), e.section('=', 1));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(KY_KELOTOOL, args);
        Run r;
        if (stopAfterMs >= 0) {
            p.waitForStarted();
            if (p.waitForFinished(stopAfterMs)) {
                r.status = -2; // ended before it was stopped
            } else {
                ::kill(pid_t(p.processId()), m_stopSignal);
            }
        }
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        if (r.status != -2)
            r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        if (stopAfterMs >= 0)
            r.out.replace(QRegularExpression("\x1b\\[[0-9;]*[HJK]"), "\n");
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    QByteArray flash()
    {
        QFile f(m_flash);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A flash file of random bytes, so that kept bytes are told from written ones.
    QByteArray seedFlash()
    {
        QByteArray bytes(FlashSize, 0);
        QRandomGenerator rng(66);
        for (char& c : bytes)
            c = char(rng.bounded(256));
        QFile f(m_flash);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return bytes;
    }

    QString writeHex(const QByteArray& text)
    {
        const QString path = m_dir.filePath("fw.hex");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path;
    }

    // Data on pages 0, 1 and 33: 34 pages, regions 3 and 4.
    QByteArray image34(QByteArray* pages)
    {
        *pages = QByteArray(34 * PageSize, 0);
        QByteArray hex;
        for (int a : {0x0000, 0x1000, 0x21000}) {
            if (a == 0x21000)
                hex += record(4, 0, QByteArray::fromHex("0002"));
            for (int o = 0; o < 64; o += 16) {
                QByteArray data;
                for (int i = 0; i < 16; ++i)
                    data.append(char((a >> 12) + o + i + 1));
                hex += record(0, (a + o) & 0xFFFF, data);
                pages->replace(a + o, 16, data);
            }
        }
        return hex + record(1, 0, {});
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void init()
    {
        m_flash = m_dir.filePath("flash.bin");
        QFile::remove(m_flash);
    }

    void noActionShowsHelp()
    {
        const Run r = run({});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains("Kelo device tools, for updating firmware and setting parameters"), qPrintable(r.out));
        QVERIFY(r.out.contains(QRegularExpression("--run-can4ch-rx-test1 +Run 4Ch CAN RX test -  receive on")));
        QVERIFY(r.out.contains("--s1, --serial-number1 <serial-number1>"));
    }

    void listDevices_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("-l") << QStringList{"-l"};
        QTest::newRow("with a test option") << QStringList{"--run-cantest1", "-l"};
        QTest::newRow("index not a number") << QStringList{"-d", "x", "-l"};
    }

    void listDevices()
    {
        QFETCH(QStringList, args);
        const Run r = run(args);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out,
                 QStringLiteral("1: Kelo Tetrado serial: 1000 fw-version: 1.0.24\n\tKelo Tetrado Ch1 (1000)\n"
                                "\tKelo Tetrado Ch2 (1000)\n\tKelo Tetrado Ch3 (1000)\n\tKelo Tetrado Ch4 (1000)\n"
                                "\tKelo Tetrado LIN1 (1000)\n\tKelo Tetrado LIN2 (1000)\n"));
    }

    void deviceIndexOutOfRange_data()
    {
        QTest::addColumn<QString>("index");
        QTest::newRow("3") << "3";
        QTest::newRow("-1") << "-1";
        QTest::newRow("1 of 1") << "1";
    }

    void deviceIndexOutOfRange()
    {
        QFETCH(QString, index);
        const Run r = run({"-l", "-d", index});
        QCOMPARE(r.status, 255);
        QCOMPARE(r.out, QStringLiteral("ERROR: device-index is out of range\n"));
    }

    void debugSwitch()
    {
        const Run quiet = run({"-l"}, {}, true);
        QVERIFY(!quiet.out.contains("Debug: "));
        const Run loud = run({"-z", "-l"}, {}, true);
        QCOMPARE(loud.status, 0);
        QVERIFY2(loud.out.contains("Debug: "), qPrintable(loud.out));
        QVERIFY(loud.out.contains("1: Kelo Tetrado serial: 1000"));
    }

    void updateFirmware()
    {
        QByteArray pages;
        const Run r = run({"-u", writeHex(image34(&pages))});
        QCOMPARE(r.status, 0);
        QVERIFY2(!r.err.contains("ERROR"), qPrintable(r.err));
        QStringList expected;
        for (const char* pass : {"Erase flash @ ", "Write to flash @ "})
            for (int p = 0; p < 34; ++p)
                expected << pass + QString::number((p % 32) * 2048, 16);
        expected << "Verifying ..." << "Wait for device to restart ..." << "*** DO NOT UNPLUG THE KELO DEVICE" << "Done";
        QCOMPARE(r.out, expected.join('\n') + '\n');
        const QByteArray f = flash();
        QCOMPARE(f.size(), FlashSize);
        QVERIFY(f.left(34 * PageSize) == pages);
    }

    void updateFailures_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stream");
        QTest::newRow("no erase reply") << QStringList{"noreply=0x27"}
                                        << "ERROR(KeloUSB) failed to erase flash-page @ 0x30000: Timeout waiting for reply"
                                        << "err";
        // The read-back's own failure is said without -z.
        QTest::newRow("no read-back reply")
            << QStringList{"noreply=0x25"} << "ERROR(KeloUSB) failed to read flash-page @ 0x30000: Timeout waiting for reply"
            << "err";
        QTest::newRow("unplugged during verification")
            << QStringList{"unplugread=1"} << "ERROR(KeloUSB) failed to read flash-page @ 0x30800: " << "err";
        QTest::newRow("page reads back different") << QStringList{"corruptread=1"} << "ERROR: verify @ 800 failed\n"
                                                   << "out";
        QTest::newRow("no finish reply") << QStringList{"noreply=0x29"} << "ERROR: failed to finish flash process"
                                         << "err";
        QTest::newRow("start refused") << QStringList{"noreply=0x23"} << "ERROR: failed to start flash process"
                                       << "err";
    }

    void updateFailures()
    {
        QFETCH(QStringList, faults);
        QFETCH(QString, message);
        QFETCH(QString, stream);
        QByteArray pages;
        const Run r = run({"-u", writeHex(image34(&pages))}, faults);
        QCOMPARE(r.status, 255);
        QVERIFY2((stream == "out" ? r.out : r.err).contains(message), qPrintable(r.out + r.err));
        QVERIFY(!r.out.contains("Done"));
        if (faults.first() == "corruptread=1") // the other pages are still verified
            QCOMPARE(r.out.count("ERROR: verify @"), 1);
        if (faults.first().startsWith("noreply=0x25") || faults.first().startsWith("unplugread"))
            QVERIFY2(r.out.contains("Verifying ..."), qPrintable(r.out));
    }

    // A file the tool must not program is refused before the interface is
    // touched: nothing erased, nothing written.
    void updateBadFileSendsNothing_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stream");
        QTest::newRow("checksum") << record(0, 0, QByteArray(4, 1)) + ":0400100001020304X0\n"
                                  << "ERROR @ line 2 checksum mismatch\n" << "out";
        QTest::newRow("no data") << record(1, 0, {}) << "ERROR: no firmware data in " << "err";
        QTest::newRow("data in page 64")
            << record(0, 0, QByteArray(4, 1)) + record(4, 0, QByteArray::fromHex("0004")) + record(0, 0x10, QByteArray(4, 2))
            << "ERROR @ line 3: data at 0x40010 is outside the program pages (0x0 to 0x3ffff)\n" << "err";
        // Linked for another address space behind a valid first page.
        QTest::newRow("data at 0x60000")
            << record(0, 0, QByteArray(4, 1)) + record(4, 0, QByteArray::fromHex("0006")) + record(0, 0, QByteArray(16, 2))
            << "ERROR @ line 3: data at 0x60000 is outside the program pages (0x0 to 0x3ffff)\n" << "err";
        QTest::newRow("extended segment address")
            << record(2, 0, QByteArray::fromHex("1000")) + record(0, 0, QByteArray(4, 1))
            << "ERROR @ line 1: record type 02 is not supported" << "err";
    }

    void updateBadFileSendsNothing()
    {
        QFETCH(QByteArray, hex);
        QFETCH(QString, message);
        QFETCH(QString, stream);
        const Run r = run({"-u", writeHex(hex)});
        QCOMPARE(r.status, 255);
        QVERIFY2((stream == "out" ? r.out : r.err).contains(message), qPrintable(r.out + r.err));
        QVERIFY(!r.out.contains("Erase flash"));
        QVERIFY(!QFile::exists(m_flash)); // nothing erased or written
    }

    // Without an interface every action that was asked for fails; a listing
    // (or no action) does not.
    void noDevice_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::newRow("-l") << QStringList{"-l"} << 0;
        QTest::newRow("-l with a test option") << QStringList{"-l", "--run-cantest1"} << 0;
        QTest::newRow("no option") << QStringList{} << 0;
        QTest::newRow("-u") << QStringList{"-u", "/nonexistent.hex"} << 255;
        QTest::newRow("--s1") << QStringList{"--s1", "5"} << 255;
        QTest::newRow("--s2") << QStringList{"--s2", "5"} << 255;
        QTest::newRow("--run-cantest2") << QStringList{"--run-cantest2"} << 255;
        QTest::newRow("--run-lintest1") << QStringList{"--run-lintest1"} << 255;
        QTest::newRow("--run-can6ch-rx-test2") << QStringList{"--run-can6ch-rx-test2"} << 255;
    }

    void noDevice()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        const Run r = run(args, {}, false, QStringLiteral("# no interface"));
        QCOMPARE(r.status, status);
        QCOMPARE(r.out, QStringLiteral("No Kelo CAN/LIN devices detected\n"));
    }

    void serialNumbers_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<qint64>("serial1"); // -1: unchanged
        QTest::addColumn<qint64>("serial2");
        QTest::addColumn<QByteArray>("usb");
        QTest::newRow("s1 123") << QStringList{"--s1", "123"} << qint64(123) << qint64(-1) << QByteArray("0000000123");
        QTest::newRow("s2 alone") << QStringList{"--s2", "77"} << qint64(-1) << qint64(77) << QByteArray();
        QTest::newRow("both") << QStringList{"--s1", "5", "--serial-number2", "6"} << qint64(5) << qint64(6)
                              << QByteArray("0000000005");
        QTest::newRow("from 2^31 unsigned") << QStringList{"--s1", "4000000000"} << qint64(4000000000) << qint64(-1)
                                            << QByteArray("4000000000");
    }

    void serialNumbers()
    {
        QFETCH(QStringList, args);
        QFETCH(qint64, serial1);
        QFETCH(qint64, serial2);
        QFETCH(QByteArray, usb);
        const QByteArray before = seedFlash();
        const Run r = run(args);
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.endsWith("Verifying\nWait for device to restart ...\n*** DO NOT UNPLUG THE KELO DEVICE\nDone\n"),
                 qPrintable(r.out));
        const quint32 old1 = value(before, 0) | quint32(value(before, 1)) << 16;
        QVERIFY(r.out.contains(QStringLiteral("Kelo device current serial_number1: %1\n").arg(old1)));
        const QByteArray after = flash();
        QCOMPARE(after.size(), FlashSize);
        QByteArray expected = before;
        auto put = [&expected](int k, uint16_t v) {
            expected[ParameterOffset + 4 * k] = char(v);
            expected[ParameterOffset + 4 * k + 1] = char(v >> 8);
        };
        if (serial1 >= 0) {
            put(0, uint16_t(serial1));
            put(1, uint16_t(serial1 >> 16));
            put(4, 10);
            for (int k = 0; k < 10; ++k)
                put(5 + k, uint16_t(uint8_t(usb[k])));
            QVERIFY(r.out.contains(QStringLiteral("** writing new serial_number1: %1 USB: %2").arg(serial1).arg(QString(usb))));
        }
        if (serial2 >= 0) {
            put(2, uint16_t(serial2));
            put(3, uint16_t(serial2 >> 16));
        }
        for (int i = 0; i < FlashSize; ++i) {
            if (after[i] != expected[i])
                QFAIL(qPrintable(QStringLiteral("flash byte %1 differs").arg(i)));
        }
    }

    void serialNumberRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("s1 0") << QStringList{"--s1", "0"}
                              << "ERROR: Invalid serial-number1, must be an integer number > 0\n";
        QTest::newRow("s1 text") << QStringList{"--s1", "12a"}
                                 << "ERROR: Invalid serial-number1, must be an integer number > 0\n";
        QTest::newRow("s2 0") << QStringList{"--s1", "5", "--s2", "0"}
                              << "ERROR: Invalid serial-number2, must be an integer number > 0\n";
    }

    void serialNumberRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Run r = run(args);
        QCOMPARE(r.status, 255);
        QCOMPARE(r.out, message);
        QVERIFY(!QFile::exists(m_flash));
    }

    void selfTests_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("counted"); // a text that appears exactly once, none, or "-": not checked
        // 100 µs a frame: about a 1 Mbit/s bus.
        const QString six = "device can=6 lin=2 frameus=100";
        QTest::newRow("canfdtest1") << QStringList{"--run-canfdtest1"} << six
                                    << QStringList{"TX thread on CAN1 started, Data-bitrate: 8000000",
                                                   "RX thread on CAN2 started", "*** Normal bitrate"}
                                    << QString();
        QTest::newRow("canfdtest2 at 2 Mbit/s")
            << QStringList{"--run-canfdtest2", "-b", "2000000"} << six
            << QStringList{"TX thread on CAN1 started, Data-bitrate: 2000000", "*** High speed data bitrate"} << QString();
        QTest::newRow("canfdtest4") << QStringList{"--run-canfdtest4"} << six
                                    << QStringList{"TX thread on CAN3 started, Data-bitrate: 8000000",
                                                   "RX thread on CAN4 started", "*** Starting with normal bitrate"}
                                    << QString();
        QTest::newRow("cantest1") << QStringList{"--run-cantest1"} << six
                                  << QStringList{"TX thread on CAN1 started", "RX thread on CAN2 started",
                                                 "*** Extended frames"}
                                  << QString();
        QTest::newRow("cantest3") << QStringList{"--run-cantest3"} << six
                                  << QStringList{"TX thread on CAN4 started", "RX thread on CAN3 started",
                                                 "*** Extended frames"}
                                  << QString();
        QTest::newRow("cantest2 corrupted byte")
            << QStringList{"--run-cantest2"} << six + " corruptframe=100" << QStringList{"*** Standard frames"}
            << "ERROR - DATA_MISS_MATCH - RX: ";
        QTest::newRow("canfdtest1 corrupted byte") << QStringList{"--run-canfdtest1"} << six + " corruptframe=50"
                                                   << QStringList{} << "ERROR - DATA_MISS_MATCH - RX: ";
        QTest::newRow("cantest1 error frame")
            << QStringList{"--run-cantest1"} << six + " errorframe=100" << QStringList{} << "\n1 RX: ";
        QTest::newRow("two test options: the first in order") << QStringList{"--run-cantest2", "--run-canfdtest1"}
                                                               << six << QStringList{"*** Normal bitrate"} << QString();
        QTest::newRow("test option before update") << QStringList{"-u", "/nonexistent.hex", "--run-cantest1"} << six
                                                   << QStringList{"*** Extended frames"} << QString();
        // The Kvaser reference on the simulated CANlib, whose bus 0 the Kelo
        // channels share.
        QTest::newRow("4ch rx, throttle 0")
            << QStringList{"--run-can4ch-rx-test1", "-t", "0"} << six
            << QStringList{"TX thread on Kvaser Ch1 started - throttle: 0", "RX thread on CAN4 started",
                           "*** Standard frames", "Kelo USB overflow count: 0"}
            << QString();
        // Unthrottled, the simulated CANlib outruns the receivers (it has no
        // bus time): only the lines are checked.
        QTest::newRow("4ch rx, throttle 150") << QStringList{"--run-can4ch-rx-test2", "-t", "150"} << six
                                              << QStringList{"TX thread on Kvaser Ch1 started - throttle: 100",
                                                             "*** Extended frames"}
                                              << "-";
        QTest::newRow("6ch rx, throttle -5")
            << QStringList{"--run-can6ch-rx-test1", "-t", "-5"} << six
            << QStringList{"TX thread on Kvaser Ch1 started - throttle: 0", "RX thread on CAN6 started",
                           "*** Standard frames"}
            << QString();
    }

    void selfTests()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, device);
        QFETCH(QStringList, lines);
        QFETCH(QString, counted);
        const QString canlib = QStringLiteral("PELKORA_CANLIB=" KY_FAKE_CANLIB);
        const Run r = runStopped(args, device, {canlib, QStringLiteral("PELKORA_FAKE_SHARED_BUS=" KY_FAKE_KELO)});
        QCOMPARE(r.status, 0);
        QVERIFY2(!r.err.contains("ERROR"), qPrintable(r.err));
        for (const QString& line : lines)
            QVERIFY2(r.out.contains("\n" + line + "\n"), qPrintable(line + " missing in:" + r.out.left(2000)));
        QVERIFY2(r.out.contains(QRegularExpression("RX messages [1-9][0-9]*/s")), qPrintable(r.out.left(2000)));
        if (counted == "-")
            return;
        QCOMPARE(r.out.count("NO_ID_MATCH"), 0);
        if (counted.isEmpty() || !counted.contains("ERROR"))
            QCOMPARE(r.out.count("ERROR"), 0);
        if (!counted.isEmpty())
            QCOMPARE(r.out.count(counted), 1);
    }

    void sigtermStops()
    {
        m_stopSignal = SIGTERM;
        const Run r = runStopped({"--run-cantest2"}, "device can=6 lin=2 frameus=100");
        m_stopSignal = SIGINT;
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.contains("\n*** Standard frames\n"));
    }

    // A test that cannot start says why and fails.
    void selfTestsThatCannotStart_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("out");
        const QString sixChannels = "ERROR: need a Kelo device with 6 CAN channels to run this test\n";
        QTest::newRow("four channels: cantest1") << QStringList{"--run-cantest1"} << "device" << sixChannels;
        QTest::newRow("four channels: canfdtest3") << QStringList{"--run-canfdtest3"} << "device" << sixChannels;
        QTest::newRow("four channels: 4ch rx") << QStringList{"--run-can4ch-rx-test1"} << "device" << sixChannels;
        QTest::newRow("no LIN channels: lintest1") << QStringList{"--run-lintest1"} << "device can=6 lin=0"
                                                   << "ERROR: need a Kelo device with 2 LIN channels to run this test\n";
        QTest::newRow("no Kvaser channel") << QStringList{"--run-can4ch-rx-test2", "-t", "150"} << "device can=6 lin=2"
                                           << "ERROR: need at least 1 Kvaser CAN device connected to run this test\n";
        QTest::newRow("no Kvaser channel, 6ch") << QStringList{"--run-can6ch-rx-test1"} << "device can=6 lin=2"
                                                << "ERROR: need at least 1 Kvaser CAN device connected to run this test\n";
        // Setup failures name the channel by its role and end the test (ending "-": the
        // channel's error text follows).
        QTest::newRow("data bit rate refused") << QStringList{"--run-canfdtest4", "-b", "1234567"}
                                               << "device can=6 lin=2" << "ERROR: failed to set data bitrate Ch1 -";
        QTest::newRow("bus-on refused") << QStringList{"--run-cantest2"} << "device can=6 lin=2 noreply=0x05"
                                        << "ERROR: failed to go Bus-On Ch1 -";
    }

    void selfTestsThatCannotStart()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, device);
        QFETCH(QString, out);
        const Run r = run(args, {}, false, device, {"PELKORA_CANLIB=/nonexistent/libcanlib.so"});
        QCOMPARE(r.status, 255);
        if (out.endsWith('-')) {
            QVERIFY2(r.out.contains(out + " ") && r.out.count(out) == 1, qPrintable(r.out));
        } else {
            QCOMPARE(r.out, out);
        }
    }

    // The LIN test only takes and releases the two LIN channels: it ends at
    // once, and that is its success.
    void linTestEndsAtOnce()
    {
        const Run r = run({"--run-lintest1"}, {}, false, "device can=6 lin=2");
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QString());
    }

    void serialWriteFailure()
    {
        seedFlash();
        const Run r = run({"--s1", "9"}, {"corruptread=64"});
        QCOMPARE(r.status, 255);
        QVERIFY2(r.out.contains("ERROR: verify @ 0x55000 failed"), qPrintable(r.out));
    }
};

QTEST_GUILESS_MAIN(TestKeloTool)
#include "tst_kelotool.moc"
