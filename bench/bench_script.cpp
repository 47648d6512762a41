// Script engine costs: calls into the project object, delay() accuracy and
// callback timer jitter, all on the GUI thread of an offscreen application.
// The timing figures carry the platform's own floor measured in the same run
// (floor_p99_us) and their p99 over it (ratio_to_floor, target at most 1.5).
#include "benchfloor.h"
#include "benchqtmain.h"

#include "kyproject.h"
#include "kyreference.h"
#include "kyscriptengine.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtCore/QTemporaryDir>
#include <QtScript/QScriptContext>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct BenchProject
{
    QTemporaryDir dir;
    KyReference<KyProject> project;
    BenchProject()
    {
        project = new KyProject(QStringLiteral("bench"), dir.path());
        project->getScriptEngine()->registerSourceList();
    }
    QScriptValue run(const QString& code)
    {
        return project->getScriptEngine()->runScript(QScriptProgram(code, QStringLiteral("bench.js"), 1),
                                                     QScriptValue());
    }
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
    return values[index];
}

constexpr int ProxyCalls = 1000000;

// The plain-function loop: ProxyCalls calls of a script function in p.
void plainCalls(BenchProject& p)
{
    const QScriptValue r =
        p.run(QStringLiteral("function f() { return 0; } var s = 0; for (var i = 0; i < %1; i++) s += f(); s")
                  .arg(ProxyCalls));
    benchmark::DoNotOptimize(r.toNumber());
}

// 1,000,000 calls of project.currentState(); the plain-function loop of the
// same engine is the ceiling (calls_per_s of BM_PlainFunctionCall), run after
// each loop as the floor (floor_calls_per_s, ratio_to_floor; wall clock).
void BM_ProxyCall(benchmark::State& state)
{
    BenchProject p;
    qint64 calls = 0;
    double seconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        seconds += benchSecondsOf([&] {
            const QScriptValue r =
                p.run(QStringLiteral("var s = 0; for (var i = 0; i < %1; i++) s += project.currentState(); s")
                          .arg(ProxyCalls));
            benchmark::DoNotOptimize(r.toNumber());
        });
        floorSeconds += benchSecondsOf([&] { plainCalls(p); });
        calls += ProxyCalls;
    }
    state.counters["calls_per_s"] = calls / seconds;
    benchReportFloor(state, "calls_per_s", calls / seconds, calls / floorSeconds);
}
BENCHMARK(BM_ProxyCall)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PlainFunctionCall(benchmark::State& state)
{
    BenchProject p;
    qint64 calls = 0;
    for (auto _ : state) {
        plainCalls(p);
        calls += ProxyCalls;
    }
    state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainFunctionCall)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// --- The platform's floor, measured in the same run ---------------------------
//
// A loaded machine makes every timer late; these plain Qt waits (C++ slots,
// precise timers, the same event dispatcher) show how late the machine
// itself is at that moment, so a figure can be read as a ratio to it.

// Deviation of each interval of a precise 10 ms QTimer over 2 s (us).
std::vector<double> qtTimerJitter()
{
    std::vector<double> jitter;
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed() / 1000;
        if (last >= 0)
            jitter.push_back(std::abs(double(now - last - 10000)));
        last = now;
    });
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    timer.start(10);
    loop.exec();
    return jitter;
}

