/*
 * Builds network frames byte by byte, runs them through the root Ethernet decoder and compares the
 * resulting chain of layer records with expected values and text. The builders nest: a TCP or UDP
 * segment goes into an IPv4 packet, and that goes into an Ethernet frame, so a row can spoil one
 * field and leave the rest valid. The table in decode_data feeds decode, which walks the chain
 * from the root through the child pointers. The other tests cover threads, single keys, ownership
 * of the bytes, decoding below the root and the lookup tables. The last one compares decoded
 * fields with tshark and is skipped when its tools are not installed.
 */
#include <QtTest/QtTest>

#include "genericprotocolinfo.h"
#include "ipv4protocolparser.h"
#include "kyethernettshark.h"
#include "kyetherparser.h"
#include "kyprotocolinfo.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <pcap/pcap.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// The protocol decoders: crafted frames decoded by the root decoder, with
// the protocol path, the keyed values of every layer and the text lines.

namespace {

// --- frame builders ------------------------------------------------------------

const QByteArray Dst = QByteArray::fromHex("020000000001");
const QByteArray Src = QByteArray::fromHex("001a2b3c4d5e");
// Spells out Src and Dst as the decoder prints them, source first although the destination comes
// first in the frame. A change to either address has to be made here too.
const QString EthLine = QStringLiteral("SRC 00:1a:2b:3c:4d:5e DST 02:00:00:00:00:01");

// The argument's type decides how many bytes qToBigEndian writes, so the buffer size has to match
// it: 0x0800 becomes 08 00.
QByteArray be16(quint16 v)
{
    QByteArray b(2, 0);
    qToBigEndian(v, b.data());
    return b;
}

QByteArray be32(quint32 v)
{
    QByteArray b(4, 0);
    qToBigEndian(v, b.data());
    return b;
}

// The header is 6 + 6 + 2 = 14 bytes and no frame check sequence is appended, so the payload
// starts at offset 14 and runs to the end of the frame.
QByteArray ethernet(quint16 type, const QByteArray& payload)
{
    return Dst + Src + be16(type) + payload;
}

// Pads a frame with zero bytes to the 60-byte minimum a sender puts on the wire.
QByteArray padded(QByteArray frame)
{
    // Frames of 60 bytes or more pass through unchanged; the test also keeps the fill count from
    // going negative. A 54-byte frame gets 6 zero bytes.
    if (frame.size() < 60)
        frame.append(QByteArray(60 - frame.size(), '\0'));
    return frame;
}

// The defaults give a valid, unfragmented TCP packet header. Rows write {} or {17} for it, which
// fills the members in order, so protocol has to stay the first one.
struct Ip {
    quint8 protocol = 6;
    QByteArray options;       // appended after the 20 fixed bytes
    // Set by hand, this and totalLength make the header disagree with the bytes that follow, which
    // is how the corrupt packets are made.
    int ihl = -1;             // -1: from the options
    int version = 4;
    int totalLength = -1;     // -1: header plus payload
    // The whole 16-bit flags and offset word: 0x4000 is "don't fragment", 0x2000 is "more
    // fragments", and the low 13 bits are the offset in units of 8 bytes.
    quint16 fragment = 0x4000; // DF
};

// Identification, TTL, checksum and addresses are constants that reappear in the expected texts.
// The checksum is not computed from the header, so these packets would not pass a check of it.
QByteArray ipv4(const Ip& ip, const QByteArray& payload)
{
    const int header = 20 + ip.options.size();
    // IHL counts 4-byte words, so options must be a multiple of 4 bytes long: 4 option bytes give
    // 24 / 4 = 6. Any remainder would be cut off and the header would end too early.
    const int ihl = ip.ihl < 0 ? header / 4 : ip.ihl;
    QByteArray b;
    // Version in the high half, IHL in the low half: 4 and 5 give 0x45.
    b += char((ip.version << 4) | ihl);
    b += char(0);
    b += be16(quint16(ip.totalLength < 0 ? header + payload.size() : ip.totalLength));
    b += be16(0x1234);
    b += be16(ip.fragment);
    b += char(64);
    b += char(ip.protocol);
    b += be16(0xbeef);
    b += be32(0x0a000001);
    b += be32(0x0a000002);
    return b + ip.options + payload;
}

// The ports 1025 and 80, the window 512 and the checksum 0x1111 (4369 in the values) are fixed;
// rows vary the flags, numbers, options and payload. Options must come in multiples of 4 bytes, as
// in ipv4.
QByteArray tcp(quint8 flags, quint32 seq, quint32 ack, const QByteArray& options = {}, const QByteArray& payload = {})
{
    QByteArray b = be16(1025) + be16(80) + be32(seq) + be32(ack);
    // The data offset counts 4-byte words in the high half of the byte. With 20 option bytes it is
    // 40 / 4 = 10, so the byte is 0xa0, the DataOffsetByte=160 of the SYN row.
    b += char(((20 + options.size()) / 4) << 4);
    b += char(flags);
    b += be16(512) + be16(0x1111) + be16(0);
    return b + options + payload;
}

// The length field covers the 8 header bytes as well, so "hello" gives 13. The checksum 0xabcd is
// a constant and appears as 43981 in the values.
QByteArray udp(const QByteArray& payload)
{
    return be16(5000) + be16(6000) + be16(quint16(8 + payload.size())) + be16(0xabcd) + payload;
}

// The address lengths are fixed at 6 and 4, so sha and tha must be 6 bytes each, which makes 28
// bytes in total. The sum starts with a QByteArray, so each char is appended as a byte and not
// added as a number.
QByteArray arp(quint16 op, const QByteArray& sha, quint32 spa, const QByteArray& tha, quint32 tpa)
{
    return be16(1) + be16(0x0800) + char(6) + char(4) + be16(op) + sha + be32(spa) + tha + be32(tpa);
}

// --- expected texts --------------------------------------------------------------

// A dump line written with Qt's own hex formatting: hex, padded to 47
// characters when pad, a blank, printable ASCII or ".".
QString dumpLine(const QByteArray& bytes, bool pad = true)
{
    // Sixteen bytes take 32 digits and 15 blanks, which is the 47 characters used below; padding
    // therefore changes nothing on a full line. Rows pass pad = false for a short line that the
    // trailing data marker cuts off, because such a line is not padded.
    QString hex = QString::fromLatin1(bytes.toHex(' '));
    if (pad)
        hex = hex.leftJustified(47, QLatin1Char(' '));
    QString ascii;
    for (char c : bytes)
        ascii += (uchar(c) >= 0x20 && uchar(c) < 0x7f) ? QLatin1Char(c) : QLatin1Char('.');
    return hex + QLatin1Char(' ') + ascii;
}

const QString Trailing = QStringLiteral("Trailing Ethernet data:");

// valuesText uses the key itself as the index, so the names must stand in the numeric order of the
// keys in KyProtocolInfo. A key inserted there needs its name at the same position here.
const char* const KeyNames[] = {"HeaderLength",  "EtherType",      "ProtocolPath",         "HeadersLength",
                                "DatagramLength", "SourceAddress", "DestinationAddress",   "SourcePort",
                                "DestinationPort", "UdpLength",    "Checksum",             "SequenceNumber",
                                "AcknowledgementNumber", "DataOffsetByte", "TcpFlags",    "WindowSize",
                                "UrgentPointer", "PayloadLength"};

// "protocol{Key=value ...}" of every layer, outermost first, joined by " | ".
QString valuesText(const KyProtocolInfo* info)
{
    // Follows the child pointers until null, so a null info gives an empty string. Protocols and
    // addresses come out in decimal: the IPv4 layer is 2048, not 0x0800.
    QStringList layers;
    for (; info; info = info->child) {
        QStringList values;
        // Kept in a variable so that both iterators belong to the same map. QMap iterates in key
        // order, so the text does not depend on the order in which the decoder stored the values.
        const QMap<int, QVariant> map = info->values();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            values << QLatin1String(KeyNames[it.key()]) + QLatin1Char('=') + it.value().toString();
        layers << QString::number(info->protocol) + QLatin1Char('{') + values.join(QLatin1Char(' ')) + QLatin1Char('}');
    }
    return layers.join(QStringLiteral(" | "));
}

// Decodes from offset 0 without a parent; the record that comes back then belongs to the caller,
// which is why it is wrapped here.
std::unique_ptr<KyProtocolInfo> decodeFrame(const QByteArray& frame)
{
    return std::unique_ptr<KyProtocolInfo>(KyEtherParser::instance()->parse(nullptr, frame, 0, frame.size()));
}

QByteArray filled(int count, char c)
{
    return QByteArray(count, c);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot ending in
// _data before the test of the same name to fill its rows. Moving a slot can therefore change
// which test touches the shared root decoder first.
class TestKyProtocolParser : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: the root decoder is created once even when threads ask
    // at the same time, and decodes in parallel give the same values and
    // lines.
    void instanceAcrossThreads()
    {
        // Gives five lines: addresses, IPv4 fields, endpoints, TCP flags and one dump line for the
        // three payload bytes. The threads check for this number.
        const QByteArray frame = ethernet(0x0800, ipv4({}, tcp(0x18, 5, 7, {}, "abc")));
        std::atomic<int> mismatches{0};
        // Sized before the threads start, so each one writes its own element and the vector is
        // never reallocated under them.
        std::vector<KyEtherParser*> seen(4, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The index is captured by value because the loop goes on changing t while the thread
            // runs.
            threads.emplace_back([&, t] {
                seen[size_t(t)] = KyEtherParser::instance();
                for (int i = 0; i < 2000; ++i) {
                    // Each round frees its own record. The child pointers are tested before they
                    // are followed, so a missing layer counts as a mismatch and does not crash the
                    // thread.
                    std::unique_ptr<KyProtocolInfo> info(seen[size_t(t)]->parse(nullptr, frame, 0, frame.size()));
                    if (!info->child || !info->child->child
                        || info->child->child->uintValue(KyProtocolInfo::PayloadLength) != 3
                        || info->lines().size() != 5)
                        ++mismatches;
                }
            });
        }
        // Joined before the first QCOMPARE, because a failing QCOMPARE returns from the function
        // and destroying a thread that is still joinable ends the program.
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(mismatches.load(), 0);
        for (KyEtherParser* p : seen)
            QCOMPARE(p, KyEtherParser::instance());
    }

    // Every frame: its protocol path ("-" when absent), its keyed values
    // layer by layer (not compared when empty) and its lines.
    void decode_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("values");
        QTest::addColumn<QStringList>("lines");

        // One byte short of the 14-byte header: the second half of the EtherType is missing, so
        // not even HeaderLength is stored.
        const QByteArray shortFrame = ethernet(0x0800, {}).left(13);
        QTest::newRow("13 bytes") << shortFrame << "-" << "0{}" << QStringList{"Invalid/corrupt Ethernet frame"};

        // Two printable and two unprintable bytes, so the dump's text column reads "ab..".
        const QByteArray odd = QByteArray::fromHex("616200ff");
        QTest::newRow("unknown EtherType") << ethernet(0x88b5, odd) << "-" << "0{HeaderLength=14 EtherType=34997}"
                                           << QStringList{EthLine, Trailing, dumpLine(odd)};
        // The tag and inner EtherType take 4 bytes and the IPv4 packet 40, so 44 bytes are dumped
        // as 16 + 16 + 12. The inner packet gets no layer of its own.
        const QByteArray tagged = QByteArray::fromHex("00050800") + ipv4({}, tcp(0x10, 1, 2));
        QTest::newRow("802.1Q: named, payload dumped")
            << ethernet(0x8100, tagged) << "802.1Q" << "0{HeaderLength=14 EtherType=33024 ProtocolPath=802.1Q}"
            << QStringList{EthLine, Trailing, dumpLine(tagged.left(16), false), dumpLine(tagged.mid(16, 16), false),
                           dumpLine(tagged.mid(32))};
        QTest::newRow("VMAN") << ethernet(0x9100, odd) << "VMAN" << ""
                              << QStringList{EthLine, Trailing, dumpLine(odd)};
        // Values below 0x0600 are lengths in 802.3, but the number is still looked up: 0x0200
        // finds the name PUP, while 0x0040 in the next row finds nothing and leaves the path
        // absent.
        QTest::newRow("802.3 length in the table") << ethernet(0x0200, odd) << "PUP" << ""
                                                   << QStringList{EthLine, Trailing, dumpLine(odd)};
        QTest::newRow("802.3 length not in the table") << ethernet(0x0040, odd) << "-" << ""
                                                       << QStringList{EthLine, Trailing, dumpLine(odd)};

        // Shared by the IPv4 rows; the rest of the line comes from the constants in ipv4, and just
        // the total length differs between rows.
        const QString dscp = QStringLiteral("DSCP:0000 ECN:0 ID:1234 TTL:64 CRC:beef TLEN:%1");
        // Protocol 112 has a name but no decoder: the path names it, no third layer follows, and
        // HeadersLength stays at the 20 IPv4 bytes. The 8 bytes lie inside the datagram, so they
        // are dumped without the trailing data heading.
        Ip carp;
        carp.protocol = 112;
        QTest::newRow("IPv4 CARP") << ethernet(0x0800, ipv4(carp, filled(8, 0))) << "IPv4.CARP"
                                   << "0{HeaderLength=14 EtherType=2048 ProtocolPath=IPv4.CARP} | 2048{HeaderLength=20 "
                                      "ProtocolPath=CARP HeadersLength=20 DatagramLength=28 SourceAddress=167772161 "
                                      "DestinationAddress=167772162}"
                                   << QStringList{EthLine, dscp.arg(28), "CARP [DF] 10.0.0.1 > 10.0.0.2",
                                                  dumpLine(filled(8, 0))};
        // A number without a table entry is printed in hex as P54 and adds nothing to the path.
        // With the fragment word 0 the brackets stay empty.
        Ip unknownProtocol;
        unknownProtocol.protocol = 0x54;
        unknownProtocol.fragment = 0;
        QTest::newRow("IPv4 protocol not in the table")
            << ethernet(0x0800, ipv4(unknownProtocol, {})) << "IPv4" << ""
            << QStringList{EthLine, dscp.arg(20), "P54 [] 10.0.0.1 > 10.0.0.2"};

        // Option sizes 4 + 2 + 10 + 1 + 3 make 20 bytes, so the TCP header is 40 bytes and the
        // packet 60. The segment size 0x05b4 is 1460.
        const QByteArray synOptions = QByteArray::fromHex("020405b4" "0402" "080a0000000100000000" "01" "030307");
        QTest::newRow("TCP SYN with options")
            << ethernet(0x0800, ipv4({}, tcp(0x02, 1000, 0, synOptions))) << "IPv4.TCP"
            << "0{HeaderLength=14 EtherType=2048 ProtocolPath=IPv4.TCP} | 2048{HeaderLength=20 ProtocolPath=TCP "
               "HeadersLength=60 DatagramLength=60 SourceAddress=167772161 DestinationAddress=167772162} | "
               "6{HeaderLength=40 SourcePort=1025 DestinationPort=80 Checksum=4369 SequenceNumber=1000 "
               "AcknowledgementNumber=0 DataOffsetByte=160 TcpFlags=2 WindowSize=512 UrgentPointer=0 PayloadLength=0}"
            << QStringList{EthLine, dscp.arg(60), "TCP [DF] 10.0.0.1:1025 > 10.0.0.2:80", "Flags [S] SEQ:1000 WIN:512",
                           " OPT [mss 1460 sackOK TS val 1 ecr 0 nop wscale 7]"};
        // An option's length includes its kind and length bytes, so 1 leaves 1 - 2 = -1 data
        // bytes. Reading stops there, since such a length gives no sure start for the next option.
        QTest::newRow("TCP option length 1")
            << ethernet(0x0800, ipv4({}, tcp(0x10, 1, 2, QByteArray::fromHex("02010000")))) << "IPv4.TCP" << ""
            << QStringList{EthLine, dscp.arg(44), "TCP [DF] 10.0.0.1:1025 > 10.0.0.2:80", "Flags [.] ACK:2 WIN:512",
                           " OPT [(invalid option length -1)]"};
        // The selective acknowledgement holds one block, 1 to 2. The segment size option has one
        // data byte where it needs two, yet reading goes on at the next option. Kind 0x63 is
        // printed as OPT99, and the closing 05 has no length byte left, hence the second overflow.
        QTest::newRow("TCP options: sack, overflows, unknown kind")
            << ethernet(0x0800, ipv4({}, tcp(0x10, 1, 2, QByteArray::fromHex("050a0000000100000002" "0203ff" "63040102"
                                                                                "010105"))))
            << "IPv4.TCP" << ""
            << QStringList{EthLine, dscp.arg(60), "TCP [DF] 10.0.0.1:1025 > 10.0.0.2:80", "Flags [.] ACK:2 WIN:512",
                           " OPT [sack 1 {1:2} mss (overflow ...) OPT99 0102 nop nop (overflow ...)]"};
        // The frame is 14 + 40 = 54 bytes long and is padded by 6. The IPv4 total length of 40 is
        // what tells these zeros from payload.
        QTest::newRow("60-byte frame, TCP without payload")
            << padded(ethernet(0x0800, ipv4({}, tcp(0x10, 5, 7)))) << "IPv4.TCP" << ""
            << QStringList{EthLine, dscp.arg(40), "TCP [DF] 10.0.0.1:1025 > 10.0.0.2:80", "Flags [.] ACK:7 WIN:512",
                           Trailing, dumpLine(filled(6, 0))};
        QTest::newRow("TCP payload cut by the padding marker")
            << padded(ethernet(0x0800, ipv4({}, tcp(0x18, 5, 7, {}, "hi")))) << "IPv4.TCP" << ""
            << QStringList{EthLine, dscp.arg(42), "TCP [DF] 10.0.0.1:1025 > 10.0.0.2:80",
                           "Flags [P.] SEQ:5 ACK:7 WIN:512 LEN:2", dumpLine("hi", false), Trailing,
                           dumpLine(filled(4, 0))};
        // After the marker the lines keep ending every 16 bytes counted from
        // the first dumped byte.
        QTest::newRow("UDP with a trailer longer than a line")
            << ethernet(0x0800, ipv4({17}, udp("hi"))) + filled(30, '\xee') << "IPv4.UDP" << ""
            << QStringList{EthLine, dscp.arg(30), "UDP [DF] 10.0.0.1:5000 > 10.0.0.2:6000", " CRC:abcd LEN:10 ",
                           dumpLine("hi", false), Trailing, dumpLine(filled(14, '\xee'), false),
                           dumpLine(filled(16, '\xee'), false)};
        // Byte 12 becomes 0xf0, so the header claims 15 x 4 = 60 bytes in a 20-byte segment. The
        // fixed fields are still stored, but HeaderLength and PayloadLength are absent,
        // HeadersLength stays at 20, and the whole segment is dumped as 16 + 4 bytes.
        QTest::newRow("TCP data offset beyond the segment")
            << ethernet(0x0800, ipv4({}, QByteArray(tcp(0x10, 5, 7)).replace(12, 1, "\xf0"))) << "IPv4.TCP"
            << "0{HeaderLength=14 EtherType=2048 ProtocolPath=IPv4.TCP} | 2048{HeaderLength=20 ProtocolPath=TCP "
               "HeadersLength=20 DatagramLength=40 SourceAddress=167772161 DestinationAddress=167772162} | "
               "6{SourcePort=1025 DestinationPort=80 Checksum=4369 SequenceNumber=5 AcknowledgementNumber=7 "
               "DataOffsetByte=240 TcpFlags=16 WindowSize=512 UrgentPointer=0}"
            << QStringList{EthLine, dscp.arg(40), "TCP [DF] 10.0.0.1:1025 > 10.0.0.2:80",
                           "Invalid/corrupt TCP header offset: 60",
                           dumpLine(QByteArray(tcp(0x10, 5, 7)).replace(12, 1, "\xf0").left(16), false),
                           dumpLine(be16(0x1111) + be16(0))};

        // HeadersLength adds up the IPv4 and UDP headers, 20 + 8 = 28; DatagramLength also counts
        // the 5 payload bytes and gives 33.
        QTest::newRow("UDP")
            << ethernet(0x0800, ipv4({17}, udp("hello"))) << "IPv4.UDP"
            << "0{HeaderLength=14 EtherType=2048 ProtocolPath=IPv4.UDP} | 2048{HeaderLength=20 ProtocolPath=UDP "
               "HeadersLength=28 DatagramLength=33 SourceAddress=167772161 DestinationAddress=167772162} | "
               "17{HeaderLength=8 SourcePort=5000 DestinationPort=6000 UdpLength=13 Checksum=43981}"
            << QStringList{EthLine, dscp.arg(33), "UDP [DF] 10.0.0.1:5000 > 10.0.0.2:6000", " CRC:abcd LEN:13 ",
                           dumpLine("hello")};

        // The capture kept 10 of the 100 payload bytes.
        const QByteArray payload = filled(100, 'x');
        // 64 bytes hold the headers of 14 + 20 + 20 and 10 payload bytes. The text keeps the
        // announced 140, while DatagramLength and PayloadLength use the 50 and 10 bytes present.
        // The 16384 in the message is the fragment word 0x4000.
        QTest::newRow("IPv4 total length beyond the captured bytes")
            << ethernet(0x0800, ipv4({}, tcp(0x18, 5, 7, {}, payload))).left(64) << "IPv4.TCP"
            << "0{HeaderLength=14 EtherType=2048 ProtocolPath=IPv4.TCP} | 2048{HeaderLength=20 ProtocolPath=TCP "
               "HeadersLength=40 DatagramLength=50 SourceAddress=167772161 DestinationAddress=167772162} | "
               "6{HeaderLength=20 SourcePort=1025 DestinationPort=80 Checksum=4369 SequenceNumber=5 "
               "AcknowledgementNumber=7 DataOffsetByte=80 TcpFlags=24 WindowSize=512 UrgentPointer=0 PayloadLength=10}"
            << QStringList{EthLine, "Packet seems to be fragmented (TLEN:140 > 50) 16384", dscp.arg(140),
                           "TCP [DF] 10.0.0.1:1025 > 10.0.0.2:80", "Flags [P.] SEQ:5 ACK:7 WIN:512 LEN:10",
                           dumpLine(payload.left(10))};
        // The root names the layer by its EtherType, so the path is still IPv4. The version check
        // then fails before any value is stored, and the 20 bytes are dumped as trailing data.
        Ip v6;
        v6.version = 6;
        const QByteArray v6Header = ipv4(v6, {});
        QTest::newRow("IPv4 EtherType, version 6")
            << ethernet(0x0800, v6Header) << "IPv4" << "0{HeaderLength=14 EtherType=2048 ProtocolPath=IPv4} | 2048{}"
            << QStringList{EthLine, "Invalid version 6 - expected to be 4", Trailing,
                           dumpLine(v6Header.left(16), false),
                           dumpLine(v6Header.mid(16))};

        // Ten full dump lines, then "..." in place of the eleventh.
        QStringList ten{EthLine, Trailing};
        for (int i = 0; i < 10; ++i)
            ten << dumpLine(filled(16, 'A'), false);
        QTest::newRow("dump of 176 bytes") << ethernet(0x88b5, filled(176, 'A')) << "-" << ""
                                           << (QStringList(ten) << "...");
        // 170 bytes are ten full lines and 10 bytes more. That shorter rest is still written as an
        // eleventh line, unlike the full one in the row above.
        QTest::newRow("dump of 170 bytes") << ethernet(0x88b5, filled(170, 'A')) << "-" << ""
                                           << (QStringList(ten) << dumpLine(filled(10, 'A')));

        // The marker after ten lines: the line it cuts short is the
        // eleventh, and the next one ends the dump.
        QStringList udpTen{EthLine, dscp.arg(196), "UDP [DF] 10.0.0.1:5000 > 10.0.0.2:6000", " CRC:abcd LEN:176 "};
        for (int i = 0; i < 10; ++i)
            udpTen << dumpLine(filled(16, 'A'), false);
        // 168 payload bytes are ten full lines and 8 bytes. The marker ends the eleventh line
        // there without padding, and the 40 zero bytes after it show up just as "...".
        QTest::newRow("dump marker after ten lines")
            << ethernet(0x0800, ipv4({17}, udp(filled(168, 'A')))) + filled(40, 0) << "IPv4.UDP" << ""
            << (udpTen << dumpLine(filled(8, 'A'), false) << Trailing << "...");

        const QByteArray zeroMac(6, 0);
        const QByteArray request = arp(1, Src, 0x0a000001, zeroMac, 0x0a000002);
        // The ARP layer takes everything after the Ethernet header, 60 - 14 = 46 bytes, so the 18
        // padding bytes count as part of it and no trailing data is reported. The unpadded frame
        // below gives 28.
        QTest::newRow("ARP request, 60 bytes")
            << padded(ethernet(0x0806, request)) << "ARP" << "0{HeaderLength=14 EtherType=2054 ProtocolPath=ARP} | "
                                                             "2054{HeaderLength=46 HeadersLength=46}"
            << QStringList{EthLine, "HRD:1 PRO:2048 HLN:6 PLN:4 OP:1", "Request: who-has 10.0.0.2 tell 10.0.0.1"};
        // The frame every host sends, before the driver pads it.
        QTest::newRow("ARP request, 42 bytes")
            << ethernet(0x0806, request) << "ARP" << "0{HeaderLength=14 EtherType=2054 ProtocolPath=ARP} | "
                                                     "2054{HeaderLength=28 HeadersLength=28}"
            << QStringList{EthLine, "HRD:1 PRO:2048 HLN:6 PLN:4 OP:1", "Request: who-has 10.0.0.2 tell 10.0.0.1"};
        // With a target address that is not zero, the request line shows it in brackets; the rows
        // above use zeroMac and have none.
        QTest::newRow("ARP request with a target address")
            << ethernet(0x0806, arp(1, Src, 0x0a000001, Dst, 0x0a000002)) << "ARP" << ""
            << QStringList{EthLine, "HRD:1 PRO:2048 HLN:6 PLN:4 OP:1",
                           "Request: who-has 10.0.0.2 (02:00:00:00:00:01) tell 10.0.0.1"};
        QTest::newRow("ARP reply")
            << ethernet(0x0806, arp(2, Dst, 0x0a000002, Src, 0x0a000001)) << "ARP" << ""
            << QStringList{EthLine, "HRD:1 PRO:2048 HLN:6 PLN:4 OP:2", "Reply: 10.0.0.2 is-at 02:00:00:00:00:01"};
        QTest::newRow("ARP inverse reply")
            << ethernet(0x0806, arp(9, Dst, 0x0a000002, Src, 0x0a000001)) << "ARP" << ""
            << QStringList{EthLine, "HRD:1 PRO:2048 HLN:6 PLN:4 OP:9", "Inv-Reply: 00:1a:2b:3c:4d:5e at 10.0.0.1"};
        // The fixed fields are printed, but the layer stores no lengths, so its 28 bytes fall to
        // the trailing dump.
        const QByteArray unknownOp = arp(5, Dst, 0x0a000002, Src, 0x0a000001);
        QTest::newRow("ARP unknown operation")
            << ethernet(0x0806, unknownOp) << "ARP" << "0{HeaderLength=14 EtherType=2054 ProtocolPath=ARP} | 2054{}"
            << QStringList{EthLine, "HRD:1 PRO:2048 HLN:6 PLN:4 OP:5", "Unknown ARP operation", Trailing,
                           dumpLine(unknownOp.left(16), false), dumpLine(unknownOp.mid(16))};
        // Two bytes short of the 28 needed. The first 8 bytes are complete, so their line still
        // comes before the error.
        const QByteArray cutArp = request.left(26);
        QTest::newRow("ARP cut short")
            << ethernet(0x0806, cutArp) << "ARP" << ""
            << QStringList{EthLine, "HRD:1 PRO:2048 HLN:6 PLN:4 OP:1", "Invalid/corrupt ARP header", Trailing,
                           dumpLine(cutArp.left(16), false), dumpLine(cutArp.mid(16))};

        // The header is IHL x 4 bytes: the UDP header follows the options.
        Ip withOptions;
        withOptions.protocol = 17;
        withOptions.options = QByteArray::fromHex("94040000");
        QTest::newRow("IPv4 IHL 6 with options")
            << ethernet(0x0800, ipv4(withOptions, udp("hi"))) << "IPv4.UDP"
            << "0{HeaderLength=14 EtherType=2048 ProtocolPath=IPv4.UDP} | 2048{HeaderLength=24 ProtocolPath=UDP "
               "HeadersLength=32 DatagramLength=34 SourceAddress=167772161 DestinationAddress=167772162} | "
               "17{HeaderLength=8 SourcePort=5000 DestinationPort=6000 UdpLength=10 Checksum=43981}"
            << QStringList{EthLine, dscp.arg(34), "UDP [DF] 10.0.0.1:5000 > 10.0.0.2:6000", " CRC:abcd LEN:10 ",
                           dumpLine("hi")};
        // IHL 4 would mean a 16-byte header, less than the 20 fixed bytes. The layer stays empty
        // and the 30 bytes of the packet are dumped.
        Ip shortIhl;
        shortIhl.protocol = 17;
        shortIhl.ihl = 4;
        const QByteArray shortIhlPacket = ipv4(shortIhl, udp("hi"));
        QTest::newRow("IPv4 IHL below 5")
            << ethernet(0x0800, shortIhlPacket) << "IPv4"
            << "0{HeaderLength=14 EtherType=2048 ProtocolPath=IPv4} | 2048{}"
            << QStringList{EthLine, "Invalid/corrupt IPV4 header", Trailing, dumpLine(shortIhlPacket.left(16), false),
                           dumpLine(shortIhlPacket.mid(16))};
        // A later fragment: its bytes are the middle of the datagram, not
        // a UDP header.
        Ip laterFragment;
        laterFragment.protocol = 17;
        // 0x00b9 is 185 units of 8 bytes, an offset of 1480 with no flag set. The protocol is
        // still named, but there are no ports and no UDP layer.
        laterFragment.fragment = 0x00b9;
        QTest::newRow("IPv4 later fragment")
            << ethernet(0x0800, ipv4(laterFragment, "abcdefgh")) << "IPv4.UDP"
            << "0{HeaderLength=14 EtherType=2048 ProtocolPath=IPv4.UDP} | 2048{HeaderLength=20 ProtocolPath=UDP "
               "HeadersLength=20 DatagramLength=28 SourceAddress=167772161 DestinationAddress=167772162}"
            << QStringList{EthLine, dscp.arg(28), "UDP [] 10.0.0.1 > 10.0.0.2", dumpLine("abcdefgh")};
        Ip firstFragment;
        firstFragment.protocol = 17;
        // "More fragments" with offset 0, shown as [+]: this piece does start with the UDP header,
        // so it is decoded.
        firstFragment.fragment = 0x2000;
        QTest::newRow("IPv4 first fragment")
            << ethernet(0x0800, ipv4(firstFragment, udp("hi"))) << "IPv4.UDP" << ""
            << QStringList{EthLine, dscp.arg(30), "UDP [+] 10.0.0.1:5000 > 10.0.0.2:6000", " CRC:abcd LEN:10 ",
                           dumpLine("hi")};
    }

