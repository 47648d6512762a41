// SX proFRAME capture over the tests' simulated client kit (loaded from
// PELKORA_SXPF_LIBRARY, set here to the build's simulated kit unless the
// caller named another). The kit queues a slot's frame again as soon as the
// capture hands the slot back, so grab never waits for the test.
//
// BM_SxpfCaptureYuv: 1920 x 1080 UYVY (format 1) through grab and retrieve;
// frames_per_s must reach 150. cvtcolor_frames_per_s is the same run's
// OpenCV cvtColor alone on the same raw image; the floor (floor_frames_per_s)
// adds the plain loop taking the slot's 16-bit samples down to those bytes.
// BM_SxpfCaptureCsi2Raw12: 1920 x 1080 CSI-2 RAW12 lines, Bayer code 46;
// frames_per_s must reach 120. Floor: the lines' headers skipped and their
// 12-bit pixels unpacked to 8 bits by a plain loop, then cvtColor
// (COLOR_BayerBG2BGR, code 46).
// BM_SxpfPlaybackRaw16: 1920 x 1080 BGR images replayed as 12-bit RAW16
// (pattern 46) through the two playback slots; the kit reports a slot done
// as soon as it is queued. frames_per_s must reach 200;
// memcpy_frames_per_s is the same run's plain copy of the frame's bytes,
// the floor (also floor_frames_per_s).
//
// ratio_to_floor: frames_per_s over floor_frames_per_s, both wall clock.
#include "benchfloor.h"
#include "fakesxpf.h"
#include "kysxpfvideocapture.h"
#include "kysxpfvideoplayback.h"

#include <core/kyfixedtimer.h>

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace {
const int W = 1920, H = 1080;

struct Fake {
    decltype(&fake_sxpf_reset) reset = nullptr;
    decltype(&fake_sxpf_add_card) addCard = nullptr;
    decltype(&fake_sxpf_put_frame) putFrame = nullptr;
    decltype(&fake_sxpf_requeue) requeue = nullptr;
    bool load()
    {
        void* h = dlopen(qgetenv("PELKORA_SXPF_LIBRARY").constData(), RTLD_NOW);
        if (!h)
            return false;
        reset = reinterpret_cast<decltype(reset)>(dlsym(h, "fake_sxpf_reset"));
        addCard = reinterpret_cast<decltype(addCard)>(dlsym(h, "fake_sxpf_add_card"));
        putFrame = reinterpret_cast<decltype(putFrame)>(dlsym(h, "fake_sxpf_put_frame"));
        requeue = reinterpret_cast<decltype(requeue)>(dlsym(h, "fake_sxpf_requeue"));
        return reset && addCard && putFrame && requeue;
    }
};

std::vector<uint8_t> frameBuffer(const std::vector<uint8_t>& payload, int bits, int rows, int columns)
{
    std::vector<uint8_t> f(32, 0);
    f.insert(f.end(), payload.begin(), payload.end());
    const uint32_t size = uint32_t(f.size());
    std::memcpy(f.data(), &size, 4);
    f[8] = 32;
    f[10] = uint8_t(bits);
    f[11] = uint8_t(bits);
    f[12] = uint8_t(rows);
    f[13] = uint8_t(rows >> 8);
    f[14] = uint8_t(columns);
    f[15] = uint8_t(columns >> 8);
    return f;
}

// The capture's frames per second (wall clock); 0 when it failed.
double runCapture(benchmark::State& state, const std::vector<uint8_t>& frame, KySolectrixSettings settings)
{
    Fake fake;
    if (!fake.load()) {
        state.SkipWithError("simulated kit not loaded");
        return 0;
    }
    fake.reset();
    fake.addCard(16 << 20, 0, 0, 1, 2, 8);
    KyReference<KySolectrixDevice> device(new KySolectrixDevice(0, 0, 1, 0, 0, 16 << 20, 2, 8, -1, -1, "bench"));
    KySXPFVideoCapture cap(device.data(), &settings);
    if (!cap.open(0, 0) || !cap.start()) {
        state.SkipWithError("capture does not start");
        return 0;
    }
    fake.requeue(0, 1);
    fake.putFrame(0, 0, frame.data(), uint32_t(frame.size()));
    fake.putFrame(0, 1, frame.data(), uint32_t(frame.size()));
    cv::Mat out;
    int64_t frames = 0;
    bool failed = false;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!cap.grab() || !cap.retrieve(out)) {
            state.SkipWithError("grab failed");
            failed = true;
            break;
        }
        benchmark::DoNotOptimize(out.data);
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    fake.requeue(0, 0);
    cap.set(kyvio::CAP_PROP_CANCEL, 0);
    cap.release();
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    return failed || seconds <= 0 ? 0 : frames / seconds;
}

// Frames per second of fn, over at least 0.3 s.
template <class F>
double plainFramesPerSecond(F fn)
{
    return 1.0 / benchSecondsPerCall(fn);
}

