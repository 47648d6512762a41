// Throughput of KyQueue between one producer and one consumer thread, as a
// source's worker feeds a listener queue (capacity 1000).
//
// Arguments: the producer's put timeout in ms (-1 waits for room, 0 drops at
// once like a source's dispatch); 1 to allocate a fresh record per put (as a
// source does, so the allocator's cross-thread cost is included), 0 to cycle
// through a pool of records made beforehand (the queue's own cost). The
// consumer takes records one by one with a blocking get, the worst case for
// the queue's lock. Floor after the loop: as many records through the
// plainest bounded queue (a std::mutex, two condition variables and a deque
// of 1,000, the same timeouts) between the same two threads
// (floor_records_per_s, ratio_to_floor).
#include <benchmark/benchmark.h>

#include "benchfloor.h"
#include "kyqueue.h"
#include "kyreference.h"

#include <QtCore/QElapsedTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {
class Record : public KyRefCountingObjBase
{
public:
    explicit Record(std::int64_t t) : timeStamp(t) {}
    std::int64_t timeStamp;
    char payload[24] = {};
};

// The floor's queue.
class PlainQueue
{
public:
    // Waits timeoutMs for room (-1: as long as it takes); false when full.
    bool put(KyRefCountingObjBase* o, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto room = [this] { return m_items.size() < 1000; };
        if (timeoutMs < 0)
            m_notFull.wait(lock, room);
        else if (!m_notFull.wait_for(lock, std::chrono::milliseconds(timeoutMs), room))
            return false;
        o->ref();
        m_items.push_back(o);
        m_notEmpty.notify_one();
        return true;
    }
    KyRefCountingObjBase* get(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_notEmpty.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_items.empty(); }))
            return nullptr;
        KyRefCountingObjBase* o = m_items.front();
        m_items.pop_front();
        m_notFull.notify_one();
        return o;
    }
    bool isEmpty()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items.empty();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    std::deque<KyRefCountingObjBase*> m_items;
};

// Records per second of count records through the plain queue.
template <typename Record>
double plainQueueRate(std::int64_t count, int putTimeout, bool freshRecords, std::vector<KyReference<Record>>& pool)
{
    PlainQueue queue;
    std::atomic<bool> producerDone{false};
    std::int64_t got = 0;
    QElapsedTimer timer;
    timer.start();
    std::thread consumer([&]() {
        for (;;) {
            KyRefCountingObjBase* o = queue.get(10);
            if (o) {
                benchmark::DoNotOptimize(static_cast<Record*>(o)->timeStamp);
                o->unref();
                ++got;
            } else if (producerDone.load() && queue.isEmpty()) {
                break;
            }
        }
    });
    for (std::int64_t i = 0; i < count; ++i) {
        KyRefCountingObjBase* record = freshRecords ? new Record(i) : pool[i & 4095].data();
        record->sink(); // the producer's reference; the queue takes its own
        queue.put(record, putTimeout);
        if (freshRecords)
            record->unref();
    }
    producerDone = true;
    consumer.join();
    return got / (timer.nsecsElapsed() / 1e9);
}

void BM_QueueOneProducerOneConsumer(benchmark::State& state)
{
    const int putTimeout = static_cast<int>(state.range(0));
    const bool freshRecords = state.range(1) != 0;
    const std::int64_t recordsPerIteration = 100000;
    std::vector<KyReference<Record>> pool;
    for (int i = 0; i < 4096; ++i)
        pool.emplace_back(new Record(i));
    std::int64_t sent = 0, received = 0, drops = 0;
    KyReference<KyQueue> queue(new KyQueue(1000));

    QElapsedTimer wall;
    wall.start();
    for (auto _ : state) {
        std::atomic<bool> producerDone{false};
        std::int64_t got = 0;
        std::thread consumer([&]() {
            for (;;) {
                KyRefCountingObjBase* o = queue->get(10, nullptr);
                if (o) {
                    benchmark::DoNotOptimize(static_cast<Record*>(o)->timeStamp);
                    o->unref();
                    ++got;
                } else if (producerDone.load() && queue->isEmpty()) {
                    break;
                }
            }
        });
        std::int64_t dropped = 0;
        for (std::int64_t i = 0; i < recordsPerIteration; ++i) {
            bool d = false;
            KyRefCountingObjBase* record = freshRecords ? new Record(i) : pool[i & 4095].data();
            queue->put(record, putTimeout, &d);
            dropped += d ? 1 : 0;
        }
        producerDone = true;
        consumer.join();
        sent += recordsPerIteration;
        received += got;
        drops += dropped;
    }
    const double seconds = wall.nsecsElapsed() / 1e9;

    state.counters["records_per_s"] = benchmark::Counter(static_cast<double>(received), benchmark::Counter::kIsRate);
    benchReportFloor(state, "records_per_s", received / seconds,
                     plainQueueRate(recordsPerIteration, putTimeout, freshRecords, pool));
    // Share of the records that a put with timeout 0 dropped.
    state.counters["drops"] = benchmark::Counter(static_cast<double>(drops));
    state.counters["drop_ratio"] = benchmark::Counter(sent ? static_cast<double>(drops) / sent : 0.0);
    state.counters["lost"] = benchmark::Counter(static_cast<double>(sent - received - drops));
}
} // namespace

BENCHMARK(BM_QueueOneProducerOneConsumer)
    ->ArgNames({"put_timeout_ms", "fresh_records"})
    ->Args({-1, 1})
    ->Args({-1, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
