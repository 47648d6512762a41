/*
 * Builds TCP segments in memory, passes them one by one to a KyTCPSpyTracker and compares the
 * events it emits, written as short strings, with expected lists. The table rows and most other
 * tests share one path: segment builders, then run(), then summary(). A Keys object plays the
 * registry through which trackers claim a connection, so it has to outlive the trackers it makes.
 * Two further tests go through the frame decoder instead: one checks the fields of a decoded
 * segment, the other replays a generated capture and compares both byte streams with tshark's.
 */
#include <QtTest/QtTest>

#include "kyethernettestframes.h"
#include "kyetherparser.h"
#include "kyprotocolinfo.h"
#include "kytcpspytracker.h"

#include "kytestpaths.h"

#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <pcap/pcap.h>

#include <memory>

// The TCP spy's connection tracking and stream reassembly, driven by crafted
// segments: each row feeds segments between the server 10.0.0.1:502 and its
// clients and compares the events in order ("kind flags payload", the flags
// with the TCP header flags in bits 8 to 15 where the event carries them).

using Segment = KyTCPSpyTracker::Segment;
using Event = KyTCPSpyTracker::Event;
// The table's addColumn and QFETCH need a metatype for this list type. The macro has to stand at
// global scope, ahead of the first use.
Q_DECLARE_METATYPE(QVector<KyTCPSpyTracker::Segment>)

namespace {

const QHostAddress Server(QStringLiteral("10.0.0.1"));
const QHostAddress Client(QStringLiteral("10.0.0.2"));
const QHostAddress Other(QStringLiteral("10.0.0.3"));
constexpr quint16 ServerPort = 502;
constexpr quint16 ClientPort = 40000;

// Bit values as in the flags byte of the TCP header. S | A is 0x12, which is the 12 in an expected
// "41205"; P | A is 0x18, the 18 in "1840".
enum : quint8 { F = 0x01, S = 0x02, R = 0x04, P = 0x08, A = 0x10 };

// The client address and port name the far end in both directions: they are the destination when
// fromServer is true and the source otherwise. Frame time and the corrupt mark are left to the
// caller, see at() and the corrupt row.
Segment segment(bool fromServer, quint32 seq, quint8 flags, const QByteArray& payload = QByteArray(),
                const QHostAddress& client = Client, quint16 clientPort = ClientPort)
{
    Segment s;
    s.sourceAddress = fromServer ? Server : client;
    s.destinationAddress = fromServer ? client : Server;
    s.sourcePort = fromServer ? ServerPort : clientPort;
    s.destinationPort = fromServer ? clientPort : ServerPort;
    s.sequence = seq;
    s.tcpFlags = flags;
    s.payload = payload;
    // The length is a field of its own, apart from the bytes, so a row can claim more payload than
    // it carries.
    s.payloadLength = payload.size();
    return s;
}
Segment sc(quint32 seq, quint8 flags, const QByteArray& payload = QByteArray())
{
    return segment(true, seq, flags, payload);
}
Segment cs(quint32 seq, quint8 flags, const QByteArray& payload = QByteArray())
{
    return segment(false, seq, flags, payload);
}
// Works on its own copy of the segment, so it can wrap a builder call inside a list. The time is
// in microseconds.
Segment at(Segment s, qint64 us)
{
    s.frameTime = us;
    return s;
}

// Client ISN 1000, server ISN 5000.
QVector<Segment> handshake()
{
    // A SYN takes up one sequence number, so the first data byte is 1001 from the client and 5001
    // from the server. The rows count on from there.
    return {cs(1000, S), sc(5000, S | A), cs(1001, A)};
}
// The handshake gives two events, for the SYN and the SYN-ACK; the client's closing ACK gives
// none.
const QStringList Opened = {"C 20241 ", "C 41205 "};

QString summary(const Event& e)
{
    // Indexed by the event's kind, so the letters must stay in the order of that enum, and a new
    // kind needs a letter here too.
    static const char kinds[] = {'C', 'D', 'd', 'M', 'W'};
    // Flags 0x40 with TCP flags 0x18 give 0x1840. An event without TCP flags shows its own flags
    // alone, as in "M 8" for the timeout.
    const quint32 flags = e.flags | (e.withTcpFlags ? quint32(e.tcpFlags) << 8 : 0);
    // The payload is filled in last: chained arg() calls scan the text again, so a payload holding
    // something like "%2" would otherwise be taken for a place marker.
    return QStringLiteral("%1 %2 %3")
        .arg(QChar(kinds[e.kind]))
        .arg(flags, 0, 16)
        .arg(QString::fromLatin1(e.payload));
}

// The Ethernet source's socket keys, as the tracker sees them.
struct Keys
{
    // The callbacks made below capture this object's address, and a tracker's destructor may call
    // the second one. Declare Keys before its trackers and don't copy or move it while they live.
    QSet<QString> registered;
    // With the default address and port 0 the tracker takes a connection from whichever client
    // shows up first.
    std::unique_ptr<KyTCPSpyTracker> make(const QHostAddress& client = QHostAddress::Any, quint16 clientPort = 0)
    {
        auto t = std::make_unique<KyTCPSpyTracker>(
            [this](const QString& k) {
                // False tells the tracker that the connection belongs to another source, and it
                // then leaves it alone.
                if (registered.contains(k))
                    return false;
                registered.insert(k);
                return true;
            },
            [this](const QString& k) { registered.remove(k); });
        t->configure(Server, ServerPort, client, clientPort);
        return t;
    }
};

QStringList run(KyTCPSpyTracker& t, const QVector<Segment>& segments)
{
    QStringList out;
    qint64 now = 0;
    for (const Segment& s : segments) {
        // Time moves at least 1 us per segment and jumps ahead to a segment's own time if that is
        // later. It starts over in each call, so rows that test timeouts need their whole sequence
        // in one call.
        now = qMax(now + 1, s.frameTime);
        QVector<Event> events;
        t.process(s, now, events);
        for (const Event& e : events)
            out << summary(e);
    }
    return out;
}

} // namespace

