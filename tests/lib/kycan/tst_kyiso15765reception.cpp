/*
 * Frames written by a peer pass through the CAN source into the ISO-TP source, and the tests
 * compare the records it dispatches, the flow control it answers with and what scripts receive
 * from it. The fixture sets up m_iso, m_peer and the record queue anew for each data row. A test
 * first sets address mode, map and node options, then calls arm(), sends frames and fetches the
 * records as text with takeRecords(). Most tests end with a short wait that must bring no further
 * record.
 */
#include <QtTest/QtTest>

#include "kyiso15765source_p.h"
#include "kyisotptestfixture.h"
#include "kyscriptengine.h"

// Reception of the ISO-TP source on the virtual bus: the peer on channel 1
// writes frames, the CAN source on channel 0 captures them and the ISO-TP
// source stacked on it reassembles, annotates and answers flow control.
class TestKyISO15765Reception : public KyIsoTpTestFixture
{
    Q_OBJECT

    // Frames "id: bytes" as one row text, separated by ";".
    void sendAll(const QString& frames)
    {
        // Empty parts are skipped because a row may end in ";", as text built with fc0 can.
        for (const QString& f : frames.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            peerSend(f);
    }

    static QString seq(int from, int count)
    {
        // Builds the expected payload text: seq(0, 6) is "00 01 02 03 04 05". Payloads in the rows
        // count up from 0, so a lost, doubled or swapped byte shows.
        QByteArray b;
        for (int i = 0; i < count; ++i)
            b.append(char(from + i));
        return hex(b);
    }

private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }
    void init() { QVERIFY(initIsoTp()); }
    void cleanup() { cleanupIsoTp(); }

