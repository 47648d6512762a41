/*
 * Feeds short A2L texts to the parser on three levels and compares what comes back with tables:
 * one token from readTokenX, one value from a typed reader, and the result of a complete read.
 * Each table row gets its own A2lTestReader, whose parser does the work and whose messages list is
 * compared in full, so an extra or missing message fails a row just as a wrong value does. Line
 * numbers are part of the message texts, which ties the line counting to those expectations. The
 * remaining tests drive the parser by hand where state carries over between calls, or where
 * nothing has been read yet.
 */
#include <QtTest/QtTest>

#include "a2lmodule.h"
#include "a2lparser.h"
#include "a2lproject.h"
#include "a2ltestreader.h"
#include "a2lunit.h"

// The A2L tokenizer, the typed readers and the block structure of a read:
// tokens of every kind, the readers' messages, and the results and messages
// of whole files.
class TestA2lParser : public QObject
{
    Q_OBJECT

private slots:
    // QtTest pairs a test slot with the slot of the same name plus _data: tokens_data() fills the
    // table first, then tokens() runs once per row. Renaming one of the two without the other
    // breaks the pair.
    void tokens_data();
    void tokens();
    void lineCounting();
    void typedReaders_data();
    void typedReaders();
    void readFile_data();
    void readFile();
    void byteOrderMarkIgnored();
    void strayCharacterFailsRead();
    void facadeWithoutProject();
};

