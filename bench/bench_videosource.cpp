// The video source's views.
//
// BM_VideoViewFrame: a producer thread dispatches 1280 x 720 BGR frames flat
// out (queue capacity 5, as the video source's) into a VideoView of 640 x 360
// in a QQuickWindow, rendered offscreen with the software scene graph for
// 3 s. us_per_frame_shown is the GUI thread's CPU time (conversion, scaling,
// paint, scene graph) over the frames painted; drawimage_us is QPainter
// drawing the same 1280 x 720 picture scaled to 640 x 360 on an image of the
// item's surface format, in the same run. frames_dispatched counts the frames
// the producer offered, frames_converted the frames the view converted,
// frames_shown those painted: the older queued frames are dropped unpainted
// when frames_converted stays near frames_shown while frames_dispatched is
// far above both. Floor in the same run: each frame converted by cvtColor
// to RGB and drawn scaled by QPainter on that surface, the thread's CPU time
// per frame (floor_us_per_frame_shown, ratio_to_floor).

#include "benchfloor.h"
#include "benchqtmain.h"
#include "kydatasource.h"
#include "kyiplimagedata.h"
#include "kytestframesource.h"
#include "kyvideosourceqmlitem.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtQuick/QQuickWindow>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <thread>

#include <time.h>

namespace {

constexpr int RunMs = 3000;

// A VideoView counting its paints.
class CountingView : public KyVideoSourceQMLItem
{
    Q_OBJECT
public:
    void paint(QPainter* painter) override
    {
        ++paints;
        KyVideoSourceQMLItem::paint(painter);
    }
    std::atomic<qint64> paints {0};
};

qint64 threadCpuUs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_VideoViewFrame(benchmark::State& state)
{
    cv::Mat image(720, 1280, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(255));

    for (auto _ : state) {
        // Queue capacity 5, as the video source's.
        KyReference<KyTestFrameSource> source(new KyTestFrameSource(31, 5));
        QQuickWindow window;
        window.resize(640, 360);
        CountingView view;
        view.setParentItem(window.contentItem());
        view.setSize(QSizeF(640, 360));
        view.setVideoWidth(640);
        view.setVideoHeight(360);
        view.setSource(source.data());
        window.show();
        runEventsFor(200);

        qint64 converted = 0;
        QObject::connect(&view, &KyVideoSourceQMLItem::frameNumberUpdated, [&converted] { ++converted; });
        std::atomic<bool> done {false};
        std::atomic<qint64> dispatched {0};
        view.paints = 0;
        const qint64 cpu0 = threadCpuUs();
        std::thread producer([&] {
            qint64 n = 0;
            while (!done) {
                ++n;
                source->dispatch(new KyIplImageData(image, n, n * 40000, -1, 0, 0, 0, 0, QString()));
                ++dispatched;
            }
        });
        runEventsFor(RunMs);
        done = true;
        producer.join();
        const qint64 cpu = threadCpuUs() - cpu0;
        const qint64 shown = view.paints;
        view.setSource(nullptr);

        // The same picture drawn scaled by QPainter on the surface's format.
        KyReference<KyIplImageData> frame(new KyIplImageData(image, 0, 0, -1, 0, 0, 0, 0, QString()));
        const QImage picture = frame->toQImage(1);
        QImage surface(640, 360, QImage::Format_ARGB32_Premultiplied);
        constexpr int Draws = 100;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < Draws; ++i) {
            QPainter painter(&surface);
            painter.drawImage(QRect(0, 0, 640, 360), picture);
        }
        const double drawUs = timer.nsecsElapsed() / 1000.0 / Draws;
        // The floor: conversion and scaled draw of each frame.
        cv::Mat rgb;
        const qint64 floorCpu0 = threadCpuUs();
        for (int i = 0; i < Draws; ++i) {
            cv::cvtColor(image, rgb, cv::COLOR_BGR2RGB);
            QPainter painter(&surface);
            painter.drawImage(QRect(0, 0, 640, 360),
                              QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888));
        }
        const double floorUs = double(threadCpuUs() - floorCpu0) / Draws;

        if (shown == 0) {
            state.SkipWithError("no frame painted");
            return;
        }
        state.counters["us_per_frame_shown"] = double(cpu) / double(shown);
        benchReportFloor(state, "us_per_frame_shown", double(cpu) / double(shown), floorUs);
        state.counters["drawimage_us"] = drawUs;
        state.counters["frames_dispatched"] = double(dispatched);
        state.counters["frames_converted"] = double(converted);
        state.counters["frames_shown"] = double(shown);
    }
}
BENCHMARK(BM_VideoViewFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QUICK_BACKEND", "software");
    return kyRunQtBenchmarks(argc, argv);
}

#include "bench_videosource.moc"
