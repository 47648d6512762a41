// AUTOSAR XML: the document model, the reader (computation methods, signal
// layout and sign, identifiers, reports), the resolution into one database
// per cluster, the component with its project-file element and reload, and
// the refusal of entity declarations by both XML readers and of documents
// nested too deep.

#include "kyarxmlcomponent.h"
#include "kyarxmldocument.h"
#include "kydbcmessage.h"
#include "kydbcproperty.h"
#include "kydbcsignal.h"
#include "kydbctesthelpers.h"
#include "kydbcxml.h"
#include "kydbcxmltesthelpers.h"
#include "kyfibexdbccomponent.h"
#include "kysaesourcedbcinterface.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>
#include <QtXml/QDomDocument>

#include <limits>
#include <memory>

// A packet source that takes databases.
class KyDBCTakingSource : public KyTestPacketSource, public KySAESourceDBCInterface
{
    Q_OBJECT
    Q_INTERFACES(KySAESourceDBCInterface)
public:
    KyDBCTakingSource(KyProject* project, const QString& name)
        : KyTestPacketSource(project, KyComponent::InvalidObjectID), m_project(project), m_name(name)
    {
    }
    // Returns a copy of the list, whose references keep an attached database alive. Tests read its
    // size and content to see which databases a component has attached.
    QList<KyReference<KyCANDBC>> getAttachedDBCList() override { return m_dbcs; }
    void attachDBC(KyReference<KyCANDBC> dbc) override { m_dbcs.append(dbc); }
    // Removes one entry only. A database attached twice would stay in the list once, which the
    // size checks in reloadKeepsSources() would show.
    void detachDBC(KyReference<KyCANDBC> dbc) override { m_dbcs.removeOne(dbc); }
    bool sendSAEData(KySAEData*) override { return false; }
    KyProject* getProject() override { return m_project; }
    const QString getObjectText() override { return m_name; }
    QString getDisplayText() const override { return m_name; }

private:
    // A plain pointer that owns nothing: the project has to outlive the source's use of it.
    KyProject* m_project;
    QString m_name;
    QList<KyReference<KyCANDBC>> m_dbcs;
};

// Qt Test runs the private slots in the order declared. A slot ending in _data fills a table, and
// the slot of the same name then runs once per row, so the types and names in QFETCH have to match
// the columns. Most tests change a few placeholders of one valid document with arxmlText(), read
// it with loadArxml() and check the resulting database and log.
class TestKyARXML : public QObject
{
    Q_OBJECT

private slots:
    void modelNames();
    void compuMethods_data();
    void compuMethods();
    void signalLayout_data();
    void signalLayout();
    void identifiers_data();
    void identifiers();
    void databaseOfCluster();
    void reports_data();
    void reports();
    void entityDeclarationsRefused_data();
    void entityDeclarationsRefused();
    void unknownEncodingRefused_data();
    void unknownEncodingRefused();
    void nestingLimit_data();
    void nestingLimit();
    void declaredEncodings_data();
    void declaredEncodings();
    void projectElementKeepsNetworkIds();
    void reloadKeepsSources();
    void descriptorTakesArxmlFiles();
};

namespace {

// The document that nearly all tests start from. Its parts refer to each other by path: the frame
// triggering to /Net/Speed, that frame to the PDU /Net/P, the PDU to the signal /Net/Value, and
// the signal to its base type and to /Net/Types/Scale. Changing one placeholder therefore breaks
// one link of the chain. Placeholders without a value, such as {ORDER} or {EXTRA}, vanish when the
// text is filled.
const char* const Arxml = R"(<?xml version="1.0" encoding="UTF-8"?>
<AUTOSAR xmlns="http://autosar.org/schema/r4.0">
 <AR-PACKAGES>
  <AR-PACKAGE><SHORT-NAME>Net</SHORT-NAME>
   <AR-PACKAGES>
    <AR-PACKAGE><SHORT-NAME>Types</SHORT-NAME><ELEMENTS>
     <SW-BASE-TYPE><SHORT-NAME>{BASETYPE}</SHORT-NAME><CATEGORY>FIXED_LENGTH</CATEGORY><BASE-TYPE-SIZE>{BASESIZE}</BASE-TYPE-SIZE>{ENCODING}</SW-BASE-TYPE>
     <COMPU-METHOD><SHORT-NAME>Scale</SHORT-NAME>{COMPU}</COMPU-METHOD>
    </ELEMENTS></AR-PACKAGE>
   </AR-PACKAGES>
   <ELEMENTS>
    <CAN-CLUSTER UUID="{CLUSTERUUID}"><SHORT-NAME>Body</SHORT-NAME><CAN-CLUSTER-VARIANTS><CAN-CLUSTER-CONDITIONAL>
     <PHYSICAL-CHANNELS><CAN-PHYSICAL-CHANNEL><SHORT-NAME>C</SHORT-NAME><FRAME-TRIGGERINGS>
      <CAN-FRAME-TRIGGERING><SHORT-NAME>T1</SHORT-NAME><FRAME-REF DEST="CAN-FRAME">{FRAMEREF}</FRAME-REF>{ADDRESSING}<IDENTIFIER>{ID}</IDENTIFIER></CAN-FRAME-TRIGGERING>
     </FRAME-TRIGGERINGS></CAN-PHYSICAL-CHANNEL></PHYSICAL-CHANNELS>
    </CAN-CLUSTER-CONDITIONAL></CAN-CLUSTER-VARIANTS></CAN-CLUSTER>
    {CLUSTER2}
    <CAN-FRAME><SHORT-NAME>Speed</SHORT-NAME><FRAME-LENGTH>8</FRAME-LENGTH><PDU-TO-FRAME-MAPPINGS>
     <PDU-TO-FRAME-MAPPING><SHORT-NAME>M</SHORT-NAME><PDU-REF DEST="{PDUDEST}">{PDUREF}</PDU-REF><START-POSITION>{PDUPOS}</START-POSITION></PDU-TO-FRAME-MAPPING>
    </PDU-TO-FRAME-MAPPINGS></CAN-FRAME>
    <I-SIGNAL-I-PDU><SHORT-NAME>P</SHORT-NAME><LENGTH>8</LENGTH><I-SIGNAL-TO-PDU-MAPPINGS>
     <I-SIGNAL-TO-I-PDU-MAPPING><SHORT-NAME>m1</SHORT-NAME><I-SIGNAL-REF>{SIGNALREF}</I-SIGNAL-REF>{ORDER}<START-POSITION>{POS}</START-POSITION></I-SIGNAL-TO-I-PDU-MAPPING>
    </I-SIGNAL-TO-PDU-MAPPINGS></I-SIGNAL-I-PDU>
    <I-SIGNAL><SHORT-NAME>Value</SHORT-NAME><LENGTH>{LENGTH}</LENGTH><NETWORK-REPRESENTATION-PROPS><SW-DATA-DEF-PROPS-VARIANTS>
     <SW-DATA-DEF-PROPS-CONDITIONAL><BASE-TYPE-REF DEST="SW-BASE-TYPE">/Net/Types/{BASETYPE}</BASE-TYPE-REF>
      <COMPU-METHOD-REF DEST="COMPU-METHOD">{COMPUREF}</COMPU-METHOD-REF></SW-DATA-DEF-PROPS-CONDITIONAL>
    </SW-DATA-DEF-PROPS-VARIANTS></NETWORK-REPRESENTATION-PROPS></I-SIGNAL>
    <ECU-INSTANCE><SHORT-NAME>Engine</SHORT-NAME></ECU-INSTANCE>
    {EXTRA}
   </ELEMENTS>
  </AR-PACKAGE>
 </AR-PACKAGES>
</AUTOSAR>
)";

