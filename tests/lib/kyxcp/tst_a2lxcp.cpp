// Tests of A2lXCP: the IF_DATA XCP block read through A2lParser, the default
// description of a module without one, and the setters with their copies.
#include "a2lmodule.h"
#include "a2lparser.h"
#include "a2lxcp.h"

#include "a2ltestreader.h"

#include <QtTest/QtTest>

// Every test makes its own A2lTestReader and so starts from a newly parsed description; an edit in
// one test cannot reach another.
class tst_A2lXCP : public QObject
{
    Q_OBJECT

private slots:
    void readsProtocolLayerAndDaq();
    void readsCanTransport();
    void readsIpTransportsApart();
    void xcpPlusWithLayerInsideCan();
    void blockMessages_data();
    void blockMessages();
    void defaultDescription();
    void daqEventListRevertsToRead();
    void moduleRevertsToRead();
    void settersChangeOnlyTheirCopy();
};

namespace {

// xcp.a2l's description; not valid when the file gave a message.
A2lXCP readFixture(A2lTestReader& reader)
{
    const int result = reader.readDataFile(QStringLiteral("xcp.a2l"));
    // QVERIFY cannot be used in a function that returns a value, so failure is passed on as a
    // default-constructed A2lXCP. Callers must check isValid() first; the warning printed here
    // tells the cause.
    if (result != 0 || !reader.messages.isEmpty()) {
        qWarning() << result << reader.messages;
        return A2lXCP();
    }
    return reader.parser.getXCP();
}

} // namespace

void tst_A2lXCP::readsProtocolLayerAndDaq()
{
    A2lTestReader reader;
    const A2lXCP xcp = readFixture(reader);
    QVERIFY(xcp.isValid());

    const A2lXCP::ProtocolLayer& pl = xcp.getProtocolLayer();
    QCOMPARE(pl.version, quint16(0x0104));
    QCOMPARE(pl.T1, quint16(2000));
    QCOMPARE(pl.T2, quint16(100));
    QCOMPARE(pl.T4, quint16(200));
    QCOMPARE(pl.T7, quint16(0));
    QCOMPARE(pl.MAX_CTO, quint8(0xF8));
    QCOMPARE(pl.MAX_DTO, quint16(0x400));
    // Keywords of the description are kept as number codes. BYTE_ORDER_MSB_LAST gives 2 in
    // xcpPlusWithLayerInsideCan, so the 1 here comes from a different word.
    QCOMPARE(int(pl.byteOrder), 1);
    QCOMPARE(pl.addressGranularity, 1);
    QVERIFY(pl.optionalCommands.isEmpty());

    const A2lXCP::DAQ& daq = pl.daq;
    QCOMPARE(daq.type, 1);
    QCOMPARE(daq.maxDaq, quint16(0x10));
    QCOMPARE(daq.maxEventChannel, quint16(3));
    QCOMPARE(daq.minDaq, quint8(0));
    QCOMPARE(daq.optimisationType, 2);
    QCOMPARE(daq.addressExtension, 3);
    QCOMPARE(daq.identificationFieldType, 2);
    QCOMPARE(daq.granularityOdtEntrySizeDaq, 4);
    QCOMPARE(daq.maxOdtEntrySizeDaq, quint8(0x7C));
    QCOMPARE(daq.overloadIndication, 2);
    QVERIFY(daq.prescalerSupported);
    QVERIFY(!daq.resumeSupported);

    // The place in the list is not the channel number: the first event is on channel 1 and the
    // third on channel 7. Look events up by channelNumber, not by index.
    const QList<A2lXCP::DaqEvent> events = xcp.getDAQEventList();
    QCOMPARE(events.size(), 3);
    QCOMPARE(events.at(0).name, QStringLiteral("10ms"));
    QCOMPARE(events.at(0).shortName, QStringLiteral("10ms"));
    QCOMPARE(events.at(0).channelNumber, quint16(1));
    // The field is a plain int, and QCOMPARE wants both sides of one type, hence the cast of the
    // enumerator.
    QCOMPARE(events.at(0).type, int(A2lXCP::DaqEvent::DAQ));
    QCOMPARE(events.at(0).maxDaqList, quint8(255));
    // The cycle only has a meaning together with its unit: 10 with unit code 6 is 10 ms.
    QCOMPARE(events.at(0).timeCycle, quint8(10));
    QCOMPARE(events.at(0).timeUnit, quint8(6));
    QCOMPARE(events.at(0).priority, quint8(0));
    QCOMPARE(events.at(1).name, QStringLiteral("Background"));
    QCOMPARE(events.at(1).shortName, QStringLiteral("BG"));
    QCOMPARE(events.at(1).type, int(A2lXCP::DaqEvent::DAQ_STIM));
    QCOMPARE(events.at(1).timeUnit, quint8(7));
    QCOMPARE(events.at(2).channelNumber, quint16(7));
    QCOMPARE(events.at(2).type, int(A2lXCP::DaqEvent::STIM));
    QCOMPARE(events.at(2).priority, quint8(255));
    // The DAQ as read is saved for setOrigDAQSettings.
    QCOMPARE(pl.daqSaved.events.size(), 3);
}