    // Frames in, records out (frames and messages in dispatch order: a
    // message goes out before the frame that ended it). Spy mode; the peer
    // plays both sides.
    void transfers_data()
    {
        // In the expected texts M is a message, written as source>target/type and payload. F is a
        // frame, written as its PCI type and all raw bytes, padding and address byte included. An
        // annotation follows after "!".
        QTest::addColumn<int>("addressMode");
        QTest::addColumn<QString>("frames");
        QTest::addColumn<QStringList>("records");

        // The trailing ";" lets this flow control be put directly in front of the next frame of a
        // row.
        const QString fc0 = QStringLiteral("7e8: 30 00 00 00 00 00 00 00;");
        QTest::newRow("single frame") << 0 << "7e0: 02 10 03"
                                      << QStringList{"Mf1>01/0 10 03", "F0 02 10 03"};
        // A size of 0 is accepted: the message is empty, and the seven aa bytes are seen only in
        // the raw frame.
        QTest::newRow("single frame of 0 bytes") << 0 << "7e0: 00 aa aa aa aa aa aa aa"
                                                 << QStringList{"Mf1>01/0", "F0 00 aa aa aa aa aa aa aa"};
        QTest::newRow("single frame of 7 bytes") << 0 << "7e8: 07 01 02 03 04 05 06 07"
                                                 << QStringList{"M01>f1/0 01 02 03 04 05 06 07",
                                                                "F0 07 01 02 03 04 05 06 07"};
        // The frame announces 3 bytes and carries 2, so it is annotated and no message comes of
        // it.
        QTest::newRow("single frame shorter than announced")
            << 0 << "7e0: 03 10 03" << QStringList{"F0 03 10 03 !ERROR: data size for single frame"};
        // The length is 0x014, 20 bytes: 6 from the first frame and 7 from each of two consecutive
        // frames. The message completes while the second is being handled, so it stands before
        // that frame.
        QTest::newRow("20 bytes, block size 0")
            << 0 << "7e0: 10 14 00 01 02 03 04 05;" + fc0 + "7e0: 21 06 07 08 09 0a 0b 0c; 7e0: 22 0d 0e 0f 10 11 12 13"
            << QStringList{"F1 10 14 00 01 02 03 04 05", "F3 30 00 00 00 00 00 00 00", "F2 21 06 07 08 09 0a 0b 0c",
                           "Mf1>01/0 " + seq(0, 20), "F2 22 0d 0e 0f 10 11 12 13"};
        // Of 8 bytes the first frame brings 6, so 2 are taken from the consecutive frame and its
        // five 55 bytes are dropped.
        QTest::newRow("padding is not appended")
            << 0 << "7e0: 10 08 00 01 02 03 04 05;" + fc0 + "7e0: 21 06 07 55 55 55 55 55"
            << QStringList{"F1 10 08 00 01 02 03 04 05", "F3 30 00 00 00 00 00 00 00", "Mf1>01/0 " + seq(0, 8),
                           "F2 21 06 07 55 55 55 55 55"};
        QTest::newRow("unpadded last consecutive frame")
            << 0 << "7e0: 10 0f 00 01 02 03 04 05;" + fc0 + "7e0: 21 06 07 08 09 0a 0b 0c; 7e0: 22 0d 0e"
            << QStringList{"F1 10 0f 00 01 02 03 04 05", "F3 30 00 00 00 00 00 00 00", "F2 21 06 07 08 09 0a 0b 0c",
                           "Mf1>01/0 " + seq(0, 15), "F2 22 0d 0e"};
        // 14 bytes are outstanding, so a full frame of 7 is due, but only 2 come. The transfer
        // ends with the 6 bytes it had; those of the short frame are not added.
        QTest::newRow("short consecutive frame that is not the last")
            << 0 << "7e0: 10 14 00 01 02 03 04 05;" + fc0 + "7e0: 21 06 07"
            << QStringList{"F1 10 14 00 01 02 03 04 05", "F3 30 00 00 00 00 00 00 00",
                           "Mf1>01/0 " + seq(0, 6) + " !ERROR: invalid DLC on consecutive frame",
                           "F2 21 06 07 !ERROR: invalid DLC on consecutive frame"};
        // 0x01b is 27 bytes: 6 + 3 * 7. With a block size of 2 the source expects another flow
        // control after the second consecutive frame.
        QTest::newRow("block size 2")
            << 0
            << "7e0: 10 1b 00 01 02 03 04 05; 7e8: 30 02 00 00 00 00 00 00; 7e0: 21 06 07 08 09 0a 0b 0c;"
               "7e0: 22 0d 0e 0f 10 11 12 13; 7e8: 30 02 00 00 00 00 00 00; 7e0: 23 14 15 16 17 18 19 1a"
            << QStringList{"F1 10 1b 00 01 02 03 04 05", "F3 30 02 00 00 00 00 00 00", "F2 21 06 07 08 09 0a 0b 0c",
                           "F2 22 0d 0e 0f 10 11 12 13", "F3 30 02 00 00 00 00 00 00", "Mf1>01/0 " + seq(0, 27),
                           "F2 23 14 15 16 17 18 19 1a"};
        // After two frames the block is used up and the source waits for flow control, so frame 23
        // is an error. The message keeps the 20 bytes received until then, 6 + 2 * 7.
        QTest::newRow("block size 2, third frame without flow control")
            << 0
            << "7e0: 10 1b 00 01 02 03 04 05; 7e8: 30 02 00 00 00 00 00 00; 7e0: 21 06 07 08 09 0a 0b 0c;"
               "7e0: 22 0d 0e 0f 10 11 12 13; 7e0: 23 14 15 16 17 18 19 1a"
            << QStringList{"F1 10 1b 00 01 02 03 04 05", "F3 30 02 00 00 00 00 00 00", "F2 21 06 07 08 09 0a 0b 0c",
                           "F2 22 0d 0e 0f 10 11 12 13",
                           "Mf1>01/0 " + seq(0, 20) + " !ERROR: Consecutive frame not expected",
                           "F2 23 14 15 16 17 18 19 1a !ERROR: Consecutive frame not expected"};
        // Flow status 1 neither ends the transfer nor lets data through; the source goes on
        // waiting for the next flow control.
        QTest::newRow("wait, then continue")
            << 0
            << "7e0: 10 08 00 01 02 03 04 05; 7e8: 31 00 00 00 00 00 00 00;" + fc0 + "7e0: 21 06 07 ff ff ff ff ff"
            << QStringList{"F1 10 08 00 01 02 03 04 05", "F3 31 00 00 00 00 00 00 00", "F3 30 00 00 00 00 00 00 00",
                           "Mf1>01/0 " + seq(0, 8), "F2 21 06 07 ff ff ff ff ff"};
        // Numbering starts at 1 after a first frame. A mismatch ends the transfer, and the message
        // goes out with the 6 bytes of the first frame.
        QTest::newRow("first consecutive frame numbered 0")
            << 0 << "7e0: 10 14 00 01 02 03 04 05;" + fc0 + "7e0: 20 06 07 08 09 0a 0b 0c"
            << QStringList{"F1 10 14 00 01 02 03 04 05", "F3 30 00 00 00 00 00 00 00",
                           "Mf1>01/0 " + seq(0, 6) + " !ERROR: sequence number mismatch, 1 expected",
                           "F2 20 06 07 08 09 0a 0b 0c !ERROR: sequence number mismatch, 1 expected"};
        QTest::newRow("flow status 2 (overflow)")
            << 0 << "7e0: 10 14 00 01 02 03 04 05; 7e8: 32 00 00 00 00 00 00 00"
            << QStringList{"F1 10 14 00 01 02 03 04 05", "Mf1>01/0 " + seq(0, 6) + " !ERROR: flow control status 2",
                           "F3 32 00 00 00 00 00 00 00 !ERROR: flow control status 2"};
        // Status, block size and separation time are all present, yet a frame this short is
        // refused and ends the transfer.
        QTest::newRow("flow control of 3 bytes")
            << 0 << "7e0: 10 14 00 01 02 03 04 05; 7e8: 30 00 00"
            << QStringList{"F1 10 14 00 01 02 03 04 05",
                           "Mf1>01/0 " + seq(0, 6) + " !ERROR: invalid DLC on flow-control frame",
                           "F3 30 00 00 !ERROR: invalid DLC on flow-control frame"};
        // No transfer is opened by this frame, so there is no partial message to dispatch, only
        // the annotated frame.
        QTest::newRow("first frame of 4 bytes") << 0 << "7e0: 10 14 00 01"
                                                << QStringList{"F1 10 14 00 01 !ERROR: invalid DLC on first-frame"};
        // A 12-bit length of 0 opens the escape form (32-bit length in the
        // next 4 bytes); classic CAN carries no more than 4095 bytes.
        QTest::newRow("first frame in escape form")
            << 0 << "7e0: 10 00 00 00 10 00 01 02;" + fc0 + "7e0: 21 03 04 05 06 07 08 09"
            << QStringList{"F1 10 00 00 00 10 00 01 02 !ERROR: first-frame length 4096 beyond 4095 bytes",
                           "F3 30 00 00 00 00 00 00 00 !ERROR: Flow control frame not expected",
                           "F2 21 03 04 05 06 07 08 09 !ERROR: Consecutive frame not expected"};
        // 20 would fit the 12-bit length, so the escape form is not accepted for it.
        QTest::newRow("first frame in escape form of 20 bytes")
            << 0 << "7e0: 10 00 00 00 00 14 00 01"
            << QStringList{"F1 10 00 00 00 00 14 00 01 !ERROR: invalid first-frame length 20"};
        // 7 bytes fit in a single frame: the first frame's 6 bytes are no
        // message of 3.
        QTest::newRow("first frame of 3 bytes")
            << 0 << "7e0: 10 03 01 02 03 55 55 55;" + fc0 + "7e0: 21 04 05 06 07 08 09 0a"
            << QStringList{"F1 10 03 01 02 03 55 55 55 !ERROR: invalid first-frame length 3",
                           "F3 30 00 00 00 00 00 00 00 !ERROR: Flow control frame not expected",
                           "F2 21 04 05 06 07 08 09 0a !ERROR: Consecutive frame not expected"};
        // The old transfer is closed with its 13 bytes, 6 + 7, before the new first frame is
        // recorded. The new one then runs normally: 0x00a is 10 bytes, 6 + 4.
        QTest::newRow("first frame during a transfer")
            << 0
            << "7e0: 10 14 00 01 02 03 04 05;" + fc0 + "7e0: 21 06 07 08 09 0a 0b 0c; 7e0: 10 0a 00 01 02 03 04 05;"
               + fc0 + "7e0: 21 06 07 08 09 ff ff ff"
            << QStringList{"F1 10 14 00 01 02 03 04 05", "F3 30 00 00 00 00 00 00 00", "F2 21 06 07 08 09 0a 0b 0c",
                           "Mf1>01/0 " + seq(0, 13)
                               + " !ERROR: transfer aborted, a new transfer started before completed",
                           "F1 10 0a 00 01 02 03 04 05", "F3 30 00 00 00 00 00 00 00", "Mf1>01/0 " + seq(0, 10),
                           "F2 21 06 07 08 09 ff ff ff"};
        // The running transfer is aborted before the new first frame is found too short, so the
        // old message is closed even though no new transfer begins.
        QTest::newRow("short first frame during a transfer")
            << 0 << "7e0: 10 14 00 01 02 03 04 05; 7e0: 10 0a 00"
            << QStringList{"F1 10 14 00 01 02 03 04 05",
                           "Mf1>01/0 " + seq(0, 6) + " !ERROR: transfer aborted, a new transfer started before completed",
                           "F1 10 0a 00 !ERROR: invalid DLC on first-frame"};
        QTest::newRow("consecutive and flow control frames while idle")
            << 0 << "7e0: 21 00 00 00 00 00 00 00;" + fc0
            << QStringList{"F2 21 00 00 00 00 00 00 00 !ERROR: Consecutive frame not expected",
                           "F3 30 00 00 00 00 00 00 00 !ERROR: Flow control frame not expected"};
        // An identifier that the map lacks leaves no record at all, not even one with an
        // annotation.
        QTest::newRow("unknown frame id") << 0 << "123: 02 10 03; 7e0: 01 3e" << QStringList{"Mf1>01/0 3e", "F0 01 3e"};
        // Byte 0 is the target address 0x10, and the PCI byte follows. That leaves room for 6 data
        // bytes, so the second frame, which announces 7, cannot be complete.
        QTest::newRow("extended: single frames")
            << 1 << "600: 10 06 01 02 03 04 05 06; 600: 10 07 01 02 03 04 05 06"
            << QStringList{"Mf1>10/0 01 02 03 04 05 06", "F0 10 06 01 02 03 04 05 06",
                           "F0 10 07 01 02 03 04 05 06 !ERROR: data size for single frame"};
        // The address byte costs each frame one data byte: 12 bytes arrive as 5 + 6 + 1. The flow
        // control carries f1, the address of the other side.
        QTest::newRow("extended: 12 bytes")
            << 1
            << "600: 10 10 0c 00 01 02 03 04; 601: f1 30 00 00 00 00 00 00; 600: 10 21 05 06 07 08 09 0a;"
               "600: 10 22 0b ff ff ff ff ff"
            << QStringList{"F1 10 10 0c 00 01 02 03 04", "F3 f1 30 00 00 00 00 00 00", "F2 10 21 05 06 07 08 09 0a",
                           "Mf1>10/0 " + seq(0, 12), "F2 10 22 0b ff ff ff ff ff"};
        // The frame with extension 66 is annotated but still counted: the sequence moves on, and
        // its six bytes are among the 12 of the message, 5 + 6 + 1.
        QTest::newRow("mixed: address extension checked")
            << 3
            << "18ce10f1x: 55 10 0c 00 01 02 03 04; 18cef110x: 55 30 00 00 00 00 00 00;"
               "18ce10f1x: 66 21 05 06 07 08 09 0a; 18ce10f1x: 55 22 0b ff ff ff ff ff"
            << QStringList{"F1 55 10 0c 00 01 02 03 04", "F3 55 30 00 00 00 00 00 00",
                           "F2 66 21 05 06 07 08 09 0a !ERROR: non matching address extension",
                           "Mf1>10/0 " + seq(0, 12), "F2 55 22 0b ff ff ff ff ff"};
        // With the address byte a single frame holds 6 bytes, so 7 takes a
        // first frame.
        QTest::newRow("extended: 7 bytes")
            << 1 << "600: 10 10 07 00 01 02 03 04; 601: f1 30 00 00 00 00 00 00; 600: 10 21 05 06 ff ff ff ff"
            << QStringList{"F1 10 10 07 00 01 02 03 04", "F3 f1 30 00 00 00 00 00 00", "Mf1>10/0 " + seq(0, 7),
                           "F2 10 21 05 06 ff ff ff ff"};
        QTest::newRow("fixed: 8 bytes")
            << 2 << "18da10f1x: 10 08 00 01 02 03 04 05; 18daf110x: 30 00 00 00 00 00 00 00; 18da10f1x: 21 06 07"
            << QStringList{"F1 10 08 00 01 02 03 04 05", "F3 30 00 00 00 00 00 00 00", "Mf1>10/0 " + seq(0, 8),
                           "F2 21 06 07"};
        // In this mode the addresses are part of the 29-bit identifier. 7e0 therefore leaves no
        // record, while 18db33f1 gives target 33 and type 1.
        QTest::newRow("fixed: 11-bit frames are not recognised")
            << 2 << "7e0: 02 10 03; 18db33f1x: 02 3e 00" << QStringList{"Mf1>33/1 3e 00", "F0 02 3e 00"};
    }

