// FIBEX reader: codings, bit layout, identifiers, FlexRay timing and keys,
// names and attributes, and the reports of faulty files.

#include "kydbcmessage.h"
#include "kydbcproperty.h"
#include "kydbcsignal.h"
#include "kydbctesthelpers.h"
#include "kydbcxml.h"
#include "kydbcxmltesthelpers.h"
#include "kyfibexdbccomponent.h"
#include "kyfibexdbccomponentdescriptor.h"
#include "kyflexrayidtranslator.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

#include <memory>

namespace {

// One CAN cluster, one channel, one frame "Speed" (8 bytes) with one PDU
// holding the signal "Value".
const char* const CanFibex = R"(<?xml version="1.0"?>
<fx:FIBEX xmlns:fx="http://www.asam.net/xml/fbx" xmlns:ho="http://www.asam.net/xml"
    xmlns:flexray="http://www.asam.net/xml/fbx/flexray" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
 <fx:PROJECT ID="p"><ho:SHORT-NAME>Proj</ho:SHORT-NAME><ho:LONG-NAME>Long</ho:LONG-NAME><ho:DESC>About</ho:DESC></fx:PROJECT>
 <fx:ELEMENTS>
  <fx:CLUSTERS>
   <fx:CLUSTER ID="c1"><fx:PROTOCOL>{PROTOCOL}</fx:PROTOCOL>{POLICY}
    <fx:CHANNEL-REFS><fx:CHANNEL-REF ID-REF="ch1"/></fx:CHANNEL-REFS></fx:CLUSTER>
  </fx:CLUSTERS>
  <fx:CHANNELS>
   <fx:CHANNEL {CHANNELID}><ho:SHORT-NAME>{CHANNELNAME}</ho:SHORT-NAME><fx:FRAME-TRIGGERINGS>
    <fx:FRAME-TRIGGERING ID="ft1"><fx:IDENTIFIER><fx:IDENTIFIER-VALUE>{ID}</fx:IDENTIFIER-VALUE></fx:IDENTIFIER>{ADDRESSING}
     <fx:FRAME-REF ID-REF="f1"/></fx:FRAME-TRIGGERING>
   </fx:FRAME-TRIGGERINGS></fx:CHANNEL>
  </fx:CHANNELS>
  <fx:ECUS><fx:ECU ID="e1"><ho:SHORT-NAME>Engine</ho:SHORT-NAME><fx:CONNECTORS><fx:CONNECTOR>
   <fx:OUTPUTS><fx:OUTPUT-PORT><fx:FRAME-TRIGGERING-REF ID-REF="ft1"/></fx:OUTPUT-PORT></fx:OUTPUTS>
  </fx:CONNECTOR></fx:CONNECTORS></fx:ECU></fx:ECUS>
  <fx:PDUS><fx:PDU ID="pdu1"><fx:SIGNAL-INSTANCES>
   <fx:SIGNAL-INSTANCE ID="si1"><fx:BIT-POSITION>{POS}</fx:BIT-POSITION>
    <fx:IS-HIGH-LOW-BYTE-ORDER>{HL}</fx:IS-HIGH-LOW-BYTE-ORDER><fx:SIGNAL-REF ID-REF="{SIGNALREF}"/></fx:SIGNAL-INSTANCE>
  </fx:SIGNAL-INSTANCES></fx:PDU></fx:PDUS>
  <fx:FRAMES><fx:FRAME ID="f1"><ho:SHORT-NAME>Speed</ho:SHORT-NAME><fx:BYTE-LENGTH>8</fx:BYTE-LENGTH>
   <fx:PDU-INSTANCES><fx:PDU-INSTANCE ID="pi1"><fx:PDU-REF ID-REF="{PDUREF}"/><fx:BIT-POSITION>{PDUPOS}</fx:BIT-POSITION>{PDUHL}
   </fx:PDU-INSTANCE></fx:PDU-INSTANCES></fx:FRAME></fx:FRAMES>
  <fx:SIGNALS><fx:SIGNAL ID="s1"><ho:SHORT-NAME>Value</ho:SHORT-NAME><fx:CODING-REF ID-REF="{CODINGREF}"/></fx:SIGNAL></fx:SIGNALS>
 </fx:ELEMENTS>
 <fx:PROCESSING-INFORMATION>
  <ho:UNIT-SPEC><ho:UNITS><ho:UNIT ID="u1"><ho:SHORT-NAME>kmh</ho:SHORT-NAME><ho:DISPLAY-NAME>km/h</ho:DISPLAY-NAME></ho:UNIT></ho:UNITS></ho:UNIT-SPEC>
  <fx:CODINGS><fx:CODING ID="cod1">{CODING}</fx:CODING></fx:CODINGS>
 </fx:PROCESSING-INFORMATION>
</fx:FIBEX>
)";

// Slot values for CanFibex that describe one loadable network: frame 291 (0x123) with a 16-bit
// unsigned little-endian signal at bit 0. POLICY, ADDRESSING and PDUHL have no entry here; a test
// that wants one of these optional elements adds the whole element under that key.
QMap<QString, QString> canDefaults()
{
    // CHANNELID holds the complete attribute, not just its value, so that a test can drop the
    // attribute by passing an empty string. The references (SIGNALREF, PDUREF, CODINGREF, and the
    // fixed ch1, f1 and ft1 in the template) must match the IDs in the template, or the loader
    // reports them as undefined.
    return {
        { "PROTOCOL", "CAN" },
        { "CHANNELID", "ID=\"ch1\"" },
        { "CHANNELNAME", "Body" },
        { "ID", "291" },
        { "POS", "0" },
        { "HL", "false" },
        { "SIGNALREF", "s1" },
        { "PDUREF", "pdu1" },
        { "PDUPOS", "0" },
        { "CODINGREF", "cod1" },
        { "CODING", "<ho:CODED-TYPE ho:BASE-DATA-TYPE=\"A_UINT16\"><ho:BIT-LENGTH>16</ho:BIT-LENGTH></ho:CODED-TYPE>" },
    };
}

