// Gzip input: KyGZIODevice reading a gzip-compressed trace log of about
// 100 MB (compressed) from a file, against a plain zlib inflate loop over the
// same file with the same 16 KiB buffers, in one run. Reports MB/s of
// inflated output (wall clock); BM_GzipDeviceRead runs that loop after each
// read as its floor (floor_MB_per_s_output, ratio_to_floor).
//
// The log is made once (deflate level 6, ASC-like text lines) and kept in the
// temporary directory as ky_bench_trace_100MB.log.gz for later runs.
#include <benchmark/benchmark.h>

#include "benchfloor.h"
#include "kygziodevice.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <zlib.h>

#include <cstdio>
#include <vector>

namespace {

constexpr qint64 kCompressedTarget = 100LL * 1000 * 1000;
constexpr int kBlock = 16384;

QString logPath()
{
    return QDir::tempPath() + QStringLiteral("/ky_bench_trace_100MB.log.gz");
}

// One ASC-like trace line with pseudo-random time, identifier and payload.
int traceLine(char* out, quint64& seed, qint64 timeInUs)
{
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    const unsigned id = unsigned(seed >> 40) & 0x7ff;
    const unsigned b = unsigned(seed >> 8);
    return std::snprintf(out, 128, "%11.6f 1  %03X             Rx   d 8 %02X %02X %02X %02X %02X %02X %02X %02X\n",
                         double(timeInUs) / 1e6, id, b & 0xff, (b >> 8) & 0xff, (b >> 16) & 0xff, id & 0xff,
                         unsigned(seed >> 16) & 0xff, 0u, (b >> 3) & 0x0f, unsigned(seed >> 56));
}

bool makeLog(const QString& path)
{
    const QString partial = path + QStringLiteral(".part");
    gzFile gz = gzopen(QFile::encodeName(partial).constData(), "wb6");
    if (!gz)
        return false;
    gzbuffer(gz, 1 << 20);
    quint64 seed = 12345;
    qint64 time = 0;
    std::vector<char> chunk(1 << 20);
    while (QFileInfo(partial).size() < kCompressedTarget) {
        size_t used = 0;
        while (used + 128 < chunk.size()) {
            time += 137 + qint64(seed >> 60);
            used += size_t(traceLine(chunk.data() + used, seed, time));
        }
        if (gzwrite(gz, chunk.data(), unsigned(used)) != int(used)) {
            gzclose(gz);
            return false;
        }
        gzflush(gz, Z_NO_FLUSH);
    }
    if (gzclose(gz) != Z_OK)
        return false;
    QFile::remove(path);
    return QFile::rename(partial, path);
}

bool ensureLog()
{
    static const bool ok = QFileInfo(logPath()).size() >= kCompressedTarget || makeLog(logPath());
    return ok;
}

void setCounters(benchmark::State& state, qint64 bytes, double seconds, qint64 compressed)
{
    state.counters["MB_per_s_output"] = double(bytes) / 1e6 / seconds;
    state.counters["compressed_MB"] = double(compressed) / 1e6;
    state.counters["inflated_MB"] = double(bytes) / 1e6 / double(state.iterations());
}

// The plain zlib inflate loop over the log; the bytes inflated, -1 on an
// inflate error.
qint64 plainInflate()
{
    std::vector<unsigned char> in(kBlock);
    std::vector<unsigned char> out(kBlock);
    qint64 total = 0;
    QFile file(logPath());
    file.open(QIODevice::ReadOnly);
    z_stream s{};
    inflateInit2(&s, 15 + 32);
    int ret = Z_OK;
    while (ret != Z_STREAM_END) {
        const qint64 n = file.read(reinterpret_cast<char*>(in.data()), kBlock);
        if (n <= 0)
            break;
        s.next_in = in.data();
        s.avail_in = uInt(n);
        do {
            s.next_out = out.data();
            s.avail_out = kBlock;
            ret = inflate(&s, Z_NO_FLUSH);
            total += kBlock - s.avail_out;
            benchmark::DoNotOptimize(out.data());
        } while (s.avail_out == 0 && ret == Z_OK);
    }
    inflateEnd(&s);
    return ret == Z_STREAM_END ? total : -1;
}

void BM_GzipDeviceRead(benchmark::State& state)
{
    if (!ensureLog()) {
        state.SkipWithError("cannot make the compressed log");
        return;
    }
    std::vector<char> buffer(kBlock);
    qint64 total = 0;
    qint64 floorTotal = 0;
    double seconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        seconds += benchSecondsOf([&] {
            QFile file(logPath());
            file.open(QIODevice::ReadOnly);
            KyGZIODevice device(&file);
            for (;;) {
                const qint64 n = device.read(buffer.data(), kBlock);
                if (n <= 0)
                    break;
                total += n;
            }
            if (device.hasError())
                state.SkipWithError("read error");
        });
        floorSeconds += benchSecondsOf([&] { floorTotal += plainInflate(); });
    }
    setCounters(state, total, seconds, QFileInfo(logPath()).size());
    benchReportFloor(state, "MB_per_s_output", double(total) / 1e6 / seconds, double(floorTotal) / 1e6 / floorSeconds);
}

void BM_PlainInflateLoop(benchmark::State& state)
{
    if (!ensureLog()) {
        state.SkipWithError("cannot make the compressed log");
        return;
    }
    qint64 total = 0;
    double seconds = 0;
    for (auto _ : state) {
        qint64 n = 0;
        seconds += benchSecondsOf([&] { n = plainInflate(); });
        if (n < 0)
            state.SkipWithError("inflate error");
        total += n;
    }
    setCounters(state, total, seconds, QFileInfo(logPath()).size());
}

} // namespace

BENCHMARK(BM_GzipDeviceRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainInflateLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
