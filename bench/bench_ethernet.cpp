// Ethernet benchmarks: protocol decoding, layer-3 dispatch, PCAP export and
// import. Each part has its own section below. Every benchmark measures its
// floor, the same work done by hand, in the same run (floor_frames_per_s,
// ratio_to_floor); each section says what its floor does.
#include "benchfloor.h"
#include "benchqtmain.h"
#include "benchsilentdialogs.h"
#include <benchmark/benchmark.h>

// --- Protocol decoding -----------------------------------------------------
// BM_EthernetDecode: the root decoder over a mix of frames as a trace shows
// them, each decoded with its text lines (3 TCP ACKs of 60 bytes, 2 UDP
// datagrams, an unpadded ARP request, 2 full-size 1514-byte TCP segments with
// the timestamp option); frames_per_s. BM_EthernetDecodeKeyedValues: the same
// mix decoded as the layer-3 dispatch does, reading addresses, ports and
// sequence numbers and no lines. Floors after each loop, on the same mix: the
// headers read by hand with qFromBigEndian, for BM_EthernetDecode with one
// text line per header field ("name: value") made as it goes.
#include "kyetherparser.h"
#include "kyprotocolinfo.h"

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtCore/QtEndian>

#include <memory>

namespace {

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

QByteArray ethernetFrame(quint16 type, const QByteArray& payload)
{
    QByteArray frame = QByteArray::fromHex("020000000001001a2b3c4d5e") + be16(type) + payload;
    if (frame.size() < 60)
        frame.append(QByteArray(60 - frame.size(), '\0'));
    return frame;
}

QByteArray ipv4Packet(quint8 protocol, const QByteArray& payload)
{
    return QByteArray::fromHex("4500") + be16(quint16(20 + payload.size())) + QByteArray::fromHex("1234400040")
           + char(protocol) + QByteArray::fromHex("beef0a0000010a000002") + payload;
}

QByteArray tcpSegment(quint8 flags, quint32 seq, const QByteArray& options, int payloadSize)
{
    return be16(1025) + be16(80) + be32(seq) + be32(seq + 7) + char(((20 + options.size()) / 4) << 4) + char(flags)
           + be16(501) + be16(0x1111) + be16(0) + options + QByteArray(payloadSize, 'p');
}

QVector<QByteArray> frameMix()
{
    const QByteArray timestamps = QByteArray::fromHex("0101080a0000000100000002");
    const QByteArray ack = ethernetFrame(0x0800, ipv4Packet(6, tcpSegment(0x10, 1000, {}, 0)));
    const QByteArray full = ethernetFrame(0x0800, ipv4Packet(6, tcpSegment(0x18, 2000, timestamps, 1448)));
    const QByteArray udp = ethernetFrame(
        0x0800, ipv4Packet(17, be16(5000) + be16(6000) + be16(8 + 72) + be16(0xabcd) + QByteArray(72, 'u')));
    const QByteArray arp = QByteArray::fromHex("ffffffffffff001a2b3c4d5e0806000108000604000100"
                                               "1a2b3c4d5e0a0000010000000000000a000002");
    return {ack, udp, full, ack, arp, udp, full, ack};
}

// Up to ten lines of 16 bytes in hex and as characters, "..." after them.
void hexLines(const uchar* p, int size, QStringList& lines)
{
    static const char digits[] = "0123456789abcdef";
    for (int at = 0; at < size; at += 16) {
        if (at == 160) {
            lines << QStringLiteral("...");
            return;
        }
        char line[72];
        memset(line, ' ', 48);
        const int n = qMin(16, size - at);
        for (int i = 0; i < n; ++i) {
            const uchar b = p[at + i];
            line[3 * i] = digits[b >> 4];
            line[3 * i + 1] = digits[b & 15];
            line[48 + i] = b >= 32 && b < 127 ? char(b) : '.';
        }
        lines << QString::fromLatin1(line, 48 + n);
    }
}

// One line formatted by snprintf.
template <typename... Args>
QString line(const char* format, Args... args)
{
    char text[160];
    const int n = snprintf(text, sizeof text, format, args...);
    return QString::fromLatin1(text, qBound(0, n, int(sizeof text) - 1));
}

#define KY_MAC "%02x:%02x:%02x:%02x:%02x:%02x"
#define KY_MAC_OF(m) m[0], m[1], m[2], m[3], m[4], m[5]
#define KY_IP "%u.%u.%u.%u"
#define KY_IP_OF(a) a[0], a[1], a[2], a[3]

// The floor's decode: Ethernet, IPv4 or ARP, TCP or UDP headers read by
// hand; with lines, a summary line per layer (snprintf) and the payload in
// hex as a trace shows them. A sum of the keyed values.
quint64 plainDecode(const QByteArray& frame, QStringList* lines)
{
    const auto* p = reinterpret_cast<const uchar*>(frame.constData());
    const int size = frame.size();
    if (size < 14)
        return 0;
    const quint16 type = qFromBigEndian<quint16>(p + 12);
    if (lines)
        *lines << line("SRC " KY_MAC " DST " KY_MAC, KY_MAC_OF((p + 6)), KY_MAC_OF(p));
    if (type == 0x0806 && size >= 42) {
        const uchar* a = p + 14;
        if (lines) {
            *lines << line("HRD:%u PRO:%u HLN:%u PLN:%u OP:%u", qFromBigEndian<quint16>(a),
                           qFromBigEndian<quint16>(a + 2), a[4], a[5], qFromBigEndian<quint16>(a + 6))
                   << line("Request: who-has " KY_IP " tell " KY_IP, KY_IP_OF((a + 24)), KY_IP_OF((a + 14)));
        }
        return qFromBigEndian<quint32>(a + 14) + qFromBigEndian<quint32>(a + 24);
    }
    if (type != 0x0800 || size < 34)
        return 0;
    const uchar* ip = p + 14;
    const int ipHeader = (ip[0] & 0xf) * 4;
    const quint16 total = qFromBigEndian<quint16>(ip + 2);
    const quint32 source = qFromBigEndian<quint32>(ip + 12);
    const quint32 destination = qFromBigEndian<quint32>(ip + 16);
    if (lines) {
        *lines << line("DSCP:%04x ECN:%u ID:%x TTL:%u CRC:%x TLEN:%u", ip[1] >> 2, ip[1] & 3,
                       qFromBigEndian<quint16>(ip + 4), ip[8], qFromBigEndian<quint16>(ip + 10), total);
    }
    const uchar* t = ip + ipHeader;
    if (t + 8 > p + size)
        return source + destination;
    const quint16 sourcePort = qFromBigEndian<quint16>(t);
    const quint16 destinationPort = qFromBigEndian<quint16>(t + 2);
    const uchar* end = qMin(ip + total, p + size);
    if (ip[9] == 17) {
        if (lines) {
            *lines << line("UDP " KY_IP ":%u > " KY_IP ":%u", KY_IP_OF((ip + 12)), sourcePort, KY_IP_OF((ip + 16)),
                           destinationPort)
                   << line(" CRC:%x LEN:%u", qFromBigEndian<quint16>(t + 6), qFromBigEndian<quint16>(t + 4));
            hexLines(t + 8, int(end - t - 8), *lines);
        }
        return source + destination + sourcePort + destinationPort;
    }
    if (ip[9] != 6 || t + 20 > p + size)
        return source + destination;
    const quint32 sequence = qFromBigEndian<quint32>(t + 4);
    const int tcpHeader = (t[12] >> 4) * 4;
    const int payload = total - ipHeader - tcpHeader;
    if (lines) {
        *lines << line("TCP " KY_IP ":%u > " KY_IP ":%u", KY_IP_OF((ip + 12)), sourcePort, KY_IP_OF((ip + 16)),
                       destinationPort)
               << line("Flags [%x] SEQ:%u ACK:%u WIN:%u LEN:%d", t[13], sequence, qFromBigEndian<quint32>(t + 8),
                       qFromBigEndian<quint16>(t + 14), payload);
        for (int at = 20; at + 1 < tcpHeader; ++at) {
            if (t[at] == 8 && t[at + 1] == 10 && at + 10 <= tcpHeader) {
                *lines << line(" OPT [TS val %u ecr %u]", qFromBigEndian<quint32>(t + at + 2),
                               qFromBigEndian<quint32>(t + at + 6));
                break;
            }
        }
        hexLines(t + tcpHeader, int(end - t - tcpHeader), *lines);
        if (end < p + size) {
            *lines << QStringLiteral("Trailing Ethernet data:");
            hexLines(end, int(p + size - end), *lines);
        }
    }
    return source + destination + sourcePort + destinationPort + sequence + quint64(payload);
}

#undef KY_MAC
#undef KY_MAC_OF
#undef KY_IP
#undef KY_IP_OF

// Frames per second of the floor's decode over the mix.
double plainDecodeRate(const QVector<QByteArray>& frames, bool withLines)
{
    quint64 check = 0;
    const double seconds = benchSecondsPerCall([&] {
        for (const QByteArray& frame : frames) {
            QStringList lines;
            check += plainDecode(frame, withLines ? &lines : nullptr) + quint64(lines.size());
        }
    });
    benchmark::DoNotOptimize(check);
    return frames.size() / seconds;
}

void BM_EthernetDecode(benchmark::State& state)
{
    const QVector<QByteArray> frames = frameMix();
    KyEtherParser* parser = KyEtherParser::instance();
    qint64 n = 0;
    qint64 lines = 0;
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        for (const QByteArray& frame : frames) {
            std::unique_ptr<KyProtocolInfo> info(parser->parse(nullptr, frame, 0, frame.size()));
            lines += info->lines().size();
        }
        n += frames.size();
    }
    const double rate = n / (wall.nsecsElapsed() / 1e9);
    benchmark::DoNotOptimize(lines);
    state.counters["frames_per_s"] = rate;
    benchReportFloor(state, "frames_per_s", rate, plainDecodeRate(frames, true));
}

