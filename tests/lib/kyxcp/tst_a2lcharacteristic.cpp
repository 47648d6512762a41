// Tests of A2lCharacteristic and A2lAxisDescription: CHARACTERISTIC blocks read
// through A2lParser, element addressing, reads and writes of the memory image
// through conversions, axis points, the text rendering and the block messages.
#include "a2laxisdescription.h"
#include "a2lcharacteristic.h"
#include "a2lmemsegment.h"
#include "a2lmodule.h"
#include "a2lparser.h"

#include "a2ltestreader.h"

#include <QtTest/QtTest>

#include <cstdio>

typedef A2lCharacteristic::WriteDataInfo WriteInfo;

class tst_A2lCharacteristic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void readsKeywords();
    void readsThroughConversion();
    void elementAddress_data();
    void elementAddress();
    void writesBytesInSegmentOrder();
    void writesThroughConversion();
    void writesText_data();
    void writesText();
    void keepsElementsInsideTheSegment();
    void axisPoints_data();
    void axisPoints();
    void exportsText();

    void blockMessages_data();
    void blockMessages();

private:
    QByteArray image(unsigned address, int length) const;
    void setImage(unsigned address, const QByteArray& bytes);
    A2lCharacteristic get(const QString& name) const { return m_reader.parser.findCharacteristic(name); }

    A2lTestReader m_reader; // characteristics.a2l
    QSharedPointer<A2lMemSegment> m_cal;
};