// A linear compu method with unit u1 and these numerator and denominator Vs.
QString codingWith(const QString& baseType, const QString& numerator, const QString& denominator,
                   const QString& extra = QString())
{
    // An empty base type leaves the attribute out altogether instead of writing an empty one. The
    // bit length is 16 whatever the base type says, so A_INT8 or A_FLOAT64 here tests only how the
    // type name is read, not the size.
    QString coded = QStringLiteral("<ho:CODED-TYPE %1><ho:BIT-LENGTH>16</ho:BIT-LENGTH></ho:CODED-TYPE>")
                        .arg(baseType.isEmpty() ? QString() : QStringLiteral("ho:BASE-DATA-TYPE=\"%1\"").arg(baseType));
    // The numerator's numbers are separated by blanks and become one V each, in order: "0 0.1"
    // gives the offset 0 and then the factor 0.1. A single number gives a numerator with an offset
    // and no factor.
    QString v;
    for (const QString& n : numerator.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        v += QStringLiteral("<ho:V>%1</ho:V>").arg(n);
    // An empty denominator omits the element, and a non-empty one is written as a single V without
    // splitting.
    QString d = denominator.isEmpty() ? QString()
                                      : QStringLiteral("<ho:COMPU-DENOMINATOR><ho:V>%1</ho:V></ho:COMPU-DENOMINATOR>").arg(denominator);
    // The call to arg() binds to the literal only, so the text in coded is not searched for place
    // markers. The three-argument form replaces all markers in one pass, so a percent sign in an
    // inserted value is left alone too.
    return coded
        + QStringLiteral("<ho:COMPU-METHODS><ho:COMPU-METHOD><ho:UNIT-REF ID-REF=\"u1\"/>%1"
                         "<ho:COMPU-INTERNAL-TO-PHYS><ho:COMPU-SCALES><ho:COMPU-SCALE><ho:COMPU-RATIONAL-COEFFS>"
                         "<ho:COMPU-NUMERATOR>%2</ho:COMPU-NUMERATOR>%3</ho:COMPU-RATIONAL-COEFFS></ho:COMPU-SCALE>"
                         "</ho:COMPU-SCALES></ho:COMPU-INTERNAL-TO-PHYS></ho:COMPU-METHOD></ho:COMPU-METHODS>")
              .arg(extra, v, d);
}

// A loaded database with what it depends on. It can be moved but not copied, because of the
// unique_ptr. Members are destroyed in reverse order, so the component reference is released
// before the directory with its file is removed. Tests keep the object in a local variable for as
// long as they use pointers obtained from it.
struct Loaded
{
    // Held by pointer so that the struct can be returned by value without the directory being
    // deleted on the way.
    std::unique_ptr<QTemporaryDir> dir;
    KyReference<KyFibexDBCComponent> component;
    // Shared with the lambda that loadText connects. The lambda owns its own reference to the
    // list, so it stays valid wherever the struct is moved and even if the component emits a
    // message after the struct has dropped its share.
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    KyCANDBC* dbc() const { return component->getCANDBC(); }
    QStringList lines() const { return *log; }
};

// Writes the text to a fresh temporary directory, loads it and returns the component with the log
// of the load. A failed load is not signalled here; callers see it in lines() and in the messages
// that dbc() holds.
Loaded loadText(const QByteArray& text, const QString& name = QStringLiteral("net.xml"))
{
    Loaded loaded;
    loaded.dir.reset(new QTemporaryDir);
    const QString path = kyWriteFile(*loaded.dir, name, text);
    loaded.component = new KyFibexDBCComponent(nullptr);
    // A separate copy of the shared pointer for the capture. Capturing loaded by reference would
    // dangle once this function returns.
    const auto log = loaded.log;
    // Connected before loadDBC, since the messages of interest are emitted during the load. There
    // is no receiver object, so the lambda runs directly in the emitting call and the log is
    // complete when loadDBC returns.
    QObject::connect(loaded.component.data(), &KyComponent::newLogMessage, [log](QString m) { log->append(m); });
    loaded.component->loadDBC(path, QString());
    return loaded;
}

// Loads CanFibex with the defaults overlaid by the changes. QMap::insert replaces the value of an
// existing key, so a change wins over its default, and keys that have no default are simply added.
Loaded loadCan(const QMap<QString, QString>& changes)
{
    QMap<QString, QString> values = canDefaults();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        values.insert(it.key(), it.value());
    return loadText(kyFillTemplate(QString::fromUtf8(CanFibex), values).toUtf8());
}

// The signal of a network that has exactly one message with exactly one signal, otherwise null.
// Null therefore also covers a load that failed or produced too much, and callers print the log in
// that case. The pointer is not reference-counted, so the Loaded object must outlive its use.
KyDBCSignal* onlySignal(const Loaded& loaded)
{
    const QVariantList messages = loaded.dbc()->getMessages();
    if (messages.size() != 1)
        return nullptr;
    KyDBCMessage* message = messages.first().value<KyDBCMessage*>();
    return message->getSignalCount() == 1 ? message->getSignalVector().first().data() : nullptr;
}

} // namespace

