// The virtual CAN bus as the sources use it: one writer thread, one reading
// peer thread, loaded through the CAN driver factory from plugins/can.
//
// BM_VirtualCanUnthrottled: no bit rate set (no limit); target >= 1,000,000
// frames/s (about 100 times a saturated 1 Mbit/s classic bus).
// BM_VirtualCanAt500k: 8-byte standard frames at 500 kbit/s for 5 s; the
// delivered rate must stay within 2 % of the throttle's 4,620 frames/s and
// never above it.
//
// Floors after each run (floor_frames_per_s, ratio_to_floor): the same
// frames between two threads through the plainest bus, a mutex, two
// condition variables and a deque of 2,047 frames (the channel's capacity);
// for the throttled bus that deque fed by a bare thread sleeping to absolute
// deadlines 1/4,620 s apart (clock_nanosleep, TIMER_ABSTIME) for 5 s.
#include <benchmark/benchmark.h>

#include "benchfloor.h"

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kytimerbase.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <time.h>

namespace {

KyCANDriver* virtualDriver()
{
    for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
        if (d->getName() == QLatin1String("virtual-can-driver"))
            return d;
    }
    return nullptr;
}

struct Pair
{
    KyCANChannel* writer = nullptr;
    KyCANChannel* reader = nullptr;
};

// Writer open and off bus (no echo to drain), reader on bus.
bool openPair(Pair& p, int bitRate)
{
    KyCANDriver* driver = virtualDriver();
    if (!driver || driver->getChannelCount() < 2)
        return false;
    p.writer = driver->getChannel(0);
    p.reader = driver->getChannel(1);
    if (!p.writer->open(0) || !p.reader->open(0))
        return false;
    if (bitRate > 0 && !p.writer->setBusParameters(bitRate, 75, 1))
        return false;
    return p.reader->busOn();
}

void closePair(Pair& p)
{
    p.writer->close();
    p.reader->close();
}

// The floor's bus: frames of a writer thread to a reader thread.
class PlainBus
{
public:
    struct Frame
    {
        quint32 id;
        quint32 flags;
        quint32 length;
        qint64 time;
        quint8 data[64];
    };
    void write(const Frame& frame)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_notFull.wait(lock, [this] { return m_frames.size() < 2047; });
        m_frames.push_back(frame);
        m_notEmpty.notify_one();
    }
    // False after timeoutMs without a frame.
    bool read(Frame& frame, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_notEmpty.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_frames.empty(); }))
            return false;
        frame = m_frames.front();
        m_frames.pop_front();
        m_notFull.notify_one();
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    std::deque<Frame> m_frames;
};

