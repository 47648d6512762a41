// Image processing benchmarks, OpenCV on one thread everywhere
// (cv::setNumThreads(1)), each against the bare library steps of the same
// work in the same run.
//
// BM_BayerToBgr: a random 1280 x 720 BayerRG8 mosaic to BGR with
// gvconvert_bayer_to_bgr24. frames_per_s; opencv_frames_per_s: cv::cvtColor
// (COLOR_BayerBG2BGR, the same layout) into a matrix allocated once, the
// floor (also floor_frames_per_s; ratio_to_floor).
// BM_ToQImage: a 1280 x 720 BGR frame to its display picture (toQImage(1)).
// frames_per_s; cvtcolor_frames_per_s: cv::cvtColor BGR to RGB into a
// matrix allocated once, the floor (also floor_frames_per_s;
// ratio_to_floor).
// BM_AnalyzerQueue: a frame queued every 1 ms for 1 s into an analyser
// thread whose processor takes 5 ms per frame. queue_p99_ns: the 99th
// percentile of the time queueVideoFrameData takes. Floor after the run:
// the same frames handed to a plain thread through one pending slot under a
// std::mutex with a condition variable (floor_queue_p99_ns, ratio_to_floor).
// BM_VehicleDetector: a drawn 1280 x 720 road with a vehicle, the shipped
// cascade (cascade/vehicle.xml of the plug-in's sources). frames_per_s of
// processVideoFrame; floor_frames_per_s: the bare steps (pyrDown, crop,
// detectMultiScale with the detector's arguments, Canny); pct_of_floor as
// below.
// BM_LaneDetector: a drawn 1280 x 720 road with two lane lines.
// frames_per_s of processVideoFrame; floor_frames_per_s: the bare steps
// (crop, grey, equalise, threshold, HoughLinesP); pct_of_floor: the first
// as a percentage of the second (ratio_to_floor: the same as a fraction).
#include <benchmark/benchmark.h>

#include "benchfloor.h"
#include "benchqtmain.h"
#include "kybayerconversion.h"
#include "kyimageanalyzerthread.h"
#include "kylanedetector.h"
#include "kyvehicledetector.h"
#include "kyvideoframedata.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QThread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int W = 1280, H = 720;

class MatFrame : public KyVideoFrameData
{
public:
    MatFrame(qint64 n, const cv::Mat& image) : KyVideoFrameData(n, 0, -1, 0, 0, 0, 0, QString()), m_image(image) {}
    QByteArray toByteArray() override { return QByteArray(); }
    const cv::Mat& getMatImage() override { return m_image; }
    void setMatImage(const cv::Mat& image) override { m_image = image; }

private:
    cv::Mat m_image;
};

cv::Mat randomImage(int rows, int cols, int type)
{
    cv::Mat m(rows, cols, type);
    cv::randu(m, 0, 256);
    return m;
}

cv::Mat laneRoad()
{
    cv::Mat image(H, W, CV_8UC3, cv::Scalar(85, 90, 95));
    cv::rectangle(image, cv::Rect(0, 0, W, H / 2), cv::Scalar(170, 120, 60), cv::FILLED);
    cv::line(image, cv::Point(700, H / 2), cv::Point(1250, H - 1), cv::Scalar(255, 255, 255), 5);
    cv::line(image, cv::Point(580, H / 2), cv::Point(40, H - 1), cv::Scalar(255, 255, 255), 5);
    return image;
}

void BM_BayerToBgr(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat mosaic = randomImage(H, W, CV_8UC1);
    cv::Mat out(H, W, CV_8UC3);
    for (auto _ : state) {
        gvconvert_bayer_to_bgr24(mosaic.data, out.data, W, H, 0x01080009);
        benchmark::DoNotOptimize(out.data);
    }
    const double ours = benchSecondsPerCall([&] { gvconvert_bayer_to_bgr24(mosaic.data, out.data, W, H, 0x01080009); });
    const double theirs = benchSecondsPerCall([&] { cv::cvtColor(mosaic, out, cv::COLOR_BayerBG2BGR); });
    state.counters["frames_per_s"] = 1.0 / ours;
    state.counters["opencv_frames_per_s"] = 1.0 / theirs;
    benchReportFloor(state, "frames_per_s", 1.0 / ours, 1.0 / theirs);
}

