// Tests of A2lMeasurement and A2lAxisPts: MEASUREMENT and AXIS_PTS blocks read
// through A2lParser, their resolved conversions, and axis points read out of
// a memory image in the segment's byte order.
#include "a2laxispts.h"
#include "a2lmeasurement.h"
#include "a2lmemsegment.h"
#include "a2lmodule.h"
#include "a2lparser.h"

#include "a2ltestreader.h"

#include <QtTest/QtTest>

class tst_A2lMeasurement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void readsMeasurementKeywords();
    void measurementDefaults();
    void measurementConversion_data();
    void measurementConversion();

    void readsAxisPoints_data();
    void readsAxisPoints();
    void axisPointText();
    void axisPointsWithoutReferences();

    void blockMessages_data();
    void blockMessages();

private:
    A2lTestReader m_reader; // measurements.a2l
};

void tst_A2lMeasurement::initTestCase()
{
    QCOMPARE(m_reader.readDataFile(QStringLiteral("measurements.a2l")), 0);
    QCOMPARE(m_reader.messages, QStringList());

    QSharedPointer<A2lMemSegment> axes = m_reader.parser.getDefaultModule()->getMemorySegments().value("Axes");
    QVERIFY(axes);
    QCOMPARE(axes->byteOrder(), A2L_MSB_FIRST);
    // A_Sword: -2, 10, 0x1234, 0 (big-endian SWORD).
    const unsigned char sword[] = {0xFF, 0xFE, 0x00, 0x0A, 0x12, 0x34, 0x00, 0x00};
    QVERIFY(axes->writeDataToAddress(0x1000, sizeof sword, sword));
    // A_U64: a 2-byte count, then 50, 1234 and 2^40 + 1 as big-endian A_UINT64.
    const unsigned char u64[] = {0x00, 0x03,                                     //
                                 0, 0, 0, 0, 0, 0, 0x00, 0x32,                   //
                                 0, 0, 0, 0, 0, 0, 0x04, 0xD2,                   //
                                 0, 0, 0x01, 0, 0, 0, 0, 0x01};
    QVERIFY(axes->writeDataToAddress(0x1010, sizeof u64, u64));
    // A_Edge: the last four bytes of the segment.
    const unsigned char edge[] = {0x00, 0x07, 0x00, 0x09};
    QVERIFY(axes->writeDataToAddress(0x10FC, sizeof edge, edge));
}

void tst_A2lMeasurement::readsMeasurementKeywords()
{
    const A2lMeasurement m = m_reader.parser.findMeasurement("M_Full");
    QVERIFY(m.isValid());
    QCOMPARE(m.name(), QString("M_Full"));
    QCOMPARE(m.longIdentifier(), QString("all keywords"));
    QCOMPARE(m.datatype(), A2L_UWORD);
    QCOMPARE(m.resolution(), quint16(1));
    QCOMPARE(m.accuracy(), 0.5);
    // The ECU_ADDRESS inside IF_DATA belongs to the XCP section, not to the measurement.
    QCOMPARE(m.ecuAddress(), 0x80001234u);
    QCOMPARE(m.ecuAddressExtension(), quint16(3));
    QVERIFY(m.hasEcuAddressExtension());
    QCOMPARE(m.byteorder(), A2L_MSB_LAST);
    QCOMPARE(m.arraySize(), quint16(4));

    QStringList names;
    for (const A2lMeasurement& each : m_reader.parser.measurements())
        names << each.name();
    QCOMPARE(names, QStringList({"M_Full", "M_NoCompu", "M_Plain"}));
    QCOMPARE(m_reader.parser.getMeasurementMap().value("M_Plain").datatype(), A2L_SLONG);
    QVERIFY(!m_reader.parser.findMeasurement("M_Missing").isValid());
}

void tst_A2lMeasurement::measurementDefaults()
{
    const A2lMeasurement m = m_reader.parser.findMeasurement("M_Plain");
    QCOMPARE(m.arraySize(), quint16(1));
    QCOMPARE(m.ecuAddress(), 0u);
    QCOMPARE(m.ecuAddressExtension(), quint16(0));
    QVERIFY(!m.hasEcuAddressExtension());
    QCOMPARE(m.byteorder(), A2L_ENDIAN_NONE);

    const A2lMeasurement none;
    QVERIFY(!none.isValid());
    QCOMPARE(none.raw2phy(4.0), 4.0);
}

void tst_A2lMeasurement::measurementConversion_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("conversion");
    QTest::addColumn<double>("raw");
    QTest::addColumn<double>("phys");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");

    // Limits 0 .. 1000 through 2x + 3.
    QTest::newRow("linear") << "M_Full" << "CM_Lin" << 5.0 << 13.0 << 3.0 << 2003.0;
    QTest::newRow("rational") << "M_Plain" << "CM_Tenth" << 50.0 << 5.0 << -10.0 << 10.0;
    QTest::newRow("no conversion") << "M_NoCompu" << "" << 7.25 << 7.25 << -1.5 << 2.5;
}