// One token per row: kind, text, integer value, floating value, and the
// messages the tokenizer sends.
void TestA2lParser::tokens_data()
{
    // QtTest checks each streamed value against the type of its column, so the rows spell out
    // QByteArray(...) and qint64(...); a bare 0 would be an int and be refused. Token kinds travel
    // as int, which needs no metatype declaration for the enum.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("integer");
    QTest::addColumn<double>("floating");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    const QStringList invalidNumber{QStringLiteral("E1: Invalid number format")};
    using T = A2lToken;
    // 0x1F is 1 * 16 + 15 = 31. The blank behind it ends the token; the next row has none and
    // shows that the end of the input does so too. The text keeps sign and prefix as written.
    QTest::newRow("hex") << QByteArray("0x1F ") << int(T::TInteger) << "0x1F" << qint64(31) << 0.0 << none;
    QTest::newRow("negative hex") << QByteArray("-0x10") << int(T::TInteger) << "-0x10" << qint64(-16) << 0.0 << none;
    // The prefix without digits still counts as an integer of value 0 and sends no message, so
    // only the text tells it from a written 0x0.
    QTest::newRow("0x alone") << QByteArray("0x ") << int(T::TInteger) << "0x" << qint64(0) << 0.0 << none;
    // The text stops at the part read so far, 12, and the integer value stays 0. A caller
    // therefore has to look at the kind before it uses the value.
    QTest::newRow("12x") << QByteArray("12x") << int(T::TUnknown) << "12" << qint64(0) << 0.0 << invalidNumber;
    // Q is no hex digit, so the token becomes an identifier, and its text begins behind the 0x.
    // Identifiers that begin with decimal digits keep all their characters, as 3D_MAP and 1.5abc
    // show further down.
    QTest::newRow("hex then letters is an identifier") << QByteArray("0x1FQ ") << int(T::TIdent) << "1FQ"
                                                       << qint64(0) << 0.0 << none;
    // 2^32 - 1 does not fit a signed 32 bit integer; the token carries it whole in 64 bits.
    // Narrowing happens in the typed readers, where the same text gives -1 for an int.
    QTest::newRow("decimal") << QByteArray("4294967295") << int(T::TInteger) << "4294967295"
                             << qint64(4294967295LL) << 0.0 << none;
    QTest::newRow("negative decimal") << QByteArray("-42,") << int(T::TInteger) << "-42" << qint64(-42) << 0.0 << none;
    // An exponent makes the number floating even without a decimal point. The integer value stays
    // 0 then, so the kind decides which of the two values counts: 100000.0 here, not 0.
    QTest::newRow("1e5") << QByteArray("1e5") << int(T::TDouble) << "1e5" << qint64(0) << 100000.0 << none;
    QTest::newRow("-2.5E-1") << QByteArray("-2.5E-1 ") << int(T::TDouble) << "-2.5E-1" << qint64(0) << -0.25 << none;
    // The exponent needs a digit. The text keeps the E that was already taken, but the kind is
    // TUnknown and neither value is set.
    QTest::newRow("1.5E blank") << QByteArray("1.5E ") << int(T::TUnknown) << "1.5E" << qint64(0) << 0.0
                                << invalidNumber;
    QTest::newRow(".5 is integer 0") << QByteArray(".5 ") << int(T::TInteger) << ".5" << qint64(0) << 0.0 << none;
    // The blank keeps the minus from becoming the sign of the 5. Unlike 12x, this TUnknown comes
    // without a message from the tokenizer.
    QTest::newRow("lone minus") << QByteArray("- 5") << int(T::TUnknown) << "-" << qint64(0) << 0.0 << none;
    QTest::newRow("3D_MAP") << QByteArray("3D_MAP ") << int(T::TIdent) << "3D_MAP" << qint64(0) << 0.0 << none;
    QTest::newRow("1.5abc") << QByteArray("1.5abc") << int(T::TIdent) << "1.5abc" << qint64(0) << 0.0 << none;
    // Minus, brackets, dot and bar belong to an identifier once it has begun. At the start of a
    // token they mean something else: a lone [ is an operand, and a minus can open a number.
    QTest::newRow("identifier punctuation") << QByteArray("a-b[0].c|d ") << int(T::TIdent) << "a-b[0].c|d"
                                            << qint64(0) << 0.0 << none;
    QTest::newRow("x/y") << QByteArray("x/y") << int(T::TIdent) << "x/y" << qint64(0) << 0.0 << none;
    QTest::newRow("/x") << QByteArray("/x ") << int(T::TIdent) << "/x" << qint64(0) << 0.0 << none;
    // The block keywords are matched as whole words: /beginx and /x stay identifiers, while /end
    // is complete when the input stops right behind it. A prefix match would open a block at
    // /beginx.
    QTest::newRow("/begin") << QByteArray("/begin ") << int(T::TBegin) << "/begin" << qint64(0) << 0.0 << none;
    QTest::newRow("/end at eof") << QByteArray("/end") << int(T::TEnd) << "/end" << qint64(0) << 0.0 << none;
    QTest::newRow("/beginx") << QByteArray("/beginx") << int(T::TIdent) << "/beginx" << qint64(0) << 0.0 << none;
    // For a single character the integer value carries its code, 91 for the bracket. The stray
    // character row does the same with 35 for #, but leaves the text empty.
    QTest::newRow("operand") << QByteArray("[") << int(T::TOperand) << "[" << qint64('[') << 0.0 << none;
    // Two quotes in a row inside a string stand for one quote and do not close it, so the b still
    // belongs to the same token.
    QTest::newRow("doubled quote") << QByteArray("\"a\"\"b\" ") << int(T::TString) << "a\"b" << qint64(0) << 0.0 << none;
    // Backslash t and backslash n become a tab and a line feed. Before the quote and the q the
    // backslash is just dropped, and the escaped quote does not end the string.
    QTest::newRow("backslash escapes") << QByteArray("\"\\t\\n\\\"\\q\"") << int(T::TString) << "\t\n\"q"
                                       << qint64(0) << 0.0 << none;
    // The token is still a TString with the text collected so far; the message is the only sign
    // that the closing quote never came.
    QTest::newRow("string to eof") << QByteArray("\"abc") << int(T::TString) << "abc" << qint64(0) << 0.0
                                   << QStringList{QStringLiteral("E1: Unexpected EOF in string")};
    QTest::newRow("comments skipped") << QByteArray("/* a */ // b\nX") << int(T::TIdent) << "X" << qint64(0)
                                      << 0.0 << none;
    QTest::newRow("block comment to eof") << QByteArray("\n\n/* open\n") << int(T::TError) << ""
                                          << qint64(0) << 0.0
                                          << QStringList{QStringLiteral("E4: Unexpected EOF in Comment (Line 3)")};
    QTest::newRow("line comment to eof is no error") << QByteArray("// last line") << int(T::TEof) << ""
                                                     << qint64(0) << 0.0 << none;
    QTest::newRow("stray character") << QByteArray(" #") << int(T::TUnknown) << "" << qint64('#') << 0.0 << none;
    QTest::newRow("empty") << QByteArray("") << int(T::TEof) << "" << qint64(0) << 0.0 << none;
}

