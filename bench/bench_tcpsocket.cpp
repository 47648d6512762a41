// TCP socket source benchmarks, each with its yardstick beside it; one
// section per part. Main thread; the socket peers run on threads of their own.
// Every benchmark measures its floor in the same run (floor_<figure>,
// ratio_to_floor); each section says what its floor does.
#include "benchfloor.h"
#include "benchqtmain.h"
#include <benchmark/benchmark.h>

// --- Client capture ------------------------------------------------------------
// BM_TcpClientCapture: a peer thread with a plain socket on 127.0.0.1 writes
// a known pattern flat out to a TCP socket source in client mode that records
// fixed 1024-byte packets into its "tcp" log. mb_per_s: payload logged per
// second (MB = 10^6 bytes), from the peer's first byte to the last payload
// byte written to the log; 0 when the log read back differs in any byte from
// what was sent. BM_TcpLoopbackFloor: a bare reader (a plain socket, large
// reads, no records) takes the same stream from the same peer: the loopback
// limit, mb_per_s too. BM_TcpClientCapture's floor after each run: that
// reader cutting the stream into the same 1024-byte packets and writing each
// as an index record and its payload to two plain buffered files.
#include "kydatasourceiterator.h"
#include "kylogdatafile.h"
#include "kytcpdata.h"
#include "kytcpsocketsource.h"
#include "kytimer.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

// Named, so that the sections of this file keep their helpers apart.
namespace TcpCaptureBench {

using Clock = std::chrono::steady_clock;

constexpr int PacketSize = 1024;
constexpr qint64 Packets = 256 * 1024; // 256 MiB a run
constexpr qint64 StreamBytes = Packets * PacketSize;
// Packets per send of the peer.
constexpr int PacketsPerSend = 256;

// Packet i: i as 8 little-endian bytes, then 1016 bytes that depend on i % 256
// and the position, so that a lost, doubled or shifted byte shows.
void fillPacket(char* p, qint64 i)
{
    qToLittleEndian<qint64>(i, p);
    for (int j = 8; j < PacketSize; ++j)
        p[j] = char((j * 7 + (i & 0xff) * 13) & 0xff);
}

bool isPacket(const char* p, qint64 i)
{
    char expected[PacketSize];
    fillPacket(expected, i);
    return std::memcmp(p, expected, PacketSize) == 0;
}

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The sending end: listens on 127.0.0.1 (the system picks the port), accepts
// one connection and stops listening (a reconnecting client is refused), then
// on go() writes the stream as fast as the reader takes it and shuts its
// side down. Its thread ends when the reader closed too (or after 60 s).
class Peer
{
public:
    Peer()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        m_listen.store(fd);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this, fd] { run(fd); });
    }
    ~Peer()
    {
        m_go.store(true);
        // Still listening: wakes an accept that never got its connection.
        const int listening = m_listen.exchange(-1);
        if (listening >= 0)
            ::shutdown(listening, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (listening >= 0)
            ::close(listening);
    }

    quint16 port() const { return m_port; }
    bool accepted() const { return m_accepted.load(); }
    void go() { m_go.store(true); }
    // When the first byte went out; valid once sendEnded() holds.
    Clock::time_point started() const { return m_started; }
    // Whether the writing ended, and whether every byte went out.
    bool sendEnded() const { return m_sendEnded.load(); }
    bool sentAll() const { return m_sentAll.load(); }

private:
    void run(int listening)
    {
        const int fd = ::accept(listening, nullptr, nullptr);
        if (m_listen.exchange(-1) >= 0)
            ::close(listening);
        if (fd < 0)
            return;
        m_accepted.store(true);
        std::vector<char> block(size_t(PacketsPerSend) * PacketSize);
        for (int k = 0; k < PacketsPerSend; ++k)
            fillPacket(block.data() + size_t(k) * PacketSize, k);
        while (!m_go.load())
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        m_started = Clock::now();
        bool ok = true;
        for (qint64 first = 0; ok && first < Packets; first += PacketsPerSend) {
            // Only the index changes between blocks: the rest repeats every
            // 256 packets.
            for (int k = 0; k < PacketsPerSend; ++k)
                qToLittleEndian<qint64>(first + k, block.data() + size_t(k) * PacketSize);
            for (size_t done = 0; ok && done < block.size();) {
                const ssize_t n = ::send(fd, block.data() + done, block.size() - done, MSG_NOSIGNAL);
                if (n > 0)
                    done += size_t(n);
                else if (n < 0 && errno != EINTR)
                    ok = false;
            }
        }
        m_sentAll.store(ok);
        m_sendEnded.store(true);
        ::shutdown(fd, SHUT_WR);
        // Waits for the reader to close: it has then read everything.
        char sink[4096];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 60000) > 0 && ::recv(fd, sink, sizeof sink, 0) > 0) {
        }
        ::close(fd);
    }

    std::atomic<int> m_listen{-1}; // closed by whichever thread takes it first
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_accepted{false};
    std::atomic<bool> m_go{false};
    std::atomic<bool> m_sentAll{false};
    std::atomic<bool> m_sendEnded{false};
    Clock::time_point m_started; // peer thread until m_sendEnded
};