QByteArray tst_A2lCharacteristic::image(unsigned address, int length) const
{
    QByteArray bytes(length, '\0');
    m_cal->readDataByAddress(address, length, reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
}

void tst_A2lCharacteristic::setImage(unsigned address, const QByteArray& bytes)
{
    QVERIFY(m_cal->writeDataToAddress(address, bytes.size(), reinterpret_cast<const unsigned char*>(bytes.data())));
}

void tst_A2lCharacteristic::initTestCase()
{
    QCOMPARE(m_reader.readDataFile(QStringLiteral("characteristics.a2l")), 0);
    QCOMPARE(m_reader.messages, QStringList());
    m_cal = m_reader.parser.getDefaultModule()->getMemorySegments().value("Cal");
    QVERIFY(m_cal);
    QCOMPARE(m_cal->byteOrder(), A2L_MSB_FIRST);

    setImage(0x4000, QByteArray::fromHex("1234"));
    setImage(0x4010, QByteArray::fromHex("0005"));
    // C_Curve: 8 SWORD axis points 0, 10 .. 70, then the UBYTE values 1 .. 8.
    setImage(0x4020, QByteArray::fromHex("0000000a0014001e00280032003c0046"));
    setImage(0x4030, QByteArray::fromHex("0102030405060708"));
    // A_Com: 0, 20, 40, 60.
    setImage(0x4300, QByteArray::fromHex("000000140028003c"));
    // C_MapStd: X points 1 2 3, Y points 7 8.
    setImage(0x40C0, QByteArray::fromHex("0102030708"));
    setImage(0x4140, QByteArray("Hello"));
}

void tst_A2lCharacteristic::readsKeywords()
{
    const A2lCharacteristic c = get("C_Value");
    QVERIFY(c.isValid());
    QCOMPARE(c.type(), A2lCharacteristic::VALUE);
    QCOMPARE(c.longIdentifier(), QString("a single value"));
    QCOMPARE(c.address(), 0x4000u);
    QCOMPARE(c.addressExtension(), quint16(2));
    QVERIFY(c.hasAddressExtension());
    QCOMPARE(c.number(), 1);
    QVERIFY(c.readOnly());
    QCOMPARE(c.format().width(), 7);
    QCOMPARE(c.matrixDimX(), 1u);
    QCOMPARE(c.physUnit(), QString("rpm"));
    QCOMPARE(c.deposit().name(), QString("RL_UWord"));
    QCOMPARE(c.unit(), QString("NO_COMPU_METHOD"));
    QCOMPARE(get("C_Phys").unit(), QString("km/h"));

    // 120 characters with dots at 30, 60 and 100: one break after the dot at
    // 60; the next search starts at 111.
    QCOMPARE(get("C_Phys").longIdentifier(),
             QString("012345678901234567890123456789.12345678901234567890123456789.\r\n"
                     "123456789012345678901234567890123456789.1234567890123456789"));

    const A2lAxisDescription& axis = get("C_Curve").XAxis();
    QCOMPARE(axis.kind(), qint32(A2lAxisDescription::STD_AXIS));
    QCOMPARE(axis.inputQuantity(), QString("N_Speed"));
    QCOMPARE(axis.conversion().name(), QString("CM_Half"));
    QVERIFY(axis.hasExtendedLimits());
    QCOMPARE(axis.extendedUpperLimit(), 200.0);
    QCOMPARE(axis.deposit(), A2L_ABSOLUTE);
    QCOMPARE(axis.byteOrder(), A2L_MSB_FIRST);
    QCOMPARE(axis.format().precision(), 1);
    QVERIFY(axis.readOnly());
    QCOMPARE(axis.monotony(), QString("MON_INCREASE"));
    QCOMPARE(get("C_MapRow").YAxis().axisIndex(), 1);

    QStringList names;
    for (const A2lCharacteristic& each : m_reader.parser.characteristics())
        names << each.name();
    QCOMPARE(names.first(), QString("C_Ascii"));
    QCOMPARE(names.size(), 15);
    QVERIFY(!get("C_Missing").isValid());
    // No axis descriptions: an empty one.
    QCOMPARE(get("C_Value").XAxis().size(), quint16(0));
}

void tst_A2lCharacteristic::readsThroughConversion()
{
    const A2lCharacteristic value = get("C_Value");
    // Bytes 12 34 in a big-endian segment; the characteristic's own BYTE_ORDER
    // MSB_LAST plays no part.
    QCOMPARE(value.readData(0, true).type(), A2L_UWORD);
    QCOMPARE(value.readData(0, true).uword(), quint16(0x1234));
    // Without a conversion the raw value, formatted by FORMAT "%7.0".
    QCOMPARE(value.readData(0, false).type(), A2L_UWORD);
    QCOMPARE(value.readDataAsStr(0), QString("   4660"));

    const A2lCharacteristic phys = get("C_Phys");
    QCOMPARE(phys.readData(0, true).uword(), quint16(5));
    QCOMPARE(phys.readData(0, false).type(), A2L_FLOAT64_IEEE);
    QCOMPARE(phys.readData(0, false).toDouble(), 13.0);
    QCOMPARE(phys.readDataAsStr(0), QString("  13.0"));

    // Element 3 of the curve at address + 16 + 3.
    QCOMPARE(get("C_Curve").readData(3, true).ubyte(), quint8(4));
    QCOMPARE(get("C_Curve").readData(3, false).toDouble(), 11.0);

    // No FNC_VALUES record.
    QCOMPARE(get("C_NoValues").readData(0, true).type(), A2L_SLONG);
    QCOMPARE(get("C_NoValues").readData(0, false).toDouble(), 0.0);
}

void tst_A2lCharacteristic::elementAddress_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("indexes");
    QTest::addColumn<unsigned>("x");
    QTest::addColumn<unsigned>("y");
    QTest::addColumn<unsigned>("z");
    QTest::addColumn<int>("offset"); // from the characteristic's address; -1: not written

    QTest::newRow("curve element after 16 axis bytes") << "C_Curve" << 1 << 3u << 0u << 0u << 19;
    QTest::newRow("map ROW_DIR x + y * nX") << "C_MapRow" << 2 << 1u << 2u << 0u << 9;
    QTest::newRow("map COLUMN_DIR y + x * nY") << "C_MapColumn" << 2 << 1u << 2u << 0u << 5;
    QTest::newRow("COLUMN_DIR with one axis") << "C_MapOneAxis" << 2 << 1u << 2u << 0u << 9;
    QTest::newRow("SWORD values after the axes") << "C_MapStd" << 2 << 1u << 1u << 0u << 5 + 4 * 2;
    QTest::newRow("VAL_BLK COLUMN_DIR three indexes") << "C_Block" << 3 << 1u << 2u << 0u << 5;
    QTest::newRow("VAL_BLK ROW_DIR three indexes") << "C_BlockRow" << 3 << 1u << 1u << 0u << 3;
    QTest::newRow("VAL_BLK one index") << "C_Block" << 1 << 4u << 0u << 0u << 4;
    QTest::newRow("CUBOID is not written with three indexes") << "C_Cuboid" << 3 << 1u << 2u << 0u << -1;
    QTest::newRow("page made for the address") << "C_Page" << 1 << 0u << 0u << 0u << 0;
}