class TestKyTCPSpyTracker : public QObject
{
    Q_OBJECT

private slots:
    // QtTest pairs this slot with events() by name and runs events() once per row.
    void events_data();
    void events();
    void outOfOrderListFullSkipsToLowestSegment();
    void keysOfOtherSourcesAndDestruction();
    void segmentFromDecodedFrame();
    void streamsMatchTsharkFollow();
};

void TestKyTCPSpyTracker::events_data()
{
    QTest::addColumn<QVector<Segment>>("segments");
    QTest::addColumn<QStringList>("expected");
    // The tracker's state after the last segment, as a number. In these rows 2 follows a lone SYN,
    // 3 is an open stream, 4 comes after the first FIN and 5 after the second FIN or an RST.
    QTest::addColumn<int>("state");

    QTest::newRow("handshake, data both ways, FIN, FIN-ACK, last ACK ignored")
        << handshake() + QVector<Segment>{cs(1001, P | A, "hello"), sc(5001, P | A, "world"), cs(1006, F | A),
                                          sc(5006, F | A), cs(1007, A)}
        << Opened + QStringList{"d 1840 hello", "d 1804 world", "D 81142 ", "D 101106 "} << 5;
    // Both ends have the same address here, so the direction can be told from the ports alone.
    QTest::newRow("client on the server's host")
        << QVector<Segment>{segment(false, 1000, S, {}, Server), segment(true, 5000, S | A, {}, Server),
                            segment(false, 1001, P | A, "hi", Server), segment(true, 5001, P | A, "yo", Server)}
        << Opened + QStringList{"d 1840 hi", "d 1804 yo"} << 3;
    QTest::newRow("RST from the client")
        << handshake() + QVector<Segment>{cs(1001, R)} << Opened + QStringList{"D 100442 "} << 5;
    QTest::newRow("RST from the server with data")
        << handshake() + QVector<Segment>{sc(5001, R | A, "bye")} << Opened + QStringList{"d 1406 bye", "D 101406 "}
        << 5;
    // A repeated SYN or SYN-ACK is reported again with bit 0x10000 added: 20241 becomes 30241 and
    // 41205 becomes 51205.
    QTest::newRow("retransmitted SYN and SYN-ACK")
        << QVector<Segment>{cs(1000, S), cs(1000, S), sc(5000, S | A), sc(5000, S | A), sc(5001, P | A, "x")}
        << QStringList{"C 20241 ", "C 30241 ", "C 41205 ", "C 51205 ", "d 1804 x"} << 3;
    QTest::newRow("SYN from another client port, then a SYN from the server, while waiting for SYN-ACK")
        << QVector<Segment>{cs(1000, S), segment(false, 7, S, {}, Client, ClientPort + 1), sc(5000, S)}
        << QStringList{"C 20241 ", "M 208 Unexcepted SYN received, waiting for SYN-ACK"} << 2;
    // After "aa" the next expected byte is 5003. "cc" at 5005 is held and reported with an empty
    // payload; "bb" fills 5003 and 5004 and brings "cc" out with it in one event.
    QTest::newRow("server data in the order 1, 3, 2")
        << handshake() + QVector<Segment>{sc(5001, P | A, "aa"), sc(5005, P | A, "cc"), sc(5003, P | A, "bb")}
        << Opened + QStringList{"d 1804 aa", "d 1804 ", "d 1804 bbcc"} << 3;
    QTest::newRow("held segment unblocked by another held one")
        << handshake() +
               QVector<Segment>{sc(5007, P | A, "dd"), sc(5005, P | A, "cc"), sc(5003, P | A, "bb"),
                                sc(5001, P | A, "aa")}
        << Opened + QStringList{"d 1804 ", "d 1804 ", "d 1804 ", "d 1804 aabbccdd"} << 3;
    // "abc" moves the expected position to 1004. Of "abcdef" at 1001 the first three bytes are
    // old, so "def" remains; "bc" at 1002 is wholly old and gives an empty event.
    QTest::newRow("retransmission overlapping the stream gives only new bytes")
        << handshake() + QVector<Segment>{cs(1001, P | A, "abc"), cs(1001, P | A, "abcdef"), cs(1002, P | A, "bc")}
        << Opened + QStringList{"d 1840 abc", "d 1840 def", "d 1840 "} << 3;
    QTest::newRow("lost segment leaves a hole that later data does not bridge")
        << handshake() + QVector<Segment>{sc(5001, P | A, "aa"), sc(5005, P | A, "cc"), sc(5007, P | A, "dd")}
        << Opened + QStringList{"d 1804 aa", "d 1804 ", "d 1804 "} << 3;
    // The server's bare ACK at 9 does not fix its stream position: data at 123 is still delivered
    // at once. Each direction starts at its first data segment, and the client then goes on at
    // 77777 + 3 = 77780.
    QTest::newRow("joining mid-stream")
        << QVector<Segment>{sc(9, A), cs(77777, P | A, "abc"), sc(123, P | A, "xyz"), cs(77780, P | A, "d")}
        << QStringList{"d 1840 abc", "d 1804 xyz", "d 1840 d"} << 3;
    QTest::newRow("joining at a FIN")
        << QVector<Segment>{cs(300, F | A)} << QStringList{"D 81142 "} << 4;
    // The server's data starts at 0xfffffffe. "ab" uses the last two numbers before the wrap, so 0
    // is expected next; "ef" at 2 waits until "cd" at 0 arrives, and "g" follows at 4.
    QTest::newRow("sequence wrap with reordering across it")
        << QVector<Segment>{cs(1000, S), sc(0xfffffffdu, S | A), sc(0xfffffffeu, P | A, "ab"),
                            sc(2, P | A, "ef"), sc(0, P | A, "cd"), sc(4, P | A, "g")}
        << QStringList{"C 20241 ", "C 41205 ", "d 1804 ab", "d 1804 ", "d 1804 cdef", "d 1804 g"} << 3;
    QTest::newRow("second client ignored while the first is followed, then followed")
        << handshake() +
               QVector<Segment>{segment(false, 1, S, {}, Other), segment(false, 2, P | A, "no", Other),
                                cs(1001, R), segment(false, 50, S, {}, Other),
                                segment(true, 90, S | A, {}, Other, ClientPort),
                                segment(false, 51, P | A, "yes", Other)}
        << Opened + QStringList{"D 100442 ", "C 20241 ", "C 41205 ", "d 1840 yes"} << 3;
    // The late ACK comes 120000001 us after the FIN, one more than the limit. Processing it gives
    // the timeout message, and the client's next SYN is then taken as a new connection.
    QTest::newRow("FIN then 120 s without FIN-ACK")
        << handshake() + QVector<Segment>{at(cs(1001, F | A), 1000), at(sc(5001, A), 1000 + 120000001),
                                          cs(2000, S)}
        << Opened + QStringList{"D 81142 ", "M 8 Timeout waiting for FIN-ACK", "C 20241 "} << 2;
    // The limit is inclusive: a gap of exactly 120000000 us still closes the connection normally.
    QTest::newRow("FIN then FIN-ACK just within 120 s")
        << handshake() + QVector<Segment>{at(cs(1001, F | A), 1000), at(sc(5001, F | A), 1000 + 120000000)}
        << Opened + QStringList{"D 81142 ", "D 101106 "} << 5;
    QTest::newRow("FIN retransmitted in closed state") << handshake() + QVector<Segment>{
        cs(1001, F | A), sc(5001, F | A), sc(5001, F | A), sc(5001, F)}
        << Opened + QStringList{"D 81142 ", "D 101106 ", "D 111106 ", "M 108 FIN received without ACK flag set"} << 5;
    // A SYN-ACK can't open a connection. It gives a message, and the tracker keeps waiting for a
    // plain SYN, which the client sends at 3000.
    QTest::newRow("SYN-ACK as the first SYN after a closed connection")
        << handshake() + QVector<Segment>{cs(1001, R), sc(5000, S | A), cs(3000, S), sc(8000, S | A)}
        << Opened + QStringList{"D 100442 ", "M 1208 First SYN received with unexcepted ACK flag set", "C 20241 ",
                                "C 41205 "}
        << 3;
    QTest::newRow("SYN in the middle of the stream")
        << handshake() + QVector<Segment>{cs(4444, S)}
        << Opened + QStringList{"M 208 SYN received in the middle of TCP stream"} << 3;

    // The corrupt segment must not move the stream position, or "ok" at the same sequence number
    // 5001 would be dropped as old.
    Segment corrupt = sc(5001, P | A);
    corrupt.payloadLength = 100;
    corrupt.corrupt = true;
    QTest::newRow("payload beyond the frame")
        << handshake() + QVector<Segment>{corrupt, sc(5001, P | A, "ok")}
        << Opened + QStringList{"M c TCP packet corrupt, invalid length", "d 1804 ok"} << 3;
}

