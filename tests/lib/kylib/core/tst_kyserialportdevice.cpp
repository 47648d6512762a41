/*
 * Runs KySerialPortDevice against a pseudo-terminal: the device opens the slave by its path while
 * the test plays the far end on the master. init() opens a new pair before each test function and
 * cleanup() closes it afterwards. The master does not block, so the helpers poll it under a time
 * limit, and where the far end must read while the port is sending, a second thread does the
 * reading. The tests cover line settings, exclusive use, buffering in both directions, waiting and
 * closing.
 */
#include <QtTest/QtTest>

#include "kyserialportdevice.h"

#include <QtCore/QElapsedTimer>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <thread>

// A thread joined when it goes out of scope, also when a check fails first.
struct JoinedThread {
    // Destroying a std::thread that is still joinable ends the whole process, and a failed QVERIFY
    // returns from the test function early, so the join has to happen in a destructor.
    std::thread thread;
    ~JoinedThread()
    {
        if (thread.joinable())
            thread.join();
    }
};

// The far end of the port: the master side of a pseudo-terminal whose slave
// path the device opens. The test keeps the slave open too, to look at the
// line settings the device applied.
class TestKySerialPortDevice : public QObject
{
    Q_OBJECT

    int m_master = -1;
    int m_slave = -1;
    QString m_path;

