// Replay of a video log through the video source.
//
// The log: 10 minutes of 1280 x 720 at 25 fps (15,000 frames of ffmpeg's
// testsrc2), H.264 with a key frame each 100 frames, written once by the
// video log writer into the build tree (videoseek/ beside this program) and
// reused by later runs. Writing it takes a few minutes; it is written into
// videoseek.part/ and renamed when complete, so an interrupted run leaves no
// half log behind. The first run's time of BM_VideoSeekRandom includes it.
//
// BM_VideoSeekRandom: 100 random seeks to frames outside the frame cache's
// window, each timed from seekToPosition to the source's endSeek (the window
// of 101 frames decoded). seek_p99_ms is their 99th percentile; in the same
// run ffmpeg_seek_p99_ms is libavformat/libavcodec seeking the same file to
// the same frames directly (key frame at or before the target, decode up to
// it, one BGR image through libswscale), seek_mean_ms and ffmpeg_seek_mean_ms
// their means.
//
// BM_CacheHitPaint: with the window full, getData at every offset across it
// (cache hits: the window stays as it was, nothing is decoded), three
// passes; each frame is handed to a 640 x 360 VideoView in a QQuickWindow
// (software scene graph, offscreen) and timed until the view has painted it.
// cache_hit_paint_us is the 99th percentile; drawimage_us, in the same run,
// is QPainter drawing one 1280 x 720 frame scaled to 640 x 360 on an image of
// the item's surface format (mean of 100). The time to the paint includes
// the window's update request (Qt's platform default: 5 ms after update()).
//
// The floors are the direct libav seeks and the bare draw
// (floor_seek_p99_ms = ffmpeg_seek_p99_ms, floor_cache_hit_paint_us =
// drawimage_us), with ratio_to_floor the figure over it.

#include "benchfloor.h"
#include "benchqtmain.h"
#include "kycredentialstore.h"
#include "kygigaevisiondiscovery.h"
#include "kyiplimagedata.h"
#include "kylogdatafile.h"
#include "kyvideocache.h"
#include "kyvideologhost.h"
#include "kyvideosource.h"
#include "kyvideosourceqmlitem.h"
#include "kyvideoycapturelog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtQuick/QQuickWindow>

#include <opencv2/core.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int W = 1280;
constexpr int H = 720;
constexpr int Fps = 25;
constexpr qint64 FrameUs = 1000000 / Fps;
constexpr int FrameBytes = W * H * 3;
// 10 minutes; KY_BENCH_VIDEOSEEK_FRAMES makes a shorter log (its own directory).
int logFrames()
{
    const int n = qEnvironmentVariableIntValue("KY_BENCH_VIDEOSEEK_FRAMES");
    return n > 1000 ? n : 10 * 60 * Fps;
}
constexpr int Seeks = 100;
constexpr quint64 SourceId = 7474;

class WriteHost : public KyVideoLogHost
{
public:
    void logVideoMessage(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    int getVideoSyncDelayInMs() const override { return 0; }
    qint64 getVideoStartPhaseInUs() const override { return 0; }
};

// A playback-only video source that hands a frame to its listeners as its
// playback thread does.
class SeekSource : public KyVideoSource
{
public:
    SeekSource() : KyVideoSource(-1, QStringLiteral("Video playback only")) {}
    bool show(const KyReference<KyData>& data) { return dispatchIncomingData(data); }
};

// A VideoView counting its paints.
class CountingView : public KyVideoSourceQMLItem
{
public:
    void paint(QPainter* painter) override
    {
        KyVideoSourceQMLItem::paint(painter);
        ++paints;
    }
    std::atomic<qint64> paints {0};
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t k = size_t(std::ceil(p * double(values.size()))) - 1;
    return values[std::min(k, values.size() - 1)];
}

double mean(const std::vector<double>& values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0 : sum / double(values.size());
}

void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString logDirectory()
{
    const int frames = logFrames();
    QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/videoseek");
    if (frames != 10 * 60 * Fps)
        dir += QStringLiteral("-%1").arg(frames);
    return dir;
}

KyReference<KyLogDataFile> logFileIn(KyVideoSource* source, const QString& dir)
{
    KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source, SourceId));
    file->setObjectID(1);
    file->setProjectDirectory(dir);
    file->setSuffix(QStringLiteral("mkv"));
    return file;
}