void tst_A2lCharacteristic::elementAddress()
{
    QFETCH(QString, name);
    QFETCH(int, indexes);
    QFETCH(unsigned, x);
    QFETCH(unsigned, y);
    QFETCH(unsigned, z);
    QFETCH(int, offset);

    const A2lCharacteristic c = get(name);
    WriteInfo info;
    info.address = 0xDEADBEEF;
    // Physical 41 is raw 19 through C_Curve's 2x + 3, raw 41 elsewhere.
    const A2lVariant value(41.0);
    if (indexes == 1)
        c.writeData(value, x, info);
    else if (indexes == 2)
        c.writeData(value, x, y, info);
    else
        c.writeData(value, x, y, z, info);

    if (offset < 0) {
        QCOMPARE(info.address, 0xDEADBEEFu);
        QVERIFY(info.data.isEmpty());
        QCOMPARE(c.readData(x, y, z, true).toDouble(), 0x55 * 1.0); // the image is still 0x55
        return;
    }
    QCOMPARE(info.address, c.address() + unsigned(offset));
    QCOMPARE(info.data.size(), int(A2lCharacteristic::dataSize(c.deposit().getRecoord(A2lRecordLayout::FNC_VALUES).dataType)));
    const A2lVariant back = indexes == 1 ? c.readData(x, false) : indexes == 2 ? c.readData(x, y, false)
                                                                              : c.readData(x, y, z, false);
    QCOMPARE(back.toDouble(), 41.0);
}

void tst_A2lCharacteristic::writesBytesInSegmentOrder()
{
    const A2lCharacteristic value = get("C_Value");
    const A2lCharacteristic copy = value;
    WriteInfo info;
    value.writeData(A2lVariant(quint16(0xABCD)), 0, info);
    QCOMPARE(info.addressExtension, 2u);
    QCOMPARE(info.address, 0x4000u);
    QCOMPARE(info.data, QByteArray::fromHex("abcd"));
    QCOMPARE(image(0x4000, 2), QByteArray::fromHex("abcd"));
    // Every copy sees the image.
    QCOMPARE(copy.readData(0, true).uword(), quint16(0xABCD));
    value.writeData(A2lVariant(quint16(0x1234)), 0, info);
    QCOMPARE(info.data, QByteArray::fromHex("1234"));
}

void tst_A2lCharacteristic::writesThroughConversion()
{
    const A2lCharacteristic phys = get("C_Phys");
    WriteInfo info;
    // phy2raw(20) = 8.5 in UWORD is 8.
    phys.writeData(A2lVariant(20.0), 0, info);
    QCOMPARE(info.addressExtension, 0u);
    QCOMPARE(info.address, 0x4010u);
    QCOMPARE(info.data, QByteArray::fromHex("0008"));
    QCOMPARE(phys.readData(0, false).toDouble(), 19.0);
    phys.writeData(A2lVariant(13.0), 0, info);
    QCOMPARE(info.data, QByteArray::fromHex("0005"));
}