    void transfers()
    {
        QFETCH(int, addressMode);
        QFETCH(QString, frames);
        QFETCH(QStringList, records);
        m_iso->setAddressMode(addressMode);
        // Each mode needs its own identifiers to be recognised: mode 0 takes the 15765-3 map, mode
        // 1 the entries set here and mode 3 the other frame mode. Mode 2 needs nothing more, as
        // its addresses are in the identifier.
        if (addressMode == 0) {
            m_iso->setUseISO15765AddressMapping(true);
        } else if (addressMode == 1) {
            // An entry is identifier, source, target and type. The target stays 0 because in this
            // mode it is read from byte 0 of each frame.
            m_iso->getPrivate()->addressMap = {{0x600, 0xF1, 0, 0}, {0x601, 0x10, 0, 0}};
        } else if (addressMode == 3) {
            m_iso->setCanFrameMode(1);
        }
        QVERIFY(arm());
        sendAll(frames);
        QCOMPARE(takeRecords(records.size()), records);
        // Nothing more follows.
        QCOMPARE(takeRecords(1, 100), QStringList());
    }

    // A transfer whose next frame does not come ends 1200 ms after its first
    // frame or its last consecutive frame.
    void timeouts_data()
    {
        QTest::addColumn<QString>("frames");
        QTest::addColumn<QString>("message");
        QTest::newRow("no flow control") << "7e0: 10 14 00 01 02 03 04 05"
                                         << "Mf1>01/0 00 01 02 03 04 05 !ERROR: Timeout waiting for Flow-Control frame";
        QTest::newRow("no consecutive frame")
            << "7e0: 10 14 00 01 02 03 04 05; 7e8: 30 00 00 00 00 00 00 00; 7e0: 21 06 07 08 09 0a 0b 0c"
            << "Mf1>01/0 " + seq(0, 13) + " !ERROR: Timeout receiving data";
    }

