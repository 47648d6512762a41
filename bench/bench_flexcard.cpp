// The FlexCard drivers over the simulated fcBase library the tests build,
// loaded as the program loads them: the plug-ins from plugins/can and
// plugins/flexray through the driver factories, the library from
// PELKORA_FCBASE (set here to the build's simulated library unless the
// caller named another).
//
// BM_FlexCardCANRead: every board receive delivers a list of 256 CAN frames
// for each of the two CAN controllers; two KyFCCANChannels read them.
// frames_per_s must reach 1,000,000 (a saturated 1 Mbit/s bus carries about
// 8,800 frames/s); floor_frames_per_s is the same run's bare fcbReceive of
// those lists without the driver.
//
// BM_FlexCardFlexRayReceive: lists of 256 FlexRay frames of 254 bytes read
// one by one through the channel's read; frames_per_s must reach 500,000
// (the default 5 ms cycle at 10 Mbit/s carries about 12,000 static
// frames/s); floor_frames_per_s as above, one bare fcbReceive per list.
//
// Both in wall-clock time, with ratio_to_floor = frames_per_s over the floor.
#include <benchmark/benchmark.h>

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kyflexraychannel.h"
#include "kyflexraydriver.h"
#include "kyflexraydriverfactory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include "benchfloor.h"

#include <cstdint>

#include <dlfcn.h>

namespace {

constexpr uint32_t Board = 0x1001;
constexpr int ListFrames = 256;

struct Fake
{
    void (*reset)() = nullptr;
    void (*injectCan)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*) = nullptr;
    void (*injectFrame)(uint32_t, uint32_t, uint32_t, const uint8_t*, int, uint32_t, uint32_t, uint32_t) = nullptr;
    void (*setStanding)(uint32_t, int) = nullptr;
    uint32_t (*open)(void**, uint32_t) = nullptr;
    uint32_t (*close)(void*) = nullptr;
    uint32_t (*receive)(void*, void**) = nullptr;
    uint32_t (*freeMemory)(uint32_t, void*) = nullptr;

    bool load()
    {
        void* handle = dlopen(qgetenv("PELKORA_FCBASE").constData(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle)
            return false;
        bool ok = true;
        auto take = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
            ok = ok && slot;
        };
        take(reset, "fake_fc_reset");
        take(injectCan, "fake_fc_inject_can");
        take(injectFrame, "fake_fc_inject_frame");
        take(setStanding, "fake_fc_set_standing");
        take(open, "fcbOpen");
        take(close, "fcbClose");
        take(receive, "fcbReceive");
        take(freeMemory, "fcFreeMemory");
        return ok;
    }
};

template <typename Driver, typename Factory>
Driver* driverDescribed(const char* description)
{
    for (Driver* d : Factory::instance()->getDriverList()) {
        if (d->getDescription() == QLatin1String(description))
            return d;
    }
    return nullptr;
}

// The bare library: rounds board receives of the standing lists, each list
// given back; the seconds they took.
double bareReceiveSeconds(Fake& fake, int64_t rounds)
{
    void* handle = nullptr;
    fake.open(&handle, Board);
    QElapsedTimer t;
    t.start();
    for (int64_t r = 0; r < rounds; ++r) {
        void* packets = nullptr;
        fake.receive(handle, &packets);
        fake.freeMemory(2, packets);
    }
    const double seconds = double(qMax<qint64>(t.nsecsElapsed(), 1)) / 1e9;
    fake.close(handle);
    return seconds;
}

void BM_FlexCardCANRead(benchmark::State& state)
{
    KyCANDriver* driver = driverDescribed<KyCANDriver, KyCANDriverFactory>("EB FlexCard CAN driver");
    Fake fake;
    if (!driver || driver->getChannelCount() < 2 || !fake.load()) {
        state.SkipWithError("FlexCard CAN driver or the simulated fcBase not found");
        return;
    }
    KyCANChannel* channels[2] = {driver->getChannel(0), driver->getChannel(1)};
    for (KyCANChannel* c : channels) {
        if (!c->open(0) || !c->setBusParameters(1000000, 75, 1) || !c->busOn() || !c->adjustTimeDrift(true)) {
            state.SkipWithError("channel set-up failed");
            return;
        }
    }
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < ListFrames; ++i) {
        for (uint32_t controller = 0; controller < 2; ++controller)
            fake.injectCan(Board, controller, 0x100 + uint32_t(i), uint32_t(i), 8u << 8, data);
    }
    fake.setStanding(Board, 1);

    quint8 buffer[64];
    quint32 id, length, flags;
    qint64 deviceTime, time;
    int64_t frames = 0;
    int64_t rounds = 0;
    bool failed = false;
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        for (KyCANChannel* c : channels) {
            for (int i = 0; i < ListFrames; ++i) {
                if (c->read(id, buffer, length, flags, deviceTime, time, 0) != 0)
                    failed = true;
            }
        }
        frames += 2 * ListFrames;
        ++rounds;
    }
    const double rate = double(frames) / (wall.nsecsElapsed() / 1e9);
    if (failed)
        state.SkipWithError("a read failed");
    state.counters["frames_per_s"] = rate;
    benchReportFloor(state, "frames_per_s", rate, double(frames) / bareReceiveSeconds(fake, rounds));
    for (KyCANChannel* c : channels)
        c->close();
    fake.reset();
}

void BM_FlexCardFlexRayReceive(benchmark::State& state)
{
    KyFlexRayDriver* driver =
        driverDescribed<KyFlexRayDriver, KyFlexRayDriverFactory>("EB FlexCard FlexRay driver");
    Fake fake;
    if (!driver || driver->getChannelCount() < 1 || !fake.load()) {
        state.SkipWithError("FlexCard FlexRay driver or the simulated fcBase not found");
        return;
    }
    KyFlexRayChannel* channel = driver->getChannel(0);
    if (!channel->open() || !channel->activate(KyFlexRayChannel::ClusterConfig(), false, false, false, 0)
        || !channel->adjustTimeDrift(true)) {
        state.SkipWithError("channel set-up failed");
        return;
    }
    uint8_t payload[254];
    for (int i = 0; i < 254; ++i)
        payload[i] = uint8_t(i);
    for (int i = 0; i < ListFrames; ++i) {
        const uint32_t header = uint32_t(61 + i % 100) | (1u << 13) | (127u << 16) | (uint32_t(i % 64) << 23);
        fake.injectFrame(Board, 0, header, payload, 254, 1, 0, uint32_t(i) * 25);
    }
    fake.setStanding(Board, 1);

    quint16 slot, length;
    quint8 cycle;
    quint32 flags;
    qint64 time;
    quint8 buffer[254];
    int64_t frames = 0;
    bool failed = false;
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        for (int i = 0; i < ListFrames; ++i) {
            if (channel->read(slot, cycle, buffer, length, flags, time, 100) != 0 || length != 254)
                failed = true;
        }
        frames += ListFrames;
    }
    const double rate = double(frames) / (wall.nsecsElapsed() / 1e9);
    if (failed)
        state.SkipWithError("a receive failed");
    state.counters["frames_per_s"] = rate;
    benchReportFloor(state, "frames_per_s", rate, double(frames) / bareReceiveSeconds(fake, frames / ListFrames));
    channel->close();
    fake.reset();
}

BENCHMARK(BM_FlexCardCANRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FlexCardFlexRayReceive)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
#ifdef KY_FAKE_FCBASE
    if (qEnvironmentVariableIsEmpty("PELKORA_FCBASE"))
        qputenv("PELKORA_FCBASE", KY_FAKE_FCBASE);
#endif
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