void tst_A2lCharacteristic::writesText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("bytes");

    // C_Phys holds raw 5, shown "  13.0" (2x + 3, "%6.1").
    QTest::newRow("a number") << "15" << true << "  15.0" << QByteArray::fromHex("0006");
    QTest::newRow("comma as decimal point") << "17,0" << true << "  17.0" << QByteArray::fromHex("0007");
    QTest::newRow("the current text with a comma") << "  13,0" << false << "  13.0" << QByteArray::fromHex("0005");
    QTest::newRow("not a number") << "fast" << false << "  13.0" << QByteArray::fromHex("0005");
    QTest::newRow("empty") << "" << false << "  13.0" << QByteArray::fromHex("0005");
}

void tst_A2lCharacteristic::writesText()
{
    QFETCH(QString, text);
    QFETCH(bool, written);
    QFETCH(QString, shown);
    QFETCH(QByteArray, bytes);

    const A2lCharacteristic phys = get("C_Phys");
    setImage(0x4010, QByteArray::fromHex("0005"));
    WriteInfo info;
    info.address = 0xDEADBEEF;
    phys.writeDataStr(text, 0, info);
    QCOMPARE(text, shown);
    QCOMPARE(image(0x4010, 2), bytes);
    QCOMPARE(info.address, written ? 0x4010u : 0xDEADBEEFu);
    QCOMPARE(info.data, written ? bytes : QByteArray());
    setImage(0x4010, QByteArray::fromHex("0005"));
}

void tst_A2lCharacteristic::keepsElementsInsideTheSegment()
{
    // C_Edge's UWORD would take the segment's last byte and the one after it.
    const A2lCharacteristic edge = get("C_Edge");
    setImage(0x43FF, QByteArray::fromHex("77"));
    QCOMPARE(edge.readData(0, true).type(), A2L_SLONG);
    QCOMPARE(edge.readData(0, true).slong(), 0);
    WriteInfo info;
    info.address = 0xDEADBEEF;
    edge.writeData(A2lVariant(quint16(0x1111)), 0, info);
    QCOMPARE(info.address, 0xDEADBEEFu);
    QCOMPARE(image(0x43FF, 1), QByteArray::fromHex("77"));

    // An index far beyond the block.
    const A2lCharacteristic block = get("C_Block");
    QCOMPARE(block.readData(100000, true).type(), A2L_SLONG);
    block.writeData(A2lVariant(1.0), 100000, info);
    block.writeData(A2lVariant(1.0), 0, 100000, info);
    QCOMPARE(info.address, 0xDEADBEEFu);
    QString text = "9";
    block.writeDataStr(text, 0xFFFFFFFFu, info);
    QCOMPARE(info.address, 0xDEADBEEFu);
    QCOMPARE(text, QString("0"));
}

void tst_A2lCharacteristic::axisPoints_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("axis");
    QTest::addColumn<QList<double>>("raw");
    QTest::addColumn<QList<double>>("phys");
    QTest::addColumn<QString>("text1");

    QTest::newRow("STD_AXIS, AXIS_PTS_X") << "C_Curve" << 0 << QList<double>{0, 10, 20, 30, 40, 50, 60, 70}
                                          << QList<double>{0, 5, 10, 15, 20, 25, 30, 35} << " 5.0";
    // Its own maximum is 9; the AXIS_PTS has 4. The text comes from the
    // axis's own conversion (none: general format).
    QTest::newRow("COM_AXIS") << "C_CurveCom" << 0 << QList<double>{0, 20, 40, 60} << QList<double>{0, 10, 20, 30}
                              << "10";
    QTest::newRow("FIX_AXIS_PAR_DIST 0 10 4") << "C_MapRow" << 0 << QList<double>{0, 10, 20, 30}
                                              << QList<double>{0, 10, 20, 30} << "10";
    QTest::newRow("FIX_AXIS_PAR 0 2 3") << "C_MapRow" << 1 << QList<double>{0, 4, 8} << QList<double>{3, 11, 19}
                                        << "  11.0";
    QTest::newRow("STD_AXIS, AXIS_PTS_Y") << "C_MapStd" << 1 << QList<double>{7, 8} << QList<double>{7, 8} << "8";
    QTest::newRow("CURVE_AXIS") << "C_Cuboid" << 0 << QList<double>{} << QList<double>{} << "0";
    QTest::newRow("RES_AXIS") << "C_Cuboid" << 1 << QList<double>{} << QList<double>{} << "0";
    // A FIX_AXIS without parameters keeps its maximum and has no points.
    QTest::newRow("FIX_AXIS without parameters") << "C_Cuboid" << 2 << QList<double>{0} << QList<double>{0} << "0";
}