// CAN and CAN FD have fields of the same name, such as SAMPLE_POINT with 80 and 70 or BTL_CYCLES
// with 16 and 20. The fixture gives most of them different values, so a value stored in the wrong
// structure shows up.
void tst_A2lXCP::readsCanTransport()
{
    A2lTestReader reader;
    const A2lXCP xcp = readFixture(reader);
    QVERIFY(xcp.isValid());

    const A2lXCP::CANParameters& can = xcp.getCANParameters();
    QCOMPARE(can.CAN_ID_BROADCAST, 0x100u);
    QCOMPARE(can.CAN_ID_MASTER, 0x7E0u);
    QCOMPARE(can.CAN_ID_SLAVE, 0x7E8u);
    QCOMPARE(can.BAUDRATE, 500000u);
    QCOMPARE(can.SAMPLE_POINT, quint8(80));
    QCOMPARE(can.SAMPLE_RATE, 3);
    QCOMPARE(can.BTL_CYCLES, quint8(16));
    QCOMPARE(can.SJW, quint8(2));
    QCOMPARE(can.SYNC_EDGE, 2);
    QCOMPARE(can.MAX_BUS_LOAD, 40u);
    QVERIFY(can.MAX_DLC_REQUIRED);
    // Whether CAN FD is on is asked separately from its parameters, which can be read in either
    // case.
    QVERIFY(xcp.isCANFDEnabled());

    const A2lXCP::CANFDParameters& fd = xcp.getCANFDParameters();
    QCOMPARE(fd.MAX_DLC, quint16(64));
    QCOMPARE(fd.CAN_FD_DATA_TRANSFER_BAUDRATE, 2000000u);
    QCOMPARE(fd.SAMPLE_POINT, quint8(70));
    QCOMPARE(fd.BTL_CYCLES, quint8(20));
    QCOMPARE(fd.SJW, quint8(3));
    QCOMPARE(fd.SYNC_EDGE, 2);
    QVERIFY(fd.MAX_DLC_REQUIRED);
    QCOMPARE(fd.SECONDARY_SAMPLE_POINT, quint8(65));
    QCOMPARE(fd.TRANSCEIVER_DELAY_COMPENSATION, 1);
}

