// Tests of A2lMeasurement and A2lAxisPts: MEASUREMENT and AXIS_PTS blocks read
// through A2lParser, their resolved references, and axis points read from
// the memory image through the record layout.
#include "a2laxispts.h"
#include "a2lmeasurement.h"
#include "a2lmemsegment.h"
#include "a2lparser.h"

#include "a2ltestreader.h"

#include <QtTest/QtTest>

class tst_A2lMeasurement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsMeasurement_data();
    void readsMeasurement();
    void warnsOnlyForUnresolvedNames();
    void readsAxisPointsFromImage_data();
    void readsAxisPointsFromImage();
    void physicalAxisPoints();
    void blockMessages_data();
    void blockMessages();

private:
    A2lTestReader m_reader; // measurements.a2l, with axis points in its image
    QStringList m_fixtureMessages;
};

void tst_A2lMeasurement::initTestCase()
{
    QCOMPARE(m_reader.readDataFile(QStringLiteral("measurements.a2l")), 0);
    m_fixtureMessages = m_reader.messages;

    QSharedPointer<A2lMemSegment> cal = m_reader.parser.findMemSegment(0x1000);
    QCOMPARE(cal->name(), QStringLiteral("Cal"));
    // MSB_FIRST (MOD_COMMON): A_Sword's points -2 and 10, A_U64's points
    // 0x0102030405060708 and 42 after the count byte, A_Edge's 7 and 8.
    const unsigned char sword[] = {0xFF, 0xFE, 0x00, 0x0A};
    const unsigned char u64[] = {0x02, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 42};
    const unsigned char edge[] = {0x00, 0x07, 0x00, 0x08};
    QVERIFY(cal->writeDataToAddress(0x1000, sizeof(sword), sword));
    QVERIFY(cal->writeDataToAddress(0x1008, sizeof(u64), u64));
    QVERIFY(cal->writeDataToAddress(0x101C, sizeof(edge), edge));
}

void tst_A2lMeasurement::readsMeasurement_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("dataType");
    QTest::addColumn<int>("arraySize");
    QTest::addColumn<uint>("address");
    QTest::addColumn<bool>("hasExtension");
    QTest::addColumn<int>("extension");
    QTest::addColumn<int>("byteOrder");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("phys10"); // raw2phy(10)

    QTest::newRow("defaults, NO_COMPU_METHOD") << "M_Plain" << int(A2L_UBYTE) << 1 << 0u << false << 0 << 0 << 0.0
                                               << 255.0 << 10.0;
    // Limits 0 and 100 through phys = 2 * raw + 3.
    QTest::newRow("every keyword") << "M_Full" << int(A2L_SWORD) << 4 << 0xD0001234u << true << 2
                                   << int(A2L_MSB_LAST) << 3.0 << 203.0 << 23.0;
    QTest::newRow("unknown conversion") << "M_Unknown" << int(A2L_ULONG) << 1 << 0u << false << 0 << 0 << -10.0
                                        << 10.0 << 10.0;
}

void tst_A2lMeasurement::readsMeasurement()
{
    QFETCH(QString, name);
    QFETCH(int, dataType);
    QFETCH(int, arraySize);
    QFETCH(uint, address);
    QFETCH(bool, hasExtension);
    QFETCH(int, extension);
    QFETCH(int, byteOrder);
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(double, phys10);

    const A2lMeasurement m = m_reader.parser.findMeasurement(name);
    QVERIFY(m.isValid());
    QCOMPARE(m.name(), name);
    QCOMPARE(int(m.datatype()), dataType);
    QCOMPARE(int(m.arraySize()), arraySize);
    QCOMPARE(m.ecuAddress(), address);
    QCOMPARE(m.hasEcuAddressExtension(), hasExtension);
    QCOMPARE(int(m.ecuAddressExtension()), extension);
    QCOMPARE(int(m.byteorder()), byteOrder);
    QCOMPARE(m.lowerLimit(), lower);
    QCOMPARE(m.upperLimit(), upper);
    QCOMPARE(m.raw2phy(10.0), phys10);
}

void tst_A2lMeasurement::warnsOnlyForUnresolvedNames()
{
    QCOMPARE(m_fixtureMessages,
             (QStringList{QStringLiteral("W61: Unable to resolve conversion 'CM_X' in MEASUREMENT-object 'M_Unknown'"),
                          QStringLiteral("W61: Unable to resolve recoordlayout 'RL_Missing' in "
                                         "AXIS_PTS-object 'A_NoLayout'")}));
    QCOMPARE(m_reader.parser.findMeasurement(QStringLiteral("M_Full")).conversionRef().name(),
             QStringLiteral("CM_Lin"));
    QVERIFY(!m_reader.parser.findMeasurement(QStringLiteral("M_Plain")).conversionRef().isValid());
    // Name order.
    QStringList names;
    for (const A2lMeasurement& m : m_reader.parser.measurements())
        names << m.name();
    QCOMPARE(names, (QStringList{"M_Full", "M_Plain", "M_Unknown"}));
    QCOMPARE(m_reader.parser.getMeasurementMap().keys(), names);
}

