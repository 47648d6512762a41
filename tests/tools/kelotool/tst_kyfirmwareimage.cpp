// The Intel HEX reader: placement of data records, line errors and the
// refusal of files it must not program; files written by srec_cat and by
// python3-intelhex read into the image those tools' binaries hold.
#include "kyfirmwareimage.h"

#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace {

// One record with its checksum.
QByteArray record(int type, int address, const QByteArray& data)
{
    // LEN is one byte, so a record holds at most 255 data bytes, and only the low 16 bits of
    // address are kept. Higher addresses need a type 04 record before this one.
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address));
    bytes.append(char(type));
    bytes.append(data);
    int sum = 0;
    for (char c : bytes)
        sum += uint8_t(c);
    // The checksum is the two's complement of the sum, so all bytes of a record add up to 0 modulo
    // 256. An end record, record(1, 0, {}), has the sum 1 and so the checksum FF, giving
    // ":00000001FF".
    bytes.append(char(-sum));
    return ":" + bytes.toHex().toUpper() + "\n";
}

QByteArray bytesFrom(int first, int count)
{
    // Values wrap at 256, so bytesFrom(0xF0, 16) gives F0 to FF and a longer run would go on with
    // 00.
    QByteArray b;
    for (int i = 0; i < count; ++i)
        b.append(char(first + i));
    return b;
}

} // namespace

