// Graph view speed: full replots of a 1920x1080 graph with ten curves of
// 1,000,000 points each (whole time range and a tenth of it), the curve
// point under the mouse in the same graph, and a live
// real-time graph of ten signals fed at 10 kHz each by a producer thread
// through their listener queues (process CPU load, lost samples, replots).
#include <benchmark/benchmark.h>

#include "benchqtmain.h"
#include "kygraphdatabuffer.h"
#include "kygrapheventdispatcher.h"
#include "kygraphpresenter.h"
#include "kygraphwidget.h"
#include "kyproject.h"
#include "kysignaldata.h"
#include "kyslavesource.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

namespace {

constexpr int Curves = 10;
constexpr int CurvePoints = 1000000;

class BenchParent : public KySource
{
public:
    QString getDisplayText() const override { return QStringLiteral("parent"); }
    KyReference<KyData> getData(int) override { return {}; }
    QString getScriptParameters() override { return QString(); }
    qint64 getPresentationTimeOffsetInUs() const override { return 0; }
    QIcon getIcon() override { return QIcon(); }
    const QString getObjectText() override { return QStringLiteral("parent"); }
};

// A decoded signal with unit and range 0 .. 100.
class BenchSignal : public KySlaveSource
{
public:
    BenchSignal(KySource* parent, int index) : KySlaveSource(parent), m_name(QStringLiteral("s%1").arg(index))
    {
        setProperty("unit", QStringLiteral("V"));
        setProperty("minimum", 0.0);
        setProperty("maximum", 100.0);
    }
    QString getSignalKey() const override { return m_name; }
    bool match(KyComponent*, const QString& key) override { return key == m_name; }
    QString getDisplayText() const override { return m_name; }
    const QString getObjectText() override { return m_name; }
    QString getScriptParameters() override { return QString(); }
    KyReference<KyData> getData(int) override { return {}; }
    // Producer thread: to every listener queue; false when one dropped it.
    bool push(KyData* data) { return dispatchIncomingData(KyReference<KyData>(data)); }

private:
    QString m_name;
};

struct GraphFixture
{
    QTemporaryDir dir;
    KyReference<KyProject> project{ new KyProject(QStringLiteral("bench"), dir.path()) };
    KyReference<BenchParent> parent{ new BenchParent };
    QList<KyReference<KySource>> sources;
    KyReference<KyGraphPresenter> presenter;
    std::unique_ptr<QWidget> window;

    explicit GraphFixture(int maximumSamples)
    {
        for (int i = 0; i < Curves; ++i) {
            KyReference<BenchSignal> s(new BenchSignal(parent.data(), i));
            s->setObjectID(quint64(100 + i));
            sources << KyReference<KySource>(s.data());
        }
        presenter = new KyGraphPresenter(project.data(), nullptr, sources);
        presenter->setMaximumNumberOfSamples(maximumSamples);
        window.reset(qobject_cast<QWidget*>(presenter->createPresenterWidget()));
        window->resize(1920, 1080);
        window->show();
        QApplication::processEvents();
    }
    ~GraphFixture()
    {
        window.reset();
        presenter.reset();
        sources.clear();
    }
    KyGraphWidget* widget() const { return presenter->getGraphWidget(); }
};

// Ten noisy curves over 0 .. 10 s.
void fill(GraphFixture& f)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 3.0);
    for (int c = 0; c < Curves; ++c) {
        const QSharedPointer<KyGraphDataBuffer> buffer = f.presenter->getDispatcher(f.sources.at(c).data())->getDataBuffer();
        for (int i = 0; i < CurvePoints; ++i)
            buffer->append(new KySignalData(10.0 + 8.0 * c + 3.0 * std::sin(i * 1e-4 + c) + noise(rng), qint64(i) * 10, 0),
                           CurvePoints);
    }
}

void replotBench(benchmark::State& state, bool zoomed)
{
    GraphFixture f(CurvePoints);
    fill(f);
    f.presenter->updateTimeWindow(0); // window [0, 10 s]
    if (zoomed)
        f.widget()->zoomToTimeRange(4500000, 5500000);
    f.widget()->replot();
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state)
        f.widget()->replot(); // the canvas paints at once (ImmediatePaint)
    state.counters["ms_per_replot"] = double(clock.nsecsElapsed()) / 1e6 / double(state.iterations());
}