void tst_A2lCharacteristic::axisPoints()
{
    QFETCH(QString, name);
    QFETCH(int, axis);
    QFETCH(QList<double>, raw);
    QFETCH(QList<double>, phys);
    QFETCH(QString, text1);

    const A2lCharacteristic c = get(name);
    const A2lAxisDescription& a = axis == 0 ? c.XAxis() : axis == 1 ? c.YAxis() : c.ZAxis();
    QCOMPARE(int(a.size()), raw.size());
    for (int i = 0; i < raw.size(); ++i) {
        QCOMPARE(a.data(i, true).toDouble(), raw.at(i));
        QCOMPARE(a.data(i, false).type(), A2L_FLOAT64_IEEE);
        QCOMPARE(a.data(i, false).toDouble(), phys.at(i));
    }
    if (a.kind() == A2lAxisDescription::CURVE_AXIS || a.kind() == A2lAxisDescription::RES_AXIS)
        QCOMPARE(a.data(0, true).type(), A2L_SLONG);
    QCOMPARE(a.dataAsStr(1), text1);
}

void tst_A2lCharacteristic::exportsText()
{
    setImage(0x4030, QByteArray::fromHex("0102030405060708"));
    setImage(0x4000, QByteArray::fromHex("1234"));
    FILE* stream = std::tmpfile();
    QVERIFY(stream);
    get("C_Value").exportTo(stream);
    get("C_Ascii").exportTo(stream);
    get("C_Curve").exportTo(stream);
    A2lCharacteristic().exportTo(stream);
    get("C_Value").exportTo(nullptr);
    std::rewind(stream);
    QByteArray out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stream)) > 0)
        out.append(buf, int(n));
    std::fclose(stream);

    const QByteArray stars = "\n" + QByteArray(90, '*') + "\n\n";
    QByteArray expected = stars + " C_Value [NO_COMPU_METHOD]\n\"a single value\"\n\n    4660\n";
    expected += stars + " C_Ascii [NO_COMPU_METHOD]\n\"a text\"\n\n\"Hello\"\n\n";
    // Axis texts "%4.1" of raw / 2, (4 + 1) * (8 + 1) + 2 underscores, values "%6.1" of 2x + 3.
    expected += stars + " C_Curve [km/h]\n\"standard axis\"\n\n"
        + "  0.0  5.0 10.0 15.0 20.0 25.0 30.0 35.0\n" + QByteArray(47, '_') + "\n"
        + "    5.0    7.0    9.0   11.0   13.0   15.0   17.0   19.0\n\n";
    QCOMPARE(out, expected);
}