// Tests of the reader from the file to the finished database: a template is filled, loaded and
// read back through the messages and signals. Qt Test runs the private slots and calls a slot once
// for each row of the function with the same name plus _data, so both names must change together.
class TestKyFibex : public QObject
{
    Q_OBJECT

private slots:
    void codings_data();
    void codings();
    void layout_data();
    void layout();
    void identifiers_data();
    void identifiers();
    void namesAndAttributes();
    void reports_data();
    void reports();
    void nestingLimit_data();
    void nestingLimit();
    void flexRayTiming_data();
    void flexRayTiming();
    void flexRayDecodesThroughSlotAndCycle();
    void descriptorTakesXmlFiles();
};

// Expected factor, offset, decimals and number type for each coding. The rows expect 0 decimals
// for the whole numbers 0 and 1, 2 for values with one decimal place, 3 for 0.001 and -1 for
// floating point. Codings that supply no factor expect factor 1, offset 0 and 2 decimals.
void TestKyFibex::codings_data()
{
    QTest::addColumn<QString>("coding");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<int>("ieee"); // 0 none, 32 single, 64 double

    QTest::newRow("numerator 0 0.1") << codingWith("A_UINT16", "0 0.1", "1") << 0.1 << 0.0 << 2 << false << 0;
    // Offset 5 / 10 = 0.5 and factor 2 / 10 = 0.2.
    QTest::newRow("denominator divides both") << codingWith("A_UINT16", "5 2", "10") << 0.2 << 0.5 << 2 << false << 0;
    // Offset and factor are the numerator's own; the denominator's V is
    // not taken as the factor.
    QTest::newRow("one numerator V") << codingWith("A_UINT16", "7", "2") << 1.0 << 0.0 << 2 << false << 0;
    // The factor 1 alone would need no decimals; the 2 expected here comes from the offset -0.5.
    QTest::newRow("offset decimals count") << codingWith("A_INT16", "-0.5 1", "1") << 1.0 << -0.5 << 2 << true << 0;
    // The exponent form has no decimal point to count digits after, yet 3 decimals are expected,
    // as for 0.001.
    QTest::newRow("factor 1e-3") << codingWith("A_UINT16", "0 1e-3", "1") << 0.001 << 0.0 << 3 << false << 0;
    QTest::newRow("A_FLOAT32") << codingWith("A_FLOAT32", "0 1", "1") << 1.0 << 0.0 << -1 << true << 32;
    QTest::newRow("A_FLOAT64") << codingWith("A_FLOAT64", "0 1", "1") << 1.0 << 0.0 << -1 << true << 64;
    QTest::newRow("A_INT8") << codingWith("A_INT8", "0 1", "1") << 1.0 << 0.0 << 0 << true << 0;
    // Type names are case-sensitive: this one is not taken as unsigned and ends up signed, just
    // like the coding without a base type in the next row.
    QTest::newRow("lower-case a_uint8") << codingWith("a_uint8", "0 1", "1") << 1.0 << 0.0 << 0 << true << 0;
    QTest::newRow("no base type") << codingWith(QString(), "0 1", "1") << 1.0 << 0.0 << 0 << true << 0;
    // The limits -40 and 215.5 must not leak into the scaling: the expected values equal those of
    // the row without any compu method.
    QTest::newRow("limits without coefficients")
        << QStringLiteral("<ho:CODED-TYPE ho:BASE-DATA-TYPE=\"A_UINT8\"><ho:BIT-LENGTH>8</ho:BIT-LENGTH></ho:CODED-TYPE>"
                          "<ho:COMPU-METHODS><ho:COMPU-METHOD><ho:PHYS-CONSTRS><ho:SCALE-CONSTR>"
                          "<ho:LOWER-LIMIT>-40</ho:LOWER-LIMIT><ho:UPPER-LIMIT>215.5</ho:UPPER-LIMIT>"
                          "</ho:SCALE-CONSTR></ho:PHYS-CONSTRS></ho:COMPU-METHOD></ho:COMPU-METHODS>")
        << 1.0 << 0.0 << 2 << false << 0;
    QTest::newRow("no compu method")
        << QStringLiteral("<ho:CODED-TYPE ho:BASE-DATA-TYPE=\"A_UINT8\"><ho:BIT-LENGTH>8</ho:BIT-LENGTH></ho:CODED-TYPE>")
        << 1.0 << 0.0 << 2 << false << 0;
}

// QCOMPARE compares doubles with a relative tolerance, which absorbs the rounding of quotients
// such as 2 / 10. For an expected 0 that tolerance is zero, so an offset of 0 must be met exactly.
void TestKyFibex::codings()
{
    QFETCH(QString, coding);
    QFETCH(double, factor);
    QFETCH(double, offset);
    QFETCH(int, decimals);
    QFETCH(bool, isSigned);
    QFETCH(int, ieee);

    const Loaded loaded = loadCan({ { "CODING", coding } });
    KyDBCSignal* signal = onlySignal(loaded);
    QVERIFY2(signal, qPrintable(loaded.lines().join('\n')));
    QCOMPARE(signal->getFactor(), factor);
    QCOMPARE(signal->getOffset(), offset);
    QCOMPARE(signal->getDecimalCount(), decimals);
    QCOMPARE(signal->isValueSigned(), isSigned);
    // Both flags are checked in each row, so 0 in the ieee column demands that neither is set, and
    // 32 or 64 that the other one is clear.
    QCOMPARE(signal->isSinglePrecision(), ieee == 32);
    QCOMPARE(signal->isDoublePrecision(), ieee == 64);
}