    void timeouts()
    {
        QFETCH(QString, frames);
        QFETCH(QString, message);
        m_iso->setUseISO15765AddressMapping(true);
        QVERIFY(arm());
        // The rows separate frames by ";" without a trailing one, so the number of frames is one
        // more than that of the separators.
        const int count = frames.count(QLatin1Char(';')) + 1;
        sendAll(frames);
        // The raw frames are taken first, so that the next record can only be the message closed
        // by the timeout.
        QCOMPARE(takeRecords(count).size(), count);
        QElapsedTimer t;
        t.start();
        QCOMPARE(takeRecords(1, 3000), QStringList{message});
        // The clock starts after the frames were fetched, a little later than the source's own, so
        // the lower bound lies below 1200 ms. The upper one leaves room for a slow machine.
        QVERIFY2(t.elapsed() > 1000 && t.elapsed() < 2500, qPrintable(QString::number(t.elapsed())));
    }

    // Node mode answers a first frame addressed to its node address with
    // flow control (identifier of the reverse direction), and the transfer
    // completes once that frame comes back through the CAN source.
    void nodeFlowControl_data()
    {
        QTest::addColumn<int>("addressMode");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<QString>("firstFrame");
        QTest::addColumn<QString>("flowControl");

        QTest::newRow("15765-3 map, 20 bytes") << 0 << 20 << 255 << "7e0: 10 14 00 01 02 03 04 05"
                                               << "7e8: 30 00 00 00 00 00 00 00";
        // After the first frame 4089 bytes remain, more than 255 full frames, so the configured
        // block size is sent as ff. In the row above 14 bytes remain, two frames, and the answer
        // is 0.
        QTest::newRow("15765-3 map, 4095 bytes") << 0 << 4095 << 255 << "7e0: 1f ff 00 01 02 03 04 05"
                                                 << "7e8: 30 ff 00 00 00 00 00 00";
        // 0x3e is 62 bytes. The 56 that remain are exactly 8 frames of 7, which is still answered
        // with block size 8 and not 0.
        QTest::newRow("block size 8 of 62 bytes") << 0 << 62 << 8 << "7e0: 10 3e 00 01 02 03 04 05"
                                                  << "7e8: 30 08 00 00 00 00 00 00";
        QTest::newRow("fixed") << 2 << 20 << 255 << "18da01f1x: 10 14 00 01 02 03 04 05"
                               << "18daf101x: 30 00 00 00 00 00 00 00";
        // 0x64 is 100 bytes, 95 of them outstanding, so the block size 4 is used. The answer goes
        // out on 601, the identifier mapped for source 01, with the target f1 in byte 0.
        QTest::newRow("extended") << 1 << 100 << 4 << "600: 01 10 64 00 01 02 03 04"
                                  << "601: f1 30 04 00 00 00 00 00";
        QTest::newRow("mixed") << 3 << 20 << 255 << "18ce01f1x: 55 10 14 00 01 02 03 04"
                               << "18cef101x: 55 30 00 00 00 00 00 00";
    }

