// Tests of A2lConversion and A2lCompuVtab: COMPU_METHOD and COMPU_VTAB blocks
// read through A2lParser, raw <-> physical and the display text of values.
#include "a2lcompuvtab.h"
#include "a2lconversion.h"
#include "a2lparser.h"
#include "a2lvariant.h"

#include "a2ltestreader.h"

#include <QtTest/QtTest>

#include <cmath>

class tst_A2lConversion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void convertsNumbers_data();
    void convertsNumbers();
    void ratFuncWithoutRealRootIsNaN();
    void formatsValues_data();
    void formatsValues();
    void keepsUnitUpToFirstBlank_data();
    void keepsUnitUpToFirstBlank();
    void reportsUnresolvedTableOnly();
    void conversionWithoutData();

    void readsInverseFormulaInsideFormula();
    void blockMessages_data();
    void blockMessages();
    void vtabReadsDeclaredPairCount();

private:
    A2lTestReader m_reader; // conversions.a2l
    QStringList m_fixtureMessages;
};

void tst_A2lConversion::initTestCase()
{
    QCOMPARE(m_reader.readDataFile(QStringLiteral("conversions.a2l")), 0);
    m_fixtureMessages = m_reader.messages;
}

void tst_A2lConversion::convertsNumbers_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<double>("raw");
    QTest::addColumn<double>("phys");
    QTest::addColumn<bool>("invertible"); // phy2raw(phys) gives raw back

    QTest::newRow("linear") << "CM_Lin" << 5.0 << 13.0 << true;
    QTest::newRow("linear negative") << "CM_Lin" << -4.0 << -5.0 << true;
    QTest::newRow("rational, linear case") << "CM_Rat10" << 50.0 << 5.0 << true;
    QTest::newRow("rational with offset") << "CM_RatOffset" << 4.0 << 7.0 << true;
    QTest::newRow("rational, quadratic") << "CM_RatSquare" << 9.0 << -3.0 << true;
    QTest::newRow("identical") << "CM_Ident" << 7.0 << 7.0 << true;
    QTest::newRow("table kind passes through") << "CM_OnOff" << 1.0 << 1.0 << true;
    // a = 0 has no inverse: phy2raw gives 0 for every input.
    QTest::newRow("linear, a = 0") << "CM_LinFlat" << 5.0 << 3.0 << false;
}

void tst_A2lConversion::convertsNumbers()
{
    QFETCH(QString, method);
    QFETCH(double, raw);
    QFETCH(double, phys);
    QFETCH(bool, invertible);

    const A2lConversion conversion = m_reader.parser.findConversion(method);
    QVERIFY(conversion.isValid());
    QCOMPARE(conversion.raw2phy(raw), phys);
    QCOMPARE(conversion.phy2raw(phys), invertible ? raw : 0.0);
}

void tst_A2lConversion::ratFuncWithoutRealRootIsNaN()
{
    // raw = phys^2 has no real root for a negative raw value.
    const A2lConversion square = m_reader.parser.findConversion(QStringLiteral("CM_RatSquare"));
    QVERIFY(std::isnan(square.raw2phy(-4.0)));
    QCOMPARE(square.phy2raw(-3.0), 9.0);
}

void tst_A2lConversion::formatsValues_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("type"); // A2lDataType of the value
    QTest::addColumn<QString>("text");

    QTest::newRow("table text") << "CM_OnOff" << 1.0 << int(A2L_UBYTE) << "On";
    QTest::newRow("table text for 0") << "CM_OnOff" << 0.0 << int(A2L_UBYTE) << "Off";
    QTest::newRow("no pair: format") << "CM_OnOff" << 2.0 << int(A2L_UBYTE) << "   2";
    QTest::newRow("double input matches") << "CM_OnOff" << 1.0 << int(A2L_FLOAT64_IEEE) << "On";
    QTest::newRow("near 1 is no match") << "CM_OnOff" << 1.001 << int(A2L_FLOAT64_IEEE) << "1.001000";
    QTest::newRow("later pair wins") << "CM_Renamed" << 1.0 << int(A2L_SLONG) << "Enabled";
    QTest::newRow("fractional input") << "CM_Fraction" << 0.5 << int(A2L_FLOAT32_IEEE) << "half";
    QTest::newRow("negative fractional input") << "CM_Fraction" << -2.25 << int(A2L_FLOAT64_IEEE)
                                               << "minus two and a quarter";
    QTest::newRow("unresolved table: format") << "CM_NoTable" << -5.0 << int(A2L_SWORD) << "  -5";
    QTest::newRow("linear: format") << "CM_Lin" << 3.14159 << int(A2L_FLOAT64_IEEE) << "  3.14";
}

