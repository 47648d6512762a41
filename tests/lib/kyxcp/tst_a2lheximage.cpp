// Intel-HEX and S-record images read into and written from a module's
// memory segments, checked against the files of srec_cat and python3-intelhex.
#include <QtTest/QtTest>

#include "a2lmemsegment.h"
#include "a2lmodule.h"
#include "a2lparser.h"

#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

namespace {

// One Intel-HEX record with its checksum.
QByteArray ihex(int type, quint16 address, const QByteArray& data)
{
    // The length goes into one byte, so data may hold at most 255 bytes. The address is only the
    // low 16 bits; callers reach higher addresses with a type 2 or type 4 record in front.
    QByteArray bytes;
    bytes.append(char(data.size())).append(char(address >> 8)).append(char(address & 0xff)).append(char(type));
    bytes.append(data);
    unsigned sum = 0;
    for (char c : bytes)
        sum += uchar(c);
    // Two's complement, so that all bytes of the record add up to 0 modulo 256. The outer mask
    // turns 0x100 back into 0 when the sum is already a multiple of 256. The end-of-file record
    // sums to 01 and gets FF: ":00000001FF".
    bytes.append(char((0x100 - (sum & 0xff)) & 0xff));
    return ':' + bytes.toHex().toUpper() + '\n';
}

// One S-record (S1, S2, S3 by the type digit) with its checksum.
QByteArray srec(char type, quint32 address, const QByteArray& data)
{
    // Any type digit other than '1' and '2' gets a four-byte address, as S3 needs.
    const int addressBytes = type == '1' ? 2 : type == '2' ? 3 : 4;
    QByteArray bytes;
    // The count covers address, data and checksum, and must fit in one byte: an S3 record holds at
    // most 255 - 4 - 1 = 250 data bytes.
    bytes.append(char(addressBytes + data.size() + 1));
    for (int i = addressBytes - 1; i >= 0; --i)
        bytes.append(char((address >> (8 * i)) & 0xff));
    bytes.append(data);
    unsigned sum = 0;
    for (char c : bytes)
        sum += uchar(c);
    // One's complement here, unlike Intel-HEX. For S1 at 0x1000 with data 11 12: 05 + 10 + 00 + 11
    // + 12 = 38, complement C7, giving "S10510001112C7".
    bytes.append(char(~sum & 0xff));
    return QByteArray("S") + type + bytes.toHex().toUpper() + '\n';
}

// The record with its checksum digits changed.
QByteArray badChecksum(QByteArray record)
{
    // Relies on the record ending in a single line feed, so this has to run before any replacement
    // of line ends by CRLF.
    const int at = record.size() - 2; // last digit before the line feed
    record[at] = record[at] == '0' ? '1' : '0';
    return record;
}

// Bytes that count up from first, wrapping after 0xff. Since neighbours differ, a block stored at
// a shifted address shows up in a comparison.
QByteArray counting(int n, int first = 0)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char(first + i));
    return b;
}

// Debian's interpreter, which python3-intelhex installs into.
const QString debianPython = QStringLiteral("/usr/bin/python3");

// The warning text that the short-record rows of read_data() expect; it has to match the reader's
// wording exactly.
const QString shortText = QStringLiteral("Record holds fewer bytes than its byte count");

QByteArray a2lWithSegments(const QStringList& segments)
{
    QByteArray text = "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n/begin MOD_PAR \"\"\n";
    for (const QString& s : segments) {
        // All three fields are indexed without a check, so an entry must have both colons. Start
        // and size are written without "0x", which is added below.
        const QStringList f = s.split(':'); // name:start:size (hex)
        text += "/begin MEMORY_SEGMENT " + f[0].toLatin1() + " \"\" DATA FLASH INTERN 0x" + f[1].toLatin1() + " 0x"
            + f[2].toLatin1() + " -1 -1 -1 -1 -1\n/end MEMORY_SEGMENT\n";
    }
    return text + "/end MOD_PAR\n/end MODULE\n/end PROJECT\n";
}

// The image bytes at an address, from the segment that holds them; empty
// when no segment holds the range or the segment has no image.
QByteArray bytesAt(A2lModule& module, quint32 address, int n)
{
    // A range is found only if one segment holds all of it; a range that runs across two adjacent
    // segments gives an empty result.
    const auto segments = module.getMemorySegments();
    for (const auto& s : segments) {
        if (s->containsRange(address, uint(n))) {
            // Asked before getDataPointer(), because a declared segment has no image until
            // something is stored in it. Tests use the empty result to prove that nothing was
            // written.
            if (!s->hasDataPointer())
                return QByteArray();
            // This constructor copies the n bytes, so the result stays valid after the module
            // changes or goes away.
            return QByteArray(reinterpret_cast<const char*>(s->getDataPointer(address)), n);
        }
    }
    return QByteArray();
}

} // namespace