    void nodeFlowControl()
    {
        QFETCH(int, addressMode);
        QFETCH(int, size);
        QFETCH(int, blockSize);
        QFETCH(QString, firstFrame);
        QFETCH(QString, flowControl);
        m_iso->setMode(KyISO15765Source::Node);
        m_iso->setNodeAddress(0x01);
        m_iso->setFcBlockSize(blockSize);
        m_iso->setAddressMode(addressMode);
        if (addressMode == 0)
            m_iso->setUseISO15765AddressMapping(true);
        // Both directions are needed: 0x600 makes the first frame known, and 0x601 is the
        // identifier on which the node can answer.
        if (addressMode == 1)
            m_iso->getPrivate()->addressMap = {{0x600, 0xF1, 0, 0}, {0x601, 0x01, 0, 0}};
        if (addressMode != 2)
            m_iso->setCanFrameMode(addressMode == 3 ? 1 : 0);
        // With the filter on, the raw frames do not reach the record queue, so the one record
        // fetched at the end is the message.
        m_iso->setFilterTPMessages(true);
        QVERIFY(arm());

        quint32 id, flags;
        QByteArray ff;
        QVERIFY(parseFrame(firstFrame, id, flags, ff));
        quint32 fcId, fcFlags;
        QByteArray fcBytes;
        QVERIFY(parseFrame(flowControl, fcId, fcFlags, fcBytes));
        const bool withAddress = addressMode == 1 || addressMode == 3;
        const QByteArray head = withAddress ? ff.left(1) : QByteArray();
        // The first frame's payload starts after two length bytes, or after three bytes when an
        // address byte comes first.
        QByteArray message = ff.mid(withAddress ? 3 : 2);
        QCOMPARE(KyTestCANBus::write(m_peer, id, ff, flags), 0);

        // fcBytes is captured by reference, so the block size written into it further down is what
        // the next call compares with.
        const auto readFlowControl = [&] {
            const QVector<KyTestCANFrame> got = peerRead([](const QVector<KyTestCANFrame>& f) { return !f.isEmpty(); });
            QCOMPARE(got.size(), 1);
            QCOMPARE(got[0].id, fcId);
            // The mask limits the comparison to the standard and extended bits, so other flags set
            // on reception do not matter.
            QCOMPARE(got[0].flags & (Std | Ext), fcFlags);
            QCOMPARE(hex(got[0].data), hex(fcBytes));
        };
        readFlowControl();
        // The rest of the message, answering every block's flow control.
        const int capacity = withAddress ? 6 : 7;
        int sequence = 1, inBlock = 0;
        while (message.size() < size) {
            // Read anew in each round, because the expected flow control changes between blocks. 0
            // means that no further flow control follows.
            const int bs = quint8(fcBytes.at(withAddress ? 2 : 1));
            if (bs != 0 && inBlock == bs) {
                // The source's next flow control decides the block size.
                const int remaining = size - message.size();
                // For 100 bytes with an address byte and block size 4, 71 bytes remain after the
                // first block and 47 after the second, which gives 4 both times. After the third
                // 23 remain, three full frames, and 0 ends the blocks.
                const int nextBs = (withAddress ? remaining / 6 > blockSize : remaining / 7 >= blockSize) ? blockSize : 0;
                fcBytes[withAddress ? 2 : 1] = char(nextBs);
                readFlowControl();
                inBlock = 0;
            }
            // The sequence number has 4 bits, so 15 is followed by 0; the row with 4095 bytes
            // passes that point many times.
            QByteArray cf = head + QByteArray(1, char(0x20 | (sequence & 0x0F)));
            QByteArray chunk;
            // Each byte is its own position in the message, cut to 8 bits, which continues the 00
            // 01 02 ... of the first frame.
            for (int i = 0; i < capacity && message.size() + chunk.size() < size; ++i)
                chunk.append(char(message.size() + chunk.size()));
            cf += chunk;
            // Frames are filled up to 8 bytes with CC. The size check at the end shows that this
            // padding was not taken as data.
            cf.append(QByteArray(8 - cf.size(), char(0xCC)));
            QCOMPARE(KyTestCANBus::write(m_peer, id, cf, flags), 0);
            message += chunk;
            ++sequence;
            ++inBlock;
        }
        QList<KyReference<KyISO15765FrameData>> out;
        const QStringList got = takeRecords(1, 5000, &out);
        QCOMPARE(got.size(), 1);
        QCOMPARE(out[0]->getAnnotation(), QString());
        QCOMPARE(out[0]->data().size(), size);
        QCOMPARE(hex(out[0]->data()), hex(message));
        QVERIFY(m_log.filter(QStringLiteral("FC.CTS")).isEmpty());
    }