void TestKyTCPSpyTracker::events()
{
    QFETCH(QVector<Segment>, segments);
    QFETCH(QStringList, expected);
    QFETCH(int, state);

    Keys keys;
    auto tracker = keys.make();
    QCOMPARE(run(*tracker, segments), expected);
    // A connection waiting for its second FIN, state 4, still holds its key.
    QCOMPARE(tracker->state(), state);
    // A key is held exactly while a connection is followed.
    QCOMPARE(keys.registered.size(), (state == 5 || state == 1) ? 0 : 1);
    QCOMPARE(tracker->registeredKey().isEmpty(), keys.registered.isEmpty());
}

void TestKyTCPSpyTracker::outOfOrderListFullSkipsToLowestSegment()
{
    // The first 10 bytes of the server's data are lost; 129 one-byte
    // segments behind them fill the list, the 130th makes the stream skip
    // the hole and deliver everything held.
    Keys keys;
    auto tracker = keys.make();
    QVector<Segment> segments = handshake();
    QByteArray held;
    for (int i = 0; i < KyTCPStreamReassembler::MaxOutOfOrder + 1; ++i) {
        const char c = char('A' + i % 26);
        held += c;
        // The server's stream expects 5001, so starting at 5011 leaves 5001 to 5010 missing, the
        // 10 bytes in the gap message. The last segment is at 5011 + 129, so the stream goes on at
        // 5011 + 130; that literal has to follow MaxOutOfOrder.
        segments << sc(5011 + quint32(i), P | A, QByteArray(1, c));
    }
    QStringList expected = Opened;
    for (int i = 0; i < KyTCPStreamReassembler::MaxOutOfOrder; ++i)
        expected << "d 1804 ";
    // The warning, the gap message and the data come from the one segment that no longer fits, in
    // this order.
    expected << "W 0 WARNING: too many out-of-order segments, can't reseamble TCP stream"
             << "M 28 TCP stream gap: 10 bytes lost" << "d 1804 " + QString::fromLatin1(held);
    QCOMPARE(run(*tracker, segments), expected);

    // The stream goes on in order after the gap.
    QCOMPARE(run(*tracker, {sc(5011 + 130, P | A, "next")}), QStringList{"d 1804 next"});
}

