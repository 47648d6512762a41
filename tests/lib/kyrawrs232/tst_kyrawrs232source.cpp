// KyRawRS232Source's settings and the opening of its port: what opening
// checks and computes from the settings (magic, packet size, rate,
// character time) against a socat pty pair, the project element both ways
// with its defaults and refused values, and the settings' own rules. Main
// thread.
#include <QtTest/QtTest>

#include "kypropertydescriptor.h"
#include "kyqmlsourceproxy.h"
#include "kyrawrs232source.h"
#include "kyreference.h"
#include "kyserialportdevice.h"
#include "kytestproject.h"
#include "kytestserialports.h"
#include "kytestsocatpty.h"

#include <QtCore/QTemporaryDir>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

// Makes the protected steps of a capture callable, so a test can open and close the port on its
// own thread without starting a capture.
class HookSource : public KyRawRS232Source
{
public:
    using KyRawRS232Source::KyRawRS232Source;
    using KyRawRS232Source::finishCapture;
    using KyRawRS232Source::setupSourceForCapture;

protected:
    // Protected, so an instance can't live on the stack or be deleted directly; the tests hold it
    // through KyReference.
    ~HookSource() override = default;
};

using Attributes = QMap<QString, QString>;

// Copies the attributes into a map sorted by name, so that two elements compare equal whatever
// order their attributes were set in.
Attributes attributesOf(const QDomElement& element)
{
    Attributes map;
    const QDomNamedNodeMap nodes = element.attributes();
    for (int i = 0; i < nodes.count(); ++i)
        map.insert(nodes.item(i).nodeName(), nodes.item(i).nodeValue());
    return map;
}

} // namespace

