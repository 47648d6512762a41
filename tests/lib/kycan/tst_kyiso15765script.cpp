#include <QtTest/QtTest>

#include "kycantestflood.h"
#include "kyiso15765source_p.h"
#include "kyisotptestfixture.h"
#include "kyscriptengine.h"

#include <algorithm>

// The script sender (package tp/iso15765) through the project's script
// engine against a peer thread on channel 1 that answers first frames and
// blocks with flow control.
namespace {

// Reads channel 1 until it has been quiet for a while. After a first frame,
// and after every block of consecutive frames, it sends the next group of
// flow-control frames of its plan ("30 02 00" ...; "31 00 00+30 00 00" is a
// WAIT, 20 ms, then continue). Logs what it reads as "id: bytes" and what
// it sends as "fc: bytes"; unrelated traffic (KyTestCANFlood) is passed over.
class IsoTpPeer : public QThread
{
public:
    IsoTpPeer(KyCANChannel* channel, quint32 fcId, quint32 fcFlags, int pciIndex, const QStringList& plan)
        : m_channel(channel), m_fcId(fcId), m_fcFlags(fcFlags), m_pciIndex(pciIndex), m_plan(plan)
    {
    }

    QStringList log;
    QVector<qint64> consecutiveTimesInUs; // bus times, so a late read does not move them
    QByteArray payload; // bytes after the PCI bytes of every frame read, in order

protected:
    void run() override
    {
        QElapsedTimer clock;
        clock.start();
        qint64 lastFrame = 0;
        int blockSize = 0, inBlock = 0;
        while (clock.elapsed() - lastFrame < 800) {
            KyTestCANFrame frame;
            if (!KyTestCANBus::readOther(m_channel, &frame, 20) || KyTestCANFlood::isFlood(frame))
                continue;
            lastFrame = clock.elapsed();
            const QByteArray& bytes = frame.data;
            log << QString::number(frame.id, 16) + QStringLiteral(": ") + QString::fromLatin1(bytes.toHex(' '));
            const int pci = quint8(bytes.at(m_pciIndex)) >> 4;
            if (pci == 1) {
                inBlock = 0;
                blockSize = sendGroup();
            } else if (pci == 2) {
                consecutiveTimesInUs << frame.time;
                if (blockSize && ++inBlock == blockSize) {
                    inBlock = 0;
                    blockSize = sendGroup();
                }
            }
        }
    }

private:
    // The block size of the group's last frame.
    int sendGroup()
    {
        if (m_plan.isEmpty())
            return 0;
        int blockSize = 0;
        for (const QString& text : m_plan.takeFirst().split(QLatin1Char('+'))) {
            QByteArray fc = QByteArray::fromHex(text.toLatin1());
            fc.append(QByteArray(8 - fc.size(), '\0'));
            KyTestCANBus::write(m_channel, m_fcId, fc, m_fcFlags);
            log << QStringLiteral("fc: ") + QString::fromLatin1(fc.toHex(' '));
            blockSize = quint8(fc.at(m_pciIndex + 1));
            if ((quint8(fc.at(m_pciIndex)) & 0x0F) == 1)
                msleep(20);
        }
        return blockSize;
    }

    KyCANChannel* m_channel;
    quint32 m_fcId, m_fcFlags;
    int m_pciIndex;
    QStringList m_plan;
};

} // namespace

class TestKyISO15765Script : public KyIsoTpTestFixture
{
    Q_OBJECT

    // Runs the script in the project's engine; its value, or the error text.
    QString run(const QString& body)
    {
        return runScript(QStringLiteral("var s = source[1]; "), body);
    }