// A second cluster "Chassis" with its own frame triggering of Speed.
const char* const SecondCluster = R"(<CAN-CLUSTER UUID="{CLUSTER2UUID}"><SHORT-NAME>Chassis</SHORT-NAME><CAN-CLUSTER-VARIANTS><CAN-CLUSTER-CONDITIONAL>
 <PHYSICAL-CHANNELS><CAN-PHYSICAL-CHANNEL><SHORT-NAME>C2</SHORT-NAME><FRAME-TRIGGERINGS>
  <CAN-FRAME-TRIGGERING><SHORT-NAME>T2</SHORT-NAME><FRAME-REF DEST="CAN-FRAME">/Net/Speed</FRAME-REF><IDENTIFIER>512</IDENTIFIER></CAN-FRAME-TRIGGERING>
 </FRAME-TRIGGERINGS></CAN-PHYSICAL-CHANNEL></PHYSICAL-CHANNELS></CAN-CLUSTER-CONDITIONAL></CAN-CLUSTER-VARIANTS></CAN-CLUSTER>)";

// One rational scale. The numerator's first V is the offset and its second the factor, both over
// the denominator: linear("10", "1", "2") stands for (10 + 1 * raw) / 2, so a factor of 0.5 and an
// offset of 5. An empty limits string leaves both limit elements out.
QString linear(const QString& offset, const QString& numerator, const QString& denominator,
               const QString& limits = QStringLiteral("<LOWER-LIMIT>0</LOWER-LIMIT><UPPER-LIMIT>100</UPPER-LIMIT>"))
{
    // The arg() overload with several strings replaces them in one pass, so markup put in for %1
    // is not searched for further place markers.
    return QStringLiteral("<COMPU-SCALE>%1<COMPU-RATIONAL-COEFFS><COMPU-NUMERATOR><V>%2</V><V>%3</V></COMPU-NUMERATOR>"
                          "<COMPU-DENOMINATOR><V>%4</V></COMPU-DENOMINATOR></COMPU-RATIONAL-COEFFS></COMPU-SCALE>")
        .arg(limits, offset, numerator, denominator);
}

// One text scale for the raw values from lower to upper, both included: text(2, 4, "T") covers 2,
// 3 and 4. The limits are qint64 so that rows can go beyond the range of int.
QString text(qint64 lower, qint64 upper, const QString& vt)
{
    return QStringLiteral("<COMPU-SCALE><LOWER-LIMIT>%1</LOWER-LIMIT><UPPER-LIMIT>%2</UPPER-LIMIT>"
                          "<COMPU-CONST><VT>%3</VT></COMPU-CONST></COMPU-SCALE>")
        .arg(lower)
        .arg(upper)
        .arg(vt);
}

// An empty category leaves the CATEGORY element out altogether, so the reader has to tell the kind
// of method from its scales.
QString compu(const QString& category, const QString& scales)
{
    return (category.isEmpty() ? QString() : QStringLiteral("<CATEGORY>%1</CATEGORY>").arg(category))
        + QStringLiteral("<COMPU-INTERNAL-TO-PHYS><COMPU-SCALES>%1</COMPU-SCALES></COMPU-INTERNAL-TO-PHYS>").arg(scales);
}

// The values of a valid document that reads without an error: CAN id 291 (0x123) with one unsigned
// 16-bit signal at bit 0, factor 1 and offset 0. CLUSTER2UUID is used only once a test puts in
// SecondCluster.
QMap<QString, QString> defaults()
{
    return {
        { "BASETYPE", "uint16" }, { "BASESIZE", "16" },          { "COMPU", compu("LINEAR", linear("0", "1", "1")) },
        { "FRAMEREF", "/Net/Speed" }, { "ID", "291" },           { "PDUDEST", "I-SIGNAL-I-PDU" },
        { "PDUREF", "/Net/P" },   { "PDUPOS", "0" },             { "SIGNALREF", "/Net/Value" },
        { "POS", "0" },           { "LENGTH", "16" },            { "COMPUREF", "/Net/Types/Scale" },
        { "CLUSTERUUID", "6f1c2a54-1d1e-4c55-9d0b-000000000001" },
        { "CLUSTER2UUID", "6f1c2a54-1d1e-4c55-9d0b-000000000002" },
    };
}

// A key in changes replaces the default or adds a placeholder that has none, such as EXTRA.
// arxmlText({}) gives the plain valid document.
QByteArray arxmlText(const QMap<QString, QString>& changes)
{
    QMap<QString, QString> values = defaults();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        values.insert(it.key(), it.value());
    QString doc = QString::fromUtf8(Arxml);
    // SecondCluster holds a placeholder of its own, {CLUSTER2UUID}. Putting it in before the
    // filling pass lets that pass resolve it, whatever order the keys are taken in. Without a
    // second cluster the value is empty and the line disappears.
    doc.replace(QStringLiteral("{CLUSTER2}"), values.value("CLUSTER2"));
    values.remove("CLUSTER2");
    return kyFillTemplate(doc, values).toUtf8();
}

// A component together with what it needs while a test looks at it. Members are destroyed in
// reverse order, so the component is released before the temporary directory with its file is
// deleted. Pointers from dbc() and signal() are valid only while the component holds the objects,
// so keep the Loaded in a variable.
struct Loaded
{
    std::unique_ptr<QTemporaryDir> dir;
    KyReference<KyARXMLComponent> component;
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    // Null for an index past the last network, as after a refused document, or when the network's
    // database is not a KyCANDBC. Network 0 is the Body cluster of the template.
    KyCANDBC* dbc(int network = 0) const
    {
        const auto networks = component->getNetworks();
        return network < networks.size() ? qobject_cast<KyCANDBC*>(networks.at(network)->getDBC()) : nullptr;
    }
    QStringList lines() const { return *log; }
    // The one signal of message 291. It is null when the message is absent or has no signal or
    // more than one, so a test checks it first and prints the log on failure.
    KyDBCSignal* signal() const
    {
        KyDBCMessage* m = dbc() ? dbc()->lookupMessage(291) : nullptr;
        return m && m->getSignalCount() == 1 ? m->getSignalVector().first().data() : nullptr;
    }
};