    // A first frame addressed elsewhere gets no answer; nor does one whose
    // reverse direction the map lacks (never on identifier 0), which is
    // logged.
    void nodeIgnoresOthers_data()
    {
        QTest::addColumn<int>("nodeAddress");
        QTest::addColumn<bool>("isoMap");
        QTest::addColumn<QString>("firstFrame");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("addressed elsewhere") << 0x02 << true << "7e0: 10 14 00 01 02 03 04 05" << QStringList{};
        // The map knows only F1 to 01. The answer would need an entry from 01 to F1, and without
        // one the source logs the error and sends nothing.
        QTest::newRow("reverse not mapped")
            << 0x01 << false << "600: 10 14 00 01 02 03 04 05"
            << QStringList{"(ISO15765->CAN 0) ERROR: FC.CTS not sent, no identifier mapped from SA 01 to TA f1"};
    }

    void nodeIgnoresOthers()
    {
        QFETCH(int, nodeAddress);
        QFETCH(bool, isoMap);
        QFETCH(QString, firstFrame);
        m_iso->setMode(KyISO15765Source::Node);
        m_iso->setNodeAddress(nodeAddress);
        m_iso->setUseISO15765AddressMapping(isoMap);
        if (!isoMap)
            m_iso->getPrivate()->addressMap = {{0x600, 0xF1, 0x01, 0}};
        QVERIFY(arm());
        peerSend(firstFrame);
        // The first frame is still recorded; the test then listens for 300 ms to see that the bus
        // stays silent.
        QCOMPARE(takeRecords(1).size(), 1);
        QVERIFY(peerRead([](const QVector<KyTestCANFrame>& f) { return !f.isEmpty(); }, 300).isEmpty());
        QTEST(m_log.filter(QStringLiteral("FC.CTS")), "log");
    }

