// Heart-rate monitor benchmarks.
//
// BM_HrmNotifyLatency: an armed project with a heart-rate source on the
// loopback GATT peripheral (no radio); a thread notifies a Heart Rate
// Measurement value every 1 ms for 3 s (16-bit format, the rate field
// carrying the notification's number), and the benchmark's thread takes
// the samples from a listener queue of the source. Latency: from just
// before the notify call to the sample leaving the queue, per sample that
// arrived (a value the worker had not taken before the next one came is
// replaced by it, as on a real sensor, and has no latency).
// notify_latency_p99_us is the 99th percentile in microseconds (0 when
// fewer than half of the values came through); delivered_fraction the share
// of values that came through; notify_latency_p50_us the median.
// Floor after the run: the same notifier thread hands the same values
// through a plain queue (a mutex, a deque, a condition variable) to a plain
// worker thread that reads the rate and passes a record on through a second
// such queue to the benchmark's thread: the two thread hands-over of the
// source without its stack (floor_notify_latency_p99_us, ratio_to_floor).
#include <benchmark/benchmark.h>

#include "benchfloor.h"
#include "benchproject.h"
#include "benchqtmain.h"
#include "kybluetoothdeviceinfo.h"
#include "kybluetoothloopbackgattperipheral.h"
#include "kyheartratemonitorsource.h"
#include "kyhrmdata.h"
#include "kyproject.h"
#include "kyqueue.h"
#include "kyreference.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int Notifications = 3000; // 3 s at one per ms
const QString Address = QStringLiteral("C0:FF:EE:00:00:01");
const QString Measurement = QStringLiteral("00002a37-0000-1000-8000-00805f9b34fb");

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The notifier: the Heart Rate Measurement value of notification i (16-bit
// format, the rate carrying i) given to notify every 1 ms for 3 s, sentAt[i]
// set just before. Runs on the calling thread.
template <typename Notify>
void notifyEveryMs(std::vector<std::atomic<qint64>>& sentAt, Notify notify)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Notifications; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(i));
        const char bytes[3] = {char(0x01), char(i & 0xff), char(i >> 8)};
        const QByteArray value(bytes, 3);
        sentAt[i].store(nowNs(), std::memory_order_release);
        notify(value);
    }
}

// A plain hand-over between two threads.
template <typename T>
class PlainQueue
{
public:
    void put(T value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values.push_back(std::move(value));
        m_wake.notify_one();
    }
    // False after 500 ms without a value.
    bool take(T& value)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_wake.wait_for(lock, std::chrono::milliseconds(500), [this] { return !m_values.empty(); }))
            return false;
        value = std::move(m_values.front());
        m_values.pop_front();
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<T> m_values;
};

// The floor's latencies in microseconds, sorted.
std::vector<double> plainNotifyLatencies()
{
    PlainQueue<QByteArray> notifications;
    PlainQueue<int> records;
    std::vector<std::atomic<qint64>> sentAt(Notifications);
    std::thread notifier([&] { notifyEveryMs(sentAt, [&](const QByteArray& value) { notifications.put(value); }); });
    std::thread worker([&] {
        QByteArray value;
        while (notifications.take(value)) {
            const auto* p = reinterpret_cast<const uchar*>(value.constData());
            const int rate = value.size() >= 3 && (p[0] & 1) ? p[1] | p[2] << 8 : p[1];
            records.put(rate);
            if (rate == Notifications - 1)
                return;
        }
    });
    std::vector<double> latencies;
    latencies.reserve(Notifications);
    int i;
    while (records.take(i)) {
        latencies.push_back((nowNs() - sentAt[i].load(std::memory_order_acquire)) / 1000.0);
        if (i == Notifications - 1)
            break;
    }
    notifier.join();
    worker.join();
    std::sort(latencies.begin(), latencies.end());
    return latencies;
}

} // namespace

static void BM_HrmNotifyLatency(benchmark::State& state)
{
    double p99 = 0;
    double p50 = 0;
    double delivered = 0;
    double floorP99 = 0;
    for (auto _ : state) {
        KyBluetoothLoopbackGattPeripheral sensor(Address);
        sensor.addService(KyBluetoothLoopbackGattPeripheral::heartRateService());
        sensor.install();
        QTemporaryDir dir;
        KyReference<KyProject> project(new KyProject(QStringLiteral("Bench"), dir.path()));
        KyReference<KyHeartRateMonitorSource> source(
            new KyHeartRateMonitorSource(project.data(), KyBluetoothDeviceInfo(QStringLiteral("Bench"), Address, 0)));
        source->setObjectID(project->nextObjectID());
        project->addDataSource(source.data());
        KyReference<KyQueue> listener(source->acquireDataQeue());
        if (!benchArmProject(project.data()) || !sensor.waitForRegistrations(1, 5000)) {
            state.SkipWithError("the project did not arm");
            return;
        }

        std::vector<std::atomic<qint64>> sentAt(Notifications);
        std::thread notifier(
            [&] { notifyEveryMs(sentAt, [&](const QByteArray& value) { sensor.notify(Measurement, value); }); });
        std::vector<double> latencies;
        latencies.reserve(Notifications);
        for (;;) {
            KyReference<KyHRMData> sample =
                KyReference<KyHRMData>::adopt(static_cast<KyHRMData*>(listener->get(500)));
            if (!sample)
                break;
            const qint64 received = nowNs();
            const int i = int(sample->getBPM());
            if (i >= 0 && i < Notifications)
                latencies.push_back((received - sentAt[i].load(std::memory_order_acquire)) / 1000.0);
            if (i == Notifications - 1)
                break;
        }
        notifier.join();
        source->releaseDataQueue(listener);
        project->stop();

        delivered = double(latencies.size()) / Notifications;
        std::sort(latencies.begin(), latencies.end());
        const bool enough = latencies.size() * 2 >= Notifications;
        p99 = enough ? latencies[size_t(latencies.size() * 0.99)] : 0.0;
        p50 = enough ? latencies[latencies.size() / 2] : 0.0;
        source.reset();
        project.reset();
        const std::vector<double> plain = plainNotifyLatencies();
        floorP99 = plain.empty() ? 0 : plain[size_t(plain.size() * 0.99)];
    }
    state.counters["notify_latency_p99_us"] = p99;
    benchReportFloor(state, "notify_latency_p99_us", p99, floorP99);
    state.counters["notify_latency_p50_us"] = p50;
    state.counters["delivered_fraction"] = delivered;
}
BENCHMARK(BM_HrmNotifyLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