Loaded loadArxml(const QByteArray& content, const QString& name = QStringLiteral("net.arxml"))
{
    Loaded loaded;
    loaded.dir.reset(new QTemporaryDir);
    const QString path = kyWriteFile(*loaded.dir, name, content);
    loaded.component = new KyARXMLComponent(nullptr);
    // The lambda shares ownership of the list instead of pointing into the local Loaded, which is
    // moved out to the caller. Lines logged later, for example by a reload, still reach lines().
    const auto log = loaded.log;
    QObject::connect(loaded.component.data(), &KyComponent::newLogMessage, [log](QString m) { log->append(m); });
    // Comes after the connection, because the reader logs while it loads and the first line,
    // "Loading", is counted by the tests.
    loaded.component->loadARXML(path);
    return loaded;
}

} // namespace


// Builds the model by hand, without any XML, to pin down how names, lookups and limits behave on
// their own.
void TestKyARXML::modelNames()
{
    KyReference<KyARXMLDocument> document(new KyARXMLDocument(nullptr));
    KyReference<KyARXMLPackage> a(new KyARXMLPackage(document.data(), nullptr));
    a->setShortName("A");
    KyReference<KyARXMLPackage> b(new KyARXMLPackage(document.data(), a.data()));
    b->setShortName("B");
    // The constructor argument gives b its parent, from which path() builds "/A/B"; addPackage()
    // enters it in the parent's list. Both are set, as in a tree that has been read.
    a->addPackage(b);
    document->addPackage(a);
    QCOMPARE(a->path(), QStringLiteral("/A"));
    QCOMPARE(b->path(), QStringLiteral("/A/B"));

    KyReference<KyARXMLFrame> frame(new KyARXMLFrame(b.data()));
    frame->setShortName("F");
    document->addFrame(frame);
    QCOMPARE(frame->getFullName(), QStringLiteral("/A/B/F"));
    QCOMPARE(b->getElements().size(), 1);
    QVERIFY(document->findFrame("/A/B/F") == frame);
    // Lookup by path is case-sensitive: /A/B/f is a different name from /A/B/F.
    QVERIFY(!document->findFrame("/A/B/f"));
    // A renamed package leaves its elements' names; a renamed element follows.
    b->setShortName("C");
    QCOMPARE(frame->getFullName(), QStringLiteral("/A/B/F"));
    frame->setShortName("G");
    QCOMPARE(frame->getFullName(), QStringLiteral("/A/C/G"));

    KyReference<KyARXMLCompuMethod> method(new KyARXMLCompuMethod(b.data()));
    QCOMPARE(method->getFactor(), 0.0); // numerator never set
    method->setNumerator(2);
    // A zero denominator gives factor 1 instead of a division by zero.
    method->setDenominator(0);
    QCOMPARE(method->getFactor(), 1.0);
    method->setNumerator(1);
    method->setDenominator(10);
    method->setOffset(5);
    // Limits are raw values that the method scales. With factor 1/10 and offset 5, the upper limit
    // 100 becomes 100 * 0.1 + 5 = 15; the lower limit, not set here, counts as 0 and gives 5.
    method->setUperLimit(100);
    QCOMPARE(method->getMinimumValue(), 5.0);
    QCOMPARE(method->getMaximumValue(), 15.0);

    KyReference<KyARXMLSignalGroup> group(new KyARXMLSignalGroup(b.data()));
    group->addSignalRef("/A/S");
    // The same reference added twice is kept once, so a signal can't appear twice in its group.
    group->addSignalRef("/A/S");
    QCOMPARE(group->getSignalRefs().size(), 1);
}

// A row holds the content of the COMPU-METHOD and what the signal using it should end up with. In
// rows with a fractional factor the expected decimals are one more than the factor's own digits:
// 0.1 gives 2, while 0.25 and 0.01 give 3. Whole factors give 0.
void TestKyARXML::compuMethods_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("texts"); // raw=text;... of the signal's value table
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");

    // The raw limits 0 and 250 become 0 * 0.1 - 40 = -40 and 250 * 0.1 - 40 = -15.
    QTest::newRow("LINEAR 0.1 -40") << compu("LINEAR", linear("-40", "0.1", "1",
                                                               "<LOWER-LIMIT>0</LOWER-LIMIT><UPPER-LIMIT>250</UPPER-LIMIT>"))
                                    << 0.1 << -40.0 << 2 << QString() << -40.0 << -15.0;
    // The offset is divided by the denominator like the factor.
    QTest::newRow("LINEAR offset over denominator") << compu("LINEAR", linear("10", "1", "2")) << 0.5 << 5.0 << 2
                                                    << QString() << 10.0 << 60.0;
    // The empty last argument drops the limit elements; minimum and maximum are then both 0.
    QTest::newRow("LINEAR without limits") << compu("LINEAR", linear("0", "0.25", "1", QString())) << 0.25 << 0.0 << 3
                                           << QString() << 0.0 << 0.0;
    QTest::newRow("factor 1 rounds to integers") << compu("LINEAR", linear("0", "1", "1")) << 1.0 << 0.0 << 0 << QString()
                                                 << 0.0 << 100.0;
    // A lone rational scale without a CATEGORY is read like LINEAR.
    QTest::newRow("no CATEGORY, rational scale") << compu(QString(), linear("0", "0.5", "1", QString())) << 0.5 << 0.0 << 2
                                                 << QString() << 0.0 << 0.0;
    // Text scales alone leave the signal unscaled, with factor 1 and offset 0, and fill only its
    // value table.
    QTest::newRow("no CATEGORY, text scales") << compu(QString(), text(0, 0, "Off") + text(1, 1, "On")) << 1.0 << 0.0 << 0
                                              << "0=Off;1=On" << 0.0 << 0.0;
    // Text and linear scales are both kept. The expected maximum is the text scale's raw 3 through
    // 2 * 3 + 1 = 7, the minimum raw 0 through 2 * 0 + 1 = 1.
    QTest::newRow("no CATEGORY, both") << compu(QString(), text(3, 3, "Error") + linear("1", "2", "1", QString())) << 2.0
                                       << 1.0 << 0 << "3=Error" << 1.0 << 7.0;
    // The text range 2 to 4 becomes one table entry per raw value, and its upper end gives the
    // maximum: 4 * 0.01 = 0.04.
    QTest::newRow("SCALE_LINEAR_AND_TEXTTABLE keeps its linear scale")
        << compu("SCALE_LINEAR_AND_TEXTTABLE", text(2, 4, "T") + linear("0", "0.01", "1", QString())) << 0.01 << 0.0 << 3
        << "2=T;3=T;4=T" << 0.0 << 0.04;
    // One range over every positive 32-bit value: one entry, not two
    // billion; it gives the signal no text.
    QTest::newRow("range of all positive values") << compu("TEXTTABLE", text(0, 2147483647, "Any") + text(5, 5, "Five"))
                                                  << 1.0 << 0.0 << 0 << "5=Five" << 0.0 << 0.0;
    // Limits anywhere in 64 bits: no overflow of the width or of the count,
    // and no value beyond an int taken for another one.
    QTest::newRow("range at the top of 64 bits")
        << compu("TEXTTABLE", text(std::numeric_limits<qint64>::max() - 1, std::numeric_limits<qint64>::max(), "Top")
                                  + text(5, 5, "Five"))
        << 1.0 << 0.0 << 0 << "5=Five" << 0.0 << 0.0;
    // The distance between these limits is 2^64 - 1, which no qint64 can hold, so a plain upper -
    // lower would overflow. The range is left out and the small one beside it still has to arrive.
    QTest::newRow("range over all of 64 bits")
        << compu("TEXTTABLE", text(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), "All")
                                  + text(5, 5, "Five"))
        << 1.0 << 0.0 << 0 << "5=Five" << 0.0 << 0.0;
    // The value table has int keys, so the range is cut after 2147483647. Converting 2147483648 to
    // an int instead would typically wrap to -2147483648 and give the text to a wrong value.
    QTest::newRow("range across the end of int")
        << compu("TEXTTABLE", text(2147483646, 2147483649LL, "Edge")) << 1.0 << 0.0 << 0
        << "2147483646=Edge;2147483647=Edge" << 0.0 << 0.0;
}

