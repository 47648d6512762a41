// The vendor CAN drivers through the CAN driver factory, each on the
// simulated vendor library the tests build (loaded by path, as the drivers
// load the real ones). One thread writes 1,000 8-byte frames on channel 0
// and reads them on channel 1, draining the writer's echoes, repeatedly.
//
// frames_per_s: frames through the plug-in per second; target >= 1,000,000
// (a saturated 1 Mbit/s bus carries about 8,800 frames/s).
// floor_frames_per_s: the same run's bare loop over the same library calls;
// pct_of_floor = 100 * frames_per_s / floor_frames_per_s, target >= 50
// (ratio_to_floor, the same as a fraction: 0.5).
#include <benchmark/benchmark.h>

#include "benchvendorcan.h"

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kyreference.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#ifdef KY_BENCH_VXLAPI
#include "xlapi.h"
#endif

#include <dlfcn.h>

namespace {

void setCounters(benchmark::State& state, double seconds, double floorFramesPerS)
{
    const double framesPerS = seconds > 0 ? double(state.iterations()) * FramesPerRound / seconds : 0;
    state.SetItemsProcessed(state.iterations() * FramesPerRound);
    state.counters["frames_per_s"] = framesPerS;
    state.counters["floor_frames_per_s"] = floorFramesPerS;
    state.counters["pct_of_floor"] = floorFramesPerS > 0 ? 100.0 * framesPerS / floorFramesPerS : 0;
    state.counters["ratio_to_floor"] = floorFramesPerS > 0 ? framesPerS / floorFramesPerS : 0;
}

#ifdef KY_BENCH_VXLAPI
// Bare XL calls: two classic ports, 1,000 transmits, 1,000 receives.
double xlFloorFramesPerS()
{
    void* lib = dlopen(KY_BENCH_VXLAPI, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return 0;
    const auto openPort = reinterpret_cast<XlOpenPortFn>(dlsym(lib, "xlOpenPort"));
    const auto closePort = reinterpret_cast<XlClosePortFn>(dlsym(lib, "xlClosePort"));
    const auto activate = reinterpret_cast<XlActivateChannelFn>(dlsym(lib, "xlActivateChannel"));
    const auto transmit = reinterpret_cast<XlCanTransmitFn>(dlsym(lib, "xlCanTransmit"));
    const auto receive = reinterpret_cast<XlReceiveFn>(dlsym(lib, "xlReceive"));
    XLportHandle tx = XL_INVALID_PORTHANDLE, rx = XL_INVALID_PORTHANDLE;
    XLaccess permission = 1;
    openPort(&tx, "floor", 1, &permission, 4096, XL_INTERFACE_VERSION_V3, XL_BUS_TYPE_CAN);
    permission = 2;
    openPort(&rx, "floor", 2, &permission, 4096, XL_INTERFACE_VERSION_V3, XL_BUS_TYPE_CAN);
    activate(tx, 1, XL_BUS_TYPE_CAN, XL_ACTIVATE_NONE);
    activate(rx, 2, XL_BUS_TYPE_CAN, XL_ACTIVATE_NONE);
    XLevent out{};
    out.tag = XL_TRANSMIT_MSG;
    out.tagData.msg.dlc = 8;
    const int rounds = 300;
    long received = 0;
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < FramesPerRound; ++i) {
            out.tagData.msg.id = unsigned(i & 0x7FF);
            unsigned count = 1;
            transmit(tx, 1, &count, &out);
        }
        for (;;) {
            XLevent in;
            unsigned count = 1;
            if (receive(rx, &count, &in) != XL_SUCCESS)
                break;
            ++received;
        }
        unsigned count = 1;
        XLevent echo;
        receive(tx, &count, &echo); // the drain of the writer's queue
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    closePort(tx);
    closePort(rx);
    dlclose(lib);
    return received == long(rounds) * FramesPerRound && seconds > 0 ? received / seconds : 0;
}

void BM_XlLoopback(benchmark::State& state)
{
    KyCANDriver* driver = driverNamed("xl-can-driver");
    if (!driver || driver->getChannelCount() < 2) {
        state.SkipWithError("Vector XL driver or its simulated library not found");
        return;
    }
    const double floor = xlFloorFramesPerS();
    KyReference<KyCANChannel> writer(driver->getChannel(0));
    KyReference<KyCANChannel> reader(driver->getChannel(1));
    if (!writer->open(0) || !reader->open(0) || !writer->setBusParameters(1000000, 75, 1)
        || !reader->setBusParameters(1000000, 75, 1) || !writer->busOn() || !reader->busOn()) {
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
        for (int i = 0; i < FramesPerRound; ++i) {
            if (writer->write(quint32(i & 0x7FF), data, 8, 0x2, 0) != 0) {
                state.SkipWithError("write failed");
                break;
            }
        }
        int received = 0;
        while (reader->read(id, buffer, length, flags, deviceTime, time, 0) == 0)
            ++received;
        while (writer->read(id, buffer, length, flags, deviceTime, time, 0) == 0) {
        }
        const double elapsed = timer.nsecsElapsed() / 1e9;
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        if (received != FramesPerRound) {
            state.SkipWithError("frames lost");
            break;
        }
    }
    writer->close();
    reader->close();
    setCounters(state, seconds, floor);
}
BENCHMARK(BM_XlLoopback)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
#endif

} // namespace