    static QStringList consecutive(const QStringList& log, const QString& prefix)
    {
        return log.filter(QRegularExpression(QLatin1Char('^') + prefix));
    }

private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }
    void init() { QVERIFY(initIsoTp()); }
    void cleanup() { cleanupIsoTp(); }

    void packageIsLoaded()
    {
        QVERIFY(m_log.filter(QStringLiteral("Loading ISO15765 extension ...")).size() >= 1);
        QCOMPARE(m_project->getScriptEngine()
                     ->evaluate(QStringLiteral("[tp.iso15765.timeout_in_ms, tp.iso15765.fc_timeout_in_ms, "
                                               "tp.iso15765.MixedAddressMode, tp.iso15765.UnknownTypeFlag, "
                                               "typeof source[1].send, typeof source[1].sendNormalRaw].join()"))
                     .toString(),
                 QStringLiteral("100,500,3,262144,function,function"));
    }

    void send_data()
    {
        QTest::addColumn<int>("addressMode");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("flowControlId"); // "7e8" or "18cef110x"
        QTest::addColumn<QStringList>("plan");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("log");

        QTest::newRow("normal, 7 bytes") << 0 << "s.send(0xF1, 0x01, 0, bytes(7))" << "7e8" << QStringList() << "ok"
                                         << QStringList{"7e0: 07 00 01 02 03 04 05 06"};
        QTest::newRow("normal, 8 bytes")
            << 0 << "s.send(0xF1, 0x01, 0, bytes(8))" << "7e8" << QStringList{"30 00 00"} << "ok"
            << QStringList{"7e0: 10 08 00 01 02 03 04 05", "fc: 30 00 00 00 00 00 00 00", "7e0: 21 06 07 ff ff ff ff ff"};
        QTest::newRow("functional single frame") << 0 << "s.send(0xF1, 0x33, 1, [0x3e, 0x00])" << "7e8"
                                                 << QStringList() << "ok"
                                                 << QStringList{"7df: 02 3e 00 ff ff ff ff ff"};
        QTest::newRow("functional multi-frame") << 0 << "s.send(0xF1, 0x33, 1, bytes(8))" << "7e8" << QStringList()
                                                << "Error: TAType for Multi-Frame messages can only be Physical"
                                                << QStringList();
        QTest::newRow("extended, 6 bytes") << 1 << "s.send(0xF1, 0x10, 0, bytes(6))" << "601" << QStringList() << "ok"
                                           << QStringList{"600: 10 06 00 01 02 03 04 05"};
        QTest::newRow("extended, 7 bytes")
            << 1 << "s.send(0xF1, 0x10, 0, bytes(7))" << "601" << QStringList{"f1 30 00 00"} << "ok"
            << QStringList{"600: 10 10 07 00 01 02 03 04", "fc: f1 30 00 00 00 00 00 00", "600: 10 21 05 06 ff ff ff ff"};
        QTest::newRow("mixed, 7 bytes")
            << 3 << "s.send(0xF1, 0x10, 0, bytes(7))" << "18cef110x" << QStringList{"55 30 00 00"} << "ok"
            << QStringList{"18ce10f1: 55 10 07 00 01 02 03 04", "fc: 55 30 00 00 00 00 00 00",
                           "18ce10f1: 55 21 05 06 ff ff ff ff"};
        QTest::newRow("block size 2")
            << 0 << "s.send(0xF1, 0x01, 0, bytes(27))" << "7e8" << QStringList{"30 02 00", "30 02 00"} << "ok"
            << QStringList{"7e0: 10 1b 00 01 02 03 04 05", "fc: 30 02 00 00 00 00 00 00", "7e0: 21 06 07 08 09 0a 0b 0c",
                           "7e0: 22 0d 0e 0f 10 11 12 13", "fc: 30 02 00 00 00 00 00 00", "7e0: 23 14 15 16 17 18 19 1a"};
        QTest::newRow("wait, then continue")
            << 0 << "s.send(0xF1, 0x01, 0, bytes(8))" << "7e8" << QStringList{"31 00 00+30 00 00"} << "ok"
            << QStringList{"7e0: 10 08 00 01 02 03 04 05", "fc: 31 00 00 00 00 00 00 00", "fc: 30 00 00 00 00 00 00 00",
                           "7e0: 21 06 07 ff ff ff ff ff"};
        QTest::newRow("no flow control") << 0 << "s.send(0xF1, 0x01, 0, bytes(8))" << "7e8" << QStringList()
                                         << "Error: Timeout waiting for CTS"
                                         << QStringList{"7e0: 10 08 00 01 02 03 04 05"};
        QTest::newRow("overflow") << 0 << "s.send(0xF1, 0x01, 0, bytes(8))" << "7e8" << QStringList{"32 00 00"}
                                  << "Error: Flow control status 2 (overflow): the receiver refused the message"
                                  << QStringList{"7e0: 10 08 00 01 02 03 04 05", "fc: 32 00 00 00 00 00 00 00"};
        QTest::newRow("reserved flow status") << 0 << "s.send(0xF1, 0x01, 0, bytes(8))" << "7e8"
                                              << QStringList{"37 00 00"}
                                              << "Error: Flow control status 7 (reserved): the receiver refused the message"
                                              << QStringList{"7e0: 10 08 00 01 02 03 04 05", "fc: 37 00 00 00 00 00 00 00"};
        QTest::newRow("4096 bytes") << 0 << "s.send(0xF1, 0x01, 0, bytes(4096))" << "7e8" << QStringList()
                                    << "Error: ISO15765 frame is too big" << QStringList();
        QTest::newRow("raw, 9 bytes")
            << 0 << "s.sendNormalRaw(0x7e0, 0x7e8, bytes(9))" << "7e8" << QStringList{"30 00 00"} << "ok"
            << QStringList{"7e0: 10 09 00 01 02 03 04 05", "fc: 30 00 00 00 00 00 00 00", "7e0: 21 06 07 08 ff ff ff ff"};
        QTest::newRow("unmapped target") << 0 << "s.send(0xF1, 0x09, 0, bytes(3))" << "7e8" << QStringList()
                                         << "Error: SA & TA and TA_TYPE combination address is not mapped"
                                         << QStringList();
    }

    void send()
    {
        QFETCH(int, addressMode);
        QFETCH(QString, call);
        QFETCH(QString, flowControlId);
        QFETCH(QStringList, plan);
        QFETCH(QStringList, log);
        m_iso->setAddressMode(addressMode);
        if (addressMode == 0)
            m_iso->setUseISO15765AddressMapping(true);
        if (addressMode == 1)
            m_iso->getPrivate()->addressMap = {{0x600, 0xF1, 0, 0}, {0x601, 0x10, 0, 0}};
        if (addressMode == 3) {
            m_iso->setCanFrameMode(1);
            m_iso->setExtendedAddress(0x55);
        }
        QVERIFY(arm());
        quint32 fcId, fcFlags;
        QByteArray none;
        QVERIFY(parseFrame(flowControlId + QStringLiteral(":"), fcId, fcFlags, none));
        IsoTpPeer peer(m_peer, fcId, fcFlags, addressMode == 1 || addressMode == 3 ? 1 : 0, plan);
        peer.start();
        const QString result = run(call);
        QVERIFY(peer.wait(10000));
        QTEST(result, "result");
        QCOMPARE(peer.log, log);
    }

    // The longest message, block size 0 after the first flow control.
    void send4095Bytes()
    {
        m_iso->setUseISO15765AddressMapping(true);
        QVERIFY(arm());
        IsoTpPeer peer(m_peer, 0x7E8, Std, 0, {"30 00 00"});
        peer.start();
        const QString result = run(QStringLiteral("s.send(0xF1, 0x01, 0, bytes(4095))"));
        QVERIFY(peer.wait(10000));
        QCOMPARE(result, QStringLiteral("ok"));
        const QStringList frames = consecutive(peer.log, QStringLiteral("7e0: "));
        QCOMPARE(frames.size(), 1 + 585);
        QCOMPARE(frames.first(), QStringLiteral("7e0: 1f ff 00 01 02 03 04 05"));
        QCOMPARE(frames.at(16), QStringLiteral("7e0: 20 6f 70 71 72 73 74 75")); // frame 16 carries 0
        QCOMPARE(frames.last(), QStringLiteral("7e0: 29 fe ff ff ff ff ff ff"));
    }

    // 24 transfers on a busy bus (under the flood the script pauses between
    // them): each waits for its own flow control, which neither other
    // traffic filling the CAN source's read queue nor an earlier refusal
    // with the same identifier gets in the way of.
    void sendOnBusyBus_data() { KyTestCANFlood::addBusyBusRows(); }

    void sendOnBusyBus()
    {
        QFETCH(bool, flood);
        constexpr int Sends = KyTestCANFlood::Sends;
        m_iso->setUseISO15765AddressMapping(true);
        QVERIFY(arm());
        KyTestCANFlood noise(m_bus.openPeer(2));
        // The stale answer: an overflow flow control.
        const auto staleAnswer = [this] { peerSend(QStringLiteral("7e8: 32 00 00 00 00 00 00 00")); };
        QVERIFY(noise.makeBusy(flood, m_source.data(), staleAnswer));
        IsoTpPeer peer(m_peer, 0x7E8, Std, 0, QVector<QString>(Sends, QStringLiteral("30 00 00")).toList());
        peer.start();
        const QString result = run(QStringLiteral("for (var n = 1; n <= %1; ++n) { "
                                                  "try { s.send(0xF1, 0x01, 0, bytes(20)); } "
                                                  "catch (e) { throw 'send ' + n + ': ' + e; } delay(%2); }")
                                       .arg(Sends)
                                       .arg(flood ? KyTestCANFlood::PauseInMs : 0));
        noise.stop();
        QVERIFY(peer.wait(10000));
        QCOMPARE(result, QStringLiteral("ok"));
        QStringList log;
        for (int n = 0; n < Sends; ++n)
            log << QStringLiteral("7e0: 10 14 00 01 02 03 04 05") << QStringLiteral("fc: 30 00 00 00 00 00 00 00")
                << QStringLiteral("7e0: 21 06 07 08 09 0a 0b 0c") << QStringLiteral("7e0: 22 0d 0e 0f 10 11 12 13");
        QCOMPARE(peer.log, log);
        if (flood)
            QVERIFY2(noise.written() > 1100, qPrintable(QString::number(noise.written())));
    }

    // Separation times: 0x00-0x7F milliseconds; 0xF1-0xF9 (100-900 µs) wait
    // at most a millisecond, not 241-249 ms; reserved values wait 127 ms.
    // The gap checked is the median of the gaps between consecutive frames:
    // at least the separation time, and below the next reading the byte
    // could be given (20 ms or 500 µs, not the 127 ms of a reserved value;
    // 127 ms, not 255), far enough from it for a loaded machine or a
    // sanitizer build, whose script and sends run several times slower.
    void separationTime_data()
    {
        QTest::addColumn<QString>("flowControl");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("minGapUs");
        QTest::addColumn<int>("maxGapUs");
        QTest::newRow("20 ms") << "30 00 14" << 27 << 15000 << 100000;
        QTest::newRow("500 µs (0xF5)") << "30 00 f5" << 286 << 500 << 100000;
        QTest::newRow("reserved 0xFF") << "30 00 ff" << 27 << 110000 << 250000;
    }

    void separationTime()
    {
        QFETCH(QString, flowControl);
        QFETCH(int, size);
        QFETCH(int, minGapUs);
        QFETCH(int, maxGapUs);
        m_iso->setUseISO15765AddressMapping(true);
        QVERIFY(arm());
        IsoTpPeer peer(m_peer, 0x7E8, Std, 0, {flowControl});
        peer.start();
        const QString result = run(QStringLiteral("s.send(0xF1, 0x01, 0, bytes(%1))").arg(size));
        QVERIFY(peer.wait(10000));
        QCOMPARE(result, QStringLiteral("ok"));
        const QVector<qint64>& times = peer.consecutiveTimesInUs;
        QCOMPARE(times.size(), (size - 6 + 6) / 7);
        QVector<qint64> gaps;
        for (int i = 1; i < times.size(); ++i)
            gaps << times[i] - times[i - 1];
        std::sort(gaps.begin(), gaps.end());
        const qint64 gap = gaps.at((gaps.size() - 1) / 2);
        QVERIFY2(gap >= minGapUs && gap < maxGapUs, qPrintable(QString::number(gap)));
    }
};

QTEST_MAIN(TestKyISO15765Script)
#include "tst_kyiso15765script.moc"