// The floor of delay(): the plain wait, a nested event loop ended by a
// precise single-shot timer, as the script function plainWait(ms), so that
// it is called and timed through the same script code as delay() itself.
QScriptValue plainWait(QScriptContext* context, QScriptEngine* engine)
{
    QEventLoop loop;
    QTimer::singleShot(context->argument(0).toInt32(), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    return engine->undefinedValue();
}

// p99 of the measured figure over the floor's p99; a floor under 1 us counts
// as 1 us so the ratio stays finite on an idle machine.
double ratioToFloor(double p99, double floorP99)
{
    return p99 / std::max(1.0, floorP99);
}

// 1000 calls of delay(10) on an idle event loop: how late each returns.
// floor_p99_us: 1000 plain waits (plainWait) in the same script loop. The p99
// of 1000 waits is their 10th latest; of 200 it would be the 2nd latest, which
// one or two late wake-ups of a shared machine decide, on either side.
void BM_DelayAccuracy(benchmark::State& state)
{
    BenchProject p;
    KyScriptEngine* engine = p.project->getScriptEngine();
    engine->globalObject().setProperty(QStringLiteral("plainWait"), engine->newFunction(&plainWait, 1));
    std::vector<double> late;
    std::vector<double> floor;
    for (auto _ : state) {
        // delay() and the plain wait alternate call by call, timed by the
        // same stopwatch, so that a disturbance of the machine (a burst of
        // other work outlasts several waits) falls on both alike.
        const QScriptValue r = p.run(QStringLiteral(
            "var w = new Timer(); var late = [];"
            "for (var i = 0; i < 1000; i++) {"
            "  w.restart(); delay(10); late.push(w.elapsedInUs() - 10000);"
            "  w.restart(); plainWait(10); late.push(w.elapsedInUs() - 10000); } late"));
        const int n = r.property(QStringLiteral("length")).toInt32();
        for (int i = 0; i < n; ++i)
            (i % 2 == 0 ? late : floor).push_back(r.property(static_cast<quint32>(i)).toNumber());
    }
    state.counters["delay_p50_late_us"] = percentile(late, 0.50);
    state.counters["delay_p99_late_us"] = percentile(late, 0.99);
    state.counters["floor_p99_us"] = percentile(floor, 0.99);
    state.counters["ratio_to_floor"] = ratioToFloor(percentile(late, 0.99), percentile(floor, 0.99));
}
BENCHMARK(BM_DelayAccuracy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A 10 ms repeating callback timer for 2 s: deviation of each interval.
// floor_p99_us: a plain precise QTimer for 2 s just before (BM_QtTimerJitter).
void BM_TimerJitter(benchmark::State& state)
{
    BenchProject p;
    std::vector<double> jitter;
    std::vector<double> floor;
    for (auto _ : state) {
        const std::vector<double> f = qtTimerJitter();
        floor.insert(floor.end(), f.begin(), f.end());
        const QScriptValue r = p.run(QStringLiteral(
            "var w = new Timer(); var last = -1; var j = [];"
            "var t = new Timer(function() { var now = w.elapsedInUs();"
            "  if (last >= 0) j.push(Math.abs(now - last - 10000)); last = now; });"
            "t.start(10); delay(2000); t.stop(); j"));
        const int n = r.property(QStringLiteral("length")).toInt32();
        for (int i = 0; i < n; ++i)
            jitter.push_back(r.property(static_cast<quint32>(i)).toNumber());
    }
    state.counters["timer_intervals"] = static_cast<double>(jitter.size());
    state.counters["timer_p50_jitter_us"] = percentile(jitter, 0.50);
    state.counters["timer_p99_jitter_us"] = percentile(jitter, 0.99);
    state.counters["floor_p99_us"] = percentile(floor, 0.99);
    state.counters["ratio_to_floor"] = ratioToFloor(percentile(jitter, 0.99), percentile(floor, 0.99));
}
BENCHMARK(BM_TimerJitter)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The floor of BM_TimerJitter on this machine on its own: a plain precise
// 10 ms QTimer with a C++ slot, in the same process and event dispatcher.
void BM_QtTimerJitter(benchmark::State& state)
{
    std::vector<double> jitter;
    for (auto _ : state) {
        const std::vector<double> j = qtTimerJitter();
        jitter.insert(jitter.end(), j.begin(), j.end());
    }
    state.counters["timer_intervals"] = static_cast<double>(jitter.size());
    state.counters["timer_p50_jitter_us"] = percentile(jitter, 0.50);
    state.counters["timer_p99_jitter_us"] = percentile(jitter, 0.99);
}
BENCHMARK(BM_QtTimerJitter)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