    void decode()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, path);
        QFETCH(QString, values);
        QFETCH(QStringList, lines);

        // Owns the record for the whole test; the layer pointers in the loop below are borrowed
        // from it.
        const auto info = decodeFrame(frame);
        QVERIFY(info);
        QCOMPARE(info->value(KyProtocolInfo::ProtocolPath).toString(), path == "-" ? QString() : path);
        // An absent path and an empty one both turn into an empty string above, so the presence of
        // the key is checked separately.
        QCOMPARE(info->hasValue(KyProtocolInfo::ProtocolPath), path != "-");
        if (!values.isEmpty())
            QCOMPARE(valuesText(info.get()), values);
        QCOMPARE(info->lines(), lines);
        // Every layer keeps the frame and its place in it.
        for (const KyProtocolInfo* layer = info.get(); layer; layer = layer->child) {
            QCOMPARE(layer->frame, frame);
            // An offset equal to the frame size is allowed, for a layer that starts where the
            // bytes end.
            QVERIFY(layer->offset >= 0 && layer->offset <= frame.size());
        }
    }

    // Keyed values as the dispatch reads them: numbers without a QVariant,
    // 0 and an invalid QVariant for an absent key; layer protocols and
    // offsets and lengths of each layer.
    void keyedValues()
    {
        Ip withOptions;
        withOptions.options = QByteArray::fromHex("94040000");
        // Both numbers have the top bit set, so a signed conversion on the way would show up in
        // the comparisons below.
        const QByteArray frame = ethernet(0x0800, ipv4(withOptions, tcp(0x18, 0xfffffffe, 0x80000000, {}, "abc")));
        const auto eth = decodeFrame(frame);
        QCOMPARE(eth->protocol, quint16(0));
        QCOMPARE(eth->offset, 0);
        QCOMPARE(eth->length, 14);
        const KyProtocolInfo* ip = eth->child;
        QVERIFY(ip);
        QCOMPARE(ip->protocol, quint16(0x0800));
        QCOMPARE(ip->offset, 14);
        // For IPv4 the length is the header alone, 20 + 4 option bytes. The TCP layer then starts
        // at 14 + 24 = 38, and its length of 23 covers its header and the 3 payload bytes.
        QCOMPARE(ip->length, 24);
        QCOMPARE(ip->uintValue(KyProtocolInfo::SourceAddress), 0x0a000001u);
        QCOMPARE(ip->uintValue(KyProtocolInfo::SourcePort), 0u);
        QVERIFY(!ip->value(KyProtocolInfo::SourcePort).isValid());
        const KyProtocolInfo* tcpLayer = ip->child;
        QVERIFY(tcpLayer);
        QCOMPARE(tcpLayer->protocol, quint16(6));
        QCOMPARE(tcpLayer->offset, 38);
        QCOMPARE(tcpLayer->length, 23);
        QVERIFY(!tcpLayer->child);
        QCOMPARE(tcpLayer->uintValue(KyProtocolInfo::SequenceNumber), 0xfffffffeu);
        QCOMPARE(tcpLayer->value(KyProtocolInfo::AcknowledgementNumber), QVariant(0x80000000u));
        QCOMPARE(tcpLayer->uintValue(KyProtocolInfo::PayloadLength), 3u);
        // The payload starts at the layer's offset plus its header length.
        QCOMPARE(frame.mid(tcpLayer->offset + int(tcpLayer->uintValue(KyProtocolInfo::HeaderLength))),
                 QByteArray("abc"));
        QVERIFY(!tcpLayer->value(KyProtocolInfo::ProtocolPath).isValid());
        // Keys just outside both ends of the range must behave like absent ones: an invalid
        // QVariant or 0.
        QVERIFY(!tcpLayer->value(-1).isValid());
        QVERIFY(!tcpLayer->value(KyProtocolInfo::KeyCount).isValid());
        QCOMPARE(tcpLayer->uintValue(KyProtocolInfo::KeyCount), 0u);
    }

    // Lines are rendered later from the record's own copy of the bytes: a
    // caller that reuses its buffer after the decode does not change them.
    void linesKeepTheDecodedBytes()
    {
        QByteArray buffer = ethernet(0x0800, ipv4({17}, udp("hello")));
        const auto info = decodeFrame(buffer);
        buffer.fill('\xff');
        // value(2) gives an empty string if there are fewer lines, so a short result fails the
        // comparison and does not stop the program.
        QCOMPARE(info->lines().value(2), QStringLiteral("UDP [DF] 10.0.0.1:5000 > 10.0.0.2:6000"));
        // Asked for its lines, the UDP layer gives its own text without the layers above it and
        // without the payload dump.
        QCOMPARE(info->child->child->lines(), QStringList{" CRC:abcd LEN:13 "});
    }

    // A decode below the root: the record becomes the parent's child; an
    // announced length beyond the frame reads only what the frame holds.
    void parseWithParentAndOverlongLength()
    {
        const QByteArray frame = ethernet(0x0800, ipv4({17}, udp("hi")));
        const KyProtocolParser* ipParser = KyEtherParser::instance()->findParser(0x0800);
        QVERIFY(ipParser);
        // Stands in for the Ethernet layer. The record parsed under it is hung into root.child, so
        // ip is not wrapped in a unique_ptr.
        KyProtocolInfo root(0, frame, 0, 14);
        KyProtocolInfo* ip = ipParser->parse(&root, frame, 14, 100000);
        QCOMPARE(root.child, ip);
        // The frame has 44 bytes, of which 30 remain after offset 14; the announced 100000 has no
        // effect on the result.
        QCOMPARE(ip->uintValue(KyProtocolInfo::DatagramLength), 30u);
        QCOMPARE(ip->child->uintValue(KyProtocolInfo::SourcePort), 5000u);
        // Starts 5 bytes past the end of the frame. The result is a record with an error line, not
        // null, and without a parent the test has to free it.
        const std::unique_ptr<KyProtocolInfo> beyond(ipParser->parse(nullptr, frame, frame.size() + 5, 20));
        QCOMPARE(beyond->lines(), QStringList{"Invalid/corrupt IPV4 header"});
    }

    // The tables: 47 EtherTypes, 27 IP protocols; the named-only entries
    // decode nothing.
    void tables()
    {
        const KyEtherParser* root = KyEtherParser::instance();
        QCOMPARE(root->number(), 1);
        QCOMPARE(root->name(), QStringLiteral("Ethernet"));
        int etherTypes = 0;
        // An int counter is needed: a 16-bit one would wrap from 0xFFFF to 0 and the loop would
        // never end. The totals have to be adjusted when a table gains or loses an entry.
        for (int n = 0; n <= 0xFFFF; ++n)
            etherTypes += root->findParser(n) ? 1 : 0;
        QCOMPARE(etherTypes, 47);
        const KyProtocolParser* ip = root->findParser(0x0800);
        QCOMPARE(ip->name(), QStringLiteral("IPv4"));
        int ipProtocols = 0;
        for (int n = 0; n <= 0xFF; ++n)
            ipProtocols += ip->findParser(n) ? 1 : 0;
        QCOMPARE(ipProtocols, 27);
        QCOMPARE(ip->findParser(6)->name(), QStringLiteral("TCP"));
        QCOMPARE(ip->findParser(17)->name(), QStringLiteral("UDP"));
        QCOMPARE(root->findParser(0x0806)->name(), QStringLiteral("ARP"));
        const KyProtocolParser* vman = root->findParser(0x9100);
        QCOMPARE(vman->name(), QStringLiteral("VMAN"));
        // 64 zero bytes leave 50 after the 14-byte header. A named-only entry must return null and
        // leave the parent without a child.
        KyProtocolInfo parent(0, QByteArray(64, 0), 0, 14);
        QVERIFY(!vman->parse(&parent, parent.frame, 14, 50));
        QVERIFY(!parent.child);
    }

    // Addresses, ports, sequence numbers and lengths of scapy-made frames
    // (TCP options, IPv4 options, padding, ARP, fragments) as tshark reads
    // them.
    void keyedValuesAgainstTshark()
    {
        // Removes the directory and the capture file when the function is left, also through QSKIP
        // or a failed check.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mixed.pcap"));
        if (!kyMakeMixedPcap(path))
            QSKIP("python3-scapy is not installed");
        const QStringList expected = kyTsharkKeyedFields(path);
        if (expected.isEmpty())
            QSKIP("tshark is not installed");

        char error[PCAP_ERRBUF_SIZE];
        pcap_t* pcap = pcap_open_offline(QFile::encodeName(path).constData(), error);
        QVERIFY2(pcap, error);
        QStringList decoded;
        pcap_pkthdr* header = nullptr;
        const u_char* bytes = nullptr;
        // pcap_next_ex returns 1 for a packet and a negative value both at the end of the file and
        // on an error. The count checked below catches a file that was read in part.
        while (pcap_next_ex(pcap, &header, &bytes) == 1) {
            // libpcap may reuse its packet buffer on the next call, so the bytes are copied.
            // caplen is the number of bytes stored in the file, which can be less than the length
            // on the wire.
            const QByteArray frame(reinterpret_cast<const char*>(bytes), int(header->caplen));
            decoded << kyKeyedFields(decodeFrame(frame).get());
        }
        // Closed before the comparisons, since a failing one returns at once and would leave the
        // handle open.
        pcap_close(pcap);
        QCOMPARE(decoded.size(), 250);
        QCOMPARE(decoded, expected);
    }
};

QTEST_MAIN(TestKyProtocolParser)
#include "tst_kyprotocolparser.moc"
