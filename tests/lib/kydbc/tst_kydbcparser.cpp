// The DBC reader: every statement kind in one hand-written file, the
// attribute conversions, the J1939 selection, the text encodings and broken
// input.

#include "kycanframedata.h"
#include "kydbcparsertesthelpers.h"
#include "kydbctesthelpers.h"
#include "kyj1939idtranslator.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>
#include <QtTest/QtTest>

#include <cmath>
#include <cstring>

namespace {

// One DBC text shared by everyStatementKind, decodesWhatItRead and reloadStartsFromEmptyStorage.
// Correct statements are mixed with ones that must be refused, and the position of both matters: a
// second "Gear" table, a second BO_ 256 and a second "GenMsgCycleTime" definition have to follow
// the first to show that the first one wins. Adding a statement that gets reported means adding
// its entry, in file order, to the expected log of everyStatementKind.
const char* const EveryStatement = R"(VERSION "1.2"

NS_ :
	NS_DESC_
	CM_
	BA_DEF_

BS_: 500 : 12,34

BU_: ECU1 ECU2 Gateway 9bad

VAL_TABLE_ Gear 0 "Park" 1 "Reverse" 2 "Neutral" 3 "Drive" ;
VAL_TABLE_ Gear 0 "X" ;

BO_ 256 Engine: 8 ECU1
 SG_ Speed : 0|16@1+ (0.01,0) [0|655.35] "km/h" ECU2,Gateway
 SG_ Gear : 16|4@1+ (1,0) [0|0] "" ECU2
 SG_ Temp : 31|8@0- (0.5,-10) [0|0] "" ECU2
 SG_ Fuel : 32|32@1+ (1,0) [0|0] "" ECU2

BO_ 2147484160 Extended: 8 ECU2
 SG_ Mode M : 0|4@1+ (1,0) [0|15] "" ECU1
 SG_ Second M : 4|4@1+ (1,0) [0|15] "" ECU1
 SG_ A m1 : 8|8@1+ (1,0) [0|255] "" ECU1
 SG_ B m2 : 8|8@1- (1,0) [0|255] "" ECU1
 SG_ C m3M : 16|8@1+ (1,0) [0|255] "" ECU1
 SG_ F : 24|32@1+ (1,0) [0|0] "" ECU1
BO_TX_BU_ 256 : ECU1,Gateway;

BO_ 512 NoSignals: 2 Vector__XXX

BO_ 256 Again: 8 ECU1
 SG_ Lost : 0|8@1+ (1,0) [0|0] "" ECU2

EV_ EnvVar: 0 [0|100] "V" 5 1 DUMMY_NODE_VECTOR0 ECU1,ECU2;
EV_ BadEnv: 0 [0|1] "" 0 2 DUMMY_NODE_VECTOR9 ECU1;

CM_ "Global
comment";
CM_ BO_ 256 "Engine frame";
CM_ SG_ 256 Speed "Vehicle; speed";
CM_ EV_ EnvVar "An env var";
CM_ BU_ ECU1 "node comment";
CM_ BO_ 999 "nobody";
BA_DEF_ BO_ "GenMsgCycleTime" INT 0 65535;
BA_DEF_ SG_ "SignalLongName" STRING ;
BA_DEF_ BU_ "NmStationAddress" INT 0 255;
BA_DEF_ BO_ "Level" HEX 0 255;
BA_DEF_ SG_ "Gain" FLOAT -1.5 1.5;
BA_DEF_ BO_ "SendType" ENUM "Cyclic","Event","IfActive";
BA_DEF_ "Offset" INT -100 100;
BA_DEF_ SG_ "GenMsgCycleTime" INT 0 1;
BA_DEF_DEF_ "GenMsgCycleTime" 100;
BA_DEF_DEF_ "Level" 0x10;
BA_DEF_DEF_ "SendType" "Event";
BA_DEF_DEF_ "Gain" 0.5;
BA_DEF_DEF_REL_ "X" 1;
BA_ "GenMsgCycleTime" BO_ 256 50;
BA_ "Level" BO_ 256 0x1F;
BA_ "SendType" BO_ 256 2;
BA_ "Gain" SG_ 256 Speed -0.25;
BA_ "SignalLongName" SG_ 256 Speed "Vehicle speed over ground";
BA_ "NmStationAddress" BU_ ECU2 37;
BA_ "Offset" -7;
BA_ "GenMsgCycleTime" BO_ 4242 10;
BA_REL_ "X" BU_SG_REL_ ECU1 SG_ 256 Speed 1;
VAL_ 256 Temp -1 "Invalid" 0 "Cold" ;
VAL_ 2147484160 F 1 "one"
  2 "two";
SIG_VALTYPE_ 2147484160 F : 1;
BU_SG_REL_ ECU1 SG_ 256 Speed;
CAT_ 1 "category";
SG_ Orphan : 0|8@1+ (1,0) [0|0] "" X
)";

// Gets the 1-based line by counting the newlines in front of the first match, so the expected
// errors follow along when lines are added to the text. "9bad", for instance, has nine newlines
// before it and gives 10. A needle that does not occur gives -1, which then shows up in the
// expected message.
int lineOf(const char* text, const char* needle)
{
    // The first occurrence counts, so a needle must be long enough to be unique. "BU_SG_REL_ ECU1
    // SG_ 256 Speed;" needs its semicolon, because the BA_REL_ line above it contains the same
    // words followed by " 1;".
    const char* at = std::strstr(text, needle);
    return at ? 1 + int(std::count(text, at, '\n')) : -1;
}

QString errorAt(const char* needle, const QString& rest)
{
    // The free text is inserted last, so a percent sign in it could not be taken for a place
    // marker by a later arg().
    return QStringLiteral("(Vector DBC) Parse error at line: %1 %2").arg(lineOf(EveryStatement, needle)).arg(rest);
}

} // namespace