void BM_FullReplot(benchmark::State& state)
{
    replotBench(state, false);
}
BENCHMARK(BM_FullReplot)->Unit(benchmark::kMillisecond)->UseRealTime();

// Hovering: the curve point under the mouse, at 200 canvas positions over
// the whole time range (on and between the curves), ten curves of 1,000,000
// points each.
void BM_FindCurvePoint(benchmark::State& state)
{
    GraphFixture f(CurvePoints);
    fill(f);
    f.presenter->updateTimeWindow(0);
    f.widget()->replot();
    const QSize canvas = f.widget()->canvas()->size();
    QVector<QPoint> positions;
    for (int i = 0; i < 200; ++i)
        positions << QPoint(5 + (i * 7919) % qMax(1, canvas.width() - 10), 5 + (i * 104729) % qMax(1, canvas.height() - 10));
    KyGraphWidget::Hit warmUp;
    QElapsedTimer first;
    first.start();
    f.widget()->findCurvePoint(positions.first(), warmUp);
    state.counters["first_move_us"] = double(first.nsecsElapsed()) / 1e3;
    int hits = 0;
    qint64 longestNs = 0;
    QElapsedTimer clock;
    QElapsedTimer move;
    clock.start();
    for (auto _ : state) {
        for (const QPoint& p : positions) {
            KyGraphWidget::Hit hit;
            move.start();
            hits += f.widget()->findCurvePoint(p, hit) ? 1 : 0;
            longestNs = qMax(longestNs, move.nsecsElapsed());
        }
    }
    const double moves = double(state.iterations()) * positions.size();
    state.counters["us_per_move"] = double(clock.nsecsElapsed()) / 1e3 / moves;
    state.counters["longest_move_us"] = double(longestNs) / 1e3;
    state.counters["hit_share"] = double(hits) / moves;
}
BENCHMARK(BM_FindCurvePoint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZoomedReplot(benchmark::State& state)
{
    replotBench(state, true);
}
BENCHMARK(BM_ZoomedReplot)->Unit(benchmark::kMillisecond)->UseRealTime();

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Ten sources at 10,000 samples/s each for 5 s, produced in 1 ms batches.
void BM_LiveUpdate(benchmark::State& state)
{
    for (auto _ : state) {
        GraphFixture f(100000);
        f.presenter->setUpdateTime(40);
        f.presenter->setMaxTimeRangeInMs(10000);
        // The window's first layout, paint and delayed replot are done
        // before the producer starts: steady state is measured.
        {
            QEventLoop settle;
            QTimer::singleShot(300, &settle, &QEventLoop::quit);
            settle.exec();
        }
        const quint64 replotsBefore = f.widget()->replotCount();
        QEventLoop loop;
        std::atomic<qint64> lost{ 0 };
        std::atomic<qint64> produced{ 0 };
        const double cpu0 = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        std::thread producer([&] {
            QElapsedTimer clock;
            clock.start();
            qint64 next = 0; // µs of the next sample
            while (next < 5000000) {
                const qint64 now = clock.nsecsElapsed() / 1000;
                while (next <= now && next < 5000000) {
                    for (const KyReference<KySource>& s : f.sources) {
                        auto* signal = static_cast<BenchSignal*>(s.data());
                        if (!signal->push(new KySignalData(50.0 + std::sin(next * 1e-5), next, 0)))
                            ++lost;
                        ++produced;
                    }
                    next += 100; // 10 kHz
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        // The GUI thread sleeps between events, as under the program's own
        // event loop (a processEvents poll loop would spin a core).
        loop.exec();
        producer.join();
        QApplication::processEvents();
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        const double cpu = processCpuSeconds() - cpu0;
        state.counters["cpu_percent"] = 100.0 * cpu / seconds;
        state.counters["samples_lost"] = double(lost.load());
        state.counters["samples_per_s"] = double(produced.load()) / seconds;
        state.counters["replots_per_s"] = double(f.widget()->replotCount() - replotsBefore) / seconds;
    }
}
BENCHMARK(BM_LiveUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}