void BM_SxpfCaptureYuv(benchmark::State& state)
{
    std::vector<uint8_t> uyvy(size_t(W) * H * 2);
    for (size_t i = 0; i < uyvy.size(); ++i)
        uyvy[i] = uint8_t(i * 7 + (i >> 11));
    std::vector<uint8_t> spread(uyvy.size() * 2, 0);
    for (size_t i = 0; i < uyvy.size(); ++i)
        spread[2 * i] = uyvy[i];
    KySolectrixSettings s;
    s.sensorFormat = 1;
    const std::vector<uint8_t> frame = frameBuffer(spread, 16, H, W * 2);
    const double rate = runCapture(state, frame, s);
    // OpenCV alone on the same raw image.
    cv::Mat raw(H, W, CV_8UC2, uyvy.data()), bgr;
    const auto t0 = std::chrono::steady_clock::now();
    int n = 0;
    for (; n < 50; ++n)
        cv::cvtColor(raw, bgr, cv::COLOR_YUV2BGR_UYVY);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["cvtcolor_frames_per_s"] = n / seconds;
    // The floor: the slot's samples taken down to bytes, then cvtColor.
    cv::Mat bytes(H, W, CV_8UC2);
    const double floor = plainFramesPerSecond([&] {
        const uint8_t* from = frame.data() + 32;
        uint8_t* to = bytes.data;
        for (size_t i = 0; i < uyvy.size(); ++i)
            to[i] = from[2 * i];
        cv::cvtColor(bytes, bgr, cv::COLOR_YUV2BGR_UYVY);
        benchmark::DoNotOptimize(bgr.data);
    });
    benchReportFloor(state, "frames_per_s", rate, floor);
}
BENCHMARK(BM_SxpfCaptureYuv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SxpfCaptureCsi2Raw12(benchmark::State& state)
{
    const int wc = W * 12 / 8;
    std::vector<uint8_t> lines;
    lines.reserve(size_t(wc + 12) * H);
    for (int y = 0; y < H; ++y) {
        const uint8_t head[8] = {0xB8, 0xB8, 0xB8, 0xB8, 0x2C, uint8_t(wc), uint8_t(wc >> 8), 0};
        lines.insert(lines.end(), head, head + 8);
        for (int i = 0; i < wc; ++i)
            lines.push_back(uint8_t(i * 13 + y));
        lines.insert(lines.end(), 4, 0);
    }
    KySolectrixSettings s;
    s.sensorFormat = 6;
    s.bayerMethod = 46;
    s.sensorBits = 12;
    const double rate = runCapture(state, frameBuffer(lines, 8, H, wc + 12), s);
    // The floor: headers skipped, two pixels of three bytes each unpacked to
    // their high eight bits, the mosaic demosaiced.
    cv::Mat mosaic(H, W, CV_8UC1), bgr;
    const double floor = plainFramesPerSecond([&] {
        for (int y = 0; y < H; ++y) {
            const uint8_t* line = lines.data() + size_t(y) * (wc + 12) + 8;
            uint8_t* row = mosaic.ptr<uint8_t>(y);
            for (int x = 0; x < W; x += 2) {
                row[x] = line[3 * x / 2];
                row[x + 1] = line[3 * x / 2 + 1];
            }
        }
        cv::cvtColor(mosaic, bgr, cv::COLOR_BayerBG2BGR);
        benchmark::DoNotOptimize(bgr.data);
    });
    benchReportFloor(state, "frames_per_s", rate, floor);
}
BENCHMARK(BM_SxpfCaptureCsi2Raw12)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SxpfPlaybackRaw16(benchmark::State& state)
{
    Fake fake;
    if (!fake.load()) {
        state.SkipWithError("simulated kit not loaded");
        return;
    }
    fake.reset();
    const uint32_t bufferSize = 8 << 20;
    fake.addCard(bufferSize, 0, 0, 2, 2, 8);
    fake.requeue(0, 1);
    KyReference<KySolectrixDevice> device(
        new KySolectrixDevice(0, 0, 2, 0, 0, int(bufferSize), 2, 8, -1, -1, "bench"));
    KyReference<KySolectrixSettings> settings(new KySolectrixSettings);
    settings->replaySensorFormat = 0;
    settings->replayBayerMethod = 46;
    settings->replaySensorBits = 12;
    KyReference<KyFixedTimer> timer(new KyFixedTimer);
    KySXPFVideoPlayback playback(device.data(), settings.data());
    if (!playback.open() || !playback.start(timer.data())) {
        state.SkipWithError("playback does not start");
        return;
    }
    cv::Mat image(H, W, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    volatile bool running = true;
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        int tries = 0;
        while (!playback.playbackFrame(image, 0, 0) && ++tries < 100000)
            playback.processEvents(1, running); // collects what is there
        if (tries >= 100000) {
            state.SkipWithError("no slot came back");
            break;
        }
        ++frames;
    }
    const double playSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    playback.release();
    fake.requeue(0, 0);
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    // A plain copy of the same bytes.
    std::vector<uint8_t> from(size_t(W) * H * 2 + 64, 1), to(from.size());
    const auto t0 = std::chrono::steady_clock::now();
    int n = 0;
    for (; n < 100; ++n) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["memcpy_frames_per_s"] = n / seconds;
    benchReportFloor(state, "frames_per_s", playSeconds > 0 ? frames / playSeconds : 0, n / seconds);
}
BENCHMARK(BM_SxpfPlaybackRaw16)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
#ifdef KY_FAKE_SXPF
    if (qEnvironmentVariableIsEmpty("PELKORA_SXPF_LIBRARY"))
        qputenv("PELKORA_SXPF_LIBRARY", KY_FAKE_SXPF);
#endif
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