// Qt Test runs each private slot as a test and pairs a slot with the one of the same name plus
// "_data", which fills its table of rows, so the two must be renamed together. The class has no
// fields: every test parses its own text and can be run alone.
class TestKyDBCParser : public QObject
{
    Q_OBJECT

private slots:
    void everyStatementKind();
    void decodesWhatItRead();
    void decimalsOfFactorAndOffset_data();
    void decimalsOfFactorAndOffset();
    void signalLine_data();
    void signalLine();
    void numberForms_data();
    void numberForms();
    void receiversOfConsecutiveSignals();
    void attributeValues_data();
    void attributeValues();
    void j1939Selection_data();
    void j1939Selection();
    void textEncoding();
    void reloadStartsFromEmptyStorage();
    void brokenInput_data();
    void brokenInput();
    void unterminatedStatementsStayLinear();
    void parserReadsEachTextAfresh();
};

// Parses the shared text once and checks what each statement left in the component, the database,
// the messages and the signals, and finally the complete log.
void TestKyDBCParser::everyStatementKind()
{
    const KyParsedDBC p = kyParseDBC(EveryStatement);
    // A plain pointer into the component that p holds, so it is valid as long as p is.
    KyVectorDBCComponent* c = p.component.data();

    // Global sections.
    QCOMPARE(c->getVersion(), QStringLiteral("1.2"));
    // The list ends with an empty entry after the three names; reloadStartsFromEmptyStorage counts
    // the same four.
    QCOMPARE(c->getNewSymbols(), QStringList({ "NS_DESC_", "CM_", "BA_DEF_", "" }));
    QCOMPARE(c->getBaudRate(), 500u);
    QCOMPARE(c->getBTR1(), 12u);
    QCOMPARE(c->getBTR2(), 34u);
    // The comment spans two lines in the file, and the line break is dropped without a blank in
    // its place.
    QCOMPARE(c->getGlobalComment(), QStringLiteral("Globalcomment"));
    QCOMPARE(c->getMessageTransmitters().value(256), QStringList({ "ECU1", "Gateway" }));

    // Nodes: the file's valid names and the built-in node.
    QStringList nodes;
    for (const auto& node : p.dbc()->getNetworkNodes())
        nodes << node->getName();
    // "9bad" is refused because of its leading digit, but the names around it on the same line are
    // kept. The built-in node comes after those of the file.
    QCOMPARE(nodes, QStringList({ "ECU1", "ECU2", "Gateway", "Pelkora" }));

    // Messages; the duplicate id kept the first message and none of its signals.
    QCOMPARE(p.messageCount(), 3);
    KyDBCMessage* engine = p.message(256);
    QVERIFY(engine);
    QCOMPARE(engine->getName(), QStringLiteral("Engine"));
    QCOMPARE(engine->getSender(), QStringLiteral("ECU1"));
    QCOMPARE(engine->getComment(), QStringLiteral("Engine frame"));
    QCOMPARE(engine->getSignalCount(), 4);
    // "Lost" belongs to the refused second BO_ 256. Had the reader gone on with its SG_ line, the
    // signal would have ended up in "Engine".
    QVERIFY(!engine->getSignalByName(QStringLiteral("Lost")));
    // Vector__XXX is no entry of BU_, so the message has no sender node, and it is kept without
    // any signals.
    QVERIFY(p.message(512) && !p.message(512)->getSenderNode() && p.message(512)->getSize() == 2u);

    KyDBCSignal* speed = p.signal(256, "Speed");
    QCOMPARE(speed->getReceiverList(), QStringList({ "ECU2", "Gateway" }));
    // A factor of 0.01 has two fraction digits and gives three decimals; decimalsOfFactorAndOffset
    // covers the rule in detail.
    QCOMPARE(speed->getDecimalCount(), 3);
    QCOMPARE(speed->getUnit(), QStringLiteral("km/h"));
    QVERIFY(!speed->isUnitNotSpecified());
    QCOMPARE(speed->getComment(), QStringLiteral("Vehicle; speed"));
    // The long name comes from the attribute "SignalLongName", not from the SG_ line.
    QCOMPARE(speed->getLongName(), QStringLiteral("Vehicle speed over ground"));

    KyDBCSignal* gear = p.signal(256, "Gear");
    // With an empty unit and the range [0|0] the bit length is shown as the unit, here 4 bits,
    // while isUnitNotSpecified() still tells that the file gave none.
    QCOMPARE(gear->getUnit(), QStringLiteral("4b"));
    QVERIFY(gear->isUnitNotSpecified());
    // The range [0|0] means no range, so the maximum is derived from the length: 2^4 - 1 = 15.
    QCOMPARE(gear->getMaximum(), 15.0);
    // No VAL_ statement names this signal; its texts come from the VAL_TABLE_ called "Gear" like
    // the signal. The second table of that name has a text for 0 alone, so finding one for 3
    // proves that the first table stayed.
    QCOMPARE(gear->getValueDescription(3), QStringLiteral("Drive")); // the first table of that name

    KyDBCSignal* temp = p.signal(256, "Temp");
    QVERIFY(temp->isValueSigned() && !temp->isByteOrderLittleEndian());
    QCOMPARE(temp->getFactor(), 0.5);
    QCOMPARE(temp->getOffset(), -10.0);
    // The derived range of a signed signal is that of the raw value and symmetric: 8 bits give
    // -127 to 127. Factor 0.5 and offset -10 are not applied to it; scaled, 127 would have become
    // 53.5.
    QCOMPARE(temp->getMinimum(), -127.0);
    QCOMPARE(temp->getMaximum(), 127.0);
    // Value texts are looked up by an unsigned 64-bit key, so the -1 of the file is found under
    // the key with all bits set.
    QCOMPARE(temp->getValueDescription(quint64(-1)), QStringLiteral("Invalid"));
    QCOMPARE(temp->getValueDescription(0), QStringLiteral("Cold"));
    // 2^32 - 1 would not fit a signed 32-bit integer, so this catches a range computed in too
    // narrow a type.
    QCOMPARE(p.signal(256, "Fuel")->getMaximum(), 4294967295.0);

    // Multiplexing: the first "M" is the message's multiplexor.
    KyDBCMessage* extended = p.message(0x80000200u);
    QVERIFY(extended);
    QCOMPARE(extended->getMultiplexorSignal()->getName(), QStringLiteral("Mode"));
    // "Second" keeps its multiplexor flag although it is not the one that getMultiplexorSignal()
    // returns.
    QVERIFY(p.signal(0x80000200u, "Second")->isMultiplexor());
    QCOMPARE(p.signal(0x80000200u, "A")->getMultiplexerValue(), 1);
    QCOMPARE(p.signal(0x80000200u, "B")->getMultiplexerValue(), 2);
    // "m3M" sets both roles at once: the signal is selected by the value 3 and is a multiplexor
    // itself.
    QVERIFY(p.signal(0x80000200u, "C")->isMultiplexor());
    QCOMPARE(p.signal(0x80000200u, "C")->getMultiplexerValue(), 3);
    // Set by the SIG_VALTYPE_ statement near the end of the text, long after the signal was read.
    QVERIFY(p.signal(0x80000200u, "F")->isSinglePrecision());
    // The VAL_ statement goes on in a second line; "two" is on that line.
    QCOMPARE(p.signal(0x80000200u, "F")->getValueDescription(2), QStringLiteral("two"));

    // Environment variables.
    QCOMPARE(c->getEnvironmentVariables().size(), 1);
    const auto env = c->getEnvironmentVariables().value(QStringLiteral("EnvVar"));
    QCOMPARE(env.maximum, 100.0f);
    QCOMPARE(env.unit, QStringLiteral("V"));
    QCOMPARE(env.initialValue, 5.0);
    QCOMPARE(env.accessNodes, QStringList({ "ECU1", "ECU2" }));
    QCOMPARE(env.comment, QStringLiteral("An env var"));

    // Attributes: definitions, defaults and values with their types.
    const auto* cycle = c->findAttributeDefinition(QStringLiteral("GenMsgCycleTime"));
    QVERIFY(cycle);
    // Attribute names are looked up without regard to the object kind, so the later SG_ definition
    // of the same name must not replace the BO_ one.
    QCOMPARE(cycle->objectType, KyVectorDBCComponent::Message); // the signal definition came second
    QCOMPARE(cycle->defaultValue, QVariant(qint32(100)));
    QCOMPARE(c->findAttributeDefinition(QStringLiteral("Level"))->defaultValue, QVariant(quint32(16)));
    // The default of an ENUM is kept as its text, whereas a value set by BA_ is kept as its index;
    // compare "SendType" below, which yields 2.
    QCOMPARE(c->findAttributeDefinition(QStringLiteral("SendType"))->defaultValue, QVariant(QStringLiteral("Event")));
    QCOMPARE(c->findAttributeDefinition(QStringLiteral("Offset"))->minimum, -100.0);

    const KyReference<KyDBCProperty> cycleValue = engine->getProperty(QStringLiteral("GenMsgCycleTime"));
    QCOMPARE(cycleValue->getValue(), QVariant(qlonglong(50)));
    QCOMPARE(cycleValue->getValueType(), KyDBCProperty::Integer);
    QCOMPARE(cycleValue->getType(), KyDBCProperty::Message);
    QCOMPARE(cycleValue->getMaximum().toDouble(), 65535.0);
    // 0x1F in the file, stored as the number 31.
    QCOMPARE(engine->getPropertyValue(QStringLiteral("Level")), QVariant(quint32(31)));
    QCOMPARE(engine->getPropertyValue(QStringLiteral("SendType")), QVariant(2));
    QCOMPARE(speed->getPropertyValue(QStringLiteral("Gain")), QVariant(-0.25));
    // "Offset" is defined without an object kind, so its value belongs to the database itself.
    QCOMPARE(p.dbc()->getPropertyValue(QStringLiteral("Offset")), QVariant(qlonglong(-7)));
    // The node address 37 comes from the attribute "NmStationAddress" of ECU2, so the node can be
    // found by number as well as by name.
    QCOMPARE(p.dbc()->getNetworkNode(37)->getName(), QStringLiteral("ECU2"));

    // Every error with its line; nothing else reported.
    const QStringList expected = {
        errorAt("9bad", "'9bad' invalid BU_ identifier"),
        errorAt("VAL_TABLE_ Gear 0 \"X\"", "'0 \"X\" ' 'Gear' already has a VAL_TABLE_"),
        errorAt("BO_ 256 Again", "'Again: 8 ECU1' message with ID 256 is already defined"),
        errorAt("BadEnv", "'ECU1' EV_ node-type expected: DUMMY_NODE_VECTOR0-3"),
        errorAt("CM_ BO_ 999", "'BO_' Comment on undefined BO_999"),
        QStringLiteral("(KyVectorDBCComponent) BA_DEF_DEF_: 'GenMsgCycleTime' is duplicated"),
        errorAt("BU_SG_REL_ ECU1 SG_ 256 Speed;", "'ECU1 SG_ 256 Speed;' expected 'BU_'"),
    };
    // The component puts its name in front of its own messages. As the text was parsed without
    // loading a file, that name reads "<not loaded>", and it is replaced to match the fixed prefix
    // in the expected list.
    QStringList log = p.log;
    for (QString& line : log)
        line.replace(QStringLiteral("(<not loaded>)"), QStringLiteral("(KyVectorDBCComponent)"));
    QCOMPARE(log, expected);
}