// A TCP socket source that notes, as the worker writes them, how many
// payload bytes of received records reached the log and when the last did.
class CountingSource : public KyTCPSocketSource
{
public:
    CountingSource() : KyTCPSocketSource(nullptr) {}

    qint64 logged() const { return m_logged.load(); }
    Clock::time_point lastLogged() const { return m_last; }

protected:
    ~CountingSource() override { shutdownSource(); }

    bool writeFrame(QDataStream& stream, qint64 startTime, KyData* data) override
    {
        const bool ok = KyTCPSocketSource::writeFrame(stream, startTime, data);
        auto* tcp = static_cast<KyTCPData*>(data);
        if (tcp->getFlags() & KyTCPData::Received) {
            m_last = Clock::now();
            m_logged.fetch_add(tcp->getPayload().size());
        }
        return ok;
    }

private:
    std::atomic<qint64> m_logged{0};
    Clock::time_point m_last; // worker thread; read after m_logged
};

// Whether the received records of file hold exactly the stream, record by
// record in packets of PacketSize.
bool logHoldsStream(KyTCPSocketSource* source, KyLogDataFile* file)
{
    const KyReference<KyDataSourceIterator> it = source->startIterate(file);
    if (!it)
        return false;
    qint64 packet = 0;
    while (const KyReference<KyData> data = it->nextData()) {
        const auto* tcp = static_cast<const KyTCPData*>(data.data());
        if (!(tcp->getFlags() & KyTCPData::Received) || tcp->getPayload().isEmpty())
            continue;
        if (tcp->getPayload().size() != PacketSize || packet >= Packets
            || !isPacket(tcp->getPayload().constData(), packet))
            return false;
        ++packet;
    }
    return packet == Packets;
}