void TestA2lParser::tokens()
{
    QFETCH(QByteArray, input);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(qint64, integer);
    QFETCH(double, floating);
    QFETCH(QStringList, messages);

    A2lTestReader r;
    r.parser.setInputData(input);
    A2lToken t;
    // readTokenX returns true in every row, also for TUnknown, TError and TEof. A loop that waits
    // for false to stop at the end of the input would not end on these; the kind has to be tested.
    QVERIFY(r.parser.readTokenX(t));
    QCOMPARE(int(t.kind()), kind);
    QCOMPARE(t.text(), text);
    QCOMPARE(t.integerValue(), integer);
    // QCOMPARE allows doubles a small relative difference. Against an expected 0.0 that leaves no
    // room, so integer and text tokens must report exactly zero.
    QCOMPARE(t.doubleValue(), floating);
    QCOMPARE(r.messages, messages);
}

// Line feeds count in blanks, comments and strings; tokens after them carry
// the right line into the messages.
void TestA2lParser::lineCounting()
{
    A2lTestReader r;
    r.parser.setInputData("A\n/* 1\n2 */ \"s\ns\" // c\r\n\n  B C 1.5E");
    A2lToken t;
    r.parser.readTokenX(t);
    QCOMPARE(t.text(), QStringLiteral("A"));
    QCOMPARE(r.parser.getCurrentLineNo(), 1);
    r.parser.readTokenX(t);
    QCOMPARE(t.text(), QStringLiteral("s\ns"));
    QCOMPARE(r.parser.getCurrentLineNo(), 4);
    r.parser.readTokenX(t);
    QCOMPARE(t.text(), QStringLiteral("B"));
    QCOMPARE(r.parser.getCurrentLineNo(), 6);
    // The pushback stack comes first, last pushed first.
    r.parser.pushToken(A2lToken(A2lToken::TIdent, QStringLiteral("P1")));
    r.parser.pushToken(A2lToken(A2lToken::TIdent, QStringLiteral("P2")));
    r.parser.readTokenX(t);
    QCOMPARE(t.text(), QStringLiteral("P2"));
    r.parser.readTokenX(t);
    QCOMPARE(t.text(), QStringLiteral("P1"));
    r.parser.readTokenX(t);
    QCOMPARE(t.text(), QStringLiteral("C"));
    // P1 and P2 came from the stack and left the input alone, so C and then 1.5E follow from the
    // text. The number has no exponent digits, and its message proves that the line is still 6
    // after the pushed tokens.
    r.parser.readTokenX(t);
    QCOMPARE(r.messages, QStringList{QStringLiteral("E6: Invalid number format")});
    // Results 2 and 3 turn every token into TError.
    r.parser.setInputData("D");
    // D is a good token and is already loaded as input, so the TError below can only come from the
    // last result.
    r.parser.setLastResult(A2lParser::ResultAbort);
    r.parser.readTokenX(t);
    QCOMPARE(t.kind(), A2lToken::TError);
}

