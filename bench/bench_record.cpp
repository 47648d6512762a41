// Recording throughput of the packet worker: a source producing CAN frames
// as fast as it can, through the worker (ring buffer, writer, dispatch) into
// a packet log data file. Reports frames per second; every frame must reach
// the file and no dispatch may overrun. Floor after each run: the same
// frames made on one thread and their 33-byte records written to a plain
// buffered file, no worker, ring or dispatch (floor_frames_per_s,
// ratio_to_floor).
#include "benchfloor.h"
#include "benchqtmain.h"
#include <benchmark/benchmark.h>

#include "benchpacketsource.h"
#include "kytimer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtWidgets/QApplication>

#include <thread>

namespace {

constexpr qint64 FramesPerRun = 2000000;

// The floor: the source's frames made and written plainly; seconds, negative
// when the file did not take them.
double plainRecordSeconds(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    QElapsedTimer t;
    t.start();
    char record[BenchPacketSource::RecordSize] = {};
    for (qint64 i = 0; i < FramesPerRun; ++i) {
        const uchar payload[8] = {uchar(i), uchar(i >> 8), uchar(i >> 16), uchar(i >> 24), 1, 2, 3, 4};
        KyReference<KyCANFrameData> frame(new KyCANFrameData(0x100 + quint32(i % 64), payload, 8, 0, i, i));
        qToBigEndian<qint64>(frame->getTimeStampInUs(), record);
        qToBigEndian<qint64>(frame->getDeviceTimeStampInUs(), record + 8);
        qToBigEndian<quint32>(frame->getFlags(), record + 16);
        qToBigEndian<quint32>(frame->getId(), record + 20);
        record[24] = char(frame->size());
        memcpy(record + 25, frame->data(), 8);
        if (f.write(record, sizeof record) != sizeof record)
            return -1;
    }
    const bool flushed = f.flush();
    const double seconds = t.nsecsElapsed() / 1e9;
    f.close();
    f.remove();
    return flushed ? seconds : -1;
}

void BM_RecordCANFrames(benchmark::State& state)
{
    QTemporaryDir dir;
    double totalSeconds = 0;
    double floorSeconds = 0;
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
        const double floorRun = plainRecordSeconds(dir.filePath(QStringLiteral("floor.clg")));
        if (floorRun < 0) {
            state.SkipWithError("the floor's file did not take every record");
            break;
        }
        floorSeconds += floorRun;
    }
    const double rate = totalSeconds > 0 ? totalFrames / totalSeconds : 0;
    state.counters["frames_per_s"] = rate;
    benchReportFloor(state, "frames_per_s", rate, floorSeconds > 0 ? totalFrames / floorSeconds : 0);
    state.counters["overruns"] = overruns;
}

} // namespace

BENCHMARK(BM_RecordCANFrames)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
