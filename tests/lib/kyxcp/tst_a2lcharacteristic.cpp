#include <QtTest/QtTest>

#include "a2laxisdescription.h"
#include "a2lcharacteristic.h"
#include "a2lmemsegment.h"
#include "a2lmodule.h"
#include "a2ltestreader.h"

#include <cstdio>

// Characteristics over one memory segment whose byte at 0x1000 + k holds k:
// element addressing by kind and index mode, axis points, writes with their
// download information, text writes and the text rendering.
class TestA2lCharacteristic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readElement_data();
    void readElement();
    void axes_data();
    void axes();
    void writeElement_data();
    void writeElement();
    void writeText_data();
    void writeText();
    void longIdentifier_data();
    void longIdentifier();
    void blockMessages_data();
    void blockMessages();
    void impossibleDimensionsRefused_data();
    void impossibleDimensionsRefused();
    void exportText();

private:
    // The description read fresh, with the image filled.
    void load(A2lTestReader& r);
    A2lTestReader m_reader;
};

void TestA2lCharacteristic::load(A2lTestReader& r)
{
    QCOMPARE(r.readDataFile(QStringLiteral("characteristics.a2l")), 0);
    QCOMPARE(r.messages, QStringList());
    const QSharedPointer<A2lMemSegment> segment = r.parser.findMemSegment(0x1000);
    QVERIFY(segment);
    unsigned char bytes[0x100];
    for (int k = 0; k < 0x100; ++k)
        bytes[k] = static_cast<unsigned char>(k);
    QVERIFY(segment->writeDataToAddress(0x1000, sizeof bytes, bytes));
}

void TestA2lCharacteristic::initTestCase()
{
    load(m_reader);
}

// Element reads: (name, indexes) -> raw value; -1 in an index column means
// "fewer indexes".
void TestA2lCharacteristic::readElement_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("z");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("value");

    QTest::newRow("VALUE UWORD reads the two bytes at its address")
        << "v_uw" << 0 << -1 << -1 << int(A2L_UWORD) << double(0x0203);
    QTest::newRow("CURVE element 3 after 8 SWORD axis points") << "c8" << 3 << -1 << -1 << int(A2L_UBYTE)
                                                               << double(0x20 + 16 + 3);
    QTest::newRow("MAP ROW_DIR (1,2) is index 9") << "m_row" << 1 << 2 << -1 << int(A2L_UBYTE) << double(0x49);
    QTest::newRow("MAP COLUMN_DIR (1,2) is index 5") << "m_col" << 1 << 2 << -1 << int(A2L_UBYTE) << double(0x45);
    QTest::newRow("MAP COLUMN_DIR with one axis uses x + y nX")
        << "m_col1" << 1 << 2 << -1 << int(A2L_UBYTE) << double(0x49);
    QTest::newRow("VAL_BLK COLUMN_DIR (1,2,0) is index 5") << "vb" << 1 << 2 << 0 << int(A2L_UBYTE) << double(0x65);
    QTest::newRow("MAP ROW_DIR (1,1) after both standard axes") << "m_std" << 1 << 1 << -1 << int(A2L_UBYTE)
                                                                 << double(0xE0 + 5 + 4);
    QTest::newRow("ASCII character 2") << "txt" << 2 << -1 << -1 << int(A2L_UBYTE) << double('C');
    QTest::newRow("element straddling the segment end reads SLONG 0")
        << "v_edge" << 0 << -1 << -1 << int(A2L_SLONG) << 0.0;
    QTest::newRow("element past the segment end reads SLONG 0")
        << "c8" << 300 << -1 << -1 << int(A2L_SLONG) << 0.0;
    QTest::newRow("element in a page without image reads 0x55")
        << "far" << 0 << -1 << -1 << int(A2L_UWORD) << double(0x5555);
}

void TestA2lCharacteristic::readElement()
{
    QFETCH(QString, name);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, z);
    QFETCH(int, type);
    QFETCH(double, value);

    const A2lCharacteristic c = m_reader.parser.findCharacteristic(name);
    QVERIFY(c.isValid());
    const A2lVariant v = z >= 0 ? c.readData(x, y, z, true) : y >= 0 ? c.readData(x, y, true) : c.readData(x, true);
    QCOMPARE(int(v.type()), type);
    QCOMPARE(v.toDouble(), value);
}