// Frames per second of count frames through the plain bus; 0 when one was
// lost.
double plainBusRate(int count)
{
    PlainBus bus;
    int received = 0;
    QElapsedTimer timer;
    timer.start();
    std::thread reader([&] {
        PlainBus::Frame f;
        while (received < count && bus.read(f, 1000))
            ++received;
    });
    PlainBus::Frame frame{0, 0x2, 8, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (int i = 0; i < count; ++i) {
        frame.id = quint32(i & 0x7FF);
        frame.time = KyTimerBase::getCurrentTimeInUs();
        bus.write(frame);
    }
    reader.join();
    const double seconds = timer.nsecsElapsed() / 1e9;
    return received == count ? count / seconds : 0;
}

// The throttled floor: frames per second of 5 s of paced writes.
double plainPacedRate(qint64 durationInUs, double framesPerSecond)
{
    PlainBus bus;
    std::atomic<bool> writing{true};
    qint64 received = 0;
    std::thread reader([&] {
        PlainBus::Frame f;
        while (bus.read(f, 50) || writing.load())
            ++received;
    });
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const qint64 startNs = qint64(start.tv_sec) * 1000000000 + start.tv_nsec;
    const double periodNs = 1e9 / framesPerSecond;
    PlainBus::Frame frame{0x100, 0x2, 8, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (qint64 n = 1;; ++n) {
        const qint64 due = startNs + qint64(n * periodNs);
        if (due - startNs > durationInUs * 1000)
            break;
        timespec deadline{time_t(due / 1000000000), long(due % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
        }
        frame.time = KyTimerBase::getCurrentTimeInUs();
        bus.write(frame);
    }
    writing.store(false);
    reader.join();
    return received / (durationInUs / 1e6);
}

void BM_VirtualCanUnthrottled(benchmark::State& state)
{
    Pair p;
    if (!openPair(p, -1)) {
        state.SkipWithError("virtual CAN driver not loaded");
        return;
    }
    const int frames = int(state.range(0));
    const quint8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    double seconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        std::atomic<int> received{0};
        QThread* reader = QThread::create([&] {
            quint8 buffer[64];
            quint32 id, length, flags;
            qint64 deviceTime, time;
            while (received.load(std::memory_order_relaxed) < frames) {
                if (p.reader->read(id, buffer, length, flags, deviceTime, time, 1000) != 0)
                    break;
                received.fetch_add(1, std::memory_order_relaxed);
            }
        });
        QElapsedTimer timer;
        timer.start();
        reader->start();
        for (int i = 0; i < frames; ++i) {
            if (p.writer->write(quint32(i & 0x7FF), data, 8, 0x2, 1000) != 0) {
                state.SkipWithError("write failed");
                break;
            }
        }
        reader->wait();
        const double elapsed = timer.nsecsElapsed() / 1e9;
        delete reader;
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        if (received.load() != frames)
            state.SkipWithError("frames lost");
        const double floorRate = plainBusRate(frames);
        if (floorRate <= 0)
            state.SkipWithError("frames lost on the floor's bus");
        else
            floorSeconds += frames / floorRate;
    }
    state.SetItemsProcessed(state.iterations() * frames);
    const double rate = seconds > 0 ? double(state.iterations()) * frames / seconds : 0;
    state.counters["frames_per_s"] = rate;
    benchReportFloor(state, "frames_per_s", rate,
                     floorSeconds > 0 ? double(state.iterations()) * frames / floorSeconds : 0);
    closePair(p);
}

void BM_VirtualCanAt500k(benchmark::State& state)
{
    Pair p;
    if (!openPair(p, 500000)) {
        state.SkipWithError("virtual CAN driver not loaded");
        return;
    }
    const qint64 durationInUs = 5000000;
    const quint8 data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) {
        p.writer->busOff();
        p.writer->busOn(); // the throttle's first window starts here
        p.writer->busOff(); // bus time is still granted; no echo
        const qint64 start = KyTimerBase::getCurrentTimeInUs();
        std::vector<qint64> stamps;
        stamps.reserve(30000);
        std::atomic<bool> writing{true};
        QThread* reader = QThread::create([&] {
            quint8 buffer[64];
            quint32 id, length, flags;
            qint64 deviceTime, time;
            for (;;) {
                const int r = p.reader->read(id, buffer, length, flags, deviceTime, time, 50);
                if (r == 0)
                    stamps.push_back(deviceTime - start);
                else if (!writing.load())
                    break;
            }
        });
        reader->start();
        while (KyTimerBase::getCurrentTimeInUs() - start < durationInUs)
            p.writer->write(0x100, data, 8, 0x2, 50);
        writing.store(false);
        reader->wait();
        delete reader;
        const double seconds = (KyTimerBase::getCurrentTimeInUs() - start) / 1e6;
        state.SetIterationTime(seconds);
        // Frames per whole second of the channel clock, and their maximum.
        std::vector<int> perSecond(size_t(durationInUs / 1000000) + 2, 0);
        for (qint64 t : stamps)
            ++perSecond[size_t(qBound<qint64>(0, t / 1000000, qint64(perSecond.size()) - 1))];
        int maxPerSecond = 0;
        for (size_t i = 0; i + 1 < perSecond.size() && i < size_t(durationInUs / 1000000); ++i)
            maxPerSecond = std::max(maxPerSecond, perSecond[i]);
        const double rate = stamps.size() / (durationInUs / 1e6);
        state.counters["frames_per_s"] = rate;
        state.counters["max_frames_in_1s"] = maxPerSecond;
        state.counters["deviation_pct"] = (rate - 4620.0) / 4620.0 * 100.0;
        benchReportFloor(state, "frames_per_s", rate, plainPacedRate(durationInUs, 4620.0));
    }
    closePair(p);
}

} // namespace

BENCHMARK(BM_VirtualCanUnthrottled)->Arg(500000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VirtualCanAt500k)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