void BM_EthernetDecodeKeyedValues(benchmark::State& state)
{
    const QVector<QByteArray> frames = frameMix();
    KyEtherParser* parser = KyEtherParser::instance();
    qint64 n = 0;
    quint64 check = 0;
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        for (const QByteArray& frame : frames) {
            std::unique_ptr<KyProtocolInfo> info(parser->parse(nullptr, frame, 0, frame.size()));
            const KyProtocolInfo* network = info->child;
            if (network && network->child) {
                const KyProtocolInfo* transport = network->child;
                check += network->uintValue(KyProtocolInfo::SourceAddress)
                         + network->uintValue(KyProtocolInfo::DestinationAddress)
                         + transport->uintValue(KyProtocolInfo::SourcePort)
                         + transport->uintValue(KyProtocolInfo::DestinationPort)
                         + transport->uintValue(KyProtocolInfo::SequenceNumber)
                         + transport->uintValue(KyProtocolInfo::PayloadLength);
            }
        }
        n += frames.size();
    }
    const double rate = n / (wall.nsecsElapsed() / 1e9);
    benchmark::DoNotOptimize(check);
    state.counters["frames_per_s"] = rate;
    benchReportFloor(state, "frames_per_s", rate, plainDecodeRate(frames, false));
}

} // namespace