void TestKyARXML::compuMethods()
{
    QFETCH(QString, method);
    QFETCH(double, factor);
    QFETCH(double, offset);
    QFETCH(int, decimals);
    QFETCH(QString, texts);
    QFETCH(double, minimum);
    QFETCH(double, maximum);

    QElapsedTimer timer;
    timer.start();
    const Loaded loaded = loadArxml(arxmlText({ { "COMPU", method } }));
    // A guard against walking a huge range value by value: the rows with two billion values or
    // more would run far past this bound.
    QVERIFY(timer.elapsed() < 5000);
    KyDBCSignal* signal = loaded.signal();
    QVERIFY2(signal, qPrintable(loaded.lines().join('\n')));
    QCOMPARE(loaded.lines().size(), 1); // "Loading"
    QCOMPARE(signal->getFactor(), factor);
    QCOMPARE(signal->getOffset(), offset);
    QCOMPARE(signal->getDecimalCount(), decimals);
    QHash<int, QString> expected;
    // "0=Off;1=On" becomes { 0: "Off", 1: "On" }. Only the first '=' separates, so a text may
    // contain others, and skipping empty parts makes an empty string an empty table.
    for (const QString& entry : texts.split(';', Qt::SkipEmptyParts))
        expected.insert(entry.section('=', 0, 0).toInt(), entry.section('=', 1));
    QCOMPARE(signal->getValueMap(), expected);
    QCOMPARE(signal->getMinimum(), minimum);
    QCOMPARE(signal->getMaximum(), maximum);
}

// Rows give a payload and the value it should decode to, not bit positions, so that start bit,
// byte order and sign are all tested by their effect.
void TestKyARXML::signalLayout_data()
{
    QTest::addColumn<QString>("baseType");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("pduPosition");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<double>("value");

    // Goes into {ORDER}. Rows that leave it empty have no PACKING-BYTE-ORDER element and expect
    // little-endian.
    const QString first = QStringLiteral("<PACKING-BYTE-ORDER>MOST-SIGNIFICANT-BYTE-FIRST</PACKING-BYTE-ORDER>");
    // Little-endian 0xFFFE from bit 0.
    QTest::newRow("uint16 unsigned") << "uint16" << QString() << QString() << "0" << "0"
                                     << QByteArray::fromHex("feff") << 65534.0;
    // The same bytes as in the row above, but the base type's name makes them signed: 65534 -
    // 65536 = -2.
    QTest::newRow("sint16 signed") << "sint16" << QString() << QString() << "0" << "0" << QByteArray::fromHex("feff") << -2.0;
    // Here the name says nothing about the sign and the encoding 2C decides it. The next row drops
    // the encoding and expects 65534 again.
    QTest::newRow("2C encoding signed") << "word" << "<BASE-TYPE-ENCODING>2C</BASE-TYPE-ENCODING>" << QString() << "0"
                                        << "0" << QByteArray::fromHex("feff") << -2.0;
    QTest::newRow("no encoding, not sint") << "word" << QString() << QString() << "0" << "0" << QByteArray::fromHex("feff")
                                           << 65534.0;
    // Big-endian: DBC 23|16@0 (bytes 2-3) from START-POSITION 7 in a PDU at 16.
    QTest::newRow("big-endian in a PDU at bit 16") << "uint16" << QString() << first << "7" << "16"
                                                   << QByteArray::fromHex("00001234") << 4660.0;
    // The PDU at bit 16 moves the signal to bytes 2 and 3. These hold 34 12, low byte first, so
    // the value is 0x1234 = 4660.
    QTest::newRow("little-endian in a PDU at bit 16") << "uint16" << QString() << QString() << "0" << "16"
                                                      << QByteArray::fromHex("00003412") << 4660.0;
}

void TestKyARXML::signalLayout()
{
    QFETCH(QString, baseType);
    QFETCH(QString, encoding);
    QFETCH(QString, order);
    QFETCH(QString, position);
    QFETCH(QString, pduPosition);
    QFETCH(QByteArray, payload);
    QFETCH(double, value);

    const Loaded loaded = loadArxml(arxmlText(
        { { "BASETYPE", baseType }, { "ENCODING", encoding }, { "ORDER", order }, { "POS", position }, { "PDUPOS", pduPosition } }));
    KyDBCMessage* message = loaded.dbc() ? loaded.dbc()->lookupMessage(291) : nullptr;
    QVERIFY2(message, qPrintable(loaded.lines().join('\n')));
    // The rows give only the bytes that matter; the rest is padded with zeros to the message's 8
    // bytes.
    KyReference<KyCANFrameData> frame = kyCanFrame(291, payload.leftJustified(8, '\0'));
    // The list has to come from the same message that parses the frame: parse() fills in the
    // entries that createValueList() made, here one for the single signal.
    KyDBCSignalValueList values = message->createValueList();
    message->parse(values, frame.data());
    QCOMPARE(values.first()->getValue(), value);
}

// The id column is the key used by the database, in which bit 31 marks an extended identifier and
// the lower 29 bits hold the identifier itself.
void TestKyARXML::identifiers_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("addressing");
    QTest::addColumn<quint32>("id");

    const QString extended = QStringLiteral("<CAN-ADDRESSING-MODE>EXTENDED</CAN-ADDRESSING-MODE>");
    QTest::newRow("decimal") << "291" << QString() << 291u;
    QTest::newRow("hexadecimal") << "0x123" << QString() << 0x123u;
    QTest::newRow("binary") << "0b101" << QString() << 5u;
    // A leading 0 means octal: 4 * 64 + 4 * 8 + 3 = 291, the same identifier as in the first row.
    QTest::newRow("octal") << "0443" << QString() << 291u;
    // 256 would fit a standard identifier, so only the addressing mode makes it extended.
    QTest::newRow("extended addressing") << "256" << extended << (0x100u | 0x80000000u);
    // Without an addressing mode, an identifier too large for 11 bits is taken as extended.
    QTest::newRow("above 0x7FF") << "0x18DAF110" << QString() << (0x18DAF110u | 0x80000000u);
}

