// Receiver command sets over a pseudo terminal: the test plays the receiver
// on the master side, the command set writes to and reads from the serial
// device on the slave side on a thread of its own (as the capture thread
// does). Sentence formatting, the PMTK acknowledgement with the lines read
// meanwhile, its time limits, the SiRF rates, and a receiver that is gone.
#include <QtTest/QtTest>

#include "kygpseventdispatcher.h"
#include "kynmeacommandset.h"
#include "kypmtkcommandset.h"
#include "kyreference.h"
#include "kyserialportdevice.h"
#include "kysirfcommandset.h"
#include "kytestpty.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

namespace {

// "$<body>*<xx>\r\n" with a lower-case checksum.
QByteArray sentence(const QByteArray& body)
{
    quint8 sum = 0;
    for (char c : body)
        sum ^= quint8(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).rightJustified(2, '0') + "\r\n";
}

const QByteArray kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
const QByteArray kAck = "$PMTK001,220,3*30\r\n";

// The GPS source's part the command sets talk to: collects the lines.
// Called on the command set's thread, read by the test after it finished.
class TestDispatcher : public KyGPSEventDispatcher
{
public:
    bool dispatchNMEALine(const QByteArray& line) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines << QString::fromLatin1(line);
        return accept;
    }
    bool isDeviceOpen() override { return open; }
    QStringList lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

    std::atomic<bool> accept{true};
    std::atomic<bool> open{true};

private:
    std::mutex m_mutex;
    QStringList m_lines;
};

struct Outcome
{
    bool opened = false;
    bool result = false;
    qint64 elapsedMs = 0;
};

// setUpdateRate on a thread of its own, on a serial device it opens there
// (the capture thread owns the device the same way).
std::future<Outcome> startSetUpdateRate(KyNMEACommandSet* set, TestDispatcher* dispatcher, const QString& port,
                                        int ms)
{
    return std::async(std::launch::async, [=] {
        Outcome o;
        KySerialPortDevice device(port);
        o.opened = device.open(QIODevice::ReadWrite);
        if (!o.opened)
            return o;
        QElapsedTimer timer;
        timer.start();
        o.result = set->setUpdateRate(dispatcher, device, ms);
        o.elapsedMs = timer.elapsed();
        return o;
    });
}

// Waits for a call that must end within the command sets' 5 s limit.
Outcome finish(std::future<Outcome>& call)
{
    if (call.wait_for(std::chrono::seconds(8)) != std::future_status::ready)
        qFatal("setUpdateRate did not return within 8 s");
    return call.get();
}

} // namespace

