/*
 * Checks a J2534 CAN driver from outside: tests act on channels through the driver interface, then
 * compare results, error texts and the simulated library's call log with expected ones. In the
 * parent process, init resets the simulation before a test and cleanup closes the channels after
 * it, so object numbers in expected logs can start at 1. Tests whose name starts with "child" run
 * in a second process, started by a parent test that supplies a device list and reads the child's
 * output. Two channels share one device, so many tests put both on bus and use the second as the
 * witness of what the first really sent or lost.
 */
#include <QtTest/QtTest>

#include "kytestcanframe.h"
#include "kytestchildrun.h"

#include "j2534testfake.h"
#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kyglobalsettings.h"
#include "kyiso9141channel.h"

#include <QtCore/QTemporaryDir>

#include <atomic>
#include <thread>

// The J2534 driver through the driver factory, over the simulated PassThru
// library named by the device list PELKORA_J2534_DEVICES (one device, two
// CAN channels). Device lists of other shapes and unusable libraries run in
// child processes (the list is read once per process).

namespace {

// Bits of the flags argument of write and of the flags a read frame carries. Std or Ext has to be
// present on writing: 0x40 alone is refused with -3. Ack is seen on frames the writer reads back.
constexpr quint32 Std = 0x2, Ext = 0x4, Ack = 0x40;

using Frame = KyTestCANFrame;

// With the default time-out of 0 an empty channel answers at once. The tests rely on these
// results: 0 for a frame, -1 when none came, -2 for a failed read.
Frame readFrame(KyCANChannel* channel, int timeoutInMs = 0)
{
    return kyTestReadFrame(channel, timeoutInMs);
}

int write(KyCANChannel* channel, quint32 id, const QByteArray& data, quint32 flags, int timeoutInMs = 0)
{
    return channel->write(id, reinterpret_cast<const quint8*>(data.constData()), quint32(data.size()), flags,
                          timeoutInMs);
}

// The && chain keeps the order open, parameters, bus-on, and stops at the first refusal. It
// expects a closed channel: open fails on one that is already open, so a second call for the same
// channel returns false.
bool openOnBus(KyCANChannel* channel, int bitRate = 500000)
{
    return channel->open(0) && channel->setBusParameters(bitRate, 75, 1) && channel->busOn();
}

// Messages of the child run, counted by a text they contain.
QStringList s_messages;
// The handler that was active before recordingHandler. initTestCase sets it in child runs, the
// runs that install recordingHandler.
QtMessageHandler s_previous = nullptr;
// Keeps a copy and still forwards the message, because the parent process looks for channel names
// and warnings in the child's output. Without the forwarding those parent tests would find
// nothing.
void recordingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    s_messages << message;
    s_previous(type, context, message);
}

// Writes the text and returns the path, also when the file could not be opened. The QFile is
// destroyed on return, which flushes and closes it, so a child started afterwards reads the
// complete text.
QString fileWith(const QTemporaryDir& dir, const QString& name, const QString& text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text))
        file.write(text.toUtf8());
    return path;
}

} // namespace

// One object serves parent and child runs; m_child decides which tests run. Test functions named
// with the _data suffix supply the rows for the function of the same name, and init and cleanup
// run around each row, not once per function.
class TestKyJ2534CAN : public QObject
{
    Q_OBJECT
private:
    // Found by name in initTestCase and used by the tests from then on. It stays null when the
    // driver is not in the factory's list, and initTestCase then fails.
    KyCANDriver* m_driver = nullptr;
    // Entry points into the simulated library. They are loaded in the parent run alone, so child
    // tests must not use this member: its function pointers are still null there.
    J2534TestFake m_fake;
    bool m_child = false;

    // Passes the index on unchecked. The driver answers null for an index outside its range, as
    // driverAndChannels checks with 2 and -1.
    KyCANChannel* channel(int index) { return m_driver->getChannel(index); }

