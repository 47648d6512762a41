/*
 * Feeds short A2L texts to a parser and compares what comes out: the return code, the messages and
 * the objects found by name. A test wraps its text with A2lTestReader::inModule, reads it with a
 * reader of its own, checks the result and messages, and then asks r.parser for the object. Where
 * a conversion is needed, linear is put in front of the block, which moves the block down by one
 * text line. The axis tests go a step further, from the axis points to their memory segment, to
 * supply or locate image bytes.
 */
#include <QtTest/QtTest>

#include "a2laxispts.h"
#include "a2lconversion.h"
#include "a2lmeasurement.h"
#include "a2lmemsegment.h"
#include "a2lmodule.h"
#include "a2ltestreader.h"

// MEASUREMENT and AXIS_PTS blocks: what they read, their resolved
// conversions, and axis points read from the memory image.
class TestA2lMeasurement : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its _data slot by name: the _data slot fills the table, then the
    // test slot runs once for each row.
    void measurement_data();
    void measurement();
    void measurementMessages_data();
    void measurementMessages();
    void axisPointsFromImage_data();
    void axisPointsFromImage();
    void axisPtsBlock();
};

namespace {

// A LINEAR conversion (2 x + 3) the rows refer to.
const QByteArray linear = "/begin COMPU_METHOD CM_LIN \"\" LINEAR \"%6.2\" \"V\" COEFFS_LINEAR 2 3 /end COMPU_METHOD\n";

} // namespace

// One measurement per row: what it holds after the read.
void TestA2lMeasurement::measurement_data()
{
    // The enum columns are plain int, so the A2L enums need no metatype for QFETCH; the test casts
    // the getters to match.
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("arraySize");
    QTest::addColumn<uint>("address");
    QTest::addColumn<int>("extension"); // -1: none given
    QTest::addColumn<int>("byteOrder");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("phyOf10");

    // With NO_COMPU_METHOD raw and physical are equal: 10 stays 10 and the limits stay 0 and 255.
    // The 1 and 0.5 before the limits must not be taken for them.
    QTest::newRow("defaults, no conversion")
        << QByteArray("/begin MEASUREMENT m \"\" UBYTE NO_COMPU_METHOD 1 0.5 0 255 /end MEASUREMENT")
        << int(A2L_UBYTE) << 1 << 0u << -1 << 0 << 0.0 << 255.0 << 10.0;
    // The limits are given raw and come back physical: 2 * -100 + 3 = -197 and 2 * 100 + 3 = 203.
    // The nested blocks hold words of their own, which must not disturb the measurement or raise a
    // message.
    QTest::newRow("all keywords, nested blocks")
        << QByteArray("/begin MEASUREMENT m \"long\" SWORD CM_LIN 0 0 -100 100\n"
                      "ECU_ADDRESS 0xD0001234 ECU_ADDRESS_EXTENSION 3 BYTE_ORDER MSB_FIRST ARRAY_SIZE 4\n"
                      "FORMAT \"%5.1\" BIT_MASK 0xFF DISPLAY_IDENTIFIER m_disp\n"
                      "/begin IF_DATA XCP /begin DAQ_EVENT FIXED_EVENT_LIST EVENT 1 /end DAQ_EVENT /end IF_DATA\n"
                      "/begin VIRTUAL a b /end VIRTUAL /begin FUNCTION_LIST f /end FUNCTION_LIST\n"
                      "/end MEASUREMENT")
        << int(A2L_SWORD) << 4 << 0xD0001234u << 3 << int(A2L_MSB_FIRST) << -197.0 << 203.0 << 23.0;
    // A raw limit of 0 must still go through the conversion: 0 gives 3 and 1 gives 5. Treating 0
    // as "no limit" would break this row.
    QTest::newRow("lower limit 0 through LINEAR")
        << QByteArray("/begin MEASUREMENT m \"\" FLOAT32_IEEE CM_LIN 0 0 0 1 /end MEASUREMENT")
        << int(A2L_FLOAT32_IEEE) << 1 << 0u << -1 << 0 << 3.0 << 5.0 << 23.0;
}