void TestKyARXML::identifiers()
{
    QFETCH(QString, identifier);
    QFETCH(QString, addressing);
    QFETCH(quint32, id);

    const Loaded loaded = loadArxml(arxmlText({ { "ID", identifier }, { "ADDRESSING", addressing } }));
    QVERIFY2(loaded.dbc() && loaded.dbc()->lookupMessage(id), qPrintable(loaded.lines().join('\n')));
    // A frame does not carry the mark in its id: bit 31 is masked off and passed on as a flag
    // instead. getMessage() has to bring the two together again to find the message stored under
    // the marked id.
    KyReference<KyCANFrameData> frame = kyCanFrame(id & 0x1FFFFFFFu, QByteArray(8, 0), 0, (id & 0x80000000u) ? 0x4 : 0);
    QVERIFY(loaded.dbc()->getMessage(frame.data()));
}

// Two clusters use the same frame Speed under different identifiers, 291 in Body and 512 in
// Chassis. Each has to get a database of its own that holds only its own identifier.
void TestKyARXML::databaseOfCluster()
{
    const Loaded loaded = loadArxml(arxmlText({ { "CLUSTER2", QString::fromUtf8(SecondCluster) } }));
    // The name comes from the file, net.arxml without its suffix.
    QCOMPARE(loaded.component->getObjectText(), QStringLiteral("net"));
    // The component itself has no database; the databases are reached through its networks.
    QCOMPARE(loaded.component->getDBC(), nullptr);
    QCOMPARE(loaded.component->getNetworks().size(), 2);
    KyCANDBC* body = loaded.dbc(0);
    KyCANDBC* chassis = loaded.dbc(1);
    QCOMPARE(body->getName(), QStringLiteral("Body"));
    QCOMPARE(chassis->getName(), QStringLiteral("Chassis"));
    QVERIFY(chassis->lookupMessage(512));
    QVERIFY(!chassis->lookupMessage(291));

    KyDBCMessage* message = body->lookupMessage(291);
    QVERIFY(message);
    QCOMPARE(message->getName(), QStringLiteral("Speed"));
    QCOMPARE(message->getLongName(), QStringLiteral("/Net/Speed"));
    QCOMPARE(message->getSize(), 8u);
    QCOMPARE(message->getPropertyValue(QStringLiteral("Protocol")).toString(), QStringLiteral("CAN"));
    // The ECU belongs to the document and not to one cluster, so both databases get a node for it.
    QVERIFY(body->getNetworkNode(QStringLiteral("Engine")));
    QVERIFY(chassis->getNetworkNode(QStringLiteral("Engine")));

    // Every object of a database has an id of that database's one counter.
    QSet<uint> ids;
    int objects = 0;
    // Counts an object and its properties while collecting their ids. The count goes up for every
    // object, the set only for a new id.
    auto take = [&](KyDBCObject* object) {
        ++objects;
        ids.insert(object->getObjectID());
        for (const auto& property : object->getPropertyList()) {
            ++objects;
            ids.insert(property->getObjectID());
        }
    };
    for (const auto& node : body->getNetworkNodes())
        take(node.data());
    take(message);
    for (const auto& signal : message->getSignalVector())
        take(signal.data());
    // A repeated id would leave the set smaller than the count.
    QCOMPARE(ids.size(), objects);
}

// line is a part of the log line to expect, with %1 for the file's path; an empty one means that
// nothing but "Loading" is logged. messages is -1 when the document is refused as a whole,
// otherwise the number of messages read, and signalCount belongs to the first of them.
void TestKyARXML::reports_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("signalCount");

    // Without its frame the triggering yields no message, but the cluster still has its database,
    // which stays empty.
    QTest::newRow("frame not found") << arxmlText({ { "FRAMEREF", "/Net/Nope" } })
                                     << "(Autosar XML) ERROR: CAN-FRAME-TRIGGERING ref to frame: /Net/Nope not found" << 0 << 0;
    // A broken link further down costs only what lies behind it: the message stays, without
    // signals.
    QTest::newRow("PDU not found") << arxmlText({ { "PDUREF", "/Net/Nope" } })
                                   << "(Autosar XML) ERROR: PDU not found for frame: /Net/Speed" << 1 << 0;
    // A reference to another kind of PDU is passed over without an error, unlike a reference that
    // leads nowhere.
    QTest::newRow("other PDU kind") << arxmlText({ { "PDUDEST", "NM-PDU" } }) << QString() << 1 << 0;
    QTest::newRow("signal not found") << arxmlText({ { "SIGNALREF", "/Net/Nope" } })
                                      << "(Autosar XML) ERROR: signal with reference /Net/Nope not found for PDU: /Net/P" << 1 << 0;
    // The signal survives without its method, so both counts stay 1.
    QTest::newRow("method not found") << arxmlText({ { "COMPUREF", "/Net/Nope" } })
                                      << "(Autosar XML) ERROR: I-SIGNAL ref to COMPU-METHOD: /Net/Nope not found" << 1 << 1;
    // The expected text stops before the line number, so that editing the template does not break
    // the row.
    QTest::newRow("two LINEAR scales") << arxmlText({ { "COMPU", compu("LINEAR", linear("0", "1", "1") + linear("0", "1", "1")) } })
                                       << "(Autosar XML) ERROR: COMPU-METHOD - LINEAR can only have 1 COMPU-SCALE element at line: "
                                       << 1 << 1;
    // An unknown element is reported and the rest of the document is still read. The element in
    // the next row is one that the reader skips on purpose, so nothing is logged for it.
    QTest::newRow("unknown element") << arxmlText({ { "EXTRA", "<FLEXRAY-CLUSTER><SHORT-NAME>X</SHORT-NAME></FLEXRAY-CLUSTER>" } })
                                     << "(Autosar XML) ERROR: unknown element FLEXRAY-CLUSTER at line: " << 1 << 1;
    QTest::newRow("skipped element") << arxmlText({ { "EXTRA", "<GENERAL-PURPOSE-PDU/>" } }) << QString() << 1 << 1;
    // The root element has the right name but another namespace, and counts as no AUTOSAR element
    // at all.
    QTest::newRow("other release") << QByteArray("<AUTOSAR xmlns=\"http://autosar.org/3.2.3\"><AR-PACKAGES/></AUTOSAR>")
                                   << "(Autosar XML) Failed to load %1, no AUTOSAR tag found at root level" << -1 << 0;
    QTest::newRow("not well-formed") << QByteArray("<AUTOSAR xmlns=\"http://autosar.org/schema/r4.0\">")
                                     << "(Autosar XML) Failed to load %1, parse error at line " << -1 << 0;
}

