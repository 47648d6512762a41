// Video log throughput against Debian's ffmpeg doing the same work.
//
// BM_LogWriteH264: 100 testsrc2 frames at 1280x720 held in memory, cycled,
// written as an H.264 log with a new source's options
// (crf=23,gop_size=100,preset=veryfast). frames_per_s (target >= 100);
// ffmpeg_frames_per_s: ffmpeg fed the same frames through a pipe
// (-c:v libx264 -preset veryfast -crf 23 -g 100); vs_ffmpeg_pct (>= 85).
// The log's video reaches the file at every key frame and every 0.5 s, so
// that a killed recording keeps all but its last moments: floor_frames_per_s
// is ffmpeg with the same safety (Matroska clusters of at most 0.5 s, each
// packet flushed to the file), ratio_to_floor ours against it.
// BM_LogReadH264: a 250-frame log of that kind read with images.
// frames_per_s (>= 150); ffmpeg_decode_frames_per_s
// (-pix_fmt bgr24 -f null -); vs_ffmpeg_pct (>= 85).

#include <benchmark/benchmark.h>

#include "kyiplimagedata.h"
#include "kyvideoycapturelog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

namespace {
constexpr int W = 1280;
constexpr int H = 720;
constexpr int FrameBytes = W * H * 3;
constexpr int Written = 250;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

const QByteArray& frames()
{
    static QByteArray raw = [] {
        QProcess p;
        p.start("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                           "testsrc2=size=1280x720:rate=25", "-frames:v", "100", "-pix_fmt", "bgr24", "-f", "rawvideo", "-"});
        p.waitForFinished(-1);
        return p.readAllStandardOutput();
    }();
    return raw;
}

bool writeLog(const QString& file, int n)
{
    KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(nullptr, file, kyvio::VideoWriter::fourcc('h', '2', '6', '4'), 25,
                                                             cv::Size(W, H), "crf=23,gop_size=100,preset=veryfast", 0, 0));
    if (!log->isOpen())
        return false;
    const QByteArray& raw = frames();
    for (int k = 0; k < n; ++k) {
        cv::Mat image(H, W, CV_8UC3, const_cast<char*>(raw.constData()) + qint64(k % 100) * FrameBytes);
        KyReference<KyIplImageData> f(new KyIplImageData(image, k, k * 40000, k * 40000, 25, 0, 0, 0, QString()));
        log->writeFrame(f.data(), 0);
    }
    log->close();
    return true;
}

// Seconds ffmpeg takes for `args` with `input` on its standard input.
double ffmpegSeconds(const QStringList& args, const QByteArray& input, int repeat)
{
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.start("ffmpeg", QStringList {"-y", "-hide_banner", "-loglevel", "error"} + args);
    for (int i = 0; i < repeat; ++i) {
        p.write(input);
        while (p.bytesToWrite() > 0)
            p.waitForBytesWritten(-1);
    }
    p.closeWriteChannel();
    p.waitForFinished(-1);
    return p.exitCode() == 0 ? timer.nsecsElapsed() / 1e9 : 0;
}
} // namespace

static void BM_LogWriteH264(benchmark::State& state)
{
    if (frames().size() != 100 * FrameBytes) {
        state.SkipWithError("ffmpeg could not make the frames");
        return;
    }
    QElapsedTimer timer;
    qint64 ns = 0;
    for (auto _ : state) {
        timer.start();
        if (!writeLog(folder().filePath("write.mkv"), Written)) {
            state.SkipWithError("log not opened");
            return;
        }
        ns += timer.nsecsElapsed();
    }
    const double ours = Written * double(state.iterations()) / (ns / 1e9);
    const double theirs =
        Written / ffmpegSeconds({"-f", "rawvideo", "-pix_fmt", "bgr24", "-s", "1280x720", "-r", "25", "-i", "-", "-c:v",
                                 "libx264", "-preset", "veryfast", "-crf", "23", "-g", "100",
                                 folder().filePath("ffmpeg.mkv")},
                                frames().left(50 * FrameBytes), Written / 50);
    const double floor =
        Written / ffmpegSeconds({"-f", "rawvideo", "-pix_fmt", "bgr24", "-s", "1280x720", "-r", "25", "-i", "-", "-c:v",
                                 "libx264", "-preset", "veryfast", "-crf", "23", "-g", "100", "-cluster_time_limit",
                                 "500", "-flush_packets", "1", folder().filePath("floor.mkv")},
                                frames().left(50 * FrameBytes), Written / 50);
    state.counters["frames_per_s"] = ours;
    state.counters["ffmpeg_frames_per_s"] = theirs;
    state.counters["vs_ffmpeg_pct"] = 100 * ours / theirs;
    state.counters["floor_frames_per_s"] = floor;
    state.counters["ratio_to_floor"] = ours / floor;
}
BENCHMARK(BM_LogWriteH264)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

static void BM_LogReadH264(benchmark::State& state)
{
    const QString file = folder().filePath("read.mkv");
    if (frames().size() != 100 * FrameBytes || !writeLog(file, Written)) {
        state.SkipWithError("could not write the log");
        return;
    }
    QElapsedTimer timer;
    qint64 ns = 0;
    qint64 read = 0;
    for (auto _ : state) {
        timer.start();
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(nullptr, file, QIODevice::ReadOnly));
        KyReference<KyIplImageData> f(new KyIplImageData());
        while (log->getVideoCapture() && log->getVideoCapture()->grab() && log->readFrame(f, false))
            ++read;
        ns += timer.nsecsElapsed();
    }
    if (read != Written * state.iterations()) {
        state.SkipWithError("frames missing");
        return;
    }
    const double ours = read / (ns / 1e9);
    const double theirs =
        Written / ffmpegSeconds({"-nostdin", "-i", file, "-map", "0:v", "-pix_fmt", "bgr24", "-f", "null", "-"}, QByteArray(), 0);
    state.counters["frames_per_s"] = ours;
    state.counters["ffmpeg_decode_frames_per_s"] = theirs;
    state.counters["vs_ffmpeg_pct"] = 100 * ours / theirs;
}
BENCHMARK(BM_LogReadH264)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
