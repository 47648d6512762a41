// Ethernet benchmarks: protocol decoding, layer-3 dispatch, PCAP export and
// import. Each part has its own section below.
#include <benchmark/benchmark.h>

// --- ethdecode ---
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
// --- end ethdecode ---

// --- ethpcap ---
// - BM_PcapImport: a classic pcap file of 200,000 128-byte frames imported
//   into a new session of a new project by the "PCAP" importer of the
//   ethernet_source plug-in (loaded from plugins/source), its progress
//   dialog answered at once. Counter frames_per_s.
#include "benchqtmain.h"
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

namespace {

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

} // namespace

// --- end ethpcap ---

// The import needs a QApplication (its progress dialog is a widget).
int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