void TestKyARXML::reports()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, line);
    QFETCH(int, messages);
    QFETCH(int, signalCount);

    const Loaded loaded = loadArxml(content);
    const QStringList lines = loaded.lines();
    if (line.isEmpty()) {
        QCOMPARE(lines.size(), 1);
    } else {
        // The path is known only now, since the temporary directory is new for every load. Lines
        // without %1 are left alone, because arg() warns when it finds no place marker.
        const QString expected = line.contains("%1") ? line.arg(loaded.dir->filePath("net.arxml")) : line;
        QVERIFY2(!lines.filter(expected).isEmpty(), qPrintable(lines.join('\n')));
    }
    // A refused document leaves neither a model nor networks. The return is needed because dbc()
    // would be null below.
    if (messages < 0) {
        QVERIFY(!loaded.component->getDocument());
        QVERIFY(loaded.component->getNetworks().isEmpty());
        return;
    }
    QCOMPARE(loaded.dbc()->getMessages().size(), messages);
    // first() needs a non-empty list, so the signals are checked only when a message is expected.
    if (messages)
        QCOMPARE(loaded.dbc()->getMessages().first().value<KyDBCMessage*>()->getSignalCount(), signalCount);
}

// Rows pair a file suffix, which selects the reader, with a document that declares entities. Both
// readers have to refuse it before any entity is expanded or fetched.
void TestKyARXML::entityDeclarationsRefused_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("content");

    // A billion laughs: ten levels of ten references each.
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY l0 \"ha\">\n";
    // Level i stands for ten times level i - 1, so &l10; would expand to 10^10 copies of "ha",
    // about 20 billion characters, from a document of well under two kilobytes.
    for (int i = 1; i <= 10; ++i) {
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"";
        for (int k = 0; k < 10; ++k)
            laughs += "&l" + QByteArray::number(i - 1) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n";
    const QByteArray external = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY x SYSTEM \"file:///etc/passwd\">\n]>\n";
    QTest::newRow("FIBEX billion laughs") << "xml"
                                          << laughs + "<fx:FIBEX xmlns:fx=\"http://www.asam.net/xml/fbx\">&l10;</fx:FIBEX>";
    QTest::newRow("ARXML billion laughs")
        << "arxml" << laughs + "<AUTOSAR xmlns=\"http://autosar.org/schema/r4.0\"><AR-PACKAGES>&l10;</AR-PACKAGES></AUTOSAR>";
    QTest::newRow("FIBEX external entity") << "xml"
                                           << external + "<fx:FIBEX xmlns:fx=\"http://www.asam.net/xml/fbx\">&x;</fx:FIBEX>";
    QTest::newRow("ARXML external entity")
        << "arxml" << external + "<AUTOSAR xmlns=\"http://autosar.org/schema/r4.0\"><AR-PACKAGES>&x;</AR-PACKAGES></AUTOSAR>";
    // The prolog is read in pieces; the declarations come in a later one.
    QByteArray commented = external;
    // The comment goes between the XML declaration and the DOCTYPE, where XML allows one, and
    // pushes the entity declaration more than 20,000 bytes into the file.
    commented.insert(commented.indexOf("<!DOCTYPE"), "<!-- " + QByteArray(20000, 'c') + " -->\n");
    QTest::newRow("ARXML external entity after a long comment")
        << "arxml" << commented + "<AUTOSAR xmlns=\"http://autosar.org/schema/r4.0\"><AR-PACKAGES>&x;</AR-PACKAGES></AUTOSAR>";
}

void TestKyARXML::entityDeclarationsRefused()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, content);

    QTemporaryDir dir;
    const QString path = kyWriteFile(dir, "net." + suffix, content);
    QStringList log;
    QElapsedTimer timer;
    timer.start();
    if (suffix == "xml") {
        KyReference<KyFibexDBCComponent> c(new KyFibexDBCComponent(nullptr));
        // The lambda refers to the local list. That is sound because log is declared before the
        // component and so outlives it.
        connect(c.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        c->loadDBC(path, QString());
        // This component has a database even after a failed load, so the test checks that it is
        // empty; the ARXML component has no document instead.
        QCOMPARE(c->getCANDBC()->getMessages().size(), 0);
    } else {
        KyReference<KyARXMLComponent> c(new KyARXMLComponent(nullptr));
        connect(c.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        c->loadARXML(path);
        QVERIFY(!c->getDocument());
    }
    // Expanding the nested entities would take far longer than this, so the bound shows that they
    // were refused first.
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(log.filter("parse error").size() == 1, qPrintable(log.join('\n')));
    // Text of the referenced file in the log would mean that the external entity had been read.
    QVERIFY(log.filter("root:").isEmpty());
}

// An encoding name without a codec has to be refused by itself. The rows combine it with content
// that other limits would catch, deep nesting and entity declarations, and expect the encoding to
// be reported, not the content.
void TestKyARXML::unknownEncodingRefused_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QByteArray>("content");

    // Qt has no codec for it: the document parser used to read such a file
    // as UTF-8, past every limit.
    const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"utf-6\"?>\n";
    const QByteArray entities = "<!DOCTYPE r [<!ENTITY x \"boom\">]>\n";
    const QByteArray fibex = "<fx:FIBEX xmlns:fx=\"http://www.asam.net/xml/fbx\">%1</fx:FIBEX>";
    const QByteArray arxml = "<AUTOSAR xmlns=\"http://autosar.org/schema/r4.0\"><AR-PACKAGES>%1</AR-PACKAGES></AUTOSAR>";
    const QByteArray deep = kyNested(50000, "<X>", "", "</X>");
    // replace() changes the array it is called on, so each row works on a copy of the shared
    // constant.
    QTest::newRow("FIBEX, 50,000 levels") << "xml" << declaration + QByteArray(fibex).replace("%1", deep);
    QTest::newRow("ARXML, 50,000 levels") << "arxml" << declaration + QByteArray(arxml).replace("%1", deep);
    QTest::newRow("FIBEX, entity declarations") << "xml" << declaration + entities + QByteArray(fibex).replace("%1", "&x;");
    QTest::newRow("ARXML, entity declarations")
        << "arxml" << declaration + entities + QByteArray(arxml).replace("%1", "&x;");
}

