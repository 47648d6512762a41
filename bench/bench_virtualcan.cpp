// The virtual CAN bus as the sources use it: one writer thread, one reading
// peer thread, loaded through the CAN driver factory from plugins/can.
//
// BM_VirtualCanUnthrottled: no bit rate set (no limit); target >= 1,000,000
// frames/s (about 100 times a saturated 1 Mbit/s classic bus).
// BM_VirtualCanAt500k: 8-byte standard frames at 500 kbit/s for 5 s; the
// delivered rate must stay within 2 % of the throttle's 4,620 frames/s and
// never above it.
#include <benchmark/benchmark.h>

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kytimerbase.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <atomic>
#include <vector>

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
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["frames_per_s"] = seconds > 0 ? double(state.iterations()) * frames / seconds : 0;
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
