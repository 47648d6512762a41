// Fan-out cost of KySource::dispatchIncomingData to 1, 4 and 16 listener
// queues, each drained by its own consumer thread. Floor after the loop: as
// many records fanned out by a bare loop to as many plain bounded queues
// (a mutex and a vector of 1,000, a reference taken per delivery), drained
// the same way (floor_records, ratio_to_floor).
#include <benchmark/benchmark.h>

#include "benchfloor.h"

#include "kydata.h"
#include "kyqueue.h"
#include "kysource.h"

#include <QtGui/QIcon>
#include <QtScript/QScriptValue>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/prctl.h>

namespace {

class BenchRecord : public KyData
{
public:
    BenchRecord() : KyData(0) {}
    quint64 getTypeID() const override { return 0xFFFF000000000002ull; }
    QByteArray toByteArray() override { return QByteArray(); }
    bool equals(KyData* other) override { return other == this; }
    QScriptValue toScriptValue(QScriptEngine*) override { return QScriptValue(); }
    QObject* createQData() override { return nullptr; }
};

class BenchSource : public KySource
{
public:
    BenchSource() : KySource(1000) {} // the capacity every data source uses
    const QString getObjectText() override { return QStringLiteral("bench"); }
    QIcon getIcon() override { return QIcon(); }
    QString getDisplayText() const override { return QStringLiteral("bench"); }
    KyReference<KyData> getData(int) override { return nullptr; }
    QString getScriptParameters() override { return QString(); }
    qint64 getPresentationTimeOffsetInUs() const override { return 0; }

    bool dispatch(const KyReference<KyData>& data) { return dispatchIncomingData(data); }
};

// Drains one listener queue until stopped, releasing every record it takes.
// Like a listener drained from an event loop it takes everything waiting in
// one go (processAll) and never waits on the queue's condition: a consumer
// waiting there makes every put that finds the queue empty pay for a
// wake-up. While the queue is empty it naps for a few microseconds (timer
// slack lowered so that the nap stays short).
class Consumer
{
public:
    explicit Consumer(KyQueue* queue) : m_queue(queue), m_thread([this] { run(); }) {}
    ~Consumer() { stop(); }
    // Ends the thread; returns the number of records taken.
    long long stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_received;
    }

private:
    void run()
    {
        prctl(PR_SET_TIMERSLACK, 1000UL); // ns
        const KyQueue::Callback count = [this](KyRefCountingObjBase*) { ++m_received; };
        while (!m_stop.load(std::memory_order_relaxed)) {
            if (m_queue->isEmpty())
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            else
                m_queue->processAll(count);
        }
    }

    KyReference<KyQueue> m_queue;
    std::atomic<bool> m_stop{false};
    long long m_received = 0; // read after the thread ended
    std::thread m_thread;
};

// The floor's listener queue: a mutex, a vector of at most 1,000 records.
struct PlainQueue
{
    std::mutex mutex;
    std::vector<KyData*> records;
    bool put(KyData* record)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (records.size() >= 1000)
            return false;
        record->ref();
        records.push_back(record);
        return true;
    }
};

// Drains a plain queue as Consumer drains a listener queue: everything
// waiting in one go, a short nap while empty.
class PlainConsumer
{
public:
    explicit PlainConsumer(PlainQueue* queue) : m_queue(queue), m_thread([this] { run(); }) {}
    ~PlainConsumer() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        drain();
    }

private:
    void drain()
    {
        {
            std::lock_guard<std::mutex> lock(m_queue->mutex);
            m_taken.swap(m_queue->records);
        }
        for (KyData* record : m_taken)
            record->unref();
        m_taken.clear();
    }
    void run()
    {
        prctl(PR_SET_TIMERSLACK, 1000UL); // ns
        while (!m_stop.load(std::memory_order_relaxed)) {
            bool empty;
            {
                std::lock_guard<std::mutex> lock(m_queue->mutex);
                empty = m_queue->records.empty();
            }
            if (empty)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            else
                drain();
        }
    }

    PlainQueue* m_queue;
    std::vector<KyData*> m_taken;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Seconds for count records fanned out to listeners plain queues.
double plainFanOutSeconds(const std::vector<KyReference<KyData>>& records, int listeners, long long count)
{
    std::vector<std::unique_ptr<PlainQueue>> queues;
    std::vector<std::unique_ptr<PlainConsumer>> consumers;
    for (int i = 0; i < listeners; ++i) {
        queues.emplace_back(new PlainQueue);
        consumers.emplace_back(new PlainConsumer(queues.back().get()));
    }
    long long failed = 0;
    const double seconds = benchSecondsOf([&] {
        size_t next = 0;
        for (long long i = 0; i < count; ++i) {
            bool all = true;
            for (const std::unique_ptr<PlainQueue>& queue : queues)
                all = queue->put(records[next].data()) && all;
            failed += all ? 0 : 1;
            next = (next + 1) & 4095;
        }
    });
    benchmark::DoNotOptimize(failed);
    consumers.clear();
    return seconds;
}

void BM_DispatchIncomingData(benchmark::State& state)
{
    const int listeners = int(state.range(0));
    KyReference<BenchSource> source(new BenchSource);
    std::vector<KyReference<KyQueue>> queues;
    std::vector<std::unique_ptr<Consumer>> consumers;
    for (int i = 0; i < listeners; ++i) {
        queues.emplace_back(source->acquireDataQeue());
        consumers.emplace_back(new Consumer(queues.back().data()));
    }
    // Records made up front and handed out in turn: the figure is the fan-out
    // alone, without the cost of making records, and consecutive records do
    // not share a reference count.
    std::vector<KyReference<KyData>> records;
    for (int i = 0; i < 4096; ++i)
        records.emplace_back(new BenchRecord);

    long long failedDispatches = 0;
    size_t next = 0;
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        if (!source->dispatch(records[next]))
            ++failedDispatches;
        next = (next + 1) & 4095;
    }
    const double seconds = wall.nsecsElapsed() / 1e9;
    long long delivered = 0;
    for (const std::unique_ptr<Consumer>& consumer : consumers)
        delivered += consumer->stop();
    consumers.clear();
    for (const KyReference<KyQueue>& queue : queues) {
        delivered += queue->elementCount();
        queue->clear();
        source->releaseDataQueue(queue);
    }

    const double iterations = double(state.iterations());
    // Records dispatched per second (each reaches every listener that has room).
    state.counters["records"] = benchmark::Counter(iterations, benchmark::Counter::kIsRate);
    const double floorSeconds = plainFanOutSeconds(records, listeners, state.iterations());
    benchReportFloor(state, "records", iterations / seconds, iterations / floorSeconds);
    // Dispatch calls that found at least one queue full (each one an overrun
    // for the calling worker), in percent of all calls.
    state.counters["failed_pct"] = 100.0 * double(failedDispatches) / iterations;
    // Deliveries lost over all listeners, in percent of all deliveries.
    state.counters["lost_pct"] = 100.0 * (iterations * listeners - double(delivered)) / (iterations * listeners);
}

} // namespace

BENCHMARK(BM_DispatchIncomingData)->Arg(1)->Arg(4)->Arg(16)->UseRealTime();

BENCHMARK_MAIN();
