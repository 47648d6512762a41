// Lidar point clouds.
//
// BM_HdlParse: VLP-16 data packets of a sensor at 600 rpm (40 hundredths of
// a degree per block, 75 packets a turn, strongest return) through the HDL
// parser's live entry; packets_per_s is what one thread parses (a VLP-16
// sends 754 a second), with the view's fetch of both arrays once per 300.
#include <benchmark/benchmark.h>

#include "kylidarhdlparser.h"
#include "kyreference.h"

#include <QtCore/QtEndian>

#include <random>

namespace {

QVector<QByteArray> vlp16Turns(int turns)
{
    std::mt19937 rng(79);
    QVector<QByteArray> packets;
    int angle = 0;
    for (int p = 0; p < 75 * turns; ++p) {
        QByteArray pkt(KyLiDARHDLParser::HDL_PACKET_SIZE, '\0');
        for (int b = 0; b < 12; ++b) {
            char* blk = pkt.data() + 100 * b;
            qToLittleEndian<quint16>(0xEEFF, blk);
            qToLittleEndian<quint16>(quint16(angle), blk + 2);
            angle = (angle + 40) % 36000;
            for (int k = 0; k < 32; ++k) {
                qToLittleEndian<quint16>(quint16(200 + rng() % 20000), blk + 4 + 3 * k);
                blk[6 + 3 * k] = char(rng() % 256);
            }
        }
        qToLittleEndian<quint16>(0x2237, pkt.data() + 1204);
        packets.append(pkt);
    }
    return packets;
}

void BM_HdlParse(benchmark::State& state)
{
    const QVector<QByteArray> packets = vlp16Turns(4);
    KyReference<KyLiDARHDLParser> parser(new KyLiDARHDLParser(1200));
    qint64 n = 0;
    for (auto _ : state) {
        for (const QByteArray& p : packets)
            parser->processData(p);
        // The view takes the arrays once per tick (every 188 packets at 754
        // a second; here every 300) and drops them after the upload, as the
        // presenter's upload does.
        QVector<float> pos, col;
        parser->getPositionAndColorArray(pos, col);
        benchmark::DoNotOptimize(pos.constData()[0] + col.constData()[0]);
        n += packets.size();
    }
    state.counters["packets_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HdlParse)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
