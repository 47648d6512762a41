// The J2534 driver plug-in over the simulated PassThru library the tests
// build, loaded as the program loads it: the plug-in from plugins/can through
// the CAN driver factory, the library named by the device list file
// (PELKORA_J2534_DEVICES; written here for the build's simulated library
// unless the caller named another).
//
// BM_J2534Loopback: one thread writes 1,000 8-byte frames on channel 0,
// reads them on channel 1 and drains channel 0's loop-back echoes,
// repeatedly; every call takes the device mutex and moves one 4152-byte
// PassThru message. frames_per_s must reach 500,000 (a saturated 1 Mbit/s
// bus carries about 8,800 frames/s); floor_frames_per_s is the same run's
// bare loop over the same library calls without the driver, and
// pct_of_floor = 100 * frames_per_s / floor_frames_per_s (ratio_to_floor: the
// same as a fraction; both from the driver's own rounds).
#include <benchmark/benchmark.h>

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

#include <dlfcn.h>

namespace {

constexpr int FramesPerRound = 1000;

struct PassThruMsg
{
    uint32_t protocolId, rxStatus, txFlags, timeStamp, dataSize, extraDataIndex;
    uint8_t data[4128];
};
static_assert(sizeof(PassThruMsg) == 4152, "PassThru message is 4152 bytes");
using MsgsFn = int32_t (*)(uint32_t, PassThruMsg*, uint32_t*, uint32_t);
using ConnectionFn = uint32_t (*)(uint32_t, int);

KyCANDriver* driverNamed(const char* name)
{
    for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
        if (d->getName() == QLatin1String(name))
            return d;
    }
    return nullptr;
}

// Writes a round on `writer`, reads it on `reader` and drains the writer's
// echoes; false on any failure.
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
        if (reader->read(id, buffer, length, flags, deviceTime, time, 0) != 0 || id != quint32(0x100 + i))
            return false;
    }
    for (int i = 0; i < FramesPerRound; ++i) {
        if (writer->read(id, buffer, length, flags, deviceTime, time, 0) != 0 || !(flags & 0x40))
            return false;
    }
    return true;
}

void BM_J2534Loopback(benchmark::State& state)
{
    KyCANDriver* driver = driverNamed("can-j2534-driver");
    void* library = dlopen(qgetenv("KY_BENCH_PASSTHRU").constData(), RTLD_NOW | RTLD_NOLOAD);
    if (!driver || driver->getChannelCount() < 2 || !library) {
        state.SkipWithError("J2534 driver or its simulated library not found");
        return;
    }
    auto writeMsgs = reinterpret_cast<MsgsFn>(dlsym(library, "PassThruWriteMsgs"));
    auto readMsgs = reinterpret_cast<MsgsFn>(dlsym(library, "PassThruReadMsgs"));
    auto connection = reinterpret_cast<ConnectionFn>(dlsym(library, "fake_pt_connection"));
    KyCANChannel* writer = driver->getChannel(0);
    KyCANChannel* reader = driver->getChannel(1);
    if (!writeMsgs || !readMsgs || !connection || !writer->open(0) || !reader->open(0)
        || !writer->setBusParameters(1000000, 75, 1) || !reader->setBusParameters(1000000, 75, 1)
        || !writer->busOn() || !reader->busOn()) {
        state.SkipWithError("cannot put the J2534 channels on bus");
        return;
    }
    const uint32_t writerId = connection(5, 0);
    const uint32_t readerId = connection(5, 1);
    auto message = std::make_unique<PassThruMsg>();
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
        bool ok = true;
        for (int i = 0; i < FramesPerRound; ++i) {
            message->protocolId = 5;
            message->rxStatus = 0;
            message->txFlags = 0;
            message->dataSize = 12;
            message->extraDataIndex = 0;
            const uint32_t frameId = uint32_t(0x100 + i);
            message->data[0] = 0;
            message->data[1] = 0;
            message->data[2] = uint8_t(frameId >> 8);
            message->data[3] = uint8_t(frameId);
            memset(message->data + 4, 7, 8);
            uint32_t count = 1;
            ok = ok && writeMsgs(writerId, message.get(), &count, 0) == 0;
        }
        for (int i = 0; i < FramesPerRound; ++i) {
            uint32_t count = 1;
            ok = ok && readMsgs(readerId, message.get(), &count, 0) == 0;
        }
        for (int i = 0; i < FramesPerRound; ++i) {
            uint32_t count = 1;
            ok = ok && readMsgs(writerId, message.get(), &count, 0) == 0;
        }
        floorNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                       .count();
        floorFrames += FramesPerRound;
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the bare loop lost a frame");
            break;
        }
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
BENCHMARK(BM_J2534Loopback)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    // The simulated library and a device list naming it, unless the caller
    // gave both.
    QTemporaryDir listDir;
#ifdef KY_BENCH_PASSTHRU
    if (qEnvironmentVariableIsEmpty("KY_BENCH_PASSTHRU"))
        qputenv("KY_BENCH_PASSTHRU", KY_BENCH_PASSTHRU);
#endif
    if (qEnvironmentVariableIsEmpty("PELKORA_J2534_DEVICES") && listDir.isValid()) {
        const QString path = listDir.filePath(QStringLiteral("PassThruSupport.04.04.ini"));
        QFile list(path);
        if (list.open(QIODevice::WriteOnly | QIODevice::Text)) {
            list.write("[0]\nName=Simulated PassThru\nFunctionLibrary=" + qgetenv("KY_BENCH_PASSTHRU") + "\nCAN=2\n");
            list.close();
            qputenv("PELKORA_J2534_DEVICES", QFile::encodeName(path));
        }
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