// Each data function builds HEX text or picks tool options, and the test function of the same name
// runs once per row. Results are read from the one shared image, so a test sees only its own data
// because init() clears it first.
class TestKyFirmwareImage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Writes into the temporary directory and returns the path. The file is flushed and closed
    // when f goes out of scope, so a reader given the path sees the whole text. The default name
    // is reused, each call replacing the previous content.
    QString write(const QByteArray& text, const QString& name = QStringLiteral("fw.hex"))
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path;
    }

    // readIntelHexFile() takes only a path and fills this instance, so the tests look here for
    // what was read.
    static KyFirmwareImage& image() { return KyFirmwareImage::instance(); }

    // The image's 64 pages against a 0x40000-byte binary.
    static void compareWithBinary(const QString& binPath)
    {
        // The check macros return from this helper only, not from the test that called it. The
        // callers therefore make it their last step.
        QFile f(binPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray expected = f.readAll();
        QCOMPARE(expected.size(), 0x40000);
        // Page p, offset o lies at p * 0x1000 + o, so 64 pages in a row line up with the binary:
        // byte 0x3F801 is page 63, offset 0x801. sizeof takes in all pages only as long as pages
        // is an array member, not a pointer.
        const QByteArray got(reinterpret_cast<const char*>(image().pages), int(sizeof image().pages));
        // Comparing byte by byte lets the failure name an address. Gaps between segments count
        // too: they are zero in the binary and must be zero in the image.
        for (int i = 0; i < expected.size(); ++i) {
            if (expected.at(i) != got.at(i))
                QFAIL(qPrintable(QStringLiteral("first difference at 0x%1").arg(i, 0, 16)));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }

    // Qt Test calls this before every test function and again before every data row. Without it,
    // bytes and lastPageIndex of an earlier row could satisfy or spoil the checks of the next.
    void init() { image().clear(); }

    void placement_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("lastPage");
        QTest::addColumn<QStringList>("notes"); // info lines
        // (page, offset, byte) checks
        QTest::addColumn<QList<int>>("checks");

        // 512 records of 16 bytes fill pages 0 and 1. Each byte equals the low byte of its own
        // address, so a misplaced record shows: offset 0xFFF holds 0xFF.
        QByteArray all;
        for (int a = 0; a < 0x2000; a += 16)
            all += record(0, a, bytesFrom(a & 0xFF, 16));
        QTest::newRow("0x0000-0x1FFF") << all << 1 << QStringList() << QList<int>{0, 0, 0, 1, 0xFFF, 0xFF, 1, 0xFF0, 0xF0};
        // The record has to be split: bytes 1 to 8 end page 0 at 0xFF8 to 0xFFF, and 9 to 16 open
        // page 1 at offsets 0 to 7. Offset 8 must stay 0.
        QTest::newRow("0x0FF8 across pages")
            << record(0, 0x0FF8, bytesFrom(1, 16)) << 1 << QStringList()
            << QList<int>{0, 0xFF8, 1, 0, 0xFFF, 8, 1, 0, 9, 1, 7, 16, 1, 8, 0};
        // The type 04 record sets the upper address half to 0x0005, so the data falls on 0x55000
        // to 0x55003 and 0x55FF8 to 0x55FFF, 4 + 8 = 12 bytes. They are counted in the note but
        // must not raise lastPageIndex, which stays 0.
        QTest::newRow("parameter page left out")
            << record(0, 0x10, bytesFrom(7, 2)) + record(4, 0, QByteArray::fromHex("0005"))
                   + record(0, 0x5000, bytesFrom(1, 4)) + record(0, 0x5FF8, bytesFrom(1, 8))
            << 0
            << QStringList{"Note: 12 bytes for the parameter page (0x55000 to 0x55fff) left out: only --s1 and --s2 "
                           "write that page"}
            << QList<int>{0, 0x10, 7, 0, 0, 0};
        // 0x3FFFC plus four bytes ends exactly on 0x3FFFF, the highest address accepted as program
        // data.
        QTest::newRow("last byte of page 63")
            << record(4, 0, QByteArray::fromHex("0003")) + record(0, 0xFFFC, bytesFrom(1, 4)) << 63 << QStringList()
            << QList<int>{63, 0xFFC, 1, 63, 0xFFF, 4};
        QTest::newRow("odd address kept")
            << record(0, 0x0101, QByteArray::fromHex("AABB")) + record(0, 0x0FFF, QByteArray::fromHex("CCDD")) << 1
            << QStringList() << QList<int>{0, 0x100, 0, 0, 0x101, 0xAA, 0, 0x102, 0xBB, 0, 0xFFF, 0xCC, 1, 0, 0xDD};
        // Upper half 0x0001 and address 0x2000 make 0x12000, which is page 18, offset 0. The
        // carriage returns must not be taken for record digits.
        QByteArray crlf = record(4, 0, QByteArray::fromHex("0001")) + record(0, 0x2000, bytesFrom(5, 4));
        crlf.replace("\n", "\r\n");
        QTest::newRow("CRLF, extended linear address") << crlf << 18 << QStringList() << QList<int>{18, 0, 5, 18, 3, 8};
        QTest::newRow("end record does not end reading")
            << record(1, 0, {}) + record(0, 0x3000, bytesFrom(9, 2)) << 3 << QStringList() << QList<int>{3, 0, 9};
        QTest::newRow("start addresses skipped")
            << record(3, 0, QByteArray::fromHex("00120034")) + record(0, 0x20, bytesFrom(3, 2))
                   + record(5, 0, QByteArray::fromHex("00001234"))
            << 0
            << QStringList{"Note @ line 1: start address record (type 03) skipped",
                           "Note @ line 3: start address record (type 05) skipped"}
            << QList<int>{0, 0x20, 3, 0, 0x21, 4};
    }

    void placement()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, lastPage);
        QFETCH(QStringList, notes);
        QFETCH(QList<int>, checks);
        // An expected message has to be registered before the call that prints it, and Qt Test
        // fails the row if it never comes. A row without notes does not prove that nothing was
        // printed.
        for (const QString& note : notes)
            QTest::ignoreMessage(QtInfoMsg, qPrintable(note));
        QVERIFY(readIntelHexFile(write(text)));
        QCOMPARE(image().lastPageIndex, lastPage);
        // checks is a flat list of triples: page, offset, expected byte.
        for (int i = 0; i + 2 < checks.size(); i += 3)
            QCOMPARE(int(image().pages[checks[i]][checks[i + 1]]), checks[i + 2]);
    }

    void lineErrors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        const QByteArray good = record(0, 0, bytesFrom(1, 4));
        QTest::newRow("no colon") << good + "10000000\n" << "ERROR @ line 2 Invalid HEX sentence should start with ':'";
        QTest::newRow("too short") << good + ":0000\n" << "ERROR @ line 2 line is too short 0000";
        QTest::newRow("LEN") << good + ":G0000000FF\n" << "ERROR @ line 2 failed to parse LEN";
        QByteArray cut = record(0, 0x10, bytesFrom(1, 16));
        // Nine characters are the colon, LEN, address and type. LEN still says 0x10 while no data
        // follows, and the message quotes the line without its colon.
        cut.truncate(9);
        QTest::newRow("short for LEN") << good + cut + "\n" << "ERROR @ line 2 line is too short or invalid LEN 10001000";
        QTest::newRow("ADDRESS") << good + ":0100X000AAFF\n" << "ERROR @ line 2 failed to parse ADDRESS";
        QTest::newRow("CMD") << good + ":010000Z0AAFF\n" << "ERROR @ line 2 failed to parse CMD";
        // The record is well formed with a correct checksum, but type 04 needs two data bytes for
        // the upper address half and this one has one.
        QTest::newRow("CMD 4 short") << good + record(4, 0, QByteArray::fromHex("01")) << "ERROR @ line 2 line is too short, CMD 4";
        QByteArray badByte = record(0, 0x20, bytesFrom(1, 4));
        // Data digits start at index 9, after the colon, two LEN, four address and two type
        // digits. Index 10 is the second digit of the first byte, so "01" becomes "0Q".
        badByte[10] = 'Q';
        QTest::newRow("data byte") << good + badByte << "ERROR @ line 2 invalid data byte";
        QByteArray badSum = record(0, 0x20, bytesFrom(1, 4));
        // The first data byte goes from 01 to 11. All digits remain valid hex, so only the
        // checksum can reveal the change.
        badSum[9] = badSum[9] == '0' ? '1' : '0'; // one data digit changed
        QTest::newRow("checksum") << good + badSum << "ERROR @ line 2 checksum mismatch";
    }

    void lineErrors()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        QTest::ignoreMessage(QtInfoMsg, qPrintable(message));
        // Records before the error are already in the image when reading fails, so only the return
        // value tells whether the image is complete.
        QVERIFY(!readIntelHexFile(write(text)));
        QCOMPARE(int(image().pages[0][0]), 1); // the good line before stays
    }

    // Files that are not programmed: nothing to program, data the program
    // pages cannot hold (the first such address named), record types that
    // would place data elsewhere than the file means.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message"); // "%1": the file's path
        // The path is not known until refusals() writes the file, so the placeholder stays in the
        // message until then.
        const QString noData = QStringLiteral("ERROR: no firmware data in %1");
        const QString outside = QStringLiteral("ERROR @ line 2: data at 0x%1 is outside the program pages (0x0 to 0x3ffff)");
        QTest::newRow("empty") << QByteArray() << noData;
        QTest::newRow("end record only") << record(1, 0, {}) << noData;
        QTest::newRow("parameter page only")
            << record(4, 0, QByteArray::fromHex("0005")) + record(0, 0x5000, bytesFrom(1, 4)) << noData;
        QTest::newRow("page 64") << record(4, 0, QByteArray::fromHex("0004")) + record(0, 0, bytesFrom(1, 4))
                                 << outside.arg("40000");
        // The first four bytes still fit, at 0x3FFFC to 0x3FFFF. The fifth is the first one
        // outside, so the message names 0x40000 and not the start of the record.
        QTest::newRow("running past page 63")
            << record(4, 0, QByteArray::fromHex("0003")) + record(0, 0xFFFC, bytesFrom(1, 8)) << outside.arg("40000");
        // The 16 bytes end on 0x54FFF, directly below the parameter page, and must not be left out
        // with a mere note as parameter data is.
        QTest::newRow("just below 0x55000")
            << record(4, 0, QByteArray::fromHex("0005")) + record(0, 0x4FF0, bytesFrom(1, 16)) << outside.arg("54ff0");
        // Linked for another address space: nothing of it may be flashed.
        const QByteArray program = record(0, 0, bytesFrom(1, 4));
        QByteArray at60000 = record(4, 0, QByteArray::fromHex("0006"));
        for (int a = 0; a < 256; a += 16)
            at60000 += record(0, a, QByteArray(16, 'x'));
        QTest::newRow("256 bytes at 0x60000") << program + at60000 << outside.arg("60000").replace("line 2", "line 3");
        QTest::newRow("4 KiB at 0x08000000")
            << program + record(4, 0, QByteArray::fromHex("0800")) + record(0, 0, QByteArray(16, 'x'))
            << outside.arg("8000000").replace("line 2", "line 3");
        // The last byte lands on 0xFFFFFFFF, the end of the 32-bit range, and the address has to
        // be printed as fffffff0 and not as a negative number.
        QTest::newRow("16 bytes at 0xFFFFFFF0")
            << program + record(4, 0, QByteArray::fromHex("FFFF")) + record(0, 0xFFF0, QByteArray(16, 'x'))
            << outside.arg("fffffff0").replace("line 2", "line 3");
        // Eight bytes fall in the parameter page at 0x55FF8 to 0x55FFF. The ninth, at 0x56000,
        // makes the whole file refused.
        QTest::newRow("running past the parameter page")
            << program + record(4, 0, QByteArray::fromHex("0005")) + record(0, 0x5FF8, QByteArray(16, 'x'))
            << outside.arg("56000").replace("line 2", "line 3");
        QTest::newRow("extended segment address (02)")
            << record(2, 0, QByteArray::fromHex("1000")) + record(0, 0, bytesFrom(1, 4))
            << "ERROR @ line 1: record type 02 is not supported (only 00, 01, 04; 03 and 05 are skipped)";
        QTest::newRow("unknown type")
            << record(0, 0, bytesFrom(1, 4)) + record(0x0A, 0, bytesFrom(1, 2))
            << "ERROR @ line 2: record type 0a is not supported (only 00, 01, 04; 03 and 05 are skipped)";
    }

    void refusals()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        const QString path = write(text);
        // Only the "no firmware data" rows still hold a placeholder. Calling arg() on a text
        // without one would make Qt print a warning of its own.
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(message.contains("%1") ? message.arg(path) : message));
        QVERIFY(!readIntelHexFile(path));
        QTest::ignoreMessage(QtCriticalMsg, qPrintable("ERROR: failed to open " + path + ".none"));
        QVERIFY(!readIntelHexFile(path + ".none"));
    }

    // srec_cat's Intel HEX of random segments with odd starts and lengths
    // reads into the bytes of the binary it was made from; written with
    // extended segment addresses (02) instead, it is refused.
    void srecCatImage_data()
    {
        QTest::addColumn<QString>("addressing"); // srec_cat's --address-length
        QTest::addColumn<bool>("refused");
        QTest::newRow("extended linear addresses") << "4" << false;
        QTest::newRow("extended segment addresses") << "3" << true;
    }

    void srecCatImage()
    {
        QFETCH(QString, addressing);
        QFETCH(bool, refused);
        const QString srecCat = QStandardPaths::findExecutable(QStringLiteral("srec_cat"));
        if (srecCat.isEmpty())
            QSKIP("srec_cat (srecord) not installed");
        // Random segments: across a page, across 64 KiB, ending on page 63.
        struct Segment { int start, length; };
        // The segments end before 0x1032, 0x21003 and 0x40000, so they cross 0x1000 and 0x20000
        // and fill the last byte of page 63. They do not overlap, so their order does not matter.
        const Segment segments[] = {{0x0FF1, 0x41}, {0x1F003, 0x2000}, {0x3F801, 0x7FF}};
        QByteArray binary(0x40000, 0);
        QStringList args;
        // The fixed seed gives the same bytes on every run, so a failure can be repeated.
        QRandomGenerator rng(66);
        for (const Segment& s : segments) {
            QByteArray part(s.length, 0);
            for (char& c : part)
                c = char(rng.bounded(256));
            binary.replace(s.start, s.length, part);
            const QString name = write(part, QStringLiteral("seg%1.bin").arg(s.start, 0, 16));
            // Each raw segment file starts at address 0, and the offset moves it to its place in
            // the HEX file.
            args << name << "-binary" << "-offset" << QStringLiteral("0x%1").arg(s.start, 0, 16);
        }
        const QString hexPath = m_dir.filePath("srec.hex");
        args << "-o" << hexPath << "-intel" << "--address-length=" + addressing;
        // execute() waits for the tool to end. A start failure or crash gives a negative value,
        // which fails here as well.
        QCOMPARE(QProcess::execute(srecCat, args), 0);
        if (refused) {
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^ERROR @ line 1: record type 02 is not supported"));
            QVERIFY(!readIntelHexFile(hexPath));
            return;
        }
        const QString binPath = write(binary, "srec.bin");
        QVERIFY(readIntelHexFile(hexPath));
        QCOMPARE(image().lastPageIndex, 63);
        compareWithBinary(binPath);
    }

    // python3-intelhex's file of random segments with odd starts, data for
    // the parameter page and a start address reads into its own binary of
    // the bytes below 0x40000; with data elsewhere as well it is refused,
    // naming that data's address.
    void intelhexImage_data()
    {
        QTest::addColumn<QString>("outside"); // make_hex.py's ADDRESS:LENGTH
        QTest::addColumn<QString>("named");
        QTest::newRow("program pages and parameter page") << QString() << QString();
        QTest::newRow("data at 0x40000") << "40000:32" << "40000";
        QTest::newRow("256 bytes at 0x60000") << "60000:256" << "60000";
        QTest::newRow("4 KiB at 0x08000000") << "8000000:4096" << "8000000";
        QTest::newRow("16 bytes at 0xFFFFFFF0") << "fffffff0:16" << "fffffff0";
    }

    void intelhexImage()
    {
        QFETCH(QString, outside);
        QFETCH(QString, named);
        QProcess python;
        const QString hexPath = m_dir.filePath("ih.hex");
        const QString binPath = m_dir.filePath("ih.bin");
        QStringList args{QStringLiteral(KY_MAKE_HEX_PY), "66", hexPath, binPath};
        // Without the extra argument the script adds no data outside the pages, and the file has
        // to be accepted.
        if (!outside.isEmpty())
            args << outside;
        python.start(QStringLiteral("/usr/bin/python3"), args);
        // This is also false when the interpreter cannot be started, so a missing python3 fails
        // the test, whereas a missing intelhex module skips it.
        QVERIFY(python.waitForFinished(60000));
        if (python.exitCode() != 0 && python.readAllStandardError().contains("intelhex"))
            QSKIP("python3-intelhex not installed");
        QCOMPARE(python.exitCode(), 0);
        if (!outside.isEmpty()) {
            // The line number depends on how many records the tool wrote before the bad data, so
            // it is matched by pattern while the address must be exact.
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^ERROR @ line [0-9]+: data at 0x" + named
                                                                   + " is outside the program pages"));
            QVERIFY(!readIntelHexFile(hexPath));
            return;
        }
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Note @ line [0-9]+: start address record \\(type 05\\) skipped$"));
        QTest::ignoreMessage(QtInfoMsg, "Note: 64 bytes for the parameter page (0x55000 to 0x55fff) left out: only "
                                        "--s1 and --s2 write that page");
        QVERIFY(readIntelHexFile(hexPath));
        QCOMPARE(image().lastPageIndex, 63);
        compareWithBinary(binPath);
    }
};

// No display is needed, as only a QCoreApplication is created. The moc output is included below
// because the Q_OBJECT class is defined in this source file and must be known before it.
QTEST_GUILESS_MAIN(TestKyFirmwareImage)
#include "tst_kyfirmwareimage.moc"