BENCHMARK(BM_EthernetDecode);
BENCHMARK(BM_EthernetDecodeKeyedValues);

// --- Layer-3 dispatch and PCAP export --------------------------------------
// BM_L3Dispatch: a capture thread hands minimum-size TCP frames to an
// Ethernet source's dispatch thread as fast as it can (dropping what does
// not fit the queue, as a capture does) and keeps each for a while as the
// packet worker does; one subscriber reads addresses, ports and sequence
// numbers of each. frames_per_s counts the frames delivered, dropped the
// frames per run that found the queue full. Floor after each run: the same
// capture thread hands the same frames to a plain bounded queue (a mutex, a
// deque of 1,023, a condition variable) drained by a thread that reads the
// same fields from the bytes by hand.
// BM_PcapExport: "Export to PCAP" of an "etg" log of 200,000 128-byte
// frames; beside it libpcap's pcap_dump of the same frames and tshark
// reading the exported file. Floor after each export: both log files read
// whole, their records walked by hand and each frame given to pcap_dump.

#include "kydialogprovider.h"
#include "kyethernetframedata.h"
#include "kyethernetsource.h"
#include "kyethernetsourceprivate.h"
#include "kyexporter.h"
#include "kylogdatafile.h"
#include "kyprotocolinfo.h"

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <pcap/pcap.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Named, so that the sections of this file keep their helpers apart.
namespace EthCoreBench {

// An Ethernet source without a device: the base's log, export and dispatch.
class BenchEthernetSource : public KyEthernetSource
{
public:
    BenchEthernetSource() : KyEthernetSource(QStringLiteral("bench0"), QStringLiteral("bench"), 0) {}
    KyEthernetSourcePrivate* priv() const { return d; }
    void setDevice(int) override {}
    int getDevice() const override { return 0; }
    QStringList getDeviceList() const override { return {}; }

protected:
    ~BenchEthernetSource() override { shutdownSource(); }
    bool setupSourceForCapture() override { return false; }
    KyReference<KyData> captureFrame(int, KyTimerBase*, bool& error) override
    {
        error = false;
        return KyReference<KyData>();
    }
};

QByteArray be16(quint16 v)
{
    QByteArray b(2, 0);
    qToBigEndian(v, b.data());
    return b;
}

// A TCP ACK from 10.0.0.1:port to 10.0.0.2:80, padded to 60 bytes.
QByteArray tcpAck(quint16 port, quint32 sequence)
{
    QByteArray f = QByteArray::fromHex("020000000002020000000001") + be16(0x0800);
    f += QByteArray::fromHex("450000281234400040060000") + QByteArray::fromHex("0a0000010a000002");
    f += be16(port) + be16(80);
    QByteArray seq(4, 0);
    qToBigEndian(sequence, seq.data());
    f += seq + QByteArray(4, '\0') + QByteArray::fromHex("5010200000000000");
    f.append(QByteArray(60 - f.size(), '\0'));
    return f;
}

} // namespace EthCoreBench

