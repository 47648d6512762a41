/*
 * Drives a small XCP slave that works on a 64-byte memory image, first by handing it packets
 * directly and then through a server on UDP, TCP and CAN. Most tests run the command list of
 * daqSetup, which starts DAQ list 1 on event channel 2, so the same sampled bytes 10 11 14 and 18
 * 19 1a 1b come back under different headers. Packets are written and compared as hex text. The
 * last test records commands, responses and DTOs and has scapy decode them. The tests share a
 * virtual CAN bus and one scapy process, set up at the start or on first use and ended in
 * cleanupTestCase.
 */
#include <QtTest/QtTest>

#include "../kycan/kycantestbus.h"
#include "kytestpaths.h"
#include "kytestxcpslave.h"
#include "kytestxcpslaveserver.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtNetwork/QTcpSocket>
#include <QtNetwork/QUdpSocket>

// The test XCP slave driven with raw packets: its commands and their checks,
// its DTOs, the faults it produces on request, its UDP, TCP and CAN framing,
// and a cross-check against scapy's XCP layer (Debian python3-scapy by
// /usr/bin/python3; tests/lib/kyxcp/xcp_with_scapy.py).

namespace {

// With 64 bytes of image, 0x1000 to 0x103F can be accessed. The command scripts write these
// addresses out byte by byte, so they have to change along with this value.
constexpr quint32 Base = 0x1000;

// 64 bytes: 0x10, 0x11, ...
QByteArray image()
{
    // The byte at Base + n is 0x10 + n, for example 0x18 at 0x1008, so the data in a response
    // tells which address it was read from.
    QByteArray b;
    for (int i = 0; i < 64; ++i)
        b += char(0x10 + i);
    return b;
}

// Spaces are allowed for grouping, as in "f00100 00aabbccdd".
QByteArray hex(const QString& text)
{
    return QByteArray::fromHex(QString(text).remove(QLatin1Char(' ')).toLatin1());
}

// No packets give an empty string, which is how the tables write a command left unanswered.
QString joined(const QVector<QByteArray>& packets)
{
    QStringList parts;
    for (const QByteArray& p : packets)
        parts << QString::fromLatin1(p.toHex());
    return parts.join(QLatin1Char('|'));
}

// Frame of XCP on UDP/TCP: LEN, CTR (little-endian), packet.
QByteArray frame(const QByteArray& packet, quint16 ctr)
{
    // LEN counts the packet without these four bytes: an 8-byte packet with counter 1 starts with
    // 08 00 01 00. Both fields stay little-endian for a big-endian slave too.
    QByteArray f;
    f += char(packet.size() & 0xFF);
    f += char(packet.size() >> 8);
    f += char(ctr & 0xFF);
    f += char(ctr >> 8);
    return f + packet;
}

// A dynamic DAQ configuration: list 0 (one ODT, not started) and list 1 on
// event channel 2 with ODT 0 = 2 bytes at 0x1000 and 1 byte at 0x1004,
// ODT 1 = 4 bytes at 0x1008; list 1 is selected and started.
QVector<QByteArray> daqSetup(const KyTestXcpSlave& s, bool timestamp)
{
    // word() and dword() write in the slave's byte order, so one list of commands serves both
    // orders.
    const QByteArray l0 = s.word(0), l1 = s.word(1);
    // The order matters: lists, then the ODTs of all lists, then all entries, and only then the
    // pointer and the entries' addresses; the slave answers 0x29 to a step out of turn. Other
    // tests count on the positions as well: scapyCrossCheck looks at commands by index, and udp
    // and tcp skip the first one because they have already connected.
    return {
        hex("ff00"),
        hex("d6"),
        hex("d500") + s.word(2),
        hex("d400") + l0 + char(1),
        hex("d400") + l1 + char(2),
        hex("d300") + l0 + hex("0001"),
        hex("d300") + l1 + hex("0002"),
        hex("d300") + l1 + hex("0101"),
        hex("e200") + l0 + hex("0000"),
        hex("e1ff0100") + s.dword(Base),
        hex("e200") + l1 + hex("0000"),
        hex("e1ff0200") + s.dword(Base),
        hex("e1ff0100") + s.dword(Base + 4),
        hex("e200") + l1 + hex("0100"),
        hex("e1ff0400") + s.dword(Base + 8),
        QByteArray(1, char(0xE0)) + char(timestamp ? 0x10 : 0x00) + l1 + s.word(2) + hex("0100"),
        hex("de02") + l1,
        hex("dd01"),
    };
}

// Runs the set-up; every command must get a positive response.
bool configure(KyTestXcpSlave& s, bool timestamp)
{
    for (const QByteArray& cmd : daqSetup(s, timestamp)) {
        const QVector<QByteArray> r = s.handleCommand(cmd);
        // The size is tested first, so that an unanswered command does not lead to reading r[0] of
        // an empty list.
        if (r.size() != 1 || quint8(r[0][0]) != 0xFF) {
            qWarning() << "refused:" << cmd.toHex() << joined(r);
            return false;
        }
    }
    return true;
}

KyTestXcpSlave::Config config(bool bigEndian, int idType, int timestampSize)
{
    KyTestXcpSlave::Config c;
    c.bigEndian = bigEndian;
    c.idFieldType = quint8(idType);
    c.timestampSize = timestampSize;
    // The longest DTO in these tests has 11 bytes: a 4-byte header, a 4-byte stamp and 3 bytes of
    // data.
    c.maxDto = 16;
    return c;
}

const char* const Python = "/usr/bin/python3";

} // namespace

