// KyFCAirSerialDevice against a FlexCard AIR-S played by a script on a socat
// pty pair: the command bytes and acknowledgements, open and close, the
// messages the device sends and the frame queues. Main thread; the
// library's event thread reads the port.
#include "kyfcairchannelbase.h"
#include "kyfcairdevice.h"
#include "kyfcaireventthread.h"
#include "kyfcairserialdevice.h"
#include "kyfcairtestdevice.h"
#include "kytestserialports.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtSerialPort/QSerialPort>
#include <QtTest/QtTest>

#include <time.h>

namespace {

// The library's warnings, from any thread.
QMutex s_logMutex;
QStringList s_warnings;
QtMessageHandler s_previousHandler = nullptr;

void captureHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && context.category && qstrcmp(context.category, "pelkora.fcairbase") == 0) {
        QMutexLocker lock(&s_logMutex);
        s_warnings << text;
    }
    s_previousHandler(type, context, text);
}

qint64 processCpuTimeInMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int warningCount()
{
    QMutexLocker lock(&s_logMutex);
    return s_warnings.size();
}

QStringList takeWarnings()
{
    QMutexLocker lock(&s_logMutex);
    QStringList taken = s_warnings;
    s_warnings.clear();
    return taken;
}

enum Command {
    SetCANBitrate,
    EnableCANChannel,
    SetCANListenOnly,
    IniLIN,
    LinMasterRequest,
    LinSetSlaveResponse,
    LinClearSlaveResponse
};

bool runCommand(KyFCAirDevice* device, int command, QString& error)
{
    static const quint8 response[2] = {0xA5, 0x5A};
    switch (command) {
    case SetCANBitrate: return device->setCANBitrate(1, KyFCAirDevice::BitrateCode(5), error);
    case EnableCANChannel: return device->enableCANChannel(0, true, error);
    case SetCANListenOnly: return device->setCANListenOnly(1, false, error);
    case IniLIN: return device->iniLIN(0, false, KyFCAirDevice::LINBaudRate(2), error);
    case LinMasterRequest: return device->linMasterRequest(0, 0x3C, error);
    case LinSetSlaveResponse: return device->linSetSlaveResponse(0, 0x10, 2, response, 1, error);
    case LinClearSlaveResponse: return device->linClearSlaveResponse(0, 0x10, error);
    }
    return false;
}

// A frame that tells a queue's reader that what was sent before it has been
// parsed: id 0x7FE on a CAN queue, 0x3E on the LIN queue.
QString sentinel(const QString& queue)
{
    if (queue == QLatin1String("lin"))
        return QStringLiteral("b601303e005a0000");
    return queue == QLatin1String("can1") ? QStringLiteral("872107fe5a0000") : QStringLiteral("871107fe5a0000");
}

struct Event
{
    bool valid = false;
    quint32 id = 0;
    quint32 flags = 0;
    QByteArray data;
    qint64 timeStamp = 0;
    int status = -1;
};

Event readEvent(KyFCAirDevice* device, const QString& queue, int timeoutMs)
{
    Event e;
    if (queue == QLatin1String("lin")) {
        KyFCAirDevice::LINEvent lin;
        if (!device->readLINEvent(0, lin, timeoutMs))
            return e;
        e = {true, lin.id, lin.flags, QByteArray(reinterpret_cast<const char*>(lin.data), lin.length), lin.timeStamp,
             lin.status};
    } else {
        KyFCAirDevice::CANEvent can;
        if (!device->readCANEvent(queue == QLatin1String("can1") ? 1 : 0, can, timeoutMs))
            return e;
        e = {true, can.id, can.flags, QByteArray(reinterpret_cast<const char*>(can.data), can.length), can.timeStamp,
             -1};
    }
    return e;
}

} // namespace

class TestKyFCAirDevice : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<KyFCAirTestDevice> m_far;
    KyReference<KyFCAirSerialDevice> m_device;

    bool openDevice()
    {
        QString error;
        if (!m_device->open(error)) {
            qWarning("open: %s", qPrintable(error));
            return false;
        }
        return true;
    }