// Axis sizes and points by axis kind.
void TestA2lCharacteristic::axes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("axis");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<double>>("raw");   // the first points, raw
    QTest::addColumn<QList<double>>("phys");  // the same points, physical

    QTest::newRow("STD_AXIS point 3 at address + 6")
        << "c8" << 0 << 8 << QList<double>{double(0x2021), double(0x2223), double(0x2425), double(0x2627)}
        << QList<double>{double(0x2021), double(0x2223), double(0x2425), double(0x2627)};
    QTest::newRow("FIX_AXIS_PAR_DIST 0 10 5") << "fix_dist" << 0 << 5 << QList<double>{0, 10, 20, 30, 40}
                                              << QList<double>{3, 23, 43, 63, 83};
    QTest::newRow("FIX_AXIS_PAR 0 2 4") << "fix_par" << 0 << 4 << QList<double>{0, 4, 8, 12}
                                        << QList<double>{0, 4, 8, 12};
    QTest::newRow("COM_AXIS takes the AXIS_PTS size") << "com" << 0 << 6
                                                      << QList<double>{double(0xC0C1 - 0x10000), double(0xC2C3 - 0x10000)}
                                                      << QList<double>{double(0xC0C1 - 0x10000), double(0xC2C3 - 0x10000)};
    QTest::newRow("STD_AXIS of the first axis reads AXIS_PTS_X") << "m_std" << 0 << 3
                                                                 << QList<double>{0xE0, 0xE1, 0xE2}
                                                                 << QList<double>{0xE0, 0xE1, 0xE2};
    QTest::newRow("STD_AXIS of the second axis reads AXIS_PTS_Y") << "m_std" << 1 << 2
                                                                  << QList<double>{0xE3, 0xE4}
                                                                  << QList<double>{0xE3, 0xE4};
    QTest::newRow("CURVE_AXIS has size 0") << "com" << 1 << 0 << QList<double>{0} << QList<double>{0};
    QTest::newRow("RES_AXIS has size 0") << "com" << 2 << 0 << QList<double>{0} << QList<double>{0};
}

void TestA2lCharacteristic::axes()
{
    QFETCH(QString, name);
    QFETCH(int, axis);
    QFETCH(int, size);
    QFETCH(QList<double>, raw);
    QFETCH(QList<double>, phys);

    const A2lCharacteristic c = m_reader.parser.findCharacteristic(name);
    const A2lAxisDescription& a = axis == 0 ? c.XAxis() : axis == 1 ? c.YAxis() : c.ZAxis();
    QCOMPARE(int(a.size()), size);
    for (int i = 0; i < raw.size(); ++i) {
        QCOMPARE(a.data(i, true).toDouble(), raw.at(i));
        const A2lVariant p = a.data(i, false);
        QCOMPARE(p.toDouble(), phys.at(i));
    }
}

// Writes: the element written, and the download information.
void TestA2lCharacteristic::writeElement_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("z");
    QTest::addColumn<double>("value"); // written as FLOAT64
    QTest::addColumn<uint>("address");  // 0: nothing written
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<uint>("extension");

    QTest::newRow("through LINEAR, MSB_FIRST bytes") << "v_lin" << 0 << -1 << -1 << 2.0 * 0x1234 + 3 << 0x1080u
                                                     << QByteArray("\x12\x34", 2) << 2u;
    QTest::newRow("without conversion, converted to the type") << "v_uw" << 0 << -1 << -1 << 300.7 << 0x1002u
                                                               << QByteArray("\x01\x2C", 2) << 0u;
    QTest::newRow("MAP COLUMN_DIR (1,2)") << "m_col" << 1 << 2 << -1 << 7.0 << 0x1045u << QByteArray("\x07", 1)
                                          << 0u;
    QTest::newRow("VAL_BLK three indexes") << "vb" << 1 << 2 << 0 << 9.0 << 0x1065u << QByteArray("\x09", 1) << 0u;
    QTest::newRow("CUBOID three indexes is not written") << "cu" << 1 << 2 << 0 << 9.0 << 0u << QByteArray() << 0u;
    QTest::newRow("straddling the segment end is not written") << "v_edge" << 0 << -1 << -1 << 1.0 << 0u
                                                               << QByteArray() << 0u;
}

