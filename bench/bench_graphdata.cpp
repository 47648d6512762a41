// Graph data throughput: appending ready samples to a curve buffer (plain and
// Kalman-filtered) and the longest single append, drawing a 1,000,000-point
// light curve against one plain polyline of the same points, and overview data files written and read
// through the update and loader threads against a plain read of the bytes.
#include <benchmark/benchmark.h>

#include "benchqtmain.h"
#include "kydataiterator.h"
#include "kygraphdatabuffer.h"
#include "kygraphoverviewdispatcher.h"
#include "kygraphoverviewthreads.h"
#include "kygraphpresenter.h"
#include "kyproject.h"
#include "kysession.h"
#include "kysignaldata.h"
#include "kyslavesource.h"
#include "qwtplotlightcurve.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <qwt_scale_map.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int BufferMaximum = 1000000;
constexpr int CurvePoints = 1000000;
constexpr int OverviewRecords = 1000000;

std::vector<KyReference<KySignalData>> samplePool(int n)
{
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 3.0);
    std::vector<KyReference<KySignalData>> pool;
    pool.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        pool.emplace_back(new KySignalData(50.0 + 30.0 * std::sin(i * 1e-4) + noise(rng), i, (i % 1000) ? 0 : 0x200));
    return pool;
}

// Appends 100,000 ready samples per iteration to a full buffer of 1,000,000
// (every append drops the oldest).
void appendBench(benchmark::State& state, bool kalman)
{
    const std::vector<KyReference<KySignalData>> pool = samplePool(BufferMaximum + 200000);
    KyGraphDataBuffer buffer;
    if (kalman) {
        buffer.setKalmanFilter({});
        buffer.updateKalmanValues();
    }
    for (int i = 0; i <= BufferMaximum; ++i)
        buffer.append(pool[size_t(i)].data(), BufferMaximum);
    size_t next = 0;
    const int perIteration = 100000;
    for (auto _ : state) {
        for (int i = 0; i < perIteration; ++i) {
            buffer.append(pool[next].data(), BufferMaximum);
            if (++next == pool.size())
                next = 0;
        }
    }
    state.counters["samples_per_s"] =
        benchmark::Counter(double(state.iterations()) * perIteration, benchmark::Counter::kIsRate);
}

void BM_BufferAppend(benchmark::State& state)
{
    appendBench(state, false);
}
BENCHMARK(BM_BufferAppend)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KalmanAppend(benchmark::State& state)
{
    appendBench(state, true);
}
BENCHMARK(BM_KalmanAppend)->Unit(benchmark::kMillisecond)->UseRealTime();

// The longest single append to a full buffer of 1,000,000 over 2,000,000
// appends per iteration (each drops the oldest): no append may stall the
// GUI thread.
void BM_AppendWorstCase(benchmark::State& state)
{
    const std::vector<KyReference<KySignalData>> pool = samplePool(BufferMaximum + 200000);
    KyGraphDataBuffer buffer;
    for (int i = 0; i <= BufferMaximum; ++i)
        buffer.append(pool[size_t(i)].data(), BufferMaximum);
    size_t next = 0;
    qint64 longestNs = 0;
    int slow = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        for (int i = 0; i < 2 * BufferMaximum; ++i) {
            KySignalData* s = pool[next].data();
            clock.start();
            buffer.append(s, BufferMaximum);
            const qint64 ns = clock.nsecsElapsed();
            longestNs = qMax(longestNs, ns);
            if (ns > 1000000)
                ++slow;
            if (++next == pool.size())
                next = 0;
        }
    }
    // Wall time: on a busy machine a preempted append counts too, so the
    // number of appends above 1 ms shows whether they are single events.
    state.counters["longest_append_us"] = double(longestNs) / 1e3;
    state.counters["appends_over_1ms"] = double(slow);
}
BENCHMARK(BM_AppendWorstCase)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

struct CurveFixture
{
    QSharedPointer<KyGraphDataBuffer> buffer{ new KyGraphDataBuffer };
    QwtScaleMap xMap, yMap;
    QImage image{ 1920, 1080, QImage::Format_ARGB32_Premultiplied };
    CurveFixture()
    {
        std::mt19937 rng(3);
        std::normal_distribution<double> noise(0.0, 4.0);
        for (int i = 0; i < CurvePoints; ++i)
            buffer->append(new KySignalData(50.0 + 30.0 * std::sin(i * 2e-5) + noise(rng), i, 0), CurvePoints);
        xMap.setScaleInterval(0, CurvePoints);
        xMap.setPaintInterval(0, 1920);
        yMap.setScaleInterval(0, 100);
        yMap.setPaintInterval(1080, 0);
    }
};

void BM_LightCurveDraw(benchmark::State& state)
{
    CurveFixture f;
    QwtPlotLightCurve curve(QStringLiteral("noise"));
    curve.setPen(QPen(Qt::blue, 2));
    curve.setRenderHint(QwtPlotItem::RenderAntialiased, true);
    curve.setSharedData(f.buffer);
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        f.image.fill(Qt::white);
        QPainter painter(&f.image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        curve.drawSeries(&painter, f.xMap, f.yMap, QRectF(0, 0, 1920, 1080), 0, -1);
    }
    state.counters["ms_per_draw"] = double(clock.nsecsElapsed()) / 1e6 / double(state.iterations());
}
BENCHMARK(BM_LightCurveDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PolylineDraw(benchmark::State& state)
{
    CurveFixture f;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        f.image.fill(Qt::white);
        QPainter painter(&f.image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(Qt::blue, 2));
        const QVector<QPointF> points = f.buffer->points();
        QPolygonF polyline(points.size());
        for (int i = 0; i < points.size(); ++i)
            polyline[i] = QPointF(f.xMap.transform(points[i].x()), f.yMap.transform(points[i].y()));
        painter.drawPolyline(polyline);
    }
    state.counters["ms_per_draw"] = double(clock.nsecsElapsed()) / 1e6 / double(state.iterations());
}
BENCHMARK(BM_PolylineDraw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1); // ~100 s a draw