void TestKyTCPSpyTracker::keysOfOtherSourcesAndDestruction()
{
    Keys keys;
    // The key is server address, server port, client address and client port joined without
    // separators: "10.0.0.150210.0.0.240000".
    const QString key = QStringLiteral("10.0.0.1502") + Client.toString() + QString::number(ClientPort);
    keys.registered.insert(key);
    {
        // Followed by another source already: ignored, also when joining.
        auto tracker = keys.make();
        QVERIFY(run(*tracker, handshake() + QVector<Segment>{cs(1001, P | A, "x")}).isEmpty());
        QCOMPARE(tracker->state(), 0);
    }
    QVERIFY(keys.registered.contains(key));
    keys.registered.clear();

    // A configured client: another client's connection is not followed.
    {
        auto tracker = keys.make(Client, ClientPort);
        QVERIFY(run(*tracker, {segment(false, 1, S, {}, Client, 1234)}).isEmpty());
        QVERIFY(keys.registered.isEmpty());
        QCOMPARE(run(*tracker, handshake()), Opened);
        QCOMPARE(keys.registered, QSet<QString>{key});
    }
    // Destroying a tracker that follows a connection gives its key back.
    QVERIFY(keys.registered.isEmpty());

    // Two spies on the same client: the one that does not follow the
    // connection leaves the other's key alone when it sees its RST.
    auto first = keys.make(Client, ClientPort);
    // Both trackers share one registry. The second follows a connection to its RST, which frees
    // the key, and the first then claims it.
    auto second = keys.make(Client, ClientPort);
    QCOMPARE(run(*second, handshake() + QVector<Segment>{cs(1001, R)}), Opened + QStringList{"D 100442 "});
    QCOMPARE(run(*first, handshake()), Opened);
    // The handshake is ignored because the key is taken, yet the RST is still reported. The key
    // must survive that event, as the checks below confirm.
    QCOMPARE(run(*second, handshake() + QVector<Segment>{cs(1001, R)}), QStringList{"D 100442 "});
    QCOMPARE(keys.registered, QSet<QString>{key});
    QCOMPARE(first->registeredKey(), key);
}