// Start bits after adding the PDU's position and applying the counting policy. With MONOTONE, bit
// 0 is the top bit of byte 0, so a big-endian position p becomes 8 * (p / 8) + 7 - p % 8. Without
// it, the sum is the start bit: 8 + 32 = 40.
void TestKyFibex::layout_data()
{
    QTest::addColumn<QString>("policy");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("highLow");
    QTest::addColumn<QString>("pduPosition");
    QTest::addColumn<QString>("pduHighLow");
    QTest::addColumn<uint>("startBit");
    QTest::addColumn<bool>("littleEndian");

    const QString monotone = QStringLiteral("<fx:BIT-COUNTING-POLICY>MONOTONE</fx:BIT-COUNTING-POLICY>");
    const QString pduFalse = QStringLiteral("<fx:IS-HIGH-LOW-BYTE-ORDER>false</fx:IS-HIGH-LOW-BYTE-ORDER>");
    QTest::newRow("PDU offset") << QString() << "8" << "false" << "32" << QString() << 40u << true;
    // The PDU instance's flag does not turn its signals around.
    QTest::newRow("own byte order kept") << QString() << "8" << "true" << "32" << pduFalse << 40u << false;
    // Position 0 is in byte 0, and 7 - 0 = 7.
    QTest::newRow("monotone big endian top of byte 0") << monotone << "0" << "true" << "0" << pduFalse << 7u << false;
    // 52 is byte 6, remainder 4, so the start bit is 48 + 7 - 4 = 51.
    QTest::newRow("monotone big endian 52") << monotone << "52" << "true" << "0" << pduFalse << 51u << false;
    // 2 + 16 = 18 is byte 2, remainder 2, which gives 16 + 7 - 2 = 21. The PDU offset is a whole
    // number of bytes, so converting before or after the addition gives the same result.
    QTest::newRow("monotone big endian after PDU offset") << monotone << "2" << "true" << "16" << pduFalse << 21u << false;
    // Little-endian positions are the same in both ways of counting, so 12 stays 12.
    QTest::newRow("monotone little endian") << monotone << "12" << "false" << "0" << pduFalse << 12u << true;
}

void TestKyFibex::layout()
{
    QFETCH(QString, policy);
    QFETCH(QString, position);
    QFETCH(QString, highLow);
    QFETCH(QString, pduPosition);
    QFETCH(QString, pduHighLow);
    QFETCH(uint, startBit);
    QFETCH(bool, littleEndian);

    const Loaded loaded = loadCan(
        { { "POLICY", policy }, { "POS", position }, { "HL", highLow }, { "PDUPOS", pduPosition }, { "PDUHL", pduHighLow } });
    KyDBCSignal* signal = onlySignal(loaded);
    QVERIFY2(signal, qPrintable(loaded.lines().join('\n')));
    QCOMPARE(signal->getStartBit(), startBit);
    QCOMPARE(signal->isByteOrderLittleEndian(), littleEndian);
    // The signal remembers the PDU instance through which it was placed; "pi1" is the ID of the
    // template's PDU-INSTANCE, not of the PDU.
    QCOMPARE(signal->getProperty(QStringLiteral("pduInstanceID"))->getValue().toString(), QStringLiteral("pi1"));
}

// Keys under which the frame is expected. Bit 31 of the key marks an extended identifier, so that
// the same number as a standard and as an extended frame gives two different keys.
void TestKyFibex::identifiers_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("addressing");
    QTest::addColumn<QString>("channel"); // attribute text of the CHANNEL element
    QTest::addColumn<quint32>("id");

    const QString extendedMode = QStringLiteral("<fx:CAN-ADDRESSING-MODE>EXTENDED</fx:CAN-ADDRESSING-MODE>");
    QTest::newRow("standard") << "291" << QString() << "ID=\"ch1\"" << 291u;
    // 417001744 is 0x18DAF110. It does not fit the 11 bits of a standard identifier, so bit 31 is
    // set without any addressing mode in the file.
    QTest::newRow("above 0x7FF is extended") << "417001744" << QString() << "ID=\"ch1\"" << (0x18DAF110u | 0x80000000u);
    // 256 would fit 11 bits; only the addressing mode makes it extended.
    QTest::newRow("extended addressing") << "256" << extendedMode << "ID=\"ch1\"" << (0x100u | 0x80000000u);
    // A channel without ID is named by its SHORT-NAME in CHANNEL-REF.
    QTest::newRow("channel keyed by short name") << "291" << QString() << QString() << 291u;
}

// Checks the key twice: by direct lookup, and through a bus frame, where the translator has to
// build the same key from the identifier and the frame's flags.
void TestKyFibex::identifiers()
{
    QFETCH(QString, identifier);
    QFETCH(QString, addressing);
    QFETCH(QString, channel);
    QFETCH(quint32, id);

    // The cluster refers to its channel as "ch1". When the row removes the ID attribute, the short
    // name must be "ch1" for the reference to resolve; otherwise it is "Body", so that only the ID
    // can match.
    const Loaded loaded = loadCan({ { "ID", identifier },
                                    { "ADDRESSING", addressing },
                                    { "CHANNELID", channel },
                                    { "CHANNELNAME", channel.isEmpty() ? "ch1" : "Body" } });
    QVERIFY2(loaded.dbc()->lookupMessage(id), qPrintable(loaded.lines().join('\n')));
    // A frame with bit 31 is an extended bus frame (flag 0x4).
    KyReference<KyCANFrameData> frame = kyCanFrame(id & 0x1FFFFFFFu, QByteArray(8, 0), 0, (id & 0x80000000u) ? 0x4 : 0);
    QVERIFY(loaded.dbc()->getMessage(frame.data()));
}