void TestKyARXML::unknownEncodingRefused()
{
    QFETCH(QString, suffix);
    QFETCH(QByteArray, content);

    QTemporaryDir dir;
    const QString path = kyWriteFile(dir, "net." + suffix, content);
    QStringList log;
    if (suffix == "xml") {
        KyReference<KyFibexDBCComponent> c(new KyFibexDBCComponent(nullptr));
        connect(c.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        c->loadDBC(path, QString());
        QCOMPARE(c->getCANDBC()->getMessages().size(), 0);
    } else {
        KyReference<KyARXMLComponent> c(new KyARXMLComponent(nullptr));
        connect(c.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        c->loadARXML(path);
        QVERIFY(!c->getDocument());
    }
    const QStringList refusal = log.filter("parse error");
    QCOMPARE(refusal.size(), 1);
    QVERIFY2(refusal.first().contains(QStringLiteral("line 1")), qPrintable(refusal.first()));
    QVERIFY2(refusal.first().endsWith(QStringLiteral("unsupported encoding utf-6")), qPrintable(refusal.first()));
}

void TestKyARXML::nestingLimit_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("network");
    QTest::addColumn<uint>("id");

    // The cluster Chassis in the innermost of a chain of packages below
    // Net. AUTOSAR, AR-PACKAGES, Net and its AR-PACKAGES are four levels,
    // each package of the chain but the last two (AR-PACKAGE, AR-PACKAGES),
    // the last one with its cluster ten: 12 + 2 * packages levels.
    auto chain = [](int packages) {
        // Filled separately, because the cluster goes into a document whose placeholders are
        // already resolved; its UUID would otherwise stay as {CLUSTER2UUID}.
        const QByteArray cluster = kyFillTemplate(QString::fromUtf8(SecondCluster), defaults()).toUtf8();
        const QByteArray inner =
            "<AR-PACKAGE><SHORT-NAME>Deep</SHORT-NAME><ELEMENTS>" + cluster + "</ELEMENTS></AR-PACKAGE>";
        // The innermost package with the cluster counts as one, so packages - 1 wrappers go around
        // it.
        const QByteArray packagesText = kyNested(packages - 1, "<AR-PACKAGE><SHORT-NAME>D</SHORT-NAME><AR-PACKAGES>",
                                                 inner, "</AR-PACKAGES></AR-PACKAGE>");
        QByteArray doc = arxmlText({});
        // The chain is put in front of the package Types, inside Net's AR-PACKAGES. Types keeps
        // its place and its path, so the references to it still resolve.
        const QByteArray types = "<AR-PACKAGE><SHORT-NAME>Types</SHORT-NAME>";
        return doc.replace(types, packagesText + types);
    };
    // Elements of any kind nested in a skipped element in Net's ELEMENTS,
    // which is level four: 5 + levels.
    auto elements = [](int levels) {
        const QByteArray nested = kyNested(levels, "<X>", "", "</X>");
        return arxmlText({ { "EXTRA", QString::fromUtf8("<GENERAL-PURPOSE-PDU>" + nested + "</GENERAL-PURPOSE-PDU>") } });
    };
    // 12 + 2 * 122 = 256 levels, the deepest that is accepted. One package more adds two levels,
    // 258, so the exact step to 257 is left to the rows with plain elements.
    QTest::newRow("packages 256 levels deep") << chain(122) << false << "Chassis" << 512u;
    QTest::newRow("packages 258 levels deep") << chain(123) << true << QString() << 0u;
    // With the limit of 256 this makes 251 nested elements and 5 + 251 = 256 levels; the next row
    // has one more and is refused.
    QTest::newRow("elements 256 levels deep") << elements(kyMaxDatabaseXmlDepth - 5) << false << "Body" << 291u;
    QTest::newRow("elements 257 levels deep") << elements(kyMaxDatabaseXmlDepth - 4) << true << QString() << 0u;
    // Reading these packages overflowed the stack after minutes.
    QTest::newRow("50000 nested packages")
        << "<AUTOSAR xmlns=\"http://autosar.org/schema/r4.0\"><AR-PACKAGES>"
               + kyNested(50000, "<AR-PACKAGE><SHORT-NAME>P</SHORT-NAME><AR-PACKAGES>", "",
                          "</AR-PACKAGES></AR-PACKAGE>")
               + "</AR-PACKAGES></AUTOSAR>"
        << true << QString() << 0u;
}

void TestKyARXML::nestingLimit()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, refused);
    QFETCH(QString, network);
    QFETCH(uint, id);

    QElapsedTimer timer;
    timer.start();
    const Loaded loaded = loadArxml(content);
    const QStringList refusal = loaded.lines().filter(QStringLiteral("parse error"));
    if (!refused) {
        QVERIFY2(refusal.isEmpty(), qPrintable(loaded.lines().join('\n')));
        KyCANDBC* dbc = nullptr;
        // Searched by name, since rows expect different clusters and the order of the networks
        // does not matter here.
        for (const auto& n : loaded.component->getNetworks()) {
            KyCANDBC* candidate = qobject_cast<KyCANDBC*>(n->getDBC());
            if (candidate && candidate->getName() == network)
                dbc = candidate;
        }
        QVERIFY2(dbc, qPrintable(loaded.lines().join('\n')));
        QVERIFY(dbc->lookupMessage(id));
        return;
    }
    QCOMPARE(refusal.size(), 1);
    QVERIFY2(refusal.first().endsWith(QStringLiteral("elements are nested more than 256 levels deep")),
             qPrintable(refusal.first()));
    QVERIFY(!loaded.component->getDocument());
    QVERIFY(loaded.component->getNetworks().isEmpty());
    // The refusal has to come early, also for 50,000 levels, and not after the packages have been
    // read.
    QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
}

// Rows hold the same text in different encodings, and the reader has to return it unchanged. The
// euro sign takes three bytes in UTF-8 and does not exist in ISO-8859-1, so that row uses a
// shorter text.
void TestKyARXML::declaredEncodings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("text");

    const QString umlauts = QStringLiteral("gr\u00FC\u00DF \u20AC");
    const QByteArray utf8 = "<r xmlns=\"http://autosar.org/schema/r4.0\">" + umlauts.toUtf8() + "</r>";
    QTest::newRow("UTF-8") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + utf8 << umlauts;
    QTest::newRow("no declaration") << utf8 << umlauts;
    QTest::newRow("UTF-8 with byte order mark") << "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n" + utf8 << umlauts;
    // Generated files declare ASCII and may still hold UTF-8.
    QTest::newRow("ASCII holding UTF-8") << "<?xml version='1.0' encoding='ASCII'?>\n" + utf8 << umlauts;
    QTest::newRow("us-ascii holding UTF-8") << "<?xml version='1.0' encoding='us-ascii'?>\n" + utf8 << umlauts;
    QTest::newRow("ISO-8859-1") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                                              "<r xmlns=\"http://autosar.org/schema/r4.0\">gr\xFC\xDF</r>")
                                << QStringLiteral("gr\u00FC\u00DF");
    const QString utf16 = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                         "<r xmlns=\"http://autosar.org/schema/r4.0\">gr\u00FC\u00DF \u20AC</r>");
    // The length is given because the array is built from raw bytes. FF FE announces little-endian
    // UTF-16, which is what utf16() yields on a little-endian host; size() counts 16-bit units,
    // hence the factor 2.
    QByteArray utf16Bytes("\xFF\xFE", 2);
    utf16Bytes.append(reinterpret_cast<const char*>(utf16.utf16()), utf16.size() * 2);
    QTest::newRow("UTF-16 with byte order mark") << utf16Bytes << umlauts;
}

