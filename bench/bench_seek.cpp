// Time positioning in a 10,000,000-record CAN packet log (about 330 MB,
// written once into a temporary folder and deleted at the end):
// - BM_Bisect: the time bisection alone on an open file, to a random time;
// - BM_SeekToPosition: a complete seek through the worker (file open,
//   bisection, data-cache fill) until the worker is idle again.
// Five repetitions each; the median is among the reported aggregates.
// Counters us_per_bisect and us_per_seek (wall clock), and their floors
// after each loop (floor_us_per_bisect, floor_us_per_seek; ratio_to_floor):
// a plain binary search over the fixed-size records with pread of each
// probe's time on a file opened once; for the seek the file opened, that
// search, and the records of the worker's data cache (4,000) read in one
// piece and made into frames.
#include "benchfloor.h"
#include "benchqtmain.h"
#include <benchmark/benchmark.h>

#include "benchpacketsource.h"
#include "kycanframedata.h"
#include "kygenericpacketdatasourcethread.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <QtCore/QElapsedTimer>
#include <QtCore/QtEndian>

#include <memory>
#include <random>

#include <fcntl.h>
#include <unistd.h>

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

// The floor's search: the offset of the first record at or after target.
qint64 plainBisect(int fd, qint64 target)
{
    qint64 low = 0;
    qint64 high = RecordCount;
    while (low < high) {
        const qint64 mid = (low + high) / 2;
        uchar time[8];
        if (::pread(fd, time, 8, off_t(HeaderSize + mid * 33)) != 8)
            return -1;
        if (qFromBigEndian<qint64>(time) < target)
            low = mid + 1;
        else
            high = mid;
    }
    return HeaderSize + low * 33;
}

// The floor's seek: open, search, read and make the cache's frames.
qint64 plainSeek(const QString& path, qint64 target)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return -1;
    const qint64 at = plainBisect(fd, target);
    constexpr int Cached = 4000;
    QByteArray block(Cached * 33, Qt::Uninitialized);
    const ssize_t n = at < 0 ? -1 : ::pread(fd, block.data(), size_t(block.size()), off_t(at));
    ::close(fd);
    const auto* p = reinterpret_cast<const uchar*>(block.constData());
    std::vector<KyReference<KyCANFrameData>> frames;
    frames.reserve(Cached);
    for (ssize_t r = 0; r + 33 <= n; r += 33) {
        const qint64 time = qFromBigEndian<qint64>(p + r);
        frames.emplace_back(new KyCANFrameData(qFromBigEndian<quint32>(p + r + 20), p + r + 25,
                                               qMin<uint>(p[r + 24], 8), qFromBigEndian<quint32>(p + r + 16),
                                               qFromBigEndian<qint64>(p + r + 8), time));
    }
    return at;
}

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
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        qint64 position = 0;
        const qint64 target = dist(rng);
        if (!KyGenericPacketDataSourceThread::bisect(fx.source.data(), s, h, 33, target, 0, {}, position))
            state.SkipWithError("bisection failed");
        benchmark::DoNotOptimize(position);
        if ((position - h) / 33 != target / Step)
            state.SkipWithError("wrong record");
    }
    const double us = wall.nsecsElapsed() / 1e3 / double(state.iterations());
    const int fd = ::open(QFile::encodeName(fx.file->getPathAndFileName()).constData(), O_RDONLY);
    const double floorSeconds = benchSecondsPerCall([&] { benchmark::DoNotOptimize(plainBisect(fd, dist(rng))); });
    ::close(fd);
    state.counters["us_per_bisect"] = us;
    benchReportFloor(state, "us_per_bisect", us, 1e6 * floorSeconds);
}

void BM_SeekToPosition(benchmark::State& state)
{
    Fixture& fx = fixture();
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<qint64> dist(1, RecordCount * Step);
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        const qint64 target = dist(rng);
        fx.source->seekToPosition(fx.file.data(), target);
        fx.source->waitForIdle();
        if ((fx.source->getSeekStartPositionInFile() - HeaderSize) / 33 != target / Step)
            state.SkipWithError("wrong record");
    }
    const double us = wall.nsecsElapsed() / 1e3 / double(state.iterations());
    const QString path = fx.file->getPathAndFileName();
    const double floorSeconds = benchSecondsPerCall([&] { benchmark::DoNotOptimize(plainSeek(path, dist(rng))); });
    state.counters["us_per_seek"] = us;
    benchReportFloor(state, "us_per_seek", us, 1e6 * floorSeconds);
}

} // namespace

BENCHMARK(BM_Bisect)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SeekToPosition)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv, [] { g_fixture.reset(); });
}