void TestA2lMeasurement::measurement()
{
    QFETCH(QByteArray, block);
    QFETCH(int, type);
    QFETCH(int, arraySize);
    QFETCH(uint, address);
    QFETCH(int, extension);
    QFETCH(int, byteOrder);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(double, phyOf10);

    A2lTestReader r;
    // linear is prepended even for rows that do not refer to it; an unused conversion raises no
    // message.
    QCOMPARE(r.readText(A2lTestReader::inModule(linear + block)), 0);
    QCOMPARE(r.messages, QStringList());
    const A2lMeasurement m = r.parser.findMeasurement(QStringLiteral("m"));
    QVERIFY(m.isValid());
    QCOMPARE(int(m.datatype()), type);
    QCOMPARE(int(m.arraySize()), arraySize);
    QCOMPARE(m.ecuAddress(), address);
    QCOMPARE(m.hasEcuAddressExtension(), extension >= 0);
    // The value is compared only when the row gives one; for -1 the flag checked above is the
    // whole expectation.
    if (extension >= 0)
        QCOMPARE(int(m.ecuAddressExtension()), extension);
    QCOMPARE(int(m.byteorder()), byteOrder);
    QCOMPARE(m.lowerLimit(), lower);
    QCOMPARE(m.upperLimit(), upper);
    QCOMPARE(m.raw2phy(10), phyOf10);
    QCOMPARE(r.parser.measurements().size(), 1);
}

void TestA2lMeasurement::measurementMessages_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("messages");

    // References are resolved after the text is read, so the warning carries a position past the
    // block (7, with the block on 4), and an unresolved name leaves the result at 0.
    QTest::newRow("unknown conversion")
        << QByteArray("/begin MEASUREMENT m \"\" UBYTE CM_X 1 0 0 255 /end MEASUREMENT") << 0
        << QStringList{QStringLiteral("W7: Unable to resolve conversion 'CM_X' in MEASUREMENT-object 'm'")};
    // The second m is reported where it stands, and a closing warning gives the count of
    // duplicates. The result is still 0.
    QTest::newRow("duplicate name")
        << QByteArray("/begin MEASUREMENT m \"\" UBYTE NO_COMPU_METHOD 1 0 0 255 /end MEASUREMENT\n"
                      "/begin MEASUREMENT m \"\" UWORD NO_COMPU_METHOD 1 0 0 255 /end MEASUREMENT")
        << 0
        << QStringList{QStringLiteral("E5: m measurement is already defined in module M"),
                       QStringLiteral("W8: A2L has 1 duplicated symbol definitions")};
    // Unlike the two rows above, a wrong token here ends the read with -1. Texts are compared word
    // for word, so a change to the parser's wording must be repeated here.
    QTest::newRow("VIRTUAL without identifier")
        << QByteArray("/begin MEASUREMENT m \"\" UBYTE NO_COMPU_METHOD 1 0 0 255 /begin VIRTUAL 12 /end VIRTUAL "
                      "/end MEASUREMENT")
        << -1
        << QStringList{QStringLiteral("E4: Unexpected format \"12\" - indentifier expected"),
                       QStringLiteral("E4: Parsing A2L failed due to an semantic error")};
    QTest::newRow("bad data type")
        << QByteArray("/begin MEASUREMENT m \"\" BYTE NO_COMPU_METHOD 1 0 0 255 /end MEASUREMENT") << -1
        << QStringList{QStringLiteral("E4: Unexpected format \"BYTE\""),
                       QStringLiteral("E4: Reading fixed part of object \"MEASUREMENT\" failed"),
                       QStringLiteral("E4: Parsing A2L failed due to an semantic error")};
}