void tst_A2lMeasurement::readsAxisPointsFromImage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("raw");

    QTest::newRow("SWORD, MSB_FIRST") << "A_Sword" << 0 << int(A2L_SWORD) << -2.0;
    QTest::newRow("second point") << "A_Sword" << 1 << int(A2L_SWORD) << 10.0;
    QTest::newRow("8 bytes per point") << "A_U64" << 0 << int(A2L_A_UINT64) << double(0x0102030405060708ULL);
    QTest::newRow("8 bytes on") << "A_U64" << 1 << int(A2L_A_UINT64) << 42.0;
    QTest::newRow("last point in the segment") << "A_Edge" << 1 << int(A2L_SWORD) << 8.0;
    // 0x1020 lies past the segment: nothing is read.
    QTest::newRow("past the segment") << "A_Edge" << 2 << int(A2L_SLONG) << 0.0;
    QTest::newRow("before the object") << "A_Edge" << -1 << int(A2L_SLONG) << 0.0;
    QTest::newRow("layout without AXIS_PTS_X") << "A_NoAxis" << 0 << int(A2L_SLONG) << 0.0;
    QTest::newRow("layout not found") << "A_NoLayout" << 0 << int(A2L_SLONG) << 0.0;
}

void tst_A2lMeasurement::readsAxisPointsFromImage()
{
    QFETCH(QString, name);
    QFETCH(int, index);
    QFETCH(int, type);
    QFETCH(double, raw);

    const A2lAxisPts axis = m_reader.parser.findAxisPoint(name);
    QVERIFY(axis.isValid());
    const A2lVariant value = axis.data(index, true);
    QCOMPARE(int(value.type()), type);
    QCOMPARE(value.toDouble(), raw);
}

void tst_A2lMeasurement::physicalAxisPoints()
{
    const A2lAxisPts axis = m_reader.parser.findAxisPoint(QStringLiteral("A_Sword"));
    QCOMPARE(axis.MaxAxisPoints(), quint16(2));
    const A2lVariant phys = axis.data(0, false);
    QCOMPARE(int(phys.type()), int(A2L_FLOAT64_IEEE));
    QCOMPARE(phys.toDouble(), -1.0); // 2 * -2 + 3
    QCOMPARE(axis.dataAsStr(1), QStringLiteral("  23.0"));
    // Without a conversion the raw number.
    QCOMPARE(m_reader.parser.findAxisPoint(QStringLiteral("A_Edge")).data(0, false).toDouble(), 7.0);
}

void tst_A2lMeasurement::blockMessages_data()
{
    QTest::addColumn<QByteArray>("body"); // inside a module; its first line is line 4
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("messages");

    const QString failed = QStringLiteral("Parsing A2L failed due to an semantic error");
    const QByteArray axis = "/begin AXIS_PTS A \"\" 0x1000 NO_INPUT_QUANTITY RL 0 NO_COMPU_METHOD 2 0 1\n";
    const QString unresolvedLayout = QStringLiteral("Unable to resolve recoordlayout 'RL' in AXIS_PTS-object 'A'");
    QTest::newRow("deposit word") << axis + "DEPOSIT SPREAD\n/end AXIS_PTS" << 0
        << QStringList{QStringLiteral("E5: Unexpected token \"SPREAD\""), "W9: " + unresolvedLayout};
    QTest::newRow("keyword not read") << axis + "MONOTONY MON_INCREASE\n/end AXIS_PTS" << 0
        << QStringList{QStringLiteral("E5: Unexpected token \"MONOTONY\""),
                       QStringLiteral("E5: Unexpected token \"MON_INCREASE\""), "W9: " + unresolvedLayout};
    QTest::newRow("bad format") << axis + "FORMAT \"%x\"\n/end AXIS_PTS" << -1
        << QStringList{QStringLiteral("E5: Invalid format string\"%x\" - %n.n expected"),
                       QStringLiteral("E5: Reading variable part object failed"), "E5: " + failed};
    QTest::newRow("formula without string") << axis + "/begin FORMULA X1\n/end FORMULA\n/end AXIS_PTS" << -1
        << QStringList{QStringLiteral("E5: Unexpected format \"X1\" - string value expected"), "E5: " + failed};
    QTest::newRow("virtual without identifier")
        << QByteArray("/begin MEASUREMENT M \"\" UBYTE NO_COMPU_METHOD 0 0 0 1\n/begin VIRTUAL \"x\"\n/end VIRTUAL\n"
                      "/end MEASUREMENT")
        << -1 << QStringList{QStringLiteral("E5: Unexpected format \"x\" - indentifier expected"), "E5: " + failed};
    QTest::newRow("address is no number")
        << QByteArray("/begin MEASUREMENT M \"\" UBYTE NO_COMPU_METHOD 0 0 0 1\nECU_ADDRESS high\n/end MEASUREMENT")
        << -1
        << QStringList{QStringLiteral("E5: Unexpected format \"high\" - ulong integer value expected"),
                       QStringLiteral("E5: Reading variable part object failed"), "E5: " + failed};
    QTest::newRow("duplicate measurement")
        << QByteArray("/begin MEASUREMENT M \"\" UBYTE NO_COMPU_METHOD 0 0 0 1 /end MEASUREMENT\n"
                      "/begin MEASUREMENT M \"\" SWORD NO_COMPU_METHOD 0 0 0 1 /end MEASUREMENT")
        << 0
        << QStringList{QStringLiteral("E5: M measurement is already defined in module M"),
                       QStringLiteral("W8: A2L has 1 duplicated symbol definitions")};
}

void tst_A2lMeasurement::blockMessages()
{
    QFETCH(QByteArray, body);
    QFETCH(int, result);
    QFETCH(QStringList, messages);

    A2lTestReader reader;
    const int read = reader.readText(A2lTestReader::inModule(body));
    QCOMPARE(reader.messages, messages);
    QCOMPARE(read, result);
}

QTEST_GUILESS_MAIN(tst_A2lMeasurement)
#include "tst_a2lmeasurement.moc"
