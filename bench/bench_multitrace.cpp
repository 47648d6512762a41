// The multi trace: frames of four sources, interleaved in time, drained
// through their dispatchers into the merged list, and paints of a
// 1000 x 1000 view after 100 new rows (their rendering included) or with
// every row already rendered.
// BM_MultiTraceMerge's floor, after each run: the same frames made and put
// into four plain vectors a round at a time, merged by time into one vector
// of rows (floor_records_per_s, ratio_to_floor; both wall clock).
// The paints' floor, after each paint: the newest rows drawn as a plain
// QPainter text table on an image of the same size (floor_us_per_paint,
// ratio_to_floor).
#include "benchfloor.h"
#include "benchpacketsource.h"
#include "benchplaintable.h"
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

// The floor of the merge: the frames of a round made into one vector per
// source, the four merged by time into the rows; the rows.
qint64 plainMerge(int perSource, int round)
{
    std::vector<KyReference<KyData>> rows;
    std::vector<KyReference<KyData>> pending[Sources];
    size_t at[Sources];
    for (int first = 0; first < perSource; first += round) {
        for (int s = 0; s < Sources; ++s) {
            pending[s].clear();
            at[s] = 0;
            for (int i = first; i < first + round; ++i)
                pending[s].push_back(frame(0x100 + quint32(s), (qint64(i) * Sources + s) * 10));
        }
        for (;;) {
            int next = -1;
            for (int s = 0; s < Sources; ++s) {
                if (at[s] < pending[s].size()
                    && (next < 0
                        || pending[s][at[s]]->getTimeStampInUs() < pending[next][at[next]]->getTimeStampInUs()))
                    next = s;
            }
            if (next < 0)
                break;
            rows.push_back(pending[next][at[next]++]);
        }
    }
    return qint64(rows.size());
}

// 250,000 frames per source, handed over in rounds of 1000 per source.
void BM_MultiTraceMerge(benchmark::State& state)
{
    constexpr int PerSource = 250000;
    constexpr int Round = 1000;
    double seconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Setup setup;
        state.ResumeTiming();
        seconds += benchSecondsOf([&] {
            for (int first = 0; first < PerSource; first += Round)
                setup.feed(first, Round);
        });
        benchmark::DoNotOptimize(setup.presenter->getRows().size());
        state.PauseTiming();
        setup.presenter.reset();
        floorSeconds += benchSecondsOf([&] { benchmark::DoNotOptimize(plainMerge(PerSource, Round)); });
        state.ResumeTiming();
    }
    const double records = double(state.iterations()) * PerSource * Sources;
    state.counters["records_per_s"] = records / seconds;
    benchReportFloor(state, "records_per_s", records / seconds, records / floorSeconds);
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
    // The floor's rows: as many of the newest frames as the view shows.
    QVector<KyReference<KyData>> newest;
    QVector<KySAEData*> shown;
    for (int i = 0; i < 100; ++i) {
        newest << frame(0x100 + quint32(i % Sources), qint64(i) * 10);
        shown << static_cast<KySAEData*>(newest.back().data());
    }
    QImage plain(view->size(), QImage::Format_ARGB32_Premultiplied);
    qint64 floorElapsed = 0;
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
        clock.restart();
        benchPaintPlainRows(plain, view->font(), shown);
        floorElapsed += clock.nsecsElapsed();
        benchmark::DoNotOptimize(plain.constBits());
    }
    const double us = double(elapsed) / 1000.0 / double(state.iterations());
    state.counters["us_per_paint"] = us;
    benchReportFloor(state, "us_per_paint", us, double(floorElapsed) / 1000.0 / double(state.iterations()));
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