// Follows the definitions through to decoded values: a frame is matched to its message, the
// message creates a value list, and parse() fills that list by signal index.
void TestKyDBCParser::decodesWhatItRead()
{
    const KyParsedDBC p = kyParseDBC(EveryStatement);

    // Speed 12345 (LE), Gear 3, Temp 0xF6 = -10 (BE, signed), Fuel 1.
    const QByteArray engineBytes = QByteArray::fromHex("393003f601000000");
    KyReference<KyCANFrameData> frame = kyCanFrame(0x100, engineBytes);
    KyReference<KyDBCMessage> engine = p.dbc()->getMessage(frame.data());
    QVERIFY(engine);
    // The list is made for one message and indexed by that message's signals. It is replaced for
    // the extended message below, so the two lambdas, which refer to it and to "engine", must not
    // be used after that.
    KyDBCSignalValueList values = engine->createValueList();
    engine->parse(values, frame.data());
    auto value = [&](const char* name) { return values.at(engine->getSignalIndex(engine->getSignalByName(name)))->getValue(); };
    auto text = [&](const char* name) {
        return values.at(engine->getSignalIndex(engine->getSignalByName(name)))->getFormatedValueNoUnit();
    };
    QCOMPARE(value("Speed"), 123.45);
    QCOMPARE(value("Temp"), -15.0);
    QCOMPARE(value("Fuel"), 1.0);
    QCOMPARE(text("Gear"), QStringLiteral("Drive"));

    // The extended message: multiplexor 2 selects B only; F is an IEEE single.
    float f = 1.5f;
    quint32 bits;
    // Copies the bit pattern; reading the float through an integer pointer would be undefined
    // behaviour.
    std::memcpy(&bits, &f, 4);
    // Byte 0 holds Mode = 2 in its low half and Second = 0 in its high half. Byte 1, 0xFE, is
    // shared by A and B and reads as -2 for the signed B. Byte 2 belongs to C.
    QByteArray extendedBytes = QByteArray::fromHex("02fe0000000000");
    // F starts at bit 24, so its four bytes fill bytes 3 to 6, exactly up to the end of the
    // seven-byte array. The append afterwards brings the frame to eight bytes. Writing in
    // little-endian order keeps the test independent of the host.
    qToLittleEndian(bits, extendedBytes.data() + 3);
    extendedBytes.append('\0');
    // The frame carries the id 0x200 without the top bit that the file sets, and the lookup must
    // still arrive at 0x80000200.
    KyReference<KyCANFrameData> extendedFrame = kyCanFrame(0x200, extendedBytes, 0, 0x4);
    KyReference<KyDBCMessage> extended = p.dbc()->getMessage(extendedFrame.data());
    QVERIFY(extended);
    QCOMPARE(extended->getMessageId(), 0x80000200u);
    values = extended->createValueList();
    extended->parse(values, extendedFrame.data());
    auto at = [&](const char* name) { return values.at(extended->getSignalIndex(extended->getSignalByName(name))); };
    QCOMPARE(at("B")->getValue(), -2.0);
    // A time of -1 tells that parse() has not touched the value. A wants multiplexor value 1 and C
    // wants 3, so neither is updated, though their bytes are present in the frame.
    QCOMPARE(at("A")->getLastUpdateTimeInUs(), qint64(-1));
    QCOMPARE(at("C")->getLastUpdateTimeInUs(), qint64(-1));
    QCOMPARE(at("F")->getValue(), 1.5);
}