// The main layer, UDP and TCP have T1 values of 2000, 1000 and 500 and event counts of 3, 1 and 0.
// A block read into the wrong protocol layer would change one of these.
void tst_A2lXCP::readsIpTransportsApart()
{
    A2lTestReader reader;
    const A2lXCP xcp = readFixture(reader);
    QVERIFY(xcp.isValid());

    const A2lXCP::XCP_ON_UDP_IP& udp = xcp.getUDPParameters();
    QCOMPARE(udp.version, quint16(0x0103));
    QCOMPARE(udp.port, quint16(5555));
    QCOMPARE(udp.address, QStringLiteral("192.168.1.20"));
    QCOMPARE(udp.protocolLayer.T1, quint16(1000));
    QCOMPARE(udp.protocolLayer.MAX_DTO, quint16(1500));
    QCOMPARE(int(udp.protocolLayer.byteOrder), 2);
    QCOMPARE(udp.protocolLayer.addressGranularity, 2);
    QCOMPARE(udp.protocolLayer.daq.type, 0);
    QCOMPARE(udp.protocolLayer.daq.maxDaq, quint16(4));
    QVERIFY(udp.protocolLayer.daq.resumeSupported);
    QVERIFY(!udp.protocolLayer.daq.prescalerSupported);
    QCOMPARE(udp.protocolLayer.daq.events.size(), 1);
    QCOMPARE(udp.protocolLayer.daq.events.at(0).name, QStringLiteral("udp 1ms"));

    const A2lXCP::XCP_ON_TCP_IP& tcp = xcp.getTCPParameters();
    QCOMPARE(tcp.port, quint16(5556));
    QCOMPARE(tcp.address, QStringLiteral("ecu.local"));
    QCOMPARE(tcp.protocolLayer.T1, quint16(500));
    QCOMPARE(tcp.protocolLayer.MAX_CTO, quint8(0x40));
    QCOMPARE(tcp.protocolLayer.addressGranularity, 4);
    QVERIFY(tcp.protocolLayer.daq.events.isEmpty());

    // The transports' own protocol layers and DAQs leave the main one alone.
    QCOMPARE(xcp.getProtocolLayer().T1, quint16(2000));
    QCOMPARE(xcp.getDAQEventList().size(), 3);
    QVERIFY(!xcp.getProtocolLayer().daq.resumeSupported);
}

// XCPplus like XCP; PROTOCOL_LAYER and DAQ inside XCP_ON_CAN are the main
// ones, and an empty CAN_FD block there switches CAN FD on.
void tst_A2lXCP::xcpPlusWithLayerInsideCan()
{
    A2lTestReader reader;
    QCOMPARE(reader.readText(A2lTestReader::inModule(
                 "/begin IF_DATA XCPplus 0x0103\n"
                 "/begin XCP_ON_CAN 0x0100\n"
                 "/begin PROTOCOL_LAYER 1 25 0 0 0 0 0 0 8 8 BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE\n"
                 "/end PROTOCOL_LAYER\n"
                 "/begin DAQ DYNAMIC 2 1 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_ODT "
                 "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 7 NO_OVERLOAD_INDICATION\n"
                 "/begin EVENT can_evt ce 3 DAQ 1 5 6 0\n/end EVENT\n/end DAQ\n"
                 "/begin CAN_FD\n/end CAN_FD\n"
                 "/end XCP_ON_CAN\n/end IF_DATA")),
             0);
    // An empty list shows that each keyword was accepted where it stands, which the result 0 alone
    // would not: blockMessages has rows with error messages and result 0.
    QCOMPARE(reader.messages, QStringList());
    const A2lXCP xcp = reader.parser.getXCP();
    // 25 is the second number of the PROTOCOL_LAYER text, after the version 1.
    QCOMPARE(xcp.getProtocolLayer().T1, quint16(25));
    QCOMPARE(int(xcp.getProtocolLayer().byteOrder), 2);
    QCOMPARE(xcp.getProtocolLayer().daq.addressExtension, 1);
    QCOMPARE(xcp.getDAQEventList().size(), 1);
    QCOMPARE(xcp.getDAQEventList().at(0).name, QStringLiteral("can_evt"));
    QVERIFY(xcp.isCANFDEnabled());
    // The CAN_FD block is empty, so 8 is the value that holds when no MAX_DLC is given.
    QCOMPARE(xcp.getCANFDParameters().MAX_DLC, quint16(8));
}

