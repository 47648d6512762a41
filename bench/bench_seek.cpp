// Time positioning in a 10,000,000-record CAN packet log (about 330 MB,
// written once into a temporary folder and deleted at the end):
// - BM_Bisect: the time bisection alone on an open file, to a random time;
// - BM_SeekToPosition: a complete seek through the worker (file open,
//   bisection, data-cache fill) until the worker is idle again.
// Five repetitions each; the median is among the reported aggregates.
#include "benchqtmain.h"
#include <benchmark/benchmark.h>

#include "benchpacketsource.h"
#include "kygenericpacketdatasourcethread.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <memory>
#include <random>

namespace {

constexpr qint64 RecordCount = 10000000;
constexpr qint64 Step = 100; // us between records

struct Fixture
{
    QTemporaryDir dir;
    KyReference<BenchPacketSource> source;
    KyReference<KyLogDataFile> file;

    Fixture() : source(new BenchPacketSource)
    {
        file = source->newLogFile(dir.path(), 1);
        file->setSuffix(QStringLiteral("clg"));
        QFile f(file->getPathAndFileName());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QDataStream s(&f);
        s.setVersion(KyGenericPacketDataSourceThread::StreamVersion);
        s << qint64(BenchPacketSource::Magic) << QStringLiteral("bench CAN");
        QByteArray block;
        block.reserve(1 << 20);
        for (qint64 i = 0; i < RecordCount; ++i) {
            uchar r[33] = {};
            const qint64 t = i * Step;
            for (int b = 0; b < 8; ++b)
                r[b] = uchar(t >> (56 - 8 * b));
            r[22] = 0x01; // id 0x100
            r[24] = 8;
            block.append(reinterpret_cast<const char*>(r), 33);
            if (block.size() > (1 << 20) - 33) {
                f.write(block);
                block.clear();
            }
        }
        f.write(block);
    }
    ~Fixture()
    {
        source->waitForIdle();
        QFile::remove(file->getPathAndFileName());
    }
};

std::unique_ptr<Fixture> g_fixture;

Fixture& fixture()
{
    if (!g_fixture)
        g_fixture.reset(new Fixture);
    return *g_fixture;
}

// Offset behind the header: magic, text length, "bench CAN" in UTF-16.
constexpr qint64 HeaderSize = 8 + 4 + 2 * 9;

void BM_Bisect(benchmark::State& state)
{
    Fixture& fx = fixture();
    QFile f(fx.file->getPathAndFileName());
    f.open(QIODevice::ReadOnly);
    QDataStream s;
    KyGenericPacketDataSourceThread::attachStream(s, &f);
    qint64 magic;
    QString header;
    KyGenericPacketDataSourceThread::readHeader(s, magic, header);
    const qint64 h = f.pos();
    std::mt19937_64 rng(42);
    std::uniform_int_distribution<qint64> dist(0, RecordCount * Step);
    for (auto _ : state) {
        qint64 position = 0;
        const qint64 target = dist(rng);
        if (!KyGenericPacketDataSourceThread::bisect(fx.source.data(), s, h, 33, target, 0, {}, position))
            state.SkipWithError("bisection failed");
        benchmark::DoNotOptimize(position);
        if ((position - h) / 33 != target / Step)
            state.SkipWithError("wrong record");
    }
}

void BM_SeekToPosition(benchmark::State& state)
{
    Fixture& fx = fixture();
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<qint64> dist(1, RecordCount * Step);
    for (auto _ : state) {
        const qint64 target = dist(rng);
        fx.source->seekToPosition(fx.file.data(), target);
        fx.source->waitForIdle();
        if ((fx.source->getSeekStartPositionInFile() - HeaderSize) / 33 != target / Step)
            state.SkipWithError("wrong record");
    }
}

} // namespace

BENCHMARK(BM_Bisect)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SeekToPosition)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv, [] { g_fixture.reset(); });
}