// Reads what a TCP spy reads of each frame.
class BenchL3Subscriber : public QObject
{
    Q_OBJECT
public:
    std::atomic<qint64> frames{0};
    quint64 checksum = 0;

public slots:
    void processTCPData(KyEthernetFrameData*, KyProtocolInfo* info)
    {
        const KyProtocolInfo* ip = info->child;
        const KyProtocolInfo* tcp = ip->child;
        checksum += ip->uintValue(KyProtocolInfo::SourceAddress) + tcp->uintValue(KyProtocolInfo::SourcePort)
            + tcp->uintValue(KyProtocolInfo::SequenceNumber) + tcp->uintValue(KyProtocolInfo::PayloadLength);
        frames.fetch_add(1, std::memory_order_relaxed);
    }
};

namespace EthCoreBench {

constexpr int L3Frames = 1000000;
constexpr size_t KeptFrames = 4096;

// The floor of BM_L3Dispatch: the capture thread's frames through a plain
// bounded queue to a thread reading their fields by hand. Frames delivered
// per second.
double plainL3DispatchRate(const QVector<QByteArray>& bytes)
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<KyEthernetFrameData*> queue;
    bool done = false;
    qint64 delivered = 0;
    quint64 checksum = 0;
    QElapsedTimer t;
    t.start();
    std::thread consumer([&] {
        std::deque<KyEthernetFrameData*> taken;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return done || !queue.empty(); });
                if (queue.empty() && done)
                    return;
                taken.swap(queue);
            }
            for (KyEthernetFrameData* frame : taken) {
                const auto* p = reinterpret_cast<const uchar*>(frame->data().constData());
                checksum += qFromBigEndian<quint32>(p + 26) + qFromBigEndian<quint16>(p + 34)
                            + qFromBigEndian<quint32>(p + 38) + quint32(qFromBigEndian<quint16>(p + 16) - 40);
                ++delivered;
                frame->unref();
            }
            taken.clear();
        }
    });
    std::thread capture([&] {
        std::vector<KyReference<KyEthernetFrameData>> kept(KeptFrames);
        for (int i = 0; i < L3Frames; ++i) {
            KyReference<KyEthernetFrameData>& frame = kept[size_t(i) % KeptFrames];
            frame = new KyEthernetFrameData(bytes[i & 63], 60, i, i);
            std::lock_guard<std::mutex> lock(mutex);
            if (queue.size() < 1023) {
                frame->ref();
                queue.push_back(frame.data());
                if (queue.size() == 1)
                    wake.notify_one();
            }
        }
    });
    capture.join();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    wake.notify_one();
    consumer.join();
    benchmark::DoNotOptimize(checksum);
    return delivered / (t.nsecsElapsed() / 1e9);
}

} // namespace EthCoreBench