// Writes the log through the video log writer; false with `error` set.
bool writeLog(KyVideoSource* source, const QString& dir, QString& error)
{
    const QString part = dir + QStringLiteral(".part");
    QDir(part).removeRecursively();
    if (!QDir().mkpath(part)) {
        error = QStringLiteral("cannot create ") + part;
        return false;
    }
    const int frames = logFrames();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                  QStringLiteral("testsrc2=size=%1x%2:rate=%3").arg(W).arg(H).arg(Fps), "-frames:v",
                  QString::number(frames), "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    if (!ffmpeg.waitForStarted()) {
        error = QStringLiteral("ffmpeg is not installed");
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    {
        KyReference<KyLogDataFile> file = logFileIn(source, part);
        WriteHost host;
        // Three encoder threads: the machine is shared.
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(
            &host, file->getPathAndFileName(), kyvio::VideoWriter::fourcc('H', '2', '6', '4'), Fps, cv::Size(W, H),
            "crf=23,gop_size=100,preset=veryfast,thread_count=3", 0, 0));
        if (!log->isOpen()) {
            error = QStringLiteral("the log writer did not open ") + file->getPathAndFileName();
            ffmpeg.kill();
            ffmpeg.waitForFinished();
            return false;
        }
        for (int k = 0; k < frames; ++k) {
            cv::Mat image(H, W, CV_8UC3);
            qint64 got = 0;
            while (got < FrameBytes) {
                if (ffmpeg.bytesAvailable() == 0 && !ffmpeg.waitForReadyRead(30000))
                    break;
                got += ffmpeg.read(reinterpret_cast<char*>(image.data) + got, FrameBytes - got);
            }
            if (got < FrameBytes) {
                error = QStringLiteral("ffmpeg stopped at frame %1").arg(k);
                break;
            }
            KyReference<KyIplImageData> frame(
                new KyIplImageData(image, k, k * FrameUs, k * FrameUs, Fps, 0, 0, 0, QString()));
            if (!log->writeFrame(frame.data(), 0)) {
                error = QStringLiteral("the log writer failed at frame %1").arg(k);
                break;
            }
        }
        log->close();
    }
    ffmpeg.waitForFinished();
    if (!error.isEmpty())
        return false;
    std::fprintf(stderr, "video log of %d frames written in %.0f s\n", frames, timer.elapsed() / 1000.0);
    QDir(dir).removeRecursively();
    if (!QDir().rename(part, dir)) {
        error = QStringLiteral("cannot rename ") + part;
        return false;
    }
    return true;
}

// The source with the benchmark's log open for replay; null with `error` set.
struct Replay
{
    KyReference<SeekSource> source;
    KyReference<KyLogDataFile> file;
};

Replay openReplay(QString& error)
{
    KyCredentialStore::setSecretServiceEnabled(false);
    static bool discovery = setGigaEVisionDiscoveryInstance(new KyGigaEVisionDiscovery(
        {QHostAddress(QStringLiteral("127.0.74.3"))}, QHostAddress(QStringLiteral("127.0.74.4"))));
    Q_UNUSED(discovery)
    Replay replay;
    replay.source = new SeekSource;
    replay.source->setObjectID(int(SourceId));
    // The change of delay closes the replayed log when its refresh timer
    // fires: let it fire before the log is opened.
    replay.source->setSyncDelay(0);
    while (replay.source->isSyncRefreshPending())
        runEventsFor(10);
    const QString dir = logDirectory();
    replay.file = logFileIn(replay.source.data(), dir);
    if (!QFileInfo::exists(replay.file->getPathAndFileName())
        && !writeLog(replay.source.data(), dir, error))
        return Replay();
    if (!replay.source->openPlayback(replay.file.data())) {
        error = QStringLiteral("the log does not open for replay");
        return Replay();
    }
    return replay;
}

// Seeks the source to frame n and waits for the window; ms to endSeek, or -1.
double seekSource(SeekSource* source, KyLogDataFile* file, int n)
{
    QElapsedTimer timer;
    std::atomic<qint64> endNs {-1};
    auto connection = QObject::connect(source, &KySource::endSeek, source,
                                       [&] { endNs = timer.nsecsElapsed(); }, Qt::DirectConnection);
    timer.start();
    const bool started = source->seekToPosition(file, qint64(n) * FrameUs + 1000);
    KyReference<KyData> data = started ? source->getData(0) : KyReference<KyData>();
    QObject::disconnect(connection);
    if (!data || endNs < 0 || static_cast<KyIplImageData*>(data.data())->getFrameNumber() != n)
        return -1;
    return endNs / 1e6;
}