// The bare reader of a new peer's stream; with recordPath set it writes the
// packets plainly (index records at recordPath, payloads beside them). The
// seconds from the peer's first byte to the last one read (or written);
// negative when the stream did not come whole.
double bareRead(const QString& recordPath)
{
    Peer peer;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(peer.port());
    if (!peer.port() || fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    while (!peer.accepted())
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    QFile index(recordPath);
    QFile data(recordPath + QStringLiteral(".data"));
    const bool records = !recordPath.isEmpty();
    if (records
        && (!index.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || !data.open(QIODevice::WriteOnly | QIODevice::Truncate))) {
        ::close(fd);
        return -1;
    }
    std::vector<char> buffer(256 * 1024);
    std::vector<char> packet(PacketSize);
    int inPacket = 0;
    qint64 received = 0;
    qint64 offset = 0;
    peer.go();
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n > 0) {
            received += n;
            for (ssize_t at = 0; records && at < n;) {
                const int take = int(qMin<ssize_t>(PacketSize - inPacket, n - at));
                std::memcpy(packet.data() + inPacket, buffer.data() + at, size_t(take));
                inPacket += take;
                at += take;
                if (inPacket == PacketSize) {
                    char record[36] = {};
                    qToBigEndian<qint64>(seconds(peer.started(), Clock::now()) * 1e6, record);
                    qToBigEndian<qint32>(PacketSize, record + 16);
                    qToBigEndian<qint64>(offset, record + 20);
                    index.write(record, sizeof record);
                    data.write(packet.data(), PacketSize);
                    offset += PacketSize;
                    inPacket = 0;
                }
            }
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    if (records) {
        index.flush();
        data.flush();
    }
    const Clock::time_point end = Clock::now();
    ::close(fd);
    while (!peer.sendEnded())
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    if (records) {
        index.remove();
        data.remove();
    }
    return received == StreamBytes && peer.sentAll() ? seconds(peer.started(), end) : -1;
}

void BM_TcpClientCapture(benchmark::State& state)
{
    QTemporaryDir dir;
    double totalSeconds = 0;
    double floorSeconds = 0;
    qint64 totalBytes = 0;
    bool intact = true;
    quint64 fileId = 0;
    for (auto _ : state) {
        Peer peer;
        if (!peer.port()) {
            state.SkipWithError("cannot listen on 127.0.0.1");
            return;
        }
        KyReference<CountingSource> source(new CountingSource);
        source->setSocketMode(0);
        source->setDataMode(0);
        source->setPacketSize(PacketSize);
        source->setClientAddress(QStringLiteral("127.0.0.1"));
        source->setSocketPort(peer.port());
        KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source.data(), 1));
        file->setObjectID(++fileId);
        file->setProjectDirectory(dir.path());
        KyReference<KyTimer> clock(new KyTimer);
        source->prepare(clock.data());
        const Clock::time_point wait = Clock::now();
        while ((!source->isReady() || !peer.accepted()) && seconds(wait, Clock::now()) < 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!peer.accepted() || !source->record(file.data(), 0)) {
            source->stop();
            source->waitForIdle();
            state.SkipWithError("the source did not connect or record");
            return;
        }
        peer.go();
        while ((source->logged() < StreamBytes || !peer.sendEnded()) && seconds(wait, Clock::now()) < 120)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool complete = source->logged() == StreamBytes && peer.sentAll();
        const double s = complete ? seconds(peer.started(), source->lastLogged()) : 0;
        source->stop();
        source->waitForIdle();
        if (!complete) {
            state.SkipWithError("not all of the stream reached the log");
            return;
        }
        state.SetIterationTime(s);
        totalSeconds += s;
        totalBytes += StreamBytes;
        intact = intact && logHoldsStream(source.data(), file.data());
        QFile::remove(file->getPathAndFileName());
        QFile::remove(file->getPathAndFileName() + QStringLiteral(".data"));
        const double floorRun = bareRead(dir.filePath(QStringLiteral("floor.tcp")));
        if (floorRun < 0) {
            state.SkipWithError("the stream did not come whole to the floor's reader");
            return;
        }
        floorSeconds += floorRun;
    }
    const double rate = intact && totalSeconds > 0 ? totalBytes / totalSeconds / 1e6 : 0;
    state.counters["mb_per_s"] = rate;
    benchReportFloor(state, "mb_per_s", rate, floorSeconds > 0 ? totalBytes / floorSeconds / 1e6 : 0);
}

void BM_TcpLoopbackFloor(benchmark::State& state)
{
    double totalSeconds = 0;
    qint64 totalBytes = 0;
    bool intact = true;
    for (auto _ : state) {
        const double s = bareRead(QString());
        if (s < 0) {
            intact = false;
            state.SkipWithError("the stream did not come whole on 127.0.0.1");
            break;
        }
        state.SetIterationTime(s);
        totalSeconds += s;
        totalBytes += StreamBytes;
    }
    state.counters["mb_per_s"] = intact && totalSeconds > 0 ? totalBytes / totalSeconds / 1e6 : 0;
}

BENCHMARK(BM_TcpClientCapture)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TcpLoopbackFloor)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace TcpCaptureBench

// --- Spy regeneration ----------------------------------------------------------
// BM_TcpSpyRegenerate: a pcap of one TCP connection (handshake, 200,000 data
// segments of 32 to 511 bytes, three of four from the client, the client's
// sequence numbers wrapping, FIN, FIN-ACK, ACK; frames 10 us apart), built at
// run time and imported by the "PCAP" importer of the ethernet_source plug-in
// (plugins/source) into a session of a project; a TCP socket source spying
// on that connection (asynchronous data) has its log regenerated from the
// session's Ethernet log, as "Regenerate socket data ..." does, its progress
// dialog answered at once. segments_per_s: data segments per second of
// regeneration; 0 when the regenerated records joined per direction differ
// from the streams sent. tshark_segments_per_s: tshark following the same
// pcap (tshark -q -z follow,tcp,raw,0), 0 when it does not run or its
// streams differ. Floor after each regeneration: the session's Ethernet log
// read whole, its frames' Ethernet, IPv4 and TCP headers read by hand, and
// the connection's data segments written as index records and payloads to
// two plain buffered files (floor_segments_per_s, ratio_to_floor).
#include "kydialogrunner.h"
#include "kyethernetsource.h"
#include "kyglobalimporterfactory.h"
#include "kyproject.h"
#include "kysession.h"
#include "kysourcefactory.h"

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtWidgets/QDialog>