    // Runs one child test of this program on another device list. An empty
    // deviceList leaves the child to find the list in settingsDirectory.
    static QString runChild(const QString& testFunction, const QString& deviceList, int* exitCode,
                            const QString& settingsDirectory = QString())
    {
        // Both variables are handed over each time, so a test passes an empty value for the one it
        // does not need. initTestCase treats an empty settings directory as not given.
        return KyTestChildRun::run(testFunction,
                                   {{QStringLiteral("PELKORA_J2534_DEVICES"), deviceList},
                                    {QStringLiteral("KY_J2534_SETTINGS_DIR"), settingsDirectory}},
                                   exitCode);
    }

private slots:
    void initTestCase()
    {
        // Comes first because the message handler has to be in place before the driver list is
        // built; otherwise messages from loading the libraries would be missing from s_messages.
        m_child = KyTestChildRun::isChild();
        if (m_child)
            s_previous = qInstallMessageHandler(recordingHandler);
        // The program makes its settings before the drivers.
        static KyReference<KyGlobalSettings> settings;
        // The reference is static so that the settings object outlives this function and is still
        // there when later tests use the driver.
        if (!qEnvironmentVariableIsEmpty("KY_J2534_SETTINGS_DIR"))
            settings = new KyGlobalSettings(qEnvironmentVariable("KY_J2534_SETTINGS_DIR"));
        // Asking the factory for its list is what brings the driver, and with it the PassThru
        // library, into the process. The load of m_fake further down depends on that having
        // happened.
        for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
            if (d->getName() == QLatin1String("can-j2534-driver"))
                m_driver = d;
        }
        QVERIFY2(m_driver, "j2534_can_driver not found in plugins/can");
        // load uses RTLD_NOLOAD, which finds a library only if it is already in the process.
        // Success therefore proves that test and driver share one copy and its state. A child is
        // left out, since its device list may name an absent or incomplete library.
        if (!m_child)
            QVERIFY2(m_fake.load(), "the simulated library is not the one loaded");
    }

    void init()
    {
        // The name prefix is the whole rule: a new test meant for a child process has to start
        // with "child", or it would run in the parent and be skipped in the child.
        const bool childTest = QByteArray(QTest::currentTestFunction()).startsWith("child");
        if (m_child && !childTest)
            QSKIP("child run");
        if (!m_child && childTest)
            QSKIP("runs in a child process only");
        // Clears what the last test left behind, so that logs and call counts begin at zero. The
        // channels are closed by then, because cleanup ran after the previous row.
        if (!m_child)
            m_fake.reset();
    }

    void cleanup()
    {
        if (m_child || !m_driver)
            return;
        // Runs after a failed test too, so a test that stops halfway does not leave its channels
        // open for the next one. Closing a closed channel merely returns false, which is ignored
        // here.
        for (int i = 0; i < m_driver->getChannelCount(); ++i)
            channel(i)->close();
    }

    void driverAndChannels()
    {
        QCOMPARE(m_driver->getDescription(), QStringLiteral("J2534 CAN driver"));
        QCOMPARE(m_driver->getDriverDescription(), QStringLiteral("J2534 CAN interface driver"));
        QCOMPARE(m_driver->getDriverPriorityOrder(), 50);
        QCOMPARE(m_driver->getChannelCount(), 2);
        QCOMPARE(m_driver->enumerateDevices(), false);
        QVERIFY(!m_driver->getChannel(2) && !m_driver->getChannel(-1));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(m_driver->getChannelName(i), QStringLiteral("Sim PassThru CAN channel %1").arg(i));
            QCOMPARE(channel(i)->getObjectText(), QStringLiteral("Sim PassThru CAN channel %1").arg(i));
            QCOMPARE(channel(i)->getCapabilities(), 0x10081u);
            QCOMPARE(channel(i)->getSerialNumber(), ~quint64(0));
            QCOMPARE(channel(i)->getDriver(), m_driver);
            QVERIFY(!channel(i)->setBusParametersFd(2000000, 80, 1));
            QVERIFY(channel(i)->setDriverMode(1));
        }
        // Listed among the CAN channels (after hardware ones: virtual bit).
        QVERIFY(KyCANDriverFactory::instance()->getChannelList().contains(KyReference<KyCANChannel>(channel(1))));
        // Making the driver only loads the library: no call yet.
        QCOMPARE(m_fake.log(), QStringList());
    }

    // Bus-on of each channel: its own connect flags, loop-back, the data
    // rate, and the two pass-all filters (11-bit, then 29-bit).
    void busOnCalls_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("flags");
        // The two values share 0x800 and differ in the high part, 0x1000000 against 0x2000000.
        // That is how the library tells two CAN connections of the same device apart.
        QTest::newRow("channel 0") << 0 << "0x1000800";
        QTest::newRow("channel 1") << 1 << "0x2000800";
    }

    void busOnCalls()
    {
        QFETCH(int, index);
        QFETCH(QString, flags);
        QVERIFY(openOnBus(channel(index), 250000));
        // The numbers link the calls: PassThruOpen yields device 1, PassThruConnect takes that 1
        // and protocol 5 (PtCan) and yields connection 1, which the rest use. Parameter 3 is the
        // loop-back and 1 the data rate. The filters have an all-zero mask, so they compare no
        // bits and pass any identifier; 0x100 marks the 29-bit one.
        const QStringList expected{
            QStringLiteral("PassThruOpen(NULL) = 0 -> 1"),
            QStringLiteral("PassThruConnect(1, 5, %1, 250000) = 0 -> 1").arg(flags),
            QStringLiteral("PassThruIoctl(1, SET_CONFIG, 3=1) = 0"),
            QStringLiteral("PassThruIoctl(1, SET_CONFIG, 1=250000) = 0"),
            QStringLiteral("PassThruIoctl(1, CLEAR_RX_BUFFER) = 0"),
            QStringLiteral("PassThruStartMsgFilter(1, 1, 5/0x0/00000000, 5/0x0/00000000, none) = 0 -> 1"),
            QStringLiteral("PassThruIoctl(1, CLEAR_RX_BUFFER) = 0"),
            QStringLiteral("PassThruStartMsgFilter(1, 1, 5/0x100/00000000, 5/0x100/00000000, none) = 0 -> 2"),
        };
        // Comparing the whole list fixes the order and also shows that no extra call was made.
        QCOMPARE(m_fake.log(), expected);
        QVERIFY(channel(index)->busOn()); // on bus already: nothing more
        QCOMPARE(m_fake.log().size(), expected.size());
        QVERIFY(channel(index)->busOff());
        // Skipping the first expected.size() entries leaves the calls made by bus-off.
        // PassThruClose is not among them: the channel is off bus but still open, so the device
        // stays open.
        QCOMPARE(m_fake.log().mid(expected.size()),
                 (QStringList{QStringLiteral("PassThruStopMsgFilter(1, 1) = 0"),
                              QStringLiteral("PassThruStopMsgFilter(1, 2) = 0"),
                              QStringLiteral("PassThruDisconnect(1) = 0")}));
    }

    // One PassThruOpen for the device, one PassThruClose when its last
    // channel closes.
    void deviceSharing()
    {
        KyCANChannel* a = channel(0);
        KyCANChannel* b = channel(1);
        QVERIFY(!a->close());
        QCOMPARE(a->getLastErrorString(), QStringLiteral("CAN channel not open"));
        // The top bit asks for shared mode. The refusal comes before any library call, since the
        // count of PassThruOpen is still 1 after this attempt, the double open and the two good
        // ones.
        QVERIFY(!a->open(0x80000000u));
        QCOMPARE(a->getLastErrorString(), QStringLiteral("Shared mode not supported on this CAN channel"));
        QVERIFY(a->open(0) && b->open(0));
        QVERIFY(!a->open(0));
        QCOMPARE(a->getLastErrorString(), QStringLiteral("CAN channel already open"));
        QCOMPARE(m_fake.calls("PassThruOpen"), 1);
        QVERIFY(a->close());
        // Channel b still uses the device, so closing a must not close it. Only the second close
        // brings the open count to 0.
        QCOMPARE(m_fake.deviceOpen(), 1);
        QCOMPARE(m_fake.calls("PassThruClose"), 0);
        QVERIFY(b->close());
        QCOMPARE(m_fake.deviceOpen(), 0);
        QCOMPARE(m_fake.calls("PassThruClose"), 1);

        // A device that cannot be opened leaves the channel closed, with the
        // library's text.
        m_fake.script("PassThruOpen", PtErrDeviceNotConnected);
        // The script fails one call. The later open succeeds only if this failure did not leave
        // the device counted as in use or the channel marked as open.
        QVERIFY(!a->open(0));
        QCOMPARE(a->getLastErrorString(), QStringLiteral("PassThruOpen: ERR_DEVICE_NOT_CONNECTED"));
        QVERIFY(!a->close());
        QVERIFY(a->open(0));
    }

    void bitRates_data()
    {
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<bool>("accepted");
        // The rows sit on both sides of the accepted range: 10000 and 1000000 are still valid, one
        // less and one more are not.
        QTest::newRow("9999") << 9999 << false;
        QTest::newRow("10000") << 10000 << true;
        QTest::newRow("1000000") << 1000000 << true;
        QTest::newRow("1000001") << 1000001 << false;
    }

    void bitRates()
    {
        QFETCH(int, bitRate);
        QFETCH(bool, accepted);
        KyCANChannel* c = channel(0);
        // Starts at 125000, a rate that none of the rows uses, so the value read back later shows
        // clearly whether the old or the new rate is in force.
        QVERIFY(openOnBus(c, 125000));
        QCOMPARE(c->setBusParameters(bitRate, 75, 1), accepted);
        // Looks the live connection up by protocol and channel index, which avoids relying on a
        // particular connection number.
        const uint32_t id = m_fake.connection(PtCan, 0);
        if (!accepted)
            QCOMPARE(c->getLastErrorString(), QStringLiteral("Invalid bitrate, must be between 1Kbs to 1Mbit"));
        // On bus a new rate is sent at once; a refused one leaves the old.
        QCOMPARE(m_fake.config(id, PtDataRate), qint64(accepted ? bitRate : 125000));
    }

    // A frame written on one channel reaches the other; the writer reads it
    // back as a transmit acknowledge (loop-back).
    void loopbackAndReception()
    {
        KyCANChannel* a = channel(0);
        KyCANChannel* b = channel(1);
        QVERIFY(openOnBus(a) && openOnBus(b));
        QCOMPARE(write(a, 0x7FF, QByteArray::fromHex("0102030405060708"), Std), 0);
        QCOMPARE(write(a, 0x18DAF110, "ext", Ext), 0);
        QCOMPARE(write(a, 0x5, QByteArray(), Std | Ext), 0); // the standard flag wins
        // The declarators are initialised from left to right, so f1, f2 and f3 are the frames in
        // the order they were written.
        const Frame f1 = readFrame(b), f2 = readFrame(b), f3 = readFrame(b);
        QCOMPARE(f1.result, 0);
        QCOMPARE(f1.id, 0x7FFu);
        QCOMPARE(f1.flags, Std);
        QCOMPARE(f1.data, QByteArray::fromHex("0102030405060708"));
        QCOMPARE(f2.id, 0x18DAF110u);
        QCOMPARE(f2.flags, Ext);
        QCOMPARE(f2.data, QByteArray("ext"));
        QCOMPARE(f3.id, 0x5u);
        QCOMPARE(f3.flags, Std);
        QCOMPARE(f3.length, 0u);
        QVERIFY(f2.deviceTime >= f1.deviceTime);
        // The fourth read finds nothing: b receives exactly the three frames of a and no echo of
        // its own.
        QCOMPARE(readFrame(b).result, -1);
        // The writer gets its frames back in the same order. Two are checked here, the third with
        // the next read, and the -1 after it shows that there is one echo per write.
        const Frame e1 = readFrame(a), e2 = readFrame(a);
        QCOMPARE(e1.flags, Std | Ack);
        QCOMPARE(e2.flags, Ext | Ack);
        QCOMPARE(e2.id, 0x18DAF110u);
        QCOMPARE(readFrame(a).result, 0);
        QCOMPARE(readFrame(a).result, -1);
        // Times: the host clock from the time base.
        QVERIFY(a->adjustTimeDrift(true));
        // The value is in microseconds, so the bound means that less than 100 ms have passed since
        // the time base.
        QVERIFY(a->getCurrentTimeInUs() >= 0 && a->getCurrentTimeInUs() < 100000);
    }

    // A source's setup puts the times on its capture clock.
    void timesOnTheCaptureClock()
    {
        KyCANChannel* a = channel(0);
        KyCANChannel* b = channel(1);
        QVERIFY(openOnBus(a) && openOnBus(b));
        // The helper runs the whole check on the two channels and returns a description of what
        // went wrong, or an empty text.
        const QString failure = kyTestTimesFollowTheCaptureClock(a, b);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // Frames seen on the channel (written and read), per bit rate and
    // reading interval: 63 + 8 * 8 bits per extended 8-byte frame.
    void busLoad()
    {
        KyCANChannel* a = channel(0);
        KyCANChannel* b = channel(1);
        // Started before bus-on, so that its reading is never shorter than the interval over which
        // the channel counted. That makes it usable for the lower bound.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(openOnBus(a, 10000) && openOnBus(b, 10000));
        for (int i = 0; i < 100; ++i)
            QCOMPARE(write(a, quint32(i), QByteArray(8, 'x'), Ext), 0);
        // All frames are written before the sleep, so the measured interval is at least 200 ms,
        // which gives the upper bound.
        QTest::qSleep(200);
        const int load = a->getBusLoad();
        const qint64 upToMs = clock.elapsed();
        // 100 frames of 127 bits make 12700 bits. At 10000 bit/s, 200 ms have room for 2000 bits,
        // so the load is at most 12700 * 100000 / 2000000 = 635 percent. It can pass 100 because
        // the simulation takes frames without bus time.
        const qint64 bits = 100 * (63 + 64);
        // A longer interval gives a smaller load: with 250 ms elapsed the lower bound is 508 - 1 =
        // 507. The 1 allows for integer rounding.
        QVERIFY2(load <= bits * 100000 / (10000 * 200) && load >= bits * 100000 / (10000 * upToMs) - 1,
                 qPrintable(QString::number(load)));
        QCOMPARE(a->getBusLoad(), 0); // counted afresh from the last reading
        // The frames wait in b's receive buffer, but b has not read them. They count when they are
        // read, so its load is still 0.
        QVERIFY(b->getBusLoad() == 0);
    }

    void readResults_data()
    {
        QTest::addColumn<int>("dataSize"); // injected message; 0: a scripted status instead
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        // A CAN message starts with a 4-byte identifier followed by up to 8 data bytes. So 3 is
        // too short for the identifier, 17 is too long, and 12 is a full frame with 8 bytes of
        // data.
        QTest::newRow("data size 17") << 17 << 0 << -2 << "Invalid message size: 17";
        QTest::newRow("data size 3") << 3 << 0 << -2 << "Invalid message size: 3";
        QTest::newRow("data size 12") << 12 << 0 << 0 << "";
        // Time-out and empty buffer both mean that no frame came, so they become -1 with no error
        // text to check. Other failures become -2 with the library's text.
        QTest::newRow("time-out") << 0 << PtErrTimeout << -1 << "";
        QTest::newRow("buffer empty") << 0 << PtErrBufferEmpty << -1 << "";
        QTest::newRow("failure") << 0 << PtErrFailed << -2 << "PassThruReadMsgs: ERR_FAILED";
    }

    void readResults()
    {
        QFETCH(int, dataSize);
        QFETCH(int, status);
        QFETCH(int, result);
        QFETCH(QString, text);
        KyCANChannel* b = channel(1);
        QVERIFY(openOnBus(b));
        if (dataSize) {
            QByteArray bytes(dataSize, '\x11');
            QCOMPARE(m_fake.inject(PtCan, 1, 0, reinterpret_cast<const uint8_t*>(bytes.constData()),
                                   uint32_t(dataSize)),
                     0);
        } else {
            // A read with a time-out may ask the library many times. 1000 scripted calls keep the
            // status the same for all the tries within the 20 ms.
            m_fake.script("PassThruReadMsgs", status, 1000);
        }
        const Frame f = readFrame(b, 20);
        QCOMPARE(f.result, result);
        if (!text.isEmpty())
            QCOMPARE(b->getLastErrorString(), text);
        if (result == 0) {
            // Each injected byte is 0x11, so the first four give 0x11111111 in either byte order,
            // and the remaining 12 - 4 = 8 are data.
            QCOMPARE(f.id, 0x11111111u);
            QCOMPARE(f.length, 8u);
        }
    }

    // Off bus there is no connection: read sleeps its time-out without the
    // library and without holding the device.
    void offBusReadSleeps()
    {
        KyCANChannel* a = channel(0);
        KyCANChannel* b = channel(1);
        // Opened without bus-on: the device is in use, but this channel has no connection to read
        // from.
        QVERIFY(a->open(0));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(readFrame(a, 150).result, -1);
        QVERIFY2(clock.elapsed() >= 150, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(m_fake.calls("PassThruReadMsgs"), 0);

        // Stays -1 unless the thread finishes its measurement, so the check after the join also
        // notices a thread that did not get that far.
        qint64 busOnTookMs = -1;
        std::thread other([&] {
            // The delay lets the main thread enter its 400 ms read first. If that read held the
            // device, bus-on of b would take about 370 ms, well over the limit of 200.
            QThread::msleep(30);
            QElapsedTimer t;
            t.start();
            openOnBus(b);
            busOnTookMs = t.elapsed();
        });
        QCOMPARE(readFrame(a, 400).result, -1);
        // Joining comes before busOnTookMs is read: it ends the thread's use of the variable and
        // makes the value visible here.
        other.join();
        QVERIFY2(busOnTookMs >= 0 && busOnTookMs < 200, qPrintable(QString::number(busOnTookMs)));
    }

    // A read waiting for frames leaves the device to others between its
    // tries: a write on the other channel goes out at once and ends the wait.
    void waitingReadDoesNotHoldTheDevice()
    {
        KyCANChannel* a = channel(0);
        KyCANChannel* b = channel(1);
        QVERIFY(openOnBus(a) && openOnBus(b));
        Frame received;
        qint64 readTookMs = 0;
        // The reader waits up to 3000 ms on b. The limits are far below that, so a read that held
        // the device, or one that slept out its time-out, would fail the test.
        std::thread reader([&] {
            QElapsedTimer t;
            t.start();
            received = readFrame(b, 3000);
            readTookMs = t.elapsed();
        });
        // Gives the reader time to be waiting before the write starts. Without it the write might
        // go out first and prove nothing about a waiting read.
        QThread::msleep(100);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(write(a, 0x321, "now", Std, 100), 0);
        const qint64 writeTookMs = clock.elapsed();
        // received and readTookMs belong to the reader thread until this join, so they are checked
        // only after it.
        reader.join();
        QVERIFY2(writeTookMs < 200, qPrintable(QString::number(writeTookMs)));
        QCOMPARE(received.result, 0);
        QCOMPARE(received.id, 0x321u);
        QVERIFY2(readTookMs < 1000, qPrintable(QString::number(readTookMs)));
    }

    // The results are 0 for sent, -1 for not sent within a time-out, -2 for a full buffer without
    // a time-out, -3 for invalid arguments and -4 for a channel that cannot transmit.
    void writeResults_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<int>("status"); // scripted for PassThruWriteMsgs; 0 none
        QTest::addColumn<int>("timeoutInMs");
        QTest::addColumn<QString>("state"); // of the writing channel
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        QTest::newRow("8 bytes") << 8 << Std << 0 << 0 << "on bus" << 0 << "";
        QTest::newRow("DLC 9") << 9 << Std << 0 << 0 << "on bus" << -3 << "Invalid parameter, DLC > 8";
        QTest::newRow("no type") << 1 << 0x40u << 0 << 0 << "on bus" << -3
                                 << "Message type Standard or Extended must be specified";
        // This row and the next script the same status; the time-out alone turns -2 into -1. The
        // status is scripted for a single call, so the -1 also shows that write does not try a
        // second time: that try would have succeeded.
        QTest::newRow("buffer full, no time-out")
            << 8 << Std << PtErrBufferFull << 0 << "on bus" << -2 << "PassThruWriteMsgs: ERR_BUFFER_FULL";
        QTest::newRow("buffer full, time-out")
            << 8 << Std << PtErrBufferFull << 50 << "on bus" << -1 << "PassThruWriteMsgs: ERR_BUFFER_FULL";
        QTest::newRow("time-out") << 8 << Ext << PtErrTimeout << 50 << "on bus" << -1 << "PassThruWriteMsgs: ERR_TIMEOUT";
        // For a CAN write the library's text is replaced by the bus-off message, unlike the
        // K-line, where kLineWrites expects the text of PassThruWriteMsgs.
        QTest::newRow("refused") << 8 << Std << PtErrFailed << 0 << "on bus" << -4 << "Failed to transmit, bus-off";
        QTest::newRow("off bus") << 1 << Std << 0 << 0 << "open" << -4 << "Failed to transmit, bus-off";
        QTest::newRow("not open") << 1 << Std << 0 << 0 << "closed" << -4 << "CAN channel not open";
    }

    void writeResults()
    {
        QFETCH(int, length);
        QFETCH(quint32, flags);
        QFETCH(int, status);
        QFETCH(int, timeoutInMs);
        QFETCH(QString, state);
        QFETCH(int, result);
        QFETCH(QString, text);
        KyCANChannel* a = channel(0);
        KyCANChannel* b = channel(1);
        // b goes on bus first because it is the witness: whatever a sends, or wrongly sends, has
        // to find a listener.
        QVERIFY(openOnBus(b));
        const bool onBus = state == QLatin1String("on bus");
        if (onBus)
            QVERIFY(openOnBus(a));
        else if (state == QLatin1String("open"))
            QVERIFY(a->open(0));
        // Scripted after bus-on, just before the one write it is meant for.
        if (status)
            m_fake.script("PassThruWriteMsgs", status);
        QCOMPARE(write(a, 0x42, QByteArray(length, 'w'), flags, timeoutInMs), result);
        if (!text.isEmpty())
            QCOMPARE(a->getLastErrorString(), text);
        const Frame f = readFrame(b);
        // For failing rows b must have received nothing, so an error code cannot hide a frame that
        // went out anyway.
        QCOMPARE(f.result, result == 0 ? 0 : -1);
        if (result == 0) {
            QCOMPARE(f.length, quint32(length)); // the message carried length + 4 bytes
            QCOMPARE(f.data, QByteArray(length, 'w'));
        }
        // A channel that is off bus or closed has to refuse by itself, without calling the
        // library.
        if (!onBus)
            QCOMPARE(m_fake.calls("PassThruWriteMsgs"), 0);
    }

    // The library's receive buffer holds 8192 messages; when it lost some,
    // the frame read with that report carries the software overrun flag
    // (0x400), and the frames after it do not.
    void receiveBufferOverflow()
    {
        KyCANChannel* a = channel(0);
        KyCANChannel* b = channel(1);
        QVERIFY(openOnBus(a) && openOnBus(b));
        // Three more than the buffer holds, so that exactly three messages are lost.
        constexpr int Sent = 8192 + 3;
        for (int i = 0; i < Sent; ++i)
            QCOMPARE(write(a, quint32(i) & 0x7FF, "o", Std), 0);
        QVector<Frame> frames;
        // Drains b until a read returns something other than 0. Nothing is read before this point,
        // so the buffer was really full.
        for (Frame f = readFrame(b); f.result == 0; f = readFrame(b))
            frames << f;
        QCOMPARE(frames.size(), 8192);
        QCOMPARE(frames.first().flags, Std | 0x400u);
        // Identifiers run as i modulo 2048 and start at 0. Had the three oldest frames been
        // dropped, the first one here would have identifier 3, so 0 shows that the newest were
        // lost.
        QCOMPARE(frames.first().id, 0u);
        for (int i = 1; i < frames.size(); ++i)
            QCOMPARE(frames.at(i).flags, Std);
        // The loss is reported once: a frame sent after the drain is plain.
        QCOMPARE(write(a, 0x7FF, "n", Std), 0);
        const Frame next = readFrame(b, 500);
        QCOMPARE(next.id, 0x7FFu);
        QCOMPARE(next.flags, Std);
    }

    // A failed step of bus-on leaves the channel off bus and disconnected,
    // and the next bus-on starts afresh.
    void busOnFailures_data()
    {
        // The column "after" is the number of calls of the function that succeed first. Bus-on
        // sets loop-back with its first PassThruIoctl and the data rate with its second, so 0 and
        // 1 pick those two steps. For the filters, 1 picks the 29-bit one.
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("text");
        QTest::newRow("connect") << "PassThruConnect" << 0 << "PassThruConnect: ERR_DEVICE_NOT_CONNECTED";
        QTest::newRow("loop-back") << "PassThruIoctl" << 0 << "PassThruIoctl: ERR_DEVICE_NOT_CONNECTED";
        QTest::newRow("data rate") << "PassThruIoctl" << 1 << "PassThruIoctl: ERR_DEVICE_NOT_CONNECTED";
        QTest::newRow("extended filter")
            << "PassThruStartMsgFilter" << 1 << "PassThruStartMsgFilter: ERR_DEVICE_NOT_CONNECTED";
    }

    void busOnFailures()
    {
        QFETCH(QString, function);
        QFETCH(int, after);
        QFETCH(QString, text);
        KyCANChannel* a = channel(0);
        KyCANChannel* b = channel(1);
        // Opening and setting the rate come before the script, so the failure falls into busOn.
        QVERIFY(a->open(0) && a->setBusParameters(500000, 75, 1));
        m_fake.script(function.toLatin1().constData(), PtErrDeviceNotConnected, 1, after);
        QVERIFY(!a->busOn());
        QCOMPARE(a->getLastErrorString(), text);
        // 0 means that no connection exists. For the later steps this shows that bus-on
        // disconnected again what it had already connected.
        QCOMPARE(m_fake.connection(PtCan, 0), 0u);
        QVERIFY(!a->getISO9141Channel());
        // The scripted failure is used up, so this attempt runs through. The frame from b then
        // proves that the filters were really set again.
        QVERIFY(a->busOn());
        QVERIFY(openOnBus(b));
        QCOMPARE(write(b, 0x10, "ok", Std), 0);
        QCOMPARE(readFrame(a).id, 0x10u);
    }

    void errorTextsArePerThread()
    {
        KyCANChannel* a = channel(0);
        QVERIFY(a->open(0));
        // Leaves an error text in the main thread. The other thread then causes a different one on
        // the same channel.
        QVERIFY(!a->open(0));
        QString other;
        std::thread t([&] {
            a->setBusParameters(9999, 70, 1);
            other = a->getLastErrorString();
        });
        t.join();
        QCOMPARE(other, QStringLiteral("Invalid bitrate, must be between 1Kbs to 1Mbit"));
        // Still the main thread's own text, although the other thread failed later. A caller
        // therefore has to ask for the text in the thread that made the failing call.
        QCOMPARE(a->getLastErrorString(), QStringLiteral("CAN channel already open"));
    }

    // --- K-line --------------------------------------------------------------

    void kLineOnlyOnBus()
    {
        // Goes through the states in order: closed, open, on bus and off bus again. The K-line
        // channel is handed out in the on-bus state alone.
        KyCANChannel* a = channel(0);
        QVERIFY(!a->getISO9141Channel());
        QVERIFY(a->open(0) && a->setBusParameters(500000, 75, 1));
        QVERIFY(!a->getISO9141Channel());
        QVERIFY(a->busOn());
        KyISO9141Channel* k = a->getISO9141Channel();
        QVERIFY(k);
        // Asking again returns the same object, so callers may fetch it whenever they need it
        // without losing its state.
        QCOMPARE(a->getISO9141Channel(), k);
        QCOMPARE(k->getObjectText(), QStringLiteral("J2534 ISO1941 channel"));
        QByteArray data("keep");
        qint64 time = 0;
        // A K-line that was not opened gives -2 for read but -4 for write, both with the same
        // text.
        QCOMPARE(k->read(data, time, 0), -2);
        QCOMPARE(k->getLastErrorString(), QStringLiteral("ISO9141 channel is not open"));
        QCOMPARE(k->write("x", 0), -4);
        QCOMPARE(k->getLastErrorString(), QStringLiteral("ISO9141 channel is not open"));
        QVERIFY(!k->close());
        QVERIFY(a->busOff());
        QVERIFY(!a->getISO9141Channel());
    }

    // The caller's flags: 0x200 no checksum (passed on), 0x1 odd, 0x2 even parity.
    void kLineOpenFlags_data()
    {
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QString>("connectFlags");
        QTest::addColumn<int>("parity");
        // 0x201 splits into two parts: 0x200 goes into the connect flags, while 0x1 is taken out
        // and becomes parity 1 through SET_CONFIG.
        QTest::newRow("0x201") << 0x201u << "0x200" << 1;
        QTest::newRow("0x2") << 0x2u << "0x0" << 2;
        QTest::newRow("0") << 0x0u << "0x0" << 0;
    }

    void kLineOpenFlags()
    {
        QFETCH(quint32, flags);
        QFETCH(QString, connectFlags);
        QFETCH(int, parity);
        KyCANChannel* a = channel(0);
        QVERIFY(openOnBus(a));
        // Remembers the length of the log after bus-on, so that the comparison covers just the
        // calls of the K-line's open.
        const int before = m_fake.log().size();
        KyISO9141Channel* k = a->getISO9141Channel();
        QVERIFY(k->open(10400, flags));
        // CAN is taken down completely before the K-line connects. Connection and filter numbers
        // run on: CAN had connection 1 with filters 1 and 2, so the K-line gets connection 2 and
        // filter 3.
        QCOMPARE(m_fake.log().mid(before),
                 (QStringList{
                     QStringLiteral("PassThruStopMsgFilter(1, 1) = 0"),
                     QStringLiteral("PassThruStopMsgFilter(1, 2) = 0"),
                     QStringLiteral("PassThruDisconnect(1) = 0"),
                     QStringLiteral("PassThruConnect(1, 3, %1, 10400) = 0 -> 2").arg(connectFlags),
                     QStringLiteral("PassThruIoctl(2, SET_CONFIG, 22=%1) = 0").arg(parity),
                     QStringLiteral("PassThruIoctl(2, SET_CONFIG, 1=10400) = 0"),
                     QStringLiteral("PassThruStartMsgFilter(2, 1, 3/0x0/0000, 3/0x0/0000, none) = 0 -> 3"),
                 }));
        QCOMPARE(m_fake.config(2, PtParity), qint64(parity));
        QVERIFY(!k->open(10400, flags));
        QCOMPARE(k->getLastErrorString(), QStringLiteral("ISO9141 channel already open"));
    }

    // While the K-line is up the CAN channel is deaf; closing it gives CAN
    // back with loop-back and filters. The other CAN channel is not touched.
    void kLineTakesTheDeviceFromCan()
    {
        KyCANChannel* a = channel(0);
        KyCANChannel* b = channel(1);
        QVERIFY(openOnBus(a) && openOnBus(b));
        KyISO9141Channel* k = a->getISO9141Channel();
        // The answer has to be registered before the request is written, because the simulation
        // replies to the write.
        m_fake.kLineAnswer(QByteArray::fromHex("8133f1"), QByteArray::fromHex("c1ef8f"));
        QVERIFY(k->open(10400, 0x200));
        QCOMPARE(m_fake.connection(PtCan, 0), 0u);
        QVERIFY(m_fake.connection(PtCan, 1) != 0u);
        QCOMPARE(write(b, 0x100, "lost", Std), 0); // nobody listens on channel 0 now
        // The frame is lost, not stored. After the K-line closes, the first frame a reads is 0x200
        // and not this 0x100.
        QCOMPARE(readFrame(a, 30).result, -1);

        QCOMPARE(k->write(QByteArray::fromHex("8133f1"), 50), 0);
        QCOMPARE(m_fake.kLineMessage(0), QByteArray::fromHex("8133f1"));
        QByteArray data;
        qint64 time = -1;
        QCOMPARE(k->read(data, time, 100), 0);
        QCOMPARE(data, QByteArray::fromHex("c1ef8f"));
        QVERIFY(time >= 0);
        // A read that times out must leave the caller's buffer alone, so a recognisable value is
        // put in first.
        data = "unchanged";
        QCOMPARE(k->read(data, time, 20), -1);
        QCOMPARE(data, QByteArray("unchanged"));

        QVERIFY(k->close());
        QVERIFY(!k->close());
        QCOMPARE(m_fake.connection(PtIso9141, 0), 0u);
        const uint32_t can = m_fake.connection(PtCan, 0);
        QVERIFY(can != 0u);
        QCOMPARE(m_fake.config(can, PtLoopback), 1);
        // Reception from b shows that the filters are back; the echo of a's own frame further down
        // shows the same for loop-back.
        QCOMPARE(write(b, 0x200, "back", Std), 0);
        const Frame f = readFrame(a, 100);
        QCOMPARE(f.id, 0x200u);
        QCOMPARE(write(a, 0x201, "echo", Ext), 0);
        QCOMPARE(readFrame(a).flags, Ext | Ack);
        // b: the echoes of its two writes, then a's frame.
        QCOMPARE(readFrame(b).flags, Std | Ack);
        QCOMPARE(readFrame(b).flags, Std | Ack);
        QCOMPARE(readFrame(b).id, 0x201u);

        // restartFilters: CAN reconnected with new filters, still receiving.
        const int before = m_fake.log().size();
        // Called while the K-line is closed, so it acts on the CAN connection.
        k->restartFilters();
        // The numbers follow from the whole test. Connections were 1 for a, 2 for b, 3 for the
        // K-line and 4 for a again. Filters were 1 and 2 for a, 3 and 4 for b, 5 for the K-line,
        // then 6 and 7. The new connection is therefore 5 with filters 8 and 9. An added connect
        // or filter above shifts them all.
        QCOMPARE(m_fake.log().mid(before),
                 (QStringList{
                     QStringLiteral("PassThruStopMsgFilter(4, 6) = 0"),
                     QStringLiteral("PassThruStopMsgFilter(4, 7) = 0"),
                     QStringLiteral("PassThruDisconnect(4) = 0"),
                     QStringLiteral("PassThruConnect(1, 5, 0x1000800, 500000) = 0 -> 5"),
                     QStringLiteral("PassThruIoctl(5, SET_CONFIG, 3=1) = 0"),
                     QStringLiteral("PassThruIoctl(5, CLEAR_RX_BUFFER) = 0"),
                     QStringLiteral("PassThruStartMsgFilter(5, 1, 5/0x0/00000000, 5/0x0/00000000, none) = 0 -> 8"),
                     QStringLiteral("PassThruIoctl(5, CLEAR_RX_BUFFER) = 0"),
                     QStringLiteral("PassThruStartMsgFilter(5, 1, 5/0x100/00000000, 5/0x100/00000000, none) = 0 -> 9"),
                 }));
        QCOMPARE(write(b, 0x202, "again", Std), 0);
        QCOMPARE(readFrame(a, 100).id, 0x202u);
    }

    void kLineWrites_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("timeoutInMs");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        // 4128 bytes is the largest message accepted; one more is refused with -3 and nothing is
        // sent.
        QTest::newRow("4128 bytes") << 4128 << 0 << 0 << 0 << "";
        QTest::newRow("4129 bytes") << 4129 << 0 << 0 << -3 << "ISO9141 message exceeds maximum allowed transmit size";
        QTest::newRow("buffer full, no time-out")
            << 3 << PtErrBufferFull << 0 << -2 << "PassThruWriteMsgs: ERR_BUFFER_FULL";
        QTest::newRow("buffer full, time-out")
            << 3 << PtErrBufferFull << 10 << -1 << "PassThruWriteMsgs: ERR_BUFFER_FULL";
        QTest::newRow("failure") << 3 << PtErrFailed << 10 << -4 << "PassThruWriteMsgs: ERR_FAILED";
    }

    void kLineWrites()
    {
        QFETCH(int, size);
        QFETCH(int, status);
        QFETCH(int, timeoutInMs);
        QFETCH(int, result);
        QFETCH(QString, text);
        KyCANChannel* a = channel(0);
        QVERIFY(openOnBus(a));
        KyISO9141Channel* k = a->getISO9141Channel();
        QVERIFY(k->open(10400, 0));
        if (status)
            m_fake.script("PassThruWriteMsgs", status);
        QByteArray bytes(size, '\0');
        // The cast keeps the low 8 bits, so i = 37 gives 259 and is stored as 3. Since 7 is odd,
        // the pattern repeats only after 256 bytes, and a shifted or cut message would not compare
        // equal.
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i * 7);
        QCOMPARE(k->write(bytes, timeoutInMs), result);
        if (!text.isEmpty())
            QCOMPARE(k->getLastErrorString(), text);
        // kLineMessage returns an empty array when no message was written, so failing rows also
        // check that nothing was sent.
        QCOMPARE(m_fake.kLineMessage(0), result == 0 ? bytes : QByteArray());
    }

    // A K-line that cannot connect gives CAN its connection back (with
    // loop-back and filters) instead of leaving the channel on bus but deaf.
    void kLineOpenFailureRestoresCan_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("after");
        // The rows stop the open at three depths: before a K-line connection exists, after
        // connecting, and after the settings. In the last two the K-line connection has to be
        // closed before CAN can return.
        QTest::newRow("connect") << "PassThruConnect" << 0;
        QTest::newRow("parity") << "PassThruIoctl" << 0;
        QTest::newRow("filter") << "PassThruStartMsgFilter" << 0;
    }

    void kLineOpenFailureRestoresCan()
    {
        QFETCH(QString, function);
        QFETCH(int, after);
        KyCANChannel* a = channel(0);
        KyCANChannel* b = channel(1);
        QVERIFY(openOnBus(a) && openOnBus(b));
        KyISO9141Channel* k = a->getISO9141Channel();
        // Only one call fails. Restoring CAN uses the same three functions, so it can succeed
        // right after the failure.
        m_fake.script(function.toLatin1().constData(), PtErrDeviceNotConnected, 1, after);
        QVERIFY(!k->open(10400, 0));
        // The text must still name the step that failed, although the calls that restore CAN have
        // run since.
        QCOMPARE(k->getLastErrorString(), function + QStringLiteral(": ERR_DEVICE_NOT_CONNECTED"));
        QCOMPARE(m_fake.connection(PtIso9141, 0), 0u);
        const uint32_t can = m_fake.connection(PtCan, 0);
        QVERIFY(can != 0u);
        QCOMPARE(m_fake.config(can, PtLoopback), 1);
        QCOMPARE(write(b, 0x77, "heard", Ext), 0);
        // The flags are plain Ext without Ack, so this is the frame from b and not an echo.
        const Frame f = readFrame(a, 100);
        QCOMPARE(f.id, 0x77u);
        QCOMPARE(f.flags, Ext);
        // And the K-line can be opened afterwards.
        QVERIFY(k->open(10400, 0));
    }

    // Bus-off closes the K-line without reconnecting CAN.
    void busOffClosesTheKLine()
    {
        KyCANChannel* a = channel(0);
        QVERIFY(openOnBus(a));
        KyISO9141Channel* k = a->getISO9141Channel();
        QVERIFY(k->open(9600, 0));
        // Taken after the K-line has opened. An unchanged count after bus-off proves that CAN was
        // not connected again in between, even for a moment.
        const int connects = m_fake.calls("PassThruConnect");
        QVERIFY(a->busOff());
        QCOMPARE(m_fake.calls("PassThruConnect"), connects);
        QCOMPARE(m_fake.connection(PtIso9141, 0), 0u);
        QCOMPARE(m_fake.connection(PtCan, 0), 0u);
        QVERIFY(!a->getISO9141Channel());
        // A script that still holds the K-line finds it closed, not gone.
        QCOMPARE(k->write("late", 0), -4);
        QCOMPARE(k->getLastErrorString(), QStringLiteral("ISO9141 channel is not open"));
        // The K-line left nothing behind that keeps the channel from going on bus again.
        QVERIFY(a->busOn());
        QVERIFY(m_fake.connection(PtCan, 0) != 0u);
    }

    // --- device lists and libraries in child processes ------------------------

    void deviceLists_data()
    {
        QTest::addColumn<QString>("list");     // %1: the simulated library
        QTest::addColumn<QStringList>("names"); // the driver's channel names
        QTest::addColumn<QString>("warning");   // a text of the message log; empty none
        const QString a = QStringLiteral("[0]\nName=A\nFunctionLibrary=%1\nCAN=1\n");
        // Groups are read as 0, 1, 2 and so on until one is missing. With [1] absent, [2] is never
        // reached and C does not appear.
        QTest::newRow("gap") << a + QStringLiteral("[2]\nName=C\nFunctionLibrary=%1\nCAN=1\n")
                             << QStringList{"A CAN channel 0"} << "";
        // A group without Name ends the list in the same way as a missing group, so C is left out
        // here too.
        QTest::newRow("second without Name")
            << a + QStringLiteral("[1]\nVendor=B\nFunctionLibrary=%1\nCAN=1\n[2]\nName=C\nFunctionLibrary=%1\nCAN=1\n")
            << QStringList{"A CAN channel 0"} << "";
        // Covers a comment line, blanks around the equals sign, a quoted name with a comma and a
        // hexadecimal count. Channel numbers run on across devices: B comes after two channels and
        // gets number 2.
        QTest::newRow("two devices")
            << QStringLiteral("; PassThru devices\n[0]\nName = \"Acme, Inc. VCI\"\nvendor=Acme\nFunctionLibrary=%1\n"
                              "CAN=2\n[1]\nName=B\nFunctionLibrary=%1\nCAN=0x1\n")
            << QStringList{"Acme, Inc. VCI CAN channel 0", "Acme, Inc. VCI CAN channel 1", "B CAN channel 2"} << "";
        QTest::newRow("no CAN value") << QStringLiteral("[0]\nName=A\nFunctionLibrary=%1\n") << QStringList() << "";
        // A declared count of 9 is cut to 8, so the names end with channel 7 and one warning is
        // expected.
        QStringList eight;
        for (int i = 0; i < 8; ++i)
            eight << QStringLiteral("A CAN channel %1").arg(i);
        QTest::newRow("CAN 9") << QStringLiteral("[0]\nName=A\nFunctionLibrary=%1\nCAN=9\n") << eight
                               << "J2534 device \"A\" declares 9 CAN channels; only the first 8 are offered";
        QString eleven;
        QStringList ten;
        for (int i = 0; i <= 10; ++i) {
            // The first arg puts i in both %1 places; the second replaces %2 with the text "%1".
            // That leaves a %1 in the list for deviceLists to fill with the library's path.
            eleven += QStringLiteral("[%1]\nName=D%1\nFunctionLibrary=%2\nCAN=1\n").arg(i).arg(QStringLiteral("%1"));
            // Eleven groups go in, but the names stop at D9: group [10] is beyond the ten that are
            // read, and no warning is expected for it.
            if (i < 10)
                ten << QStringLiteral("D%1 CAN channel %1").arg(i);
        }
        QTest::newRow("eleven groups") << eleven << ten << "";
        // A null string, not merely an empty one, selects the row where the file does not exist.
        QTest::newRow("no file") << QString() << QStringList() << "";
    }

    void deviceLists()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, names);
        QFETCH(QString, warning);
        QTemporaryDir dir;
        // arg replaces all occurrences of %1, so a list with several devices gets the library's
        // path in each group.
        const QString path = list.isNull()
            ? dir.filePath(QStringLiteral("absent.ini"))
            : fileWith(dir, QStringLiteral("devices.ini"), list.arg(qEnvironmentVariable("KY_FAKE_PASSTHRU")));
        int exitCode = -1;
        const QString output = runChild(QStringLiteral("childListChannels"), path, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
        QStringList listed;
        // The test framework puts its own text before a message, so the marker is searched for
        // within the line. "CHANNEL: " has 9 characters, hence the offset of 9.
        for (const QString& line : output.split(QLatin1Char('\n'))) {
            const int at = line.indexOf(QLatin1String("CHANNEL: "));
            if (at >= 0)
                listed << line.mid(at + 9).trimmed();
        }
        // Compares order as well as content, so a channel that is missing, extra or misplaced
        // fails the row.
        QCOMPARE(listed, names);
        if (!warning.isEmpty())
            QCOMPARE(output.count(warning), 1);
        else
            QVERIFY2(!output.contains(QLatin1String("J2534 device")), qPrintable(output));
    }

    // Without PELKORA_J2534_DEVICES the list is "PassThruSupport.04.04.ini"
    // in the settings directory.
    void deviceListInTheSettingsDirectory()
    {
        QTemporaryDir dir;
        fileWith(dir, QStringLiteral("PassThruSupport.04.04.ini"),
                 QStringLiteral("[0]\nName=Home\nFunctionLibrary=%1\nCAN=1\n")
                     .arg(qEnvironmentVariable("KY_FAKE_PASSTHRU")));
        int exitCode = -1;
        // The device list is passed empty, which sends the child to the settings directory.
        const QString output = runChild(QStringLiteral("childListChannels"), QString(), &exitCode, dir.path());
        QVERIFY2(exitCode == 0, qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("CHANNEL: Home CAN channel 0")), qPrintable(output));
    }

    // Prints the lines that deviceLists and deviceListInTheSettingsDirectory look for. The stream
    // puts a blank after "CHANNEL:", and the parent's search text includes it, so both have to be
    // changed together.
    void childListChannels()
    {
        for (int i = 0; i < m_driver->getChannelCount(); ++i) {
            // section with 0 and -2 drops the last word: "A CAN channel 0" becomes "A CAN
            // channel". The comparison covers the device's name and leaves the number out.
            QCOMPARE(channel(i)->getObjectText().section(QLatin1Char(' '), 0, -2),
                     m_driver->getChannelName(i).section(QLatin1Char(' '), 0, -2));
            qInfo().noquote() << "CHANNEL:" << m_driver->getChannelName(i);
        }
    }

    // A device whose library is missing or lacks an entry point keeps its
    // channels, which refuse to open without calling into it; the reason is
    // said once per device.
    void unusableLibrary_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("reason");
        // The expected reason is the beginning of the dynamic loader's own message, so this row
        // depends on its wording.
        QTest::newRow("not installed") << "/nonexistent/libpassthru.so"
                                       << "/nonexistent/libpassthru.so: cannot open shared object file";
        QTest::newRow("missing entry point") << qEnvironmentVariable("KY_FAKE_PASSTHRU_INCOMPLETE")
                                             << "it lacks the entry point PassThruStopMsgFilter";
    }

    void unusableLibrary()
    {
        QFETCH(QString, library);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = fileWith(dir, QStringLiteral("devices.ini"),
                                      QStringLiteral("[0]\nName=Broken\nFunctionLibrary=%1\nCAN=2\n").arg(library));
        int exitCode = -1;
        const QString output = runChild(QStringLiteral("childUnusableLibrary"), path, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
        // The device has two channels and the child tries to open both, yet the message may appear
        // just once.
        QCOMPARE(output.count(QStringLiteral("J2534 device \"Broken\": PassThru library")), 1);
        QVERIFY2(output.contains(reason), qPrintable(output));
    }

    void childUnusableLibrary()
    {
        // The count comes from the device list, so both channels exist although their library
        // cannot be used.
        QCOMPARE(m_driver->getChannelCount(), 2);
        for (int i = 0; i < 2; ++i) {
            KyCANChannel* c = channel(i);
            // open fails, so the calls after it meet a closed channel. They must return their
            // usual error results and not reach for a library function that was never found.
            QVERIFY(!c->open(0));
            QCOMPARE(c->getLastErrorString(), QStringLiteral("Failed to load the library!"));
            QVERIFY(!c->busOn());
            QCOMPARE(write(c, 1, "x", Std), -4);
            QCOMPARE(readFrame(c, 10).result, -1);
            QVERIFY(!c->getISO9141Channel());
            QVERIFY(!c->close());
        }
        // Counted after both channels were tried, so a message repeated for the second channel
        // would be noticed.
        int said = 0;
        for (const QString& m : qAsConst(s_messages))
            said += m.contains(QLatin1String("PassThru library")) ? 1 : 0;
        QCOMPARE(said, 1);
    }
};

// The same program serves as parent and child. The moc file has to be included below because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestKyJ2534CAN)
#include "tst_kyj2534can.moc"