void tst_A2lMeasurement::measurementConversion()
{
    QFETCH(QString, name);
    QFETCH(QString, conversion);
    QFETCH(double, raw);
    QFETCH(double, phys);
    QFETCH(double, lower);
    QFETCH(double, upper);

    const A2lMeasurement m = m_reader.parser.findMeasurement(name);
    QCOMPARE(m.conversionRef().name(), conversion);
    QCOMPARE(m.conversionRef().isValid(), !conversion.isEmpty());
    QCOMPARE(m.raw2phy(raw), phys);
    QCOMPARE(m.lowerLimit(), lower);
    QCOMPARE(m.upperLimit(), upper);
}

void tst_A2lMeasurement::readsAxisPoints_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("rawType");
    QTest::addColumn<double>("raw");
    QTest::addColumn<double>("phys");

    QTest::newRow("SWORD, big-endian FF FE") << "A_Sword" << 0 << int(A2L_SWORD) << -2.0 << -2.0;
    QTest::newRow("SWORD, big-endian 00 0A") << "A_Sword" << 1 << int(A2L_SWORD) << 10.0 << 10.0;
    QTest::newRow("SWORD, third point") << "A_Sword" << 2 << int(A2L_SWORD) << 4660.0 << 4660.0;
    // Points start after the 2-byte count and advance 8 bytes; physical = raw / 10.
    QTest::newRow("A_UINT64, first point") << "A_U64" << 0 << int(A2L_A_UINT64) << 50.0 << 5.0;
    QTest::newRow("A_UINT64, second point") << "A_U64" << 1 << int(A2L_A_UINT64) << 1234.0 << 123.4;
    QTest::newRow("A_UINT64, all 8 bytes") << "A_U64" << 2 << int(A2L_A_UINT64) << 1099511627777.0
                                           << 109951162777.7;
    QTest::newRow("last point inside the segment") << "A_Edge" << 1 << int(A2L_SWORD) << 9.0 << 21.0;
    // 0x1100 lies outside the declared segment: not read, SLONG 0.
    QTest::newRow("point beyond the segment") << "A_Edge" << 2 << int(A2L_SLONG) << 0.0 << 3.0;
    QTest::newRow("layout without AXIS_PTS_X") << "A_NoRecord" << 0 << int(A2L_SLONG) << 0.0 << 0.0;
}

void tst_A2lMeasurement::readsAxisPoints()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(int, rawType);
    QFETCH(double, raw);
    QFETCH(double, phys);

    const A2lAxisPts axis = m_reader.parser.findAxisPoint(name);
    QVERIFY(axis.isValid());
    const A2lVariant rawValue = axis.data(index, true);
    QCOMPARE(int(rawValue.type()), rawType);
    QCOMPARE(rawValue.toDouble(), raw);
    const A2lVariant physValue = axis.data(index, false);
    QCOMPARE(physValue.type(), A2L_FLOAT64_IEEE);
    QCOMPARE(physValue.toDouble(), phys);
}

void tst_A2lMeasurement::axisPointText()
{
    const A2lAxisPts axis = m_reader.parser.findAxisPoint("A_U64");
    QCOMPARE(axis.MaxAxisPoints(), quint16(3));
    QCOMPARE(axis.deposit(), A2L_DIFFERENCE);
    QCOMPARE(axis.byteOrder(), A2L_MSB_LAST);
    QCOMPARE(axis.format().precision(), 3);
    QCOMPARE(axis.memSegment()->name(), QString("Axes"));
    // CM_Tenth's format "%5.2".
    QCOMPARE(axis.dataAsStr(1), QString("123.40"));
    // Without a conversion: general format, 6 digits.
    QCOMPARE(m_reader.parser.findAxisPoint("A_Sword").dataAsStr(2), QString("4660"));
}

void tst_A2lMeasurement::axisPointsWithoutReferences()
{
    A2lTestReader reader;
    QCOMPARE(reader.readText(A2lTestReader::inModule(
                 "/begin AXIS_PTS A \"\" 0x2000 N RL_Missing 0 CM_Missing 2 0 1\n/end AXIS_PTS")),
             0);
    QCOMPARE(reader.messages,
             QStringList({"W8: Unable to resolve conversion 'CM_Missing' in AXIS_PTS-object 'A'",
                          "W8: Unable to resolve recoordlayout 'RL_Missing' in AXIS_PTS-object 'A'"}));
    const A2lAxisPts axis = reader.parser.findAxisPoint("A");
    // The page made for the address; the layout has no points record.
    QCOMPARE(axis.memSegment()->name(), QString("Memory_00002000_00003000"));
    QCOMPARE(axis.data(0, true).type(), A2L_SLONG);
    QCOMPARE(axis.data(0, false).toDouble(), 0.0);

    const A2lAxisPts none;
    QCOMPARE(none.data(1, true).type(), A2L_SLONG);
    QCOMPARE(none.MaxAxisPoints(), quint16(0));
}