void BM_ToQImage(benchmark::State& state)
{
    cv::setNumThreads(1);
    KyReference<MatFrame> frame(new MatFrame(1, randomImage(H, W, CV_8UC3)));
    for (auto _ : state) {
        QImage picture = frame->toQImage(1);
        benchmark::DoNotOptimize(picture.constBits());
    }
    cv::Mat rgb(H, W, CV_8UC3);
    const double ours = benchSecondsPerCall([&] {
        QImage picture = frame->toQImage(1);
        benchmark::DoNotOptimize(picture.constBits());
    });
    const double theirs = benchSecondsPerCall([&] { cv::cvtColor(frame->getMatImage(), rgb, cv::COLOR_BGR2RGB); });
    state.counters["frames_per_s"] = 1.0 / ours;
    state.counters["cvtcolor_frames_per_s"] = 1.0 / theirs;
    benchReportFloor(state, "frames_per_s", 1.0 / ours, 1.0 / theirs);
}

class SlowProcessor : public KyImageProcessor
{
public:
    const QString getObjectText() override { return QStringLiteral("slow"); }
    void processVideoFrame(KyReference<KyVideoFrameData>) override { QThread::usleep(5000); }
};

// The floor of the analyser queue: put durations (ns) of 1,000 frames, one a
// millisecond, into a plain pending slot taken by a thread that spends 5 ms
// on each.
std::vector<qint64> plainQueueDurations(const cv::Mat& image)
{
    std::mutex mutex;
    std::condition_variable arrived;
    KyReference<KyVideoFrameData> pending;
    bool running = true;
    std::thread analyser([&] {
        for (;;) {
            KyReference<KyVideoFrameData> frame;
            {
                std::unique_lock<std::mutex> lock(mutex);
                arrived.wait(lock, [&] { return !running || pending; });
                if (!running)
                    return;
                frame = std::move(pending);
            }
            QThread::usleep(5000);
        }
    });
    std::vector<qint64> durations;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) {
        KyReference<KyVideoFrameData> frame(new MatFrame(i, image));
        QElapsedTimer t;
        t.start();
        {
            std::lock_guard<std::mutex> lock(mutex);
            pending = std::move(frame);
        }
        arrived.notify_one();
        durations.push_back(t.nsecsElapsed());
        std::this_thread::sleep_until(start + std::chrono::milliseconds(i + 1));
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
    }
    arrived.notify_one();
    analyser.join();
    return durations;
}

void BM_AnalyzerQueue(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat image = randomImage(H, W, CV_8UC3);
    std::vector<qint64> durations;
    for (auto _ : state) {
        auto* analyzer = new KyImageAnalyzerThread;
        analyzer->addImageProcessor(KyReference<KyImageProcessor>(new SlowProcessor));
        analyzer->start();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000; ++i) {
            KyReference<KyVideoFrameData> frame(new MatFrame(i, image));
            QElapsedTimer t;
            t.start();
            analyzer->queueVideoFrameData(std::move(frame));
            durations.push_back(t.nsecsElapsed());
            std::this_thread::sleep_until(start + std::chrono::milliseconds(i + 1));
        }
        analyzer->stopAndDelete();
    }
    const double p99 = benchQuantile(std::vector<double>(durations.begin(), durations.end()), 0.99);
    const std::vector<qint64> plain = plainQueueDurations(image);
    state.counters["queue_p99_ns"] = p99;
    benchReportFloor(state, "queue_p99_ns", p99, benchQuantile(std::vector<double>(plain.begin(), plain.end()), 0.99));
}