void TestKyDBCParser::decimalsOfFactorAndOffset_data()
{
    QTest::addColumn<QByteArray>("scaling"); // the text between the parentheses
    QTest::addColumn<quint32>("raw");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    // Two fraction digits and an exponent of -7 need nine places, and one more is kept, which
    // makes 10: 3 * 9.53E-7 is shown as 0.0000028590.
    QTest::newRow("exponent of a factor with a fraction")
        << QByteArray("9.53E-007,0") << 3u << 10 << 2.859e-06 << "0.0000028590";
    QTest::newRow("lower-case exponent") << QByteArray("5.96e-8,0") << 3u << 11 << 1.788e-07 << "0.00000017880";
    QTest::newRow("two-digit exponent") << QByteArray("7.5E-06,0") << 3u << 8 << 2.25e-05 << "0.00002250";
    // Taken from the factor alone the count would be 0, and 7.5 would lose its half.
    QTest::newRow("offset finer than the factor") << QByteArray("1,0.5") << 7u << 2 << 7.5 << "7.50";
    // 8192 * 0.1 is 819.2, and the offset leaves -0.000012. With only the places of the factor the
    // result would be rounded to zero.
    QTest::newRow("offset cancelling the value")
        << QByteArray("0.1,-819.200012") << 8192u << 7 << -1.2e-05 << "-0.0000120";
    QTest::newRow("whole factor and offset") << QByteArray("1,0") << 7u << 0 << 7.0 << "7";
    // The factor has 22 fraction digits, yet the count stops at 14.
    QTest::newRow("digits beyond a double") << QByteArray("0.1000000000000000000001,0") << 3u << 14 << 0.3
                                            << "0.30000000000000";
}

// The decimal count covers the digits of factor and offset, exponent
// included, so that decoded values are not rounded away.
void TestKyDBCParser::decimalsOfFactorAndOffset()
{
    QFETCH(QByteArray, scaling);
    QFETCH(quint32, raw);
    QFETCH(int, decimals);
    QFETCH(double, value);
    QFETCH(QString, text);

    const KyParsedDBC p = kyParseDBC("BO_ 1 M: 8 A\n SG_ S : 0|32@1+ (" + scaling + ") [0|1] \"\" A\n");
    // Checked first, so that a scaling text the reader rejects fails with its message and not
    // through a null pointer further down.
    QVERIFY2(p.log.isEmpty(), qPrintable(p.log.join('\n')));
    KyDBCMessage* message = p.message(1);
    QVERIFY(message);
    QByteArray payload(8, '\0');
    // The signal covers bits 0 to 31 in little-endian order, so the raw number goes into the first
    // four bytes as it is.
    qToLittleEndian(raw, payload.data());
    KyDBCSignalValueList values = message->createValueList();
    // The temporary frame lives until the end of the full statement, so the pointer is valid
    // throughout parse().
    message->parse(values, kyCanFrame(1, payload).data());
    QCOMPARE(values.at(0)->getValue(), value);
    QCOMPARE(values.at(0)->getFormatedValueNoUnit(), text);
    QCOMPARE(message->getSignalByName(QStringLiteral("S"))->getDecimalCount(), decimals);
}