// libavformat/libavcodec on the same file: key frame at or before frame n,
// decode up to it, one BGR image.
class DirectReader
{
public:
    explicit DirectReader(const QString& path)
    {
        if (avformat_open_input(&m_format, path.toUtf8().constData(), nullptr, nullptr) < 0)
            return;
        if (avformat_find_stream_info(m_format, nullptr) < 0)
            return;
        const AVCodec* codec = nullptr;
        m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (m_stream < 0 || !codec)
            return;
        m_codec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar);
        m_codec->thread_count = int(std::max(1u, std::thread::hardware_concurrency()));
        if (avcodec_open2(m_codec, codec, nullptr) < 0)
            return;
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        m_bgr.resize(size_t(FrameBytes));
        m_ok = true;
    }
    ~DirectReader()
    {
        sws_freeContext(m_sws);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_codec);
        avformat_close_input(&m_format);
    }
    bool isOk() const { return m_ok; }

    // ms for frame n, -1 when it was not reached.
    double seek(int n)
    {
        QElapsedTimer timer;
        timer.start();
        const AVStream* stream = m_format->streams[m_stream];
        const qint64 start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
        const qint64 target = start + av_rescale_q(qint64(n) * FrameUs, AVRational {1, 1000000}, stream->time_base);
        const qint64 half = av_rescale_q(FrameUs / 2, AVRational {1, 1000000}, stream->time_base);
        if (av_seek_frame(m_format, m_stream, target, AVSEEK_FLAG_BACKWARD) < 0)
            return -1;
        avcodec_flush_buffers(m_codec);
        bool draining = false;
        for (;;) {
            int r = avcodec_receive_frame(m_codec, m_frame);
            if (r == 0) {
                const qint64 pts = m_frame->best_effort_timestamp;
                if (pts != AV_NOPTS_VALUE && pts + half >= target)
                    return toBgr() ? timer.nsecsElapsed() / 1e6 : -1;
                continue;
            }
            if (r != AVERROR(EAGAIN) || draining)
                return -1;
            if (av_read_frame(m_format, m_packet) < 0) {
                draining = true;
                avcodec_send_packet(m_codec, nullptr);
                continue;
            }
            if (m_packet->stream_index == m_stream)
                avcodec_send_packet(m_codec, m_packet);
            av_packet_unref(m_packet);
        }
    }

private:
    bool toBgr()
    {
        m_sws = sws_getCachedContext(m_sws, m_frame->width, m_frame->height, AVPixelFormat(m_frame->format), W, H,
                                     AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_sws)
            return false;
        uint8_t* planes[4] = {m_bgr.data(), nullptr, nullptr, nullptr};
        int strides[4] = {W * 3, 0, 0, 0};
        return sws_scale(m_sws, m_frame->data, m_frame->linesize, 0, m_frame->height, planes, strides) == H;
    }

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_codec = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwsContext* m_sws = nullptr;
    std::vector<uint8_t> m_bgr;
    int m_stream = -1;
    bool m_ok = false;
};

