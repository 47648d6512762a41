// BLF throughput on a file of 1,000,000 CAN messages with 8 data bytes
// (about 17 MB), written by the library itself:
// - BM_BlfInflateFloor: the plain loop a reader cannot beat on one thread
//   (read each container from the file, inflate it with zlib, nothing else);
// - BM_BlfRead: File::read of every object, the containers inflated ahead
//   on the file's worker threads (as many as the cores allow); also reports
//   its speed as a fraction of the floor measured in the same run;
// - BM_BlfReadOneThread: the same with every container inflated in the
//   reading thread (File::inflateThreads 0);
// - BM_BlfWrite: File::write of the same frames, then close.
// Counters: frames_per_s (and ratio_to_inflate for the read).
#include <benchmark/benchmark.h>

#include "kyblf.h"

#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int FrameCount = 1000000;

double g_inflateFramesPerSecond = 0;

std::string tempPath(const char *name)
{
    return (std::filesystem::temp_directory_path()
            / (std::string("kyblf-bench-") + std::to_string(getpid()) + "-" + name + ".blf"))
        .string();
}

// Frames of a plausible bus: 40 identifiers, random payloads, time steps of
// 200-300 µs, one in ten transmitted.
void writeFrames(const std::string &path)
{
    std::mt19937 random(42);
    Vector::BLF::File file;
    file.fileStatistics.measurementStartTime.wYear = 2026;
    file.open(path, std::ios_base::out);
    uint64_t time = 0;
    for (int i = 0; i < FrameCount; ++i) {
        auto *m = new Vector::BLF::CanMessage;
        time += 200000 + random() % 100000;
        m->objectTimeStamp = time;
        m->channel = 1;
        m->flags = (i % 10 == 0) ? 1 : 0;
        m->dlc = 8;
        m->id = 0x100 + random() % 40;
        for (uint8_t &b : m->data)
            b = uint8_t(random());
        file.write(m);
    }
    file.close();
}

struct SampleFile
{
    SampleFile()
        : path(tempPath("sample"))
    {
        writeFrames(path);
    }
    ~SampleFile() { std::filesystem::remove(path); }
    std::string path;
};

const SampleFile &sample()
{
    static SampleFile file;
    return file;
}

void BM_BlfInflateFloor(benchmark::State &state)
{
    const std::string &path = sample().path;
    std::vector<uint8_t> compressed, inflated;
    double seconds = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::FILE *f = std::fopen(path.c_str(), "rb");
        std::fseek(f, 144, SEEK_SET);
        uint64_t bytes = 0;
        uint8_t header[32];
        while (std::fread(header, 1, 32, f) == 32) {
            uint32_t size, length;
            std::memcpy(&size, header + 8, 4);
            std::memcpy(&length, header + 24, 4);
            compressed.resize(size - 32);
            inflated.resize(length + 1);
            if (std::fread(compressed.data(), 1, compressed.size(), f) != compressed.size())
                break;
            std::fseek(f, size % 4, SEEK_CUR);
            uLongf out = length;
            uncompress(inflated.data(), &out, compressed.data(), uLong(compressed.size()));
            bytes += out;
        }
        std::fclose(f);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frames += int64_t(bytes / 48);
        benchmark::DoNotOptimize(bytes);
    }
    g_inflateFramesPerSecond = frames / seconds;
    state.counters["frames_per_s"] = g_inflateFramesPerSecond;
    state.counters["file_MB"] = std::filesystem::file_size(path) / 1e6;
}

void readFrames(benchmark::State &state, int inflateThreads)
{
    const std::string &path = sample().path;
    double seconds = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Vector::BLF::File file;
        file.inflateThreads = inflateThreads;
        file.open(path);
        int64_t count = 0;
        uint64_t check = 0;
        while (Vector::BLF::ObjectHeaderBase *object = file.read()) {
            if (object->objectType == Vector::BLF::ObjectType::CAN_MESSAGE) {
                check += static_cast<Vector::BLF::CanMessage *>(object)->id;
                ++count;
            }
            delete object;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(check);
        if (count != FrameCount) {
            state.SkipWithError("frames missing");
            return;
        }
        frames += count;
    }
    const double rate = frames / seconds;
    state.counters["frames_per_s"] = rate;
    if (g_inflateFramesPerSecond > 0)
        state.counters["ratio_to_inflate"] = rate / g_inflateFramesPerSecond;
}

void BM_BlfRead(benchmark::State &state)
{
    readFrames(state, -1);
}

void BM_BlfReadOneThread(benchmark::State &state)
{
    readFrames(state, 0);
}

void BM_BlfWrite(benchmark::State &state)
{
    const std::string path = tempPath("write");
    double seconds = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        writeFrames(path);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frames += FrameCount;
    }
    std::filesystem::remove(path);
    state.counters["frames_per_s"] = frames / seconds;
}

} // namespace

BENCHMARK(BM_BlfInflateFloor)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlfRead)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlfReadOneThread)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlfWrite)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