static void BM_L3Dispatch(benchmark::State& state)
{
    constexpr int Frames = EthCoreBench::L3Frames;
    constexpr size_t KeptFrames = EthCoreBench::KeptFrames;
    KyReference<EthCoreBench::BenchEthernetSource> source(new EthCoreBench::BenchEthernetSource);
    BenchL3Subscriber subscriber;
    QVector<QByteArray> bytes;
    for (int i = 0; i < 64; ++i)
        bytes << EthCoreBench::tcpAck(quint16(40000 + i), quint32(i) * 1460);
    double seconds = 0;
    double floorRates = 0;
    qint64 delivered = 0;
    qint64 fed = 0;
    for (auto _ : state) {
        source->subscribeForL3Data(0x0800, 6, &subscriber, "processTCPData(KyEthernetFrameData*,KyProtocolInfo*)");
        const qint64 before = subscriber.frames.load();
        QElapsedTimer t;
        t.start();
        std::thread capture([&] {
            KyEthernetSourcePrivate* d = source->priv();
            // The worker keeps each frame a while (ring buffer, recording)
            // and releases it on its own thread.
            std::vector<KyReference<KyEthernetFrameData>> kept(KeptFrames);
            for (int i = 0; i < Frames; ++i) {
                KyReference<KyEthernetFrameData>& frame = kept[size_t(i) % KeptFrames];
                frame = new KyEthernetFrameData(bytes[i & 63], 60, i, i);
                d->feedSubHandlerThread(frame.data());
            }
        });
        capture.join();
        // Delivers what is queued, then ends the thread.
        source->priv()->stopSubHandlerThread();
        const double s = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(s);
        seconds += s;
        delivered += subscriber.frames.load() - before;
        fed += Frames;
        floorRates += EthCoreBench::plainL3DispatchRate(bytes);
    }
    const double rate = seconds > 0 ? delivered / seconds : 0;
    state.counters["frames_per_s"] = rate;
    benchReportFloor(state, "frames_per_s", rate, floorRates / qMax<qint64>(1, state.iterations()));
    state.counters["dropped"] = double(fed - delivered) / qMax<qint64>(1, state.iterations());
    benchmark::DoNotOptimize(subscriber.checksum);
}
BENCHMARK(BM_L3Dispatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

namespace EthCoreBench {

constexpr int ExportFrames = 200000;
constexpr int ExportFrameSize = 128;

QByteArray exportFrame(int i)
{
    QByteArray b(ExportFrameSize, char(i));
    qToBigEndian<quint32>(quint32(i), b.data() + 60);
    return b;
}

// The log and its side file as the source records them; frame i at i * 10 us.
void writeEthernetLog(const QString& path)
{
    QFile index(path);
    QFile data(path + QStringLiteral(".data"));
    index.open(QIODevice::WriteOnly | QIODevice::Truncate);
    data.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QDataStream is(&index);
    QDataStream ds(&data);
    is.setVersion(12);
    ds.setVersion(12);
    is << qint64(KyEthernetSource::LogMagic) << QStringLiteral("Ethernet meta-data log file");
    ds << qint64(KyEthernetSource::DataMagic) << QStringLiteral("Ethernet packet data log file");
    for (int i = 0; i < ExportFrames; ++i) {
        KyReference<KyEthernetFrameData> frame(new KyEthernetFrameData(exportFrame(i), ExportFrameSize, i * 10LL, i * 10LL));
        frame->save(is, ds, 0);
    }
}

// libpcap's own writer on the same frames; frames per second.
double pcapDumpRate(const QString& target)
{
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* dumper = pcap_dump_open(dead, QFile::encodeName(target).constData());
    if (!dumper) {
        pcap_close(dead);
        return 0;
    }
    QVector<QByteArray> frames;
    for (int i = 0; i < ExportFrames; ++i)
        frames << exportFrame(i);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < ExportFrames; ++i) {
        pcap_pkthdr header{};
        header.ts.tv_sec = i / 100000;
        header.ts.tv_usec = (i % 100000) * 10;
        header.caplen = ExportFrameSize;
        header.len = ExportFrameSize;
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, reinterpret_cast<const u_char*>(frames[i].constData()));
    }
    pcap_dump_close(dumper);
    const double s = t.nsecsElapsed() / 1e9;
    pcap_close(dead);
    return s > 0 ? ExportFrames / s : 0;
}