void TestKyFibex::namesAndAttributes()
{
    // The default coding has no compu method and hence no unit, so one with a reference to u1 is
    // needed for the unit checks below.
    const Loaded loaded = loadCan({ { "CODING", codingWith("A_UINT16", "0 0.1", "1") } });
    QCOMPARE(loaded.component->getProjectShortName(), QStringLiteral("Proj"));
    QCOMPARE(loaded.component->getProjectLongName(), QStringLiteral("Long"));
    QCOMPARE(loaded.component->getProjectDescription(), QStringLiteral("About"));
    // The object's text is the file name without its extension, from the default name net.xml in
    // loadText.
    QCOMPARE(loaded.component->getObjectText(), QStringLiteral("net"));
    // A load without problems logs its loading line and nothing else. Any change to the template
    // that triggers a report makes this fail.
    QCOMPARE(loaded.lines().size(), 1);
    QVERIFY(loaded.lines().first().startsWith(QStringLiteral("(Fibex) Loading ")));

    KyDBCMessage* message = loaded.dbc()->lookupMessage(291);
    QVERIFY(message);
    QCOMPARE(message->getName(), QStringLiteral("Speed"));
    QCOMPARE(message->getSize(), 8u);
    // The frame itself names no sender. It is found through the ECU whose output port refers to
    // the frame triggering ft1 of this frame.
    QCOMPARE(message->getSender(), QStringLiteral("Engine"));
    QCOMPARE(message->getPropertyValue(QStringLiteral("Protocol")).toString(), QStringLiteral("CAN"));
    KyDBCSignal* signal = message->getSignalByName(QStringLiteral("Value"));
    QVERIFY(signal);
    // The unit shown is the DISPLAY-NAME; the SHORT-NAME is kept apart as a property.
    QCOMPARE(signal->getUnit(), QStringLiteral("km/h"));
    QCOMPARE(signal->getPropertyValue(QStringLiteral("unitShortName")).toString(), QStringLiteral("kmh"));
    QCOMPARE(loaded.dbc()->getNetworkNode(QStringLiteral("Engine"))->getPropertyValue(QStringLiteral("EcuID")).toString(),
             QStringLiteral("e1"));

    // 0x1234 little-endian from bit 0, factor 0.1.
    KyReference<KyCANFrameData> frame = kyCanFrame(291, QByteArray::fromHex("3412000000000000"));
    // The value list must come from the same message that parses into it, and is indexed by that
    // message's signal index. Bytes 34 12 are 0x1234 = 4660, and 4660 * 0.1 = 466.
    KyDBCSignalValueList values = message->createValueList();
    message->parse(values, frame.data());
    QCOMPARE(values.at(message->getSignalIndex(signal))->getValue(), 466.0);
}

// Faulty files, a log line each must produce and the number of messages left. A broken reference
// below the frame costs only what it points to, so the frame survives with 1 message; a fault in
// the channel, the protocol or the document leaves 0. A %1 stands for the file's path, known only
// after loading.
void TestKyFibex::reports_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("messages");

    // Returns the text instead of loading it as loadCan does, so that rows with filled templates
    // and rows with hand-written documents share one column.
    auto fill = [](const QMap<QString, QString>& changes) {
        QMap<QString, QString> values = canDefaults();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            values.insert(it.key(), it.value());
        return kyFillTemplate(QString::fromUtf8(CanFibex), values).toUtf8();
    };
    QTest::newRow("undefined PDU") << fill({ { "PDUREF", "nope" } }) << "(Fibex) Frame Speed references an undefined PDU: nope" << 1;
    QTest::newRow("undefined signal") << fill({ { "SIGNALREF", "nope" } })
                                      << "(Fibex) Frame Speed references undefined signal: nope" << 1;
    QTest::newRow("undefined coding") << fill({ { "CODINGREF", "nope" } })
                                      << "(Fibex) Signal Value references undefined coding: nope" << 1;
    // The cluster still refers to "ch1", so the renamed channel belongs to no cluster and its
    // frame is not loaded.
    QTest::newRow("unreferenced channel") << fill({ { "CHANNELID", "ID=\"other\"" } })
                                          << "(Fibex) Channel Body is not references by any cluster" << 0;
    QTest::newRow("unknown protocol") << fill({ { "PROTOCOL", "LIN" } }) << "(Fibex) Unsupported/unknown channel protocol LIN" << 0;
    QTest::newRow("no FIBEX element") << QByteArray("<other xmlns=\"http://www.asam.net/xml/fbx\"/>")
                                      << "(Fibex) Failed to load %1, no root element" << 0;
    // The root element is never closed. Only the start of the report is compared, up to the place
    // of the line number.
    QTest::newRow("not well-formed") << QByteArray("<fx:FIBEX xmlns:fx=\"http://www.asam.net/xml/fbx\">")
                                     << "(Fibex) Failed to load %1, parse error at line " << 0;
}

void TestKyFibex::reports()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, line);
    QFETCH(int, messages);

    const Loaded loaded = loadText(text);
    // The path is filled in only where a marker exists, because QString::arg warns when there is
    // none.
    const QString expected = line.contains(QLatin1String("%1")) ? line.arg(loaded.dir->filePath("net.xml")) : line;
    // filter() keeps lines that contain the expected text, so it may be just a part of a line and
    // other reports may stand beside it.
    QVERIFY2(!loaded.lines().filter(expected).isEmpty(), qPrintable(loaded.lines().join('\n')));
    QCOMPARE(loaded.dbc()->getMessages().size(), messages);
}

