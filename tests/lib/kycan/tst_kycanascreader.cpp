/*
 * Checks KyCANAscReader at three depths: parsing a date text, reading one event line, and reading
 * a whole buffer with header and body. The first two are table-driven, each _data() slot filling
 * rows that the slot of the same name fetches by column name, so names and types must agree in
 * both. Readers get a log callback and a frame callback, and each test gathers what these deliver
 * in local lists. Messages are compared as well as frames, so a changed wording or an additional
 * message fails here too.
 */
#include <QtTest/QtTest>

#include "kycanascreader.h"
#include "kycanfdframedata.h"
#include "kycanframedata.h"
#include "kycantestrecord.h"

#include <QtCore/QBuffer>

// The Vector ASCII reader: date texts, event-line grammar, header and body.
class TestKyCANAscReader : public QObject
{
    Q_OBJECT

    using Frame = KyTestCANRecord;

    static Frame toFrame(int channel, bool fd, KyData* data) { return KyTestCANRecord::of(channel, fd, data); }

private slots:
    // A default-constructed, invalid QDateTime as the expected value marks a text that must be
    // refused.
    void date_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        // Expected values are in local time, so the rows hold in whatever time zone the test runs.
        auto at = [](int y, int mo, int d, int h, int mi, int s, int ms = 0) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
        };
        // Without an am or pm mark the hour is taken as it stands.
        QTest::newRow("24h") << "Wed Jun 17 09:57:32 2015" << at(2015, 6, 17, 9, 57, 32);
        // An afternoon hour gains 12: 03 pm gives 15.
        QTest::newRow("pm") << "Thu Sep 24 03:34:49 pm 2015" << at(2015, 9, 24, 15, 34, 49);
        // Hour 12 is the exception to adding 12: 12 pm stays 12, and 12 am in the next row becomes
        // 0.
        QTest::newRow("12 pm is noon") << "Tue Jun 10 12:51:03 pm 2014" << at(2014, 6, 10, 12, 51, 3);
        QTest::newRow("12 am is midnight") << "Tue Jun 10 12:51:03 am 2014" << at(2014, 6, 10, 0, 51, 3);
        QTest::newRow("PM upper case") << "Thu Sep 24 03:34:49 PM 2015" << at(2015, 9, 24, 15, 34, 49);
        QTest::newRow("Pm mixed case") << "Thu Sep 24 03:34:49 Pm 2015" << at(2015, 9, 24, 15, 34, 49);
        // The fraction stands between the seconds and the PM mark, so both must be recognised
        // together: 11:59:59.123 PM gives 23:59:59 and 123 ms.
        QTest::newRow("python-can writer") << "Thu Dec 31 11:59:59.123 PM 2026"
                                           << at(2026, 12, 31, 23, 59, 59, 123);
        QTest::newRow("milliseconds am") << "Wed Jun 17 09:57:32.123 am 2015" << at(2015, 6, 17, 9, 57, 32, 123);
        QTest::newRow("German weekday and month") << "Son Dez 06 10:00:00 2015" << at(2015, 12, 6, 10, 0, 0);
        QTest::newRow("German Sam") << "Sam Sep 30 15:06:13.191 2017" << at(2017, 9, 30, 15, 6, 13, 191);
        QTest::newRow("Swedish month") << "tor maj 07 08:00:00 2020" << at(2020, 5, 7, 8, 0, 0);
        // The month comes first here; day 17 could not be a month.
        QTest::newRow("US format") << "06/17/2015 09:57:32" << at(2015, 6, 17, 9, 57, 32);
        QTest::newRow("ISO") << "2015-06-17T09:57:32" << at(2015, 6, 17, 9, 57, 32);
        // The rest of this text would give a date, so the row shows that an unknown weekday alone
        // is enough to refuse it.
        QTest::newRow("unknown weekday") << "Xyz Jun 17 09:57:32 2015" << QDateTime();
        QTest::newRow("unknown month") << "Wed Foo 17 09:57:32 2015" << QDateTime();
    }
    void date()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        // Validity is compared first, and the value only for rows that expect a date.
        const QDateTime parsed = KyCANAscReader::parseDate(text);
        QCOMPARE(parsed.isValid(), expected.isValid());
        if (expected.isValid())
            QCOMPARE(parsed, expected);
    }

    // Channels count from 1 in the text and from 0 in the result; times are seconds in the text
    // and microseconds in the result. The rows' flags are sums of bits: 0x1 remote, 0x2 standard
    // identifier, 0x4 extended identifier, 0x20 error frame, 0x40 Tx, 0x80000 flagged FD, 0x100000
    // BRS, 0x200000 ESI. In rows with accepted false, the columns from channel to time are fillers
    // that line() doesn't compare.
    void line_data()
    {
        QTest::addColumn<int>("base");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("fd");
        QTest::addColumn<uint>("id");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QString>("message");
        const QByteArray none;
        // The base applies to identifier and data bytes alike: here 10 20 gives 0x0a 0x14, in the
        // next row 0x10 0x20.
        QTest::newRow("decimal base") << 10 << "0.5 1 123 Rx d 2 10 20" << true << 0 << false << 123u << 0x2u
                                      << QByteArray("\x0a\x14", 2) << qint64(500000) << "";
        QTest::newRow("hex base") << 16 << "2.5 2 123 Rx d 2 10 20" << true << 1 << false << 0x123u << 0x2u
                                  << QByteArray("\x10\x20", 2) << qint64(2500000) << "";
        // The x after the identifier marks it as extended and isn't part of the number. Flags are
        // 0x40 for Tx plus 0x4. The time checks that the last microsecond isn't lost: 2.000001
        // gives 2000001.
        QTest::newRow("extended Tx") << 16 << "2.000001 1 18FEF100x Tx d 1 FF" << true << 0 << false << 0x18FEF100u
                                     << 0x44u << QByteArray("\xff", 1) << qint64(2000001) << "";
        // The DLC of 2 decides how many bytes are taken, so the text after 6A 00 is neither read
        // as data nor complained about.
        QTest::newRow("trailing tokens") << 16 << "13.258199 1 180 Tx d 2 6A 00  Length = 244016 BitCount = 125 ID = 384"
                                         << true << 0 << false << 0x180u << 0x42u << QByteArray("\x6a\x00", 2)
                                         << qint64(13258199) << "";
        // A remote frame carries no bytes in the text, but its DLC is kept as the length of a
        // zero-filled array. With no DLC, as in the next row, the array is empty.
        QTest::newRow("remote with DLC") << 16 << "1 4 300 Tx r 8 Length = 1704000" << true << 3 << false << 0x300u
                                         << 0x43u << QByteArray(8, 0) << qint64(1000000) << "";
        QTest::newRow("remote alone") << 16 << "1 2 100 Rx r" << true << 1 << false << 0x100u << 0x3u << none
                                      << qint64(1000000) << "";
        QTest::newRow("error frame alone") << 16 << "2.501 1 ErrorFrame" << true << 0 << false << 0u << 0x20u << none
                                           << qint64(2501000) << "";
        QTest::newRow("error frame with details") << 16 << "2.501 1 ErrorFrame ECC: 10100010" << true << 0 << false
                                                  << 0u << 0x20u << none << qint64(2501000) << "";
        QTest::newRow("classic DLC 9") << 16 << "1 1 123 Rx d 9 1 2 3 4 5 6 7 8 9" << false << 0 << false << 0u << 0u
                                       << none << qint64(0) << "CAN DLC '9' above 8 at line 7";
        // The index in the message counts the tokens of the line from 0, not the data bytes: XY is
        // the second data byte but token 7.
        QTest::newRow("bad data byte") << 16 << "1 1 123 Rx d 2 10 XY" << false << 0 << false << 0u << 0u << none
                                       << qint64(0) << "Failed to parse CAN data[7] 'XY' at line 7";
        QTest::newRow("unknown direction") << 16 << "1 1 123 Qx d 0" << false << 0 << false << 0u << 0u << none
                                           << qint64(0) << "Unknown message type 'Qx' at line 7";
        // An incomplete data part drops the line without a message, unlike the malformed byte
        // above.
        QTest::newRow("too few data bytes") << 16 << "1 1 123 Rx d 3 10 20" << false << 0 << false << 0u << 0u
                                            << none << qint64(0) << "";
        // A number outside the channel range is reported. A second token that is no number at all,
        // as in the next row, is another kind of line and is passed over silently.
        QTest::newRow("channel 17") << 16 << "1 17 123 Rx d 0" << false << 0 << false << 0u << 0u << none
                                    << qint64(0) << "Invalid CAN channel index '17' at line 7";
        QTest::newRow("not a channel") << 16 << "1 SV: 1 0 1 ::Var = 0" << false << 0 << false << 0u << 0u << none
                                       << qint64(0) << "";
        // Time and channel are valid here, yet the line must be skipped silently and not reported
        // as an unknown message type.
        QTest::newRow("own marker") << 16 << "1.5 1 Marker     Start" << false << 0 << false << 0u << 0u << none
                                    << qint64(0) << "";
        QTest::newRow("bad time") << 16 << "1.x 1 123 Rx d 0" << false << 0 << false << 0u << 0u << none
                                  << qint64(0) << "Failed to parse time stamp '1.x' at line 7";
        // The whole seconds fit 64 bits, but the product with 1000000 doesn't, so a range check on
        // the seconds alone would miss this.
        QTest::newRow("time stamp beyond 64-bit microseconds")
            << 16 << "66666666666666666.5 1 123 Rx d 0" << false << 0 << false << 0u << 0u << none << qint64(0)
            << "Failed to parse time stamp '66666666666666666.5' at line 7";
        // The seconds are 2^64 + 1. Unsigned 64-bit arithmetic that wrapped would turn them into 1
        // and yield a plausible 1000001 microseconds.
        QTest::newRow("time stamp beyond 64 bits") << 16 << "18446744073709551617.000001 1 123 Rx d 0" << false << 0
                                                   << false << 0u << 0u << none << qint64(0)
                                                   << "Failed to parse time stamp '18446744073709551617.000001' at line 7";
        // 9223372036853 is the last whole second for which every fraction still fits: the result
        // lies 775808 below the signed 64-bit maximum, while the next second with .999999 would
        // exceed it.
        QTest::newRow("largest time stamp") << 16 << "9223372036853.999999 1 123 Rx d 0" << true << 0 << false << 0x123u
                                            << 0x2u << none << qint64(9223372036853999999) << "";
        QTest::newRow("malformed") << 16 << "1.000" << false << 0 << false << 0u << 0u << none << qint64(0)
                                   << "Malformed line: 7";
        // After the identifier come BRS, ESI, DLC and data length. DLC 9 is a code for 12 bytes,
        // which is why both numbers are in the line. Flags are 0x100000 + 0x80000 + 0x2.
        QTest::newRow("FD 12 bytes brs") << 16
                                         << "30.005021 CANFD 1 Rx 300 1 0 9 12 1 2 3 4 5 6 7 8 9 a b c 102203 133 303000 e0006659 0 0 0 0"
                                         << true << 0 << true << 0x300u << 0x180002u
                                         << QByteArray::fromHex("0102030405060708090a0b0c") << qint64(30005021) << "";
        // An optional name may stand between identifier and BRS; taking it for the BRS field would
        // shift all that follows. Flags are 0x200000 + 0x80000 + 0x40 + 0x4.
        QTest::newRow("FD 64 bytes esi ext name") << 16
                                                  << "1 CANFD 3 Tx 1C4D80A7x Name_1 0 1 f 64 " + QString("00 ").repeated(64)
                                                         + "0 0 1000 0 0 0 0 0"
                                                  << true << 2 << true << 0x1C4D80A7u << 0x280044u << QByteArray(64, 0)
                                                  << qint64(1000000) << "";
        // The fd column tells that the line is a CANFD line, the 0x80000 bit that its flags field
        // contains 0x1000. Here the field is 0, so fd is true without the bit; the next row has
        // 1000 and gets it.
        QTest::newRow("FD classic length") << 16 << "1 CANFD 2 Rx 10 0 0 2 2 01 02 0 0 0 0 0 0 0 0" << true << 1 << true
                                           << 0x10u << 0x2u << QByteArray("\x01\x02", 2) << qint64(1000000) << "";
        QTest::newRow("FD 8 bytes flagged FD") << 16 << "1 CANFD 2 Rx 10 0 0 1 1 01 0 0 1000 0 0 0 0 0" << true << 1
                                               << true << 0x10u << 0x80002u << QByteArray("\x01", 1) << qint64(1000000)
                                               << "";
        // The length field is 0, so the five zero bytes come from the DLC of 5.
        QTest::newRow("FD remote") << 16 << "30.300981 CANFD 3 Tx 50005x 0 1 5 0 140000 73 200050 7a60 0 0 0 0" << true
                                   << 2 << true << 0x50005u << 0x200045u << QByteArray(5, 0) << qint64(30300981) << "";
        QTest::newRow("FD error frame") << 16 << "30.8 CANFD 5 Tx ErrorFrame Not Acknowledge error" << true << 4 << true
                                        << 0u << 0x60u << none << qint64(30800000) << "";
        // Error text and details, then BRS, ESI, DLC, length, data, frame
        // length, bit count, flags (0x1000: a CAN FD frame), bit timings.
        const QString fdError = QStringLiteral("30.806898 CANFD 5 Tx ErrorFrame Not Acknowledge error, dominant error "
                                               "flag fffe c7 31ca Arb. 556 44 0 0 f 64 ")
            + QString("00 ").repeated(64) + "1331984 11 %1 46500250 460a0250 20011736 20010205";
        // The free error text has no fixed number of words, so the fields after it can't be found
        // by position. The 64 bytes are passed over to reach the flags field, but the record keeps
        // none of them.
        QTest::newRow("FD error frame flagged FD") << 16 << fdError.arg("1000") << true << 4 << true << 0u << 0x80060u
                                                   << none << qint64(30806898) << "";
        QTest::newRow("FD error frame not flagged FD") << 16 << fdError.arg("0") << true << 4 << true << 0u << 0x60u
                                                       << none << qint64(30806898) << "";
        // Identifier 1 followed by "0 0 0 0" is no BRS: the run ends the line.
        QTest::newRow("FD error frame identifier 1 no data")
            << 16 << "2 CANFD 1 Rx ErrorFrame Form error fffe c7 31ca Data 12 1 0 0 0 0 4000 20 1000 0 0 0 0" << true
            << 0 << true << 0u << 0x80020u << none << qint64(2000000) << "";
        // DLC 9 means 12 bytes, so a length of 8 contradicts it and the line is refused, although
        // eight bytes are present.
        QTest::newRow("FD DLC mismatch") << 16 << "1 CANFD 1 Rx 10 0 0 9 8 1 2 3 4 5 6 7 8 0 0 0 0 0 0 0 0" << false
                                         << 0 << true << 0u << 0u << none << qint64(0)
                                         << "Mismatch between DLC and data length at line 7";
        // Only the lower-case digit is accepted; f with 64 bytes passes in a row above.
        QTest::newRow("FD upper-case DLC") << 16 << "1 CANFD 1 Rx 10 0 0 F 64 0" << false << 0 << true << 0u << 0u << none
                                           << qint64(0) << "Failed to parse 'F' at line 7";
        QTest::newRow("FD bad brs") << 16 << "1 CANFD 1 Rx 10 2 0 1 1 00" << false << 0 << true << 0u << 0u << none
                                    << qint64(0) << "Failed to parse '2' at line 7";
    }
    void line()
    {
        QFETCH(int, base);
        QFETCH(QString, line);
        QFETCH(bool, accepted);
        QStringList log;
        QList<Frame> frames;
        KyCANAscReader reader([&log](const QString& m) { log << m; });
        reader.setBase(base);
        // The call must return true for refused lines as well: a bad line is reported or skipped,
        // not treated as a failure of the reading. The 7 is the line number that the expected
        // messages quote.
        QVERIFY(reader.readEventLine(line.toLatin1(), 7,
                                     [&frames](int c, bool fd, KyData* f) { frames << toFrame(c, fd, f); }));
        QFETCH(QString, message);
        // An empty message column demands an empty log, so a silent skip is checked too. Otherwise
        // only the first message is compared.
        if (message.isEmpty())
            QVERIFY2(log.isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
        else
            QVERIFY2(!log.isEmpty() && log.first() == message, qPrintable(log.join(QLatin1Char('\n'))));
        QCOMPARE(frames.size(), accepted ? 1 : 0);
        // Needed before the comparisons below, since first() on an empty list is not allowed.
        if (!accepted)
            return;
        QFETCH(int, channel);
        QFETCH(bool, fd);
        QFETCH(uint, id);
        QFETCH(uint, flags);
        QFETCH(QByteArray, data);
        QFETCH(qint64, time);
        QCOMPARE(frames.first().channel, channel);
        QCOMPARE(frames.first().fd, fd);
        QCOMPARE(frames.first().id, id);
        // Compared as hexadecimal text so that a failure prints flags that can be read bit by bit.
        QCOMPARE(QString::number(frames.first().flags, 16), QString::number(flags, 16));
        QCOMPARE(frames.first().data.toHex(), data.toHex());
        QCOMPARE(frames.first().time, time);
    }

    // Header: date, base and the start of measurement; comments and trigger
    // blocks; a file ending after its header gives nothing.
    void wholeFile()
    {
        // The start of measurement at 1.500000 is the zero point: the frame at 1.500100 gets time
        // 100. The frame at 9.000000 stands after the end of the trigger block and must not
        // arrive; it would make three frames and a last time of 7500000.
        QByteArray text = "date Wed Jun 17 09:57:32 2015\r\n"
                          "base hex  timestamps absolute\r\n"
                          "internal events logged\r\n"
                          "// version 9.0.0\r\n"
                          "Begin Triggerblock Wed Jun 17 09:57:32 2015\r\n"
                          "   1.500000 Start of measurement\r\n"
                          "   1.500100 1  1A              Rx   d 1 FF\r\n"
                          "; comment\r\n"
                          "   1.600000 2  1B              Rx   d 0\r\n"
                          "End TriggerBlock\r\n"
                          "   9.000000 2  1B              Rx   d 0\r\n";
        // QBuffer works on the array it is given, so text has to outlive it.
        QBuffer buffer(&text);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QStringList log;
        QList<Frame> frames;
        QList<int> percents;
        std::atomic<bool> running{true};
        KyCANAscReader reader([&log](const QString& m) { log << m; });
        QVERIFY(reader.read(
            buffer, text.size(), running, [&frames](int c, bool fd, KyData* f) { frames << toFrame(c, fd, f); },
            [&percents](int p) { percents << p; }));
        QVERIFY2(log.isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
        QCOMPARE(reader.logDate(), QDateTime(QDate(2015, 6, 17), QTime(9, 57, 32)));
        QCOMPARE(frames.size(), 2);
        QCOMPARE(frames.at(0).id, 0x1Au);
        QCOMPARE(frames.at(0).time, qint64(100));
        QCOMPARE(frames.at(1).channel, 1);
        // 1.600000 less 1.500000, from the last frame inside the block.
        QCOMPARE(reader.lastRelativeTime(), qint64(100000));
        // Progress is reported at least once, but read() itself stops short of 100.
        QVERIFY(!percents.isEmpty() && percents.last() < 100);

        QByteArray header = "date Wed Jun 17 09:57:32 2015\r\nbase dec\r\nno internal events logged\r\n";
        QBuffer headerOnly(&header);
        QVERIFY(headerOnly.open(QIODevice::ReadOnly));
        KyCANAscReader empty([&log](const QString& m) { log << m; });
        // The frame callback would clear the two frames kept from the first read, so the size
        // check after it shows that no event arrived. The empty progress callback must be
        // accepted.
        QVERIFY(empty.read(headerOnly, header.size(), running, [&frames](int, bool, KyData*) { frames.clear(); }, {}));
        QCOMPARE(frames.size(), 2);
        // -1 stands for no event at all, which 0 could not, being a possible time.
        QCOMPARE(empty.lastRelativeTime(), qint64(-1));
        QCOMPARE(empty.base(), 10);

        // The header is otherwise complete and an event follows, so only the date can make read()
        // fail.
        QByteArray bad = "date Xyz Abc 17 09:57:32 2015\r\nbase hex\r\nBegin Triggerblock\r\n 1 1 1 Rx d 0\r\n";
        QBuffer badDate(&bad);
        QVERIFY(badDate.open(QIODevice::ReadOnly));
        KyCANAscReader failing([&log](const QString& m) { log << m; });
        QVERIFY(!failing.read(badDate, bad.size(), running, [&frames](int, bool, KyData*) { frames.clear(); }, {}));
        // The log is shared with the two reads before, so comparing the whole list also shows that
        // those logged nothing.
        QCOMPARE(log, QStringList{QStringLiteral("Failed to parse date 'Xyz Abc 17 09:57:32 2015' at line 1")});
        QCOMPARE(frames.size(), 2);

        // A header that never ends reads nothing and says so.
        log.clear();
        // The event line counts among the three lines of the message, as it is still taken for a
        // part of the header.
        QByteArray endless = "date Wed Jun 17 09:57:32 2015\r\nbase hex\r\n 1 1 1 Rx d 0\r\n";
        QBuffer endlessHeader(&endless);
        QVERIFY(endlessHeader.open(QIODevice::ReadOnly));
        KyCANAscReader unended([&log](const QString& m) { log << m; });
        QVERIFY(!unended.read(endlessHeader, endless.size(), running,
                              [&frames](int, bool, KyData*) { frames.clear(); }, {}));
        QCOMPARE(log, QStringList{QStringLiteral("No \"Begin Triggerblock\" or \"internal events logged\" line ends "
                                                 "the header after 3 lines: no event read")});
        QCOMPARE(frames.size(), 2);
    }

    // A line of 64 KiB or more is skipped whole with one message: the part
    // past 64 KiB of a long comment is no event line, wherever it falls.
    void overlongLine_data()
    {
        // The body row's header already opens the trigger block; the other leaves that to
        // overlongLine(), which puts the opening line after the long comment.
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("in the body") << QByteArray("base hex\nBegin Triggerblock\n");
        QTest::newRow("in the header") << QByteArray("base hex\n");
    }
    void overlongLine()
    {
        QFETCH(QByteArray, header);
        const bool inHeader = !header.contains("Begin");
        QByteArray comment = "// ";
        // Fills the comment to 65535 bytes. The text added next begins with a space as byte 65536,
        // so a reader that took the line in pieces of 64 KiB would find a well-formed event with
        // identifier 7FF at the start of the second piece.
        comment += QByteArray(64 * 1024 - 1 - comment.size(), 'x');
        // The 100000 further bytes make the remainder longer than another 64 KiB, so skipping one
        // more piece isn't enough to reach the line's end.
        comment += " 2.000000 1 7FF Rx d 1 AA " + QByteArray(100000, 'y') + "\n";
        QByteArray text = header + " 1.000000 1 100 Rx d 0\n" + comment
            + (inHeader ? "Begin Triggerblock\n" : "") + " 3.000000 1 101 Rx d 0\n";
        QBuffer buffer(&text);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QStringList log;
        QList<Frame> frames;
        std::atomic<bool> running{true};
        KyCANAscReader reader([&log](const QString& m) { log << m; });
        QVERIFY(reader.read(
            buffer, text.size(), running, [&frames](int c, bool fd, KyData* f) { frames << toFrame(c, fd, f); }, {}));
        const int line = header.count('\n') + 2;
        QCOMPARE(log, QStringList{QStringLiteral("Line %1 longer than 65536 bytes skipped").arg(line)});
        QStringList ids;
        for (const Frame& f : frames)
            ids << QString::number(f.id, 16);
        // Frame 100 stands before the block's opening in the header row, so only 101 counts there.
        // A 7ff in either list would come from inside the comment.
        QCOMPARE(ids.join(QLatin1Char(',')), inHeader ? QStringLiteral("101") : QStringLiteral("100,101"));
    }
};

// Supplies main(). The .moc included after it is needed because a class with Q_OBJECT is declared
// in a .cpp file.
QTEST_MAIN(TestKyCANAscReader)
#include "tst_kycanascreader.moc"