void BM_VideoSeekRandom(benchmark::State& state)
{
    for (auto _ : state) {
        QString error;
        Replay replay = openReplay(error);
        if (!replay.source) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        KyVideoCache* cache = replay.source->getFrameCache();
        const int frames = logFrames();
        std::mt19937 random(74);
        std::uniform_int_distribution<int> pick(0, frames - 1);
        std::vector<int> targets;
        std::vector<double> seekMs;
        // The first seek fills the window from nothing.
        int n = pick(random);
        for (int k = 0; k < Seeks; ++k) {
            if (k > 0) {
                do
                    n = pick(random);
                while (n >= cache->getFirst() - 1 && n <= cache->getLast() + 1);
            }
            const double ms = seekSource(replay.source.data(), replay.file.data(), n);
            if (ms < 0) {
                state.SkipWithError(qPrintable(QStringLiteral("seek to frame %1 failed").arg(n)));
                return;
            }
            targets.push_back(n);
            seekMs.push_back(ms);
        }
        const QString path = replay.file->getPathAndFileName();
        replay.source->stop();
        replay.source->waitForIdle();
        replay.source->closePlayback();

        DirectReader reader(path);
        if (!reader.isOk()) {
            state.SkipWithError("libavformat does not open the log");
            return;
        }
        std::vector<double> directMs;
        for (int target : targets) {
            const double ms = reader.seek(target);
            if (ms < 0) {
                state.SkipWithError(qPrintable(QStringLiteral("libavformat did not reach frame %1").arg(target)));
                return;
            }
            directMs.push_back(ms);
        }
        state.counters["seek_p99_ms"] = percentile(seekMs, 0.99);
        state.counters["seek_mean_ms"] = mean(seekMs);
        state.counters["ffmpeg_seek_p99_ms"] = percentile(directMs, 0.99);
        state.counters["ffmpeg_seek_mean_ms"] = mean(directMs);
        benchReportFloor(state, "seek_p99_ms", percentile(seekMs, 0.99), percentile(directMs, 0.99));
        state.counters["log_frames"] = frames;
    }
}
BENCHMARK(BM_VideoSeekRandom)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CacheHitPaint(benchmark::State& state)
{
    for (auto _ : state) {
        QString error;
        Replay replay = openReplay(error);
        if (!replay.source) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        SeekSource* source = replay.source.data();
        KyVideoCache* cache = source->getFrameCache();
        const int at = std::min(7000, logFrames() - 200);
        if (seekSource(source, replay.file.data(), at) < 0 || cache->size() != KyVideoCache::Capacity) {
            state.SkipWithError("the window is not full after the seek");
            return;
        }
        const int first = cache->getFirst();
        const int last = cache->getLast();
        // The frame QPainter draws alone below.
        KyReference<KyData> sample = source->getData(0);

        QQuickWindow window;
        window.resize(640, 360);
        CountingView view;
        view.setParentItem(window.contentItem());
        view.setSize(QSizeF(640, 360));
        view.setVideoWidth(640);
        view.setVideoHeight(360);
        view.setSource(source);
        window.show();
        runEventsFor(200);

        // Wakes the event loop while a paint is awaited.
        QTimer tick;
        tick.start(20);
        std::atomic<int> seeks {0};
        auto connection = QObject::connect(source, &KySource::startSeek, source, [&] { ++seeks; },
                                           Qt::DirectConnection);
        std::vector<double> paintUs;
        QString failed;
        for (int pass = 0; pass < 3 && failed.isEmpty(); ++pass) {
            for (int offset = first - at; offset <= last - at; ++offset) {
                const qint64 before = view.paints;
                QElapsedTimer timer;
                timer.start();
                KyReference<KyData> data = source->getData(offset);
                if (!data || !source->show(data)) {
                    failed = QStringLiteral("no cached frame at offset %1").arg(offset);
                    break;
                }
                const qint64 number = static_cast<KyIplImageData*>(data.data())->getFrameNumber();
                while ((view.paints == before || view.getFrameNumber() != number) && timer.elapsed() < 2000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
                if (view.paints == before || view.getFrameNumber() != number) {
                    failed = QStringLiteral("frame %1 not painted (shown %2)").arg(number).arg(view.getFrameNumber());
                    break;
                }
                paintUs.push_back(timer.nsecsElapsed() / 1000.0);
            }
        }
        QObject::disconnect(connection);
        tick.stop();
        view.setSource(nullptr);
        const bool untouched = cache->getFirst() == first && cache->getLast() == last && seeks == 0;

        // The same frame drawn scaled by QPainter on the surface's format.
        const QImage picture = static_cast<KyIplImageData*>(sample.data())->toQImage(1);
        QImage surface(640, 360, QImage::Format_ARGB32_Premultiplied);
        constexpr int Draws = 100;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < Draws; ++i) {
            QPainter painter(&surface);
            painter.drawImage(QRect(0, 0, 640, 360), picture);
        }
        const double drawUs = timer.nsecsElapsed() / 1000.0 / Draws;
        source->stop();
        source->waitForIdle();
        source->closePlayback();

        if (!failed.isEmpty()) {
            state.SkipWithError(qPrintable(failed));
            return;
        }
        if (!untouched) {
            state.SkipWithError("the window changed: frames were decoded");
            return;
        }
        state.counters["cache_hit_paint_us"] = percentile(paintUs, 0.99);
        state.counters["cache_hit_paint_mean_us"] = mean(paintUs);
        state.counters["drawimage_us"] = drawUs;
        benchReportFloor(state, "cache_hit_paint_us", percentile(paintUs, 0.99), drawUs);
        state.counters["frames_shown"] = double(paintUs.size());
    }
}
BENCHMARK(BM_CacheHitPaint)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QUICK_BACKEND", "software");
    return kyRunQtBenchmarks(argc, argv);
}