class TestKyTestXcpSlave : public QObject
{
    Q_OBJECT

    // The helper's answer as JSON; empty (the test fails) when scapy is
    // missing. One helper answers every request: Python with scapy takes
    // most of a second to start.
    QJsonArray scapy(const QJsonObject& input)
    {
        // The process is started by the first call and kept for the following ones; a helper that
        // has ended is started again.
        if (m_scapy.state() == QProcess::NotRunning) {
            m_scapy.start(QLatin1String(Python),
                          {kyTestSourceDir() + QStringLiteral("/lib/kyxcp/xcp_with_scapy.py")});
            if (!m_scapy.waitForStarted(5000))
                return {};
        }
        // One request is one line. Compact JSON contains no line breaks, so the newline marks its
        // end and the helper need not wait for its input to close.
        m_scapy.write(QJsonDocument(input).toJson(QJsonDocument::Compact) + '\n');
        // Output can arrive in pieces, so waiting goes on until a whole line is there. It ends
        // without one when nothing comes for 30 seconds or the process stops.
        while (!m_scapy.canReadLine() && m_scapy.waitForReadyRead(30000)) {
        }
        if (!m_scapy.canReadLine()) {
            qWarning() << "scapy helper:" << m_scapy.state() << m_scapy.exitCode() << m_scapy.readAllStandardError();
            // Waiting after kill() makes sure that the next call finds the process not running and
            // starts a new one, instead of reading a late answer to this request.
            m_scapy.kill();
            m_scapy.waitForFinished();
            return {};
        }
        return QJsonDocument::fromJson(m_scapy.readLine()).array();
    }
    QProcess m_scapy;

private slots:
    // Without the virtual CAN driver the whole test object fails here, including the tests that
    // use no CAN.
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }
    void cleanupTestCase()
    {
        // The helper ends with its input.
        m_scapy.closeWriteChannel();
        // A helper that never ran or has already ended needs no waiting; one still busy after 10
        // seconds is killed.
        if (m_scapy.state() != QProcess::NotRunning && !m_scapy.waitForFinished(10000))
            m_scapy.kill();
    }

    // Each step is "command>response" (responses joined by "|", nothing for
    // silence); memory at 0x1000 holds 0x10, 0x11, ...
    void commands_data()
    {
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<int>("ag");
        QTest::addColumn<int>("granularity");
        QTest::addColumn<int>("timestampSize");
        QTest::addColumn<QString>("script");

        // In the response, ff is the positive answer, 05 the resources, 80 the communication mode,
        // 08 MAX_CTO and 0800 MAX_DTO as a little-endian word, followed by the two version bytes.
        const QString connect = QStringLiteral("ff00>ff05800808000101;");
        QTest::newRow("connect, little-endian") << false << 1 << 1 << 0 << connect;
        // The mode byte gains 0x01 for big-endian and 0x04 for 4-byte address granularity: 0x80 +
        // 0x04 + 0x01 = 0x85. MAX_DTO turns into 0008.
        QTest::newRow("connect, big-endian, AG 4") << true << 4 << 1 << 0 << "ff01>ff05850800080101";
        // Anything before CONNECT stays without an answer, not even an error. After DISCONNECT
        // (fe) the same holds until the next CONNECT.
        QTest::newRow("only CONNECT while disconnected")
            << false << 1 << 1 << 0 << "fd>;d6>;ff00>ff05800808000101;fe>ff;fd>;ff00>ff05800808000101";
        // SYNCH (fc) is answered by an error packet with code 00. The last three steps tell apart
        // an unknown command (20), one that is too short (21) and a value out of range (22).
        QTest::newRow("status, synch, comm mode, unknown, short, bad mode")
            << false << 1 << 1 << 0
            << connect + "fd>ff0000000000;fc>fe00;fb>ff000100ff000010;c0>fe20;f6000000>fe21;ff05>fe22";
        // GET_ID reports 0x0e = 14 characters and points the memory address at the text. Two
        // UPLOADs of 7 bytes read "KyTestXcpSlave" and move the address to its end, so one byte
        // more gives 24.
        QTest::newRow("GET_ID then UPLOAD of the text")
            << false << 1 << 1 << 0
            << connect + "fa00>ff0000000e000000;f507>ff4b795465737458;f507>ff637053 6c617665;f501>fe24";
        // UPLOAD advances the address, so the second one goes on at 0x1005. An 8-byte packet holds
        // 7 data bytes, hence 22 for 8. Setting an address outside the memory is accepted; the
        // access that follows is refused with 24, as are two bytes starting at the last address
        // 0x103F.
        QTest::newRow("SET_MTA, UPLOAD, SHORT_UPLOAD, little-endian")
            << false << 1 << 1 << 0
            << connect
                   + "f600000002100000>ff;f503>ff121314;f503>ff151617;f40200000e100000>ff1e1f;f508>fe22;"
                     "f500>fe22;f40200003f100000>fe24;f6000000ff0f0000>ff;f501>fe24";
        QTest::newRow("SET_MTA, UPLOAD, big-endian")
            << true << 1 << 1 << 0 << "ff00>ff05810800080101;f600000000001002>ff;f502>ff1213";
        // Counts are in elements of 4 bytes, and data starts at a multiple of 4 in the packet:
        // three fill bytes follow ff, and two follow the count of DOWNLOAD. One element fills an
        // 8-byte packet, so two are refused.
        QTest::newRow("AG 4: alignment bytes in UPLOAD and DOWNLOAD")
            << false << 4 << 1 << 0
            << "ff00>ff05840808000101;f600000004100000>ff;f501>ff00000014151617;f502>fe22;"
               "f600000004100000>ff;f00100 00aabbccdd>ff;f600000004100000>ff;f501>ff000000aabbccdd";
        // f008 announces 8 bytes but carries 6, so the slave stays silent until DOWNLOAD_NEXT
        // brings the last 2. Its count has to be what is still open: 3 in place of 2 gives 29 with
        // the expected 02, and ends the transfer, so that the right count afterwards is refused as
        // well.
        QTest::newRow("DOWNLOAD and DOWNLOAD_NEXT in master block mode")
            << false << 1 << 1 << 0
            << connect
                   + "ef01>fe29;f600000000100000>ff;f008a0a1a2a3a4a5>;ef02a6a7>ff;f600000000100000>ff;"
                     "f507>ffa0a1a2a3a4a5a6;f501>ffa7;f008a0a1a2a3a4a5>;ef03a6a7a8>fe2902;ef02a6a7>fe29";
        // One data byte where two are announced is a length error (21), while a count of 0 is a
        // range error (22). The text of GET_ID can be read but not written, so DOWNLOAD to it
        // gives 24.
        QTest::newRow("DOWNLOAD errors")
            << false << 1 << 1 << 0
            << connect + "f600000000100000>ff;f002aa>fe21;f000>fe22;f60000003f100000>ff;f002aabb>fe24;"
                         "fa00>ff0000000e000000;f001aa>fe24";
        // Code 29 marks a wrong order, such as ODTs before lists or an entry written past the last
        // one. Seventeen lists (0x11) exceed the slave's 16 and give 30; event channel 8 and
        // prescaler 0 give 22. While the list runs, its pointer and mode are locked with 11, and
        // bit 0x40 is set in the status until dd00 stops it.
        QTest::newRow("DAQ commands in sequence and their checks")
            << false << 1 << 1 << 0
            << connect
                   + "d400000001>fe29;d5000100>ff;d5000100>fe29;d6>ff;d5001100>fe30;d5000100>ff;d400010001>fe22;"
                     "d400000002>ff;d30000000201>fe22;d30000000001>ff;d400000001>fe29;e20000000200>fe22;"
                     "e1ff010000100000>fe29;e20000000000>ff;e1ff090000100000>fe22;e1fe010000100000>fe22;"
                     "e1ff04003e100000>fe24;e1ff000000100000>fe22;e1ff020000100000>ff;e1ff010000100000>fe29;"
                     "e0000000080001 00>fe22;e00000000000 0000>fe22;e01000000000 0100>fe27;e00200000000 0100>fe27;"
                     "e00000000100 0100>ff;de030000>fe22;de020100>fe22;de010000>ff00;e20000000000>fe11;"
                     "e0000000 0100 0100>fe11;fd>ff4000000000;dd03>fe22;dd00>ff;fd>ff0000000000";
        // An entry of 3 bytes is no multiple of 2. After one of 4 bytes, a second would make 1 + 4
        // + 4 = 9 bytes, above the MAX_DTO of 8, and gives 2a; 2 bytes still fit.
        QTest::newRow("ODT entry granularity 2 and the DTO size")
            << false << 1 << 2 << 0
            << connect
                   + "d6>ff;d5000100>ff;d400000001>ff;d30000000003>ff;e20000000000>ff;e1ff030000100000>fe22;"
                     "e1ff040000100000>ff;e1ff040004100000>fe2a;e1ff020004100000>ff";
        // Absolute PIDs count through all lists: list 0 has PIDs 0 and 1, so list 1 starts at 2.
        // Starting the selected lists uses up the selection, so the first dd02 stops nothing and
        // the status stays at 40 until list 0 is selected again.
        QTest::newRow("first PID of an absolute list, selection, stop")
            << false << 1 << 1 << 0
            << connect
                   + "d6>ff;d5000200>ff;d400000002>ff;d400010001>ff;d30000000001>ff;d30000000101>ff;"
                     "d30001000001>ff;e20000000000>ff;e1ff010000100000>ff;e20001000000>ff;"
                     "e1ff010000100000>ff;de010100>ff02;de000100>ff02;de020000>ff00;dd01>ff;"
                     "fd>ff4000000000;dd02>ff;fd>ff4000000000;de020000>ff00;dd02>ff;fd>ff0000000000";
        // The time stamp mode 3a has the size 2 in its low three bits and the unit 3 in its high
        // digit. The last word is one tick per unit.
        QTest::newRow("processor and resolution info, 2-byte time stamps")
            << false << 1 << 1 << 2 << connect + "da>ff13100008000000;d9>ff010801003a0100";
        // The size bits now hold 4, which makes the mode 3c, and the words of both answers are
        // turned round.
        QTest::newRow("resolution info, big-endian, 4-byte time stamps")
            << true << 1 << 2 << 4 << "ff00>ff05810800080101;da>ff13001000080000;d9>ff020801003c0001";
    }

    void commands()
    {
        QFETCH(bool, bigEndian);
        QFETCH(int, ag);
        QFETCH(int, granularity);
        QFETCH(int, timestampSize);
        QFETCH(QString, script);
        KyTestXcpSlave::Config c;
        c.bigEndian = bigEndian;
        c.addressGranularity = ag;
        c.odtEntryGranularity = granularity;
        c.timestampSize = timestampSize;
        KyTestXcpSlave slave(c, Base, image());
        int step = 0;
        // Scripts may end in a semicolon; the empty part after it is no step. The split at ">"
        // does keep empty parts, so "fd>" still has two.
        for (const QString& line : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList parts = line.split(QLatin1Char('>'));
            QCOMPARE(parts.size(), 2);
            const QString got = joined(slave.handleCommand(hex(parts[0])));
            const QString want = QString(parts[1]).remove(QLatin1Char(' '));
            // The message gives the number and text of the step, since one row may hold dozens of
            // them.
            QVERIFY2(got == want, qPrintable(QStringLiteral("step %1 (%2): got '%3', want '%4'")
                                                 .arg(step)
                                                 .arg(parts[0], got, want)));
            ++step;
        }
        // Refused and unanswered commands are recorded too, so the count equals the number of
        // steps.
        QCOMPARE(slave.receivedCommands().size(), step);
    }

    void dtos_data()
    {
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<int>("idType");
        QTest::addColumn<int>("timestampSize");
        QTest::addColumn<QString>("expected");
        // List 1: ODT 0 = 10 11 14, ODT 1 = 18 19 1a 1b; time 0x01020304 us.
        QTest::newRow("absolute PID, no time stamp") << false << 0x00 << 0 << "01101114|0218191a1b";
        // The header is the ODT number 00, the list number 01 and the lowest byte 04 of the time;
        // the second ODT has no stamp.
        QTest::newRow("relative, byte, 1-byte stamp") << false << 0x40 << 1 << "000104101114|010118191a1b";
        // The list number is a word right after the ODT number, and the stamp keeps the lower half
        // 0304 of the time.
        QTest::newRow("relative, word, 2-byte stamp, big-endian")
            << true << 0x80 << 2 << "0000010304101114|01000118191a1b";
        // A fill byte after the ODT number puts the list number on an even offset.
        QTest::newRow("relative, aligned word, 4-byte stamp")
            << false << 0xC0 << 4 << "0000010004030201101114|0100010018191a1b";
        QTest::newRow("relative, aligned word, 4-byte stamp, big-endian")
            << true << 0xC0 << 4 << "0000000101020304101114|0100000118191a1b";
    }

    void dtos()
    {
        QFETCH(bool, bigEndian);
        QFETCH(int, idType);
        QFETCH(int, timestampSize);
        KyTestXcpSlave slave(config(bigEndian, idType, timestampSize), Base, image());
        QVERIFY(slave.sampleEvent(2, 0).isEmpty()); // nothing runs yet
        QVERIFY(configure(slave, timestampSize > 0));
        QVERIFY(slave.sampleEvent(1, 0x01020304).isEmpty()); // another event channel
        QTEST(joined(slave.sampleEvent(2, 0x01020304)), "expected");
    }

    // Prescaler, the memory sampled at each event, time stamps in every ODT
    // on request, and a unit of 10 us.
    void dtoSampling()
    {
        KyTestXcpSlave::Config c = config(false, 0x40, 2);
        c.timestampInEveryOdt = true;
        c.timestampUnit = 4;
        KyTestXcpSlave slave(c, Base, image());
        QVERIFY(configure(slave, true));
        // The mode of a running list cannot be changed. The same command passes once dd00 has
        // stopped it, and the list then has to be started again.
        QCOMPARE(joined(slave.handleCommand(hex("e010") + slave.word(1) + slave.word(2) + hex("0200"))), "fe11");
        QCOMPARE(joined(slave.handleCommand(hex("dd00"))), "ff");
        QCOMPARE(joined(slave.handleCommand(hex("e010") + slave.word(1) + slave.word(2) + hex("0200"))), "ff");
        QCOMPARE(joined(slave.handleCommand(hex("de01") + slave.word(1))), "ff00");
        // Written after the set-up, so the new bytes appear only if the slave reads memory at the
        // event itself.
        slave.writeMemory(Base + 8, hex("a1a2a3a4"));
        // 1000 us in units of 10 us are 100 = 0x64, sent as 6400; the 3000 us below are 300 =
        // 0x012c, sent as 2c01.
        QCOMPARE(joined(slave.sampleEvent(2, 1000)), "00016400101114|01016400a1a2a3a4");
        QCOMPARE(joined(slave.sampleEvent(2, 2000)), ""); // prescaler 2
        QCOMPARE(joined(slave.sampleEvent(2, 3000)), "00012c01101114|01012c01a1a2a3a4");
    }

    void faults()
    {
        KyTestXcpSlave slave(config(false, 0x00, 0), Base, image());
        QVERIFY(configure(slave, false));

        // The fault holds for the next such command only, and the second GET_STATUS is answered
        // normally again.
        slave.failNext(0xFD, KyTestXcpSlave::ErrMemoryOverflow);
        QCOMPARE(joined(slave.handleCommand(hex("fd"))), "fe30");
        QCOMPARE(joined(slave.handleCommand(hex("fd"))), "ff4000000000");

        slave.silenceNext(0xFD, 2);
        QCOMPARE(joined(slave.handleCommand(hex("fd"))), "");
        QCOMPARE(joined(slave.handleCommand(hex("fd"))), "");
        QCOMPARE(joined(slave.handleCommand(hex("fd"))), "ff4000000000");

        // Queued packets go out in the order they were added, ahead of the next response, and only
        // once.
        slave.beforeNextResponse(KyTestXcpSlave::eventPacket(0x05, hex("aa")));
        slave.beforeNextResponse(KyTestXcpSlave::serviceText("xetk"));
        slave.beforeNextResponse(KyTestXcpSlave::serviceReset());
        QCOMPARE(joined(slave.handleCommand(hex("fd"))), "fd05aa|fc017865746b|fc00|ff4000000000");
        QCOMPARE(joined(slave.handleCommand(hex("fd"))), "ff4000000000");

        // List 1, ODT 0 is left out of a single sample; the other ODT is still sent.
        slave.dropOdt(1, 0);
        QCOMPARE(joined(slave.sampleEvent(2, 0)), "0218191a1b");
        QCOMPARE(joined(slave.sampleEvent(2, 0)), "01101114|0218191a1b");
    }

    void udp()
    {
        KyTestXcpSlave slave(config(false, 0x40, 0), Base, image());
        KyTestXcpSlaveServer server(&slave);
        const quint16 port = server.startUdp();
        QVERIFY(port != 0);
        QUdpSocket master;
        QVERIFY(master.bind(QHostAddress(QHostAddress::LocalHost), 0));
        // The pending check comes first because a datagram may have arrived before the wait
        // starts. After 2 seconds without one the result is empty, and the comparison in the test
        // fails.
        auto next = [&master]() -> QByteArray {
            if (!master.hasPendingDatagrams() && !master.waitForReadyRead(2000))
                return QByteArray();
            QByteArray d(int(master.pendingDatagramSize()), 0);
            master.readDatagram(d.data(), d.size());
            return d;
        };
        // Two frames in one datagram.
        master.writeDatagram(frame(hex("ff00"), 1) + frame(hex("fd"), 2), QHostAddress(QHostAddress::LocalHost), port);
        QCOMPARE(next().toHex(), frame(hex("ff05800810000101"), 1).toHex());
        QCOMPARE(next().toHex(), frame(hex("ff0000000000"), 2).toHex());

        // The counter in the replies is the server's own: it continues at 3 after two responses,
        // although the master now sends 0 in every frame.
        int ctr = 3;
        for (const QByteArray& cmd : daqSetup(slave, false).mid(1)) {
            master.writeDatagram(frame(cmd, 0), QHostAddress(QHostAddress::LocalHost), port);
            const QByteArray f = next();
            QCOMPARE(f.mid(2, 2), QByteArray(1, char(ctr++)) + char(0));
            QCOMPARE(quint8(f.at(4)), quint8(0xFF));
        }
        // LEN counts the header bytes of DTO frames on request, never of responses.
        server.setDtoLengthCountsHeader(true);
        // The DTOs have 5 and 6 bytes, so with the 4 header bytes LEN becomes 9 and 10. The event
        // packet sent after them is no DTO and keeps its plain length of 2.
        server.triggerEvent(2);
        QCOMPARE(next().toHex(), (hex("0900") + char(ctr) + char(0) + hex("0001101114")).toHex());
        QCOMPARE(next().toHex(), (hex("0a00") + char(ctr + 1) + char(0) + hex("010118191a1b")).toHex());
        server.sendPacket(KyTestXcpSlave::eventPacket(0x07));
        QCOMPARE(next().toHex(), frame(hex("fd07"), quint16(ctr + 2)).toHex());
    }

    void tcp()
    {
        KyTestXcpSlave slave(config(true, 0x00, 0), Base, image());
        KyTestXcpSlaveServer server(&slave);
        const quint16 port = server.startTcp();
        QVERIFY(port != 0);
        QTcpSocket master;
        master.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        QVERIFY(master.waitForConnected(2000));
        QByteArray rx;
        // TCP has no packet borders, so bytes are collected until enough are there and the surplus
        // stays in rx for the next call.
        auto read = [&master, &rx](int bytes) {
            while (rx.size() < bytes && master.waitForReadyRead(2000))
                rx += master.readAll();
            const QByteArray out = rx.left(bytes);
            rx.remove(0, bytes);
            return out;
        };
        auto readFrame = [&read]() {
            const QByteArray header = read(4);
            // After a timeout the header is too short to take a length from and is returned as it
            // is, so the comparison fails without an index out of range.
            return header.size() < 4 ? header : header + read(quint8(header[0]) | (quint8(header[1]) << 8));
        };
        // A frame split over two writes, then two frames in one.
        const QByteArray connect = frame(hex("ff00"), 1);
        // Three bytes are less than a frame header, so the server cannot know the length yet. It
        // has to keep them and stay silent, which the wait of 100 ms checks.
        master.write(connect.left(3));
        QVERIFY(master.waitForBytesWritten(1000));
        QVERIFY(!master.waitForReadyRead(100));
        master.write(connect.mid(3) + frame(hex("fd"), 2) + frame(hex("fc"), 3));
        QCOMPARE(readFrame().toHex(), frame(hex("ff05810800100101"), 1).toHex());
        QCOMPARE(readFrame().toHex(), frame(hex("ff0000000000"), 2).toHex());
        QCOMPARE(readFrame().toHex(), frame(hex("fe00"), 3).toHex());

        // The new bytes differ from the image, so the second DTO below must come from the present
        // memory.
        slave.writeMemory(Base + 8, hex("01020304"));
        quint16 ctr = 4;
        for (const QByteArray& cmd : daqSetup(slave, false).mid(1)) {
            master.write(frame(cmd, 0));
            const QByteArray f = readFrame();
            QCOMPARE(f.mid(2, 2).toHex(), (QByteArray(1, char(ctr++)) + char(0)).toHex());
            QCOMPARE(quint8(f.at(4)), quint8(0xFF));
        }
        // From here DTOs come without a trigger. Only the packets are compared, not the counters;
        // a cycle of 0 ends the sampling.
        server.setEventCycle(2, 5);
        QCOMPARE(readFrame().mid(4).toHex(), QByteArray("01101114"));
        QCOMPARE(readFrame().mid(4).toHex(), QByteArray("0201020304"));
        server.setEventCycle(2, 0);
    }

    void can_data()
    {
        QTest::addColumn<bool>("fd");
        QTest::addColumn<int>("padTo");
        QTest::addColumn<QString>("upload");
        // Response ff and two bytes from 0x1002, filled up with zeros to 8.
        QTest::newRow("CAN, padded to 8") << false << 8 << "ff12130000000000";
        // Response ff and nine data bytes make 10, which is no CAN FD frame length; the next one
        // is 12, so two zeros follow.
        QTest::newRow("CAN FD, 9-byte response sent as 12") << true << 0 << "ff12131415161718191a0000";
    }

    void can()
    {
        QFETCH(bool, fd);
        QFETCH(int, padTo);
        KyTestXcpSlave::Config c;
        c.maxCto = fd ? 64 : 8;
        c.maxDto = fd ? 64 : 8;
        KyTestXcpSlave slave(c, Base, image());
        KyTestXcpSlaveServer server(&slave);
        // The channel is closed first because CAN FD is chosen on opening and the rows differ in
        // it. A null result stands for failure to open or to go on the bus.
        auto open = [this, fd](int index) -> KyCANChannel* {
            KyCANChannel* c = m_bus.channel(index);
            c->close();
            return c->open(fd ? KyCANChannel::OpenCanFd : 0) && c->busOn() ? c : nullptr;
        };
        KyCANChannel* slaveChannel = open(1);
        KyCANChannel* master = open(0);
        QVERIFY(slaveChannel && master);
        // The next frame from the slave (the master's own echoes passed over).
        auto reply = [master](KyTestCANFrame* f) {
            // Reading is done in slices of 100 ms, so a slice without a frame from the slave does
            // not end the search before 2 seconds are over.
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 2000) {
                if (KyTestCANBus::readOther(master, f, 100))
                    return true;
            }
            return false;
        };
        // Commands on 0x7F0 (standard), answers on 0x123 extended (bit 31).
        QVERIFY(server.startCan(slaveChannel, 0x7F0, 0x80000123u, fd, padTo));
        // 0x2 marks a standard identifier, 0x4 an extended one and 0x80000 a CAN FD frame.
        const quint32 txFlags = 0x2 | (fd ? 0x80000 : 0);
        QCOMPARE(KyTestCANBus::write(master, 0x7F1, hex("ff00"), txFlags), 0); // another id
        QCOMPARE(KyTestCANBus::write(master, 0x7F0, hex("ff00"), 0x4 | (fd ? 0x80000 : 0)), 0); // extended
        QCOMPARE(KyTestCANBus::write(master, 0x7F0, hex("ff00"), txFlags), 0);
        KyTestCANFrame f;
        QVERIFY(reply(&f));
        // Bit 31 only tells the server to send extended frames; it is not part of the identifier
        // and arrives as flag 0x4.
        QCOMPARE(f.id, 0x123u);
        QVERIFY(f.flags & 0x4);
        QCOMPARE(bool(f.flags & 0x80000), fd);
        // Both sizes follow the configuration: MAX_CTO is 0x40 or 0x08, and MAX_DTO is 4000 or
        // 0800 as a little-endian word.
        QCOMPARE(f.data.left(8).toHex(), QByteArray("ff0580") + (fd ? "40400001" : "08080001") + "01");
        QCOMPARE(f.data.size(), 8);

        QCOMPARE(KyTestCANBus::write(master, 0x7F0, hex("f600000002100000"), txFlags), 0);
        QVERIFY(reply(&f));
        // Nine bytes fit only because MAX_CTO is 64 with CAN FD; an 8-byte packet would allow 7.
        QCOMPARE(KyTestCANBus::write(master, 0x7F0, fd ? hex("f509") : hex("f502"), txFlags), 0);
        QVERIFY(reply(&f));
        QTEST(QString::fromLatin1(f.data.toHex()), "upload");
        // CONNECT, SET_MTA and UPLOAD. The CONNECTs sent with the other identifier and as an
        // extended frame must not have reached the slave.
        QCOMPARE(slave.receivedCommands().size(), 3);
        // The server gives up the channel before the bus closes it. The channels are free again
        // for the next row.
        server.stopServing();
        m_bus.closeAll();
    }

    // A stream samples back to back until its count, then stops by itself;
    // a command sent meanwhile is answered between two bursts.
    void streaming()
    {
        KyTestXcpSlave slave(KyTestXcpSlave::Config(), Base, image());
        // The list is set up by direct calls, so the bus carries nothing but DTOs and the one
        // command sent below.
        QVERIFY(configure(slave, false));
        KyTestXcpSlaveServer server(&slave);
        KyCANChannel* slaveChannel = m_bus.openPeer(1);
        KyCANChannel* master = m_bus.openPeer(0);
        QVERIFY(slaveChannel && master);
        QVERIFY(server.startCan(slaveChannel, 0x7F0, 0x123));
        constexpr int Samples = 3000;
        server.streamEvent(2, Samples);
        QVERIFY(server.isStreaming());
        QByteArrayList dtos;
        QByteArray status;
        // Every frame from the slave until 500 ms without one (the master's
        // own echoes passed over).
        for (;;) {
            const QVector<KyTestCANFrame> frames = KyTestCANBus::readAll(master, 500);
            if (frames.isEmpty())
                break;
            for (const KyTestCANFrame& f : frames) {
                if (f.flags & 0x40)
                    continue;
                // The PIDs of list 1 are 1 and 2, so a first byte of 0xFF can only be the answer
                // to GET_STATUS.
                if (quint8(f.data.at(0)) == 0xFF)
                    status = f.data;
                else
                    dtos << f.data;
                // The command is sent from within the reading loop, after 100 of the 6000 DTOs, to
                // have it arrive while the stream is still running.
                if (dtos.size() == 100)
                    QCOMPARE(KyTestCANBus::write(master, 0x7F0, hex("fd"), 0x2), 0); // GET_STATUS
            }
        }
        QCOMPARE(status.toHex(), QByteArray("ff4000000000"));
        // Each sample gives one DTO for each of the two ODTs. The separate counts show that none
        // was lost, doubled or mixed with the answer.
        QCOMPARE(dtos.size(), 2 * Samples);
        QCOMPARE(dtos.count(hex("01101114")), Samples);
        QCOMPARE(dtos.count(hex("0218191a1b")), Samples);
        QVERIFY(!server.isStreaming());
        QCOMPARE(server.streamedSamples(), qint64(Samples));
        server.stopServing();
        m_bus.closeAll();
    }

    // The commands the slave got dissect in scapy's CTORequest to the fields
    // they were built with, and its responses and DTOs dissect in
    // CTOResponse (for the request they answer) to the values sent, in both
    // byte orders and for every identification field type and time stamp size.
    void scapyCrossCheck_data()
    {
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<int>("idType");
        QTest::addColumn<int>("timestampSize");
        // Two byte orders, four identification types and four stamp sizes give 32 rows.
        for (bool be : {false, true}) {
            for (int id : {0x00, 0x40, 0x80, 0xC0}) {
                for (int ts : {0, 1, 2, 4})
                    QTest::addRow("%s, id 0x%02x, stamp %d", be ? "BE" : "LE", id, ts) << be << id << ts;
            }
        }
    }

    void scapyCrossCheck()
    {
        QFETCH(bool, bigEndian);
        QFETCH(int, idType);
        QFETCH(int, timestampSize);
        KyTestXcpSlave slave(config(bigEndian, idType, timestampSize), Base, image());
        QJsonArray exchanges;
        auto exchange = [&](const QByteArray& cmd) {
            const QVector<QByteArray> r = slave.handleCommand(cmd);
            // value(0) gives an empty packet when there was no answer, so the entry stays in place
            // and the indexes below remain valid.
            exchanges.append(QJsonArray{QString::fromLatin1(cmd.toHex()),
                                        QString::fromLatin1(r.value(0).toHex())});
        };
        // The set-up takes the indexes 0 to 17 of the exchanges and the commands after it 18 to
        // 24. The checks below use these numbers, so a command added in between shifts them.
        for (const QByteArray& cmd : daqSetup(slave, timestampSize > 0))
            exchange(cmd);
        exchange(hex("fd"));
        exchange(hex("d9"));
        exchange(hex("da"));
        exchange(hex("f60000") + char(3) + slave.dword(Base + 2));
        exchange(hex("f503"));
        // Reads 0x1020 and 0x1021 and leaves the address at 0x1022, where the DOWNLOAD that
        // follows writes without a SET_MTA of its own.
        exchange(hex("f4020007") + slave.dword(Base + 0x20));
        exchange(hex("f003aabbcc"));
        QJsonArray dtos;
        // The time stamp is in the first ODT only.
        for (const QByteArray& d : slave.sampleEvent(2, 0x01020304))
            dtos.append(QJsonArray{QString::fromLatin1(d.toHex()), dtos.isEmpty() ? timestampSize : 0});
        QCOMPARE(dtos.size(), 2);

        const QJsonArray got = scapy(QJsonObject{{"exchanges", exchanges}, {"dtos", dtos}});
        QVERIFY2(!got.isEmpty(), "scapy helper failed (Debian package python3-scapy)");
        // The answers come in the order of the request, first the exchanges and then the DTOs, so
        // position links them.
        QCOMPARE(got.size(), exchanges.size() + dtos.size());
        auto fields = [&got](int i) { return got.at(i).toObject(); };
        auto req = [&](int i) { return fields(i).value("request").toObject(); };
        auto res = [&](int i) { return fields(i).value("response").toObject(); };

        // The commands (daqSetup order): CONNECT, FREE_DAQ, ALLOC_DAQ, ...
        QCOMPARE(req(0).value("name").toString(), QStringLiteral("Connect"));
        QCOMPARE(res(0).value("max_cto").toInt(), 8);
        // The helper's answer has the size under a different name for each byte order.
        QCOMPARE(res(0).value(bigEndian ? "max_dto" : "max_dto_le").toInt(), 16);
        QCOMPARE(req(2).value("daq_count").toInt(), 2);
        QCOMPARE(req(4).value("daq_list_num").toInt(), 1);
        QCOMPARE(req(4).value("odt_count").toInt(), 2);
        QCOMPARE(req(7).value("odt_num").toInt(), 1);
        QCOMPARE(req(7).value("odt_entries_count").toInt(), 1);
        QCOMPARE(req(13).value("daq_list_num").toInt(), 1);
        QCOMPARE(req(13).value("odt_num").toInt(), 1);
        QCOMPARE(req(14).value("size_of_daq_element").toInt(), 4);
        QCOMPARE(req(14).value("address").toInt(), int(Base + 8));
        QCOMPARE(req(15).value("event_channel_num").toInt(), 2);
        QCOMPARE(req(15).value("transmission_rate_prescaler").toInt(), 1);
        QCOMPARE(req(16).value("daq_list_number").toInt(), 1);
        // With absolute PIDs list 1 starts at 1, after the single ODT of list 0; with the other
        // types the ODT numbers start at 0 in every list.
        QCOMPARE(res(16).value("first_pid").toInt(), idType == 0x00 ? 1 : 0);
        for (int i = 0; i < exchanges.size(); ++i) {
            // Both flags are required for every exchange, including those whose fields are not
            // compared one by one.
            QVERIFY2(fields(i).value("rebuilt").toBool(), qPrintable(QString::number(i)));
            QVERIFY2(fields(i).value("response_rebuilt").toBool(), qPrintable(QString::number(i)));
        }
        QCOMPARE(res(18).value("current_session_status").toInt(), 0x40);
        QCOMPARE(res(19).value("timestamp_ticks").toInt(), timestampSize ? 1 : 0);
        QCOMPARE(res(20).value("max_daq").toInt(), 16);
        QCOMPARE(res(20).value("max_event_channel").toInt(), 8);
        QCOMPARE(res(20).value("daq_key_byte").toInt(), idType);
        QCOMPARE(req(21).value("address_extension").toInt(), 3);
        QCOMPARE(req(21).value("address").toInt(), int(Base + 2));
        QCOMPARE(res(22).value("element").toString(), QStringLiteral("121314"));
        QCOMPARE(req(23).value("address").toInt(), int(Base + 0x20));
        QCOMPARE(res(23).value("element").toString(), QStringLiteral("3031"));
        QCOMPARE(req(24).value("nr_of_data_elements").toInt(), 3);
        QCOMPARE(req(24).value("data_elements").toString(), QStringLiteral("aabbcc"));
        // Offset 0x22 is the address 0x1022 where the SHORT_UPLOAD ended, so this checks the
        // advance of the address as well as the write.
        QCOMPARE(slave.memory().mid(0x22, 3).toHex(), QByteArray("aabbcc"));

        // DTOs: the list number, the time stamp and the sampled bytes.
        for (int o = 0; o < 2; ++o) {
            const QJsonObject dto = fields(exchanges.size() + o);
            QCOMPARE(dto.value("pid").toInt(), idType == 0x00 ? 1 + o : o);
            // An absolute PID carries no list number, for which the helper gives -1.
            QCOMPARE(dto.value("daq").toInt(), idType == 0x00 ? -1 : 1);
            // The stamp keeps the low bytes of the time: with 2 bytes the mask is 0xFFFF and
            // leaves 0x0304. The shift needs the 64-bit 1LL because 4 bytes shift by 32. An ODT
            // without a stamp is expected as -1.
            const qint64 stamp = o == 0 && timestampSize ? qint64(0x01020304) & ((1LL << (8 * timestampSize)) - 1) : -1;
            // JSON numbers are doubles, which hold a 32-bit stamp exactly.
            QCOMPARE(qint64(dto.value("timestamp").toDouble()), stamp);
            QCOMPARE(dto.value("data").toString(), o == 0 ? QStringLiteral("101114") : QStringLiteral("18191a1b"));
        }
    }

private:
    // Shared by can and streaming; both close all channels at their end so that the next one can
    // open them in its own mode.
    KyTestCANBus m_bus;
};

QTEST_MAIN(TestKyTestXcpSlave)
#include "tst_kytestxcpslave.moc"
