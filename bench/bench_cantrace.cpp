// The CAN trace: 8-byte frames through its listener queue into its bounded
// list (view open, list full), the bare queue hand-over as the floor, and
// paints of a 1000 x 1000 view with the full list, offscreen.
#include "benchpacketsource.h"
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
    for (auto _ : state)
        handOver(queue, frames, [&] { presenter->onDataAvailable(); });
    state.counters["frames_per_s"] =
        benchmark::Counter(double(state.iterations()) * Batch, benchmark::Counter::kIsRate);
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
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        widget->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["us_per_paint"] = double(clock.nsecsElapsed()) / 1000.0 / double(state.iterations());
    state.counters["rows"] = (1000 - widget->rowHeight()) / widget->rowHeight();
}
BENCHMARK(BM_CANTracePaint)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
