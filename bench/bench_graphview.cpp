// Graph view speed: full replots of a 1920x1080 graph with ten curves of
// 1,000,000 points each (whole time range and a tenth of it), the curve
// point under the mouse in the same graph, and a live
// real-time graph of ten signals fed at 10 kHz each by a producer thread
// through their listener queues (process CPU load, lost samples, replots).
//
// Floors in the same run (floor_<figure>, ratio_to_floor):
// - the replots, after each: a canvas-sized image filled white, a grid of
//   ten lines each way with their labels, and the ten curves' points in the
//   shown time range filled column by column (benchplaincurve.h);
// - the hover, after its loop: each position's time found by binary search
//   in every curve and the nearest curve within 8 pixels taken;
// - the live graph, after it: the same producer into ten plain queues (a
//   mutex and a vector of at most 1,000), a 40 ms QTimer on the GUI thread
//   draining them into plain rings of 100,000 points and filling the ten
//   curves' last 10 s into a 1920 x 1080 image (floor_cpu_percent).
#include <benchmark/benchmark.h>

#include "benchfloor.h"
#include "benchplaincurve.h"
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
#include <mutex>
#include <random>
#include <thread>
#include <vector>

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

// The curves' points, shared without copying: the live range of each ring.
struct CurveSnapshot
{
    QVector<QPointF> data;
    int first = 0;
    int count = 0;
};

QVector<CurveSnapshot> snapshots(GraphFixture& f)
{
    QVector<CurveSnapshot> curves(Curves);
    for (int c = 0; c < Curves; ++c)
        f.presenter->getDispatcher(f.sources.at(c).data())
            ->getDataBuffer()
            ->pointsSnapshot(curves[c].data, curves[c].first, curves[c].count);
    return curves;
}

// The floor of a replot over [fromUs, toUs].
void plainReplot(const QVector<CurveSnapshot>& curves, QImage& image, double fromUs, double toUs)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    const QRect area = image.rect().adjusted(60, 10, -10, -30);
    painter.setPen(QColor(220, 220, 220));
    for (int i = 0; i <= 10; ++i) {
        const int x = area.left() + area.width() * i / 10;
        const int y = area.top() + area.height() * i / 10;
        painter.drawLine(x, area.top(), x, area.bottom());
        painter.drawLine(area.left(), y, area.right(), y);
    }
    painter.setPen(Qt::black);
    for (int i = 0; i <= 10; ++i) {
        painter.drawText(area.left() + area.width() * i / 10 - 10, image.height() - 10,
                         QString::number((fromUs + (toUs - fromUs) * i / 10) / 1e6, 'f', 2));
        painter.drawText(5, area.bottom() - area.height() * i / 10 + 5, QString::number(10 * i));
    }
    static const Qt::GlobalColor colours[] = {Qt::red,     Qt::green,      Qt::blue,    Qt::cyan,     Qt::magenta,
                                              Qt::darkRed, Qt::darkGreen, Qt::darkBlue, Qt::darkCyan, Qt::black};
    for (int c = 0; c < curves.size(); ++c) {
        const CurveSnapshot& curve = curves.at(c);
        benchFillCurveColumns(painter, curve.data.constData() + curve.first, curve.count, fromUs, toUs, 0, 100, area,
                              QBrush(colours[c % 10]));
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
    const QVector<CurveSnapshot> curves = snapshots(f);
    QImage image(f.widget()->canvas()->size().expandedTo(QSize(100, 100)), QImage::Format_ARGB32_Premultiplied);
    const double fromUs = zoomed ? 4500000 : 0;
    const double toUs = zoomed ? 5500000 : 10000000;
    double seconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        seconds += benchSecondsOf([&] { f.widget()->replot(); }); // the canvas paints at once (ImmediatePaint)
        floorSeconds += benchSecondsOf([&] { plainReplot(curves, image, fromUs, toUs); });
    }
    const double ms = 1000 * seconds / double(state.iterations());
    state.counters["ms_per_replot"] = ms;
    benchReportFloor(state, "ms_per_replot", ms, 1000 * floorSeconds / double(state.iterations()));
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
    const double usPerMove = double(clock.nsecsElapsed()) / 1e3 / moves;
    // The floor: the position's time, a binary search in every curve, the
    // nearest value within 8 pixels (canvas over 0 .. 10 s and 0 .. 100).
    const QVector<CurveSnapshot> curves = snapshots(f);
    int plainHits = 0;
    const double floorSeconds = benchSecondsPerCall([&] {
        for (const QPoint& p : positions) {
            const double t = 10000000.0 * p.x() / canvas.width();
            double best = 8;
            int found = -1;
            for (int c = 0; c < curves.size(); ++c) {
                const QPointF* begin = curves[c].data.constData() + curves[c].first;
                const QPointF* end = begin + curves[c].count;
                const QPointF* at =
                    std::lower_bound(begin, end, t, [](const QPointF& q, double x) { return q.x() < x; });
                for (const QPointF* q : {at - 1, at}) {
                    if (q < begin || q >= end)
                        continue;
                    const double dy = std::abs(canvas.height() * (1 - q->y() / 100) - p.y());
                    if (dy <= best) {
                        best = dy;
                        found = c;
                    }
                }
            }
            plainHits += found >= 0 ? 1 : 0;
        }
    });
    benchmark::DoNotOptimize(plainHits);
    state.counters["us_per_move"] = usPerMove;
    benchReportFloor(state, "us_per_move", usPerMove, 1e6 * floorSeconds / positions.size());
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

