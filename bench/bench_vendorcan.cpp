// The vendor CAN drivers (Kvaser CANlib, Vector XL, PEAK PCAN-Basic) over the
// simulated vendor libraries the tests build, loaded as the program loads
// them: each plug-in from plugins/can through the CAN driver factory, each
// library from the path in its environment variable (set here to the
// build's simulated library unless the caller named another).
//
// BM_KvaserLoopback, BM_XlLoopback, BM_PeakLoopback (bench/vendorcan/): one
// thread writes 1,000 8-byte frames on channel 0, reads them on channel 1
// and drains the writer's echoes, repeatedly. frames_per_s must reach
// 1,000,000 (a saturated 1 Mbit/s bus carries about 8,800 frames/s);
// floor_frames_per_s is the same run's bare loop over the same library calls
// and pct_of_floor = 100 * frames_per_s / floor_frames_per_s must reach 50
// (ratio_to_floor, the same as a fraction: 0.5).
#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>

namespace {
void useSimulatedLibrary(const char* variable, const char* path)
{
    if (qEnvironmentVariableIsEmpty(variable) && path && *path)
        qputenv(variable, path);
}
} // namespace

int main(int argc, char** argv)
{
#ifdef KY_FAKE_CANLIB
    useSimulatedLibrary("PELKORA_CANLIB", KY_FAKE_CANLIB);
#endif
#ifdef KY_BENCH_VXLAPI
    useSimulatedLibrary("PELKORA_VXLAPI", KY_BENCH_VXLAPI);
#endif
#ifdef KY_FAKE_PCANBASIC
    useSimulatedLibrary("PELKORA_PCANBASIC", KY_FAKE_PCANBASIC);
#endif
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
