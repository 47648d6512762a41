/*
 * Checks the CAN and CAN FD frame records against hand-written log bytes and against the texts,
 * script values and QML properties expected of them. The helpers can() and canFd() build a record,
 * saved() turns it into log bytes and readBack() parses bytes into a new record, so each direction
 * can be tested alone or as a round trip. Functions ending in _data fill a table of rows, and
 * QtTest runs the function of the same name once per row. The default time format is shared by the
 * whole process, so cleanup() resets it after each run.
 */
#include <QtTest/QtTest>

#include "kycanfdframedata.h"
#include "kycanframedata.h"
#include "kyreference.h"
#include "kysource.h"
#include "kytimerbase.h"
#include "kytypeids.h"

#include <QtScript/QScriptEngine>

namespace {
// Log bytes written out by hand from the record layout (big-endian):
// time - start (qint64), device time (qint64), flags (int32), id (int32),
// length (uint8), all payload bytes (CAN FD: then two reserved qint64 zeros).

// CAN: time 1 000 500 us saved with start 500, device time 0x123456789,
// flags 0x00200044, id 0x18FEF100, length 3, payload AA BB CC.
const uchar kCanGolden[33] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x42, 0x40, // 1 000 000
    0x00, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89, // device time
    0x00, 0x20, 0x00, 0x44,                         // flags
    0x18, 0xFE, 0xF1, 0x00,                         // id
    0x03,                                           // length
    0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x00, 0x00, 0x00, // 8 payload bytes
};

// CAN FD: time 42 saved with start 0, device time -2, flags 0x00180000,
// id 0x7FF, length 20, payload 00 01 .. 13.
const uchar kCanFdGolden[105] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2A, // 42
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, // -2
    0x00, 0x18, 0x00, 0x00,                         // flags
    0x00, 0x00, 0x07, 0xFF,                         // id
    0x14,                                           // length 20
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, // payload 0..63
    0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // reserved
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // reserved
};

// Takes the first n bytes, so a caller may pass less than the whole array:
// truncatedStreamGivesPartialRecord() asks for 27 of the 33 CAN bytes to get a record that is cut
// off.
QByteArray bytes(const uchar* p, int n) { return QByteArray(reinterpret_cast<const char*>(p), n); }

// The log stream as the packet log file uses it.
void setUp(QDataStream& s) { s.setVersion(QDataStream::Qt_4_6); } // version 12, big-endian

// Serialises one record into a fresh array. The start is the zero point of the log, and save()
// writes the time relative to it; the record itself stays owned by the caller. The stream must be
// set up exactly as in readBack(), or the two would disagree on the encoding.
template <class R>
QByteArray saved(R* record, qint64 start)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    setUp(s);
    record->save(s, start);
    return out;
}

// Parses one record and returns an empty reference if R::read() refuses the bytes. Status and
// position are optional outputs, taken after the read so that they describe where it ended. The
// data goes through a QBuffer, because its position tells how many bytes were consumed.
template <class R>
KyReference<R> readBack(const QByteArray& in, QDataStream::Status* status = nullptr, qint64* pos = nullptr)
{
    QBuffer buffer;
    buffer.setData(in);
    buffer.open(QIODevice::ReadOnly);
    QDataStream s(&buffer);
    setUp(s);
    // The reference becomes the owner of the newly read record; canGoldenBytes() checks that this
    // leaves a count of exactly one.
    KyReference<R> r(R::read(s));
    if (status)
        *status = s.status();
    if (pos)
        *pos = buffer.pos();
    return r;
}

// The payload pointer is only sure to be valid while the constructor runs, since the array can be
// freed on return. Tests that look at the bytes later therefore depend on the record holding its
// own copy. An empty array still gives a non-null pointer, with length 0.
KyReference<KyCANFrameData> can(uint id, QByteArray payload, uint flags, qint64 dev = 0, qint64 t = 0)
{
    return KyReference<KyCANFrameData>(new KyCANFrameData(
        id, reinterpret_cast<const uchar*>(payload.constData()), uint(payload.size()), flags, dev, t));
}

// Same order of arguments as can(), but the id is an ulong. Device time comes before the record's
// own time, and both are in microseconds; swapping them would compile without complaint.
KyReference<KyCANFDFrameData> canFd(ulong id, QByteArray payload, uint flags, qint64 dev = 0, qint64 t = 0)
{
    return KyReference<KyCANFDFrameData>(new KyCANFDFrameData(
        id, reinterpret_cast<const uchar*>(payload.constData()), uint(payload.size()), flags, dev, t));
}

