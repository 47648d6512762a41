// Graph data throughput: appending ready samples to a curve buffer (plain and
// Kalman-filtered) and the longest single append, drawing a 1,000,000-point
// light curve against one plain polyline of the same points, and overview data files written and read
// through the update and loader threads against a plain read of the bytes.
//
// Floors, measured in each benchmark after its loop on the same samples
// (floor_<figure>, ratio_to_floor; wall clock):
// - the appends: a plain ring of 1,000,000 points dropping the oldest, and
//   for the Kalman append the same three-state filter written out with
//   Eigen in its textbook form before each append; the worst case: the
//   longest single append to that ring;
// - the light curve: the points reduced by hand to each pixel column's
//   extremes, each column filled as one rectangle of the pen's width
//   (BM_PolylineDraw, every point as one polyline, is the brute-force
//   reference and takes about 100 s);
// - the overview write: the same values made and the due ones written as
//   20-byte records through a plain buffered file; the read: the file read
//   in one piece and its records decoded into a vector of points
//   (BM_OverviewPlainRead, the bytes alone, is the ceiling).
#include <benchmark/benchmark.h>

#include "benchfloor.h"
#include "benchplaincurve.h"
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
#include <QtCore/QtEndian>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <qwt_scale_map.h>

#include <Eigen/Dense>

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

// The floor's curve buffer: a ring of points that drops the oldest.
class PlainRing
{
public:
    explicit PlainRing(size_t capacity) : m_points(capacity) {}
    void append(double x, double y)
    {
        m_points[m_end] = QPointF(x, y);
        m_end = (m_end + 1) % m_points.size();
        if (m_size < m_points.size())
            ++m_size;
    }

private:
    std::vector<QPointF> m_points;
    size_t m_end = 0;
    size_t m_size = 0;
};

// The curves' three-state Kalman filter with the buffer's default settings,
// in its textbook form.
class PlainKalman
{
public:
    PlainKalman()
    {
        const double dt = 0.1;
        const double q = 5;
        m_A << 1, dt, 0, 0, 1, dt, 0, 0, 1;
        m_C << 1, 0, 0;
        m_Q << q, q, 0, q, q, 0, 0, 0, 0;
        m_P.setZero();
        m_x << 0, 0, -9.81;
    }
    double filter(double y)
    {
        m_x = m_A * m_x;
        m_P = m_A * m_P * m_A.transpose() + m_Q;
        const double s = (m_C * m_P * m_C.transpose())(0, 0) + m_R;
        const Eigen::Vector3d k = m_P * m_C.transpose() / s;
        m_x += k * (y - (m_C * m_x)(0, 0));
        m_P = (Eigen::Matrix3d::Identity() - k * m_C) * m_P;
        return m_x(0);
    }

private:
    Eigen::Matrix3d m_A, m_Q, m_P;
    Eigen::RowVector3d m_C;
    Eigen::Vector3d m_x;
    double m_R = 42;
};

// Samples per second of the floor over the whole pool.
double plainAppendRate(const std::vector<KyReference<KySignalData>>& pool, bool kalman)
{
    PlainRing ring(BufferMaximum);
    PlainKalman filter;
    const double seconds = benchSecondsPerCall([&] {
        for (const KyReference<KySignalData>& sample : pool) {
            const double y = kalman ? filter.filter(sample->getValue()) : sample->getValue();
            ring.append(double(sample->getTimeStampInUs()), y);
        }
    });
    return double(pool.size()) / seconds;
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
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        for (int i = 0; i < perIteration; ++i) {
            buffer.append(pool[next].data(), BufferMaximum);
            if (++next == pool.size())
                next = 0;
        }
    }
    const double rate = double(state.iterations()) * perIteration / (wall.nsecsElapsed() / 1e9);
    state.counters["samples_per_s"] = rate;
    benchReportFloor(state, "samples_per_s", rate, plainAppendRate(pool, kalman));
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
    PlainRing ring(BufferMaximum);
    qint64 floorLongestNs = 0;
    for (int i = 0; i < 2 * BufferMaximum; ++i) {
        const KySignalData* s = pool[size_t(i) % pool.size()].data();
        clock.start();
        ring.append(double(s->getTimeStampInUs()), s->getValue());
        floorLongestNs = qMax(floorLongestNs, clock.nsecsElapsed());
    }
    // Wall time: on a busy machine a preempted append counts too, so the
    // number of appends above 1 ms shows whether they are single events.
    state.counters["longest_append_us"] = double(longestNs) / 1e3;
    benchReportFloor(state, "longest_append_us", double(longestNs) / 1e3, double(floorLongestNs) / 1e3);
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