void TestKyDBCParser::signalLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QStringList>("receivers");

    QTest::newRow("unsigned 8 bit, no range")
        << QByteArray("SG_ S : 0|8@1+ (1,0) [0|0] \"\" A") << "8b" << 0.0 << 255.0 << 0 << QStringList{ "A" };
    // Symmetric as for "Temp" in the shared text: the minimum is -127, not -128.
    QTest::newRow("signed 8 bit, no range")
        << QByteArray("SG_ S : 0|8@1- (1,0) [0|0] \"\" A") << "8b" << -127.0 << 127.0 << 0 << QStringList{ "A" };
    // 2^64 - 1 has no exact double and is rounded to 2^64. Computed with a 64-bit integer shift,
    // the limit would overflow.
    QTest::newRow("64 bit in floating point")
        << QByteArray("SG_ S : 0|64@1+ (1,0) [0|0] \"\" A") << "64b" << 0.0 << 18446744073709551615.0 << 0
        << QStringList{ "A" };
    // The bit length takes the place of an empty unit when the range is [0|0]; with a real range
    // the unit stays empty.
    QTest::newRow("a range keeps an empty unit")
        << QByteArray("SG_ S : 0|8@1+ (1,0) [0|100] \"\" A") << "" << 0.0 << 100.0 << 0 << QStringList{ "A" };
    // The exponent alone gives three decimals for 1e-3. Without a fraction part, no extra place is
    // added, unlike 0.25 below, which has two digits and also gives 3.
    QTest::newRow("exponent factor, blanks after commas")
        << QByteArray("SG_ S m3 : 8|4@0- (1e-3,-10) [-5|5] \"V\" A, B") << "V" << -5.0 << 5.0 << 3
        << QStringList{ "A", "B" };
    QTest::newRow("single-quoted unit")
        << QByteArray("SG_ S : 0|8@1+ (0.25,0) [0|1] 'deg' A") << "deg" << 0.0 << 1.0 << 3 << QStringList{ "A" };
    // ISO 8859-3 bytes: degree sign, no-break space (white space), micro sign.
    QTest::newRow("non-ASCII text and white space")
        << QByteArray("SG_ S : 0|8@1+ (1,0) [0|1] \"\xB0" "C\"\xA0" "A,\xA0\xB5" "C") << "\u00B0C" << 0.0 << 1.0 << 0
        << QStringList{ "A", "\u00B5C" };
}

// One signal line read field by field, as the start of a message block.
void TestKyDBCParser::signalLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, unit);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(int, decimals);
    QFETCH(QStringList, receivers);

    // The leading blank makes it an indented line of the message block. The log has to stay empty,
    // since each of these lines is valid.
    const KyParsedDBC p = kyParseDBC("BO_ 1 M: 8 A\n " + line + "\n");
    QVERIFY2(p.log.isEmpty(), qPrintable(p.log.join('\n')));
    KyDBCSignal* s = p.signal(1, "S");
    QVERIFY(s);
    QCOMPARE(s->getUnit(), unit);
    QCOMPARE(s->getMinimum(), minimum);
    QCOMPARE(s->getMaximum(), maximum);
    QCOMPARE(s->getDecimalCount(), decimals);
    QCOMPARE(s->getReceiverList(), receivers);
}

void TestKyDBCParser::numberForms_data()
{
    QTest::addColumn<QByteArray>("minimum"); // as written in the range
    QTest::addColumn<double>("value");

    QTest::newRow("zero") << QByteArray("0") << 0.0;
    // Zero and negative zero compare as equal, so this row depends on the separate sign check in
    // numberForms().
    QTest::newRow("negative zero") << QByteArray("-0") << -0.0;
    QTest::newRow("whole") << QByteArray("255") << 255.0;
    QTest::newRow("negative whole") << QByteArray("-40") << -40.0;
    // Leading zeros do not switch to octal.
    QTest::newRow("leading zeros") << QByteArray("0007") << 7.0;
    QTest::newRow("15 digits") << QByteArray("123456789012345") << 123456789012345.0;
    // This is 2^63 + 1: too large for a signed 64-bit integer, and rounded to 2^63 in a double. A
    // shortcut that reads whole numbers as integers must not overflow here.
    QTest::newRow("19 digits, rounded") << QByteArray("9223372036854775809") << 9223372036854775808.0;
    QTest::newRow("fraction") << QByteArray("0.1") << 0.1;
    QTest::newRow("exponent") << QByteArray("1e3") << 1000.0;
    QTest::newRow("plus sign") << QByteArray("+5") << 5.0;
    // NaN marks a row whose text must be refused; it is never compared with a result.
    QTest::newRow("minus alone is no number") << QByteArray("-") << qQNaN();
}

// The numbers of a signal line, to the last bit (sign of zero included).
void TestKyDBCParser::numberForms()
{
    QFETCH(QByteArray, minimum);
    QFETCH(double, value);

    const KyParsedDBC p = kyParseDBC("BO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [" + minimum + "|300] \"\" A\n");
    KyDBCSignal* s = p.signal(1, "S");
    // The whole signal is dropped for one bad number, with exactly one report.
    if (qIsNaN(value)) {
        QVERIFY(!s);
        QCOMPARE(p.logWith(QStringLiteral("not a floating point number")).size(), 1);
        return;
    }
    QVERIFY2(p.log.isEmpty(), qPrintable(p.log.join('\n')));
    QVERIFY(s);
    // QCOMPARE allows a small relative difference between doubles, so the exact comparison is
    // spelled out. Seventeen digits in the message are enough to tell any two doubles apart.
    QVERIFY2(s->getMinimum() == value, qPrintable(QString::number(s->getMinimum(), 'g', 17)));
    QCOMPARE(std::signbit(s->getMinimum()), std::signbit(value));
}