// Each reader against the text it reads: success, the value it gives, and
// its message on a mismatch. The last result is 4 after a failure, except
// for readFormat.
void TestA2lParser::typedReaders_data()
{
    // The reader column picks the branch in typedReaders() by name. Values are compared as text,
    // which lets one column serve integers, floats, enumerators and formats. Rows that fail leave
    // the value empty, since it is not looked at then.
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    const auto msg = [](const char* m) { return QStringList{QString::fromLatin1(m)}; };
    QTest::newRow("ident") << "ident" << QByteArray("ABC") << true << "ABC" << none;
    QTest::newRow("ident from string") << "ident" << QByteArray("\"s\"") << false << ""
                                       << msg("E1: Unexpected format \"s\" - indentifier expected");
    QTest::newRow("string") << "string" << QByteArray("\"s t\"") << true << "s t" << none;
    QTest::newRow("string from number") << "string" << QByteArray("12") << false << ""
                                        << msg("E1: Unexpected format \"12\" - string value expected");
    QTest::newRow("stringOrIdent") << "stringOrIdent" << QByteArray("ID") << true << "ID" << none;
    QTest::newRow("stringOrIdent from number") << "stringOrIdent" << QByteArray("1.5") << false << ""
                                               << msg("E1: Unexpected format \"1.5\" - string/ident value expected");
    // 0x1FF is 511; the low eight bits, 0xFF, give 255. The reader cuts without a message, so ok
    // is true although the value changed.
    QTest::newRow("uchar cut") << "uchar" << QByteArray("0x1FF") << true << "255" << none;
    QTest::newRow("uchar from ident") << "uchar" << QByteArray("X") << false << ""
                                      << msg("E1: Unexpected format \"X\" - unsigned 8 bit integer value expected");
    QTest::newRow("short") << "short" << QByteArray("-3") << true << "-3" << none;
    // The integer readers go by the kind of the token, not by its value: 1.0 is a TDouble and is
    // refused although it is a whole number.
    QTest::newRow("short from double") << "short" << QByteArray("1.0") << false << ""
                                       << msg("E1: Unexpected format \"1.0\" - integer value expected");
    QTest::newRow("ushort from ident") << "ushort" << QByteArray("Y") << false << ""
                                       << msg("E1: Unexpected format \"Y\" - unsinged integer value expected");
    // The token holds 4294967295, all 32 low bits set, and as a signed 32 bit integer these bits
    // are -1. The unsigned reader further down keeps the same bits as 4294967295.
    QTest::newRow("int of 4294967295") << "int" << QByteArray("4294967295") << true << "-1" << none;
    QTest::newRow("int from ident") << "int" << QByteArray("Z") << false << ""
                                    << msg("E1: Unexpected format \"Z\" - long integer value expected");
    QTest::newRow("uint") << "uint" << QByteArray("0xFFFFFFFF") << true << "4294967295" << none;
    QTest::newRow("uint from string") << "uint" << QByteArray("\"7\"") << false << ""
                                      << msg("E1: Unexpected format \"7\" - ulong integer value expected");
    // readFloat also takes integer tokens. The value comes over without a detour through a 32 bit
    // int, which would turn it into -1.
    QTest::newRow("float of 4294967295") << "float" << QByteArray("4294967295") << true << "4294967295" << none;
    QTest::newRow("float of double") << "float" << QByteArray("-1.25") << true << "-1.25" << none;
    QTest::newRow("float from ident") << "float" << QByteArray("NaN") << false << ""
                                      << msg("E1: Unexpected format \"NaN\" - float value expected");
    // The value is the number of the enumerator: 1 for this name, 2 for BYTE_ORDER_MSB_LAST. Names
    // must match in case as well, so msb_first is refused.
    QTest::newRow("byteOrder MSB_FIRST_MSW_LAST") << "byteOrder" << QByteArray("MSB_FIRST_MSW_LAST") << true << "1"
                                                  << none;
    QTest::newRow("byteOrder BYTE_ORDER_MSB_LAST") << "byteOrder" << QByteArray("BYTE_ORDER_MSB_LAST") << true
                                                   << "2" << none;
    QTest::newRow("byteOrder lower case") << "byteOrder" << QByteArray("msb_first") << false << ""
                                          << msg("E1: Unexpected format \"msb_first\"");
    // Two messages for one mistake: the identifier read fails first and reports the 1, then the
    // byte order lookup reports the empty text it was left with.
    QTest::newRow("byteOrder from number")
        << "byteOrder" << QByteArray("1") << false << ""
        << QStringList{QStringLiteral("E1: Unexpected format \"1\" - indentifier expected"),
                       QStringLiteral("E1: Unexpected format \"\"")};
    // The numbers are those of A2lDataType, which the size list in the record layout tests uses as
    // its index: UBYTE is 1, A_INT64 is 8 and FLOAT64_IEEE is 10. Inserting an enumerator shifts
    // both tables.
    QTest::newRow("dataType UBYTE") << "dataType" << QByteArray("UBYTE") << true << "1" << none;
    QTest::newRow("dataType FLOAT64_IEEE") << "dataType" << QByteArray("FLOAT64_IEEE") << true << "10" << none;
    QTest::newRow("dataType A_INT64") << "dataType" << QByteArray("A_INT64") << true << "8" << none;
    QTest::newRow("dataType unknown") << "dataType" << QByteArray("UBYTES") << false << ""
                                      << msg("E1: Unexpected format \"UBYTES\"");
    QTest::newRow("deposit DIFFERENCE") << "deposit" << QByteArray("DIFFERENCE") << true << "2" << none;
    QTest::newRow("deposit unknown") << "deposit" << QByteArray("RELATIVE") << false << ""
                                     << msg("E1: Unexpected format \"RELATIVE\"");
    QTest::newRow("format") << "format" << QByteArray("\"%6.2\"") << true << "6.2" << none;
    // 3.1 is the format typedReaders() sets before the call. An empty string is accepted and
    // changes nothing, so the object keeps the format it had.
    QTest::newRow("format empty leaves it") << "format" << QByteArray("\"\"") << true << "3.1" << none;
    // Widths of millions would pad every shown value to megabytes; past
    // 2^31 the digits would overflow.
    QTest::newRow("format width bounded")
        << "format" << QByteArray("\"%999999999.0\"") << true << "64.0"
        << msg("W1: FORMAT \"%999999999.0\" of an object: width and precision kept at 64");
    QTest::newRow("format precision past 2^31 bounded")
        << "format" << QByteArray("\"%8.99999999999\"") << true << "8.64"
        << msg("W1: FORMAT \"%8.99999999999\" of an object: width and precision kept at 64");
    // The bound includes 64 itself: neither number is changed, and no warning is sent.
    QTest::newRow("format of 64 kept") << "format" << QByteArray("\"%64.64\"") << true << "64.64" << none;
    QTest::newRow("format invalid") << "format" << QByteArray("\"%8.x\"") << false << ""
                                    << msg("E1: Invalid format string\"%8.x\" - %n.n expected");
    QTest::newRow("format from ident") << "format" << QByteArray("F") << false << ""
                                       << msg("E1: Unexpected format \"F\" - string value expected");
}