// Documents on both sides of the nesting limit. With a limit of 256, 252 nested elements below the
// four fixed levels reach 256 and are accepted, and 253 reach 257 and are refused. The row names
// and the text checked in nestingLimit spell out 256 and must follow if the constant changes.
void TestKyFibex::nestingLimit_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("refused");

    // FIBEX, ELEMENTS, CLUSTERS and CLUSTER are four levels; the nesting
    // in the cluster's POLICY slot adds its own.
    auto nested = [](int levels) {
        QMap<QString, QString> values = canDefaults();
        values.insert("POLICY", QString::fromUtf8(kyNested(levels, "<x>", "", "</x>")));
        return kyFillTemplate(QString::fromUtf8(CanFibex), values).toUtf8();
    };
    // The closing tag is fixed, so open must leave exactly one x element open each time; inner is
    // placed at the innermost level.
    auto nestedAround = [](int levels, const QByteArray& open, const QByteArray& inner) {
        QMap<QString, QString> values = canDefaults();
        values.insert("POLICY", QString::fromUtf8(kyNested(levels, open, inner, "</x>")));
        return kyFillTemplate(QString::fromUtf8(CanFibex), values).toUtf8();
    };
    QTest::newRow("256 levels") << nested(kyMaxDatabaseXmlDepth - 4) << false;
    QTest::newRow("257 levels") << nested(kyMaxDatabaseXmlDepth - 3) << true;
    // The depth counts through markup that hides or fakes tags: an empty
    // element is a level, attribute values may hold "/>" and ">", and end
    // tags inside a comment, a CDATA section or an instruction close nothing.
    QTest::newRow("256 levels, the last empty") << nestedAround(kyMaxDatabaseXmlDepth - 5, "<x>", "<y/>") << false;
    // Four fixed levels, 252 x elements and the empty y make 257; the row above has one x less.
    QTest::newRow("257 levels, the last empty") << nestedAround(kyMaxDatabaseXmlDepth - 4, "<x>", "<y a='1'/>")
                                                << true;
    // A count that took the first ">" as the end of the tag, or "/>" in a value for an empty
    // element, would come out too low and let this document through.
    QTest::newRow("257 levels, tag ends in attribute values")
        << nestedAround(kyMaxDatabaseXmlDepth - 3, "<x a=\"/>\" b='>' c='\"/>'>", "") << true;
    QTest::newRow("257 levels, end tags in text that is no markup")
        << nestedAround(kyMaxDatabaseXmlDepth - 3, "<x><!-- </x> --><![CDATA[</x>]]><?pi </x>?>&lt;/x>", "") << true;
    // The text "<fx:FIBEX" occurs only in the root's start tag, as the end tag has a slash before
    // the name, so one declaration is inserted. It adds no level.
    QTest::newRow("256 levels under a document type")
        << QByteArray(nested(kyMaxDatabaseXmlDepth - 4)).replace("<fx:FIBEX", "<!DOCTYPE fx:FIBEX>\n<fx:FIBEX") << false;
    // Freeing this document overflowed the stack.
    QTest::newRow("200000 levels") << nested(200000) << true;
}

// An accepted document must load without a parse error and still yield its signal, so the unknown
// elements in the cluster do no harm. A refused one must give exactly one parse error, naming the
// limit, and no messages.
void TestKyFibex::nestingLimit()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, refused);

    // Started before the load, so the limit of 2 seconds checked for refused documents covers
    // writing the file, loading it and the checks in between.
    QElapsedTimer timer;
    timer.start();
    const Loaded loaded = loadText(text);
    const QStringList refusal = loaded.lines().filter(QStringLiteral("parse error"));
    if (!refused) {
        QVERIFY2(refusal.isEmpty(), qPrintable(loaded.lines().join('\n')));
        QVERIFY(onlySignal(loaded));
        return;
    }
    QCOMPARE(refusal.size(), 1);
    QVERIFY2(refusal.first().endsWith(QStringLiteral("elements are nested more than 256 levels deep")),
             qPrintable(refusal.first()));
    QCOMPARE(loaded.dbc()->getMessages().size(), 0);
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
}