void TestKyTCPSpyTracker::segmentFromDecodedFrame()
{
    // The frame helper's segment goes 10.0.0.1 -> 10.0.0.2 with PSH ACK.
    const QByteArray frame = KyEthernetTestFrames::tcp(ServerPort, ClientPort, 0x89abcdefu, "payload");
    std::unique_ptr<KyProtocolInfo> info(KyEtherParser::instance()->parse(nullptr, frame, 0, frame.size()));
    Segment s;
    QVERIFY(Segment::fromProtocolInfo(info.get(), 42, s));
    QCOMPARE(s.sourceAddress, Server);
    QCOMPARE(s.destinationAddress, Client);
    QCOMPARE(s.sourcePort, ServerPort);
    QCOMPARE(s.destinationPort, ClientPort);
    QCOMPARE(s.sequence, 0x89abcdefu);
    QCOMPARE(s.tcpFlags, quint8(P | A));
    QCOMPARE(s.payload, QByteArray("payload"));
    QCOMPARE(s.frameTime, qint64(42));
    QVERIFY(!s.corrupt);

    // A TCP record whose header length reaches past the frame's end.
    info->child->child->offset = frame.size() - 20 - 3;
    // A corrupt TCP record still converts and returns true; false is for records without TCP, like
    // the UDP frame below. The segment is reused, so the earlier "payload" bytes must have been
    // cleared.
    QVERIFY(Segment::fromProtocolInfo(info.get(), 42, s));
    QVERIFY(s.corrupt);
    QVERIFY(s.payload.isEmpty());

    const QByteArray udpFrame = KyEthernetTestFrames::udp(1, 2, "x");
    std::unique_ptr<KyProtocolInfo> udpInfo(KyEtherParser::instance()->parse(nullptr, udpFrame, 0, udpFrame.size()));
    QVERIFY(!Segment::fromProtocolInfo(udpInfo.get(), 0, s));
}