void TestA2lParser::typedReaders()
{
    QFETCH(QString, reader);
    QFETCH(QByteArray, input);
    QFETCH(bool, ok);
    QFETCH(QString, value);
    QFETCH(QStringList, messages);

    A2lTestReader r;
    r.parser.setInputData(input);
    bool result = false;
    QString got;
    if (reader == QLatin1String("ident")) {
        result = r.parser.readIdent(got);
    } else if (reader == QLatin1String("string")) {
        result = r.parser.readString(got);
    } else if (reader == QLatin1String("stringOrIdent")) {
        result = r.parser.readStringOrIdent(got);
    } else if (reader == QLatin1String("uchar")) {
        // The type of v selects the readInt overload, and with it the range and the wording of the
        // message. Changing the type of a variable here tests a different reader.
        unsigned char v = 0;
        result = r.parser.readInt(v);
        got = QString::number(v);
    } else if (reader == QLatin1String("short")) {
        short v = 0;
        result = r.parser.readInt(v);
        got = QString::number(v);
    } else if (reader == QLatin1String("ushort")) {
        unsigned short v = 0;
        result = r.parser.readInt(v);
        got = QString::number(v);
    } else if (reader == QLatin1String("int")) {
        int v = 0;
        result = r.parser.readInt(v);
        got = QString::number(v);
    } else if (reader == QLatin1String("uint")) {
        unsigned int v = 0;
        result = r.parser.readInt(v);
        got = QString::number(v);
    } else if (reader == QLatin1String("float")) {
        double v = 0;
        result = r.parser.readFloat(v);
        // Twelve digits are enough for 4294967295, which has ten. The default of six would print
        // 4.29497e+09 and miss the expected text.
        got = QString::number(v, 'g', 12);
    } else if (reader == QLatin1String("byteOrder")) {
        A2lEndian v = A2L_ENDIAN_NONE;
        result = r.parser.readByteOrder(v);
        got = QString::number(v);
    } else if (reader == QLatin1String("dataType")) {
        A2lDataType v = A2L_DT_NONE;
        result = r.parser.readDataType(v);
        got = QString::number(v);
    } else if (reader == QLatin1String("deposit")) {
        A2lDeposit v = A2L_DEPOSIT_NONE;
        result = r.parser.readDeposit(v);
        got = QString::number(v);
    } else if (reader == QLatin1String("format")) {
        A2lFormat v;
        // Starting from 3.1 and not from a default format makes it visible whether readFormat left
        // the object alone.
        v.parse(QStringLiteral("%3.1"));
        result = r.parser.readFormat(v);
        got = QStringLiteral("%1.%2").arg(v.width()).arg(v.precision());
    } else {
        // A row whose reader name matches no branch stops here with a clear failure instead of
        // comparing an empty result.
        QFAIL("unknown reader");
    }
    QCOMPARE(result, ok);
    // After a failure the numeric branches still hold their start value, printed as 0, while the
    // row has an empty text. Comparing the two would fail rows that behave as expected.
    if (ok)
        QCOMPARE(got, value);
    QCOMPARE(r.messages, messages);
    // A failed readFormat returns false but leaves the last result at ResultOk, so a caller that
    // only asks getLastResult() does not notice it.
    const bool failedResult = !ok && reader != QLatin1String("format");
    QCOMPARE(r.parser.getLastResult(), failedResult ? A2lParser::ResultFailed : A2lParser::ResultOk);
}