    // A transfer left half done by one run never joins the frames of the
    // next: prepare and stop reset it.
    void secondPrepareAfterHalfATransfer()
    {
        m_iso->setUseISO15765AddressMapping(true);
        QVERIFY(arm());
        // 0x00d is 13 bytes, so the frame sent in the second run would complete exactly this
        // message if the state had survived.
        sendAll(QStringLiteral("7e0: 10 0d 00 01 02 03 04 05; 7e8: 30 00 00 00 00 00 00 00"));
        QCOMPARE(takeRecords(2).size(), 2);
        m_project->stop();
        m_iso->waitForIdle();
        QVERIFY(arm());
        peerSend(QStringLiteral("7e0: 21 06 07 08 09 0a 0b 0c"));
        QCOMPARE(takeRecords(1), QStringList{"F2 21 06 07 08 09 0a 0b 0c !ERROR: Consecutive frame not expected"});
        QCOMPARE(takeRecords(1, 200), QStringList());
    }

    // A raw frame whose PCI nibble is 4 is of unknown type: scripts get it
    // once, and with the filter on it is not dispatched as a message.
    void unknownTypeFrame()
    {
        m_iso->setUseISO15765AddressMapping(true);
        m_iso->setFilterTPMessages(true);
        QVERIFY(arm());
        sendAll(QStringLiteral("7e0: 41 02 03; 7e0: 01 3e"));
        QList<KyReference<KyISO15765FrameData>> out;
        QCOMPARE(takeRecords(1, 3000, &out), QStringList{"Mf1>01/0 3e"});
        QCOMPARE(takeRecords(1, 100), QStringList());
        KyISO15765SourcePrivate* d = m_iso->getPrivate();
        // The count is read before receive(), which takes one entry from the queue with each call.
        // Both entries are there although only the message was dispatched.
        QCOMPARE(int(d->receiveQueue->elementCount()), 2);
        // [id, sa, ta, taType, flags, bytes ...]
        QCOMPARE(m_iso->receive(0), (QVariantList{0x7E0u, 0xF1u, 0x01u, 0u, 0x40002u, 0x41u, 0x02u, 0x03u}));
        // A message gives its payload without the PCI byte, whereas the unknown frame above is
        // listed with all its raw bytes.
        QCOMPARE(m_iso->receive(0), (QVariantList{0x7E0u, 0xF1u, 0x01u, 0u, 0x2u, 0x3Eu}));
    }