// The floor of the light curve: the same points filled column by column
// (benchplaincurve.h; no antialiasing: the light curve fills whole pixels
// too).
void plainEnvelopeDraw(CurveFixture& f)
{
    f.image.fill(Qt::white);
    QPainter painter(&f.image);
    QVector<QPointF> points;
    int first = 0;
    int count = 0;
    f.buffer->pointsSnapshot(points, first, count);
    benchFillCurveColumns(painter, points.constData() + first, count, 0, CurvePoints, 0, 100, f.image.rect(),
                          QBrush(Qt::blue));
}

void BM_LightCurveDraw(benchmark::State& state)
{
    CurveFixture f;
    QwtPlotLightCurve curve(QStringLiteral("noise"));
    curve.setPen(QPen(Qt::blue, 2));
    curve.setRenderHint(QwtPlotItem::RenderAntialiased, true);
    curve.setSharedData(f.buffer);
    double seconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        seconds += benchSecondsOf([&] {
            f.image.fill(Qt::white);
            QPainter painter(&f.image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            curve.drawSeries(&painter, f.xMap, f.yMap, QRectF(0, 0, 1920, 1080), 0, -1);
        });
        floorSeconds += benchSecondsOf([&] { plainEnvelopeDraw(f); });
    }
    const double ms = 1000 * seconds / double(state.iterations());
    state.counters["ms_per_draw"] = ms;
    benchReportFloor(state, "ms_per_draw", ms, 1000 * floorSeconds / double(state.iterations()));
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

// The floor of the write: the iterator's values made, the due ones (the
// update thread's rule) written as 20-byte little-endian records after the
// same header through a plain buffered file; the records written.
qint64 plainOverviewWrite(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    QDataStream header(&file);
    header.setVersion(QDataStream::Qt_5_4);
    header.setByteOrder(QDataStream::LittleEndian);
    header << qint64(0x14d77badeca3114fLL) << QStringLiteral("[ECU]Engine.Speed");
    const double n = OverviewRecords;
    const double end = OverviewRecords;
    qint64 written = 0;
    char record[20];
    for (int i = 0; i < OverviewRecords; ++i) {
        KyReference<KySignalData> value(new KySignalData(i * 0.5, i, 0));
        const qint64 t = value->getTimeStampInUs();
        if (written == 0 || double(t) / end * n >= double(written)) {
            const double v = value->getValue();
            quint64 bits;
            memcpy(&bits, &v, sizeof bits);
            qToLittleEndian<qint64>(t, record);
            qToLittleEndian<quint64>(bits, record + 8);
            qToLittleEndian<qint32>(value->getFlags(), record + 16);
            file.write(record, sizeof record);
            ++written;
        }
    }
    return file.flush() ? written : -1;
}

void BM_OverviewWrite(benchmark::State& state)
{
    OverviewFixture f;
    double seconds = 0;
    double floorSeconds = 0;
    qint64 floorWritten = 0;
    for (auto _ : state) {
        seconds += benchSecondsOf([&] { f.write(); });
        floorSeconds += benchSecondsOf([&] { floorWritten += plainOverviewWrite(f.path + QStringLiteral(".plain")); });
    }
    const double rate = double(state.iterations()) * f.written / seconds;
    state.counters["records_per_s"] = rate;
    benchReportFloor(state, "records_per_s", rate, floorWritten / floorSeconds);
}
BENCHMARK(BM_OverviewWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the read: the file read in one piece, the header skipped,
// every record decoded into a vector of points; the points.
qint64 plainOverviewRead(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QDataStream header(&file);
    header.setVersion(QDataStream::Qt_5_4);
    header.setByteOrder(QDataStream::LittleEndian);
    qint64 magic;
    QString key;
    header >> magic >> key;
    const QByteArray bytes = file.readAll();
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    std::vector<QPointF> points;
    points.reserve(size_t(bytes.size() / 20));
    for (int at = 0; at + 20 <= bytes.size(); at += 20) {
        const quint64 bits = qFromLittleEndian<quint64>(p + at + 8);
        double v;
        memcpy(&v, &bits, sizeof v);
        points.emplace_back(double(qFromLittleEndian<qint64>(p + at)), v);
    }
    return qint64(points.size());
}

void BM_OverviewRead(benchmark::State& state)
{
    OverviewFixture f;
    f.write();
    double seconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming(); // freeing the last load's samples is no part of reading
        f.dispatcher()->getDataBuffer()->clear();
        qint64 plain = 0;
        floorSeconds += benchSecondsOf([&] { plain = plainOverviewRead(f.path); });
        if (plain != f.written)
            qFatal("overview file not read whole by the floor");
        state.ResumeTiming();
        seconds += benchSecondsOf([&] {
            KyGraphOverviewLoaderThread thread(f.path, f.dispatcher());
            thread.start();
            thread.wait();
        });
        if (int(f.dispatcher()->getDataBuffer()->size()) != f.written)
            qFatal("overview file not read whole");
    }
    const double records = double(state.iterations()) * f.written;
    state.counters["records_per_s"] = records / seconds;
    benchReportFloor(state, "records_per_s", records / seconds, records / floorSeconds);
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