void tst_A2lConversion::formatsValues()
{
    QFETCH(QString, method);
    QFETCH(double, value);
    QFETCH(int, type);
    QFETCH(QString, text);

    QCOMPARE(m_reader.parser.findConversion(method).convertToString(A2lVariant(value, A2lDataType(type))), text);
}

void tst_A2lConversion::keepsUnitUpToFirstBlank_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("unit");

    QTest::newRow("blanks around") << "CM_Lin" << "km/h";
    QTest::newRow("cut at blank") << "CM_LinFlat" << "deg";
    QTest::newRow("empty") << "CM_Ident" << "";
}

void tst_A2lConversion::keepsUnitUpToFirstBlank()
{
    QFETCH(QString, method);
    QFETCH(QString, unit);

    QCOMPARE(m_reader.parser.findConversion(method).unit(), unit);
}

void tst_A2lConversion::reportsUnresolvedTableOnly()
{
    QCOMPARE(m_fixtureMessages, QStringList{QStringLiteral("W51: Unable to resolve Conversion_table "
                                                           "'VT_Missing' in COMPU_METHOD-object 'CM_NoTable'")});
    const A2lConversion onOff = m_reader.parser.findConversion(QStringLiteral("CM_OnOff"));
    QCOMPARE(onOff.type(), A2lConversion::TAB_VERB);
    QCOMPARE(onOff.name(), QStringLiteral("CM_OnOff"));
    QCOMPARE(onOff.format().toString(A2lVariant(quint8(7))), QStringLiteral("   7"));
}

void tst_A2lConversion::conversionWithoutData()
{
    const A2lConversion none;
    QVERIFY(!none.isValid());
    QCOMPARE(none.convertToString(A2lVariant(qint32(1234567))), QStringLiteral("1.23457e+06"));
    QCOMPARE(none.raw2phy(-2.5), -2.5);
    QCOMPARE(none.phy2raw(-2.5), -2.5);
    QCOMPARE(none.type(), A2lConversion::IDENTICAL);
    QVERIFY(none.unit().isEmpty());

    const A2lConversion unknown = m_reader.parser.findConversion(QStringLiteral("CM_NotThere"));
    QVERIFY(!unknown.isValid());
}