// The floor of the export: the index and data files read whole, the index
// records walked by hand (time at 0, length at 16, data offset at 24), each
// frame (after its length) given to pcap_dump. Frames written, -1 on failure.
qint64 plainPcapExport(const QString& logPath, const QString& target)
{
    QFile index(logPath);
    QFile data(logPath + QStringLiteral(".data"));
    if (!index.open(QIODevice::ReadOnly) || !data.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray records = benchLogRecords(index);
    const QByteArray bytes = data.readAll();
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* dumper = pcap_dump_open(dead, QFile::encodeName(target).constData());
    if (!dumper) {
        pcap_close(dead);
        return -1;
    }
    const auto* p = reinterpret_cast<const uchar*>(records.constData());
    qint64 frames = 0;
    for (qint64 at = 0; at + 44 <= records.size(); at += 44) {
        const qint64 time = qFromBigEndian<qint64>(p + at);
        const qint32 length = qFromBigEndian<qint32>(p + at + 16);
        const qint64 offset = qFromBigEndian<qint64>(p + at + 24);
        if (length < 0 || offset < 0 || offset + 4 + length > bytes.size())
            break;
        pcap_pkthdr h{};
        h.ts.tv_sec = time_t(time / 1000000);
        h.ts.tv_usec = suseconds_t(time % 1000000);
        h.caplen = h.len = bpf_u_int32(length);
        pcap_dump(reinterpret_cast<u_char*>(dumper), &h,
                  reinterpret_cast<const u_char*>(bytes.constData() + offset + 4));
        ++frames;
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
    return frames;
}

// tshark reading (and dissecting) the file; frames per second, 0 when it
// does not run or reads another count.
double tsharkRate(const QString& path)
{
    QProcess tshark;
    QElapsedTimer t;
    t.start();
    tshark.start(QStringLiteral("tshark"),
                 {QStringLiteral("-r"), path, QStringLiteral("-T"), QStringLiteral("fields"), QStringLiteral("-e"),
                  QStringLiteral("frame.len")});
    if (!tshark.waitForStarted(10000) || !tshark.waitForFinished(600000) || tshark.exitCode() != 0)
        return 0;
    const double s = t.nsecsElapsed() / 1e9;
    const int lines = tshark.readAllStandardOutput().count('\n');
    return lines == ExportFrames && s > 0 ? ExportFrames / s : 0;
}

} // namespace EthCoreBench

static void BM_PcapExport(benchmark::State& state)
{
    QTemporaryDir dir;
    BenchSilentDialogs dialogs;
    KyDialogProvider* previous = KyDialogProvider::setCurrent(&dialogs);
    KyReference<EthCoreBench::BenchEthernetSource> source(new EthCoreBench::BenchEthernetSource);
    KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source.data(), 1));
    file->setObjectID(1);
    file->setProjectDirectory(dir.path());
    file->setSuffix(QStringLiteral("etg"));
    EthCoreBench::writeEthernetLog(file->getPathAndFileName());
    KyExporter* exporter = source->exporters().value(0).data();
    const QString target = dir.filePath(QStringLiteral("out.pcap"));
    const qint64 expectedSize = 24 + qint64(EthCoreBench::ExportFrames) * (16 + EthCoreBench::ExportFrameSize);
    double seconds = 0;
    double floorSeconds = 0;
    qint64 frames = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        exporter->exportLogFile(file.data(), target);
        const double s = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(s);
        seconds += s;
        frames += EthCoreBench::ExportFrames;
        if (QFileInfo(target).size() != expectedSize) {
            state.SkipWithError("the export has not the size of every frame");
            break;
        }
        qint64 plainFrames = 0;
        floorSeconds += benchSecondsOf([&] {
            plainFrames =
                EthCoreBench::plainPcapExport(file->getPathAndFileName(), dir.filePath(QStringLiteral("floor.pcap")));
        });
        if (plainFrames != EthCoreBench::ExportFrames) {
            state.SkipWithError("the floor did not export every frame");
            break;
        }
    }
    const double rate = seconds > 0 ? frames / seconds : 0;
    state.counters["frames_per_s"] = rate;
    benchReportFloor(state, "frames_per_s", rate, floorSeconds > 0 ? frames / floorSeconds : 0);
    state.counters["pcap_dump_frames_per_s"] = EthCoreBench::pcapDumpRate(dir.filePath(QStringLiteral("dump.pcap")));
    state.counters["tshark_frames_per_s"] = EthCoreBench::tsharkRate(target);
    KyDialogProvider::setCurrent(previous);
}
BENCHMARK(BM_PcapExport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);