// Whole descriptions: the read's result and every message, in order.
void TestA2lParser::readFile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("messages");

    const QByteArray head = "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n";
    const QByteArray tail = "/end MODULE\n/end PROJECT\n";
    const QString semantic = QStringLiteral("Parsing A2L failed due to an semantic error");

    QTest::newRow("minimal") << head + tail << 0 << QStringList();
    QTest::newRow("unmatched end")
        << head + "/begin UNIT U \"\" \"m\" DERIVED\n/end MODULE\n" + tail << -1
        << QStringList{QStringLiteral("E5: Unmatched /end detected, expected: UNIT"), QStringLiteral("E5: ") + semantic};
    // With no block open there is no name to expect, so the message ends after the colon and
    // blank.
    QTest::newRow("end with no block open")
        << QByteArray("/end PROJECT\n") << -1
        << QStringList{QStringLiteral("E1: Unmatched /end detected, expected: "), QStringLiteral("E1: ") + semantic};
    QTest::newRow("version missing minor")
        << QByteArray("ASAP2_VERSION 1\n/begin PROJECT P \"\"\n/end PROJECT\n") << -1
        << QStringList{QStringLiteral("E2: Integer value-1 expected after ASAP2_VERSION"),
                       QStringLiteral("E2: ") + semantic};
    QTest::newRow("version missing major")
        << QByteArray("A2ML_VERSION x 1\n") << -1
        << QStringList{QStringLiteral("E1: Integer value-0 expected after A2ML_VERSION"),
                       QStringLiteral("E1: ") + semantic};
    // A stray word outside a block gets no message of its own; only the closing one tells the
    // line.
    QTest::newRow("identifier at top level") << QByteArray("\nFOO\n") << -1
                                             << QStringList{QStringLiteral("E2: ") + semantic};
    QTest::newRow("block at top level")
        << QByteArray("/begin MODULE M \"\"\n/end MODULE\n") << -1
        << QStringList{QStringLiteral("E1: MODULE definition not allowed on top-level"),
                       QStringLiteral("E1: ") + semantic};
    QTest::newRow("nested project")
        << QByteArray("/begin PROJECT P \"\"\n/begin PROJECT Q \"\"\n") << -1
        << QStringList{QStringLiteral("E2: PROJECT definition only allowed on top-level"),
                       QStringLiteral("E2: ") + semantic};
    QTest::newRow("begin without identifier")
        << QByteArray("/begin PROJECT P \"\"\n/begin \"x\"\n") << -1
        << QStringList{QStringLiteral("E2: Identifier expected after /begin"), QStringLiteral("E2: ") + semantic};
    QTest::newRow("end without identifier")
        << QByteArray("/begin PROJECT P \"\"\n/end 12\n") << -1
        << QStringList{QStringLiteral("E2: Identifier expected after /end"), QStringLiteral("E2: ") + semantic};
    QTest::newRow("block comment never closed")
        << head + tail + "\n/* open" << 0 << QStringList{QStringLiteral("E7: Unexpected EOF in Comment (Line 7)")};
    QTest::newRow("line comment on the last line") << head + tail + "// end" << 0 << QStringList();
    QTest::newRow("project line failing")
        << QByteArray("/begin PROJECT 12 \"\"\n") << -1
        << QStringList{QStringLiteral("E1: Unexpected format \"12\" - indentifier expected"),
                       QStringLiteral("E1: ") + semantic};
    // A file cut short, or without a description, fails with the open block
    // and the line where the file ended.
    QTest::newRow("cut inside MODULE") << head << -1
                                       << QStringList{QStringLiteral("E4: Unexpected end of file in block MODULE")};
    // The innermost open block is named, UNIT and not MODULE. These cut files end without the
    // closing message about a semantic error.
    QTest::newRow("cut inside a block of MODULE")
        << head + "/begin UNIT U \"\" \"m\" DERIVED\n" << -1
        << QStringList{QStringLiteral("E5: Unexpected end of file in block UNIT")};
    QTest::newRow("cut inside PROJECT") << head + "/end MODULE\n" << -1
                                        << QStringList{QStringLiteral("E5: Unexpected end of file in block PROJECT")};
    QTest::newRow("block comment never closed inside MODULE")
        << head + "/* open\n" << -1
        << QStringList{QStringLiteral("E5: Unexpected EOF in Comment (Line 4)"),
                       QStringLiteral("E5: Unexpected end of file in block MODULE")};
    QTest::newRow("empty file") << QByteArray() << -1 << QStringList{QStringLiteral("E1: No PROJECT block in the file")};
    QTest::newRow("version only") << QByteArray("ASAP2_VERSION 1 71\n") << -1
                                  << QStringList{QStringLiteral("E2: No PROJECT block in the file")};
    // Bounding a format is a warning, so the read succeeds. The message quotes the text as
    // written, and the block's keyword and name take the place of the "an object" that a bare
    // readFormat reports.
    QTest::newRow("format bounded, naming its object")
        << head + "/begin COMPU_METHOD CM \"\" IDENTICAL \"%9999999999.2\" \"\" /end COMPU_METHOD\n" + tail << 0
        << QStringList{QStringLiteral("W4: FORMAT \"%9999999999.2\" of COMPU_METHOD CM: width and precision kept at 64")};
    // The format's own "%2" is no place holder of the message.
    QTest::newRow("format bounded, holding %2")
        << head + "/begin COMPU_METHOD CM \"\" IDENTICAL \"%2.99\" \"\" /end COMPU_METHOD\n" + tail << 0
        << QStringList{QStringLiteral("W4: FORMAT \"%2.99\" of COMPU_METHOD CM: width and precision kept at 64")};
    // A PROJECT without MODULE describes no ECU.
    QTest::newRow("project without module")
        << QByteArray("ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/end PROJECT\n") << -1
        << QStringList{QStringLiteral("E4: PROJECT P holds no MODULE")};
    QTest::newRow("duplicate unit counted")
        << head + "/begin UNIT U \"\" \"m\" DERIVED /end UNIT\n/begin UNIT U \"\" \"s\" DERIVED /end UNIT\n" + tail
        << 0
        << QStringList{QStringLiteral("E5: U unit is already defined in module M"),
                       QStringLiteral("W8: A2L has 1 duplicated symbol definitions")};
}

