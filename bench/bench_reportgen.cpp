// The report writer's clip: a 20 s range of a 640 x 480, 25 fps video log
// (ffmpeg's testsrc2, H.264) stamped and encoded to VP8 through the video
// I/O layer, beside FFmpeg decoding and encoding the same range with libvpx
// at the same settings after each clip: the floor (ffmpeg_frames_per_s, also
// floor_clip_frames_per_s, and ratio_to_floor). The writer encodes 640 x 480
// VP8 on one thread, so libvpx gets one too (with its default count its
// threads spin on a loaded machine and one run takes a minute).
#include "benchfloor.h"
#include "kylogdatafile.h"
#include "kyreportgen.h"
#include "kyreportgenthread.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

namespace {

bool runFfmpeg(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-y", "-hide_banner", "-loglevel", "error", "-nostdin"} + args);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void BM_ReportClip(benchmark::State& state)
{
    QTemporaryDir dir;
    KyReference<KyLogDataFile> log(new KyLogDataFile(nullptr, nullptr, nullptr, 1));
    log->setProjectDirectory(dir.path());
    log->setSuffix(QStringLiteral("mp4"));
    if (!runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=21", "-c:v", "libx264", "-g", "25",
                    "-pix_fmt", "yuv420p", log->getPathAndFileName()})) {
        state.SkipWithError("ffmpeg could not make the video log");
        return;
    }
    const qint64 rangeUs = 20000000;
    // Frames from 0 to the first one after the end, inclusive.
    const double frames = rangeUs / 40000 + 1;
    double clipSeconds = 0, ffmpegSeconds = 0;
    for (auto _ : state) {
        KyReportGen owner(nullptr, nullptr);
        owner.setReport(dir.filePath(QStringLiteral("bench.html")), QString(), QString(), 0, rangeUs);
        owner.setVideo(log.data());
        QElapsedTimer timer;
        timer.start();
        {
            KyReportGenThread thread(&owner);
            thread.start();
            thread.wait();
        }
        clipSeconds += timer.nsecsElapsed() / 1e9;
        if (!owner.isReportWritten()) {
            state.SkipWithError("the report was not written");
            return;
        }
        timer.restart();
        if (!runFfmpeg({"-i", log->getPathAndFileName(), "-t", "20.04", "-c:v", "libvpx", "-deadline", "realtime",
                        "-cpu-used", "16", "-threads", "1", dir.filePath(QStringLiteral("ffmpeg.webm"))})) {
            state.SkipWithError("ffmpeg could not encode the range");
            return;
        }
        ffmpegSeconds += timer.nsecsElapsed() / 1e9;
    }
    const double n = double(state.iterations());
    if (n > 0) {
        state.counters["clip_frames_per_s"] = frames * n / clipSeconds;
        state.counters["ffmpeg_frames_per_s"] = frames * n / ffmpegSeconds;
        benchReportFloor(state, "clip_frames_per_s", frames * n / clipSeconds, frames * n / ffmpegSeconds);
    }
}
BENCHMARK(BM_ReportClip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
