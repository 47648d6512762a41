// Recording throughput of the packet worker: a source producing CAN frames
// as fast as it can, through the worker (ring buffer, writer, dispatch) into
// a packet log data file. Reports frames per second; every frame must reach
// the file and no dispatch may overrun.
#include "benchqtmain.h"
#include <benchmark/benchmark.h>

#include "benchpacketsource.h"
#include "kytimer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <thread>

namespace {

constexpr qint64 FramesPerRun = 2000000;

void BM_RecordCANFrames(benchmark::State& state)
{
    QTemporaryDir dir;
    double totalSeconds = 0;
    qint64 totalFrames = 0;
    int overruns = 0;
    for (auto _ : state) {
        KyReference<BenchPacketSource> source(new BenchPacketSource);
        KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 1);
        KyReference<KyTimer> clock(new KyTimer);
        source->prepare(clock.data());
        while (!source->isReady())
            std::this_thread::yield();
        if (!source->record(file.data(), 0)) {
            state.SkipWithError("record failed");
            break;
        }
        QElapsedTimer t;
        t.start();
        source->start(FramesPerRun);
        while (!source->done())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        source->stop();
        source->waitForIdle();
        const double seconds = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        totalFrames += FramesPerRun;
        overruns += source->getXRunCount();
        const qint64 expected = FramesPerRun * BenchPacketSource::RecordSize;
        if (QFileInfo(file->getPathAndFileName()).size() < expected || source->getXRunCount() != 0) {
            state.SkipWithError("frames missing from the log file");
            break;
        }
        QFile::remove(file->getPathAndFileName());
    }
    state.counters["frames_per_s"] = totalSeconds > 0 ? totalFrames / totalSeconds : 0;
    state.counters["overruns"] = overruns;
}

} // namespace

BENCHMARK(BM_RecordCANFrames)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