// --- pcap import -------------------------------------------------------------
// - BM_PcapImport: a classic pcap file of 200,000 128-byte frames imported
//   into a new session of a new project by the "PCAP" importer of the
//   ethernet_source plug-in (loaded from plugins/source), its progress
//   dialog answered at once. Counter frames_per_s. Floor after each import:
//   the file read whole, its records walked by hand and each frame written
//   as an index record and a data record to two plain buffered files.
#include "kydialogrunner.h"
#include "kyglobalimporterfactory.h"
#include "kyproject.h"
#include "kysession.h"
#include "kysourcefactory.h"

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QDialog>

// Named, so that the sections of this file keep their helpers apart.
namespace EthPcapBench {

constexpr int PcapImportFrames = 200000;
constexpr int PcapImportFrameSize = 128;

// A classic pcap file (microsecond stamps, Ethernet): UDP-looking frames
// 10 µs apart.
bool writeImportPcap(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QDataStream s(&f);
    s.setByteOrder(QDataStream::LittleEndian);
    s << quint32(0xa1b2c3d4) << quint16(2) << quint16(4) << qint32(0) << quint32(0) << quint32(65535) << quint32(1);
    QByteArray frame(PcapImportFrameSize, '\0');
    frame[12] = '\x08';
    for (int i = 0; i < PcapImportFrames; ++i) {
        const qint64 us = qint64(i) * 10;
        s << quint32(1700000000 + us / 1000000) << quint32(us % 1000000) << quint32(PcapImportFrameSize)
          << quint32(PcapImportFrameSize);
        frame[20] = char(i);
        s.writeRawData(frame.constData(), frame.size());
    }
    return s.status() == QDataStream::Ok;
}

// The floor of the import; frames written, -1 on failure.
qint64 plainPcapImport(const QString& path, const QString& logPath)
{
    QFile in(path);
    QFile index(logPath);
    QFile data(logPath + QStringLiteral(".data"));
    if (!in.open(QIODevice::ReadOnly) || !index.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !data.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    const QByteArray all = in.readAll();
    const auto* p = reinterpret_cast<const uchar*>(all.constData());
    qint64 frames = 0;
    qint64 dataOffset = 0;
    char record[44] = {};
    char length[4];
    for (qint64 at = 24; at + 16 <= all.size();) {
        const quint32 seconds = qFromLittleEndian<quint32>(p + at);
        const quint32 micros = qFromLittleEndian<quint32>(p + at + 4);
        const quint32 captured = qFromLittleEndian<quint32>(p + at + 8);
        const quint32 original = qFromLittleEndian<quint32>(p + at + 12);
        if (captured > 65535 || at + 16 + captured > quint64(all.size()))
            break;
        qToBigEndian<qint64>(qint64(seconds) * 1000000 + micros, record);
        qToBigEndian<qint32>(qint32(captured), record + 16);
        qToBigEndian<qint32>(qint32(original), record + 20);
        qToBigEndian<qint64>(dataOffset, record + 24);
        index.write(record, sizeof record);
        qToBigEndian<qint32>(qint32(captured), length);
        data.write(length, 4);
        data.write(all.constData() + at + 16, captured);
        dataOffset += 4 + captured;
        at += 16 + captured;
        ++frames;
    }
    return frames;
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

void BM_PcapImport(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frames.pcap"));
    KyGlobalImporter* importer = pcapImporter();
    if (!importer) {
        state.SkipWithError("ethernet_source not found in plugins/source");
        return;
    }
    if (!writeImportPcap(path)) {
        state.SkipWithError("cannot write the pcap file");
        return;
    }
    const KyDialogRunner::Handler previous =
        KyDialogRunner::setHandler([](QDialog*) { return int(QDialog::Accepted); });
    double seconds = 0;
    double floorSeconds = 0;
    qint64 frames = 0;
    int run = 0;
    for (auto _ : state) {
        KyReference<KyProject> project(
            new KyProject(QStringLiteral("bench"), dir.filePath(QStringLiteral("p%1").arg(run++))));
        QElapsedTimer t;
        t.start();
        importer->importSession(project.data(), path, nullptr, nullptr);
        seconds += t.nsecsElapsed() / 1e9;
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        const auto sessions = project->getAllSessionList();
        if (sessions.isEmpty()) {
            state.SkipWithError("nothing imported");
            break;
        }
        frames += PcapImportFrames;
        qint64 plainFrames = 0;
        floorSeconds +=
            benchSecondsOf([&] { plainFrames = plainPcapImport(path, dir.filePath(QStringLiteral("floor.etg"))); });
        if (plainFrames != PcapImportFrames) {
            state.SkipWithError("the floor did not import every frame");
            break;
        }
    }
    KyDialogRunner::setHandler(previous);
    const double rate = seconds > 0 ? frames / seconds : 0;
    state.counters["frames_per_s"] = rate;
    benchReportFloor(state, "frames_per_s", rate, floorSeconds > 0 ? frames / floorSeconds : 0);
}
BENCHMARK(BM_PcapImport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace EthPcapBench


int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}

#include "bench_ethernet.moc"