// Byte i holds the value i, so a byte that is lost, shifted or swapped shows up in a comparison.
// With n = 0 the result is empty.
QByteArray counting(int n)
{
    QByteArray b(n, 0);
    for (int i = 0; i < n; ++i)
        b[i] = char(i);
    return b;
}

// A source whose one useful answer is its time offset, which the application time is measured
// from. The other overrides return fixed or empty values just to make the class concrete.
class OffsetSource : public KySource
{
public:
    explicit OffsetSource(qint64 offset) : m_offset(offset) {}
    QString getDisplayText() const override { return QStringLiteral("src"); }
    KyReference<KyData> getData(int) override { return KyReference<KyData>(); }
    QString getScriptParameters() override { return QString(); }
    qint64 getPresentationTimeOffsetInUs() const override { return m_offset; }
    QIcon getIcon() override { return QIcon(); }
    const QString getObjectText() override { return QStringLiteral("src"); }

private:
    qint64 m_offset;
};
} // namespace

class TestKyCANFrameData : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this after each test function and each data row, even when a check failed. A
    // failed QCOMPARE returns from the test at once, so a reset at the end of canFdColumns() could
    // be skipped and change the time texts of later tests.
    void cleanup() { KyTimerBase::setDefaultTimeFormatToMicroSeconds(false); }

    void canGoldenBytes()
    {
        auto frame = can(0x18FEF100, QByteArray("\xAA\xBB\xCC", 3), 0x00200044, 0x123456789LL, 1000500);
        QCOMPARE(KyCANFrameData::getEntitySizeInBytes(), 33);
        QCOMPARE(saved(frame.data(), 500), bytes(kCanGolden, 33));

        QDataStream::Status status;
        // The input is the golden array, not the output of saved(). If both directions were tested
        // only against each other, the same mistake in save() and read() would cancel out.
        auto back = readBack<KyCANFrameData>(bytes(kCanGolden, 33), &status);
        QVERIFY(back);
        QCOMPARE(status, QDataStream::Ok);
        QCOMPARE(back->getTimeStampInUs(), qint64(1000000)); // stays relative
        QCOMPARE(back->getDeviceTimeStampInUs(), qint64(0x123456789LL));
        QCOMPARE(back->getFlags(), quint32(0x00200044));
        QCOMPARE(back->getId(), quint32(0x18FEF100));
        QCOMPARE(back->toByteArray(), QByteArray("\xAA\xBB\xCC", 3));
        // The reader's reference is the sole owner: the record is no longer floating and no extra
        // count is left that would keep it alive for ever.
        QVERIFY(back->isFloating() == false && back->refCount() == 1);
    }

    void canFdGoldenBytes()
    {
        auto frame = canFd(0x7FF, counting(20), 0x00180000, -2, 42);
        QCOMPARE(KyCANFDFrameData::getEntitySizeInBytes(), 105);
        QCOMPARE(saved(frame.data(), 0), bytes(kCanFdGolden, 105));

        auto back = readBack<KyCANFDFrameData>(bytes(kCanFdGolden, 105));
        QVERIFY(back);
        // Saving with start 0 leaves the time at 42, so the records can be compared directly,
        // without restoring the time as roundTrip() has to.
        QVERIFY(back->equals(frame.data()));
    }

    // Everything but the time survives; the time is relative to the start.
    void roundTrip()
    {
        // The explicit length is needed because the first byte is zero; measured as a C string the
        // payload would be empty. The values 7F, 80 and FF cover both sides of the sign bit.
        QByteArray payload8("\x00\x7F\x80\xFF\x01\x02\x03\x04", 8);
        auto a = can(0xC0000001, payload8, 0xFFFFFFFF, -7, 5000123);
        auto backA = readBack<KyCANFrameData>(saved(a.data(), 123));
        QVERIFY(backA);
        QCOMPARE(backA->getTimeStampInUs(), qint64(5000000));
        // The log holds 5000123 - 123 = 5000000, so the original time has to be put back before
        // equals() can succeed.
        backA->setTimeStampInUs(5000123);
        QVERIFY(backA->equals(a.data()));
        // All flag bits are set, including 0x10000, and the id begins with C0. That pair marks
        // statistic data, and the marker has to hold for a record that came from the log too.
        QVERIFY(backA->isStatisticData());

        auto b = canFd(0x1ABCDEF0, counting(64), 0x00080004, 99, -10);
        // A negative start works the same way: -10 - (-20) = 10.
        auto backB = readBack<KyCANFDFrameData>(saved(b.data(), -20));
        QVERIFY(backB);
        QCOMPARE(backB->getTimeStampInUs(), qint64(10));
        backB->setTimeStampInUs(-10);
        QVERIFY(backB->equals(b.data()));
        QVERIFY(!backB->equals(a.data()));
    }

    // Rows sit on both sides of the largest payload, 8 bytes for CAN and 64 for CAN FD. The 255
    // row also shows that the length byte is taken as unsigned, since the expected warning prints
    // 255 and not -1.
    void invalidLength_data()
    {
        QTest::addColumn<bool>("fd");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("valid");
        QTest::newRow("can 8") << false << 8 << true;
        QTest::newRow("can 9") << false << 9 << false;
        QTest::newRow("can 255") << false << 255 << false;
        QTest::newRow("canfd 64") << true << 64 << true;
        QTest::newRow("canfd 65") << true << 65 << false;
    }

    void invalidLength()
    {
        QFETCH(bool, fd);
        QFETCH(int, length);
        QFETCH(bool, valid);
        QByteArray in = fd ? bytes(kCanFdGolden, 105) : bytes(kCanGolden, 33);
        // Offset 24 is the length byte: 8 bytes of time, 8 of device time, 4 of flags and 4 of id
        // come before it. It is the same for both kinds of record.
        in[24] = char(length);
        if (!valid) {
            const QString text = fd ? QStringLiteral("KyCANFDFrameData::read: Invalid size on canfd frame: %1")
                                    : QStringLiteral("KyCANFrameData::read: Invalid size on can frame: %1");
            // This must come before the read. It hides the expected warning and also makes the
            // test fail if that exact text never appears.
            QTest::ignoreMessage(QtWarningMsg, qPrintable(text.arg(length)));
        }
        qint64 pos = 0;
        bool got;
        if (fd)
            got = !readBack<KyCANFDFrameData>(in, nullptr, &pos).isNull();
        else
            got = !readBack<KyCANFrameData>(in, nullptr, &pos).isNull();
        // An accepted record is consumed whole, 33 or 105 bytes, whatever its length byte says.
        // The payload area has a fixed size, which keeps the next record in a log at a predictable
        // place.
        QCOMPARE(got, valid);
        // A refused record is read no further than its length byte.
        QCOMPARE(pos, valid ? qint64(in.size()) : qint64(25));
    }

    void truncatedStreamGivesPartialRecord()
    {
        QDataStream::Status status;
        // 27 bytes end after the length byte and two payload bytes. The read still returns a
        // record of length 3, with the absent third byte as zero, so only the stream status tells
        // a caller that the data ran out.
        auto r = readBack<KyCANFrameData>(bytes(kCanGolden, 27), &status);
        QVERIFY(r);
        QCOMPARE(status, QDataStream::ReadPastEnd);
        QCOMPARE(r->getId(), quint32(0x18FEF100));
        QCOMPARE(r->toByteArray(), QByteArray("\xAA\xBB\x00", 3));
    }

    // The text has nine fixed places, and a flag that is not set leaves a dash or a space. For
    // example 0x640 is 0x40 (Tx) plus 0x200 and 0x400; those two alone print H and S, but share
    // one place and together print X. On CAN FD, 0x080000 gives F, and 0x100000 puts B where 0x1
    // would put R.
    void flagsText_data()
    {
        QTest::addColumn<bool>("fd");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << false << 0x0u << "   ----- ";
        QTest::newRow("extended only") << false << 0x4u << "   ----- ";
        QTest::newRow("tx + both overruns") << false << 0x640u << "Tx*X---- ";
        QTest::newRow("hw overrun") << false << 0x200u << "  *H---- ";
        QTest::newRow("sw overrun") << false << 0x400u << "  *S---- ";
        QTest::newRow("R N E") << false << 0x2011u << "   -R--NE";
        QTest::newRow("wake-up, error 0x100") << false << 0x108u << "   --W--E";
        QTest::newRow("can ignores fd bits") << false << 0x180000u << "   ----- ";
        QTest::newRow("fd brs over remote") << true << 0x180001u << "   -B-F- ";
        QTest::newRow("fd remote") << true << 0x080001u << "   -R-F- ";
    }

    void flagsText()
    {
        QFETCH(bool, fd);
        QFETCH(uint, flags);
        QFETCH(QString, text);
        if (fd)
            QCOMPARE(canFd(1, QByteArray(), flags)->getFlagsFormat(), text);
        else
            QCOMPARE(can(1, QByteArray(), flags)->getFlagsFormat(), text);
    }

    // Flag 0x4 adds the x after the eight hex digits of the id. Flag 0x20 alone gives an error
    // frame with no id text, while 0x20 together with 0x10000 gives a status frame, where the id
    // picks the kind of message and the payload supplies its values.
    void canColumns_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<QString>("idText");
        QTest::addColumn<QString>("dataText");
        QTest::newRow("extended") << 0x123u << QByteArray("\x01\x02\x03") << 0x4u << "00000123x" << "01 02 03";
        QTest::newRow("standard, empty") << 0x7FFu << QByteArray() << 0x2u << "000007ff" << "";
        QTest::newRow("error frame") << 0x0u << QByteArray() << 0x20u << "" << "Error frame";
        // Bytes 0 and 1 are the S and T counters, and bytes 2 and 3 form RC with the low byte
        // first: 34 12 is 0x1234, which is 4660.
        QTest::newRow("tx error counters") << 256u << QByteArray("\x05\x07\x34\x12") << 0x10020u
                                           << "Status" << "TXErr: S 5 T 7 RC 4660";
        QTest::newRow("bus state") << 257u << QByteArray("\x07") << 0x10020u << "Status" << "Error: Bus Off";
        QTest::newRow("bus state 1") << 258u << QByteArray("\x01") << 0x10020u << "Status"
                                     << "Normal Operation/Bus On";
        QTest::newRow("unknown state") << 258u << QByteArray("\x09") << 0x10020u << "Status"
                                       << "Unknown error: 9";
        QTest::newRow("unknown status id") << 300u << QByteArray("\x01") << 0x10020u << "Status"
                                           << "Unknown error frame";
    }

    void canColumns()
    {
        QFETCH(uint, id);
        QFETCH(QByteArray, payload);
        QFETCH(uint, flags);
        QFETCH(QString, idText);
        QFETCH(QString, dataText);
        auto f = can(id, payload, flags);
        QCOMPARE(f->getIDFormat(), idText);
        // A CAN record has a single line, and the line number passed in does not matter: 5 still
        // yields the full text.
        QCOMPARE(f->getDataFormat(5), dataText);
        QCOMPARE(f->getDLCFormat(), QString::asprintf("%4d", payload.size()));
        // Starts at -1 so that the later check proves the call wrote 0 to it.
        int extra = -1;
        QCOMPARE(f->getNumberOfLinesToRender(extra), 1);
        QCOMPARE(extra, 0);
        QCOMPARE(f->getDataFormatMaxLength(), 42);
    }

    // CAN FD data is split into lines of 16 bytes: 20 bytes give 16 + 4, 32 give exactly two lines
    // with no empty third, and 0 give none. An error frame puts its text on a line before the
    // payload. A status frame shows only its text, here for state 0 because counting() starts with
    // 0.
    void canFdDataLines_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<uint>("id");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<QStringList>("lines");
        const QString full = QStringLiteral("00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f");
        const QString second = QStringLiteral("10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f");
        QTest::newRow("20 bytes") << 20 << 1u << 0u << QStringList{full, "10 11 12 13"};
        QTest::newRow("32 bytes") << 32 << 1u << 0u << QStringList{full, second};
        QTest::newRow("0 bytes") << 0 << 1u << 0u << QStringList{};
        QTest::newRow("error frame") << 3 << 1u << 0x20u << QStringList{"Error frame", "00 01 02"};
        QTest::newRow("status") << 3 << 257u << 0x10020u << QStringList{"Unknown error: 0"};
    }

    void canFdDataLines()
    {
        QFETCH(int, length);
        QFETCH(uint, id);
        QFETCH(uint, flags);
        QFETCH(QStringList, lines);
        auto f = canFd(id, counting(length), flags);
        int extra = -1;
        QCOMPARE(f->getNumberOfLinesToRender(extra), lines.size());
        QCOMPARE(extra, 0);
        // The maximum width is worked out from the expected lines, since for CAN FD it depends on
        // the content: 47 characters for a full line (16 pairs and 15 gaps), and 0 when there are
        // no lines.
        int longest = 0;
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(f->getDataFormat(i), lines.at(i));
            longest = qMax(longest, lines.at(i).size());
        }
        // Asking for the line after the last one has to give an empty text.
        QCOMPARE(f->getDataFormat(lines.size()), QString());
        QCOMPARE(f->getDataFormatMaxLength(), longest);
    }

    void canFdColumns()
    {
        // 3723004005 us is 1 h, 2 min, 3 s, 4 ms and 5 us. It is passed as the device time while
        // the record's own time stays 0, so the time column must come from the device.
        auto f = canFd(0x1ABCDEF0, counting(12), 0x4, 3723004005LL);
        QCOMPARE(f->getIDFormat(), QStringLiteral("1abcdef0x"));
        QCOMPARE(f->getDLCFormat(), QStringLiteral("  12"));
        KyTimerBase::setDefaultTimeFormatToMicroSeconds(true);
        QCOMPARE(f->getTimeFormat(), QStringLiteral("01:02:03.004")); // always milliseconds
        auto c = can(1, QByteArray(), 0, 3723004005LL);
        QCOMPARE(c->getTimeFormat(), QStringLiteral("01:02:03,004.005"));
    }

    void applicationTimeIsRelativeToSource()
    {
        KyReference<OffsetSource> source(new OffsetSource(1000000));
        auto c = can(1, QByteArray(), 0, 0, 3723004005LL);
        auto f = canFd(1, QByteArray(), 0, 0, 500000);
        // The source offset is subtracted: 3723004005 - 1000000 leaves 1:02:02.004. For the other
        // frame 500000 - 1000000 is -500000, which prints with a leading minus sign. The time must
        // be final before the first call, as the text is kept from then on.
        QCOMPARE(c->getApplicationTimeFormat(source.data()), QStringLiteral("01:02:02.004"));
        QCOMPARE(f->getApplicationTimeFormat(source.data()), QStringLiteral("-00:00:00.500"));
        // Cached: a later change does not alter the text already produced.
        c->setTimeStampInUs(0);
        QCOMPARE(c->getApplicationTimeFormat(source.data()), QStringLiteral("01:02:02.004"));
    }

    // These rows need both halves of the marker: an id beginning with C0 and flag 0x10000. An id
    // beginning with C1 is refused even with the flag.
    void statisticsMarker_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<bool>("statistic");
        QTest::newRow("C0 id with status") << 0xC0000001u << 0x10000u << true;
        QTest::newRow("C0 id without status") << 0xC0000001u << 0x0u << false;
        QTest::newRow("C1 id with status") << 0xC1000000u << 0x10000u << false;
    }

    void statisticsMarker()
    {
        QFETCH(uint, id);
        QFETCH(uint, flags);
        QFETCH(bool, statistic);
        QCOMPARE(can(id, QByteArray(), flags)->isStatisticData(), statistic);
        QCOMPARE(canFd(id, QByteArray(), flags)->isStatisticData(), statistic);
        // A clone must give the same answer as its original, so the marker may not get lost in
        // copying.
        KyReference<KySAEData> copy(can(id, QByteArray(), flags)->clone());
        QCOMPARE(copy->isStatisticData(), statistic);
    }

    // Bytes beyond the length take part in equality; setSAEData keeps the length.
    void payloadBeyondLength()
    {
        auto f = canFd(5, counting(64), 0);
        // The record keeps its length of 64. The three new bytes replace the first three and the
        // other 61 become zero, so nothing of the old payload remains.
        f->setSAEData(QByteArray("\xAA\xBB\xCC", 3));
        QCOMPARE(f->size(), 64u);
        QCOMPARE(f->toByteArray(), QByteArray("\xAA\xBB\xCC", 3) + QByteArray(61, 0));

        auto a = can(5, QByteArray("\x01\x02", 2), 0);
        KyReference<KySAEData> b(a->clone());
        QVERIFY(b->equals(a.data()));
        // The third byte lies beyond the length of 2. It is absent from toByteArray(), yet it
        // makes the two records unequal.
        b->setSAEData(QByteArray("\x01\x02\x03", 3));
        QCOMPARE(b->toByteArray(), QByteArray("\x01\x02", 2));
        QVERIFY(!b->equals(a.data()));
        QVERIFY(!a->equals(nullptr));
    }

    // The constructor cuts an excessive length down to the maximum, whereas read() refuses the
    // record. Only 8 of the claimed 200 bytes may be taken, since the source array holds ten. A
    // null payload pointer is allowed and gives zero bytes.
    void oversizedLengthIsCut()
    {
        QByteArray ten(10, 'x');
        KyReference<KyCANFrameData> f(new KyCANFrameData(
            1, reinterpret_cast<const uchar*>(ten.constData()), 200, 0, 0, 0));
        QCOMPARE(f->size(), 8u);
        KyReference<KyCANFDFrameData> g(new KyCANFDFrameData(1, nullptr, 65, 0, 0, 0));
        QCOMPARE(g->size(), 64u);
        QCOMPARE(g->toByteArray(), QByteArray(64, 0));
    }

    void scriptValue()
    {
        // Declared before the script values so that it is destroyed after them.
        QScriptEngine engine;
        auto f = can(0x18FEF100, QByteArray("\x10\xFF", 2), 0x80000004u, 77, 1234567);
        QScriptValue v = f->toScriptValue(&engine);
        QVERIFY(v.isArray());
        QCOMPARE(v.property("length").toInt32(), 5);
        QCOMPARE(v.property(0).toNumber(), 1234567.0);
        QCOMPARE(v.property(1).toNumber(), 77.0);
        // The top bit is set, so the flags must reach the script as an unsigned number: 2147483652
        // and not a negative value.
        QCOMPARE(v.property(2).toUInt32(), 0x80000004u);
        QCOMPARE(v.property(2).toNumber(), 2147483652.0);
        QCOMPARE(v.property(3).toUInt32(), 0x18FEF100u);
        QScriptValue d = v.property(4);
        // The data array has the full capacity, 8 here and 64 for CAN FD, although only two
        // elements are filled. A script cannot learn the payload size from it.
        QCOMPARE(d.property("length").toInt32(), 8);
        QCOMPARE(d.property(0).toUInt32(), 0x10u);
        QCOMPARE(d.property(1).toUInt32(), 0xFFu);
        // Elements beyond the length are holes: undefined to a script.
        engine.globalObject().setProperty("v", v);
        QVERIFY(engine.evaluate("v[4][1] === 255 && v[4][2] === undefined && v[4][7] === undefined"
                                " && !(2 in v[4])").toBool());

        QScriptValue fd = canFd(1, counting(3), 0)->toScriptValue(&engine);
        QCOMPARE(fd.property(4).property("length").toInt32(), 64);
        engine.globalObject().setProperty("w", fd);
        QVERIFY(engine.evaluate("w[4][2] === 2 && w[4][3] === undefined").toBool());
    }

    void qmlViews()
    {
        auto f = can(0x123, QByteArray("\x00\x7F\x80\xFF", 4), 0x44, 0, 99);
        QScopedPointer<QObject> q(f->createQData());
        // The view holds a reference of its own, so the record outlives any other owner while a
        // view exists. Deleting the view gives the count back.
        QCOMPARE(f->refCount(), 2);
        QCOMPARE(q->property("time").toLongLong(), 99LL);
        QCOMPARE(q->property("id").toLongLong(), 0x123LL);
        QCOMPARE(q->property("flags").toInt(), 0x44);
        QCOMPARE(q->property("dlc").toInt(), 4);
        QCOMPARE(q->property("size").toInt(), 4);
        QCOMPARE(q->property("data").toList(), (QVariantList{0, 127, 128, 255}));
        q.reset();
        QCOMPARE(f->refCount(), 1);

        auto g = canFd(0xFFFFFFFFul, counting(2), 0x80000000u, 0, 5);
        QScopedPointer<QObject> qg(g->createQData());
        // An id with all 32 bits set must come out as 4294967295 and not as -1.
        QCOMPARE(qg->property("id").toULongLong(), 0xFFFFFFFFull);
        QCOMPARE(qg->property("flags").toUInt(), 0x80000000u);
        QCOMPARE(qg->property("size").toUInt(), 2u);
    }

    void typeIds()
    {
        QCOMPARE(can(1, QByteArray(), 0)->getTypeID(), KyTypeId::CANFrame);
        QCOMPARE(canFd(1, QByteArray(), 0)->getTypeID(), KyTypeId::CANFDFrame);
        // The reference is a temporary that lives until the end of the full expression, so the raw
        // pointer may be used inside this call but must not be stored.
        QVERIFY(KySAEData::isSAEData(can(1, QByteArray(), 0).data()));
        QVERIFY(KySAEData::isSAEData(canFd(1, QByteArray(), 0).data()));
        QCOMPARE(KyCANFrameData::getSeekCacheSize(), 4000);
        QCOMPARE(KyCANFDFrameData::getSeekCacheSize(), 4000);
        QVERIFY(can(1, QByteArray(), 0)->getDataRowRenderer() == nullptr);
        QCOMPARE(can(1, QByteArray(), 0)->getCycleCount(), 0);
    }
};

// Runs with a core application only, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestKyCANFrameData)
#include "tst_kycanframedata.moc"
