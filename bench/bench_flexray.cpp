// FlexRay benchmarks.
//
// BM_TDMACycleStart: the build tree's virtual FlexRay driver with the
// default cluster (5 ms cycle); a thread reads one channel for 1,000 cycles.
// Lateness of a cycle-start record = its arrival (monotonic clock since the
// activation) minus its cycle time; cycle_start_p99_us (target at most
// 1,000), cycle_start_median_us and cycle_start_max_us.
#include <benchmark/benchmark.h>

#include "benchqtmain.h"
#include "kyflexraychannel.h"
#include "kyflexraydriver.h"
#include "kyflexraydriverfactory.h"
#include "kytimerbase.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// --- Cycle starts on the virtual cluster --------------------------------------

KyFlexRayDriver* virtualFlexRayDriver()
{
    for (KyFlexRayDriver* d : KyFlexRayDriverFactory::instance()->getDriverList()) {
        if (d->getName() == QLatin1String("virtual-flexray-driver"))
            return d;
    }
    return nullptr;
}

void BM_TDMACycleStart(benchmark::State& state)
{
    constexpr int Cycles = 1000;
    KyFlexRayDriver* driver = virtualFlexRayDriver();
    if (!driver) {
        state.SkipWithError("virtual FlexRay driver not found in plugins/flexray");
        return;
    }
    KyFlexRayChannel* channel = driver->getChannel(0);
    std::vector<qint64> lateness;
    for (auto _ : state) {
        lateness.clear();
        lateness.reserve(Cycles);
        channel->open();
        // Taken before the activation: lateness errs on the late side.
        const qint64 activatedAt = KyTimerBase::getCurrentTimeInUs();
        if (!channel->activate(KyFlexRayChannel::ClusterConfig(), false, false, false, 0)) {
            state.SkipWithError("activation failed");
            break;
        }
        const qint64 started = KyTimerBase::getCurrentTimeInUs();
        std::thread reader([&] {
            quint8 payload[254];
            while (int(lateness.size()) < Cycles) {
                quint16 slot, length;
                quint8 cycle;
                quint32 flags;
                qint64 time;
                if (channel->read(slot, cycle, payload, length, flags, time, 100) != 0)
                    break;
                const qint64 arrival = KyTimerBase::getCurrentTimeInUs() - activatedAt;
                if (slot == 0)
                    lateness.push_back(arrival - time);
            }
        });
        reader.join();
        state.SetIterationTime((KyTimerBase::getCurrentTimeInUs() - started) / 1e6);
        channel->close();
        if (int(lateness.size()) < Cycles) {
            state.SkipWithError("cycle starts missing");
            break;
        }
    }
    if (lateness.empty())
        return;
    std::sort(lateness.begin(), lateness.end());
    state.counters["cycles"] = double(lateness.size());
    state.counters["cycle_start_median_us"] = double(lateness[lateness.size() / 2]);
    state.counters["cycle_start_p99_us"] = double(lateness[lateness.size() * 99 / 100]);
    state.counters["cycle_start_max_us"] = double(lateness.back());
}

} // namespace

BENCHMARK(BM_TDMACycleStart)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