void TestA2lCharacteristic::writeElement()
{
    QFETCH(QString, name);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, z);
    QFETCH(double, value);
    QFETCH(uint, address);
    QFETCH(QByteArray, bytes);
    QFETCH(uint, extension);

    A2lTestReader r;
    load(r);
    const QSharedPointer<A2lMemSegment> segment = r.parser.findMemSegment(0x1000);
    QByteArray before(0x100, '\0');
    segment->readDataByAddress(0x1000, 0x100, reinterpret_cast<unsigned char*>(before.data()));

    const A2lCharacteristic c = r.parser.findCharacteristic(name);
    A2lCharacteristic::WriteDataInfo info;
    info.address = 0xDEAD;
    if (z >= 0)
        c.writeData(A2lVariant(value), x, y, z, info);
    else if (y >= 0)
        c.writeData(A2lVariant(value), x, y, info);
    else
        c.writeData(A2lVariant(value), x, info);

    QByteArray after(0x100, '\0');
    segment->readDataByAddress(0x1000, 0x100, reinterpret_cast<unsigned char*>(after.data()));
    QByteArray expected = before;
    if (address) {
        QCOMPARE(info.address, address);
        QCOMPARE(info.data, bytes);
        QCOMPARE(info.addressExtension, extension);
        expected.replace(int(address - 0x1000), bytes.size(), bytes);
    } else {
        QCOMPARE(info.address, 0xDEADu); // untouched
        QVERIFY(info.data.isEmpty());
    }
    QCOMPARE(after.toHex(), expected.toHex());
}

// Text writes: the text given, whether the image changed, the text after.
void TestA2lCharacteristic::writeText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("shown");

    QTest::newRow("comma read as a point") << "v_uw" << "300,2" << true << "300";
    QTest::newRow("the current text writes nothing") << "v_f" << "1,5" << false << "1.5";
    QTest::newRow("no number writes nothing, current value shown") << "v_uw" << "abc" << false << "515";
    QTest::newRow("through the conversion") << "v_lin" << "23" << true << "    23.0";
}

void TestA2lCharacteristic::writeText()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, written);
    QFETCH(QString, shown);

    A2lTestReader r;
    load(r);
    const A2lCharacteristic c = r.parser.findCharacteristic(name);
    A2lCharacteristic::WriteDataInfo info;
    if (name == QLatin1String("v_f"))
        c.writeData(A2lVariant(1.5), 0, info);
    info = A2lCharacteristic::WriteDataInfo();
    info.address = 0xDEAD;
    QString t = text;
    c.writeDataStr(t, 0, info);
    QCOMPARE(info.address != 0xDEADu, written);
    QCOMPARE(t, shown);
    QCOMPARE(c.readDataAsStr(0), shown);
}

void TestA2lCharacteristic::longIdentifier_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("wrapped");

    // 120 characters, dots at 30, 60 and 100: one break after the dot at 60;
    // the next search starts at 111.
    QString s(120, QLatin1Char('a'));
    s[30] = s[60] = s[100] = QLatin1Char('.');
    QString w = s;
    w.insert(61, QStringLiteral("\r\n"));
    QTest::newRow("dots at 30, 60, 100") << s << w;
    QString t(120, QLatin1Char('b'));
    t[55] = t[106] = t[119] = QLatin1Char('.');
    QString tw = t;
    tw.insert(56, QStringLiteral("\r\n"));
    tw.insert(108 + 1, QStringLiteral("\r\n"));
    QTest::newRow("dots at 55 and 106, one last") << t << tw;
    QTest::newRow("trimmed, short") << "  short. text  " << "short. text";
}

void TestA2lCharacteristic::longIdentifier()
{
    QFETCH(QString, text);
    QFETCH(QString, wrapped);

    A2lTestReader r;
    QCOMPARE(r.readText(A2lTestReader::inModule("/begin CHARACTERISTIC c \"" + text.toLatin1()
                                                + "\" VALUE 0 RL 0 NO_COMPU_METHOD 0 1 /end CHARACTERISTIC")),
             0);
    QCOMPARE(r.parser.findCharacteristic(QStringLiteral("c")).longIdentifier(), wrapped);
}