    // receive lists [id, sa, ta, taType, (address byte in Mixed mode,)
    // flags, bytes]; messages this host sent (0x40) are dispatched but never
    // received.
    void receiveLists()
    {
        m_iso->setAddressMode(3);
        m_iso->setCanFrameMode(1);
        m_iso->setFilterTPMessages(true);
        QVERIFY(arm());
        peerSend(QStringLiteral("18ce10f1x: 55 02 3e 00"));
        QCOMPARE(takeRecords(1), QStringList{"Mf1>10/0 3e 00"});
        // The extension byte 0x55 has its own place before the flags, and 0x20004 is the extended
        // flag 0x4 with 0x20000 for the address extension. The payload follows without the bytes
        // 55 and 02.
        QCOMPARE(m_iso->receive(0),
                 (QVariantList{0x18CE10F1u, 0xF1u, 0x10u, 0u, 0x55u, 0x20004u, 0x3Eu, 0x00u}));
        // Sent by the source itself: comes back acknowledged.
        m_iso->sendCANFrame(0x18CE01F1, {0x55, 0x01, 0x3E});
        QList<KyReference<KyISO15765FrameData>> out;
        QCOMPARE(takeRecords(1, 3000, &out), QStringList{"Mf1>01/0 3e"});
        QVERIFY(out[0]->getFlags() & Ack);
        QVERIFY(out[0]->getFlags() & KyISO15765FrameData::FlagAddressExtension);
        // The peer's message was taken by receive() above, so an empty queue shows that the host's
        // own message never entered it.
        QCOMPARE(int(m_iso->getPrivate()->receiveQueue->elementCount()), 0);
    }

    // makeCANId by address mode; unmapped combinations throw in the script.
    void makeCANId_data()
    {
        QTest::addColumn<int>("addressMode");
        QTest::addColumn<int>("frameMode");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("result");
        // The arguments are source, target and type. Type 0 selects 18DA, and target 10 and source
        // F1 fill the low two bytes.
        QTest::newRow("fixed physical") << 2 << 1 << "0xF1, 0x10, 0" << QString::number(0x18DA10F1);
        QTest::newRow("fixed functional") << 2 << 1 << "0xF1, 0x10, 1" << QString::number(0x18DB10F1);
        QTest::newRow("mixed physical") << 3 << 1 << "0xF1, 0x10, 0" << QString::number(0x18CE10F1);
        QTest::newRow("mixed functional") << 3 << 1 << "0xF1, 0x10, 1" << QString::number(0x18CD10F1);
        QTest::newRow("15765-3 map") << 0 << 0 << "0xF1, 0x01, 0" << QString::number(0x7E0);
        QTest::newRow("15765-3 map, functional") << 0 << 0 << "0xF1, 0x33, 1" << QString::number(0x7DF);
        QTest::newRow("script map") << 0 << 0 << "0x10, 0x20, 0" << QString::number(0x321);
        QTest::newRow("not mapped") << 0 << 0 << "0xF1, 0x09, 0"
                                    << "Error: SA & TA and TA_TYPE combination address is not mapped";
    }

    void makeCANId()
    {
        QFETCH(int, addressMode);
        QFETCH(int, frameMode);
        QFETCH(QString, call);
        m_iso->setAddressMode(addressMode);
        m_iso->setCanFrameMode(frameMode);
        // The name of the row selects the map: renaming a row, or giving a new one the same
        // prefix, changes what is tested.
        m_iso->setUseISO15765AddressMapping(QByteArray(QTest::currentDataTag()).startsWith("15765-3"));
        QVERIFY(arm());
        KyScriptEngine* engine = m_project->getScriptEngine();
        QString script = QStringLiteral("var s = source[1]; ");
        if (QByteArray(QTest::currentDataTag()) == "script map")
            script += QStringLiteral("s.setAddressMap([{id: 0x321, sa: 0x10, ta: 0x20, ta_type: 0}]); ");
        // A thrown error is turned into text and r is the last expression, so results and errors
        // can be compared alike as strings.
        script += QStringLiteral("var r; try { r = s.makeCANId(%1); } catch (e) { r = String(e); } r").arg(call);
        QTEST(engine->evaluate(script).toString(), "result");
    }

    void setAddressMapNeedsAnArray()
    {
        KyScriptEngine* engine = m_project->getScriptEngine();
        // 'no' is returned if nothing is thrown, so a call that accepted the number 5 would fail
        // the comparison.
        QCOMPARE(engine->evaluate(QStringLiteral("try { source[1].setAddressMap(5); 'no' } catch (e) { String(e) }"))
                     .toString(),
                 QStringLiteral("Error: address map object must be an array"));
        // The project was not armed and no frame was sent, so receive() has nothing to return and
        // ends in its timeout error.
        QCOMPARE(engine->evaluate(QStringLiteral("try { source[1].receive(); 'no' } catch (e) { String(e) }"))
                     .toString(),
                 QStringLiteral("Error: Timed out waiting for ISO15765 frame"));
    }
};

QTEST_MAIN(TestKyISO15765Reception)
#include "tst_kyiso15765reception.moc"