void tst_A2lCharacteristic::blockMessages_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("messages");

    const QByteArray layout = "/begin RECORD_LAYOUT RL FNC_VALUES 1 UBYTE ROW_DIR DIRECT /end RECORD_LAYOUT\n";
    QTest::newRow("unknown kind")
        << layout + "/begin CHARACTERISTIC C \"\" SPREAD 0 RL 0 NO_COMPU_METHOD 0 1\n/end CHARACTERISTIC" << 0
        << QStringList({"E5: Unexpected token SPREAD"});
    QTest::newRow("unknown keyword in CHARACTERISTIC")
        << layout + "/begin CHARACTERISTIC C \"\" VALUE 0 RL 0 NO_COMPU_METHOD 0 1\nGUARD_RAILS\n/end CHARACTERISTIC"
        << 0 << QStringList({"E6: in CHARACTERISTIC block, unexcepted token: GUARD_RAILS"});
    QTest::newRow("unknown keyword in AXIS_DESCR")
        << layout + "/begin CHARACTERISTIC C \"\" CURVE 0 RL 0 NO_COMPU_METHOD 0 1\n"
                    "/begin AXIS_DESCR STD_AXIS N NO_COMPU_METHOD 2 0 1\nSTEP_SIZE 1\n/end AXIS_DESCR\n"
                    "/end CHARACTERISTIC"
        << -1
        << QStringList({"E7: Unexpected token \"STEP_SIZE\"", "E7: Reading variable part object failed",
                        "E7: Parsing A2L failed due to an semantic error"});
    QTest::newRow("unknown axis kind")
        << layout + "/begin CHARACTERISTIC C \"\" CURVE 0 RL 0 NO_COMPU_METHOD 0 1\n"
                    "/begin AXIS_DESCR SPREAD_AXIS N CM_Gone 2 0 1\n/end AXIS_DESCR\n/end CHARACTERISTIC"
        << 0 << QStringList({"E6: Unexpected token SPREAD_AXIS"});
    QTest::newRow("other nested block")
        << layout + "/begin CHARACTERISTIC C \"\" VALUE 0 RL 0 NO_COMPU_METHOD 0 1\n"
                    "/begin DEPENDENT_CHARACTERISTIC \"X1\" C2\n/end DEPENDENT_CHARACTERISTIC\n"
                    "/begin VIRTUAL_CHARACTERISTIC \"X1 * 2\" C3\n/end VIRTUAL_CHARACTERISTIC\n/end CHARACTERISTIC"
        << 0 << QStringList({"W6: A2lCharacteristic::handleBegin DEPENDENT_CHARACTERISTIC"});
    QTest::newRow("unresolved names")
        << QByteArray("/begin CHARACTERISTIC C \"\" CURVE 0 RL_X 0 CM_X 0 1\n"
                      "/begin AXIS_DESCR COM_AXIS N CM_Y 2 0 1\nAXIS_PTS_REF A_X\n/end AXIS_DESCR\n"
                      "/end CHARACTERISTIC")
        << 0
        << QStringList({"W11: Unable to resolve conversion 'CM_X' in CHARACTERISTIC-object 'C'",
                        "W11: Unable to resolve recoordlayout 'RL_X' in CHARACTERISTIC-object 'C'",
                        "W11: Unable to resolve conversion 'CM_Y' in AXIS_DESCR-object 'name'",
                        "W11: Unable to resolve AXIS_PTS_REF 'A_X' in AXIS_DESCR-object 'name'"});
    QTest::newRow("duplicate characteristic")
        << layout + "/begin CHARACTERISTIC C \"\" VALUE 0 RL 0 NO_COMPU_METHOD 0 1\n/end CHARACTERISTIC\n"
                    "/begin CHARACTERISTIC C \"\" MAP 0 RL 0 NO_COMPU_METHOD 0 1\n/end CHARACTERISTIC"
        << 0
        << QStringList({"E8: C characteristic is already defined in module M",
                        "W11: A2L has 1 duplicated symbol definitions"});
}

void tst_A2lCharacteristic::blockMessages()
{
    QFETCH(QByteArray, body);
    QFETCH(int, result);
    QFETCH(QStringList, messages);

    A2lTestReader reader;
    QCOMPARE(reader.readText(A2lTestReader::inModule(body)), result);
    QCOMPARE(reader.messages, messages);
    if (QByteArray(QTest::currentDataTag()) == "duplicate characteristic")
        QCOMPARE(reader.parser.findCharacteristic("C").type(), A2lCharacteristic::VALUE);
}

QTEST_GUILESS_MAIN(tst_A2lCharacteristic)
#include "tst_a2lcharacteristic.moc"