private slots:
    void initTestCase() { s_previousHandler = qInstallMessageHandler(captureHandler); }
    void cleanupTestCase() { qInstallMessageHandler(s_previousHandler); }

    void init()
    {
        m_far.reset(new KyFCAirTestDevice);
        QVERIFY2(m_far->isReady(), qPrintable(m_far->errorString()));
        m_device = new KyFCAirSerialDevice(m_far->port(), QString());
        takeWarnings();
    }
    void cleanup()
    {
        m_device = nullptr; // closes a device a failed test left open
        m_far.reset();
    }

    // Each command's bytes, its acknowledgement, and its failure text when
    // the acknowledgement's payload does not follow within 1 s.
    void commands_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("acknowledgement");
        QTest::addColumn<QString>("failText");
        QTest::newRow("setCANBitrate(1, 5)") << int(SetCANBitrate) << "1125" << "81" << "CAN_SET_BITRATE command failed";
        QTest::newRow("enableCANChannel(0, on)") << int(EnableCANChannel) << "1611" << "86"
                                                 << "CAN_SET_ENABLE command failed";
        QTest::newRow("setCANListenOnly(1, off)") << int(SetCANListenOnly) << "1820" << "88"
                                                  << "CAN_SET_LISTEN_ONLY_ACK command failed";
        QTest::newRow("iniLIN(0, slave, 2)") << int(IniLIN) << "413220" << "b1" << "LIN_INIT command failed";
        QTest::newRow("linMasterRequest(0, 0x3C)") << int(LinMasterRequest) << "42033c" << "b2"
                                                   << "LIN_MASTER_REQUEST command failed";
        QTest::newRow("linSetSlaveResponse(0, 0x10, 2, A5 5A, 1)")
            << int(LinSetSlaveResponse) << "4303100201a55a" << "b3" << "LIN_SLAVE_RESPONSE command failed";
        QTest::newRow("linClearSlaveResponse(0, 0x10)") << int(LinClearSlaveResponse) << "440310" << "b4"
                                                        << "LIN_SLAVE_PASSIVE command failed";
    }
    void commands()
    {
        QFETCH(int, command);
        QFETCH(QString, sent);
        QFETCH(QString, acknowledgement);
        QFETCH(QString, failText);
        QString error;
        QVERIFY(!runCommand(m_device.data(), command, error)); // closed: nothing is sent
        QCOMPARE(error, failText);
        QVERIFY(openDevice());
        QTRY_COMPARE(m_far->commands(), QStringList({"f000", "f210"}));

        error.clear();
        QElapsedTimer clock;
        clock.start();
        QVERIFY2(runCommand(m_device.data(), command, error), qPrintable(error));
        QVERIFY(clock.elapsed() < 2000);
        QTRY_COMPARE(m_far->commands(), QStringList({"f000", "f210", sent}));

        // The code alone: its payload never comes.
        QVERIFY(m_far->control("answer " + sent.left(2) + " " + acknowledgement));
        clock.restart();
        QVERIFY(!runCommand(m_device.data(), command, error));
        QCOMPARE(error, failText);
        QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(m_device->close(error));
    }

    // An acknowledgement that arrives in one piece with the messages before
    // it is found at once, not after the command's 7 s.
    void acknowledgementBehindOtherMessages_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("after a time base") << "f6000000000000000a8100";
        QTest::newRow("after a CAN frame and a keep-alive answer")
            << "f60000000000000000871107fe5a0000f58100";
    }
    void acknowledgementBehindOtherMessages()
    {
        QFETCH(QString, answer);
        QVERIFY(openDevice());
        QVERIFY(m_far->control("answer 11 " + answer));
        QString error;
        QElapsedTimer clock;
        clock.start();
        QVERIFY2(m_device->setCANBitrate(1, KyFCAirDevice::BitrateCode(5), error), qPrintable(error));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(m_device->close(error));
    }

    void openFailures_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("failText");
        QTest::addColumn<int>("minimumMs");
        QTest::addColumn<QStringList>("warnings");
        // The port's own text; filled in by the test.
        QTest::newRow("no such port") << QString() << QString() << 0
                                      << QStringList({"SerialPort error DeviceNotFoundError"});
        // Qt's port reports the wait that ran out as an error of its own.
        QTest::newRow("PROT_INIT payload short") << "answer f0 f10341" << "PROT_INIT command failed" << 900
                                                 << QStringList({"SerialPort error TimeoutError"});
        QTest::newRow("PROT_SELECT payload missing") << "answer f2 f3" << "PROT_SELECT command failed" << 900
                                                     << QStringList({"SerialPort error TimeoutError"});
        QTest::newRow("PROT_INIT answered with an unknown code")
            << "answer f0 77" << "PROT_INIT command failed" << 6900
            << QStringList({"Uknown respone from FlexCard AIR-S 0x77"});
    }
    void openFailures()
    {
        QFETCH(QString, control);
        QFETCH(QString, failText);
        QFETCH(int, minimumMs);
        QFETCH(QStringList, warnings);
        if (control.isEmpty()) {
            const QString missing = m_far->port().systemLocation() + QStringLiteral("-missing");
            QSerialPort probe;
            probe.setPortName(missing);
            QVERIFY(!probe.open(QIODevice::ReadWrite));
            failText = probe.errorString();
            m_device = new KyFCAirSerialDevice(KySerialPortInfo("missing", missing, "none"), QString());
        } else {
            QVERIFY(m_far->control(control));
        }
        QString error;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!m_device->open(error));
        QCOMPARE(error, failText);
        QVERIFY2(clock.elapsed() >= minimumMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(m_device->useCount(), 0);
        QCOMPARE(takeWarnings(), warnings);
        if (control.isEmpty())
            return;

        // The failed open released the port: it opens again.
        QVERIFY(m_far->control("answer f0 f103414952"));
        QVERIFY(m_far->control("answer f2 f300"));
        QVERIFY(openDevice());
        QVERIFY(m_device->close(error));
    }

    // What the device sends, each sent in one write with a frame behind it
    // on the same queue, which must come out next.
    void frames_data()
    {
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<QString>("queue");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<quint32>("id");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("timeStamp");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("warnings");
        const QString base1000 = QStringLiteral("f600000000000003e8");
        QTest::newRow("standard CAN frame") << base1000 + "87120123aabb0010" << "can0" << true << 0x123u << 0x02u
                                            << QByteArray("\xAA\xBB") << qint64(1016) << -1 << QStringList();
        QTest::newRow("extended CAN frame") << base1000 + "87a11234567801fffe" << "can1" << true << 0x12345678u
                                            << 0x04u << QByteArray("\x01") << qint64(1000 + 0xFFFE) << -1
                                            << QStringList();
        QTest::newRow("time base most significant byte first")
            << "f60000000100000000872007ff0001"
            << "can1" << true << 0x7FFu << 0x02u << QByteArray() << qint64(0x100000001LL) << -1 << QStringList();
        QTest::newRow("LIN frame") << base1000 + "b6023010551234abcd" << "lin" << true << 0x10u << 0u
                                   << QByteArray("\x12\x34") << qint64(1000 + 0xABCD) << 0x55 << QStringList();
        QTest::newRow("messages without frames in between")
            << base1000 + "3393a1a2a4f5ff8300850086008800f3008101f102abcdb10000b20000b30000b40000"
                          "87120123aabb0010"
            << "can0" << true << 0x123u << 0x02u << QByteArray("\xAA\xBB") << qint64(1016) << -1 << QStringList();
        QTest::newRow("CAN length 9") << base1000 + "87190123" "112233445566778899" "0010" << "can0" << false << 0u << 0u
                                      << QByteArray() << qint64(0) << -1
                                      << QStringList({"Invalid DLC on received CAN msg 9"});
        QTest::newRow("CAN channel 2") << base1000 + "87310123aa0001" << "can0" << false << 0u << 0u << QByteArray()
                                       << qint64(0) << -1 << QStringList({"Invalid CC 2"});
        QTest::newRow("CAN channel -1") << base1000 + "87010123aa0001" << "can0" << false << 0u << 0u
                                        << QByteArray() << qint64(0) << -1 << QStringList({"Invalid CC -1"});
        QTest::newRow("LIN channel code 4") << base1000 + "b601401000aa0001" << "lin" << false << 0u << 0u
                                            << QByteArray() << qint64(0) << -1 << QStringList({"Invalid LIN CC 4"});
        QTest::newRow("LIN length 9") << base1000 + "b609301000" "112233445566778899" "0001" << "lin" << false << 0u
                                      << 0u << QByteArray() << qint64(0) << -1
                                      << QStringList({"Invalid DLC on received LIN msg 9"});
        QTest::newRow("frame before the first time base")
            << "87120123aabb0010" + base1000 << "can0" << false << 0u << 0u << QByteArray() << qint64(0) << -1
            << QStringList({"No timestamp info received from interface"});
    }
    void frames()
    {
        QFETCH(QString, bytes);
        QFETCH(QString, queue);
        QFETCH(bool, queued);
        QFETCH(QStringList, warnings);
        QVERIFY(openDevice());
        QVERIFY(m_far->control("send " + bytes + sentinel(queue)));
        Event first = readEvent(m_device.data(), queue, 5000);
        QVERIFY(first.valid);
        if (queued) {
            QFETCH(quint32, id);
            QFETCH(quint32, flags);
            QFETCH(QByteArray, data);
            QFETCH(qint64, timeStamp);
            QFETCH(int, status);
            QCOMPARE(first.id, id);
            QCOMPARE(first.flags, flags);
            QCOMPARE(first.data.toHex(), data.toHex());
            QCOMPARE(first.timeStamp, timeStamp);
            QCOMPARE(first.status, status);
            first = readEvent(m_device.data(), queue, 5000);
            QVERIFY(first.valid);
        }
        QCOMPARE(first.id, queue == QLatin1String("lin") ? 0x3Eu : 0x7FEu);
        QCOMPARE(first.data, QByteArray("\x5A"));
        QVERIFY(!readEvent(m_device.data(), queue, 0).valid);
        QCOMPARE(takeWarnings(), warnings);
        QString error;
        QVERIFY(m_device->close(error));
    }

    // 1001 unread frames fit a queue; the 1002nd is dropped and the next
    // frame queued after a read carries the software overrun flag.
    void queueOverrun_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<quint32>("flags");
        QTest::newRow("CAN channel 1") << "can1" << 0x02u;
        QTest::newRow("LIN") << "lin" << 0u;
    }
    void queueOverrun()
    {
        QFETCH(QString, queue);
        QFETCH(quint32, flags);
        QVERIFY(openDevice());
        QVERIFY(m_far->control("send f60000000000000000"));
        QVERIFY(m_far->control("frames " + queue + " 1002 0"));
        QVERIFY(m_far->control("send " + sentinel("can0")));
        QVERIFY(readEvent(m_device.data(), "can0", 5000).valid);
        Event e = readEvent(m_device.data(), queue, 0);
        QVERIFY(e.valid);
        QCOMPARE(e.timeStamp, qint64(0));
        QVERIFY(m_far->control("frames " + queue + " 1 5000"));
        QVERIFY(m_far->control("send " + sentinel("can0")));
        QVERIFY(readEvent(m_device.data(), "can0", 5000).valid);
        QList<qint64> stamps;
        QList<quint32> flagsSeen;
        while ((e = readEvent(m_device.data(), queue, 0)).valid) {
            stamps << e.timeStamp;
            flagsSeen << e.flags;
        }
        QList<qint64> expected;
        for (int k = 1; k <= 1000; ++k)
            expected << k;
        expected << 5000;
        QCOMPARE(stamps, expected);
        QCOMPARE(flagsSeen.count(flags), 1000);
        QCOMPARE(flagsSeen.last(), flags | KyFCAirDevice::FlagSoftwareOverrun);
        QString error;
        QVERIFY(m_device->close(error));
    }

    // Opens count; the last close closes the port, ends the keep-alives and
    // drops the queued frames; a new open starts without a time base.
    void openCloseAndKeepAlive()
    {
        QString error;
        QVERIFY(openDevice());
        QVERIFY(openDevice());
        QCOMPARE(m_device->useCount(), 2);
        QTest::qWait(200);
        QCOMPARE(m_far->commands(), QStringList({"f000", "f210"})); // no second PROT_INIT

        QList<int> alive = m_far->keepAlives(2, 4000);
        QCOMPARE(alive.size(), 2);
        QVERIFY2(alive[1] - alive[0] >= 800 && alive[1] - alive[0] <= 1500,
                 qPrintable(QString::number(alive[1] - alive[0])));

        QVERIFY(m_device->close(error));
        QCOMPARE(m_device->useCount(), 1);
        QVERIFY2(m_device->enableCANChannel(1, false, error), qPrintable(error));
        QCOMPARE(m_far->keepAlives(3, 2500).size(), 3);
        // Channel 0's frame is parsed once channel 1's is there; it stays unread.
        QVERIFY(m_far->control("send f60000000000000000" + sentinel("can0") + sentinel("can1")));
        QVERIFY(readEvent(m_device.data(), "can1", 5000).valid);

        QSerialPort probe;
        probe.setPortName(m_far->port().systemLocation());
        QVERIFY(!probe.open(QIODevice::ReadWrite)); // still held

        QVERIFY(m_device->close(error));
        QCOMPARE(m_device->useCount(), 0);
        QVERIFY(m_device->close(error)); // one too many: nothing happens
        QCOMPARE(m_device->useCount(), 0);
        QTest::qWait(300); // a keep-alive sent just before the close reaches the script
        m_far->clearLines();
        QCOMPARE(m_far->keepAlives(1, 2000).size(), 0);
        QVERIFY2(probe.open(QIODevice::ReadWrite), qPrintable(probe.errorString()));
        probe.close();

        QVERIFY(openDevice());
        QVERIFY(!readEvent(m_device.data(), "can0", 0).valid);
        QVERIFY(m_far->control("send " + sentinel("can0") + "f60000000000000000" + sentinel("can1")));
        QVERIFY(readEvent(m_device.data(), "can1", 5000).valid);
        QVERIFY(!readEvent(m_device.data(), "can0", 0).valid);
        QCOMPARE(takeWarnings(), QStringList({"No timestamp info received from interface"}));
        QVERIFY(m_device->close(error));
    }

    // A reader waiting on a queue when the last close comes is not hurt.
    void closeWhileReading()
    {
        QVERIFY(openDevice());
        bool got = true;
        QElapsedTimer clock;
        clock.start();
        QThread* reader = QThread::create([&] { got = readEvent(m_device.data(), "can0", 1500).valid; });
        reader->start();
        QThread::msleep(200);
        QString error;
        QVERIFY(m_device->close(error));
        QVERIFY(reader->wait(5000));
        delete reader;
        QVERIFY(!got);
        QVERIFY(clock.elapsed() >= 1400);
    }

    // The line goes away under an open device (socat and the script end):
    // one warning, not one per turn of the event thread's loop; the last
    // close still returns at once.
    void closeAfterTheFarEndWentAway()
    {
        QVERIFY(openDevice());
        QString error;
        m_far.reset();
        QTRY_VERIFY_WITH_TIMEOUT(warningCount() > 0, 3000);
        // The event thread stops reading instead of spinning on the failure.
        const qint64 cpuBefore = processCpuTimeInMs();
        QTest::qWait(500);
        QVERIFY2(processCpuTimeInMs() - cpuBefore < 200, qPrintable(QString::number(processCpuTimeInMs() - cpuBefore)));
        const QStringList warnings = takeWarnings();
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0] == "SerialPort error ReadError" || warnings[0] == "SerialPort error ResourceError",
                 qPrintable(warnings[0]));
        QVERIFY(!m_device->setCANListenOnly(0, true, error)); // nothing to write to
        QCOMPARE(error, QStringLiteral("CAN_SET_LISTEN_ONLY_ACK command failed"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(m_device->close(error));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(m_device->useCount(), 0);
        QCOMPARE(takeWarnings(), QStringList());
    }

    // Bluetooth ports first, with the "BT-" prefix; every port a candidate.
    void enumeration()
    {
        KyTestSerialPorts ports;
        ports.add(KySerialPortInfo("ttyS9", "/dev/ttyS9", "Serial port"));
        ports.add(KySerialPortInfo("rfcomm0", "/dev/rfcomm0", "Standard Serial over BLUETOOTH link"));
        QList<KyReference<KyFCAirDevice>> devices;
        bool changed = false;
        KyFCAirSerialDevice::enumerateDevices(devices, &changed);
        QCOMPARE(devices.size(), 2);
        QCOMPARE(devices[0]->getObjectText(), QStringLiteral("FlexCard AIR-S @ BT-rfcomm0"));
        QCOMPARE(devices[0]->getAddress(), QStringLiteral("BT-rfcomm0"));
        QCOMPARE(devices[0]->getDeviceDescription(), QStringLiteral("Standard Serial over BLUETOOTH link"));
        QCOMPARE(devices[0]->getName(), QStringLiteral("FlexCard AIR-S"));
        QCOMPARE(devices[1]->getObjectText(), QStringLiteral("FlexCard AIR-S @ ttyS9"));
        QCOMPARE(devices[1]->getAddress(), QStringLiteral("ttyS9"));

        // A channel keeps its device alive after the list let it go.
        QPointer<KyFCAirDevice> watched = devices[0].data();
        KyFCAirChannelBase channel(devices[0].data());
        KyFCAirChannelBase copy = channel;
        devices.clear();
        QVERIFY(watched);
        { KyFCAirChannelBase last = copy; }
        QVERIFY(watched);
        channel = KyFCAirChannelBase(new KyFCAirSerialDevice(KySerialPortInfo(), QString()));
        copy = channel;
        QVERIFY(!watched);
        QCOMPARE(channel.device()->refCount(), 2);
    }
};

QTEST_GUILESS_MAIN(TestKyFCAirDevice)
#include "tst_kyfcairdevice.moc"