// Qt Test calls the private slots as tests, and runs a slot once per row when a slot of the same
// name with the suffix _data exists. The helpers below stay out of the slots section so that they
// are not run as tests. Each test builds its own parser and module; what they share is the
// temporary directory and the random generator.
class TestA2lHexImage : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so a missing temporary
    // directory fails there instead of as a confusing file error later.
    void init();
    void read_data();
    void read();
    void unreadableFile();
    void writeLayout();
    void writeEmptyModule();
    void writeReadBack();
    void srecCatFilesLoad_data();
    void srecCatFilesLoad();
    void ourFileAcceptedBySrecord();
    void intelhexFilesLoad();
    void oversizedSegmentRefused();
    void segmentsAddUpBounded_data();
    void segmentsAddUpBounded();
    void pagesBounded();

private:
    bool loadModule(A2lParser& parser, const QStringList& segments);
    QByteArray randomBytes(int n);
    bool run(const QString& program, const QStringList& args);

    // Shared by all tests and removed with the object. Several tests reuse names such as
    // image.hex, so files are opened with truncation.
    QTemporaryDir dir;
    // The fixed seed makes a run repeatable. The bytes a test gets still depend on which tests
    // drew from the generator before it, so running one test alone gives it other data.
    QRandomGenerator random{20261217};
};

void TestA2lHexImage::init()
{
    QVERIFY(dir.isValid());
}

bool TestA2lHexImage::loadModule(A2lParser& parser, const QStringList& segments)
{
    // The same file is rewritten at each call. That is fine for tests with two parsers, because
    // the first has finished reading before the second description is written.
    QFile f(dir.filePath(QStringLiteral("image.a2l")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(a2lWithSegments(segments));
    f.close();
    // A refused segment does not make this fail: the reader reports it through the error signal
    // and still returns 0. Tests about refusals therefore check the signal as well.
    return parser.read(f.fileName()) == 0 && parser.getDefaultModule();
}

QByteArray TestA2lHexImage::randomBytes(int n)
{
    // The buffer starts uninitialized, which is harmless because the loop overwrites each byte.
    QByteArray b(n, Qt::Uninitialized);
    for (char& c : b)
        c = char(random.bounded(256));
    return b;
}

bool TestA2lHexImage::run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // waitForFinished() also returns false when the program could not be started, so a missing
    // program counts as a failure like a timeout of 60 seconds. The exit status is checked before
    // the code, as a crashed process has no meaningful exit code.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << args.join(' ') << p.readAllStandardError();
        return false;
    }
    return true;
}

