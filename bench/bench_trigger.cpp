// Expression triggers: how many signal values a running trigger judges per
// second, and how long a producer's dispatch takes while a condition waits in
// delay(). On the GUI thread of an offscreen application.
// Floors in the same run: the generated function called directly
// (direct_calls_per_s, also floor_records_per_s); for the slow trigger the
// same producer putting into a plain bounded queue (a mutex and a vector of
// 1,000) that a plain thread takes one value from every 50 ms
// (floor_put_max_us, floor_put_p99_us). ratio_to_floor: records_per_s and
// put_max_us over their floors.
#include "benchfloor.h"
#include "benchqtmain.h"

#include "kydata.h"
#include "kyproject.h"
#include "kyqueue.h"
#include "kyreference.h"
#include "kyscriptengine.h"
#include "kyscripttrigger.h"
#include "kysignaldata.h"
#include "kysource.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QIcon>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class BenchSource : public KySource
{
public:
    const QString getObjectText() override { return QStringLiteral("bench"); }
    QIcon getIcon() override { return QIcon(); }
    QString getDisplayText() const override { return QStringLiteral("bench"); }
    KyReference<KyData> getData(int) override { return {}; }
    QString getScriptParameters() override { return QStringLiteral("(time,value)"); }
    qint64 getPresentationTimeOffsetInUs() const override { return 0; }
    using KySource::dispatchIncomingData;

protected:
    ~BenchSource() override = default;
};

// Lets the producer put into the trigger's own listener queue, waiting for
// room, so that no value is lost.
class BenchTrigger : public KyScriptTrigger
{
public:
    using KyScriptTrigger::KyScriptTrigger;
    KyReference<KyQueue> queue() const { return getEventQueue(); }

protected:
    ~BenchTrigger() override = default;
};

struct Setup
{
    QTemporaryDir dir;
    KyReference<KyProject> project;
    KyReference<BenchSource> source;
    KyReference<BenchTrigger> trigger;
    explicit Setup(const QString& body)
    {
        project = new KyProject(QStringLiteral("bench"), dir.path());
        source = new BenchSource;
        trigger = new BenchTrigger(project.data(), source.data());
        trigger->setObjectID(77);
        trigger->setBody(body);
        trigger->start();
    }
    ~Setup() { trigger->stop(); }
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

constexpr int Values = 1000000;

// 1,000,000 values (time, value) judged by "return value > 1e9;" (never
// true); direct_calls_per_s: the generated function called from C++ with a
// ready argument array, the ceiling.
void BM_ScriptTriggerRate(benchmark::State& state)
{
    Setup s(QStringLiteral("return value > 1e9;"));
    const KyReference<KyQueue> queue = s.trigger->queue();
    double judgedPerS = 0;
    double directPerS = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        QElapsedTimer clock;
        clock.start();
        QThread* producer = QThread::create([&]() {
            for (int i = 0; i < Values; ++i)
                queue->put(new KySignalData(i, i, 0), -1);
            done = true;
        });
        // Wakes the loop below once the producer is through.
        QObject::connect(producer, &QThread::finished, QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        producer->start();
        while (!(done && queue->isEmpty()))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        judgedPerS = Values / (clock.nsecsElapsed() / 1e9);
        producer->wait();
        delete producer;

        KyScriptEngine* engine = s.project->getScriptEngine();
        QScriptValue function = engine->globalObject().property(QStringLiteral("Trigger77"));
        KyReference<KyData> datum(new KySignalData(1, 1, 0));
        const QScriptValue args = datum->toScriptValue(engine);
        clock.restart();
        bool any = false;
        for (int i = 0; i < Values; ++i)
            any |= function.call(engine->globalObject(), args).toBool();
        benchmark::DoNotOptimize(any);
        directPerS = Values / (clock.nsecsElapsed() / 1e9);
    }
    state.counters["records_per_s"] = judgedPerS;
    state.counters["direct_calls_per_s"] = directPerS;
    state.counters["ratio"] = directPerS > 0 ? judgedPerS / directPerS : 0;
    benchReportFloor(state, "records_per_s", judgedPerS, directPerS);
}
BENCHMARK(BM_ScriptTriggerRate)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The slow trigger's producer: put(value i) every 100 us for 2 s on the
// calling thread, each put's microseconds appended to putUs.
template <typename Put>
void putEvery100us(std::vector<double>& putUs, Put put)
{
    QElapsedTimer total;
    total.start();
    QElapsedTimer clock;
    qint64 next = 0;
    int i = 0;
    while (total.elapsed() < 2000) {
        clock.start();
        put(new KySignalData(i, i, 0));
        putUs.push_back(clock.nsecsElapsed() / 1000.0);
        ++i;
        next += 100;
        const qint64 wait = next - total.nsecsElapsed() / 1000;
        if (wait > 0)
            QThread::usleep(static_cast<unsigned long>(wait));
    }
}

// The floor of the slow trigger's puts, in microseconds each.
std::vector<double> plainSlowPuts()
{
    std::mutex mutex;
    std::vector<KySignalData*> waiting;
    std::atomic<bool> done{false};
    std::thread condition([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::lock_guard<std::mutex> lock(mutex);
            if (!waiting.empty()) {
                waiting.front()->unref();
                waiting.erase(waiting.begin());
            }
        }
    });
    std::vector<double> putUs;
    putEvery100us(putUs, [&](KySignalData* value) {
        value->sinkRef(); // the queue's reference
        std::lock_guard<std::mutex> lock(mutex);
        if (waiting.size() < 1000)
            waiting.push_back(value);
        else
            value->unref();
    });
    done = true;
    condition.join();
    for (KySignalData* value : waiting)
        value->unref();
    return putUs;
}

// "delay(50); return false;" while a producer dispatches one value every
// 100 us for 2 s: the longest and the 99th percentile dispatch.
void BM_SlowTriggerPut(benchmark::State& state)
{
    Setup s(QStringLiteral("delay(50); return false;"));
    std::vector<double> putUs;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        QThread* producer = QThread::create([&]() {
            putEvery100us(putUs, [&](KySignalData* value) { s.source->dispatchIncomingData(value); });
            done = true;
        });
        // The queued values would keep the condition busy for a minute: the
        // trigger stops with the producer, which also ends the batch.
        QObject::connect(producer, &QThread::finished, s.trigger.data(), [&s] { s.trigger->stop(); },
                         Qt::QueuedConnection);
        producer->start();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        producer->wait();
        delete producer;
    }
    state.counters["puts"] = static_cast<double>(putUs.size());
    state.counters["put_max_us"] = putUs.empty() ? 0 : *std::max_element(putUs.begin(), putUs.end());
    state.counters["put_p99_us"] = percentile(putUs, 0.99);
    const std::vector<double> floor = plainSlowPuts();
    const double floorMax = floor.empty() ? 0 : *std::max_element(floor.begin(), floor.end());
    benchReportFloor(state, "put_max_us", state.counters["put_max_us"].value, floorMax);
    state.counters["floor_put_p99_us"] = percentile(floor, 0.99);
}
BENCHMARK(BM_SlowTriggerPut)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
