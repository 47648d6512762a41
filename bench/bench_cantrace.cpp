// The CAN trace: 8-byte frames through its listener queue into its bounded
// list (view open, list full), the bare queue hand-over as the floor, and
// paints of a 1000 x 1000 view with the full list, offscreen.
// BM_CANTraceFrames measures that floor (BM_QueueHandOver) after its own
// loop (floor_frames_per_s, ratio_to_floor; both in wall-clock time).
// BM_CANTracePaint's floor: the same newest rows drawn as a plain QPainter
// text table after each paint (floor_us_per_paint, ratio_to_floor).
#include "benchfloor.h"
#include "benchpacketsource.h"
#include "benchplaintable.h"
#include "benchqtmain.h"
#include <benchmark/benchmark.h>

#include "kycanframedata.h"
#include "kycantracepresenter.h"
#include "kycantracewidget.h"
#include "kyqueue.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QScopedPointer>
#include <QtCore/QVector>
#include <QtGui/QImage>

namespace {

constexpr int Batch = 1000;

QVector<KyReference<KyData>> makeFrames(int count)
{
    QVector<KyReference<KyData>> frames;
    frames.reserve(count);
    for (int i = 0; i < count; ++i) {
        uchar bytes[8];
        for (int k = 0; k < 8; ++k)
            bytes[k] = uchar(i + k);
        frames << KyReference<KyData>(new KyCANFrameData(0x100 + quint32(i % 200), bytes, 8, 0, i * 100, i * 100));
    }
    return frames;
}

// Puts the batch into the queue; drain() runs whenever the queue is full
// and once at the end.
template <typename Drain>
void handOver(KyQueue* queue, const QVector<KyReference<KyData>>& frames, Drain drain)
{
    for (const KyReference<KyData>& f : frames) {
        if (queue->elementCount() == queue->capacity())
            drain();
        queue->put(f.data(), 0);
    }
    drain();
}

// Seconds per batch handed over through a bare queue drained by a no-op.
double queueHandOverSeconds(const QVector<KyReference<KyData>>& frames)
{
    KyReference<KyQueue> queue(new KyQueue);
    return benchSecondsPerCall(
        [&] { handOver(queue.data(), frames, [&] { queue->processAllLocked([](KyRefCountingObjBase*) {}); }); });
}

void BM_CANTraceFrames(benchmark::State& state)
{
    KyReference<BenchPacketSource> source(new BenchPacketSource);
    KyReference<KyCANTracePresenter> presenter(new KyCANTracePresenter(nullptr, KyReference<KySource>(source.data())));
    QScopedPointer<QObject> view(presenter->createPresenterWidget());
    KyQueue* queue = presenter->getQueue();
    const QVector<KyReference<KyData>> frames = makeFrames(Batch);
    for (int i = 0; i < KyCANTracePresenter::Capacity / Batch; ++i)
        handOver(queue, frames, [&] { presenter->onDataAvailable(); });
    if (presenter->frameCount() != KyCANTracePresenter::Capacity) {
        state.SkipWithError("list not full");
        return;
    }
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state)
        handOver(queue, frames, [&] { presenter->onDataAvailable(); });
    const double rate = double(state.iterations()) * Batch / (wall.nsecsElapsed() / 1e9);
    state.counters["frames_per_s"] = rate;
    benchReportFloor(state, "frames_per_s", rate, Batch / queueHandOverSeconds(frames));
}
BENCHMARK(BM_CANTraceFrames);

void BM_QueueHandOver(benchmark::State& state)
{
    KyReference<KyQueue> queue(new KyQueue);
    const QVector<KyReference<KyData>> frames = makeFrames(Batch);
    for (auto _ : state)
        handOver(queue.data(), frames, [&] { queue->processAllLocked([](KyRefCountingObjBase*) {}); });
    state.counters["frames_per_s"] =
        benchmark::Counter(double(state.iterations()) * Batch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QueueHandOver);

void BM_CANTracePaint(benchmark::State& state)
{
    KyReference<BenchPacketSource> source(new BenchPacketSource);
    KyReference<KyCANTracePresenter> presenter(new KyCANTracePresenter(nullptr, KyReference<KySource>(source.data())));
    QScopedPointer<QObject> view(presenter->createPresenterWidget());
    auto* widget = static_cast<KyCANTraceWidget*>(view.data());
    const QVector<KyReference<KyData>> frames = makeFrames(KyCANTracePresenter::Capacity);
    handOver(presenter->getQueue(), frames, [&] { presenter->onDataAvailable(); });
    widget->resize(1000, 1000);
    QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    const int rows = (1000 - widget->rowHeight()) / widget->rowHeight();
    QVector<KySAEData*> newest;
    for (int i = frames.size() - rows; i < frames.size(); ++i)
        newest << static_cast<KySAEData*>(frames[i].data());
    QImage plain(1000, 1000, QImage::Format_ARGB32_Premultiplied);
    double seconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        seconds += benchSecondsOf([&] { widget->render(&image); });
        benchmark::DoNotOptimize(image.constBits());
        floorSeconds += benchSecondsOf([&] { benchPaintPlainRows(plain, widget->font(), newest); });
        benchmark::DoNotOptimize(plain.constBits());
    }
    const double us = 1e6 * seconds / double(state.iterations());
    state.counters["us_per_paint"] = us;
    benchReportFloor(state, "us_per_paint", us, 1e6 * floorSeconds / double(state.iterations()));
    state.counters["rows"] = rows;
}
BENCHMARK(BM_CANTracePaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