    void writeMaster(const QByteArray& bytes)
    {
        // Expects the terminal to take everything in one call, so it suits short inputs only. A
        // failed QCOMPARE leaves just this helper: the test is marked as failed, but its caller
        // runs on.
        QCOMPARE(::write(m_master, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }
    // What the master can read within a short time.
    QByteArray readMaster(int expected)
    {
        // Stops after 2 s at the latest. The result can be shorter than expected if time runs out,
        // or longer, since each read takes whatever fits into the buffer; callers therefore
        // compare the size or the content. A read error, such as no data being there yet, just
        // leads to another try.
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (out.size() < expected && timer.elapsed() < 2000) {
            char buffer[4096];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0)
                out.append(buffer, int(n));
            else
                QThread::msleep(2);
        }
        return out;
    }
    termios slaveSettings()
    {
        // Line settings belong to the terminal and not to one descriptor, so the test's own slave
        // descriptor shows what the device set through its own.
        termios tio{};
        ::tcgetattr(m_slave, &tio);
        return tio;
    }
    // The tty's exclusive mode (TIOCEXCL), seen through the test's own
    // descriptor of it.
    bool exclusive()
    {
        // A failed ioctl also gives false, so only true is a firm statement about the port.
        int on = -1;
        return ::ioctl(m_slave, TIOCGEXCL, &on) == 0 && on == 1;
    }
    // Reads the master on a thread of its own until `expected` bytes came
    // or 5 s passed; then sets *done.
    void drainMaster(JoinedThread* reader, QByteArray* out, int expected, std::atomic<bool>* done)
    {
        // The thread gets a copy of the descriptor number and does not touch the member. It
        // appends to *out without a lock, so the caller must leave that array alone until the
        // thread is joined, and out and done must outlive the thread.
        const int master = m_master;
        reader->thread = std::thread([master, out, expected, done] {
            QElapsedTimer timer;
            timer.start();
            while (out->size() < expected && timer.elapsed() < 5000) {
                char buffer[8192];
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n > 0)
                    out->append(buffer, int(n));
                else
                    QThread::msleep(1);
            }
            *done = true;
        });
    }
    // Bytes that depend on their position, so lost, repeated or swapped blocks show up. i * 7
    // alone would repeat every 256 bytes; adding i / 251 shifts it. Byte 0 is 0, while byte 256 is
    // 1792 + 1 = 1793, which becomes 1 as a char.
    static QByteArray pattern(int size)
    {
        QByteArray b(size, '\0');
        for (int i = 0; i < size; ++i)
            b[i] = char(i * 7 + i / 251);
        return b;
    }

private slots:
    // O_NONBLOCK on the master is what makes the helpers' time limits work: a blocking read from a
    // silent line would not return to the loop that checks the clock.
    void init()
    {
        char name[128];
        QVERIFY(::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0);
        m_path = QString::fromLocal8Bit(name);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    void cleanup()
    {
        // A value of -1 marks an end that is not open. farEndCloses() closes the master itself and
        // sets it to -1, so it is not closed a second time here, when its number might already
        // belong to another file.
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
        m_master = m_slave = -1;
    }

    void settingsApplied_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("flow");
        QTest::addColumn<int>("speed");
        // Bits that must be set in c_cflag. The next column lists bits that must be clear, so a
        // row also fails if a setting is left on that it did not ask for.
        QTest::addColumn<int>("cflagSet");
        QTest::addColumn<int>("cflagClear");
        QTest::addColumn<int>("iflagSet");
        using S = KySerialPortDevice;
        // A pseudo-terminal takes 8 data bits without parity only; other
        // framing is refused (refusedSettings).
        QTest::newRow("defaults 115200 8N1") << 0 << 0 << 0 << 0 << 0 << int(B115200) << int(CS8)
                                             << int(PARENB | CSTOPB | CRTSCTS) << 0;
        QTest::newRow("9600 8N2, software") << 9600 << int(S::Data8) << int(S::NoParity) << int(S::TwoStop)
                                            << int(S::SoftwareControl) << int(B9600) << int(CS8 | CSTOPB)
                                            << int(PARENB | CRTSCTS) << int(IXON | IXOFF);
        QTest::newRow("2400 8N1, hardware") << 2400 << int(S::Data8) << int(S::NoParity) << int(S::OneStop)
                                            << int(S::HardwareControl) << int(B2400) << int(CS8 | CRTSCTS)
                                            << int(CSTOPB | PARENB) << 0;
        QTest::newRow("57600 8N1") << 57600 << int(S::Data8) << int(S::NoParity) << int(S::OneStop)
                                   << int(S::NoFlowControl) << int(B57600) << int(CS8)
                                   << int(CSTOPB | PARENB | CRTSCTS) << 0;
    }
    void settingsApplied()
    {
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(int, flow);
        QFETCH(int, speed);
        QFETCH(int, cflagSet);
        QFETCH(int, cflagClear);
        QFETCH(int, iflagSet);
        KySerialPortDevice port(m_path);
        // A baud of 0 marks the defaults row: nothing is configured, and the port as constructed
        // has to open with 115200 8N1 and no flow control.
        if (baud) {
            port.configurePort(baud, KySerialPortDevice::DataBits(dataBits), KySerialPortDevice::Parity(parity),
                               KySerialPortDevice::StopBits(stopBits));
            QVERIFY(port.setFlowControl(KySerialPortDevice::FlowControl(flow)));
        }
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        QVERIFY(port.isSequential());
        const termios tio = slaveSettings();
        // termios holds separate speeds for output and input, and both have to match.
        QCOMPARE(int(cfgetospeed(&tio)), speed);
        QCOMPARE(int(cfgetispeed(&tio)), speed);
        // CSIZE covers more than one bit, so the data size is compared as a whole field and not
        // bit by bit.
        QCOMPARE(int(tio.c_cflag & CSIZE), cflagSet & int(CSIZE));
        QCOMPARE(int(tio.c_cflag) & cflagSet, cflagSet);
        QCOMPARE(int(tio.c_cflag) & cflagClear, 0);
        QCOMPARE(int(tio.c_iflag) & iflagSet, iflagSet);
        // Raw: no echo, no canonical lines, no output processing.
        QCOMPARE(int(tio.c_lflag & (ECHO | ICANON | ISIG)), 0);
        QCOMPARE(int(tio.c_oflag & OPOST), 0);
    }