void TestA2lHexImage::read_data()
{
    // Each row gives the declared segments and the file, then all that reading must leave behind:
    // return value, warnings in order, image bytes and the full list of segment names. Bytes of an
    // existing image that no record has written are expected to read 55.
    QTest::addColumn<QStringList>("segments"); // declared: name:start:size in hex
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("warnings"); // line:text
    QTest::addColumn<QStringList>("bytes");    // address:hex bytes expected in the image ("-" none)
    QTest::addColumn<QStringList>("segmentsAfter");

    // Covers 0x1000 up to and including 0x101f.
    const QStringList cal{"Cal:1000:20"};
    const QByteArray eof = ihex(1, 0, {});

    // Without a data record the segment stays declared but gets no image.
    QTest::newRow("end-of-file record only") << cal << eof << 0 << QStringList() << QStringList{"1000:-"}
                                             << QStringList{"Cal"};
    // A type 4 record supplies the upper 16 bits: 0x0001 << 16 plus 0x0010 is 0x10010. No segment
    // is declared there, so the reader makes a 4 KiB page aligned to its size and names it after
    // its start and end.
    QTest::newRow("extended linear address") << QStringList() << ihex(4, 0, QByteArray::fromHex("0001"))
            + ihex(0, 0x10, QByteArray::fromHex("deadbeef")) + eof
                                             << 0 << QStringList() << QStringList{"10010:deadbeef"}
                                             << QStringList{"Memory_00010000_00011000"};
    // A type 2 record supplies a paragraph number that is multiplied by 16: 0x1000 * 16 + 0x20 =
    // 0x10020. The row also has no end-of-file record, and the read still succeeds.
    QTest::newRow("extended segment address") << QStringList() << ihex(2, 0, QByteArray::fromHex("1000"))
            + ihex(0, 0x20, QByteArray::fromHex("0102")) << 0 << QStringList() << QStringList{"10020:0102"}
                                              << QStringList{"Memory_00010000_00011000"};
    // All 32 bits of the address: the record lands in Cal2, not in Cal at
    // the same low 24 bits.
    QTest::newRow("S3 above 16 MiB") << QStringList{"Cal:1000:20", "Cal2:80001000:20"}
                                     << srec('3', 0x80001004, QByteArray::fromHex("01020304")) << 0
                                     << QStringList() << QStringList{"80001004:01020304", "1000:-"}
                                     << QStringList{"Cal", "Cal2"};
    // Cal sits at the same low 16 bits as the record; its missing image shows that the upper half
    // was applied.
    QTest::newRow("extended linear above 16 MiB")
        << QStringList{"Cal:1000:20", "Hi:7f001000:20"}
        << ihex(4, 0, QByteArray::fromHex("7f00")) + ihex(0, 0x1008, QByteArray::fromHex("a1a2")) + eof << 0
        << QStringList() << QStringList{"7f001008:a1a2", "1000:-"} << QStringList{"Cal", "Hi"};
    // The three data records join up to six bytes at 0x1000, whatever their format. The S0, S5 and
    // S9 records and the comment line give neither data nor a warning, and 0x1006 still holds the
    // fill value.
    QTest::newRow("S1 S2 and Intel mixed, CRLF, other lines skipped")
        << cal
        << QByteArray("S00600004844521B\r\n") + "; a comment line\r\n\r\n"
            + srec('1', 0x1000, QByteArray::fromHex("1112")).replace('\n', "\r\n")
            + srec('2', 0x1002, QByteArray::fromHex("2122")).replace('\n', "\r\n")
            + ihex(0, 0x1004, QByteArray::fromHex("3132")).replace('\n', "\r\n") + "S5030003F9\r\n"
            + "S9030000FC\r\n"
        << 0 << QStringList() << QStringList{"1000:111221223132", "1006:5555"} << QStringList{"Cal"};
    // The byte at 0x1001 keeps 55, so the second data record had no effect.
    QTest::newRow("records after the end-of-file record are not read")
        << cal << ihex(0, 0x1000, "\x01") + eof + ihex(0, 0x1001, "\x02") << 0 << QStringList()
        << QStringList{"1000:0155"} << QStringList{"Cal"};
    // 0x2ff8 + 16 = 0x3008 lies past the page end 0x3000. The record is dropped whole rather than
    // split, yet the page made for its start address remains, without an image.
    QTest::newRow("record crosses a page boundary")
        << QStringList() << ihex(0, 0x2ff8, counting(16)) << 0
        << QStringList{"1:Address exceeds limits of Memory_00002000_00003000 2ff8:ff8 size: 1000"}
        << QStringList{"2ff8:-"} << QStringList{"Memory_00002000_00003000"};
    // 0x1018 + 16 = 0x1028 passes the end at 0x1020. The eight bytes that would have fitted are
    // not stored either, hence the eight 55s.
    QTest::newRow("record runs past a declared segment")
        << cal << ihex(0, 0x1000, "\x01") + ihex(0, 0x1018, counting(16)) << 0
        << QStringList{"2:Address exceeds limits of Cal 1018:18 size: 20"}
        << QStringList{"1000:0155", "1018:5555555555555555"} << QStringList{"Cal"};
    // A bad record costs its own bytes and a warning; the records on both sides load and the
    // result stays 0.
    QTest::newRow("Intel checksum error") << cal << ihex(0, 0x1000, "\x01") + badChecksum(ihex(0, 0x1001, "\x02"))
            + ihex(0, 0x1002, "\x03") << 0 << QStringList{"2:Checksum error"} << QStringList{"1000:015503"}
                                          << QStringList{"Cal"};
    QTest::newRow("S-record checksum error")
        << cal << badChecksum(srec('3', 0x1000, "\x01")) + srec('1', 0x1001, "\x02") << 0
        << QStringList{"1:Checksum error"} << QStringList{"1000:5502"} << QStringList{"Cal"};
    // Had the address been taken, the 07 would have landed at 0x11000 in a new page. It lands in
    // Cal, and no page appears in the segment list.
    QTest::newRow("extended address with a checksum error is not taken")
        << cal << badChecksum(ihex(4, 0, QByteArray::fromHex("0001"))) + ihex(0, 0x1000, "\x07") << 0
        << QStringList{"1:Checksum error"} << QStringList{"1000:07"} << QStringList{"Cal"};
    // Keeps the colon, eight header digits and four data digits, which is two of the four
    // announced bytes and no checksum. None of the four addresses is written, and the next record
    // loads as usual.
    QTest::newRow("Intel data shorter than its byte count")
        << cal << ihex(0, 0x1000, counting(4, 1)).left(1 + 8 + 4) + "\n" + ihex(0, 0x1004, "\x09") << 0
        << QStringList{"1:" + shortText} << QStringList{"1000:55555555", "1004:09"} << QStringList{"Cal"};
    // Keeps "S3", the count, eight address digits and two of the four data bytes. As nothing is
    // stored, Cal gets no image at all.
    QTest::newRow("S-record data shorter than its byte count")
        << cal << srec('3', 0x1000, counting(4, 1)).left(2 + 2 + 8 + 4) + "\n" << 0
        << QStringList{"1:" + shortText} << QStringList{"1000:-"} << QStringList{"Cal"};
    // An S3 count must be at least 5, for four address bytes and the checksum. The digits on the
    // line do add up, 03 + 10 = 13 with complement EC, so the count alone is what this row tests.
    QTest::newRow("S-record byte count below its address")
        << cal << QByteArray("S30300100000EC\n") << 0 << QStringList{"1:" + shortText} << QStringList{"1000:-"}
        << QStringList{"Cal"};
    // The G spoils the second data byte, and the reader reports it with the same text as a line
    // that is too short.
    QTest::newRow("no hex digit in the data") << cal << QByteArray(":0210000001G0FF\n") << 0
                                              << QStringList{"1:" + shortText} << QStringList{"1000:-"}
                                              << QStringList{"Cal"};
    // Lines longer than 256 characters are read whole.
    QTest::newRow("Intel record of 255 bytes")
        << QStringList{"Big:1000:200"} << ihex(0, 0x1000, counting(255)) << 0 << QStringList()
        << QStringList{"1000:" + counting(255).toHex(), "10ff:55"} << QStringList{"Big"};
    // 250 data bytes bring the count to its maximum of 255 and the line to 514 characters. The
    // data fills 0x1001 to 0x10fa; the bytes on either side must still hold 55.
    QTest::newRow("S3 record of 250 bytes")
        << QStringList{"Big:1000:200"} << srec('3', 0x1001, counting(250, 3)) << 0 << QStringList()
        << QStringList{"1000:55", "1001:" + counting(250, 3).toHex(), "10fb:55"} << QStringList{"Big"};
    // Unlike a damaged record, an unknown type ends the read with -1: the byte before it stays and
    // the one after it is not read. The literal "\x00" converts to an empty array, as the
    // conversion stops at the null, so this record carries no data.
    QTest::newRow("unknown Intel record type")
        << cal << ihex(0, 0x1000, "\x01") + ihex(6, 0, "\x00") + ihex(0, 0x1001, "\x02") << -1 << QStringList()
        << QStringList{"1000:0155"} << QStringList{"Cal"};
}

