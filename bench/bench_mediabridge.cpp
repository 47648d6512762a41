// Throughput of the video bridge through the video I/O layer (kyvideoio,
// which loads mediabridge from beside itself), compared in the same run
// with Debian's ffmpeg doing the same work.
//
// The input, made once per run by ffmpeg in a temporary folder: 60 s of
// 1280 x 720 H.264 at 30 fps and 12 Mbit/s with AAC audio.
//
// BM_BridgeDecode: every frame grabbed and retrieved as BGR through
// kyvio::VideoCapture. frames_per_s: frames per second, target >= 250;
// ffmpeg_frames_per_s: `ffmpeg -i f -map 0:v -pix_fmt bgr24 -f null -`;
// pct_of_ffmpeg: the first as a percentage of the second, target >= 80.
//
// BM_BridgeRemux: the file remuxed whole into MKV by cvRemuxVideoFile.
// remux_mb_per_s: input MB (10^6 bytes) per second, target >= 150;
// ffmpeg_copy_mb_per_s: `ffmpeg -i f -map 0 -c copy out.mkv`;
// pct_of_ffmpeg: the first as a percentage of the second, target >= 80.
//
// ffmpeg runs after each of the bridge's runs and is the floor: its mean
// rate is also floor_frames_per_s (floor_remux_mb_per_s), and
// ratio_to_floor is pct_of_ffmpeg as a fraction.
#include <benchmark/benchmark.h>

#include "benchfloor.h"

#include "kyvideoio.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList {"-y", "-hide_banner", "-loglevel", "error", "-nostdin"} + args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Seconds ffmpeg takes for `args`, or 0 when it fails.
double ffmpegSeconds(const QStringList& args)
{
    QElapsedTimer timer;
    timer.start();
    return ffmpeg(args) ? timer.nsecsElapsed() / 1e9 : 0;
}

const QString& input()
{
    static const QString file = [] {
        const QString path = folder().filePath(QStringLiteral("bench-720p.mp4"));
        if (!ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=60", "-f", "lavfi", "-i",
                     "sine=frequency=440:duration=60", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                     "-b:v", "12M", "-maxrate", "12M", "-bufsize", "24M", "-c:a", "aac", "-shortest", path}))
            return QString();
        return path;
    }();
    return file;
}

void BM_BridgeDecode(benchmark::State& state)
{
    const QString file = input();
    if (file.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the input");
        return;
    }
    cvInitCapture();
    int64_t frames = 0;
    double seconds = 0;
    double ffmpegTotal = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        kyvio::VideoCapture capture(file.toStdString(), kyvio::CAP_FFMPEG);
        if (!capture.isOpened()) {
            state.SkipWithError("the bridge did not open the input");
            return;
        }
        cv::Mat image;
        int64_t n = 0;
        while (capture.grab() && capture.retrieve(image))
            ++n;
        benchmark::DoNotOptimize(image.data);
        seconds += timer.nsecsElapsed() / 1e9;
        frames += n;
        if (n != 1800) {
            state.SkipWithError("not every frame was decoded");
            return;
        }
        const double s = ffmpegSeconds({"-i", file, "-map", "0:v", "-pix_fmt", "bgr24", "-f", "null", "-"});
        if (s <= 0) {
            state.SkipWithError("ffmpeg failed to decode the input");
            return;
        }
        ffmpegTotal += s;
    }
    const double ours = frames / seconds;
    const double theirs = frames / ffmpegTotal;
    state.counters["frames_per_s"] = ours;
    benchReportFloor(state, "frames_per_s", ours, theirs);
    state.counters["ffmpeg_frames_per_s"] = theirs;
    state.counters["pct_of_ffmpeg"] = 100 * ours / theirs;
}
BENCHMARK(BM_BridgeDecode)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_BridgeRemux(benchmark::State& state)
{
    const QString file = input();
    if (file.isEmpty()) {
        state.SkipWithError("ffmpeg could not make the input");
        return;
    }
    const double megabytes = QFileInfo(file).size() / 1e6;
    const QByteArray in = file.toLocal8Bit();
    const QByteArray out = folder().filePath(QStringLiteral("bench-remux.mkv")).toLocal8Bit();
    double seconds = 0;
    double ffmpegTotal = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        QFile::remove(QString::fromLocal8Bit(out));
        QElapsedTimer timer;
        timer.start();
        if (cvRemuxVideoFile(in.constData(), out.constData(), nullptr, -1, nullptr, nullptr) != 0) {
            state.SkipWithError("the remux failed");
            return;
        }
        seconds += timer.nsecsElapsed() / 1e9;
        ++runs;
        const double s = ffmpegSeconds({"-i", file, "-map", "0", "-c", "copy", folder().filePath("bench-ffmpeg.mkv")});
        if (s <= 0) {
            state.SkipWithError("ffmpeg failed to remux the input");
            return;
        }
        ffmpegTotal += s;
    }
    const double ours = runs * megabytes / seconds;
    const double theirs = runs * megabytes / ffmpegTotal;
    state.counters["remux_mb_per_s"] = ours;
    benchReportFloor(state, "remux_mb_per_s", ours, theirs);
    state.counters["ffmpeg_copy_mb_per_s"] = theirs;
    state.counters["pct_of_ffmpeg"] = 100 * ours / theirs;
}
BENCHMARK(BM_BridgeRemux)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
