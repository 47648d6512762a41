// The vendor CAN drivers over their simulated vendor libraries, loaded as
// the program loads them: the plug-in from plugins/can through the CAN driver
// factory, the library from the path in its environment variable (set here
// to the build's simulated library unless the caller set one).
//
// BM_KvaserLoopback: one thread writes 1,000 8-byte frames on channel 0,
// reads them on channel 1 and drains the transmit acknowledges on channel 0,
// repeatedly. frames_per_s must reach 1,000,000 (a saturated 1 Mbit/s bus
// carries about 8,800 frames/s); floor_frames_per_s is the same loop over the
// bare library calls, and pct_of_floor (driver / bare) must reach 50
// (ratio_to_floor, the same as a fraction: 0.5).
#include <benchmark/benchmark.h>

#include "benchvendorcan.h"

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <dlfcn.h>

namespace {

// The CANlib calls of the bare loop, from the library the driver loaded.
struct Canlib
{
    int (*openChannel)(int, int) = nullptr;
    int (*close)(int) = nullptr;
    int (*ioCtl)(int, unsigned, void*, unsigned) = nullptr;
    int (*busOn)(int) = nullptr;
    int (*write)(int, long, void*, unsigned, unsigned) = nullptr;
    int (*readWait)(int, long*, void*, unsigned*, unsigned*, unsigned long*, unsigned long) = nullptr;

    bool load()
    {
        void* lib = dlopen(qgetenv("PELKORA_CANLIB").constData(), RTLD_NOW);
        if (!lib)
            return false;
        openChannel = reinterpret_cast<decltype(openChannel)>(dlsym(lib, "canOpenChannel"));
        close = reinterpret_cast<decltype(close)>(dlsym(lib, "canClose"));
        ioCtl = reinterpret_cast<decltype(ioCtl)>(dlsym(lib, "canIoCtl"));
        busOn = reinterpret_cast<decltype(busOn)>(dlsym(lib, "canBusOn"));
        write = reinterpret_cast<decltype(write)>(dlsym(lib, "canWrite"));
        readWait = reinterpret_cast<decltype(readWait)>(dlsym(lib, "canReadWait"));
        return openChannel && close && ioCtl && busOn && write && readWait;
    }
};

// One round on the bare library: false when a frame went missing.
bool bareRound(const Canlib& lib, int writer, int reader)
{
    quint8 data[64] = {1, 2, 3, 4, 5, 6, 7, 8};
    long id;
    unsigned dlc, flags;
    unsigned long time;
    for (int i = 0; i < FramesPerRound; ++i) {
        if (lib.write(writer, long(i & 0x7FF), data, 8, 0x2) != 0)
            return false;
    }
    for (int i = 0; i < FramesPerRound; ++i) {
        if (lib.readWait(reader, &id, data, &dlc, &flags, &time, 1000) != 0)
            return false;
        if (lib.readWait(writer, &id, data, &dlc, &flags, &time, 1000) != 0)
            return false;
    }
    return true;
}

// Seconds of `rounds` bare rounds; -1 on failure.
double bareSeconds(int rounds)
{
    Canlib lib;
    if (!lib.load())
        return -1;
    const int writer = lib.openChannel(0, 0);
    const int reader = lib.openChannel(1, 0);
    quint32 on = 1;
    bool ok = writer >= 0 && reader >= 0 && lib.ioCtl(writer, 7, &on, 4) == 0 && lib.busOn(writer) == 0
        && lib.busOn(reader) == 0;
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; ok && r < rounds; ++r)
        ok = bareRound(lib, writer, reader);
    const double seconds = timer.nsecsElapsed() / 1e9;
    lib.close(writer);
    lib.close(reader);
    return ok ? seconds : -1;
}

void BM_KvaserLoopback(benchmark::State& state)
{
    KyCANDriver* driver = driverNamed("kvaser-can-driver");
    if (!driver || driver->getChannelCount() < 2) {
        state.SkipWithError("Kvaser driver or its library not loaded");
        return;
    }
    KyCANChannel* writer = driver->getChannel(0);
    KyCANChannel* reader = driver->getChannel(1);
    if (!writer->open(0) || !reader->open(0) || !writer->busOn() || !reader->busOn()) {
        state.SkipWithError("channels did not open");
        return;
    }
    const quint8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    quint8 buffer[64];
    quint32 id, length, flags;
    qint64 deviceTime, time;
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        bool ok = true;
        for (int i = 0; ok && i < FramesPerRound; ++i)
            ok = writer->write(quint32(i & 0x7FF), data, 8, 0x2, 0) == 0;
        for (int i = 0; ok && i < FramesPerRound; ++i) {
            ok = reader->read(id, buffer, length, flags, deviceTime, time, 1000) == 0
                && writer->read(id, buffer, length, flags, deviceTime, time, 1000) == 0;
        }
        const double elapsed = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        if (!ok) {
            state.SkipWithError("frame lost");
            break;
        }
    }
    writer->close();
    reader->close();
    const double frames = double(state.iterations()) * FramesPerRound;
    const double rate = seconds > 0 ? frames / seconds : 0;
    // The bare loop runs while the driver's channels are closed, so neither
    // sees the other's frames.
    const double bare = bareSeconds(int(state.iterations()));
    const double floor = bare > 0 ? frames / bare : 0;
    state.SetItemsProcessed(int64_t(frames));
    state.counters["frames_per_s"] = rate;
    state.counters["floor_frames_per_s"] = floor;
    state.counters["pct_of_floor"] = floor > 0 ? rate / floor * 100.0 : 0;
    state.counters["ratio_to_floor"] = floor > 0 ? rate / floor : 0;
}

} // namespace

BENCHMARK(BM_KvaserLoopback)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);