// A message starts with E or W for error or warning and the line number in the text. Result -1
// means that reading stopped, and then the general failure message comes last; with 0 reading went
// on past the reported word.
void tst_A2lXCP::blockMessages_data()
{
    QTest::addColumn<QByteArray>("body"); // inside IF_DATA XCP; its first line is line 5
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("messages");

    // Messages are compared as whole strings, so a change of wording in the parser needs the same
    // change in these rows.
    const QString failed = QStringLiteral("Parsing A2L failed due to an semantic error");
    const QByteArray daq = "/begin DAQ STATIC 1 1 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE "
                           "IDENTIFICATION_FIELD_TYPE_ABSOLUTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 8 "
                           "NO_OVERLOAD_INDICATION\n";
    QTest::newRow("CAN_FD outside XCP_ON_CAN") << QByteArray("/begin CAN_FD\n/end CAN_FD") << -1
        << QStringList{QStringLiteral("E5: Missplaced block \"CAN_FD\""), "E5: " + failed};
    QTest::newRow("PROTOCOL_LAYER inside DAQ") << daq + "/begin PROTOCOL_LAYER\n/end PROTOCOL_LAYER\n/end DAQ"
        << -1 << QStringList{QStringLiteral("E6: Unexpected token \"PROTOCOL_LAYER\""), "E6: " + failed};
    // An unknown word in a place that takes one of a fixed list is reported, but reading goes on
    // to the end of the block.
    QTest::newRow("word outside a list")
        << QByteArray("/begin PROTOCOL_LAYER 1 25 0 0 0 0 0 0 8 8 BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_QWORD\n"
                      "/end PROTOCOL_LAYER")
        << 0 << QStringList{QStringLiteral("E5: Unexpected token \"ADDRESS_GRANULARITY_QWORD\"")};
    QTest::newRow("short protocol layer") << QByteArray("/begin PROTOCOL_LAYER 1 25 0 0\n/end PROTOCOL_LAYER")
        << -1
        << QStringList{QStringLiteral("E6: Unexpected format \"/end\" - unsinged integer value expected"),
                       "E6: " + failed};
    QTest::newRow("CAN keywords")
        << QByteArray("/begin XCP_ON_CAN 0x0100\nSAMPLE_RATE DOUBLE\nCAN_ID_GET_DAQ_CLOCK_MULTICAST 1\n"
                      "/begin CAN_FD\nMAX_DATA 8\nTRANSCEIVER_DELAY_COMPENSATION AUTO\n/end CAN_FD\n/end XCP_ON_CAN")
        << 0
        << QStringList{QStringLiteral("E6: Unexpected token \"DOUBLE\""),
                       QStringLiteral("E7: Unexpected[XCP_ON_CAN] token \"CAN_ID_GET_DAQ_CLOCK_MULTICAST\""),
                       QStringLiteral("E9: Unexpected[XCP_ON_CAN.CAN_FD] token \"MAX_DATA\""),
                       QStringLiteral("E10: Unexpected token \"AUTO\"")};
    QTest::newRow("IP keywords")
        << QByteArray("/begin XCP_ON_UDP_IP 0x0100 5555\nIPV6 \"::1\"\nTRANSPORT_LAYER_INSTANCE \"a\"\n"
                      "/end XCP_ON_UDP_IP\n/begin XCP_ON_TCP_IP 0x0100 5556\nPACKET_ALIGNMENT_16\n/end XCP_ON_TCP_IP")
        << 0
        << QStringList{QStringLiteral("E6: Unexpected[XCP_ON_UDP_IP] token \"IPV6\""),
                       QStringLiteral("E10: Unexpected[XCP_ON_TCP_IP] token \"PACKET_ALIGNMENT_16\"")};
    // The words inside DAQ_LIST each give a warning and its number gives none. The STIM block
    // passes silently.
    QTest::newRow("DAQ keyword and uninterpreted block")
        << daq + "DTO_CTR_SUPPORTED\n/begin DAQ_LIST 0 DAQ_LIST_TYPE DAQ\n/end DAQ_LIST\n"
                 "/begin STIM GRANULARITY_ODT_ENTRY_SIZE_STIM_BYTE 8\n/end STIM\n/end DAQ"
        << 0
        << QStringList{QStringLiteral("E6: Unexpected token \"DTO_CTR_SUPPORTED\""),
                       QStringLiteral("W7: A2lXCP::handleToken DAQ_LIST DAQ_LIST_TYPE"),
                       QStringLiteral("W7: A2lXCP::handleToken DAQ_LIST DAQ")};
    QTest::newRow("EVENT before any DAQ") << QByteArray("/begin EVENT \"e\" \"e\" 0 DAQ 1 10 6 0\n/end EVENT") << 0
        << QStringList{QStringLiteral("W5: EVENT outside a DAQ block ignored: \"e\"")};
    QTest::newRow("second IF_DATA XCP") << QByteArray("/end IF_DATA\n/begin IF_DATA XCP") << 0
        << QStringList{QStringLiteral("E7: XCP section already defined in module M"),
                       QStringLiteral("W10: A2L has 1 duplicated symbol definitions")};
}

