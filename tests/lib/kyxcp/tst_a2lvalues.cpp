/*
 * Runs A2lVariant and A2lFormat through tables of values: Qt Test calls each slot once for every
 * row that the method with the same name and the suffix _data has filled in, and QFETCH reads the
 * row's columns. A double is turned into a typed value, read back as a double and as raw bits, and
 * in the last test printed through a parsed format. The slots share no state, since each builds
 * its own variant and format. A new case is therefore usually one more row, with its expected
 * value worked out by hand.
 */
#include <QtTest/QtTest>

#include "a2lformat.h"
#include "a2lvariant.h"

#include <cmath>

// Typed A2L values and the display format: conversions from double into
// every data type, and FORMAT strings parsed and applied.
class TestA2lValues : public QObject
{
    Q_OBJECT

private slots:
    void fromDouble_data();
    void fromDouble();
    void fromCValues();
    void formatParse_data();
    void formatParse();
    void formatToString_data();
    void formatToString();
};

void TestA2lValues::fromDouble_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("back");
    QTest::addColumn<quint64>("bits"); // the value field as a 64-bit integer

    // 300.7 is cut to 300 = 0x12C, and its low byte 0x2C is 44.
    QTest::newRow("UBYTE 300.7 keeps the low byte") << 300.7 << int(A2L_UBYTE) << 44.0 << quint64(44);
    // 200 is 0xC8, which read as a signed byte is 200 - 256 = -56. The bits column is 0xC8 and not
    // sign-extended, so the upper bytes of the field have to be zero.
    QTest::newRow("SBYTE 200 wraps") << 200.0 << int(A2L_SBYTE) << -56.0 << quint64(0xC8);
    QTest::newRow("UWORD -1") << -1.0 << int(A2L_UWORD) << 65535.0 << quint64(0xFFFF);
    QTest::newRow("SWORD -2.9 truncates toward zero") << -2.9 << int(A2L_SWORD) << -2.0 << quint64(0xFFFE);
    // The u suffix makes the 32-bit pattern widen with zeros; as for SBYTE, a negative value must
    // not spill into the upper half.
    QTest::newRow("SLONG -7.5") << -7.5 << int(A2L_SLONG) << -7.0 << quint64(0xFFFFFFF9u);
    QTest::newRow("ULONG -1") << -1.0 << int(A2L_ULONG) << 4294967295.0 << quint64(0xFFFFFFFFu);
    // 2^32 - 1 is above the largest signed 32-bit integer, so a conversion by way of int would not
    // deliver it.
    QTest::newRow("ULONG max arrives whole") << 4294967295.0 << int(A2L_ULONG) << 4294967295.0
                                             << quint64(0xFFFFFFFFu);
    QTest::newRow("A_UINT64 2^40") << 1099511627776.0 << int(A2L_A_UINT64) << 1099511627776.0
                                   << (quint64(1) << 40);
    // An 8-byte type fills the whole field, so here the sign does reach the top bits.
    QTest::newRow("A_INT64 -3") << -3.0 << int(A2L_A_INT64) << -3.0 << quint64(-3);
    // The low half holds the bit pattern of the single 0.1f, and reading it back gives about
    // 0.1000000015 instead of 0.1.
    QTest::newRow("FLOAT32 rounds to single") << 0.1 << int(A2L_FLOAT32_IEEE) << double(0.1f) << quint64(0x3DCCCCCD);
    QTest::newRow("FLOAT64 unchanged") << 0.1 << int(A2L_FLOAT64_IEEE) << 0.1 << quint64(0x3FB999999999999Aull);
    QTest::newRow("type 0 holds nothing") << 12.0 << 0 << 0.0 << quint64(0);
}

void TestA2lValues::fromDouble()
{
    QFETCH(double, value);
    QFETCH(int, type);
    QFETCH(double, back);
    QFETCH(quint64, bits);

    const A2lVariant v(value, static_cast<A2lDataType>(type));
    QCOMPARE(int(v.type()), type);
    // QCOMPARE allows a tiny relative difference between doubles; the bits compared next are
    // exact.
    QCOMPARE(v.toDouble(), back);
    QCOMPARE(v.uint64(), bits);
    // Copies carry the whole value.
    const A2lVariant copy = v;
    QCOMPARE(copy.uint64(), bits);
    QCOMPARE(int(copy.type()), type);
}

// The type follows from the C++ type of the constructor argument, so the casts choose the
// overload: a bare integer literal is an int and gives A2L_SLONG.
void TestA2lValues::fromCValues()
{
    const A2lVariant u8(static_cast<unsigned char>(200));
    QCOMPARE(u8.type(), A2L_UBYTE);
    QCOMPARE(u8.toDouble(), 200.0);
    // The accessor reads the stored byte as signed without converting the value: 200 - 256 = -56.
    QCOMPARE(int(u8.sbyte()), -56);

    QCOMPARE(A2lVariant(static_cast<signed char>(-1)).type(), A2L_SBYTE);
    QCOMPARE(A2lVariant(short(-2)).type(), A2L_SWORD);
    QCOMPARE(A2lVariant(static_cast<unsigned short>(2)).type(), A2L_UWORD);
    QCOMPARE(A2lVariant(-5).toDouble(), -5.0);
    QCOMPARE(A2lVariant(-5).type(), A2L_SLONG);
    QCOMPARE(A2lVariant(5u).type(), A2L_ULONG);
    QCOMPARE(A2lVariant(1.5f).type(), A2L_FLOAT32_IEEE);
    QCOMPARE(A2lVariant(1.5f).IEEE32(), 1.5f);
    QCOMPARE(A2lVariant(2.5).type(), A2L_FLOAT64_IEEE);
    // A data type as the only argument makes a zero of that type and is not taken as a number to
    // store.
    const A2lVariant zero(A2L_SWORD);
    QCOMPARE(zero.type(), A2L_SWORD);
    QCOMPARE(zero.toDouble(), 0.0);
}