namespace {

// A FlexRay cluster with one channel and one frame "Status" (slot, base
// cycle, repetition as given) holding a 16-bit little-endian signal at
// bits 8-23 and a big-endian byte at byte 3.
const char* const FlexRayFibex = R"(<?xml version="1.0"?>
<fx:FIBEX xmlns:fx="http://www.asam.net/xml/fbx" xmlns:ho="http://www.asam.net/xml"
    xmlns:flexray="http://www.asam.net/xml/fbx/flexray" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
 <fx:ELEMENTS>
  <fx:CLUSTERS><fx:CLUSTER ID="fr"><fx:PROTOCOL>FlexRay</fx:PROTOCOL><fx:PROTOCOL-VERSION>2.1</fx:PROTOCOL-VERSION>
   <flexray:CYCLE>{CYCLE}</flexray:CYCLE>{PAYLOAD}
   <fx:CHANNEL-REFS><fx:CHANNEL-REF ID-REF="A"/></fx:CHANNEL-REFS></fx:CLUSTER></fx:CLUSTERS>
  <fx:CHANNELS><fx:CHANNEL ID="A" xsi:type="flexray:CHANNEL-TYPE"><ho:SHORT-NAME>A</ho:SHORT-NAME><fx:FRAME-TRIGGERINGS>
   <fx:FRAME-TRIGGERING ID="t1"><fx:TIMINGS><fx:ABSOLUTELY-SCHEDULED-TIMING>
    <fx:SLOT-ID>{SLOT}</fx:SLOT-ID><fx:BASE-CYCLE>{BASE}</fx:BASE-CYCLE><fx:CYCLE-REPETITION>{REP}</fx:CYCLE-REPETITION>
   </fx:ABSOLUTELY-SCHEDULED-TIMING></fx:TIMINGS><fx:FRAME-REF ID-REF="f1"/></fx:FRAME-TRIGGERING>
  </fx:FRAME-TRIGGERINGS></fx:CHANNEL></fx:CHANNELS>
  <fx:FRAMES><fx:FRAME ID="f1"><ho:SHORT-NAME>Status</ho:SHORT-NAME><fx:BYTE-LENGTH>16</fx:BYTE-LENGTH>
   <fx:SIGNAL-INSTANCES>
    <fx:SIGNAL-INSTANCE ID="i1"><fx:BIT-POSITION>8</fx:BIT-POSITION><fx:IS-HIGH-LOW-BYTE-ORDER>false</fx:IS-HIGH-LOW-BYTE-ORDER><fx:SIGNAL-REF ID-REF="s1"/></fx:SIGNAL-INSTANCE>
    <fx:SIGNAL-INSTANCE ID="i2"><fx:BIT-POSITION>31</fx:BIT-POSITION><fx:IS-HIGH-LOW-BYTE-ORDER>true</fx:IS-HIGH-LOW-BYTE-ORDER><fx:SIGNAL-REF ID-REF="s2"/></fx:SIGNAL-INSTANCE>
   </fx:SIGNAL-INSTANCES></fx:FRAME></fx:FRAMES>
  <fx:SIGNALS>
   <fx:SIGNAL ID="s1"><ho:SHORT-NAME>Torque</ho:SHORT-NAME><fx:CODING-REF ID-REF="c16"/></fx:SIGNAL>
   <fx:SIGNAL ID="s2"><ho:SHORT-NAME>Mode</ho:SHORT-NAME><fx:CODING-REF ID-REF="c8"/></fx:SIGNAL>
  </fx:SIGNALS>
 </fx:ELEMENTS>
 <fx:PROCESSING-INFORMATION><fx:CODINGS>
  <fx:CODING ID="c16"><ho:CODED-TYPE ho:BASE-DATA-TYPE="A_INT16"><ho:BIT-LENGTH>16</ho:BIT-LENGTH></ho:CODED-TYPE>
   <ho:COMPU-METHODS><ho:COMPU-METHOD><ho:COMPU-INTERNAL-TO-PHYS><ho:COMPU-SCALES><ho:COMPU-SCALE><ho:COMPU-RATIONAL-COEFFS>
    <ho:COMPU-NUMERATOR><ho:V>0</ho:V><ho:V>0.5</ho:V></ho:COMPU-NUMERATOR><ho:COMPU-DENOMINATOR><ho:V>1</ho:V></ho:COMPU-DENOMINATOR>
   </ho:COMPU-RATIONAL-COEFFS></ho:COMPU-SCALE></ho:COMPU-SCALES></ho:COMPU-INTERNAL-TO-PHYS></ho:COMPU-METHOD></ho:COMPU-METHODS></fx:CODING>
  <fx:CODING ID="c8"><ho:CODED-TYPE ho:BASE-DATA-TYPE="A_UINT8"><ho:BIT-LENGTH>8</ho:BIT-LENGTH></ho:CODED-TYPE></fx:CODING>
 </fx:CODINGS></fx:PROCESSING-INFORMATION>
</fx:FIBEX>
)";

// Like loadCan for the FlexRay template, with a default for each of its slots: slot 12 in cycles
// 1, 5, 9 and so on, a cycle of 5000 and a static payload length of 16.
Loaded loadFlexRay(const QMap<QString, QString>& values)
{
    QMap<QString, QString> all = { { "CYCLE", "5000" },
                                   { "PAYLOAD", "<flexray:PAYLOAD-LENGTH-STATIC>16</flexray:PAYLOAD-LENGTH-STATIC>" },
                                   { "SLOT", "12" },
                                   { "BASE", "1" },
                                   { "REP", "4" } };
    for (auto it = values.begin(); it != values.end(); ++it)
        all.insert(it.key(), it.value());
    return loadText(kyFillTemplate(QString::fromUtf8(FlexRayFibex), all).toUtf8());
}

} // namespace

// The key is base cycle << 24 | repetition << 16 | slot, after the values have been brought into
// range. The cycle time is repetition * cycle / 1000, cut to a whole number: 4 * 5000 / 1000 = 20.
void TestKyFibex::flexRayTiming_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("repetition");
    QTest::addColumn<QString>("cycle");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<int>("cycleTime"); // -1: no GenMsgCycleTime

    QTest::newRow("slot 12 base 1 repetition 4") << "12" << "1" << "4" << "5000" << (1u << 24 | 4u << 16 | 12u) << 20;
    // With the repetition raised to 1, the only base cycle below it is 0, so 3 becomes 0 as well.
    // The time 1 * 2500 / 1000 = 2.5 is cut to 2.
    QTest::newRow("repetition 0 becomes 1") << "12" << "3" << "0" << "2500" << (1u << 16 | 12u) << 2;
    QTest::newRow("repetition 100 becomes 64") << "12" << "0" << "100" << "5000" << (64u << 16 | 12u) << 320;
    // The base cycle becomes 3, the highest below the repetition 4, and not 5 % 4 = 1. A cycle of
    // 0 gives no cycle time at all, rather than a time of 0.
    QTest::newRow("base cycle clamped below repetition") << "12" << "5" << "4" << "0" << (3u << 24 | 4u << 16 | 12u) << -1;
    // 70000 - 65536 = 4464. Without the cut, the slot would spill into the repetition's bits of
    // the key.
    QTest::newRow("slot keeps its low 16 bits") << "70000" << "0" << "1" << "5000" << (1u << 16 | 4464u) << 5;
}