// A block whose values (a byte each at least) pass the end of the 32-bit
// address space exists in no ECU: it is refused when the description is
// read, with its name and size. What fits stays, however large.
void TestA2lCharacteristic::impossibleDimensionsRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("refusal"); // empty: the characteristic is kept

    const auto block = [](const char* kind, const char* address, const QByteArray& rest) {
        return QByteArray("/begin CHARACTERISTIC c \"\" ") + kind + " " + address + " RL 0 NO_COMPU_METHOD 0 1 "
            + rest + " /end CHARACTERISTIC";
    };
    const QByteArray axis65535 = "/begin AXIS_DESCR STD_AXIS q NO_COMPU_METHOD 65535 0 1 /end AXIS_DESCR ";
    const QString tail = QStringLiteral(" pass the end of the 32-bit address space");
    QTest::newRow("VAL_BLK 30000 x 30000 x 1 fits") << block("VAL_BLK", "0x1000", "MATRIX_DIM 30000 30000 1")
                                                    << QString();
    QTest::newRow("VAL_BLK of 2^33 values")
        << block("VAL_BLK", "0", "MATRIX_DIM 65536 65536 2")
        << QStringLiteral("E4: CHARACTERISTIC c refused: 8589934592 values from 0x0") + tail;
    QTest::newRow("MATRIX_DIM product beyond 64 bits")
        << block("VAL_BLK", "0", "MATRIX_DIM 4294967295 4294967295 4294967295")
        << QStringLiteral("E4: CHARACTERISTIC c refused: more than 2^64 values from 0x0") + tail;
    QTest::newRow("ASCII NUMBER past the end") << block("ASCII", "0xFFFFFFF0", "NUMBER 17")
                                               << QStringLiteral("E4: CHARACTERISTIC c refused: 17 values from "
                                                                 "0xfffffff0") + tail;
    QTest::newRow("ASCII NUMBER up to the end") << block("ASCII", "0xFFFFFFF0", "NUMBER 16") << QString();
    QTest::newRow("MAP 65535 x 65535 near 0 fits") << block("MAP", "0x1000", axis65535 + axis65535) << QString();
    QTest::newRow("MAP 65535 x 65535 past the end")
        << block("MAP", "0x20000", axis65535 + axis65535)
        << QStringLiteral("E4: CHARACTERISTIC c refused: 4294836225 values from 0x20000") + tail;
}

void TestA2lCharacteristic::impossibleDimensionsRefused()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, refusal);
    A2lTestReader r;
    QCOMPARE(r.readText(A2lTestReader::inModule(body)), 0);
    const QStringList errors = r.messages.filter(QRegularExpression(QStringLiteral("^E")));
    QCOMPARE(errors, refusal.isEmpty() ? QStringList() : QStringList{refusal});
    QCOMPARE(r.parser.findCharacteristic(QStringLiteral("c")).isValid(), refusal.isEmpty());
}