// Ten sources at 10,000 samples/s each for 5 s, produced in 1 ms batches,
// by produce(batch) on a thread of its own; push(curve, sample) hands one
// over and returns false when it was dropped. The samples lost.
template <typename Push>
qint64 produceFiveSeconds(Push push, std::atomic<qint64>& produced)
{
    qint64 lost = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 next = 0; // µs of the next sample
    while (next < 5000000) {
        const qint64 now = clock.nsecsElapsed() / 1000;
        while (next <= now && next < 5000000) {
            for (int c = 0; c < Curves; ++c) {
                if (!push(c, new KySignalData(50.0 + std::sin(next * 1e-5), next, 0)))
                    ++lost;
                ++produced;
            }
            next += 100; // 10 kHz
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return lost;
}

// The floor of the live graph: per cent of one core the plain pipeline
// took over its wall time.
double plainLiveCpuPercent()
{
    struct Queue
    {
        std::mutex mutex;
        std::vector<KySignalData*> waiting;
    };
    std::vector<Queue> queues(Curves);
    QVector<QVector<QPointF>> rings(Curves, QVector<QPointF>(100000));
    QVector<int> ends(Curves, 0);
    QVector<int> sizes(Curves, 0);
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    QVector<QPointF> ordered;
    QTimer timer;
    timer.setInterval(40);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        std::vector<KySignalData*> taken;
        double newest = 0;
        for (int c = 0; c < Curves; ++c) {
            {
                std::lock_guard<std::mutex> lock(queues[c].mutex);
                taken.swap(queues[c].waiting);
            }
            for (KySignalData* sample : taken) {
                rings[c][ends[c]] = QPointF(double(sample->getTimeStampInUs()), sample->getValue());
                ends[c] = (ends[c] + 1) % 100000;
                sizes[c] = qMin(sizes[c] + 1, 100000);
                newest = qMax(newest, double(sample->getTimeStampInUs()));
                sample->unref();
            }
            taken.clear();
        }
        image.fill(Qt::white);
        QPainter painter(&image);
        for (int c = 0; c < Curves; ++c) {
            ordered.resize(sizes[c]);
            for (int i = 0; i < sizes[c]; ++i)
                ordered[i] = rings[c][(ends[c] - sizes[c] + i + 100000) % 100000];
            benchFillCurveColumns(painter, ordered.constData(), ordered.size(), newest - 10000000, newest, 0, 100,
                                  image.rect(), QBrush(Qt::blue));
        }
    });
    QEventLoop loop;
    std::atomic<qint64> produced{0};
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    timer.start();
    std::thread producer([&] {
        produceFiveSeconds(
            [&](int c, KySignalData* sample) {
                sample->sinkRef(); // the queue's reference
                std::lock_guard<std::mutex> lock(queues[c].mutex);
                if (queues[c].waiting.size() >= 1000) {
                    sample->unref();
                    return false;
                }
                queues[c].waiting.push_back(sample);
                return true;
            },
            produced);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    producer.join();
    timer.stop();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = processCpuSeconds() - cpu0;
    for (Queue& q : queues) {
        for (KySignalData* sample : q.waiting)
            sample->unref();
    }
    return 100.0 * cpu / seconds;
}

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
            lost = produceFiveSeconds(
                [&](int c, KySignalData* sample) {
                    return static_cast<BenchSignal*>(f.sources.at(c).data())->push(sample);
                },
                produced);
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
    // After the graph is gone, so that its threads take no part.
    benchReportFloor(state, "cpu_percent", state.counters["cpu_percent"].value, plainLiveCpuPercent());
}
BENCHMARK(BM_LiveUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}