// The rows for refused texts also fix what stays behind: the numbers read before the failing
// character are kept, so "%8." is invalid with width 8.
void TestA2lValues::formatParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("letter");

    QTest::newRow("%8.3") << "%8.3" << true << 8 << 3 << "";
    QTest::newRow("%8.3f") << "%8.3f" << true << 8 << 3 << "f";
    QTest::newRow("%.3") << "%.3" << true << 0 << 3 << "";
    QTest::newRow("%8") << "%8" << true << 8 << 0 << "";
    QTest::newRow("%8d") << "%8d" << true << 8 << 0 << "d";
    QTest::newRow("%12.10") << "%12.10" << true << 12 << 10 << "";
    QTest::newRow("%f no width") << "%f" << false << 0 << 0 << "";
    QTest::newRow("%8. no precision") << "%8." << false << 8 << 0 << "";
    QTest::newRow("%8.x keeps width") << "%8.x" << false << 8 << 0 << "";
    QTest::newRow("%8.3fx two letters") << "%8.3fx" << false << 8 << 3 << "";
    QTest::newRow("no percent") << "8.3" << false << 0 << 0 << "";
    QTest::newRow("percent alone") << "%" << false << 0 << 0 << "";
}

void TestA2lValues::formatParse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, width);
    QFETCH(int, precision);
    QFETCH(QString, letter);

    A2lFormat f;
    QCOMPARE(f.parse(text), valid);
    QCOMPARE(f.isValid(), valid);
    QCOMPARE(f.width(), width);
    QCOMPARE(f.precision(), precision);
    // The letter is compared for valid formats only. A null QChar stands for no letter, and the
    // test for empty keeps at(0) off an empty string.
    if (valid)
        QCOMPARE(letter.isEmpty() ? QChar() : letter.at(0), f.letter());
}

void TestA2lValues::formatToString_data()
{
    QTest::addColumn<QString>("format"); // empty: the default format
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");

    QTest::newRow("UBYTE %4") << "%4" << 200.0 << int(A2L_UBYTE) << " 200";
    QTest::newRow("SWORD default") << "" << -5.0 << int(A2L_SWORD) << "-5";
    QTest::newRow("SLONG %6 negative") << "%6" << -42.0 << int(A2L_SLONG) << "   -42";
    QTest::newRow("ULONG %8.3 ignores precision") << "%8.3" << 7.0 << int(A2L_ULONG) << "       7";
    QTest::newRow("FLOAT64 %8.2") << "%8.2" << 3.14159 << int(A2L_FLOAT64_IEEE) << "    3.14";
    // Without a precision a float gets six decimals, although precision() reports 0 for "%8".
    // 3.141590 is already 8 characters long, so nothing is padded.
    QTest::newRow("FLOAT64 %8 six decimals") << "%8" << 3.14159 << int(A2L_FLOAT64_IEEE) << "3.141590";
    // 2.25 is exact in binary and lies halfway between 2.2 and 2.3; the tie goes to the even
    // digit.
    QTest::newRow("FLOAT32 %.1") << "%.1" << 2.25 << int(A2L_FLOAT32_IEEE) << "2.2";
    QTest::newRow("FLOAT64 default") << "" << 1.5 << int(A2L_FLOAT64_IEEE) << "1.500000";
    QTest::newRow("A_UINT64 2^40") << "" << 1099511627776.0 << int(A2L_A_UINT64) << "1099511627776";
    // The width is a minimum: 14 characters are printed in full although 3 were asked for.
    QTest::newRow("A_INT64 -2^40") << "%3" << -1099511627776.0 << int(A2L_A_INT64) << "-1099511627776";
    // Types without a value print a word in place of the number, here longer than the width of 4.
    QTest::newRow("type 0") << "%4" << 1.0 << 0 << "Undefined";
    QTest::newRow("type 11") << "%4" << 1.0 << 11 << "Invalid";
}

void TestA2lValues::formatToString()
{
    QFETCH(QString, format);
    QFETCH(double, value);
    QFETCH(int, type);
    QFETCH(QString, text);

    A2lFormat f;
    // The default format is the one of a newly made A2lFormat, so parse() is not called for an
    // empty text.
    if (!format.isEmpty())
        QVERIFY(f.parse(format));
    QCOMPARE(f.toString(A2lVariant(value, static_cast<A2lDataType>(type))), text);
}

QTEST_GUILESS_MAIN(TestA2lValues)
#include "tst_a2lvalues.moc"