// The expected base cycle and repetition are taken from the key's own bytes, which ties the
// properties to the adjusted values and not to those in the file.
void TestKyFibex::flexRayTiming()
{
    QFETCH(QString, slot);
    QFETCH(QString, base);
    QFETCH(QString, repetition);
    QFETCH(QString, cycle);
    QFETCH(quint32, id);
    QFETCH(int, cycleTime);

    const Loaded loaded = loadFlexRay({ { "SLOT", slot }, { "BASE", base }, { "REP", repetition }, { "CYCLE", cycle } });
    KyDBCMessage* message = loaded.dbc()->lookupMessage(id);
    QVERIFY2(message, qPrintable(loaded.lines().join('\n')));
    QCOMPARE(message->getPropertyValue(QStringLiteral("Protocol")).toString(), QStringLiteral("FlexRay"));
    QCOMPARE(message->getPropertyValue(QStringLiteral("flexrayBaseCycle")).toInt(), int(id >> 24));
    QCOMPARE(message->getPropertyValue(QStringLiteral("flexrayCycleRepetition")).toInt(), int((id >> 16) & 0xFF));
    QCOMPARE(message->getPropertyValue(QStringLiteral("flexrayPayloadLengthStatic")).toInt(), 16);
    // Presence is compared first, so that a missing property is not mistaken for a cycle time of
    // 0.
    QCOMPARE(message->hasProperty(QStringLiteral("GenMsgCycleTime")), cycleTime >= 0);
    if (cycleTime >= 0)
        QCOMPARE(message->getPropertyValue(QStringLiteral("GenMsgCycleTime")).toInt(), cycleTime);
}

// Follows frames from slot and cycle to physical values. The payload length is left out on
// purpose: its absence must be reported once, and must not keep the frame from being decoded.
void TestKyFibex::flexRayDecodesThroughSlotAndCycle()
{
    const Loaded loaded = loadFlexRay({ { "PAYLOAD", QString() } });
    QVERIFY(dynamic_cast<KyFlexRayIdTranslator*>(loaded.dbc()->getTranslator()));
    QCOMPARE(loaded.lines().filter(QStringLiteral("(Fibex) WARNING: PAYLOAD-LENGTH-STATIC not set for FlexRay")).size(), 1);

    // Slot 12 in cycles 1, 5, 9, ...: bytes 1-2 hold -2 (0xFFFE, factor
    // 0.5), byte 3 holds 7.
    const QByteArray payload = QByteArray::fromHex("00feff0700000000" "0000000000000000");
    // All three cycles leave 1 when divided by 4, which is the base cycle; 61 is close to the end
    // of the 64 cycles.
    for (int cycle : { 1, 5, 61 }) {
        KyReference<KyTestBusFrame> frame(new KyTestBusFrame(12, payload, cycle));
        KyReference<KyDBCMessage> message = loaded.dbc()->getMessage(frame.data());
        QVERIFY2(message, qPrintable(QString::number(cycle)));
        QCOMPARE(message->getName(), QStringLiteral("Status"));
        KyDBCSignalValueList values = message->createValueList();
        message->parse(values, frame.data());
        // Bytes fe ff are 0xFFFE, which is -2 as a signed 16-bit number, times 0.5. The FlexRay
        // translator expects a little-endian signal's most significant bit as its start, so the
        // file's position 8 has to be turned into 8 + 16 - 1 = 23 for this to come out right.
        QCOMPARE(values.at(message->getSignalIndex(message->getSignalByName("Torque")))->getValue(), -1.0);
        // Position 31 is the top bit of byte 3, where this big-endian byte begins; its coding has
        // no scaling, so the raw 7 is the value.
        QCOMPARE(values.at(message->getSignalIndex(message->getSignalByName("Mode")))->getValue(), 7.0);
    }
    // 2 % 4 is 2, not the base cycle 1, so the same slot must give no message here.
    KyReference<KyTestBusFrame> otherCycle(new KyTestBusFrame(12, payload, 2));
    QVERIFY(!loaded.dbc()->getMessage(otherCycle.data()));
}

// The descriptor goes by the file's extension, in any case of letters: NET.XML is taken although
// its content is no FIBEX document, and net.arxml is refused although its name also ends in "xml".
void TestKyFibex::descriptorTakesXmlFiles()
{
    QTemporaryDir dir;
    KyFibexDBCComponentDescriptor descriptor;
    const QString upper = kyWriteFile(dir, QStringLiteral("NET.XML"), "<x/>");
    const QString other = kyWriteFile(dir, QStringLiteral("net.arxml"), "<x/>");
    // The reference takes hold of the new component, so it is released when the test ends.
    KyReference<KyDBCComponent> component(descriptor.createFromFile(nullptr, upper, QString()));
    QVERIFY(component);
    QCOMPARE(static_cast<KySAEDBCComponent*>(component.data())->getTypeId(), QStringLiteral("fibex-dbc"));
    QVERIFY(!descriptor.createFromFile(nullptr, other, QString()));
}

// Supplies main() with an application object and runs the test class. The .moc file has to be
// included below because the class with Q_OBJECT is declared in a .cpp file and not in a header.
QTEST_MAIN(TestKyFibex)
#include "tst_kydbcfibex.moc"