    // An unknown enumerator appears in the error text as its number, -1. In the row with 5 data
    // bits and even parity, a pseudo-terminal takes neither setting; the message names the data
    // size, so the size is reported ahead of the parity.
    void refusedSettings_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<QString>("error");
        using S = KySerialPortDevice;
        QTest::newRow("1200 baud") << 1200 << int(S::Data8) << int(S::NoParity) << int(S::OneStop)
                                   << "Invalid/Unsupported bitrate 1200";
        QTest::newRow("odd baud") << 12345 << int(S::Data8) << int(S::NoParity) << int(S::OneStop)
                                  << "Invalid/Unsupported bitrate 12345";
        QTest::newRow("data bits") << 9600 << int(S::UnknownDataBits) << int(S::NoParity) << int(S::OneStop)
                                   << "Invalid/Unsupported data size -1";
        QTest::newRow("stop bits") << 9600 << int(S::Data8) << int(S::NoParity) << int(S::UnknownStopBits)
                                   << "Invalid/Unsupported stop bits setting -1";
        QTest::newRow("one and a half stop bits") << 9600 << int(S::Data8) << int(S::NoParity)
                                                  << int(S::OneAndHalfStop)
                                                  << "Invalid/Unsupported stop bits setting 3";
        QTest::newRow("parity") << 9600 << int(S::Data8) << int(S::UnknownParity) << int(S::OneStop)
                                << "Invalid/Unsupported parity setting -1";
        // Settings the port itself did not take (read back after setting).
        QTest::newRow("port: 5 data bits, even parity")
            << 9600 << int(S::Data5) << int(S::EvenParity) << int(S::OneStop) << "Invalid/Unsupported data size 5";
        QTest::newRow("port: 7 data bits") << 9600 << int(S::Data7) << int(S::NoParity) << int(S::OneStop)
                                           << "Invalid/Unsupported data size 7";
        QTest::newRow("port: even parity") << 9600 << int(S::Data8) << int(S::EvenParity) << int(S::OneStop)
                                           << "Invalid/Unsupported parity setting 2";
        QTest::newRow("port: mark parity") << 9600 << int(S::Data8) << int(S::MarkParity) << int(S::TwoStop)
                                           << "Invalid/Unsupported parity setting 5";
    }
    void refusedSettings()
    {
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(QString, error);
        KySerialPortDevice port(m_path);
        port.configurePort(baud, KySerialPortDevice::DataBits(dataBits), KySerialPortDevice::Parity(parity),
                           KySerialPortDevice::StopBits(stopBits));
        QVERIFY(!port.open(QIODevice::ReadWrite));
        QCOMPARE(port.errorString(), error);
        QVERIFY(!port.isOpen());
        // Exclusive mode belongs to the terminal, which the test's own slave descriptor keeps
        // alive. If the failed open() left it switched on, a later open() by an ordinary user
        // would be turned away as busy.
        QVERIFY(!exclusive());
        // Closed for real: a corrected setting opens.
        port.configurePort(9600, KySerialPortDevice::Data8, KySerialPortDevice::NoParity, KySerialPortDevice::OneStop);
        QVERIFY(port.open(QIODevice::ReadWrite));
    }

    void openFailures()
    {
        KySerialPortDevice port(m_path);
        // The refused call must leave the old rate in place, which is why 115200 is still expected
        // afterwards.
        QVERIFY(!port.setBaudRate(9600, KySerialPortDevice::Input));
        QCOMPARE(port.errorString(), QStringLiteral("Custom baud rate direction is unsupported"));
        QCOMPARE(port.baudRate(), qint32(115200));
        QVERIFY(port.open(QIODevice::ReadWrite));
        // Opening twice is refused, but the device stays open and is not reset by the attempt.
        QVERIFY(!port.open(QIODevice::ReadWrite));
        QCOMPARE(port.errorString(), QStringLiteral("Device already open"));
        QVERIFY(port.isOpen());

        KySerialPortDevice missing(QStringLiteral("/dev/no-such-tty-here"));
        QVERIFY(!missing.open(QIODevice::ReadWrite));
        // The text ends in the errno value as a number, which is 2 for ENOENT on Linux.
        QCOMPARE(missing.errorString(), QStringLiteral("Failed to open USB device: %1").arg(ENOENT));
        QVERIFY(!missing.isOpen());
    }

    void onePortOneUser()
    {
        KySerialPortDevice first(m_path);
        QVERIFY(first.open(QIODevice::ReadWrite));
        QVERIFY(exclusive());
        KySerialPortDevice second(m_path);
        // Asking for read access alone makes no difference: one user holds the port, and two
        // readers would each get only part of the stream.
        QVERIFY(!second.open(QIODevice::ReadOnly));
        QCOMPARE(second.errorString(), QStringLiteral("Failed to open USB device: %1 (%2 is already in use)")
                                           .arg(EBUSY)
                                           .arg(m_path));
        QVERIFY(!second.isOpen());
        // The failed open left the first one's port as it was.
        QVERIFY(exclusive());
        writeMaster("one stream");
        // The comma expression runs waitForReadyRead() at every retry and compares only the value
        // after the comma. Input may arrive in several pieces, so the count is polled for up to 2
        // s instead of being checked after one wait.
        QTRY_COMPARE_WITH_TIMEOUT((first.waitForReadyRead(10), first.bytesAvailable()), qint64(10), 2000);
        QCOMPARE(first.readAll(), QByteArray("one stream"));

        first.close();
        QVERIFY(!exclusive());
        QVERIFY2(second.open(QIODevice::ReadWrite), qPrintable(second.errorString()));
        QVERIFY(exclusive());
    }

    // write() accepts far more than the port takes at once; the rest goes
    // out as the far end reads, without further write() calls.
    void pendingBytesMoveAsThePortDrains_data()
    {
        QTest::addColumn<bool>("eventLoop");
        QTest::newRow("thread with an event loop") << true;
        QTest::newRow("worker waiting for input") << false;
    }
    void pendingBytesMoveAsThePortDrains()
    {
        QFETCH(bool, eventLoop);
        KySerialPortDevice port(m_path);
        QVERIFY(port.open(QIODevice::ReadWrite));
        const QByteArray sent = pattern(200000);
        QCOMPARE(port.write(sent), qint64(sent.size()));
        QByteArray got;
        std::atomic<bool> done{false};
        // Declared after got and done on purpose of order: locals are destroyed in reverse, so if
        // a check fails early, the thread is joined before the objects it writes to disappear.
        JoinedThread reader;
        drainMaster(&reader, &got, sent.size(), &done);
        // This thread must not look at got yet; it only gives the port the chance to send. qWait()
        // does so by running the event loop. waitForReadyRead() has to move pending output by
        // itself, although no input ever arrives to end the wait.
        while (!done) {
            if (eventLoop)
                QTest::qWait(5);
            else
                port.waitForReadyRead(5);
        }
        // From here on got belongs to this thread alone. The reader also sets done when its 5 s
        // are over, so done says nothing about completeness and the size is checked as well.
        reader.thread.join();
        QCOMPARE(port.bytesToWrite(), qint64(0));
        QCOMPARE(got.size(), sent.size());
        QVERIFY(got == sent);
    }

    void closeSendsPendingBytes()
    {
        const QByteArray sent = pattern(200000);
        QByteArray got;
        std::atomic<bool> done{false};
        JoinedThread reader;
        // The far end starts reading before the port is opened. Between write() and close() there
        // is neither an event loop nor a wait, so close() itself has to send whatever the terminal
        // did not take at once.
        drainMaster(&reader, &got, sent.size(), &done);
        {
            KySerialPortDevice port(m_path);
            QVERIFY(port.open(QIODevice::WriteOnly));
            QCOMPARE(port.write(sent), qint64(sent.size()));
            port.close();
            // close() returns nothing, so a shortfall shows up only in errorString().
            QVERIFY2(!port.errorString().contains(QLatin1String("not sent")), qPrintable(port.errorString()));
        }
        reader.thread.join();
        QCOMPARE(got.size(), sent.size());
        QVERIFY(got == sent);
    }

    void closeGivesUpOnAStalledPort()
    {
        KySerialPortDevice port(m_path);
        QVERIFY(port.open(QIODevice::WriteOnly));
        const QByteArray sent = pattern(1 << 20);
        QCOMPARE(port.write(sent), qint64(sent.size()));
        // Nobody reads: the port takes nothing more.
        QElapsedTimer timer;
        timer.start();
        port.close();
        // CloseStallMs bounds how long a port that takes nothing may hold up close(); another 1500
        // ms are allowed on top.
        QVERIFY2(timer.elapsed() < KySerialPortDevice::CloseStallMs + 1500, qPrintable(QString::number(timer.elapsed())));
        const QRegularExpression unsent(QStringLiteral("^(\\d+) bytes were not sent before the port closed$"));
        const QRegularExpressionMatch m = unsent.match(port.errorString());
        QVERIFY2(m.hasMatch(), qPrintable(port.errorString()));
        // What the port took is at the far end; with what was not sent, it
        // makes the whole.
        const int unsentCount = m.captured(1).toInt();
        // Both ends of the range are excluded: the terminal took some bytes before it stalled, and
        // others were left over.
        QVERIFY(unsentCount > 0 && unsentCount < sent.size());
        // The test's slave descriptor keeps the pair alive after close(), so bytes the terminal
        // had taken can still be read. If it took 4096 of the 1048576 bytes, for example, the
        // message has to say 1044480 and 4096 bytes have to turn up here.
        const QByteArray got = readMaster(sent.size() - unsentCount);
        QCOMPARE(got.size(), sent.size() - unsentCount);
        QVERIFY(got == sent.left(got.size()));
    }

    void readsAndWritesBothWays()
    {
        KySerialPortDevice port(m_path);
        QVERIFY(port.open(QIODevice::ReadWrite));
        char c;
        QCOMPARE(port.read(&c, 1), qint64(-1)); // empty buffer
        QVERIFY(!port.canReadLine());

        // The length is given because a plain C string would end at the first zero byte. The 13
        // bytes are 8 characters, CR, LF, 0x00, 0xff and the closing zero of the literal; all of
        // them must arrive unchanged.
        writeMaster(QByteArray("$GPGGA,1\r\n\x00\xff", 13));
        QVERIFY(port.waitForReadyRead(2000));
        QTRY_COMPARE_WITH_TIMEOUT((port.waitForReadyRead(10), port.bytesAvailable()), qint64(13), 2000);
        QVERIFY(port.canReadLine());
        QCOMPARE(port.read(100), QByteArray("$GPGGA,1\r\n\x00\xff", 13));
        QCOMPARE(port.bytesAvailable(), qint64(0));

        QCOMPARE(port.write("to the far end\n"), qint64(15));
        QVERIFY(port.waitForBytesWritten(1000));
        // With output processing switched on, the terminal would turn the line feed into CR LF and
        // the far end would see 16 bytes instead of 15.
        QCOMPARE(readMaster(15), QByteArray("to the far end\n"));
    }

    void receiveBufferHolds1024()
    {
        KySerialPortDevice port(m_path);
        QVERIFY(port.open(QIODevice::ReadWrite));
        QByteArray sent;
        // Values run from 0 to 252 and start over. The period of 253 does not divide 1024, so a
        // loss at the edge of the buffer would shift the pattern and fail the final comparison.
        for (int i = 0; i < 1500; ++i)
            sent.append(char(i % 253));
        writeMaster(sent);
        // The count stops at 1024; the other 476 bytes wait in the terminal until the device has
        // room for them.
        QTRY_COMPARE_WITH_TIMEOUT((port.waitForReadyRead(10), port.bytesAvailable()), qint64(1024), 2000);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(port.waitForReadyRead(5000)); // full: at once
        QVERIFY(timer.elapsed() < 1000);
        QCOMPARE(port.bytesAvailable(), qint64(1024));
        // Leaves 24 bytes and makes room for the waiting 476, so 1000 bytes read and 500 available
        // add up to 1500.
        QByteArray got = port.read(1000);
        QTRY_COMPARE_WITH_TIMEOUT((port.waitForReadyRead(10), got.size() + int(port.bytesAvailable())), 1500, 2000);
        got += port.readAll();
        QCOMPARE(got, sent);
    }

    void waitTimesOut()
    {
        KySerialPortDevice port(m_path);
        QVERIFY(port.open(QIODevice::ReadWrite));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!port.waitForReadyRead(60));
        // Slightly less than the 60 ms asked for is accepted, which leaves room for timer
        // granularity.
        QVERIFY(timer.elapsed() >= 50);
        QVERIFY(timer.elapsed() < 2000);
        // Running out of time is not reported as an error. "Unknown error" is what QIODevice
        // answers when no error text was set.
        QVERIFY(port.errorString().isEmpty() || port.errorString() == QLatin1String("Unknown error"));
    }

    void pendingWriteIsOneAtATime()
    {
        KySerialPortDevice port(m_path);
        QVERIFY(port.open(QIODevice::ReadWrite));
        // Far more than the pseudo-terminal holds while nobody reads.
        const QByteArray big(1 << 20, 'x');
        QCOMPARE(port.write(big), qint64(big.size()));
        // While earlier bytes are pending, a further write is refused as a whole and not queued,
        // so a caller has to wait until waitForBytesWritten() succeeds before writing again.
        QCOMPARE(port.write("y", 1), qint64(-1));
        QVERIFY(!port.waitForBytesWritten(30));
        // The far end reads; the pending bytes follow.
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        bool done = false;
        // One thread plays both ends, so the two steps have to alternate: readMaster(1) returns as
        // soon as something arrived, which makes room in the terminal, and waitForBytesWritten()
        // fills that room again.
        while (!done && timer.elapsed() < 10000) {
            got += readMaster(1);
            done = port.waitForBytesWritten(5);
        }
        QVERIFY(done);
        // The port may have handed over its last bytes while they still sit in the terminal, so
        // the remainder is fetched here; if nothing is missing, the call returns at once.
        got += readMaster(big.size() - got.size());
        QCOMPARE(got.size(), big.size());
        QCOMPARE(port.write("y", 1), qint64(1));
    }

    void farEndCloses()
    {
        KySerialPortDevice port(m_path);
        QVERIFY(port.open(QIODevice::ReadWrite));
        writeMaster("last");
        // The four bytes have to be in the device's own buffer before the master closes, because
        // that buffer is where the later read() gets them from.
        QTRY_COMPARE_WITH_TIMEOUT((port.waitForReadyRead(10), port.bytesAvailable()), qint64(4), 2000);
        ::close(m_master);
        m_master = -1;
        // Bytes already received stay readable; the wait fails fast.
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!port.waitForReadyRead(3000));
        QVERIFY(timer.elapsed() < 2000);
        QVERIFY2(port.errorString().startsWith(QLatin1String("ReadFile failed: ")), qPrintable(port.errorString()));
        QCOMPARE(port.read(10), QByteArray("last"));
        port.close();
        QVERIFY(!port.isOpen());
    }

    void closeClearsTheBuffer()
    {
        KySerialPortDevice port(m_path);
        QVERIFY(port.open(QIODevice::ReadWrite));
        QSignalSpy aboutToClose(&port, &QIODevice::aboutToClose);
        writeMaster("abc");
        QTRY_COMPARE_WITH_TIMEOUT((port.waitForReadyRead(10), port.bytesAvailable()), qint64(3), 2000);
        port.close();
        QCOMPARE(aboutToClose.count(), 1);
        // close() throws away unread input. In farEndCloses() the device itself was still open, so
        // there the received bytes stayed readable.
        QCOMPARE(port.bytesAvailable(), qint64(0));
        QVERIFY(!port.waitForReadyRead(10));
        // On a closed port the query answers NoSignal, which could also be a real state of the
        // lines; only the error text tells the two apart.
        QCOMPARE(port.pinoutSignals(), KySerialPortDevice::PinoutSignals(KySerialPortDevice::NoSignal));
        QVERIFY(port.errorString().startsWith(QLatin1String("GetCommModemStatus failed: ")));
    }
};

// Provides a QCoreApplication, whose event loop QTest::qWait() runs while pending bytes are being
// sent.
QTEST_GUILESS_MAIN(TestKySerialPortDevice)
#include "tst_kyserialportdevice.moc"