// Each test function and each data row gets its own project, pty pair and port list from init().
// m_log gathers what the sources made by makeSource() report, and most tests compare it whole, so
// an unexpected extra message fails them too.
class TestKyRawRS232Source : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    std::unique_ptr<KyTestSocatPty> m_pty;
    std::unique_ptr<KyTestSerialPorts> m_ports;
    QStringList m_log;

    // Builds a source in the test's project with its log messages going to m_log. The default type
    // opens the port by hand; tests that need only settings ask for the plain KyRawRS232Source.
    // Messages sent during construction come before the connection and are not collected.
    template <class S = HookSource>
    KyReference<S> makeSource()
    {
        KyReference<S> source(new S(m_project.get()));
        connect(source.get(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        return source;
    }

    // The near end can be opened: nobody holds it.
    bool portFree() const
    {
        // The probe is local, so its hold on the port ends with this call. openPort() relies on
        // that: after a refused opening it probes twice, and both must succeed.
        KySerialPortDevice probe(m_pty->nearEnd());
        return probe.open(QIODevice::ReadWrite);
    }

private slots:
    // The order matters: the pty pair must be ready before its near port can be put on the port
    // list. That port becomes the list's only entry, so device index 0 means the pty.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_pty.reset(new KyTestSocatPty);
        QVERIFY2(m_pty->isReady(), qPrintable(m_pty->errorString()));
        m_ports.reset(new KyTestSerialPorts);
        m_ports->add(m_pty->nearPort());
        m_log.clear();
    }
    // Releases in the reverse order of use: the project first, then the port list, and the pty
    // pair that the list's entry describes after it.
    void cleanup()
    {
        m_project = nullptr;
        m_ports.reset();
        m_pty.reset();
        m_dir.reset();
    }

    // Opening with the settings: what it refuses (logged, port left
    // closed) and the character time it computes from what it accepts.
    void openPort_data()
    {
        // Data bits and flow control have no column; every row uses what a new source starts with.
        QTest::addColumn<int>("baudIndex");
        QTest::addColumn<int>("customRate"); // 0: the list's rate
        QTest::addColumn<int>("stopBitsIndex");
        QTest::addColumn<int>("parityIndex");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("magic");
        QTest::addColumn<int>("packetSize");
        QTest::addColumn<QString>("message"); // "%1": the port's name; empty: opens
        QTest::addColumn<int>("characterTime");
        // Character time is in whole microseconds, rounded down. 8N1 sends 10 bits (start, 8 data,
        // stop): 10 * 1000000 / 9600 = 1041.67, giving 1041. The magic shows three accepted
        // spellings: 0x prefix, h suffix and plain digits.
        QTest::newRow("9600 8N1") << 2 << 0 << 0 << 0 << 0 << "0xAA 55h 10" << 256 << "" << 1041;
        // A second stop bit makes 11 bits: 11 * 1000000 / 9600 = 1145.8, giving 1145.
        QTest::newRow("9600 8N2") << 2 << 0 << 1 << 0 << 0 << "" << 256 << "" << 1145;
        // The list index still says 9600, but the checked custom rate wins: 10 * 1000000 / 115200
        // = 86.8, giving 86.
        QTest::newRow("custom 115200 over 9600") << 2 << 115200 << 0 << 0 << 0 << "" << 256 << "" << 86;
        // A parity bit would make 11 bits and 1145; 1041 shows that an index outside the list adds
        // none.
        QTest::newRow("unknown parity index: no parity bit") << 2 << 0 << 0 << 7 << 0 << "" << 256 << "" << 1041;
        // The first token is accepted and the second is not, so one bad token refuses the whole
        // opening, and the message names just that token.
        QTest::newRow("magic 0X41: upper-case prefix")
            << 2 << 0 << 0 << 0 << 0 << "0x41 0X41" << 256 << "ERROR: Failed to parse packet magic - '0X41'" << 0;
        QTest::newRow("magic AA: neither prefix nor suffix")
            << 2 << 0 << 0 << 0 << 0 << "AA" << 256 << "ERROR: Failed to parse packet magic - 'AA'" << 0;
        // The same "AA" that is refused in mode 0 does no harm here, because only mode 0 parses
        // the magic.
        QTest::newRow("text mode leaves the magic alone") << 2 << 0 << 0 << 0 << 1 << "AA" << 4 << "" << 1041;
        QTest::newRow("MindWave mode leaves the magic alone") << 2 << 0 << 0 << 0 << 2 << "AA" << 4 << "" << 1041;
        // The magic must be strictly shorter than the packet: four bytes in a packet of 4 are
        // already refused.
        QTest::newRow("magic as long as the packet")
            << 2 << 0 << 0 << 0 << 0 << "1 2 3 4" << 4 << "WARNING: Magic size exceeds packet size: 4 > 4" << 0;
        // The setter takes the rate; it is the opening of the port that fails, so the message
        // carries the port's name.
        QTest::newRow("custom rate the port cannot take")
            << 2 << 1234 << 0 << 0 << 0 << "" << 256
            << "ERROR: Failed to open COM port(%1): Invalid/Unsupported bitrate 1234" << 0;
    }
    void openPort()
    {
        QFETCH(int, baudIndex);
        QFETCH(int, customRate);
        QFETCH(int, stopBitsIndex);
        QFETCH(int, parityIndex);
        QFETCH(int, mode);
        QFETCH(QString, magic);
        QFETCH(int, packetSize);
        QFETCH(QString, message);
        QFETCH(int, characterTime);
        KyReference<HookSource> source = makeSource();
        source->setDevice(0);
        source->setBaudRateIndex(baudIndex);
        source->setCustomBaudRate(customRate);
        source->setCustomBaudRateChecked(customRate != 0);
        source->setStopBitsIndex(stopBitsIndex);
        source->setParityIndex(parityIndex);
        source->setDataMode(mode);
        source->setPacketMagic(magic);
        source->setPacketSize(packetSize);
        const bool opened = source->setupSourceForCapture();
        QCOMPARE(opened, message.isEmpty());
        // While the source holds the port a second opening fails, so the port must be free exactly
        // when the opening was refused.
        QCOMPARE(portFree(), !opened);
        // Called after a refused opening as well, so it has to cope with a port that was never
        // opened.
        source->finishCapture();
        QVERIFY(portFree());
        if (opened) {
            QCOMPARE(source->getCharacterTime(), characterTime);
            QVERIFY2(m_log.isEmpty(), qPrintable(m_log.join('\n')));
        } else {
            const QString name = m_pty->nearPort().portName();
            // Filled in only where the placeholder exists: QString::arg() prints a warning when
            // the text has no place marker.
            const QString text = message.contains(QLatin1String("%1")) ? message.arg(name) : message;
            QCOMPARE(m_log, QStringList{QStringLiteral("(RS232 - %1) ").arg(name) + text});
        }
    }

    void openWithoutPort()
    {
        // Emptied first because reset(new ...) alone would construct the new list while the old
        // one still exists. The new list has no ports, so index 0 finds nothing.
        m_ports.reset();
        m_ports.reset(new KyTestSerialPorts);
        KyReference<HookSource> source = makeSource();
        source->setDevice(0);
        QVERIFY(!source->setupSourceForCapture());
        QCOMPARE(m_log, QStringList{"(RS232 - <unknown>) No COM port configured"});
        QCOMPARE(source->getDisplayText(), QStringLiteral("RS232"));
    }

    // Saved, then loaded into a new source: every setting comes back.
    void projectRoundTrip()
    {
        KyReference<KyRawRS232Source> source = makeSource<KyRawRS232Source>();
        // Apart from the device index, every value set here differs from what an element without
        // attributes loads, so a setting lost in saving or loading shows up.
        source->setDevice(0);
        source->setBaudRateIndex(5);
        source->setCustomBaudRate(250000);
        source->setCustomBaudRateChecked(true);
        source->setDataBitsIndex(2);
        source->setParityIndex(4);
        source->setStopBitsIndex(1);
        source->setFlowControlIndex(2);
        source->setDataMode(2);
        source->setPacketSize(300);
        source->setPacketMagic(QStringLiteral("0xAA 55h"));
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("source"));
        source->save(document, element);
        Attributes attributes = attributesOf(element);
        // These three are left out of the comparison with fixed values, but the comparison after
        // loading includes them, so they must survive the round trip too.
        attributes.remove(QStringLiteral("object_id"));
        attributes.remove(QStringLiteral("object_name"));
        attributes.remove(QStringLiteral("disabled"));
        const Attributes expected{{"device_index", "0"},      {"type", "raw-rs232-device"},
                                  {"baud_rate", "5"},         {"custom_baud_rate_checked", "1"},
                                  {"custom_baud_rate", "250000"}, {"data_bits", "2"},
                                  {"parity", "4"},            {"stop_bits", "1"},
                                  {"flow_control", "2"},      {"data_mode", "2"},
                                  {"packet_size", "300"},     {"packet_magic", "0xAA 55h"}};
        QCOMPARE(attributes, expected);

        KyReference<KyRawRS232Source> back = makeSource<KyRawRS232Source>();
        back->load(m_project.get(), element);
        QDomElement again = document.createElement(QStringLiteral("source"));
        back->save(document, again);
        QCOMPARE(attributesOf(again), attributesOf(element));
        QCOMPARE(back->getObjectText(), QStringLiteral("RS232 - ") + m_pty->nearPort().portName());
        // The custom rate is reported although list index 5 was loaded as well, because the box is
        // checked.
        QCOMPARE(back->getBaudRate(), 250000);
        QVERIFY(m_log.isEmpty());
    }

    // Loading elements that miss attributes or hold values the setters
    // refuse: what the source ends with, as saved again.
    void loadEdgeCases_data()
    {
        QTest::addColumn<Attributes>("given");
        QTest::addColumn<Attributes>("saved"); // the attributes checked
        QTest::addColumn<QString>("message");
        // A missing attribute loads as 0 or empty instead of keeping what a new source starts
        // with: the baud rate becomes index 0, not 3 as in the next row. Packet size 0 is raised
        // to 1.
        QTest::newRow("nothing: the first entries of the lists")
            << Attributes{} << Attributes{{"baud_rate", "0"}, {"data_bits", "0"}, {"parity", "0"}, {"stop_bits", "0"},
                                          {"flow_control", "0"}, {"data_mode", "0"}, {"packet_size", "1"},
                                          {"packet_magic", ""}, {"custom_baud_rate", "0"},
                                          {"custom_baud_rate_checked", "0"}, {"device_index", "0"}}
            << "";
        QTest::newRow("baud rate index 9 keeps 19200") << Attributes{{"baud_rate", "9"}}
                                                       << Attributes{{"baud_rate", "3"}} << "";
        // Unlike the baud rate and the data mode, the parity index is stored unchecked; openPort()
        // covers what such an index means when opening.
        QTest::newRow("parity 7 kept as stored") << Attributes{{"parity", "7"}} << Attributes{{"parity", "7"}} << "";
        QTest::newRow("data mode 5 keeps the mode") << Attributes{{"data_mode", "5"}}
                                                    << Attributes{{"data_mode", "0"}} << "";
        QTest::newRow("flow control -1 stores 0") << Attributes{{"flow_control", "-1"}}
                                                  << Attributes{{"flow_control", "0"}} << "";
        QTest::newRow("packet size 70000") << Attributes{{"packet_size", "70000"}}
                                           << Attributes{{"packet_size", "65535"}} << "";
        QTest::newRow("text where a number belongs") << Attributes{{"data_bits", "eight"}, {"data_mode", "x"}}
                                                     << Attributes{{"data_bits", "0"}, {"data_mode", "0"}} << "";
        // The missing rate loads as 0, which is refused while the box is checked. The box stays
        // checked and the rate stays 0.
        QTest::newRow("custom box checked without a rate")
            << Attributes{{"custom_baud_rate_checked", "1"}}
            << Attributes{{"custom_baud_rate_checked", "1"}, {"custom_baud_rate", "0"}}
            << "(RS232 - <unknown>) ERROR: Invalid custom baud rate.";
    }
    void loadEdgeCases()
    {
        QFETCH(Attributes, given);
        QFETCH(Attributes, saved);
        QFETCH(QString, message);
        // An empty port list makes the name in the expected message "<unknown>" instead of one
        // that depends on the pty.
        m_ports.reset();
        m_ports.reset(new KyTestSerialPorts);
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("source"));
        for (auto it = given.cbegin(); it != given.cend(); ++it)
            element.setAttribute(it.key(), it.value());
        KyReference<KyRawRS232Source> source = makeSource<KyRawRS232Source>();
        source->load(m_project.get(), element);
        QDomElement out = document.createElement(QStringLiteral("source"));
        source->save(document, out);
        const Attributes all = attributesOf(out);
        // Compares only the attributes the row names, so each row states just what it is about.
        for (auto it = saved.cbegin(); it != saved.cend(); ++it)
            QCOMPARE(all.value(it.key()), it.value());
        QCOMPARE(m_log, message.isEmpty() ? QStringList() : QStringList{message});
    }

    // The settings' own rules beyond the shared serial ones.
    void settings()
    {
        KyReference<KyRawRS232Source> source = makeSource<KyRawRS232Source>();
        QSignalSpy changed(source.get(), &KyComponent::propertyChanged);
        QCOMPARE(source->getObjectText(), QStringLiteral("RS232 - <unknown>"));
        QCOMPARE(source->getDisplayText(), QStringLiteral("RS232"));
        QCOMPARE(source->getScriptParameters(), QStringLiteral("(time,data)"));
        QCOMPARE(source->getType(), QStringLiteral("raw-rs232-device"));
        // The property page after the data source's own entries: label,
        // editor kind and property, in this order.
        QStringList page;
        for (int i = 0; i < source->getPropertyCount(); ++i) {
            const KyReference<KyPropertyDescriptor> p = source->getPropertyDescriptor(i);
            page << QStringLiteral("%1|%2|%3").arg(p->getDisplayName()).arg(int(p->getType())).arg(p->getObjectText());
        }
        // Skips the entries before the first serial one. The middle number is the descriptor's
        // type as an integer, so renumbering that enum changes the expected texts.
        QCOMPARE(page.mid(page.indexOf("Serial device|3|device")), (QStringList{"Serial device|3|device", "Baudrate (bit/s)|3|baudRate",
                                    "Use custom baudrate|5|customBaudRateChecked",
                                    "Custom baudrate (bit/s)|2|customBaudRate", "Data bits|3|dataBits",
                                    "Parity|3|parity", "Stop bits|3|stopBits", "Flow control|3|flowControl",
                                    "Data mode|3|dataMode", "Packet size|0|packetSize", "Magic|2|packetMagic"}));
        auto* proxy = qobject_cast<KyQMLSourceProxy*>(source->getQMLProxy());
        QVERIFY(proxy);
        // QCOMPARE needs the same type on both sides, hence the cast to the base class.
        QCOMPARE(proxy->getSource(), static_cast<KySource*>(source.get()));
        QCOMPARE(source->property("dataModeList").toStringList(),
                 (QStringList{"Fixed packet size", "Text data", "Neurosky protocol"}));

        source->setPacketSize(0);
        QCOMPARE(source->getPacketSize(), 1);
        source->setPacketSize(70000);
        QCOMPARE(source->getPacketSize(), 65535);

        // A zero custom rate is refused only while the box is checked.
        source->setCustomBaudRate(0);
        QVERIFY(m_log.isEmpty());
        source->setCustomBaudRateChecked(true);
        // Drops the signals of the earlier changes, so that the empty spy below proves the refused
        // rate announced nothing.
        changed.clear();
        source->setCustomBaudRate(0);
        QCOMPARE(m_log, QStringList{"(RS232 - <unknown>) ERROR: Invalid custom baud rate."});
        QVERIFY(changed.isEmpty());

        // The packet editors follow the mode.
        source->setDataMode(1);
        // Changing the mode announces the two packet properties, whose visibility depends on it,
        // and nothing else.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("packetSize"));
        QCOMPARE(changed.at(1).at(0).toString(), QStringLiteral("packetMagic"));
        QVERIFY(!source->property("packetSizeVisible").toBool());
        QVERIFY(!source->property("packetMagicVisible").toBool());
        source->setDataMode(0);
        QVERIFY(source->property("packetMagicVisible").toBool());

        QSignalSpy display(source.get(), &KySource::displayTextChanged);
        // The list has one port, so index 3 is out of range and the source ends on index 0. The
        // display text still changes once, from "RS232" to the port's name.
        source->setDevice(3);
        QCOMPARE(display.size(), 1);
        QCOMPARE(source->getDisplayText(), m_pty->nearPort().portName());
        QCOMPARE(source->getDevice(), 0);
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included below, after the
// class definition.
QTEST_MAIN(TestKyRawRS232Source)
#include "tst_kyrawrs232source.moc"