// Signals of a file mostly repeat the receivers of the signal before; each
// keeps its own list whether it repeats, shortens, changes or extends it.
void TestKyDBCParser::receiversOfConsecutiveSignals()
{
    const KyParsedDBC p = kyParseDBC("BO_ 1 M: 8 A\n"
                                     " SG_ S1 : 0|1@1+ (1,0) [0|1] \"\" A,B\n"
                                     " SG_ S2 : 1|1@1+ (1,0) [0|1] \"\" A,B\n"
                                     " SG_ S3 : 2|1@1+ (1,0) [0|1] \"\" A\n"
                                     " SG_ S4 : 3|1@1+ (1,0) [0|1] \"\" A,C\n"
                                     " SG_ S5 : 4|1@1+ (1,0) [0|1] \"\" A,C,D\n"
                                     " SG_ S6 : 5|1@1+ (1,0) [0|1] \"\" X,C\n"
                                     " SG_ S7 : 6|1@1+ (1,0) [0|1] \"\" X,C,\n"
                                     "\n"
                                     "BO_ 2 N: 8 A\n"
                                     " SG_ T1 : 0|1@1+ (1,0) [0|1] \"\" X\n");
    const QList<QPair<const char*, QStringList>> expected = {
        { "S1", { "A", "B" } }, { "S2", { "A", "B" } }, { "S3", { "A" } },      { "S4", { "A", "C" } },
        { "S5", { "A", "C", "D" } }, { "S6", { "X", "C" } },
    };
    for (const auto& e : expected) {
        const KyDBCSignal* s = p.signal(1, e.first);
        QVERIFY2(s, e.first);
        QCOMPARE(s->getReceiverList(), e.second);
    }
    // A line that ends after "," is reported and dropped with the rest of
    // its block; the receivers read before it do not leak into the next one.
    QVERIFY(!p.logWith(QStringLiteral("expected a string identifier")).isEmpty());
    QVERIFY(!p.signal(1, "S7"));
    // The line of T1 starts with the same "X" as S6 and S7, so a receiver left over from them
    // would show up as an extra "C".
    QVERIFY(p.signal(2, "T1"));
    QCOMPARE(p.signal(2, "T1")->getReceiverList(), QStringList{ "X" });
}

void TestKyDBCParser::attributeValues_data()
{
    QTest::addColumn<QByteArray>("definition");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("error");

    // An invalid QVariant for the rows that expect an error; attributeValues() does not compare
    // it.
    const QVariant none;
    QTest::newRow("INT") << QByteArray("INT 0 100") << QByteArray("42") << QVariant(qlonglong(42)) << QString();
    // The fraction is cut off, not rounded: 12.7 becomes 12.
    QTest::newRow("INT from a decimal text") << QByteArray("INT 0 100") << QByteArray("12.7") << QVariant(qlonglong(12))
                                             << QString();
    QTest::newRow("INT from a word") << QByteArray("INT 0 100") << QByteArray("abc") << none
                                     << "'X' attribute expected an integer value";
    // The value lies outside the defined range 0 to 100 and is still stored without a report, as
    // is 1e3 for the FLOAT below. The limits are not enforced on values.
    QTest::newRow("INT wider than 32 bits") << QByteArray("INT 0 100") << QByteArray("-5000000000")
                                            << QVariant(qlonglong(-5000000000LL)) << QString();
    QTest::newRow("HEX 0x") << QByteArray("HEX 0 255") << QByteArray("0x1F") << QVariant(quint32(31)) << QString();
    QTest::newRow("HEX decimal") << QByteArray("HEX 0 255") << QByteArray("31") << QVariant(quint32(31)) << QString();
    // Without the 0x prefix the text is read as decimal, so "1F" is an error and not 31.
    QTest::newRow("HEX without 0x") << QByteArray("HEX 0 255") << QByteArray("1F") << none
                                    << "'X' attribute expected a decimal value";
    QTest::newRow("FLOAT") << QByteArray("FLOAT -1 1") << QByteArray("1e3") << QVariant(1000.0) << QString();
    QTest::newRow("FLOAT from a word") << QByteArray("FLOAT -1 1") << QByteArray("x") << none
                                       << "'X' attribute expected a floating point value";
    QTest::newRow("STRING") << QByteArray("STRING") << QByteArray("\"a b\"") << QVariant(QStringLiteral("a b"))
                            << QString();
    QTest::newRow("ENUM last index") << QByteArray("ENUM \"A\",\"B\",\"C\"") << QByteArray("2") << QVariant(2)
                                     << QString();
    // Indexes count from 0, so with three texts 3 is the first one past the end.
    QTest::newRow("ENUM past the end") << QByteArray("ENUM \"A\",\"B\",\"C\"") << QByteArray("3") << none
                                       << "'X' enumeration index is out of range";
    QTest::newRow("ENUM by text") << QByteArray("ENUM \"A\",\"B\",\"C\"") << QByteArray("B") << none
                                  << "'X' attribute expected an integer index";
    // A definition that cannot be read is not registered, so the value that refers to it is
    // reported as undefined. The unknown value type below ends the same way.
    QTest::newRow("ENUM without comma") << QByteArray("ENUM \"A\" \"B\"") << QByteArray("0") << none
                                        << "Undefined attribute";
    QTest::newRow("unknown value type") << QByteArray("BOOL") << QByteArray("1") << none << "Undefined attribute";
}

// A message attribute "X" of each value type: the stored value and type,
// or the report and no property.
void TestKyDBCParser::attributeValues()
{
    QFETCH(QByteArray, definition);
    QFETCH(QByteArray, value);
    QFETCH(QVariant, stored);
    QFETCH(QString, error);

    // The definition comes before the value because the value is converted according to its type.
    const KyParsedDBC p = kyParseDBC("BO_ 1 M: 8 A\n\nBA_DEF_ BO_ \"X\" " + definition + ";\nBA_ \"X\" BO_ 1 " + value
                                     + ";\n");
    const KyReference<KyDBCProperty> property = p.message(1)->getProperty(QStringLiteral("X"));
    if (error.isEmpty()) {
        QVERIFY2(p.log.isEmpty(), qPrintable(p.log.join('\n')));
        QVERIFY(property);
        QCOMPARE(property->getValue(), stored);
        // QVariant treats equal numbers of different types as equal, so 31 as qlonglong would pass
        // the line above. The stored type is therefore compared on its own.
        QCOMPARE(property->getValue().userType(), stored.userType());
        // Both arguments of QCOMPARE need the same type, hence the cast to the base class.
        QCOMPARE(property->getParent(), static_cast<KyDBCObject*>(p.message(1)));
    } else {
        QVERIFY(!property);
        // Looks for the text anywhere in the log, since a broken definition may add a report of
        // its own.
        QVERIFY2(!p.logWith(error).isEmpty(), qPrintable(p.log.join('\n')));
    }
}