// Named, so that the sections of this file keep their helpers apart.
namespace TcpSpyBench {

constexpr int DataSegments = 200000;
const QHostAddress Client(QStringLiteral("10.0.0.1"));
const QHostAddress Server(QStringLiteral("10.0.0.2"));
constexpr quint16 ClientPort = 40000;
constexpr quint16 ServerPort = 502;
constexpr quint32 ClientIsn = 0xFFF00000u; // wraps after the first MB
constexpr quint32 ServerIsn = 0x12345678u;

// Byte k of a direction's stream: a lost, doubled or reordered byte shows.
char streamByte(bool fromServer, qint64 k)
{
    return char((k * 31 + (k >> 9) + (fromServer ? 101 : 0)) & 0xff);
}

// The pcap (Ethernet, microsecond stamps) and the two streams it carries.
struct Capture
{
    QByteArray clientToServer;
    QByteArray serverToClient;
};

void put16(QByteArray& b, int at, quint16 v)
{
    qToBigEndian(v, b.data() + at);
}

void put32(QByteArray& b, int at, quint32 v)
{
    qToBigEndian(v, b.data() + at);
}

QByteArray segmentFrame(bool fromServer, quint32 seq, quint32 ack, quint8 flags, const QByteArray& payload, int id)
{
    QByteArray f(14 + 20 + 20 + payload.size(), '\0');
    const QByteArray macs = fromServer ? QByteArray::fromHex("020000000001020000000002")
                                       : QByteArray::fromHex("020000000002020000000001");
    std::memcpy(f.data(), macs.constData(), 12);
    put16(f, 12, 0x0800);
    f[14] = char(0x45);
    put16(f, 16, quint16(40 + payload.size()));
    put16(f, 18, quint16(id));
    put16(f, 20, 0x4000);
    f[22] = char(64);
    f[23] = char(6);
    put32(f, 26, (fromServer ? Server : Client).toIPv4Address());
    put32(f, 30, (fromServer ? Client : Server).toIPv4Address());
    put16(f, 34, fromServer ? ServerPort : ClientPort);
    put16(f, 36, fromServer ? ClientPort : ServerPort);
    put32(f, 38, seq);
    put32(f, 42, ack);
    f[46] = char(5 << 4);
    f[47] = char(flags);
    put16(f, 48, 0xffff);
    std::memcpy(f.data() + 54, payload.constData(), size_t(payload.size()));
    return f;
}

bool writeCapture(const QString& path, Capture& capture)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream s(&file);
    s.setByteOrder(QDataStream::LittleEndian);
    s << quint32(0xa1b2c3d4) << quint16(2) << quint16(4) << qint32(0) << quint32(0) << quint32(65535) << quint32(1);
    int frames = 0;
    const auto write = [&](const QByteArray& frame) {
        const qint64 us = qint64(frames++) * 10;
        s << quint32(1700000000 + us / 1000000) << quint32(us % 1000000) << quint32(frame.size())
          << quint32(frame.size());
        s.writeRawData(frame.constData(), frame.size());
    };
    enum : quint8 { Fin = 0x01, Syn = 0x02, Psh = 0x08, Ack = 0x10 };
    quint32 clientSeq = ClientIsn;
    quint32 serverSeq = ServerIsn;
    write(segmentFrame(false, clientSeq++, 0, Syn, {}, frames));
    write(segmentFrame(true, serverSeq++, clientSeq, Syn | Ack, {}, frames));
    write(segmentFrame(false, clientSeq, serverSeq, Ack, {}, frames));
    capture.clientToServer.clear();
    capture.serverToClient.clear();
    for (int i = 0; i < DataSegments; ++i) {
        const bool fromServer = i % 4 == 3;
        QByteArray& stream = fromServer ? capture.serverToClient : capture.clientToServer;
        const int size = 32 + (i * 53) % 480;
        QByteArray payload(size, Qt::Uninitialized);
        for (int j = 0; j < size; ++j)
            payload[j] = streamByte(fromServer, stream.size() + j);
        stream += payload;
        quint32& seq = fromServer ? serverSeq : clientSeq;
        write(segmentFrame(fromServer, seq, fromServer ? clientSeq : serverSeq, Psh | Ack, payload, frames));
        seq += quint32(size);
    }
    write(segmentFrame(false, clientSeq++, serverSeq, Fin | Ack, {}, frames));
    write(segmentFrame(true, serverSeq++, clientSeq, Fin | Ack, {}, frames));
    write(segmentFrame(false, clientSeq, serverSeq, Ack, {}, frames));
    return s.status() == QDataStream::Ok && file.flush();
}