void TestA2lParser::readFile()
{
    QFETCH(QByteArray, text);
    QFETCH(int, result);
    QFETCH(QStringList, messages);

    A2lTestReader r;
    QCOMPARE(r.readText(text), result);
    QCOMPARE(r.messages, messages);
}

void TestA2lParser::byteOrderMarkIgnored()
{
    const QByteArray text = A2lTestReader::inModule("/begin UNIT U \"\" \"m\" EXTENDED_SI /end UNIT");
    A2lTestReader r;
    // The three bytes are the UTF-8 byte order mark. Taken as characters they would stand before
    // the first keyword, so a clean message list and a version that was read show they were
    // skipped.
    QCOMPARE(r.readText("\xEF\xBB\xBF" + text), 0);
    QCOMPARE(r.messages, QStringList());
    QCOMPARE(r.parser.getASAP2Version(), QStringLiteral("1.71"));
    QVERIFY(r.parser.isValid());
    QCOMPARE(r.parser.units().size(), 1);
    QCOMPARE(r.parser.units().first().kind(), A2lUnit::EXTENDED_SI);
}

// A character that starts no token after the first line is reported with
// its line and fails the read; what was read before it stays in the model.
void TestA2lParser::strayCharacterFailsRead()
{
    A2lTestReader r;
    const QByteArray text = A2lTestReader::inModule("/begin UNIT A \"\" \"m\" DERIVED /end UNIT\n"
                                                    "#\n"
                                                    "/begin UNIT B \"\" \"m\" DERIVED /end UNIT");
    QCOMPARE(r.readText(text), -1);
    QCOMPARE(r.messages, QStringList{QStringLiteral("E5: Unexpected character '#' (line 5)")});
    QCOMPARE(r.parser.getProject().getCurrentModule()->units().size(), 1);

    // A number that is no number is reported by the tokenizer alone.
    QCOMPARE(r.readText(A2lTestReader::inModule("12x")), -1);
    QCOMPARE(r.messages, QStringList{QStringLiteral("E4: Invalid number format")});
}

void TestA2lParser::facadeWithoutProject()
{
    A2lParser parser;
    // ignoreMessage has to stand before the calls that warn. It also demands the warning: the test
    // fails if the text never comes or reads differently.
    QTest::ignoreMessage(QtWarningMsg, "WARNING: no valid project in A2lParser");
    QVERIFY(parser.units().isEmpty());
    QVERIFY(!parser.isValid());
    QVERIFY(parser.getDefaultModule().isNull());
    QVERIFY(!parser.resolveReferences());
    // A file that cannot be opened gives the same -1 as a file with errors in it.
    QCOMPARE(parser.read(QStringLiteral("/nonexistent/file.a2l")), -1);
}

// The tests need no window system, so a QCoreApplication is enough. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestA2lParser)
#include "tst_a2lparser.moc"
