// Ethernet benchmarks: protocol decoding, layer-3 dispatch, PCAP export and
// import. Each part has its own section below.
#include "benchqtmain.h"
#include "benchsilentdialogs.h"
#include <benchmark/benchmark.h>

// --- Protocol decoding -----------------------------------------------------
// BM_EthernetDecode: the root decoder over a mix of frames as a trace shows
// them, each decoded with its text lines (3 TCP ACKs of 60 bytes, 2 UDP
// datagrams, an unpadded ARP request, 2 full-size 1514-byte TCP segments with
// the timestamp option); frames_per_s. BM_EthernetDecodeKeyedValues: the same
// mix decoded as the layer-3 dispatch does, reading addresses, ports and
// sequence numbers and no lines.
#include "kyetherparser.h"
#include "kyprotocolinfo.h"

#include <QtCore/QByteArray>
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

void BM_EthernetDecode(benchmark::State& state)
{
    const QVector<QByteArray> frames = frameMix();
    KyEtherParser* parser = KyEtherParser::instance();
    qint64 n = 0;
    qint64 lines = 0;
    for (auto _ : state) {
        for (const QByteArray& frame : frames) {
            std::unique_ptr<KyProtocolInfo> info(parser->parse(nullptr, frame, 0, frame.size()));
            lines += info->lines().size();
        }
        n += frames.size();
    }
    benchmark::DoNotOptimize(lines);
    state.counters["frames_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}

void BM_EthernetDecodeKeyedValues(benchmark::State& state)
{
    const QVector<QByteArray> frames = frameMix();
    KyEtherParser* parser = KyEtherParser::instance();
    qint64 n = 0;
    quint64 check = 0;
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
    benchmark::DoNotOptimize(check);
    state.counters["frames_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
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
// frames per run that found the queue full.
// BM_PcapExport: "Export to PCAP" of an "etg" log of 200,000 128-byte
// frames; beside it libpcap's pcap_dump of the same frames and tshark
// reading the exported file.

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

static void BM_L3Dispatch(benchmark::State& state)
{
    constexpr int Frames = 1000000;
    constexpr size_t KeptFrames = 4096;
    KyReference<EthCoreBench::BenchEthernetSource> source(new EthCoreBench::BenchEthernetSource);
    BenchL3Subscriber subscriber;
    QVector<QByteArray> bytes;
    for (int i = 0; i < 64; ++i)
        bytes << EthCoreBench::tcpAck(quint16(40000 + i), quint32(i) * 1460);
    double seconds = 0;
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
    }
    state.counters["frames_per_s"] = seconds > 0 ? delivered / seconds : 0;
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
    }
    state.counters["frames_per_s"] = seconds > 0 ? frames / seconds : 0;
    state.counters["pcap_dump_frames_per_s"] = EthCoreBench::pcapDumpRate(dir.filePath(QStringLiteral("dump.pcap")));
    state.counters["tshark_frames_per_s"] = EthCoreBench::tsharkRate(target);
    KyDialogProvider::setCurrent(previous);
}
BENCHMARK(BM_PcapExport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);


// --- pcap import -------------------------------------------------------------
// - BM_PcapImport: a classic pcap file of 200,000 128-byte frames imported
//   into a new session of a new project by the "PCAP" importer of the
//   ethernet_source plug-in (loaded from plugins/source), its progress
//   dialog answered at once. Counter frames_per_s.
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
    }
    KyDialogRunner::setHandler(previous);
    state.counters["frames_per_s"] = seconds > 0 ? frames / seconds : 0;
}
BENCHMARK(BM_PcapImport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace EthPcapBench


int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}

#include "bench_ethernet.moc"