class TestKyNMEACommandSet : public QObject
{
    Q_OBJECT

private slots:
    void formatNMEACommand_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("PMTK220,1000") << "PMTK220,1000" << "$PMTK220,1000*1f\r\n";
        QTest::newRow("letters in lower case") << "PSRF103,00,00,255" << "$PSRF103,00,00,255*3b\r\n";
        QTest::newRow("leading zero") << "PSRF103,02,00,02" << "$PSRF103,02,00,02*09\r\n";
        QTest::newRow("empty") << "" << "$*00\r\n";
        QTest::newRow("Latin-1 bytes") << QStringLiteral("GPTXT,\u00e9t\u00e9")
                                       << QStringLiteral("$GPTXT,\u00e9t\u00e9*17\r\n");
    }
    void formatNMEACommand()
    {
        QFETCH(QString, body);
        QFETCH(QString, sentence);
        KyNMEACommandSet::formatNMEACommand(body);
        QCOMPARE(body, sentence);
    }

    // Both sets name themselves and initialise by sending nothing.
    void namesAndInitialize()
    {
        KyTestPty pty;
        TestDispatcher dispatcher;
        KyReference<KyNMEACommandSet> pmtk(new KyPMTKCommandSet);
        KyReference<KyNMEACommandSet> sirf(new KySiRFCommandSet);
        QCOMPARE(pmtk->getObjectText(), QStringLiteral("PMTK NMEA command set"));
        QCOMPARE(sirf->getObjectText(), QStringLiteral("SiRF NMEA command set"));
        KySerialPortDevice device(pty.slaveName());
        QVERIFY2(device.open(QIODevice::ReadWrite), qPrintable(device.errorString()));
        QVERIFY(pmtk->initializeGPS(&dispatcher, device));
        QVERIFY(sirf->initializeGPS(&dispatcher, device));
        QCOMPARE(pty.read(1, 100), QByteArray());
        QVERIFY(dispatcher.lines().isEmpty());
    }

    // The receiver reads the PMTK220 sentence, then sends the chunks of
    // `answer` 20 ms apart. Every line read while waiting reaches the
    // dispatcher, the awaited one included.
    void pmtkUpdateRate_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArrayList>("answer");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QByteArrayList>("dispatched");
        const QByteArray s1000 = "$PMTK220,1000*1f\r\n";
        QTest::newRow("acknowledged after a position")
            << 1000 << s1000 << QByteArrayList{kGga, kAck} << true << true << true << QByteArrayList{kGga, kAck};
        QTest::newRow("50 ms is sent as 100") << 50 << QByteArray("$PMTK220,100*2f\r\n") << QByteArrayList{kAck}
                                              << true << true << true << QByteArrayList{kAck};
        QTest::newRow("20000 ms is sent as 10000, answer with a blank")
            << 20000 << QByteArray("$PMTK220,10000*2f\r\n") << QByteArrayList{"$PMTK001,220,3*30 \r\n"} << true
            << true << true << QByteArrayList{"$PMTK001,220,3*30 \r\n"};
        QTest::newRow("answer in pieces")
            << 200 << QByteArray("$PMTK220,200*2c\r\n")
            << QByteArrayList{kGga.left(11), kGga.mid(11) + kAck.left(6), kAck.mid(6)}
            << true << true << true << QByteArrayList{kGga, kAck};
        QTest::newRow("result 2: received, but failed")
            << 1000 << s1000 << QByteArrayList{kGga + "$PMTK001,220,2*31\r\n"} << true << true << false
            << QByteArrayList{kGga, "$PMTK001,220,2*31\r\n"};
        QTest::newRow("another acknowledgement ends the wait")
            << 1000 << s1000 << QByteArrayList{"$PMTK001,314,3*36\r\n" + kAck} << true << true << false
            << QByteArrayList{"$PMTK001,314,3*36\r\n"};
        QTest::newRow("prefix is case-sensitive")
            << 1000 << s1000 << QByteArrayList{"$pmtk001,220,3*30\r\n"} << true << true << false
            << QByteArrayList{"$pmtk001,220,3*30\r\n"};
        QTest::newRow("dispatcher refuses a line")
            << 1000 << s1000 << QByteArrayList{kGga + kAck} << false << true << false << QByteArrayList{kGga};
        QTest::newRow("device no longer open") << 1000 << s1000 << QByteArrayList{kGga + kAck} << true << false
                                               << false << QByteArrayList{};
        QTest::newRow("silent receiver") << 1000 << s1000 << QByteArrayList{} << true << true << false
                                         << QByteArrayList{};
    }
    void pmtkUpdateRate()
    {
        QFETCH(int, ms);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArrayList, answer);
        QFETCH(bool, accept);
        QFETCH(bool, open);
        QFETCH(bool, result);
        QFETCH(QByteArrayList, dispatched);
        KyTestPty pty;
        TestDispatcher dispatcher;
        dispatcher.accept = accept;
        dispatcher.open = open;
        KyReference<KyNMEACommandSet> set(new KyPMTKCommandSet);
        std::future<Outcome> call = startSetUpdateRate(set.data(), &dispatcher, pty.slaveName(), ms);
        QCOMPARE(pty.read(1, 2000), sent);
        for (const QByteArray& chunk : answer) {
            QVERIFY(pty.write(chunk));
            QTest::qWait(20);
        }
        const Outcome o = finish(call);
        QVERIFY(o.opened);
        QCOMPARE(o.result, result);
        QStringList expected;
        for (const QByteArray& line : dispatched)
            expected << QString::fromLatin1(line);
        QCOMPARE(dispatcher.lines(), expected);
        QCOMPARE(pty.read(2, 50), sent); // nothing more was sent
        if (answer.isEmpty())
            QVERIFY2(o.elapsedMs < 1000, qPrintable(QString::number(o.elapsedMs)));
    }

    // A receiver that keeps sending positions but never answers costs 5 s;
    // every position reaches the dispatcher.
    void pmtkReceiverThatNeverAnswers()
    {
        KyTestPty pty;
        TestDispatcher dispatcher;
        KyReference<KyNMEACommandSet> set(new KyPMTKCommandSet);
        std::future<Outcome> call = startSetUpdateRate(set.data(), &dispatcher, pty.slaveName(), 1000);
        QCOMPARE(pty.read(1, 2000), QByteArray("$PMTK220,1000*1f\r\n"));
        int written = 0;
        QElapsedTimer sending;
        sending.start();
        while (call.wait_for(std::chrono::milliseconds(40)) != std::future_status::ready
               && sending.elapsed() < 8000) {
            QVERIFY(pty.write(kGga));
            ++written;
        }
        const Outcome o = finish(call);
        QCOMPARE(o.result, false);
        QVERIFY2(o.elapsedMs >= 4900 && o.elapsedMs < 5500, qPrintable(QString::number(o.elapsedMs)));
        const QStringList lines = dispatcher.lines();
        QVERIFY2(lines.size() >= written - 2 && lines.size() > 50, qPrintable(QString::number(lines.size())));
        QCOMPARE(lines.first(), QString::fromLatin1(kGga));
    }

    // Five PSRF103 sentences, messages 00 to 04, the rate in whole seconds
    // within 1 to 255; no answer is awaited, the dispatcher is not used.
    void sirfUpdateRate_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QByteArray>("rate");
        QTest::newRow("500 ms") << 500 << QByteArray("01");
        QTest::newRow("1000 ms") << 1000 << QByteArray("01");
        QTest::newRow("2999 ms") << 2999 << QByteArray("02");
        QTest::newRow("300000 ms") << 300000 << QByteArray("255");
        QTest::newRow("negative") << -5000 << QByteArray("01");
    }
    void sirfUpdateRate()
    {
        QFETCH(int, ms);
        QFETCH(QByteArray, rate);
        KyTestPty pty;
        TestDispatcher dispatcher;
        QVERIFY(pty.write(kGga)); // waiting in the device, not read
        KyReference<KyNMEACommandSet> set(new KySiRFCommandSet);
        std::future<Outcome> call = startSetUpdateRate(set.data(), &dispatcher, pty.slaveName(), ms);
        const Outcome o = finish(call);
        QVERIFY(o.opened);
        QVERIFY(o.result);
        QByteArray expected;
        for (int i = 0; i < 5; ++i)
            expected += sentence("PSRF103,0" + QByteArray::number(i) + ",00," + rate);
        QCOMPARE(pty.read(6, 500), expected);
        QVERIFY(dispatcher.lines().isEmpty());
        if (ms == 500)
            QVERIFY(expected.startsWith("$PSRF103,00,00,01*08\r\n$PSRF103,01,00,01*09\r\n"));
    }

    // A receiver that is gone (the far end of the line closed): the
    // sentence cannot be written and the rate is not set.
    void receiverGone_data()
    {
        QTest::addColumn<bool>("pmtk");
        QTest::newRow("PMTK") << true;
        QTest::newRow("SiRF") << false;
    }
    void receiverGone()
    {
        QFETCH(bool, pmtk);
        KyTestPty pty;
        TestDispatcher dispatcher;
        KySerialPortDevice device(pty.slaveName());
        QVERIFY2(device.open(QIODevice::ReadWrite), qPrintable(device.errorString()));
        pty.closeMaster();
        KyReference<KyNMEACommandSet> set(pmtk ? static_cast<KyNMEACommandSet*>(new KyPMTKCommandSet)
                                               : static_cast<KyNMEACommandSet*>(new KySiRFCommandSet));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!set->setUpdateRate(&dispatcher, device, 1000));
        QVERIFY(timer.elapsed() < 1000);
        QVERIFY(dispatcher.lines().isEmpty());
    }
};

QTEST_MAIN(TestKyNMEACommandSet)
#include "tst_kynmeacommandset.moc"