// --- Overview files -------------------------------------------------------------

class BenchParent : public KySource
{
public:
    const QString getObjectText() override { return QStringLiteral("bench"); }
    QString getDisplayText() const override { return QStringLiteral("bench"); }
    QIcon getIcon() override { return QIcon(); }
    KyReference<KyData> getData(int) override { return {}; }
    QString getScriptParameters() override { return QString(); }
    qint64 getPresentationTimeOffsetInUs() const override { return 0; }
};

class BenchSignal : public KySlaveSource
{
public:
    using KySlaveSource::KySlaveSource;
    QString getSignalKey() const override { return QStringLiteral("[ECU]Engine.Speed"); }
    bool match(KyComponent*, const QString&) override { return true; }
    QString getDisplayText() const override { return QStringLiteral("Speed"); }
    const QString getObjectText() override { return QStringLiteral("Speed"); }
    QString getScriptParameters() override { return QString(); }
};

// Values spread evenly over the session, so every one of them is written.
class BenchIterator : public KyDataIterator
{
public:
    explicit BenchIterator(KySession* session) : m_session(session) {}
    KyReference<KyData> stepToNextEvent() override
    {
        if (m_next >= OverviewRecords)
            return {};
        const int i = m_next++;
        return KyReference<KyData>(new KySignalData(i * 0.5, i, 0));
    }
    double getProgress() override { return 100.0 * m_next / OverviewRecords; }
    KySession* getSession() override { return m_session; }
    const QString getObjectText() override { return QStringLiteral("bench"); }

private:
    KySession* m_session;
    int m_next = 0;
};

struct OverviewFixture
{
    QTemporaryDir dir;
    KyReference<KyProject> project;
    KyReference<BenchParent> parent;
    KyReference<BenchSignal> signal;
    KyReference<KyGraphPresenter> presenter;
    KyReference<KySession> session;
    QString path;
    qint64 written = 0;

    OverviewFixture()
    {
        project = new KyProject(QStringLiteral("bench"), dir.path());
        parent = new BenchParent;
        signal = new BenchSignal(parent.data());
        presenter = new KyGraphPresenter(project.data(), nullptr, { KyReference<KySource>(signal.data()) });
        presenter->setMaximumNumberOfSamples(OverviewRecords);
        presenter->setGraphMode(KyGraphPresenter::OverviewMode);
        session = new KySession(project->getRecordTimer());
        session->setEndTimeInUs(OverviewRecords);
        path = dir.path() + QStringLiteral("/graphdata/bench.data");
        QDir().mkpath(dir.path() + QStringLiteral("/graphdata"));
    }
    KyGraphOverviewDispatcher* dispatcher() const
    {
        return static_cast<KyGraphOverviewDispatcher*>(presenter->getDispatcher(signal.data()).data());
    }
    void write()
    {
        KyGraphOverviewUpdateThread thread(path, dispatcher(), KyReference<KyDataIterator>(new BenchIterator(session.data())));
        thread.start();
        thread.wait();
        // Times i of a 1,000,000 µs session with N = 1,000,000: every value is
        // due but where i ÷ 1e6 × 1e6 rounds below i.
        if (!thread.succeeded() || thread.writtenCount() < OverviewRecords * 99 / 100)
            qFatal("overview file not written whole: %lld", thread.writtenCount());
        written = thread.writtenCount();
    }
};

void BM_OverviewWrite(benchmark::State& state)
{
    OverviewFixture f;
    for (auto _ : state)
        f.write();
    state.counters["records_per_s"] =
        benchmark::Counter(double(state.iterations()) * f.written, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OverviewWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OverviewRead(benchmark::State& state)
{
    OverviewFixture f;
    f.write();
    for (auto _ : state) {
        state.PauseTiming(); // freeing the last load's samples is no part of reading
        f.dispatcher()->getDataBuffer()->clear();
        state.ResumeTiming();
        KyGraphOverviewLoaderThread thread(f.path, f.dispatcher());
        thread.start();
        thread.wait();
        if (int(f.dispatcher()->getDataBuffer()->size()) != f.written)
            qFatal("overview file not read whole");
    }
    state.counters["records_per_s"] =
        benchmark::Counter(double(state.iterations()) * f.written, benchmark::Counter::kIsRate);
    f.dispatcher()->getDataBuffer()->clear();
}
BENCHMARK(BM_OverviewRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the read: the file's bytes in one read.
void BM_OverviewPlainRead(benchmark::State& state)
{
    OverviewFixture f;
    f.write();
    for (auto _ : state) {
        QFile file(f.path);
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(file.readAll());
    }
    state.counters["records_per_s"] =
        benchmark::Counter(double(state.iterations()) * f.written, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OverviewPlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