void TestA2lMeasurement::measurementMessages()
{
    QFETCH(QByteArray, body);
    QFETCH(int, result);
    QFETCH(QStringList, messages);

    A2lTestReader r;
    QCOMPARE(r.readText(A2lTestReader::inModule(body)), result);
    QCOMPARE(r.messages, messages);
    // The object is looked up only after a successful read. A new row with result 0 must therefore
    // declare its first m as UBYTE.
    if (result == 0)
        QCOMPARE(r.parser.findMeasurement(QStringLiteral("m")).datatype(), A2L_UBYTE); // the first stays
}

// Axis points read through the layout's AXIS_PTS_X record from a segment in
// MSB_FIRST order holding FF FE 00 0A ... at 0x1000.
void TestA2lMeasurement::axisPointsFromImage_data()
{
    QTest::addColumn<QByteArray>("layoutType");
    QTest::addColumn<uint>("address");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("value");

    // FF FE with the high byte first is 0xFFFE, which is -2 as a signed word. Index 1 starts two
    // bytes on, at 00 0A, which is 10.
    QTest::newRow("SWORD 0") << QByteArray("SWORD") << 0x1000u << 0 << true << int(A2L_SWORD) << -2.0;
    QTest::newRow("SWORD 1") << QByteArray("SWORD") << 0x1000u << 1 << true << int(A2L_SWORD) << 10.0;
    // Without raw the same 10 goes through CM_LIN, 2 * 10 + 3 = 23, and the type becomes FLOAT64.
    QTest::newRow("SWORD 1 physical") << QByteArray("SWORD") << 0x1000u << 1 << false << int(A2L_FLOAT64_IEEE)
                                      << 23.0;
    // Index 1 starts at 0x1008, the second half of the written bytes. QCOMPARE on doubles allows a
    // small relative difference, so this row is mainly about the step width and byte order.
    QTest::newRow("A_UINT64 advances 8 bytes")
        << QByteArray("A_UINT64") << 0x1000u << 1 << true << int(A2L_A_UINT64) << double(0x0102030405060708ull);
    // The segment covers 0x1000 to 0x10FF, so a word at 0x10FE just fits. The test does not write
    // there; 0x5555 is the fill of an untouched image.
    QTest::newRow("last word of the segment") << QByteArray("UWORD") << 0x10FEu << 0 << true << int(A2L_UWORD)
                                              << double(0x5555);
    QTest::newRow("past the segment end reads SLONG 0")
        << QByteArray("UWORD") << 0x10FEu << 1 << true << int(A2L_SLONG) << 0.0;
    // Four bytes from 0x10FE would end at 0x1101. The two that lie inside are not used; the result
    // is the same SLONG 0 as for a point wholly outside.
    QTest::newRow("straddling the segment end reads SLONG 0")
        << QByteArray("ULONG") << 0x10FEu << 0 << true << int(A2L_SLONG) << 0.0;
}

