#include <QtTest/QtTest>

#include "kycanframedata.h"
#include "kyj1939source_p.h"
#include "kyj1939testfixture.h"

#include <future>
#include <thread>

// Transport-protocol reception of the J1939 source on the virtual bus: the
// peer on channel 1 plays originator and receiver (spy mode) or the other
// ECU (node mode, the source answering), and the records the source
// dispatches are compared as text.
namespace {

// 7 bytes of TP.DT payload starting at value from.
QString payload(int sequence, int from)
{
    QString text = QString::asprintf("%02x", sequence);
    for (int i = 0; i < 7; ++i)
        text += QString::asprintf(" %02x", (from + i) & 0xFF);
    return text;
}

QString bytesText(int from, int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << QString::asprintf("%02x", (from + i) & 0xFF);
    return parts.join(QLatin1Char(' '));
}

const QString Bam17 = QStringLiteral("18ecff10x: 20 11 00 03 ff ec fe 00");
const QString Rts15 = QStringLiteral("1cec2510x: 10 0f 00 03 ff ec fe 00");
const QString Cts3From1 = QStringLiteral("1cec1025x: 11 03 01 ff ff ec fe 00");
const QString Ack15 = QStringLiteral("1cec1025x: 13 0f 00 03 ff ec fe 00");

QString bamDt(int sequence, int from) { return QStringLiteral("18ebff10x: ") + payload(sequence, from); }
QString dt(int sequence, int from) { return QStringLiteral("1ceb2510x: ") + payload(sequence, from); }
QString bamDtRecord(int sequence, int from) { return QStringLiteral("0eb00 10>ff ") + payload(sequence, from); }
QString dtRecord(int sequence, int from) { return QStringLiteral("0eb00 10>25 ") + payload(sequence, from); }

} // namespace