void TestKyARXML::declaredEncodings()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, text);

    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    // Calls the shared XML reading function directly, without a component, so that a failure
    // points to the decoding and not to a reader.
    QVERIFY2(kyReadDatabaseXml(content, document, error, line, column), qPrintable(error));
    const QDomElement root = document.documentElement();
    // A local name and namespace exist only when the document is parsed with namespace processing,
    // which the ARXML reader needs to recognise its root.
    QCOMPARE(root.localName(), QStringLiteral("r"));
    QCOMPARE(root.namespaceURI(), KyDBCXmlNamespace::Autosar4);
    QCOMPARE(root.text(), text);
}

void TestKyARXML::projectElementKeepsNetworkIds()
{
    QTemporaryDir dir;
    // The project lives in a folder below the one with Car.arxml, so the saved path has to lead
    // out of it: ../Car.arxml.
    QDir(dir.path()).mkpath("project");
    const QString file = kyWriteFile(dir, "Car.arxml", arxmlText({ { "CLUSTER2", QString::fromUtf8(SecondCluster) } }));
    KyReference<KyTestProject> project(new KyTestProject("P", dir.filePath("project")));

    KyARXMLComponentDescriptor descriptor;
    KyReference<KyARXMLComponent> component(
        static_cast<KyARXMLComponent*>(descriptor.createFromFile(project.data(), file, QString())));
    QVERIFY(component);
    // Creating the component also puts a copy of the file into the project's dbc folder, named by
    // the object id so that two components can't collide.
    const QString copy = dir.filePath(QStringLiteral("project/dbc/__arxml_%1.arxml").arg(component->getObjectID()));
    QVERIFY2(QFile::exists(copy), qPrintable(copy));
    const auto networks = component->getNetworkComponents();
    QCOMPARE(networks.size(), 2);
    QVERIFY(networks.at(0)->getObjectID() != networks.at(1)->getObjectID());

    QDomDocument document;
    QDomElement element = document.createElement("DBC");
    component->save(document, element);
    QCOMPARE(element.attribute("type"), QStringLiteral("arxml-dbc"));
    QCOMPARE(element.attribute("arxml_file"), QStringLiteral("../Car.arxml"));
    const QDomNodeList clusters = element.elementsByTagName("NetworkCluster");
    QCOMPARE(clusters.size(), 2);
    // The UUID is saved in braces although the file has it without them. It ties a saved entry to
    // its cluster when the project is read again.
    QCOMPARE(clusters.at(1).toElement().attribute("uuid"), QStringLiteral("{6f1c2a54-1d1e-4c55-9d0b-000000000002}"));
    QCOMPARE(clusters.at(1).toElement().attribute("type"), QStringLiteral("arxml-cluster"));

    // Read back: each cluster's network takes its saved id again; a
    // cluster entry with id -1 is passed over (its network gets a new id).
    clusters.at(0).toElement().setAttribute("object_id", "-1");
    KyReference<KyARXMLComponent> loaded(static_cast<KyARXMLComponent*>(descriptor.load(project.data(), element)));
    QCOMPARE(loaded->getObjectID(), component->getObjectID());
    const auto again = loaded->getNetworkComponents();
    QCOMPARE(again.size(), 2);
    QCOMPARE(again.at(1)->getObjectID(), networks.at(1)->getObjectID());
    // The first network could not take its old id back, but it is still created and filled from
    // the file, as the next two checks show.
    QVERIFY(again.at(0)->getObjectID() != networks.at(0)->getObjectID());
    QCOMPARE(again.at(0)->getCANDBC()->getName(), QStringLiteral("Body"));
    QVERIFY(again.at(0)->getCANDBC()->lookupMessage(291));
}

void TestKyARXML::reloadKeepsSources()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("project");
    const QString file = kyWriteFile(dir, "Car.arxml", arxmlText({ { "CLUSTER2", QString::fromUtf8(SecondCluster) } }));
    KyReference<KyTestProject> project(new KyTestProject("P", dir.filePath("project")));
    KyReference<KyDBCTakingSource> body(new KyDBCTakingSource(project.data(), "body"));
    KyReference<KyDBCTakingSource> chassis(new KyDBCTakingSource(project.data(), "chassis"));
    // The order matters: setSourceIndexList() below names sources by position, so body is 0 and
    // chassis is 1.
    project->addDataSource(body.data());
    project->addDataSource(chassis.data());

    KyReference<KyARXMLComponent> component(new KyARXMLComponent(project.data()));
    component->loadARXML(file);
    auto networks = component->getNetworkComponents();
    QCOMPARE(networks.size(), 2);
    // Setting the indices attaches the network's database to those sources at once, as the check
    // on body shows.
    networks.at(0)->setSourceIndexList({ 0 });
    networks.at(1)->setSourceIndexList({ 1 });
    QCOMPARE(body->getAttachedDBCList().size(), 1);

    // The file changes: the Body cluster's frame moves to 0x124.
    kyWriteFile(dir, "Car.arxml", arxmlText({ { "CLUSTER2", QString::fromUtf8(SecondCluster) }, { "ID", "292" } }));
    // Created before the reload, since a spy records only signals sent after it exists. One reload
    // of two networks has to send exactly one.
    QSignalSpy reloaded(project.data(), &KyProject::dbcReloaded);
    component->reload();
    QCOMPARE(reloaded.count(), 1);
    // Fetched again, so that the checks below look at the networks as they are after the reload.
    networks = component->getNetworkComponents();
    QCOMPARE(networks.size(), 2);
    // Each source holds exactly the new database of its cluster.
    QCOMPARE(body->getAttachedDBCList().size(), 1);
    // Compares the objects themselves: the source has to hold the network's current database, not
    // the one from before the reload.
    QCOMPARE(body->getAttachedDBCList().first().data(), networks.at(0)->getCANDBC());
    QCOMPARE(chassis->getAttachedDBCList().size(), 1);
    QCOMPARE(chassis->getAttachedDBCList().first().data(), networks.at(1)->getCANDBC());
    // Id 292 exists only in the changed file, so the attached database really holds the new
    // content.
    QVERIFY(body->getAttachedDBCList().first()->lookupMessage(292));
    // The choice of sources belongs to the network and has to survive the change of its database.
    QCOMPARE(networks.at(0)->getSourceIndexList(), QVariantList({ 0 }));
}

void TestKyARXML::descriptorTakesArxmlFiles()
{
    QTemporaryDir dir;
    KyARXMLComponentDescriptor descriptor;
    // The suffix is compared without regard to case, and a component can be made without a
    // project.
    const QString upper = kyWriteFile(dir, "BODY.ARXML", arxmlText({}));
    const QString xml = kyWriteFile(dir, "body.xml", arxmlText({}));
    KyReference<KyDBCComponent> component(descriptor.createFromFile(nullptr, upper, QString()));
    QVERIFY(component);
    QCOMPARE(component->getNetworks().size(), 1);
    // The same content under the suffix .xml is turned down, so the file name decides and not what
    // the file holds.
    QVERIFY(!descriptor.createFromFile(nullptr, xml, QString()));
}

// Both Q_OBJECT classes are declared in a .cpp file, so the moc output has to be included below,
// after their definitions, for the program to link.
QTEST_MAIN(TestKyARXML)
#include "tst_kydbcarxml.moc"