void TestA2lMeasurement::axisPointsFromImage()
{
    QFETCH(QByteArray, layoutType);
    QFETCH(uint, address);
    QFETCH(int, index);
    QFETCH(bool, raw);
    QFETCH(int, type);
    QFETCH(double, value);

    // The axis has no BYTE_ORDER of its own, so the order can come only from MOD_COMMON. The
    // address is written in decimal, while the segment is given in hex.
    const QByteArray body = linear
        + "/begin MOD_COMMON \"\" BYTE_ORDER MSB_FIRST /end MOD_COMMON\n"
          "/begin MEMORY_SEGMENT Seg \"\" DATA FLASH INTERN 0x1000 0x100 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n"
          "/begin RECORD_LAYOUT RL AXIS_PTS_X 1 " + layoutType + " INDEX_INCR DIRECT /end RECORD_LAYOUT\n"
          "/begin AXIS_PTS ax \"\" " + QByteArray::number(address) + " NO_INPUT_QUANTITY RL 0 CM_LIN 4 0 100"
          " /end AXIS_PTS";
    A2lTestReader r;
    QCOMPARE(r.readText(A2lTestReader::inModule(body)), 0);
    QCOMPARE(r.messages, QStringList());

    const A2lAxisPts ax = r.parser.findAxisPoint(QStringLiteral("ax"));
    QVERIFY(ax.isValid());
    QVERIFY(ax.memSegment());
    const unsigned char bytes[] = {0xFF, 0xFE, 0x00, 0x0A, 0x05, 0x06, 0x07, 0x08,
                                   0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    // The image must be filled before data() is called, because reading the description supplies
    // no bytes. The write always starts at 0x1000, whatever address the row reads.
    QVERIFY(ax.memSegment()->writeDataToAddress(0x1000, sizeof bytes, bytes));
    const A2lVariant v = ax.data(index, raw);
    QCOMPARE(int(v.type()), type);
    QCOMPARE(v.toDouble(), value);
}

void TestA2lMeasurement::axisPtsBlock()
{
    // The block mixes good keywords with a bad deposit word, an unexpected keyword and a missing
    // layout. The read must get past them and still return 0.
    const QByteArray body = linear
        + "/begin AXIS_PTS ax \"axis\" 0x12345 speed RL_MISSING 0.5 CM_LIN 8 -10 10\n"
          "EXTENDED_LIMITS -20 20 ECU_ADDRESS_EXTENSION 2 DEPOSIT SPREAD BYTE_ORDER MSB_LAST FORMAT \"%4.1\"\n"
          "SYMBOL_LINK \"sym\" -4 /begin FORMULA \"X1*2\" FORMULA_INV \"X1/2\" /end FORMULA\n"
          "/begin IF_DATA ETK KP_BLOB 1 /end IF_DATA READ_ONLY\n"
          "/end AXIS_PTS";
    A2lTestReader r;
    QCOMPARE(r.readText(A2lTestReader::inModule(body)), 0);
    // The extra parentheses keep the commas inside the braces from being taken as macro arguments
    // of QCOMPARE.
    QCOMPARE(r.messages, (QStringList{QStringLiteral("E6: Unexpected token \"SPREAD\""),
                                      QStringLiteral("E8: Unexpected token \"READ_ONLY\""),
                                      QStringLiteral("W12: Unable to resolve recoordlayout 'RL_MISSING' in "
                                                     "AXIS_PTS-object 'ax'")}));
    const A2lAxisPts ax = r.parser.findAxisPoint(QStringLiteral("ax"));
    QCOMPARE(ax.longIdentifier(), QStringLiteral("axis"));
    QCOMPARE(ax.ecuAddress(), 0x12345u);
    QCOMPARE(ax.inputQuantity(), QStringLiteral("speed"));
    QCOMPARE(int(ax.MaxAxisPoints()), 8);
    QCOMPARE(ax.maxDiff(), 0.5);
    QVERIFY(ax.hasExtendedLimits());
    // The extended limit comes back as written, 20, although CM_LIN is resolved; converted it
    // would be 43. The limits of a measurement, by contrast, are returned converted.
    QCOMPARE(ax.extendedUpperLimit(), 20.0);
    QCOMPARE(int(ax.ecuAddressExtension()), 2);
    // The rejected word SPREAD leaves the deposit at NONE. The BYTE_ORDER right after it still
    // takes effect, so the read resumes at the next keyword.
    QCOMPARE(ax.deposit(), A2L_DEPOSIT_NONE);
    QCOMPARE(ax.byteOrder(), A2L_MSB_LAST);
    QCOMPARE(ax.format().precision(), 1);
    QCOMPARE(ax.symbolLinkOffset(), qint16(-4));
    QVERIFY(ax.conversion().isValid());
    // No declared segment holds the address: the module made a page for it.
    QVERIFY(ax.memSegment());
    // The page is 0x1000 bytes long and aligned to its size: 0x12345 rounds down to 0x12000, and
    // the page ends at 0x13000.
    QCOMPARE(ax.memSegment()->name(), QStringLiteral("Memory_00012000_00013000"));
    // Without a layout there is no AXIS_PTS_X type: the point reads SLONG 0.
    QCOMPARE(ax.data(0, true).type(), A2L_SLONG);
}

// The main function runs on QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestA2lMeasurement)
#include "tst_a2lmeasurement.moc"