void tst_A2lMeasurement::blockMessages_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("unknown measurement conversion")
        << QByteArray("/begin MEASUREMENT M \"\" UBYTE CM_X 0 0 0 1\n/end MEASUREMENT") << 0
        << QStringList({"W8: Unable to resolve conversion 'CM_X' in MEASUREMENT-object 'M'"});
    QTest::newRow("NO_COMPU_METHOD is no reference")
        << QByteArray("/begin MEASUREMENT M \"\" UBYTE NO_COMPU_METHOD 0 0 0 1\n/end MEASUREMENT") << 0
        << QStringList();
    QTest::newRow("VIRTUAL needs an identifier")
        << QByteArray("/begin MEASUREMENT M \"\" UBYTE NO_COMPU_METHOD 0 0 0 1\n/begin VIRTUAL \"x\"\n"
                      "/end VIRTUAL\n/end MEASUREMENT")
        << -1
        << QStringList({"E5: Unexpected format \"x\" - indentifier expected",
                        "E5: Parsing A2L failed due to an semantic error"});
    QTest::newRow("bad ECU_ADDRESS")
        << QByteArray("/begin MEASUREMENT M \"\" UBYTE NO_COMPU_METHOD 0 0 0 1\nECU_ADDRESS high\n"
                      "/end MEASUREMENT")
        << -1
        << QStringList({"E5: Unexpected format \"high\" - ulong integer value expected",
                        "E5: Reading variable part object failed",
                        "E5: Parsing A2L failed due to an semantic error"});
    QTest::newRow("duplicate measurement")
        << QByteArray("/begin MEASUREMENT M \"\" UBYTE NO_COMPU_METHOD 0 0 0 1\n/end MEASUREMENT\n"
                      "/begin MEASUREMENT M \"\" UWORD NO_COMPU_METHOD 0 0 0 1\n/end MEASUREMENT")
        << 0
        << QStringList({"E7: M measurement is already defined in module M",
                        "W10: A2L has 1 duplicated symbol definitions"});
    QTest::newRow("deposit word outside the two")
        << QByteArray("/begin AXIS_PTS A \"\" 0 N NO_LAYOUT 0 NO_COMPU_METHOD 2 0 1\nDEPOSIT SPREAD\n"
                      "/end AXIS_PTS")
        << 0
        << QStringList({"E5: Unexpected token \"SPREAD\"",
                        "W9: Unable to resolve recoordlayout 'NO_LAYOUT' in AXIS_PTS-object 'A'"});
    QTest::newRow("keyword the axis points do not read")
        << QByteArray("/begin AXIS_PTS A \"\" 0 N NO_LAYOUT 0 NO_FORMULA 2 0 1\nGUARD_RAILS\n"
                      "/end AXIS_PTS")
        << 0
        << QStringList({"E5: Unexpected token \"GUARD_RAILS\"",
                        "W9: Unable to resolve recoordlayout 'NO_LAYOUT' in AXIS_PTS-object 'A'"});
    QTest::newRow("FORMULA needs a string")
        << QByteArray("/begin AXIS_PTS A \"\" 0 N NO_LAYOUT 0 NO_FORMULA 2 0 1\n/begin FORMULA X1\n"
                      "/end FORMULA\n/end AXIS_PTS")
        << -1
        << QStringList({"E5: Unexpected format \"X1\" - string value expected",
                        "E5: Parsing A2L failed due to an semantic error"});
    QTest::newRow("bad axis points FORMAT")
        << QByteArray("/begin AXIS_PTS A \"\" 0 N NO_LAYOUT 0 NO_FORMULA 2 0 1\nFORMAT \"8.2\"\n"
                      "/end AXIS_PTS")
        << -1
        << QStringList({"E5: Invalid format string\"8.2\" - %n.n expected",
                        "E5: Reading variable part object failed",
                        "E5: Parsing A2L failed due to an semantic error"});
    QTest::newRow("duplicate axis points")
        << QByteArray("/begin AXIS_PTS A \"\" 0 N NO_LAYOUT 0 NO_FORMULA 2 0 1\n/end AXIS_PTS\n"
                      "/begin AXIS_PTS A \"\" 0 N NO_LAYOUT 0 NO_FORMULA 2 0 1\n/end AXIS_PTS")
        << 0
        << QStringList({"E7: A axis-point is already defined in module M",
                        "W10: A2L has 1 duplicated symbol definitions",
                        "W10: Unable to resolve recoordlayout 'NO_LAYOUT' in AXIS_PTS-object 'A'"});
}

void tst_A2lMeasurement::blockMessages()
{
    QFETCH(QByteArray, body);
    QFETCH(int, result);
    QFETCH(QStringList, messages);

    A2lTestReader reader;
    QCOMPARE(reader.readText(A2lTestReader::inModule(body)), result);
    QCOMPARE(reader.messages, messages);
}

QTEST_GUILESS_MAIN(tst_A2lMeasurement)
#include "tst_a2lmeasurement.moc"