KyGlobalImporter* pcapImporter()
{
    KySourceFactory::instance()->loadPlugins();
    for (const KyReference<KyGlobalImporter>& i : KyGlobalImporterFactory::instance()->getImporterList()) {
        if (i->getObjectText() == QLatin1String("PCAP"))
            return i.data();
    }
    return nullptr;
}

KyLogDataFile* logFileOf(KySession* session, const KySource* source)
{
    for (const KyReference<KyLogDataFile>& file : session->getLogDataFileList()) {
        if (file->getSource().data() == source)
            return file.data();
    }
    return nullptr;
}

// Whether the data records of file, joined per direction, are the streams.
bool logHoldsStreams(KyTCPSocketSource* source, KyLogDataFile* file, const Capture& capture)
{
    const KyReference<KyDataSourceIterator> it = file ? source->startIterate(file) : KyReference<KyDataSourceIterator>();
    if (!it)
        return false;
    QByteArray toServer;
    QByteArray toClient;
    while (const KyReference<KyData> data = it->nextData()) {
        const auto* tcp = static_cast<const KyTCPData*>(data.data());
        if (tcp->getFlags() & KyTCPData::Message)
            continue;
        if (tcp->getFlags() & KyTCPData::Received)
            toClient += tcp->getPayload();
        else if (tcp->getFlags() & KyTCPData::Transmitted)
            toServer += tcp->getPayload();
    }
    return toServer == capture.clientToServer && toClient == capture.serverToClient;
}

