// The vendor CAN drivers over their simulated libraries (built by the tests),
// loaded through the CAN driver factory from plugins/can as the sources use
// them.
//
// BM_PeakLoopback: one thread writes 1,000 8-byte frames on PEAK channel 0,
// reads them on channel 1 and drains channel 0's acknowledges, repeatedly.
// frames_per_s >= 1,000,000 (a saturated 1 Mbit/s bus carries about 8,800
// frames/s); floor_frames_per_s is the same run's bare loop over the same
// library calls (write, read) without the driver; pct_of_floor >= 50
// (ratio_to_floor, the same as a fraction: 0.5).
#include <benchmark/benchmark.h>

#include "benchvendorcan.h"

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <chrono>
#include <cstdint>

#include <dlfcn.h>

namespace {

// Writes a round on `writer`, reads it on `reader` and drains the writer's
// acknowledges; false on any failure.
bool loopbackRound(KyCANChannel* writer, KyCANChannel* reader)
{
    const quint8 payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    quint8 buffer[64];
    quint32 id, length, flags;
    qint64 deviceTime, time;
    for (int i = 0; i < FramesPerRound; ++i) {
        if (writer->write(quint32(0x100 + i), payload, 8, 0x2, 0) != 0)
            return false;
    }
    for (int i = 0; i < FramesPerRound; ++i) {
        if (reader->read(id, buffer, length, flags, deviceTime, time, 0) != 0)
            return false;
    }
    for (int i = 0; i < FramesPerRound; ++i) {
        if (writer->read(id, buffer, length, flags, deviceTime, time, 0) != 0 || !(flags & 0x40))
            return false;
    }
    return true;
}

struct PeakMessage
{
    uint32_t id;
    uint8_t type;
    uint8_t length;
    uint8_t data[8];
};
struct PeakTimeStamp
{
    uint32_t millis;
    uint16_t millisOverflow;
    uint16_t micros;
};

void BM_PeakLoopback(benchmark::State& state)
{
    KyCANDriver* driver = driverNamed("peak-can-driver");
    void* library = dlopen(qgetenv("PELKORA_PCANBASIC").constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!driver || driver->getChannelCount() < 2 || !library) {
        state.SkipWithError("PEAK driver or its simulated library not found");
        return;
    }
    auto canWrite = reinterpret_cast<uint32_t (*)(uint16_t, PeakMessage*)>(dlsym(library, "CAN_Write"));
    auto canRead = reinterpret_cast<uint32_t (*)(uint16_t, PeakMessage*, PeakTimeStamp*)>(dlsym(library, "CAN_Read"));
    KyCANChannel* writer = driver->getChannel(0);
    KyCANChannel* reader = driver->getChannel(1);
    if (!writer->open(0) || !reader->open(0) || !writer->busOn() || !reader->busOn()) {
        state.SkipWithError("cannot put the PEAK channels on bus");
        return;
    }
    qint64 driverNs = 0, floorNs = 0, floorFrames = 0;
    for (auto _ : state) {
        const auto roundStart = std::chrono::steady_clock::now();
        if (!loopbackRound(writer, reader)) {
            state.SkipWithError("a frame was lost");
            break;
        }
        driverNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - roundStart)
                        .count();
        // The bare loop: the same library calls without the driver.
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        PeakMessage message{0x100, 0, 8, {1, 2, 3, 4, 5, 6, 7, 8}};
        PeakTimeStamp stamp;
        for (int i = 0; i < FramesPerRound; ++i) {
            message.id = uint32_t(0x100 + i);
            canWrite(0x51, &message);
        }
        for (int i = 0; i < FramesPerRound; ++i)
            canRead(0x52, &message, &stamp);
        floorNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                       .count();
        floorFrames += FramesPerRound;
        state.ResumeTiming();
    }
    writer->close();
    reader->close();
    const double frames = double(state.iterations()) * FramesPerRound;
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    const double driverPerS = driverNs > 0 ? frames * 1e9 / double(driverNs) : 0.0;
    const double floorPerS = floorNs > 0 ? double(floorFrames) * 1e9 / double(floorNs) : 0.0;
    state.counters["floor_frames_per_s"] = floorPerS;
    state.counters["pct_of_floor"] = floorPerS > 0 ? driverPerS * 100.0 / floorPerS : 0.0;
    state.counters["ratio_to_floor"] = floorPerS > 0 ? driverPerS / floorPerS : 0.0;
}
BENCHMARK(BM_PeakLoopback)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

} // namespace
