// The multi trace: frames of four sources, interleaved in time, drained
// through their dispatchers into the merged list, and paints of a
// 1000 x 1000 view after 100 new rows (their rendering included) or with
// every row already rendered.
#include "benchpacketsource.h"
#include "benchqtmain.h"
#include <benchmark/benchmark.h>

#include "kycanframedata.h"
#include "kymultitracepresenter.h"
#include "kymultitracewidget.h"
#include "kyqueue.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QScopedPointer>
#include <QtCore/QVector>
#include <QtGui/QImage>
#include <QtWidgets/QLayout>

namespace {

constexpr int Sources = 4;

KyReference<KyData> frame(quint32 id, qint64 time)
{
    uchar bytes[8];
    for (int k = 0; k < 8; ++k)
        bytes[k] = uchar(time + k);
    return KyReference<KyData>(new KyCANFrameData(id, bytes, 8, 0, time, time));
}

struct Setup
{
    QList<KyReference<KySource>> sources;
    KyReference<KyMultiTracePresenter> presenter;
    Setup()
    {
        for (int s = 0; s < Sources; ++s) {
            KyReference<BenchPacketSource> source(new BenchPacketSource);
            source->setObjectID(quint64(10 + s));
            sources << KyReference<KySource>(source.data());
        }
        presenter = new KyMultiTracePresenter(nullptr, sources);
    }
    // Frame index i of source s at time (i * Sources + s) * 10 us: the four
    // sources interleave.
    void feed(int first, int count)
    {
        for (int s = 0; s < Sources; ++s) {
            KyMultiTraceEventDispatcher* d = presenter->getDispatcher(sources.at(s).data());
            KyQueue* queue = d->getQueue();
            for (int i = first; i < first + count; ++i) {
                if (queue->elementCount() == queue->capacity())
                    d->onDataAvailable();
                queue->put(frame(0x100 + quint32(s), (qint64(i) * Sources + s) * 10).data(), 0);
            }
            d->onDataAvailable();
        }
    }
};

// 250,000 frames per source, handed over in rounds of 1000 per source.
void BM_MultiTraceMerge(benchmark::State& state)
{
    constexpr int PerSource = 250000;
    constexpr int Round = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        Setup setup;
        state.ResumeTiming();
        for (int first = 0; first < PerSource; first += Round)
            setup.feed(first, Round);
        benchmark::DoNotOptimize(setup.presenter->getRows().size());
        state.PauseTiming();
        setup.presenter.reset();
        state.ResumeTiming();
    }
    state.counters["records_per_s"] =
        benchmark::Counter(double(state.iterations()) * PerSource * Sources, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MultiTraceMerge)->Unit(benchmark::kMillisecond);

// range(0): 1 renders 100 new rows before each paint, 0 paints rows already
// rendered.
void BM_MultiTracePaint(benchmark::State& state)
{
    const bool fresh = state.range(0) != 0;
    Setup setup;
    QScopedPointer<QObject> container(setup.presenter->createPresenterWidget());
    auto* widget = qobject_cast<QWidget*>(container.data());
    widget->resize(1000 + 20, 1000);
    widget->layout()->activate();
    KyMultiTraceWidget* view = setup.presenter->getView();
    view->resize(1000, 1000);
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    int next = 0;
    setup.feed(next, 25);
    next += 25;
    view->render(&image);
    qint64 elapsed = 0;
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            setup.feed(next, 25); // 100 new rows, none rendered yet
            next += 25;
            state.ResumeTiming();
        }
        QElapsedTimer clock;
        clock.start();
        view->render(&image);
        elapsed += clock.nsecsElapsed();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["us_per_paint"] = double(elapsed) / 1000.0 / double(state.iterations());
    int rendered = 0;
    for (const KyReference<KyMultiTraceRow>& row : setup.presenter->getRows())
        rendered += row->isRendered() ? 1 : 0;
    state.counters["rendered_rows"] = rendered;
}
BENCHMARK(BM_MultiTracePaint)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MultiTraceCachedPaint(benchmark::State& state)
{
    BM_MultiTracePaint(state);
}
BENCHMARK(BM_MultiTraceCachedPaint)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