void tst_A2lXCP::blockMessages()
{
    QFETCH(QByteArray, body);
    QFETCH(int, result);
    QFETCH(QStringList, messages);

    A2lTestReader reader;
    const int read = reader.readText(A2lTestReader::inModule("/begin IF_DATA XCP\n" + body + "\n/end IF_DATA"));
    // The messages are compared before the result because QCOMPARE leaves the test at the first
    // difference, and the messages say more about what went wrong.
    QCOMPARE(reader.messages, messages);
    QCOMPARE(read, result);
}

void tst_A2lXCP::defaultDescription()
{
    A2lTestReader reader;
    A2lParser& parser = reader.parser;
    // The module has no IF_DATA at all; the description checked below is made up by the parser.
    QCOMPARE(reader.readText(A2lTestReader::inModule(QByteArray())), 0);
    const A2lXCP xcp = parser.getXCP();
    QVERIFY(xcp.isValid());

    const QList<A2lXCP::DaqEvent> events = xcp.getDAQEventList();
    QCOMPARE(events.size(), 20);
    for (int i = 0; i < events.size(); ++i) {
        const A2lXCP::DaqEvent& event = events.at(i);
        QCOMPARE(event.name, QStringLiteral("Default Ch %1").arg(i));
        QCOMPARE(event.shortName, QStringLiteral("Ch%1").arg(i));
        QCOMPARE(int(event.channelNumber), i);
        // The cycles run from 10 for channel 0 to 200 for channel 19, which still fits the 8-bit
        // field; 26 channels by the same rule would not.
        QCOMPARE(int(event.timeCycle), (i + 1) * 10);
        QCOMPARE(int(event.priority), i);
        // A DAQ channel for one list, cycle in ms (unit code 6).
        QCOMPARE(event.type, int(A2lXCP::DaqEvent::DAQ));
        QCOMPARE(event.maxDaqList, quint8(1));
        QCOMPARE(event.timeUnit, quint8(6));
    }
    QCOMPARE(xcp.getCANFDParameters().MAX_DLC, quint16(8));
    QCOMPARE(xcp.getCANFDParameters().SJW, quint8(1));
    QCOMPARE(xcp.getCANParameters().SJW, quint8(1));
    QCOMPARE(xcp.getCANParameters().SAMPLE_RATE, 1);
    QCOMPARE(xcp.getCANParameters().SYNC_EDGE, 1);
    QVERIFY(!xcp.isCANFDEnabled());

    // The defaults are the module's description as read as well.
    QSharedPointer<A2lModule> module = parser.getDefaultModule();
    // getXCPObject() gives access to the module's own description, not to a copy, so the list is
    // emptied in place and revertToA2L() has something to restore.
    module->getXCPObject().setDAQEventList(QList<A2lXCP::DaqEvent>());
    module->revertToA2L();
    QCOMPARE(parser.getXCP().getDAQEventList().size(), 20);
}

void tst_A2lXCP::daqEventListRevertsToRead()
{
    A2lTestReader reader;
    A2lXCP xcp = readFixture(reader);
    QVERIFY(xcp.isValid());

    A2lXCP::DaqEvent one;
    one.name = QStringLiteral("only");
    // Setting the list replaces the current events and leaves the saved DAQ as it was, which is
    // what makes the way back possible.
    xcp.setDAQEventList(QList<A2lXCP::DaqEvent>() << one);
    QCOMPARE(xcp.getDAQEventList().size(), 1);
    QCOMPARE(xcp.getDAQEventList().at(0).name, QStringLiteral("only"));
    // The three events come from the copy saved when the file was read. No parser or module takes
    // part; this description is a separate object.
    xcp.setOrigDAQSettings();
    QCOMPARE(xcp.getDAQEventList().size(), 3);
    QCOMPARE(xcp.getDAQEventList().at(0).name, QStringLiteral("10ms"));

    // The default description brings its 20 events back as well.
    A2lXCP defaults;
    // createDefaultSetup() has to save its DAQ too, or the revert below would leave the list
    // empty.
    defaults.createDefaultSetup();
    defaults.setDAQEventList(QList<A2lXCP::DaqEvent>());
    defaults.setOrigDAQSettings();
    QCOMPARE(defaults.getDAQEventList().size(), 20);
}

