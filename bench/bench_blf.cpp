// BLF throughput on a file of 1,000,000 CAN messages with 8 data bytes
// (about 17 MB), written by the library itself:
// - BM_BlfInflateFloor: the plain loop a reader cannot beat on one thread
//   (read each container from the file, inflate it with zlib, nothing else);
// - BM_BlfRead: File::read of every object, the containers inflated ahead
//   on the file's worker threads (as many as the cores allow);
// - BM_BlfReadOneThread: the same with every container inflated in the
//   reading thread (File::inflateThreads 0);
// - BM_BlfWrite: File::write of the same frames, then close.
// Counters: frames_per_s. Each read and write iteration also runs its floor
// (the plain one-thread loop above for the reads; for the write the same
// random frames laid out as 48-byte objects into 128 KiB containers, each
// deflated at the library's level on one thread and written with fwrite),
// so that a loaded machine slows both alike: floor_frames_per_s, and
// ratio_to_floor = frames_per_s / floor_frames_per_s (for the reads also
// named ratio_to_inflate; >= 2.0 with 4 free cores, >= 0.75 on one).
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

// One pass of the plain inflate loop over the file: its seconds; frames
// counts the 48-byte objects inflated.
double inflateSeconds(const std::string &path, int64_t &frames)
{
    std::vector<uint8_t> compressed, inflated;
    const auto start = std::chrono::steady_clock::now();
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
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
    benchmark::DoNotOptimize(bytes);
    frames = int64_t(bytes / 48);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BlfInflateFloor(benchmark::State &state)
{
    const std::string &path = sample().path;
    double seconds = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        int64_t count = 0;
        seconds += inflateSeconds(path, count);
        frames += count;
    }
    state.counters["frames_per_s"] = frames / seconds;
    state.counters["file_MB"] = std::filesystem::file_size(path) / 1e6;
}

void setFloorCounters(benchmark::State &state, double rate, double floorRate)
{
    state.counters["frames_per_s"] = rate;
    state.counters["floor_frames_per_s"] = floorRate;
    state.counters["ratio_to_floor"] = floorRate > 0 ? rate / floorRate : 0;
}

void readFrames(benchmark::State &state, int inflateThreads)
{
    const std::string &path = sample().path;
    double seconds = 0, floorSeconds = 0;
    int64_t frames = 0, floorFrames = 0;
    for (auto _ : state) {
        int64_t inflated = 0;
        floorSeconds += inflateSeconds(path, inflated);
        floorFrames += inflated;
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
    const double floorRate = floorSeconds > 0 ? floorFrames / floorSeconds : 0;
    setFloorCounters(state, rate, floorRate);
    state.counters["ratio_to_inflate"] = state.counters["ratio_to_floor"];
}

void BM_BlfRead(benchmark::State &state)
{
    readFrames(state, -1);
}

void BM_BlfReadOneThread(benchmark::State &state)
{
    readFrames(state, 0);
}

// The write's floor: the frames of writeFrames laid out as CAN objects
// into containers of the library's default size, each deflated at its
// default level in this thread and written after its container header;
// the seconds it took.
double plainWriteSeconds(const std::string &path)
{
    constexpr uint32_t ContainerSize = 0x20000;
    constexpr uint32_t ObjectSize = 48;
    const auto start = std::chrono::steady_clock::now();
    std::mt19937 random(42);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    uint8_t fileHeader[144] = {'L', 'O', 'G', 'G'};
    std::fwrite(fileHeader, 1, sizeof fileHeader, f);
    std::vector<uint8_t> raw(ContainerSize + ObjectSize), container(32 + compressBound(ContainerSize + ObjectSize) + 3);
    uint32_t used = 0;
    auto flush = [&] {
        uLongf size = uLongf(container.size() - 32);
        compress2(container.data() + 32, &size, raw.data(), used, 1);
        const uint32_t objectSize = uint32_t(32 + size);
        std::memset(container.data(), 0, 32);
        std::memcpy(container.data(), "LOBJ", 4);
        std::memcpy(container.data() + 8, &objectSize, 4);
        std::memcpy(container.data() + 24, &used, 4);
        std::fwrite(container.data(), 1, objectSize + objectSize % 4, f);
        used = 0;
    };
    uint64_t time = 0;
    for (int i = 0; i < FrameCount; ++i) {
        uint8_t *o = raw.data() + used;
        std::memset(o, 0, ObjectSize);
        std::memcpy(o, "LOBJ", 4);
        const uint16_t headerSize = 32, headerVersion = 1, channel = 1;
        const uint32_t objectType = 1, objectFlags = 2;
        std::memcpy(o + 4, &headerSize, 2);
        std::memcpy(o + 6, &headerVersion, 2);
        std::memcpy(o + 8, &ObjectSize, 4);
        std::memcpy(o + 12, &objectType, 4);
        std::memcpy(o + 16, &objectFlags, 4);
        time += 200000 + random() % 100000;
        std::memcpy(o + 24, &time, 8);
        std::memcpy(o + 32, &channel, 2);
        o[34] = (i % 10 == 0) ? 1 : 0;
        o[35] = 8;
        const uint32_t id = 0x100 + random() % 40;
        std::memcpy(o + 36, &id, 4);
        for (int b = 0; b < 8; ++b)
            o[40 + b] = uint8_t(random());
        used += ObjectSize;
        if (used >= ContainerSize)
            flush();
    }
    if (used > 0)
        flush();
    std::fclose(f);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BlfWrite(benchmark::State &state)
{
    const std::string path = tempPath("write");
    double seconds = 0, floorSeconds = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        floorSeconds += plainWriteSeconds(path);
        const auto start = std::chrono::steady_clock::now();
        writeFrames(path);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frames += FrameCount;
    }
    std::filesystem::remove(path);
    setFloorCounters(state, frames / seconds, floorSeconds > 0 ? frames / floorSeconds : 0);
}

} // namespace

BENCHMARK(BM_BlfInflateFloor)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlfRead)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlfReadOneThread)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlfWrite)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