void TestKyDBCParser::j1939Selection_data()
{
    QTest::addColumn<QByteArray>("statements");
    QTest::addColumn<bool>("j1939");
    QTest::addColumn<quint32>("mask");

    // Shared by all rows: the definitions without any value or default, so that each row shows
    // just the statements that decide the outcome.
    const QByteArray defs = "BA_DEF_ \"ProtocolType\" STRING ;\nBA_DEF_ BO_ \"VFrameFormat\" ENUM "
                            "\"StandardCAN\",\"ExtendedCAN\",\"J1939PG\";\nBA_DEF_ \"J1939PGN\" INT 0 131071;\n";
    QTest::newRow("J1939 protocol and J1939PG default")
        << defs + "BA_DEF_DEF_ \"VFrameFormat\" \"J1939PG\";\nBA_ \"ProtocolType\" \"J1939\";\n" << true << 0xFFFFFFFFu;
    // No BA_ statement is needed; the default of "ProtocolType" counts as the protocol of the
    // database.
    QTest::newRow("protocol from the default")
        << defs + "BA_DEF_DEF_ \"ProtocolType\" \"J1939\";\nBA_DEF_DEF_ \"VFrameFormat\" \"J1939PG\";\n" << true
        << 0xFFFFFFFFu;
    // The protocol alone is not enough: the default frame format has to be "J1939PG" as well.
    QTest::newRow("other frame format")
        << defs + "BA_DEF_DEF_ \"VFrameFormat\" \"ExtendedCAN\";\nBA_ \"ProtocolType\" \"J1939\";\n" << false
        << 0xFFFFFFFFu;
    QTest::newRow("message value of the frame format does not count")
        << defs + "BA_ \"ProtocolType\" \"J1939\";\nBA_ \"VFrameFormat\" BO_ 1 2;\n" << false << 0xFFFFFFFFu;
    // Mask and shift are set, but the translator stays the ordinary one, so this attribute by
    // itself does not select J1939.
    QTest::newRow("J1939PGN sets mask and shift") << defs + "BA_ \"J1939PGN\" 65280;\n" << false << 0xFFFFu;
    QTest::newRow("J1939PGN 0 leaves them") << defs + "BA_ \"J1939PGN\" 0;\n" << false << 0xFFFFFFFFu;
}

void TestKyDBCParser::j1939Selection()
{
    QFETCH(QByteArray, statements);
    QFETCH(bool, j1939);
    QFETCH(quint32, mask);

    // 2364540158 is 0x8CF004FE, an extended identifier with bit 31 set and 0x0CF004FE as its
    // 29-bit part.
    const KyParsedDBC p = kyParseDBC("BU_: A\nBO_ 2364540158 M: 8 A\n\n" + statements);
    QVERIFY2(p.log.isEmpty(), qPrintable(p.log.join('\n')));
    // The class of the translator shows which kind of id matching the database uses; the cast
    // gives null for any other class.
    QCOMPARE(dynamic_cast<KyJ1939IdTranslator*>(p.dbc()->getTranslator()) != nullptr, j1939);
    QCOMPARE(p.dbc()->getIDMask(), mask);
    // The shift has no column of its own because it goes with the mask: 8 for 0xFFFF, 0 for the
    // untouched mask.
    QCOMPARE(p.dbc()->getIDShift(), mask == 0xFFFFu ? 8u : 0u);
    // Besides setting the mask, the number must remain readable as a property; the other rows do
    // not set it to 65280.
    if (statements.contains("J1939PGN\" 65280"))
        QCOMPARE(p.dbc()->getPropertyValue(QStringLiteral("J1939PGN")), QVariant(qlonglong(65280)));
}

void TestKyDBCParser::textEncoding()
{
    // With a UTF-8 byte-order mark: UTF-8.
    const KyParsedDBC utf8 = kyParseDBC(QByteArray("\xEF\xBB\xBF") + "CM_ \"caf\xC3\xA9\";\n");
    QCOMPARE(utf8.component->getGlobalComment(), QStringLiteral("caf\u00E9"));
    // Without: ISO 8859-3 byte by byte (0xA1 is H with stroke, 0xE9 e acute).
    const KyParsedDBC latin3 = kyParseDBC("CM_ \"\xA1\xE9\";\n");
    QCOMPARE(latin3.component->getGlobalComment(), QStringLiteral("\u0126\u00E9"));
}

void TestKyDBCParser::reloadStartsFromEmptyStorage()
{
    KyParsedDBC p = kyParseDBC(EveryStatement);
    KyReference<KyVectorDBCParser> again(new KyVectorDBCParser(p.component.data()));
    QStringList log;
    QObject logScope; // ends the connection before log goes
    connect(p.component.data(), &KyComponent::newLogMessage, &logScope, [&log](QString m) { log << m; });
    // A load clears database and storage before it reads (here: nothing).
    p.component->loadDBC(QStringLiteral("/nonexistent/x.dbc"), QString());
    QVERIFY(p.component->getAttributeDefinitions().isEmpty());
    QVERIFY(p.component->getEnvironmentVariables().isEmpty());
    QVERIFY(p.component->getNewSymbols().isEmpty());
    QCOMPARE(p.messageCount(), 0);
    again->parse(EveryStatement);
    // The log was connected after the first parse, so it covers the second alone. Definitions or
    // defaults that survived the clearing would be reported as duplicates and raise the count
    // above one.
    QVERIFY(log.filter(QStringLiteral("is duplicated")).size() == 1); // only the file's own duplicate
    // Appending to an uncleared list would give 8.
    QCOMPARE(p.component->getNewSymbols().size(), 4);
}

