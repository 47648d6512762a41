// Capture throughput of the Vector XL Ethernet source (plug-in kyleth, from
// plugins/source) on the tests' simulated XL library (loaded by path as the
// plug-in loads the real one; PELKORA_VXLAPI is set here to the build's
// simulation unless the caller named another).
//
// BM_XlEthernetCapture: 1514-byte frames injected into the simulation's
// first Ethernet channel, as fast as its receive queue takes them, and
// captured by a recording source into an "etg" log. frames_per_s: frames
// taken off the library per second, from the first injection until the
// queue is empty; target >= 150,000 (a 1 Gbit/s link carries at most 81,274
// such frames/s). Every frame must be in the log afterwards, with its bytes.
// Floor after each run: the same injections into a port the benchmark opens
// on the library itself (8 MiB queue), a bare thread taking the events off
// it with xlEthReceive and writing each frame as an index record and its
// bytes to two plain buffered files (floor_frames_per_s, ratio_to_floor).
#include "benchfloor.h"
#include "benchqtmain.h"
#include <benchmark/benchmark.h>

#include "kydatasource.h"
#include "kyethernetframedata.h"
#include "kyethernetsource.h"
#include "kyethernettestlog.h"
#include "kylogdatafile.h"
#include "kysourcefactory.h"
#include "kytimer.h"
#include "xlapi.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <atomic>
#include <chrono>
#include <thread>

#include <dlfcn.h>

namespace {

constexpr int FramesPerRun = 60000;
// Injected at a time, while fewer than QueueRoom frames wait (the port's
// 8 MiB queue holds about 5,300 events).
constexpr int Chunk = 500;
constexpr int QueueRoom = 3000;

using InjectFn = long long (*)(int, unsigned, const uint8_t*, unsigned, unsigned, long long);
using PendingFn = int (*)();

// Injects FramesPerRun frames as the benchmark does.
template <typename Inject, typename Pending>
void injectRun(Inject inject, Pending pending, const QByteArray& frame)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame.constData());
    int injected = 0;
    while (injected < FramesPerRun) {
        if (pending() >= QueueRoom) {
            std::this_thread::yield();
            continue;
        }
        injected += int(inject(2, 0x0500, bytes, unsigned(frame.size()), unsigned(frame.size() - 12),
                               qMin(Chunk, FramesPerRun - injected)));
    }
    while (pending() > 0)
        std::this_thread::yield();
}