// The floor of the regeneration (see above): the data segments written, -1
// when the log does not read.
qint64 plainRegenerate(const QString& logPath, const QString& recordPath)
{
    QFile index(logPath);
    QFile data(logPath + QStringLiteral(".data"));
    QFile outIndex(recordPath);
    QFile outData(recordPath + QStringLiteral(".data"));
    if (!index.open(QIODevice::ReadOnly) || !data.open(QIODevice::ReadOnly)
        || !outIndex.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !outData.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    const QByteArray records = benchLogRecords(index);
    const QByteArray bytes = data.readAll();
    const auto* r = reinterpret_cast<const uchar*>(records.constData());
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    const quint32 server = Server.toIPv4Address();
    qint64 segments = 0;
    qint64 offset = 0;
    for (qint64 at = 0; at + 44 <= records.size(); at += 44) {
        const qint64 time = qFromBigEndian<qint64>(r + at);
        const qint32 length = qFromBigEndian<qint32>(r + at + 16);
        const qint64 where = qFromBigEndian<qint64>(r + at + 24) + 4;
        if (length < 54 || where < 0 || where + length > bytes.size())
            continue;
        const uchar* f = b + where;
        if (qFromBigEndian<quint16>(f + 12) != 0x0800 || f[23] != 6)
            continue;
        const int ipHeader = (f[14] & 0xf) * 4;
        const int total = qFromBigEndian<quint16>(f + 16);
        const uchar* tcp = f + 14 + ipHeader;
        const int tcpHeader = (tcp[12] >> 4) * 4;
        const int payload = total - ipHeader - tcpHeader;
        const quint32 source = qFromBigEndian<quint32>(f + 26);
        const quint16 sourcePort = qFromBigEndian<quint16>(tcp);
        const quint16 destinationPort = qFromBigEndian<quint16>(tcp + 2);
        if (payload <= 0 || (sourcePort != ServerPort && destinationPort != ServerPort))
            continue;
        char record[36] = {};
        qToBigEndian<qint64>(time, record);
        qToBigEndian<quint32>(source == server ? 1 : 2, record + 8);
        qToBigEndian<qint32>(payload, record + 16);
        qToBigEndian<qint64>(offset, record + 20);
        outIndex.write(record, sizeof record);
        outData.write(reinterpret_cast<const char*>(tcp + tcpHeader), payload);
        offset += payload;
        ++segments;
    }
    outIndex.close();
    outData.close();
    outIndex.remove();
    outData.remove();
    return segments;
}

// tshark following stream 0 of the pcap: data segments per second, 0 when
// it fails or its streams differ from the capture's. In its raw output the
// lines of the second node (the server: the client's SYN comes first) are
// indented by a tab.
double tsharkRate(const QString& path, const Capture& capture)
{
    QProcess tshark;
    QElapsedTimer t;
    t.start();
    tshark.start(QStringLiteral("tshark"), {QStringLiteral("-q"), QStringLiteral("-r"), path, QStringLiteral("-z"),
                                           QStringLiteral("follow,tcp,raw,0")});
    if (!tshark.waitForStarted(10000) || !tshark.waitForFinished(600000) || tshark.exitCode() != 0)
        return 0;
    const double s = t.nsecsElapsed() / 1e9;
    QByteArray toServer;
    QByteArray toClient;
    const QList<QByteArray> lines = tshark.readAllStandardOutput().split('\n');
    bool inBody = false;
    for (const QByteArray& line : lines) {
        if (line.startsWith("====")) {
            inBody = false;
            continue;
        }
        if (line.startsWith("Node 1:")) {
            inBody = true;
            continue;
        }
        if (!inBody || line.trimmed().isEmpty())
            continue;
        if (line.startsWith('\t'))
            toClient += QByteArray::fromHex(line.trimmed());
        else
            toServer += QByteArray::fromHex(line.trimmed());
    }
    const bool same = toServer == capture.clientToServer && toClient == capture.serverToClient;
    return same && s > 0 ? DataSegments / s : 0;
}

void BM_TcpSpyRegenerate(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString pcap = dir.filePath(QStringLiteral("connection.pcap"));
    Capture capture;
    KyGlobalImporter* importer = pcapImporter();
    if (!importer) {
        state.SkipWithError("ethernet_source not found in plugins/source");
        return;
    }
    if (!writeCapture(pcap, capture)) {
        state.SkipWithError("cannot write the pcap file");
        return;
    }
    const KyDialogRunner::Handler previous =
        KyDialogRunner::setHandler([](QDialog*) { return int(QDialog::Accepted); });
    KyReference<KyProject> project(new KyProject(QStringLiteral("bench"), dir.filePath(QStringLiteral("project"))));
    importer->importSession(project.data(), pcap, nullptr, nullptr);
    const QList<KyReference<KySession>> sessions = project->getAllSessionList();
    KySession* session = sessions.isEmpty() ? nullptr : sessions.first().data();
    if (!session || !project->seekToPositionForSession(session, 0)) {
        KyDialogRunner::setHandler(previous);
        state.SkipWithError("the pcap was not imported into a session");
        return;
    }
    QCoreApplication::processEvents();
    KyReference<KyTCPSocketSource> spy(new KyTCPSocketSource(project.data()));
    spy->setObjectID(project->nextObjectID());
    spy->setSocketMode(2); // spies on the project's first Ethernet source
    spy->setDataMode(2);
    spy->setSpyToAddress(Server.toString());
    spy->setSocketPort(ServerPort);
    project->addDataSource(spy.data());

    double seconds = 0;
    double floorSeconds = 0;
    qint64 segments = 0;
    bool intact = spy->getEthernetSource() != nullptr;
    KyLogDataFile* ethernetLog = intact ? logFileOf(session, spy->getEthernetSource()) : nullptr;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        spy->regenerateSocketData();
        const double s = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(s);
        seconds += s;
        segments += DataSegments;
        intact = intact && logHoldsStreams(spy.data(), logFileOf(session, spy.data()), capture);
        qint64 plain = -1;
        floorSeconds += benchSecondsOf([&] {
            plain = ethernetLog ? plainRegenerate(ethernetLog->getPathAndFileName(),
                                                  dir.filePath(QStringLiteral("floor.tcp")))
                                : -1;
        });
        intact = intact && plain == DataSegments;
    }
    KyDialogRunner::setHandler(previous);
    const double rate = intact && seconds > 0 ? segments / seconds : 0;
    state.counters["segments_per_s"] = rate;
    benchReportFloor(state, "segments_per_s", rate, floorSeconds > 0 ? segments / floorSeconds : 0);
    state.counters["tshark_segments_per_s"] = tsharkRate(pcap, capture);
}

BENCHMARK(BM_TcpSpyRegenerate)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace TcpSpyBench

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