void TestA2lHexImage::read()
{
    QFETCH(QStringList, segments);
    QFETCH(QByteArray, file);
    QFETCH(int, result);
    QFETCH(QStringList, warnings);
    QFETCH(QStringList, bytes);
    QFETCH(QStringList, segmentsAfter);

    A2lParser parser;
    QVERIFY(loadModule(parser, segments));
    const QString path = dir.filePath(QStringLiteral("image.hex"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(file);
    f.close();

    // The spies are attached after loadModule(), so they record signals of the image read alone.
    QSignalSpy warningSpy(&parser, &A2lParser::warning);
    QSignalSpy errorSpy(&parser, &A2lParser::error);
    parser.setHEXFile(path);
    QCOMPARE(parser.readHEXFile(), result);

    QStringList seen;
    // The signal carries the text first and the line number second; the rows write them as
    // line:text.
    for (const auto& w : warningSpy)
        seen << QString::number(w.at(1).toInt()) + ':' + w.at(0).toString();
    QCOMPARE(seen, warnings);
    // Holds for all rows, even the one that returns -1 for an unknown record type.
    QCOMPARE(errorSpy.count(), 0);

    A2lModule& module = *parser.getDefaultModule();
    for (const QString& expect : bytes) {
        const quint32 address = expect.section(':', 0, 0).toUInt(nullptr, 16);
        // Takes everything after the first colon, either the hex bytes or "-".
        const QString hex = expect.section(':', 1);
        if (hex == QLatin1String("-")) {
            // One byte is enough here: the result is empty if the address has no segment or its
            // segment has no image.
            QVERIFY2(bytesAt(module, address, 1).isEmpty(), qPrintable(expect));
        } else {
            const QByteArray want = QByteArray::fromHex(hex.toLatin1());
            QCOMPARE(bytesAt(module, address, want.size()).toHex(), want.toHex());
        }
    }
    // The whole list is compared, so a page made by mistake fails the row even if all bytes are
    // right.
    QCOMPARE(module.getMemorySegments().keys(), segmentsAfter);
}

void TestA2lHexImage::unreadableFile()
{
    A2lParser empty; // no description read: no module to read into
    // The name is set so that the missing module, not a missing file name, is what makes both
    // calls return -1.
    empty.setHEXFile(dir.filePath(QStringLiteral("any.hex")));
    QCOMPARE(empty.readHEXFile(), -1);
    QCOMPARE(empty.writeHEXFile(), -1);

    A2lParser parser;
    QVERIFY(loadModule(parser, {"Cal:1000:20"}));
    QCOMPARE(parser.readHEXFile(), -1); // no HEX file name
    QCOMPARE(parser.getDefaultModule()->readHEXFile(parser, dir.filePath(QStringLiteral("missing.hex"))), -1);
    // The directory does not exist, so the output file cannot be created.
    QCOMPARE(parser.getDefaultModule()->writeHEXFile(parser, dir.filePath(QStringLiteral("no/such/dir.s19"))), -1);
}

// A 40-byte segment: one record of 32 bytes and one of 8; segments in name
// order; a segment without image is left out.
void TestA2lHexImage::writeLayout()
{
    A2lParser parser;
    // Declared as B, A, C to tell name order from declaration order. It is not address order
    // either, as A has the highest address and must still come first. C gets no data and must not
    // appear.
    QVERIFY(loadModule(parser, {"B:1000:28", "A:80000000:2", "C:2000:10"}));
    A2lModule& module = *parser.getDefaultModule();
    const QByteArray data = counting(40);
    QVERIFY(module.getMemorySegments().value("B")->writeDataToAddress(0x1000, 40, reinterpret_cast<const uchar*>(data.constData())));
    QVERIFY(module.getMemorySegments().value("A")->writeDataToAddress(0x80000000, 2, reinterpret_cast<const uchar*>("\xff\x01")));

    const QString path = dir.filePath(QStringLiteral("out.s19"));
    QCOMPARE(module.writeHEXFile(parser, path), 0);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The counts include four address bytes and the checksum: 4 + 2 + 1 = 07 for A, 4 + 32 + 1 =
    // 0x25 and 4 + 8 + 1 = 0D for B, whose second record starts at 0x1020. The header and the S7
    // record with address 0 frame the data.
    QCOMPARE(f.readAll(), QByteArray("S0080000000048445219\n"
                                     "S30780000000FF0178\n"
                                     "S32500001000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FDA\n"
                                     "S30D000010202021222324252627A6\n"
                                     "S70500000000FA\n"));
}

void TestA2lHexImage::writeEmptyModule()
{
    A2lParser parser;
    QVERIFY(loadModule(parser, {}));
    const QString path = dir.filePath(QStringLiteral("empty.s19"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The expected output is 36 bytes long, so an old file that was not cut would leave a tail of
    // x behind.
    old.write(QByteArray(1000, 'x')); // replaced, not appended to
    old.close();
    QCOMPARE(parser.getDefaultModule()->writeHEXFile(parser, path), 0);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("S0080000000048445219\nS70500000000FA\n"));
}

// What we write reads back into an empty model of the same segments.
void TestA2lHexImage::writeReadBack()
{
    // Both sizes are one more than a multiple of 32, 4097 = 128 * 32 + 1 and 65 = 2 * 32 + 1, so
    // each segment ends in a record of a single byte. The start of Hi has the top address bit set.
    const QStringList segments{"Cal:1000:1001", "Hi:ff000000:41"};
    A2lParser parser;
    QVERIFY(loadModule(parser, segments));
    A2lModule& module = *parser.getDefaultModule();
    const QByteArray low = randomBytes(0x1001);
    const QByteArray high = randomBytes(0x41);
    // The cast limits one call to 65535 bytes; a larger array would have its length cut silently.
    // The arrays used here are far smaller.
    module.getMemorySegments().value("Cal")->writeDataToAddress(0x1000, ushort(low.size()), reinterpret_cast<const uchar*>(low.constData()));
    module.getMemorySegments().value("Hi")->writeDataToAddress(0xff000000, ushort(high.size()), reinterpret_cast<const uchar*>(high.constData()));
    const QString path = dir.filePath(QStringLiteral("back.s19"));
    QCOMPARE(module.writeHEXFile(parser, path), 0);

    // A second parser starts without images, so the bytes compared below can only come from the
    // file.
    A2lParser again;
    QVERIFY(loadModule(again, segments));
    QSignalSpy warningSpy(&again, &A2lParser::warning);
    QCOMPARE(again.getDefaultModule()->readHEXFile(again, path), 0);
    QCOMPARE(warningSpy.count(), 0);
    QCOMPARE(bytesAt(*again.getDefaultModule(), 0x1000, low.size()), low);
    QCOMPARE(bytesAt(*again.getDefaultModule(), 0xff000000, high.size()), high);
}

// srec_cat's Intel-HEX (extended linear addresses across 16 MiB) and long
// S-records load byte-identical.
void TestA2lHexImage::srecCatFilesLoad_data()
{
    // The offsets are chosen with the data length 0x2345 in mind. 0x00fff010 runs to 0x01001355
    // and so crosses 16 MiB, 0x7ffff000 crosses 0x80000000, 0x01fffff3 starts unaligned, and
    // 0x00ff0011 ends below 16 MiB, as the three address bytes of S2 require.
    QTest::addColumn<QStringList>("format");
    QTest::addColumn<quint32>("offset");
    QTest::newRow("Intel across 16 MiB") << QStringList{"-intel", "-obs", "32"} << 0x00fff010u;
    QTest::newRow("Intel above 16 MiB, 255-byte records") << QStringList{"-intel", "-obs", "255"} << 0x7ffff000u;
    QTest::newRow("S3 250-byte records") << QStringList{"-motorola", "-address-length=4", "-obs", "250"} << 0x01fffff3u;
    QTest::newRow("S2 records") << QStringList{"-motorola", "-address-length=3"} << 0x00ff0011u;
}

void TestA2lHexImage::srecCatFilesLoad()
{
    QFETCH(QStringList, format);
    QFETCH(quint32, offset);
    if (QStandardPaths::findExecutable(QStringLiteral("srec_cat")).isEmpty())
        QSKIP("srec_cat (Debian package srecord) is not installed");
    const QByteArray data = randomBytes(0x2345);
    const QString bin = dir.filePath(QStringLiteral("data.bin"));
    QFile b(bin);
    QVERIFY(b.open(QIODevice::WriteOnly | QIODevice::Truncate));
    b.write(data);
    b.close();
    const QString image = dir.filePath(QStringLiteral("srec_cat.img"));
    // The format options come last because srec_cat applies them to the output file named just
    // before.
    QVERIFY(run(QStringLiteral("srec_cat"), QStringList{bin, "-binary", "-offset", "0x" + QString::number(offset, 16),
                                                       "-o", image} + format));

    A2lParser parser;
    // The segment has exactly the size of the data, so a record placed even one byte too far would
    // cause a warning and fail the count below.
    QVERIFY(loadModule(parser, {"Seg:" + QString::number(offset, 16) + ":" + QString::number(data.size(), 16)}));
    QSignalSpy warningSpy(&parser, &A2lParser::warning);
    QCOMPARE(parser.getDefaultModule()->readHEXFile(parser, image), 0);
    QCOMPARE(warningSpy.count(), 0);
    QCOMPARE(bytesAt(*parser.getDefaultModule(), offset, data.size()), data);
}

// Our S-records pass srec_cat's checksum check and equal srec_cat's own
// rendering of the same bytes; python3-intelhex reads the same bytes back
// from an Intel-HEX conversion of our file.
void TestA2lHexImage::ourFileAcceptedBySrecord()
{
    if (QStandardPaths::findExecutable(QStringLiteral("srec_cat")).isEmpty())
        QSKIP("srec_cat (Debian package srecord) is not installed");
    A2lParser parser;
    // Cal runs from 0xfffff0 to 0x1001224 and so crosses 16 MiB, while Top lies near the end of
    // the 32-bit range.
    QVERIFY(loadModule(parser, {"Cal:fffff0:1234", "Top:fffff000:100"}));
    A2lModule& module = *parser.getDefaultModule();
    const QByteArray cal = randomBytes(0x1234);
    const QByteArray top = randomBytes(0x100);
    module.getMemorySegments().value("Cal")->writeDataToAddress(0xfffff0, ushort(cal.size()), reinterpret_cast<const uchar*>(cal.constData()));
    module.getMemorySegments().value("Top")->writeDataToAddress(0xfffff000, ushort(top.size()), reinterpret_cast<const uchar*>(top.constData()));
    const QString ours = dir.filePath(QStringLiteral("ours.s19"));
    QCOMPARE(module.writeHEXFile(parser, ours), 0);

    // srec_cat stops with an error at a wrong checksum or a malformed line.
    const QString bin = dir.filePath(QStringLiteral("ours.bin"));
    // The crop removes Top, its end address being exclusive: 0xfffff0 + 0x1234 = 0x1001224. The
    // negative offset then moves Cal to 0; without it the binary file would begin with a gap of
    // almost 16 MiB.
    QVERIFY(run(QStringLiteral("srec_cat"), {ours, "-crop", "0xfffff0", "0x1001224", "-offset", "-0xfffff0", "-o", bin, "-binary"}));
    QFile b(bin);
    QVERIFY(b.open(QIODevice::ReadOnly));
    QCOMPARE(b.readAll(), cal);

    const QString theirs = dir.filePath(QStringLiteral("theirs.s19"));
    const QString calBin = dir.filePath(QStringLiteral("cal.bin"));
    const QString topBin = dir.filePath(QStringLiteral("top.bin"));
    for (const auto& [path, bytes] : {std::pair<QString, QByteArray>{calBin, cal}, {topBin, top}}) {
        // The file is closed when f goes out of scope at the end of each pass, so both files are
        // complete before srec_cat reads them.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QVERIFY(run(QStringLiteral("srec_cat"), {calBin, "-binary", "-offset", "0xfffff0", topBin, "-binary", "-offset",
                                             "0xfffff000", "-o", theirs, "-motorola"}));
    // srec_cmp compares data by address and not the text, so the two files may split their records
    // differently.
    QVERIFY(run(QStringLiteral("srec_cmp"), {ours, theirs}));

    // Tried only now, so that the srec_cat checks above have run even where the Python package is
    // missing.
    if (!run(debianPython, {"-c", "import intelhex"}))
        QSKIP("python3-intelhex is not installed");
    const QString intel = dir.filePath(QStringLiteral("ours.hex"));
    QVERIFY(run(QStringLiteral("srec_cat"), {ours, "-o", intel, "-intel"}));
    // With -c, sys.argv[0] is "-c" itself, so the three paths start at index 1. The script reports
    // a mismatch through exit code 1, which run() turns into false.
    QVERIFY(run(debianPython,
                {"-c",
                 "import sys\nfrom intelhex import IntelHex\nih = IntelHex(sys.argv[1])\n"
                 "ok = ih.tobinstr(0xfffff0, size=0x1234) == open(sys.argv[2], 'rb').read() and "
                 "ih.tobinstr(0xfffff000, size=0x100) == open(sys.argv[3], 'rb').read()\nsys.exit(0 if ok else 1)",
                 intel, calBin, topBin}));
}

// python3-intelhex writes extended linear addresses and 32-byte records.
void TestA2lHexImage::intelhexFilesLoad()
{
    if (!run(debianPython, {"-c", "import intelhex"}))
        QSKIP("python3-intelhex is not installed");
    // From 0x12ffe800 this length reaches 0x13001800, so the file needs a second extended address
    // when the upper half changes from 0x12ff to 0x1300.
    const QByteArray data = randomBytes(0x3000);
    const QString bin = dir.filePath(QStringLiteral("py.bin"));
    QFile b(bin);
    QVERIFY(b.open(QIODevice::WriteOnly | QIODevice::Truncate));
    b.write(data);
    b.close();
    const QString hex = dir.filePath(QStringLiteral("py.hex"));
    QVERIFY(run(debianPython,
                {"-c",
                 "import sys\nfrom intelhex import IntelHex\nih = IntelHex()\n"
                 "ih.frombytes(open(sys.argv[1], 'rb').read(), offset=0x12ffe800)\n"
                 "ih.write_hex_file(sys.argv[2], byte_count=32)",
                 bin, hex}));
    A2lParser parser;
    QVERIFY(loadModule(parser, {"Seg:12ffe800:3000"}));
    QSignalSpy warningSpy(&parser, &A2lParser::warning);
    QCOMPARE(parser.getDefaultModule()->readHEXFile(parser, hex), 0);
    QCOMPARE(warningSpy.count(), 0);
    QCOMPARE(bytesAt(*parser.getDefaultModule(), 0x12ffe800, data.size()), data);
}

// A segment larger than 256 MiB would be allocated and filled whole at the
// first record or write touching it: the description's reader refuses it
// with its name and size, and a record there lands in a 4 KiB page.
void TestA2lHexImage::oversizedSegmentRefused()
{
    A2lParser parser;
    // Attached before loadModule(), since the error is raised while the description is read.
    QSignalSpy errors(&parser, &A2lParser::error);
    QVERIFY(loadModule(parser, {"Cal:2000:100", "Huge:1000:fffffff0"}));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(),
             QStringLiteral("MEMORY_SEGMENT Huge refused: size 0xfffffff0 at 0x1000 is larger than 256 MiB"));
    // The line of Huge's /end: four lines of heading, two for Cal, then two for Huge.
    QCOMPARE(errors.at(0).at(1).toInt(), 8);
    A2lModule& module = *parser.getDefaultModule();
    QCOMPARE(module.getMemorySegments().keys(), QStringList{"Cal"});

    const QString path = dir.filePath(QStringLiteral("image.hex"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The first record lies in the refused range and gets a page, which ends at 0x2000 just where
    // Cal begins. The second must still go to Cal.
    f.write(ihex(0, 0x1000, QByteArray::fromHex("0102")) + ihex(0, 0x2000, QByteArray::fromHex("0304")));
    f.close();
    parser.setHEXFile(path);
    QCOMPARE(parser.readHEXFile(), 0);
    QCOMPARE(module.getMemorySegments().keys(), (QStringList{"Cal", "Memory_00001000_00002000"}));
    QCOMPARE(bytesAt(module, 0x1000, 2).toHex(), QByteArray("0102"));
    QCOMPARE(bytesAt(module, 0x2000, 2).toHex(), QByteArray("0304"));
}

// The images of one module together are bounded as one segment's is: the
// segment that would pass the sum is refused with its name, the ones before
// it stay, and a record at its address lands in a 4 KiB page. A 1 KB image
// file for sixteen segments of 256 MiB would otherwise fill 4 GiB.
void TestA2lHexImage::segmentsAddUpBounded_data()
{
    QTest::addColumn<QStringList>("segments");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QStringList>("refused");
    QStringList sixteen;
    // Segment i starts at i * 256 MiB, so the sixteen fill the 32-bit range without overlap. The
    // shift is done in 64 bits because from i = 8 on the value no longer fits in a signed int.
    for (int i = 0; i < 16; ++i)
        sixteen << QStringLiteral("S%1:%2:10000000").arg(i).arg(quint64(i) << 28, 0, 16);
    QStringList refused;
    // S0 uses up the whole 256 MiB by itself, so S1 to S15 are all refused.
    for (int i = 1; i < 16; ++i)
        refused << QStringLiteral("S%1").arg(i);
    QTest::newRow("sixteen of 256 MiB") << sixteen << QStringList{"S0"} << refused;
    // 128 + 128 MiB is the bound itself; one byte more passes it.
    QTest::newRow("up to the bound") << QStringList{"A:0:8000000", "B:10000000:8000000", "C:20000000:1"}
                                     << QStringList{"A", "B"} << QStringList{"C"};
}

void TestA2lHexImage::segmentsAddUpBounded()
{
    QFETCH(QStringList, segments);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, refused);
    A2lParser parser;
    QSignalSpy errors(&parser, &A2lParser::error);
    QVERIFY(loadModule(parser, segments));
    A2lModule& module = *parser.getDefaultModule();
    QCOMPARE(module.getMemorySegments().keys(), kept);
    // One error for each refused segment, in the order of declaration, which the loop below relies
    // on when it pairs them by index.
    QCOMPARE(errors.count(), refused.size());
    for (int i = 0; i < refused.size(); ++i) {
        const QString message = errors.at(i).at(0).toString();
        QVERIFY2(message.startsWith(QStringLiteral("MEMORY_SEGMENT %1 refused: ").arg(refused.at(i)))
                     && message.contains(QLatin1String("more than the 256 MiB the images of module M may take")),
                 qPrintable(message));
    }
    // The refused segment's address is a page's now; nothing else is made.
    const quint32 address = quint32(QString(segments.last()).section(':', 1, 1).toUInt(nullptr, 16));
    const QString path = dir.filePath(QStringLiteral("image.hex"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The upper 16 bits, high byte first, as the data of a type 4 record. For S15 at 0xf0000000
    // that is F0 00, and the data record then carries address 0.
    const QByteArray upper = QByteArray(1, char(address >> 24)) + char(address >> 16);
    f.write(ihex(4, 0, upper) + ihex(0, quint16(address), QByteArray::fromHex("0102")));
    f.close();
    parser.setHEXFile(path);
    QCOMPARE(parser.readHEXFile(), 0);
    // The kept segments plus the one page; the page is made although the segments already use up
    // their bound.
    QCOMPARE(module.getMemorySegments().size(), kept.size() + 1);
    QCOMPARE(bytesAt(module, address, 2).toHex(), QByteArray("0102"));
    // The same bound holds for segments made by code.
    module.addMemSegment(0xF0000000u, 0x100, QStringLiteral("ByCode"));
    // In both rows the kept segments add up to exactly 256 MiB, so even 0x100 bytes more are
    // refused.
    QVERIFY(!module.hasMemSegmentWithName(QStringLiteral("ByCode")));
}

// Records outside the segments get a 4 KiB page each, A2lModule::MaxPages
// at most: the record that would need one more ends the read with an error
// naming its line; the pages before it keep their bytes.
void TestA2lHexImage::pagesBounded()
{
    A2lParser parser;
    QVERIFY(loadModule(parser, {}));
    QByteArray file;
    // One record more than there are pages to give.
    const int pages = A2lModule::MaxPages + 1;
    // The addresses are 64 KiB apart, so no two records share a 4 KiB page. Record i carries i &
    // 0x7f, which lets a page be told from its neighbours.
    for (int i = 0; i < pages; ++i)
        file += srec('3', quint32(i) * 0x10000u + 0x10, QByteArray(1, char(i & 0x7f)));
    const QString path = dir.filePath(QStringLiteral("scattered.s19"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(file);
    f.close();
    QSignalSpy errors(&parser, &A2lParser::error);
    parser.setHEXFile(path);
    QCOMPARE(parser.readHEXFile(), -1);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(),
             QStringLiteral("Image needs more than 16384 memory pages of 4 KiB outside the memory segments "
                            "(address 0x40000010); reading stopped"));
    // Each record is one line, so the line that fails equals the number of records: 16385, with
    // address 16384 * 0x10000 + 0x10 = 0x40000010.
    QCOMPARE(errors.at(0).at(1).toInt(), pages);
    A2lModule& module = *parser.getDefaultModule();
    QCOMPARE(module.getMemorySegments().size(), A2lModule::MaxPages);
    // The last record that still got a page: i = 16383 = 0x3fff, and 0x3fff & 0x7f = 7f.
    QCOMPARE(bytesAt(module, 0x3fff0010, 1).toHex(), QByteArray("7f"));
}

// Supplies main() with a QCoreApplication, so the tests run without a display. The moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestA2lHexImage)
#include "tst_a2lheximage.moc"