void TestKyTCPSpyTracker::streamsMatchTsharkFollow()
{
    // A scapy-made connection (reordered and repeated segments, the server's
    // sequence numbers crossing 2^32) fed frame by frame through the decoder:
    // the bytes of each direction joined equal what tshark follows.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("conversation.pcap"));
    QProcess make;
    make.start(QStringLiteral("/usr/bin/python3"),
               {kyTestSourceDir() + QStringLiteral("/lib/kyethernet/make_tcp_conversation_pcap.py"), path});
    // waitForFinished() also returns false when the program could not be started, so a missing
    // python3 skips the test too.
    if (!make.waitForFinished(120000) || make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0)
        QSKIP("python3-scapy is not installed");
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty())
        QSKIP("tshark is not installed");
    QProcess follow;
    follow.start(tshark, {QStringLiteral("-r"), path, QStringLiteral("-q"), QStringLiteral("-z"),
                          QStringLiteral("follow,tcp,raw,0")});
    QVERIFY(follow.waitForFinished(120000) && follow.exitCode() == 0);
    // Node 0 (the client, first sender) unindented, node 1 indented by a tab.
    QByteArray clientToServer, serverToClient;
    // Payload comes as lines of hex digits, which hold neither ':' nor '='. That sets them apart
    // from the header lines and the rulers around them.
    for (const QByteArray& line : follow.readAllStandardOutput().split('\n')) {
        if (line.startsWith('\t'))
            serverToClient += QByteArray::fromHex(line.mid(1));
        else if (!line.isEmpty() && !line.contains(':') && !line.startsWith('='))
            clientToServer += QByteArray::fromHex(line);
    }
    // Guards against a run in which nothing was parsed: two empty streams would compare equal.
    QVERIFY(clientToServer.size() > 1000 && serverToClient.size() > 1000);

    Keys keys;
    auto tracker = keys.make();
    // Replaces the server address set by make() with the one in the generated capture. It has to
    // come before the first segment is processed.
    tracker->configure(QHostAddress(QStringLiteral("10.1.0.1")), 502, QHostAddress::Any, 0);
    QByteArray spiedToServer, spiedToClient;
    char error[PCAP_ERRBUF_SIZE];
    pcap_t* pcap = pcap_open_offline(QFile::encodeName(path).constData(), error);
    QVERIFY2(pcap, error);
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    qint64 now = 0;
    while (pcap_next_ex(pcap, &header, &bytes) == 1) {
        // Copies the packet, since libpcap's buffer is valid only until the next read.
        const QByteArray frame(reinterpret_cast<const char*>(bytes), int(header->caplen));
        std::unique_ptr<KyProtocolInfo> info(KyEtherParser::instance()->parse(nullptr, frame, 0, frame.size()));
        Segment s;
        // Each frame counts as 1 us later than the one before, so the FIN timeout can't strike
        // whatever times the capture holds.
        QVERIFY(Segment::fromProtocolInfo(info.get(), ++now, s));
        QVector<Event> events;
        tracker->process(s, now, events);
        for (const Event& e : events) {
            // Reordered and repeated segments must be put right without a word; a message or
            // warning here means lost or misread data, and its text is shown as the failure.
            QVERIFY2(e.kind != Event::MessageEvent && e.kind != Event::LogWarning, e.payload.constData());
            if (e.kind == Event::Data)
                (e.serverToClient ? spiedToClient : spiedToServer) += e.payload;
        }
    }
    pcap_close(pcap);
    QCOMPARE(tracker->state(), int(KyTCPSpyTracker::Closed));
    QCOMPARE(spiedToServer.toHex(), clientToServer.toHex());
    QCOMPARE(spiedToClient.toHex(), serverToClient.toHex());
}

QTEST_GUILESS_MAIN(TestKyTCPSpyTracker)
#include "tst_kytcpspytracker.moc"