void TestKyDBCParser::brokenInput_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");

    // Starts with a line break and ends with a blank line, so it stands clear of the broken text
    // whether that comes before or after it.
    const QByteArray good = "\nBO_ 7 Good: 8 X\n SG_ S : 0|8@1+ (1,0) [0|255] \"\" X\n\n";
    QTest::newRow("truncated in a signal line")
        << good + "BO_ 8 Cut: 8 X\n SG_ S1 : 0|8@1+ (1,0) [0|255] \"\" X\n SG_ S2 : 8|8@1+ (1," << "expected a floating point number";
    QByteArray garbage(8192, '\0');
    // A fixed seed gives the same bytes in every run, so a failure can be repeated.
    QRandomGenerator random(12);
    for (char& c : garbage)
        c = char(random.bounded(256));
    QTest::newRow("binary garbage") << garbage + good << QString();
    // 4294967296 is 2^32, one more than an unsigned 32-bit id can hold.
    QTest::newRow("identifier past 32 bits") << "BO_ 4294967296 Big: 8 X\n" + good << "'4294967296' not a integer number";
    // In 32-bit arithmetic 4294967290 + 8 wraps round to 2, so a check on the plain sum would let
    // this signal through.
    QTest::newRow("start bit out of range")
        << good + "BO_ 9 Far: 8 X\n SG_ S : 4294967290|8@1+ (1,0) [0|0] \"\" X\n" << "signal bits out of range";
    QTest::newRow("length past 64") << good + "BO_ 9 Long: 8 X\n SG_ S : 0|65@1+ (1,0) [0|0] \"\" X\n"
                                    << "signal bits out of range";
    // 1e999 is well-formed but exceeds the range of a double, and must be refused like text that
    // is no number.
    QTest::newRow("infinite factor") << good + "BO_ 9 Inf: 8 X\n SG_ S : 0|8@1+ (1e999,0) [0|0] \"\" X\n"
                                     << "not a floating point number";
    QTest::newRow("value past 32 bits") << good + "VAL_ 7 S 99999999999 \"x\";\n" << "'99999999999' not a number";
    // Four MiB without a line break; the line ends with the first character of "good". No
    // particular report is expected.
    QTest::newRow("enormous line") << QByteArray(4 << 20, 'x') + good << QString();
    // The semicolon is inside the open quotes and does not end the statement, so the search runs
    // to the end of the file. Reading must then resume behind the broken line, or "Good" would be
    // lost.
    QTest::newRow("unbalanced quote in a statement") << "CM_ BO_ 7 \"never closed;\n" + good
                                                     << "Missing ending ';', reached at EOF";
    QTest::newRow("unbalanced quote in a message line") << "BO_ 5 \"Quoted: 8 X\n" + good << "Did not find a matcing '\"'";
}

// What can be read is loaded (the message "Good" with its signal), the rest
// is reported, nothing crashes or hangs.
void TestKyDBCParser::brokenInput()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);

    const KyParsedDBC p = kyParseDBC(text);
    KyDBCSignal* s = p.signal(7, "S");
    // Prints the first five reports at most, since the garbage rows can produce a great many.
    QVERIFY2(s, qPrintable(p.log.mid(0, 5).join('\n')));
    QCOMPARE(s->getNumberOfBits(), 8u);
    if (!error.isEmpty())
        QVERIFY2(!p.logWith(error).isEmpty(), qPrintable(p.log.mid(0, 5).join('\n')));
    for (const QString& line : p.log)
        QVERIFY(line.size() < 400); // statement text is echoed shortened
}

// Every line opens a statement whose ";" never comes (the file has none):
// each is reported, the rest of the file is still read, and the work does
// not grow with the square of the file.
void TestKyDBCParser::unterminatedStatementsStayLinear()
{
    // Each line is 7 bytes, 140,000 in all. Searching from every line to the end of the file would
    // mean about 1.4 billion byte steps, so a search that has failed once must not be repeated
    // from each later line.
    QByteArray text;
    for (int i = 0; i < 20000; ++i)
        text += "CM_ \"x\n";
    text += "BO_ 7 Good: 8 X\n";
    QElapsedTimer timer;
    timer.start();
    const KyParsedDBC p = kyParseDBC(text);
    // Saving the search must not save the reports: every one of the 20000 lines still gets its
    // own.
    QCOMPARE(p.logWith(QStringLiteral("Missing ending ';'")).size(), 20000);
    QVERIFY(p.message(7));
    // The limit is 20 seconds, wide enough for slow machines; that it equals the number of lines
    // is chance.
    QVERIFY2(timer.elapsed() < 20000, "quadratic rescanning");
}

void TestKyDBCParser::parserReadsEachTextAfresh()
{
    // The first texts make the database J1939 and leave a failed scan from
    // line 1; neither may carry over to the next text the same parser reads.
    const KyParsedDBC p = kyParseDBC(QByteArray());
    KyReference<KyVectorDBCParser> parser(new KyVectorDBCParser(p.component.data()));
    QStringList log;
    connect(parser.data(), &KyDBCParser::newLogMessage, parser.data(), [&log](QString m) { log << m; });
    parser->parse("BA_DEF_ \"ProtocolType\" STRING ;\nBA_DEF_ BO_ \"VFrameFormat\" ENUM \"J1939PG\";\n"
                  "BA_DEF_DEF_ \"VFrameFormat\" \"J1939PG\";\nBA_ \"ProtocolType\" \"J1939\";\n");
    // Makes sure that J1939 really was selected; without this the last check of the test would
    // prove nothing.
    QVERIFY(dynamic_cast<KyJ1939IdTranslator*>(p.dbc()->getTranslator()));
    // The quotes are closed here, but no ";" follows, so the search fails at the end of the file
    // and leaves its result in the parser.
    parser->parse("CM_ \"never closed\" x\ny\n");
    QCOMPARE(log.filter(QStringLiteral("Missing ending ';'")).size(), 1);

    log.clear();
    p.dbc()->clear();
    parser->parse("VERSION \"\"\nCM_ \"two\nlines\";\n");
    QVERIFY2(log.isEmpty(), qPrintable(log.join('\n')));
    QCOMPARE(p.component->getGlobalComment(), QStringLiteral("twolines")); // joined without a break
    QVERIFY(!dynamic_cast<KyJ1939IdTranslator*>(p.dbc()->getTranslator()));
}

// The class has Q_OBJECT but is defined in a .cpp file, so the output of moc has to be included at
// the end of that same file, after the class; otherwise its meta-object code would be undefined at
// link time.
QTEST_MAIN(TestKyDBCParser)
#include "tst_kydbcparser.moc"