class TestKyJ1939Reception : public KyJ1939TestFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }
    void init() { QVERIFY(initJ1939()); }
    void cleanup() { cleanupJ1939(); }

    // Spy mode: frame sequences of both ECUs and the records they give, in
    // dispatch order (a completed message before the frame that ended it).
    void spy_data()
    {
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QStringList>("records");

        QTest::newRow("BAM of 17 bytes")
            << QStringList{Bam17, bamDt(1, 0), bamDt(2, 7), bamDt(3, 14)}
            << QStringList{"0ec00 10>ff 20 11 00 03 ff ec fe 00", bamDtRecord(1, 0), bamDtRecord(2, 7),
                           "0feec 10>ff " + bytesText(0, 17), bamDtRecord(3, 14)};
        QTest::newRow("sequence mismatch keeps waiting")
            << QStringList{Bam17, bamDt(2, 7), bamDt(1, 0), bamDt(2, 7), bamDt(3, 14)}
            << QStringList{"0ec00 10>ff 20 11 00 03 ff ec fe 00",
                           bamDtRecord(2, 7) + " !ERROR: sequence number mismatch, 1 expected", bamDtRecord(1, 0),
                           bamDtRecord(2, 7), "0feec 10>ff " + bytesText(0, 17), bamDtRecord(3, 14)};
        QTest::newRow("short TP.DT moves nothing")
            << QStringList{Bam17, bamDt(1, 0), "18ebff10x: 02 07 08 09 0a", bamDt(2, 7), bamDt(3, 14)}
            << QStringList{"0ec00 10>ff 20 11 00 03 ff ec fe 00", bamDtRecord(1, 0),
                           "0eb00 10>ff 02 07 08 09 0a !ERROR: invalid packet size 5", bamDtRecord(2, 7),
                           "0feec 10>ff " + bytesText(0, 17), bamDtRecord(3, 14)};
        // The sender gave up its first BAM: the 7 bytes that came are
        // reported lost and the second one completes on its own.
        QTest::newRow("second BAM replaces the first")
            << QStringList{Bam17, bamDt(1, 0), "18ecff10x: 20 0a 00 02 ff f1 fe 00", bamDt(1, 100), bamDt(2, 107)}
            << QStringList{"0ec00 10>ff 20 11 00 03 ff ec fe 00", bamDtRecord(1, 0),
                           "0feec 10>ff " + bytesText(0, 7)
                               + " !ERROR: new TP_CM.BAM before the end of the data, 7 of 17 bytes received, "
                                 "transfer lost",
                           "0ec00 10>ff 20 0a 00 02 ff f1 fe 00", bamDtRecord(1, 100),
                           "0fef1 10>ff " + bytesText(100, 10), bamDtRecord(2, 107)};
        QTest::newRow("7-byte TP.CM opens nothing")
            << QStringList{"18ecff10x: 20 11 00 03 ff ec fe", bamDt(1, 0)}
            << QStringList{"0ec00 10>ff 20 11 00 03 ff ec fe", bamDtRecord(1, 0) + " !ERROR: No TP connection in progress"};
        QTest::newRow("RTS/CTS of 15 bytes")
            << QStringList{Rts15, Cts3From1, dt(1, 0), dt(2, 7), dt(3, 14), Ack15}
            << QStringList{"0ec00 10>25 10 0f 00 03 ff ec fe 00", "0ec00 25>10 11 03 01 ff ff ec fe 00", dtRecord(1, 0),
                           dtRecord(2, 7), dtRecord(3, 14), "0feec 10>ff " + bytesText(0, 15),
                           "0ec00 25>10 13 0f 00 03 ff ec fe 00"};
        QTest::newRow("TP.DT before the CTS")
            << QStringList{Rts15, dt(1, 0), dt(1, 0)}
            << QStringList{"0ec00 10>25 10 0f 00 03 ff ec fe 00",
                           dtRecord(1, 0) + " !ERROR: Wrong state, TP.CM_CTS expected",
                           dtRecord(1, 0) + " !ERROR: No TP connection in progress"};
        QTest::newRow("second RTS, first goes on")
            << QStringList{Rts15, Rts15, Cts3From1, dt(1, 0), dt(2, 7), dt(3, 14), Ack15}
            << QStringList{"0ec00 10>25 10 0f 00 03 ff ec fe 00",
                           "0ec00 10>25 10 0f 00 03 ff ec fe 00 !ERROR: TP_CM.RTS received, but another transfer in "
                           "progress",
                           "0ec00 25>10 11 03 01 ff ff ec fe 00", dtRecord(1, 0), dtRecord(2, 7), dtRecord(3, 14),
                           "0feec 10>ff " + bytesText(0, 15), "0ec00 25>10 13 0f 00 03 ff ec fe 00"};
        // 40 bytes, 6 packets: after a window of 5 the receiver asks again
        // from packet 3, which cuts the data to 14 bytes; the same CTS while
        // data flows is refused.
        QTest::newRow("CTS cutting the data")
            << QStringList{"1cec2510x: 10 28 00 06 05 ec fe 00", "1cec1025x: 11 05 01 ff ff ec fe 00", dt(1, 0),
                           dt(2, 7), dt(3, 14), dt(4, 21), dt(5, 28), "1cec1025x: 11 04 03 ff ff ec fe 00",
                           "1cec1025x: 11 04 03 ff ff ec fe 00", dt(3, 100), dt(4, 107), dt(5, 114), dt(6, 121),
                           "1cec1025x: 13 28 00 06 ff ec fe 00"}
            << QStringList{"0ec00 10>25 10 28 00 06 05 ec fe 00", "0ec00 25>10 11 05 01 ff ff ec fe 00",
                           dtRecord(1, 0), dtRecord(2, 7), dtRecord(3, 14), dtRecord(4, 21), dtRecord(5, 28),
                           "0ec00 25>10 11 04 03 ff ff ec fe 00",
                           "0ec00 25>10 11 04 03 ff ff ec fe 00 !ERROR: TP_CM.CTS not expected", dtRecord(3, 100),
                           dtRecord(4, 107), dtRecord(5, 114), dtRecord(6, 121),
                           "0feec 10>ff " + bytesText(0, 14) + " " + bytesText(100, 26),
                           "0ec00 25>10 13 28 00 06 ff ec fe 00"};
        // An acknowledge before the last packet ends the transfer with what
        // came and says what is missing.
        QTest::newRow("early EndOfMsgACK")
            << QStringList{Rts15, Cts3From1, dt(1, 0), dt(2, 7), Ack15, dt(3, 14)}
            << QStringList{"0ec00 10>25 10 0f 00 03 ff ec fe 00", "0ec00 25>10 11 03 01 ff ff ec fe 00", dtRecord(1, 0),
                           dtRecord(2, 7),
                           "0feec 10>ff " + bytesText(0, 14)
                               + " !ERROR: TP_CM.EndOfMsgAck before the end of the data, 14 of 15 bytes received",
                           "0ec00 25>10 13 0f 00 03 ff ec fe 00",
                           dtRecord(3, 14) + " !ERROR: No TP connection in progress"};
        QTest::newRow("EndOfMsgACK of another size")
            << QStringList{Rts15, Cts3From1, dt(1, 0), dt(2, 7), dt(3, 14), "1cec1025x: 13 0e 00 03 ff ec fe 00",
                           "1cec1025x: 13 0f 00 02 ff ec fe 00", "1cec1025x: 13 0f 00 03 ff f1 fe 00"}
            << QStringList{"0ec00 10>25 10 0f 00 03 ff ec fe 00", "0ec00 25>10 11 03 01 ff ff ec fe 00", dtRecord(1, 0),
                           dtRecord(2, 7), dtRecord(3, 14),
                           "0ec00 25>10 13 0e 00 03 ff ec fe 00 !ERROR: transfer message size miss-match",
                           "0ec00 25>10 13 0f 00 02 ff ec fe 00 !ERROR: message packet count miss-match",
                           "0ec00 25>10 13 0f 00 03 ff f1 fe 00 !ERROR: PGN miss-match"};
        QTest::newRow("Conn_Abort")
            << QStringList{Rts15, Cts3From1, dt(1, 0), "1cec1025x: ff 02 ff ff ff ec fe 00"}
            << QStringList{"0ec00 10>25 10 0f 00 03 ff ec fe 00", "0ec00 25>10 11 03 01 ff ff ec fe 00", dtRecord(1, 0),
                           "0feec 10>ff " + bytesText(0, 7) + " !ERROR: connection aborted reason 2",
                           "0ec00 25>10 ff 02 ff ff ff ec fe 00"};
        QTest::newRow("Conn_Abort by the originator")
            << QStringList{Rts15, Cts3From1, dt(1, 0), "1cec2510x: ff 03 ff ff ff ec fe 00"}
            << QStringList{"0ec00 10>25 10 0f 00 03 ff ec fe 00", "0ec00 25>10 11 03 01 ff ff ec fe 00", dtRecord(1, 0),
                           "0feec 10>ff " + bytesText(0, 7) + " !ERROR: connection aborted reason 3",
                           "0ec00 10>25 ff 03 ff ff ff ec fe 00"};
        // A CTS for no packets holds the connection open; its next-packet
        // byte is 0xFF.
        QTest::newRow("hold CTS, then the data")
            << QStringList{Rts15, "1cec1025x: 11 00 ff ff ff ec fe 00", Cts3From1, dt(1, 0), dt(2, 7), dt(3, 14), Ack15}
            << QStringList{"0ec00 10>25 10 0f 00 03 ff ec fe 00", "0ec00 25>10 11 00 ff ff ff ec fe 00",
                           "0ec00 25>10 11 03 01 ff ff ec fe 00", dtRecord(1, 0), dtRecord(2, 7), dtRecord(3, 14),
                           "0feec 10>ff " + bytesText(0, 15), "0ec00 25>10 13 0f 00 03 ff ec fe 00"};
        QTest::newRow("answers without transfer")
            << QStringList{Cts3From1, Ack15, "1cec1025x: ff 02 ff ff ff ec fe 00"}
            << QStringList{"0ec00 25>10 11 03 01 ff ff ec fe 00 !ERROR: Invalid TP_CM.CTS received",
                           "0ec00 25>10 13 0f 00 03 ff ec fe 00 !ERROR: Invalid EndOfMsgAck received",
                           "0ec00 25>10 ff 02 ff ff ff ec fe 00"};
        QTest::newRow("CTS for packet 0 or beyond")
            << QStringList{Rts15, "1cec1025x: 11 03 00 ff ff ec fe 00", "1cec1025x: 11 03 04 ff ff ec fe 00"}
            << QStringList{"0ec00 10>25 10 0f 00 03 ff ec fe 00",
                           "0ec00 25>10 11 03 00 ff ff ec fe 00 !ERROR: Invalid sequence number",
                           "0ec00 25>10 11 03 04 ff ff ec fe 00 !ERROR: Invalid sequence number"};
    }

    void spy()
    {
        QFETCH(QStringList, frames);
        QFETCH(QStringList, records);
        QVERIFY(arm());
        play(frames);
        QCOMPARE(takeRecords(records.size()), records);
        QCOMPARE(takeRecords(1, 200), QStringList());
        QCOMPARE(peerRead(1, 100), QStringList()); // a spy never sends
    }

    // With the filter on, listeners get the message only; scripts never get
    // TP frames.
    void filterTPMessages()
    {
        m_j1939->setFilterTPMessages(true);
        QVERIFY(arm());
        play({Bam17, bamDt(1, 0), bamDt(2, 7), bamDt(3, 14), "18feec10x: 01 02 03"});
        QCOMPARE(takeRecords(2), (QStringList{"0feec 10>ff " + bytesText(0, 17), "0feec 10>ff 01 02 03"}));
        QCOMPARE(m_j1939->getPrivate()->receiveQueue->elementCount(), 2u);
    }

    // A BAM whose data stops after the first packet ends at the first check
    // after the time-out (1.2 s by default) with the 7 bytes that came.
    void bamTimeout()
    {
        QVERIFY(arm());
        QElapsedTimer t;
        t.start();
        play({Bam17, bamDt(1, 0)});
        QCOMPARE(takeRecords(2).size(), 2);
        QCOMPARE(takeRecords(1, 4000), QStringList{"0feec 10>ff " + bytesText(0, 7) + " !ERROR: Timeout receiving data"});
        QVERIFY2(t.elapsed() >= 1150, qPrintable(QString::number(t.elapsed())));
        QVERIFY(m_j1939->getPrivate()->transfers.isEmpty());
    }

    // Node mode (address 0x25): the answers the peer reads and the records.
    // The source's own answers come back with 0x40 ("tx") and move its
    // transfer on.
    void node_data()
    {
        QTest::addColumn<int>("ctsPacketCount");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("records");

        QTest::newRow("RTS/CTS in windows of 2")
            << 2 << QStringList{Rts15, "<", dt(1, 0), dt(2, 7), "<", dt(3, 14), "<"}
            << QStringList{"1cec1025x: 11 02 01 ff ff ec fe 00", "1cec1025x: 11 02 03 ff ff ec fe 00",
                           "1cec1025x: 13 0f 00 03 ff ec fe 00"}
            << QStringList{"0ec00 10>25 10 0f 00 03 ff ec fe 00", "tx 0ec00 25>10 11 02 01 ff ff ec fe 00",
                           dtRecord(1, 0), dtRecord(2, 7), "tx 0ec00 25>10 11 02 03 ff ff ec fe 00", dtRecord(3, 14),
                           "0feec 10>ff " + bytesText(0, 15), "tx 0ec00 25>10 13 0f 00 03 ff ec fe 00"};
        // Frames to other nodes are not even stored; broadcasts and frames
        // to 255 pass.
        QTest::newRow("node filter")
            << 255 << QStringList{"1cec3010x: 10 0f 00 03 ff ec fe 00", "18feec10x: 01", "18eaff10x: 02", "18ea2510x: 03"}
            << QStringList{} << QStringList{"0feec 10>ff 01", "0ea00 10>ff 02", "0ea00 10>25 03"};
        QTest::newRow("second RTS, same PGN")
            << 255 << QStringList{Rts15, "<", Rts15, "<"}
            << QStringList{"1cec1025x: 11 ff 01 ff ff ec fe 00", "1cec1025x: ff 01 ff ff ff ec fe 00"}
            << QStringList{"0ec00 10>25 10 0f 00 03 ff ec fe 00", "tx 0ec00 25>10 11 ff 01 ff ff ec fe 00",
                           "0ec00 10>25 10 0f 00 03 ff ec fe 00 !ERROR: TP_CM.RTS received, but another transfer in "
                           "progress",
                           "0feec 10>ff !ERROR: connection aborted reason 1",
                           "tx 0ec00 25>10 ff 01 ff ff ff ec fe 00"};
        QTest::newRow("second RTS, other PGN")
            << 255
            << QStringList{Rts15, "<", "1cec2510x: 10 0f 00 03 ff f1 fe 00", "<", dt(1, 0), dt(2, 7), dt(3, 14), "<"}
            << QStringList{"1cec1025x: 11 ff 01 ff ff ec fe 00", "1cec1025x: ff 01 ff ff ff f1 fe 00",
                           "1cec1025x: 13 0f 00 03 ff ec fe 00"}
            << QStringList{"0ec00 10>25 10 0f 00 03 ff ec fe 00", "tx 0ec00 25>10 11 ff 01 ff ff ec fe 00",
                           "0ec00 10>25 10 0f 00 03 ff f1 fe 00 !ERROR: TP_CM.RTS received, but another transfer in "
                           "progress",
                           "tx 0ec00 25>10 ff 01 ff ff ff f1 fe 00 !ERROR: PGN miss-match", dtRecord(1, 0),
                           dtRecord(2, 7), dtRecord(3, 14), "0feec 10>ff " + bytesText(0, 15),
                           "tx 0ec00 25>10 13 0f 00 03 ff ec fe 00"};
    }

    void node()
    {
        QFETCH(int, ctsPacketCount);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, records);
        m_j1939->setMode(KyJ1939Source::Node);
        m_j1939->setNodeAddress(0x25);
        m_j1939->setCtsPacketCount(ctsPacketCount);
        QVERIFY(arm());
        QTEST(play(steps), "answers");
        QCOMPARE(takeRecords(records.size()), records);
        QCOMPARE(takeRecords(1, 200), QStringList());
        QCOMPARE(peerRead(1, 100), QStringList());
    }

    // In node mode every transfer that times out is followed by a
    // Conn_Abort with reason 3, a broadcast one too (from 255).
    void nodeTimeoutAborts()
    {
        m_j1939->setMode(KyJ1939Source::Node);
        m_j1939->setNodeAddress(0x25);
        m_j1939->setTimeoutInMs(300);
        QVERIFY(arm());
        play({Rts15, "<", Bam17});
        QStringList aborts = peerRead(2, 3000);
        aborts.sort(); // the order of the transfer table
        QCOMPARE(aborts, (QStringList{"18ec10ffx: ff 03 ff ff ff ec fe 00", "1cec1025x: ff 03 ff ff ff ec fe 00"}));
        QCOMPARE(m_log.filter(QStringLiteral("ERROR")), QStringList());
    }

    // The intake takes the listener queue's batch under its lock and
    // processes it after releasing it: the CAN source's worker can hand
    // over a frame while a record of the batch is being processed.
    void intakeLeavesQueueUnlocked()
    {
        QVERIFY(arm());
        KyReference<KyQueue> intake = m_j1939->getPrivate()->listenerQueue;
        QVERIFY(intake);
        bool handedOver = false;
        bool done = false;
        KyReference<KyData> frame(
            new KyCANFrameData(0x18FEEC10, reinterpret_cast<const uchar*>("\x07"), 1, Ext, 0, 0));
        std::future<void> put;
        // Runs inside the intake, while it delivers the first record.
        QMetaObject::Connection c = connect(m_records.data(), &KyQueue::dataAvailable, this, [&] {
            if (done)
                return;
            done = true;
            put = std::async(std::launch::async, [&] { intake->put(frame.data(), 0); });
            handedOver = put.wait_for(std::chrono::milliseconds(1000)) == std::future_status::ready;
        }, Qt::DirectConnection);
        play({"18feec10x: 01"});
        const QStringList records = takeRecords(2);
        disconnect(c);
        if (put.valid())
            put.wait();
        QVERIFY(done);
        QVERIFY2(handedOver, "the worker waited for the intake's lock");
        QCOMPARE(records, (QStringList{"0feec 10>ff 01", "0feec 10>ff 07"}));
    }
};

QTEST_MAIN(TestKyJ1939Reception)
#include "tst_kyj1939reception.moc"