cv::Mat vehicleRoad()
{
    cv::Mat img(H, W, CV_8UC3, cv::Scalar(95, 90, 85));
    img(cv::Rect(0, 0, W, H / 2)).setTo(cv::Scalar(170, 120, 60));
    const int x = 300, y = 520, w = 120, h = 102;
    cv::rectangle(img, cv::Rect(x, y, w, h), cv::Scalar(30, 30, 30), cv::FILLED);
    cv::rectangle(img, cv::Rect(x + 12, y + 7, w - 24, h / 5), cv::Scalar(90, 90, 90), cv::FILLED);
    cv::rectangle(img, cv::Rect(x, y + h - h / 6, w, h / 10), cv::Scalar(70, 70, 70), cv::FILLED);
    return img;
}

void BM_VehicleDetector(benchmark::State& state)
{
    cv::setNumThreads(1);
    const std::string cascade = KY_VEHICLE_CASCADE;
    KyReference<KyVehicleDetector> detector(new KyVehicleDetector(QString::fromStdString(cascade)));
    cv::CascadeClassifier bareClassifier(cascade);
    if (bareClassifier.empty()) {
        state.SkipWithError("the vehicle cascade does not load");
        return;
    }
    KyReference<MatFrame> frame(new MatFrame(1, vehicleRoad()));
    for (auto _ : state)
        detector->processVideoFrame(frame);
    const double ours = benchSecondsPerCall([&] { detector->processVideoFrame(frame); });
    const double bare = benchSecondsPerCall([&] {
        cv::Mat half, edges;
        cv::pyrDown(frame->getMatImage(), half, cv::Size(W / 2, H / 2));
        const cv::Mat area = half(cv::Rect(0, H / 4, W / 2 - 100, H / 4)).clone();
        std::vector<cv::Rect> hits;
        bareClassifier.detectMultiScale(area, hits, 1.25, 2, cv::CASCADE_DO_CANNY_PRUNING,
                                        cv::Size(area.cols / 10, area.rows / 10),
                                        cv::Size(area.cols / 2, area.rows / 2));
        cv::Canny(area, edges, 8, 1, 3, true);
        benchmark::DoNotOptimize(edges.data);
    });
    state.counters["frames_per_s"] = 1.0 / ours;
    benchReportFloor(state, "frames_per_s", 1.0 / ours, 1.0 / bare);
    state.counters["pct_of_floor"] = 100.0 * bare / ours;
}

void BM_LaneDetector(benchmark::State& state)
{
    cv::setNumThreads(1);
    KyReference<KyLaneDetector> detector(new KyLaneDetector);
    KyReference<MatFrame> frame(new MatFrame(1, laneRoad()));
    for (auto _ : state)
        detector->processVideoFrame(frame);
    const double ours = benchSecondsPerCall([&] { detector->processVideoFrame(frame); });
    const double bare = benchSecondsPerCall([&] {
        const cv::Mat& image = frame->getMatImage();
        cv::Mat grey, mask;
        cv::cvtColor(image(cv::Rect(0, H / 2, W, H / 2)), grey, cv::COLOR_BGR2GRAY);
        cv::equalizeHist(grey, grey);
        cv::threshold(grey, mask, 247, 255, cv::THRESH_BINARY);
        std::vector<cv::Vec4i> segments;
        cv::HoughLinesP(mask, segments, 1, 0.017453292519943295, 240, 170, 7);
        benchmark::DoNotOptimize(segments.data());
    });
    state.counters["frames_per_s"] = 1.0 / ours;
    benchReportFloor(state, "frames_per_s", 1.0 / ours, 1.0 / bare);
    state.counters["pct_of_floor"] = 100.0 * bare / ours;
}

} // namespace

BENCHMARK(BM_BayerToBgr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToQImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzerQueue)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_VehicleDetector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaneDetector)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