void tst_A2lXCP::moduleRevertsToRead()
{
    A2lTestReader reader;
    A2lParser& parser = reader.parser;
    QVERIFY(readFixture(reader).isValid());
    QSharedPointer<A2lModule> module = parser.getDefaultModule();
    QVERIFY(module);

    // The layer is a copy. Changing T1 in it has no effect on the module until setProtocolLayer()
    // hands it back.
    A2lXCP::ProtocolLayer layer = module->getXCPObject().getProtocolLayer();
    layer.T1 = 50;
    module->getXCPObject().setProtocolLayer(layer);
    module->getXCPObject().setDAQEventList(QList<A2lXCP::DaqEvent>());
    // The parser answers with the module's present state, so an edit made through the module is
    // visible here.
    QCOMPARE(parser.getXCP().getProtocolLayer().T1, quint16(50));

    // One call takes back both edits: T1 goes from 50 to 2000 and the empty list becomes the three
    // events of the file.
    module->revertToA2L();
    QCOMPARE(parser.getXCP().getProtocolLayer().T1, quint16(2000));
    QCOMPARE(parser.getXCP().getDAQEventList().size(), 3);
}

void tst_A2lXCP::settersChangeOnlyTheirCopy()
{
    A2lTestReader reader;
    const A2lXCP read = readFixture(reader);
    QVERIFY(read.isValid());

    A2lXCP copy = read;
    // A new layer has no events of its own. If the setter took it over whole, the three events of
    // the copy would be lost.
    A2lXCP::ProtocolLayer layer;
    layer.T1 = 7;
    layer.MAX_CTO = 8;
    copy.setProtocolLayer(layer);
    QCOMPARE(copy.getProtocolLayer().T1, quint16(7));
    QCOMPARE(copy.getProtocolLayer().MAX_CTO, quint8(8));
    // The protocol layer's DAQ stays.
    QCOMPARE(copy.getDAQEventList().size(), 3);
    QCOMPARE(read.getProtocolLayer().T1, quint16(2000));

    A2lXCP::CANParameters can;
    can.CAN_ID_MASTER = 0x123;
    copy.setCANParameters(can);
    QCOMPARE(copy.getCANParameters().CAN_ID_MASTER, 0x123u);
    // New CAN parameters leave the CAN FD switch alone; only enableCANFD() turns it off here.
    QVERIFY(copy.isCANFDEnabled());
    copy.enableCANFD(false);
    QVERIFY(!copy.isCANFDEnabled());
    QVERIFY(read.isCANFDEnabled());

    A2lXCP::XCP_ON_TCP_IP tcp;
    tcp.port = 1;
    tcp.address = QStringLiteral("127.0.0.1");
    copy.setTCPParameters(tcp);
    QCOMPARE(copy.getTCPParameters().port, quint16(1));
    QCOMPARE(read.getTCPParameters().port, quint16(5556));
    // The description read first and, below, the parser's own must keep the file's values after
    // all edits to the copy.
    QCOMPARE(read.getCANParameters().CAN_ID_MASTER, 0x7E0u);
    QCOMPARE(reader.parser.getXCP().getProtocolLayer().T1, quint16(2000));

    // A description that was never filled is invalid and has no events, and readFixture relies on
    // this to report a failure.
    const A2lXCP empty;
    QVERIFY(!empty.isValid());
    QVERIFY(empty.getDAQEventList().isEmpty());
    QVERIFY(!empty.isCANFDEnabled());
}

QTEST_GUILESS_MAIN(tst_A2lXCP)
#include "tst_a2lxcp.moc"