// The floor (see the top of the file): seconds from the first injection
// until the queue is empty; negative when a frame did not come.
double bareCapture(void* fake, InjectFn inject, PendingFn pending, const QByteArray& frame, const QString& path)
{
    const auto openPort = reinterpret_cast<XlOpenPortFn>(dlsym(fake, "xlOpenPort"));
    const auto activate = reinterpret_cast<XlActivateChannelFn>(dlsym(fake, "xlActivateChannel"));
    const auto deactivate = reinterpret_cast<XlDeactivateChannelFn>(dlsym(fake, "xlDeactivateChannel"));
    const auto closePort = reinterpret_cast<XlClosePortFn>(dlsym(fake, "xlClosePort"));
    const auto receive = reinterpret_cast<XLstatus (*)(XLportHandle, XLethEvent*)>(dlsym(fake, "xlEthReceive"));
    const XLaccess mask = XLaccess(1) << 2;
    XLportHandle port = -1;
    XLaccess permission = 0;
    QFile index(path);
    QFile data(path + QStringLiteral(".data"));
    if (!openPort || !activate || !deactivate || !closePort || !receive
        || openPort(&port, "bench", mask, &permission, 8 * 1024 * 1024, XL_INTERFACE_VERSION_V4, XL_BUS_TYPE_ETHERNET)
               != XL_SUCCESS
        || activate(port, mask, XL_BUS_TYPE_ETHERNET, 0) != XL_SUCCESS
        || !index.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !data.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    std::atomic<bool> injecting{true};
    qint64 taken = 0;
    std::thread reader([&] {
        XLethEvent event;
        char record[44] = {};
        qint64 offset = 0;
        for (;;) {
            if (receive(port, &event) != XL_SUCCESS) {
                if (!injecting.load())
                    break;
                std::this_thread::yield();
                continue;
            }
            const int length = 12 + event.tagData.frameRx.dataLen;
            qToBigEndian<qint64>(qint64(event.timeStampSync / 1000), record);
            qToBigEndian<qint32>(length, record + 16);
            qToBigEndian<qint32>(length, record + 20);
            qToBigEndian<qint64>(offset, record + 24);
            index.write(record, sizeof record);
            data.write(reinterpret_cast<const char*>(&event) + XL_ETH_FRAME_OFFSET, length);
            offset += length;
            ++taken;
        }
    });
    QElapsedTimer t;
    t.start();
    injectRun(inject, pending, frame);
    const double seconds = t.nsecsElapsed() / 1e9;
    injecting.store(false);
    reader.join();
    deactivate(port, mask);
    closePort(port);
    index.remove();
    data.remove();
    return taken == FramesPerRun ? seconds : -1;
}

void BM_XlEthernetCapture(benchmark::State& state)
{
    void* fake = dlopen(qgetenv("PELKORA_VXLAPI").constData(), RTLD_NOW | RTLD_LOCAL);
    const auto inject = fake ? reinterpret_cast<InjectFn>(dlsym(fake, "fake_xl_eth_inject")) : nullptr;
    const auto pending = fake ? reinterpret_cast<PendingFn>(dlsym(fake, "fake_xl_eth_pending")) : nullptr;
    KySourceFactory::instance()->loadPlugins();
    KyReference<KyDataSource> made(
        KySourceFactory::instance()->newInstance(QStringLiteral("vector-xl-ethernet-device"), nullptr));
    auto* source = qobject_cast<KyEthernetSource*>(made.data());
    if (!inject || !pending || !source) {
        state.SkipWithError("kyleth or the simulated XL library not found");
        return;
    }
    source->setDevice(0);
    QByteArray frame(1514, '\0');
    for (int i = 0; i < frame.size(); ++i)
        frame[i] = char(i * 7);
    QTemporaryDir dir;
    double seconds = 0;
    double floorSeconds = 0;
    qint64 frames = 0;
    quint64 id = 1;
    for (auto _ : state) {
        KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source, source->getObjectID()));
        file->setObjectID(++id);
        file->setProjectDirectory(dir.path());
        file->setSuffix(QStringLiteral("etg"));
        KyReference<KyTimer> clock(new KyTimer);
        source->prepare(clock.data());
        QElapsedTimer wait;
        wait.start();
        while (!source->isReady() && wait.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!source->isReady() || !source->record(file.data(), 0)) {
            state.SkipWithError("the source did not start recording");
            break;
        }
        QElapsedTimer t;
        t.start();
        injectRun(inject, pending, frame);
        const double elapsed = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        frames += FramesPerRun;
        // Frames taken off the library are in the worker's ring; the stop
        // writes them all.
        source->stop();
        source->waitForIdle();

        state.PauseTiming();
        KyEthernetTestLog log;
        const bool read = log.read(file->getPathAndFileName());
        const bool complete = read && log.frames.size() == FramesPerRun && log.frames.first()->data() == frame
                              && log.frames.last()->data() == frame;
        QFile::remove(file->getPathAndFileName());
        QFile::remove(file->getPathAndFileName() + QStringLiteral(".data"));
        state.ResumeTiming();
        if (!complete) {
            state.SkipWithError("frames missing from the log");
            break;
        }
        state.PauseTiming();
        const double floorRun = bareCapture(fake, inject, pending, frame, dir.filePath(QStringLiteral("floor.etg")));
        state.ResumeTiming();
        if (floorRun < 0) {
            state.SkipWithError("frames missing in the floor's bare capture");
            break;
        }
        floorSeconds += floorRun;
    }
    state.SetItemsProcessed(frames);
    const double rate = seconds > 0 ? frames / seconds : 0;
    state.counters["frames_per_s"] = rate;
    benchReportFloor(state, "frames_per_s", rate, floorSeconds > 0 ? frames / floorSeconds : 0);
}

} // namespace

BENCHMARK(BM_XlEthernetCapture)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
#ifdef KY_BENCH_VXLAPI
    if (qEnvironmentVariableIsEmpty("PELKORA_VXLAPI"))
        qputenv("PELKORA_VXLAPI", KY_BENCH_VXLAPI);
#endif
    return kyRunQtBenchmarks(argc, argv);
}