void TestA2lCharacteristic::blockMessages_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("messages");

    const auto unresolved = [](int line) {
        return QStringLiteral("W%1: Unable to resolve recoordlayout 'RL' in CHARACTERISTIC-object 'c'").arg(line);
    };
    QTest::newRow("keywords and nested blocks")
        << QByteArray("/begin CHARACTERISTIC c \"\" VAL_BLK 0 RL 0 CM_X 0 1 NUMBER 4 READ_ONLY BIT_MASK 0x1FFFF\n"
                      "SYMBOL_LINK \"s\" 0 MAX_REFRESH 1 2 PHYS_UNIT \"V\" DISPLAY_IDENTIFIER d\n"
                      "/begin ANNOTATION ANNOTATION_LABEL \"l\" /end ANNOTATION /begin GUARD x /end GUARD /end CHARACTERISTIC")
        << 0
        << QStringList{QStringLiteral("E5: in CHARACTERISTIC block, unexcepted token: DISPLAY_IDENTIFIER"),
                       // the keyword's value, an identifier, is reported as well
                       QStringLiteral("E5: in CHARACTERISTIC block, unexcepted token: d"),
                       QStringLiteral("W6: A2lCharacteristic::handleBegin GUARD"),
                       QStringLiteral("W9: Unable to resolve conversion 'CM_X' in CHARACTERISTIC-object 'c'"),
                       unresolved(9)};
    QTest::newRow("unknown kinds")
        << QByteArray("/begin CHARACTERISTIC c \"\" SHAPE 0 RL 0 NO_COMPU_METHOD 0 1\n"
                      "/begin AXIS_DESCR ROUND_AXIS q NO_COMPU_METHOD 2 0 1 /end AXIS_DESCR /end CHARACTERISTIC")
        << 0
        << QStringList{QStringLiteral("E4: Unexpected token SHAPE"), QStringLiteral("E5: Unexpected token ROUND_AXIS"),
                       unresolved(8)};
    QTest::newRow("unknown keyword in AXIS_DESCR fails")
        << QByteArray("/begin CHARACTERISTIC c \"\" CURVE 0 RL 0 NO_COMPU_METHOD 0 1\n"
                      "/begin AXIS_DESCR STD_AXIS q NO_COMPU_METHOD 2 0 1 STEP 1 /end AXIS_DESCR /end CHARACTERISTIC")
        << -1
        << QStringList{QStringLiteral("E5: Unexpected token \"STEP\""),
                       QStringLiteral("E5: Reading variable part object failed"),
                       QStringLiteral("E5: Parsing A2L failed due to an semantic error")};
    QTest::newRow("VIRTUAL_CHARACTERISTIC formula")
        << QByteArray("/begin CHARACTERISTIC c \"\" VALUE 0 RL 0 NO_COMPU_METHOD 0 1\n"
                      "/begin VIRTUAL_CHARACTERISTIC \"sin(X1)\" B /end VIRTUAL_CHARACTERISTIC /end CHARACTERISTIC")
        << 0 << QStringList{unresolved(8)};
    QTest::newRow("VIRTUAL_CHARACTERISTIC without formula fails")
        << QByteArray("/begin CHARACTERISTIC c \"\" VALUE 0 RL 0 NO_COMPU_METHOD 0 1\n"
                      "/begin VIRTUAL_CHARACTERISTIC 12 /end VIRTUAL_CHARACTERISTIC /end CHARACTERISTIC")
        << -1
        << QStringList{QStringLiteral("E5: Unexpected format \"12\" - string/ident value expected"),
                       QStringLiteral("E5: Parsing A2L failed due to an semantic error")};
    QTest::newRow("duplicate")
        << QByteArray("/begin CHARACTERISTIC c \"first\" VALUE 0 RL 0 NO_COMPU_METHOD 0 1 /end CHARACTERISTIC\n"
                      "/begin CHARACTERISTIC c \"\" VALUE 0 RL 0 NO_COMPU_METHOD 0 1 /end CHARACTERISTIC")
        << 0
        << QStringList{QStringLiteral("E5: c characteristic is already defined in module M"),
                       QStringLiteral("W8: A2L has 1 duplicated symbol definitions"), unresolved(8)};
}

void TestA2lCharacteristic::blockMessages()
{
    QFETCH(QByteArray, body);
    QFETCH(int, result);
    QFETCH(QStringList, messages);

    A2lTestReader r;
    QCOMPARE(r.readText(A2lTestReader::inModule(body)), result);
    QCOMPARE(r.messages, messages);
}

void TestA2lCharacteristic::exportText()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    FILE* out = std::fopen(file.fileName().toLocal8Bit().constData(), "w");
    QVERIFY(out);
    m_reader.parser.findCharacteristic(QStringLiteral("v_uw")).exportTo(out);
    m_reader.parser.findCharacteristic(QStringLiteral("fix_dist")).exportTo(out);
    m_reader.parser.findCharacteristic(QStringLiteral("txt")).exportTo(out);
    m_reader.parser.findCharacteristic(QStringLiteral("m_std")).exportTo(out);
    std::fclose(out);
    const QByteArray stars(90, '*');
    const QByteArray expected = "\n" + stars + "\n\n v_uw [NO_COMPU_METHOD]\n\n 515\n"
        + "\n" + stars + "\n\n fix_dist [NO_COMPU_METHOD]\n\n"
        + "      3.0     23.0     43.0     63.0     83.0\n" + QByteArray((8 + 1) * (5 + 1) + 2, '_') + "\n"
        + " 160 161 162 163 164\n\n"
        // ASCII: the NUMBER characters from the address on.
        + "\n" + stars + "\n\n txt [NO_COMPU_METHOD]\n\n\"ABCDE\"\n\n"
        // MAP: X point texts after w + 2 blanks (w = 0 without a Y conversion),
        // (0 + 1) * (3 + 1) + 2 underscores, then a row per Y point.
        + "\n" + stars + "\n\n m_std [NO_COMPU_METHOD]\n\n"
        + "   224 225 226\n" + QByteArray(6, '_') + "\n"
        + "227 | 229 230 231\n228 | 232 233 234\n\n";
    QCOMPARE(QString::fromLatin1(file.readAll()), QString::fromLatin1(expected));
}

QTEST_GUILESS_MAIN(TestA2lCharacteristic)
#include "tst_a2lcharacteristic.moc"