// FORMULA_INV is the standard's inverse formula inside a FORMULA block; it
// must not fail the read, and what follows the method is read as well.
void tst_A2lConversion::readsInverseFormulaInsideFormula()
{
    A2lTestReader reader;
    const int result = reader.readText(A2lTestReader::inModule(R"(
    /begin COMPU_METHOD CM_Form "formula" FORM "%8.2" "rpm"
      /begin FORMULA "X1 * 2"
        FORMULA_INV "X1 / 2"
      /end FORMULA
    /end COMPU_METHOD
    /begin COMPU_METHOD CM_After "" LINEAR "%4" "" COEFFS_LINEAR 1 0
    /end COMPU_METHOD
)"));
    QCOMPARE(reader.messages, QStringList());
    QCOMPARE(result, 0);
    A2lParser& parser = reader.parser;
    QCOMPARE(parser.findConversion(QStringLiteral("CM_Form")).type(), A2lConversion::FORM);
    QCOMPARE(parser.findConversion(QStringLiteral("CM_Form")).unit(), QStringLiteral("rpm"));
    QVERIFY(parser.findConversion(QStringLiteral("CM_After")).isValid());
}

void tst_A2lConversion::blockMessages_data()
{
    QTest::addColumn<QByteArray>("body"); // inside a module; its first line is line 4
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("messages");

    const QString failed = QStringLiteral("Parsing A2L failed due to an semantic error");
    QTest::newRow("unknown kind word") << QByteArray(R"(/begin COMPU_METHOD CM "" SPLINE "%4" ""
    /end COMPU_METHOD)") << 0 << QStringList{QStringLiteral("E4: Unexpected token \"SPLINE\"")};
    QTest::newRow("unknown keyword fails the read") << QByteArray(R"(/begin COMPU_METHOD CM "" LINEAR "%4" ""
      COEFFS_SQUARE 1 2
    /end COMPU_METHOD)") << -1
        << QStringList{QStringLiteral("E5: Reading variable part object failed"), "E5: " + failed};
    QTest::newRow("FORMULA_INV outside FORMULA fails") << QByteArray(R"(/begin COMPU_METHOD CM "" FORM "%4" ""
      FORMULA_INV "X1"
    /end COMPU_METHOD)") << -1
        << QStringList{QStringLiteral("E5: Reading variable part object failed"), "E5: " + failed};
    QTest::newRow("FORMULA without string") << QByteArray(R"(/begin COMPU_METHOD CM "" FORM "%4" ""
      /begin FORMULA X1
      /end FORMULA
    /end COMPU_METHOD)") << -1
        << QStringList{QStringLiteral("E5: Unexpected format \"X1\" - string value expected"), "E5: " + failed};
    QTest::newRow("too few coefficients") << QByteArray(R"(/begin COMPU_METHOD CM "" RAT_FUNC "%4" ""
      COEFFS 1 2 3 4 5
    /end COMPU_METHOD)") << -1
        << QStringList{QStringLiteral("E6: Unexpected format \"/end\" - float value expected"),
                       QStringLiteral("E6: Reading variable part object failed"), "E6: " + failed};
    QTest::newRow("vtab: unknown keyword accepted") << QByteArray(R"(/begin COMPU_VTAB VT "" TAB_VERB 1
      0 "zero"
      UNKNOWN_KEY
    /end COMPU_VTAB)") << 0 << QStringList{QStringLiteral("E6: Unexpected token \"UNKNOWN_KEY\"")};
    QTest::newRow("vtab: unknown kind word") << QByteArray(R"(/begin COMPU_VTAB VT "" TAB_INTP 1 0 "zero"
    /end COMPU_VTAB)") << 0 << QStringList{QStringLiteral("E4: Unexpected token \"TAB_INTP\"")};
    QTest::newRow("vtab: fewer pairs than declared") << QByteArray(R"(/begin COMPU_VTAB VT "" TAB_VERB 2 0 "zero"
    /end COMPU_VTAB)") << -1
        << QStringList{QStringLiteral("E5: Unexpected format \"/end\" - float value expected"),
                       QStringLiteral("E5: Reading fixed part of object \"COMPU_VTAB\" failed"), "E5: " + failed};
    QTest::newRow("duplicate name counted") << QByteArray(R"(/begin COMPU_METHOD CM "" IDENTICAL "%4" ""
    /end COMPU_METHOD
    /begin COMPU_METHOD CM "" LINEAR "%4" "" COEFFS_LINEAR 1 0 /end COMPU_METHOD)") << 0
        << QStringList{QStringLiteral("E6: CM conversion is already defined in module M"),
                       QStringLiteral("W9: A2L has 1 duplicated symbol definitions")};
}

void tst_A2lConversion::blockMessages()
{
    QFETCH(QByteArray, body);
    QFETCH(int, result);
    QFETCH(QStringList, messages);

    A2lTestReader reader;
    const int read = reader.readText(A2lTestReader::inModule(body));
    QCOMPARE(reader.messages, messages);
    QCOMPARE(read, result);
}

void tst_A2lConversion::vtabReadsDeclaredPairCount()
{
    QByteArray body = "/begin COMPU_VTAB VT_Big \"\" TAB_VERB 300\n";
    for (int i = 0; i < 300; ++i)
        body += QByteArray::number(i) + " \"v" + QByteArray::number(i) + "\"\n";
    body += "/end COMPU_VTAB\n/begin COMPU_METHOD CM_Big \"\" TAB_VERB \"%4\" \"\" COMPU_TAB_REF VT_Big\n"
            "/end COMPU_METHOD";
    A2lTestReader reader;
    QCOMPARE(reader.readText(A2lTestReader::inModule(body)), 0);
    QCOMPARE(reader.messages, QStringList());
    const A2lCompuVtab table = reader.parser.findConversionTable(QStringLiteral("VT_Big"));
    QCOMPARE(table.NumberValuePairs(), quint16(300));
    QCOMPARE(table.getInVal(299), 299.0);
    QCOMPARE(table.getOutVal(299), QStringLiteral("v299"));
    QCOMPARE(reader.parser.findConversion(QStringLiteral("CM_Big")).convertToString(A2lVariant(quint16(256))),
             QStringLiteral("v256"));
}

QTEST_GUILESS_MAIN(tst_A2lConversion)
#include "tst_a2lconversion.moc"
