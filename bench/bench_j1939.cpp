// J1939 transport-protocol reception on the virtual bus: a project with a
// CAN source on channel 0 and a J1939 source on it, armed but not
// recording. A peer thread on channel 1 sends 1785-byte transfers by BAM
// (source in spy mode) or by RTS/CTS (source in node mode 0x25, answering);
// the GUI thread runs the source's intake (queued from the CAN source's
// worker) meanwhile. A third benchmark times one hand-over of a frame to
// the CAN source's listener queues (one every 2 µs) while the intake
// drains them.
// Floors after each benchmark: the same peer against a bare J1939 node on
// channel 0 in place of the project (benchvirtualcan.h: a reader thread
// hands the peer's frames to the node's thread), answering RTS with CTS and the last packet with the end-of-message
// acknowledge, and reassembling the transfers (floor_transfers_per_s); the
// same hand-overs into a plain queue (a mutex, a vector, a condition
// variable) drained by a plain thread (floor_dispatch_wait_p99_ns);
// ratio_to_floor beside each.
#include <benchmark/benchmark.h>

#include "benchfloor.h"
#include "benchproject.h"
#include "benchvirtualcan.h"
#include "kycanchannel.h"
#include "kycanframedata.h"
#include "kycansource.h"
#include "kyj1939framedata.h"
#include "kyj1939source.h"
#include "kyproject.h"
#include "kyqueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr quint32 Ext = 0x4, Ack = 0x40;
constexpr int Size = 1785;   // the longest J1939 message
constexpr int Packets = 255; // of 7 bytes
constexpr int Pgn = 0xFEEC;

// A CAN source whose dispatch a thread of the benchmark calls, as the
// capture worker does.
class BenchCANSource : public KyCANSource
{
public:
    using KyCANSource::KyCANSource;
    bool handOver(const KyReference<KyData>& frame) { return dispatchIncomingData(frame); }
};

struct J1939Bench
{
    QTemporaryDir dir;
    KyReference<KyProject> project;
    KyReference<BenchCANSource> can;
    KyReference<KyJ1939Source> j1939;
    KyReference<KyQueue> messages;
    KyCANChannel* peer = nullptr;
    // Wakes the GUI thread's waits for events at least every 5 ms.
    QTimer wake;

    // Arms the project on the virtual bus; false, with the benchmark
    // skipped, where the bus is missing or the project does not arm.
    bool setUp(benchmark::State& state, int mode)
    {
        KyCANDriver* driver = benchVirtualCANDriver(state, 2);
        if (!driver)
            return false;
        project = new KyProject(QStringLiteral("bench"), dir.path());
        can = new BenchCANSource(driver->getChannel(0), 0, project.data());
        can->setBitRate(1000000);
        project->addDataSource(can.data());
        j1939 = new KyJ1939Source(project.data(), can.data());
        j1939->setMode(mode);
        j1939->setNodeAddress(0x25);
        project->addDataSource(j1939.data());
        messages = KyReference<KyQueue>(j1939->acquireDataQeue());
        peer = driver->getChannel(1);
        peer->close();
        if (!peer->open(0) || !peer->busOn() || !benchArmProject(project.data())) {
            state.SkipWithError("project not armed");
            return false;
        }
        wake.start(5);
        return true;
    }

    void tearDown()
    {
        project->stop();
        can->waitForIdle();
        j1939->waitForIdle();
        QCoreApplication::processEvents();
        if (peer)
            peer->close();
    }

    // Takes delivered records; counts complete messages and failed ones.
    void takeMessages(std::atomic<int>& complete, int& errors)
    {
        while (KyRefCountingObjBase* item = messages->get(0)) {
            KyReference<KyJ1939FrameData> m =
                KyReference<KyJ1939FrameData>::adopt(static_cast<KyJ1939FrameData*>(static_cast<KyData*>(item)));
            if (m->getPGN() != Pgn)
                continue;
            if (m->getAnnotation().isEmpty() && m->size() == Size)
                ++complete;
            else
                ++errors;
        }
    }

    static void packet(quint8* frame, int sequence)
    {
        frame[0] = quint8(sequence);
        for (int i = 1; i < 8; ++i)
            frame[i] = quint8(sequence * 7 + i);
    }

    // Reads away what the peer's channel holds (its own frames come back
    // acknowledged), so its receive buffer never fills.
    void drainPeer()
    {
        quint32 id, length, flags;
        quint8 data[64];
        qint64 deviceTime, time;
        while (peer->read(id, data, length, flags, deviceTime, time, 0) == 0)
            ;
    }

    bool sendBam()
    {
        drainPeer();
        quint8 frame[8] = {32, Size & 0xFF, Size >> 8, Packets, 0xFF, Pgn & 0xFF, (Pgn >> 8) & 0xFF, 0};
        if (peer->write(0x18ECFF10, frame, 8, Ext, 1000) != 0)
            return false;
        for (int s = 1; s <= Packets; ++s) {
            packet(frame, s);
            if (peer->write(0x18EBFF10, frame, 8, Ext, 1000) != 0)
                return false;
        }
        return true;
    }

    // The next TP.CM of the source with control byte control; false after
    // a second without one.
    bool readAnswer(int control)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1000) {
            quint32 id, length, flags;
            quint8 data[64];
            qint64 deviceTime, time;
            if (peer->read(id, data, length, flags, deviceTime, time, 100) != 0 || (flags & Ack))
                continue;
            if (id == 0x18EC1025 && length == 8 && data[0] == control)
                return true;
        }
        return false;
    }

    bool sendRtsCts()
    {
        quint8 frame[8] = {16, Size & 0xFF, Size >> 8, Packets, 0xFF, Pgn & 0xFF, (Pgn >> 8) & 0xFF, 0};
        if (peer->write(0x18EC2510, frame, 8, Ext, 1000) != 0 || !readAnswer(17))
            return false;
        for (int s = 1; s <= Packets; ++s) {
            packet(frame, s);
            if (peer->write(0x18EB2510, frame, 8, Ext, 1000) != 0)
                return false;
        }
        return readAnswer(19);
    }
};

// Runs transfers of the peer's send function, at most inFlight not yet
// reassembled; the transfers per second, 0 when any failed.
template <class Send>
double runTransfers(benchmark::State& state, J1939Bench& bench, int transfers, int inFlight, Send send)
{
    double seconds = 0;
    int total = 0;
    bool failed = false;
    for (auto _ : state) {
        std::atomic<bool> done{false}, ok{true};
        std::atomic<int> complete{0};
        int errors = 0;
        QElapsedTimer t;
        t.start();
        QThread* peer = QThread::create([&] {
            for (int i = 0; i < transfers && ok; ++i) {
                QElapsedTimer wait;
                wait.start();
                while (i - complete.load() >= inFlight && wait.elapsed() < 5000)
                    QThread::usleep(50);
                ok = ok && send();
            }
            done = true;
        });
        peer->start();
        while (!done || (complete + errors < transfers && t.elapsed() < 30000 && ok)) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            bench.takeMessages(complete, errors);
            if (done && !ok)
                break;
        }
        peer->wait();
        delete peer;
        const double s = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(s);
        seconds += s;
        total += complete;
        if (!ok || errors || complete != transfers)
            failed = true;
    }
    if (failed)
        state.SkipWithError("a transfer failed or an answer did not come");
    return failed || seconds <= 0 ? 0 : total / seconds;
}

// The frames of the floor's J1939 node on channel 0 (see the top of the
// file), for BenchBareNode: address 0x25, reassembling BAM and RTS/CTS
// transfers; its state lives here, on the node's thread.
struct J1939Node
{
    QByteArray message;
    int expected = 0;
    int packets = 0;
    bool connection = false;
    quint8 pgn[3] = {};
    bool operator()(KyCANChannel* channel, quint32 id, const quint8* d)
    {
        const int pf = (id >> 16) & 0xFF;
        const int destination = (id >> 8) & 0xFF;
        if (destination != 0xFF && destination != 0x25)
            return false;
        if (pf == 0xEC && (d[0] == 32 || d[0] == 16)) {
            expected = d[1] | d[2] << 8;
            packets = d[3];
            memcpy(pgn, d + 5, 3);
            connection = d[0] == 16;
            message.clear();
            if (connection) {
                const quint8 cts[8] = {17, quint8(packets), 1, 0xFF, 0xFF, pgn[0], pgn[1], pgn[2]};
                channel->write(0x18EC1025, cts, 8, Ext, 1000);
            }
        } else if (pf == 0xEB && expected) {
            if (d[0] != message.size() / 7 + 1) {
                expected = 0;
                return false;
            }
            message.append(reinterpret_cast<const char*>(d) + 1, qMin(7, expected - message.size()));
            if (message.size() >= expected) {
                if (connection) {
                    const quint8 eom[8] = {19, quint8(expected), quint8(expected >> 8), quint8(packets), 0xFF,
                                           pgn[0], pgn[1], pgn[2]};
                    channel->write(0x18EC1025, eom, 8, Ext, 1000);
                }
                expected = 0;
                return true;
            }
        }
        return false;
    }
};

// The floor of runTransfers: the same peer, at most inFlight transfers not
// yet reassembled by the bare node; transfers per second, 0 when one failed.
template <class Send>
double bareTransferRate(J1939Bench& bench, int transfers, int inFlight, Send send)
{
    KyCANDriver* driver = benchVirtualCANDriver();
    if (!driver)
        return 0;
    bench.peer->close();
    if (!bench.peer->open(0) || !bench.peer->busOn())
        return 0;
    double rate = 0;
    {
        BenchBareNode node(driver->getChannel(0), J1939Node());
        bool ok = node.ok();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < transfers && ok; ++i) {
            QElapsedTimer wait;
            wait.start();
            while (i - node.complete() >= inFlight && wait.elapsed() < 5000)
                QThread::usleep(50);
            ok = send();
        }
        while (ok && node.complete() < transfers && t.elapsed() < 30000)
            QThread::usleep(100);
        if (ok && node.complete() == transfers)
            rate = transfers / (t.nsecsElapsed() / 1e9);
    }
    bench.peer->close();
    return rate;
}

void BM_J1939Bam(benchmark::State& state)
{
    J1939Bench bench;
    if (!bench.setUp(state, KyJ1939Source::Spy))
        return;
    // Two in flight: 512 frames, within the listener queue.
    const double rate = runTransfers(state, bench, 400, 2, [&] { return bench.sendBam(); });
    bench.tearDown();
    state.counters["transfers_per_s"] = rate;
    benchReportFloor(state, "transfers_per_s", rate, bareTransferRate(bench, 400, 2, [&] { return bench.sendBam(); }));
}

void BM_J1939RtsCts(benchmark::State& state)
{
    J1939Bench bench;
    if (!bench.setUp(state, KyJ1939Source::Node))
        return;
    const double rate = runTransfers(state, bench, 200, 1, [&] { return bench.sendRtsCts(); });
    bench.tearDown();
    state.counters["transfers_per_s"] = rate;
    benchReportFloor(state, "transfers_per_s", rate,
                     bareTransferRate(bench, 200, 1, [&] { return bench.sendRtsCts(); }));
}

// Hands transfers times the frames over with handOver, one frame every
// frameGapNs (as a fast bus: the intake drains while frames keep coming), at
// most two transfers ahead of complete; every hand-over's nanoseconds.
template <typename HandOver>
std::vector<double> handOverPaced(const std::vector<KyReference<KyData>>& frames, int transfers, qint64 frameGapNs,
                                  const std::atomic<int>& complete, HandOver handOver)
{
    std::vector<double> waits;
    waits.reserve(size_t(transfers) * frames.size());
    for (int i = 0; i < transfers; ++i) {
        QElapsedTimer wait;
        wait.start();
        while (i - complete.load() >= 2 && wait.elapsed() < 5000)
            QThread::usleep(20);
        for (const KyReference<KyData>& f : frames) {
            QElapsedTimer t;
            t.start();
            handOver(f);
            waits.push_back(double(t.nsecsElapsed()));
            while (t.nsecsElapsed() < frameGapNs)
                ;
        }
    }
    return waits;
}

// The floor of the dispatch wait: the same frames handed over at the same
// pace into a plain queue drained by a plain thread that counts a transfer
// at its last packet; every hand-over's nanoseconds.
std::vector<double> plainDispatchWaits(const std::vector<KyReference<KyData>>& frames, int transfers,
                                       qint64 frameGapNs)
{
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<KyData*> waiting;
    bool done = false;
    std::atomic<int> complete{0};
    std::thread intake([&] {
        std::vector<KyData*> taken;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                arrived.wait(lock, [&] { return done || !waiting.empty(); });
                if (waiting.empty() && done)
                    return;
                taken.swap(waiting);
            }
            for (KyData* frame : taken) {
                const QByteArray bytes = frame->toByteArray();
                if (uchar(bytes.at(0)) == Packets && static_cast<KyCANFrameData*>(frame)->getId() == 0x18EBFF10)
                    ++complete;
                frame->unref();
            }
            taken.clear();
        }
    });
    const auto put = [&](const KyReference<KyData>& f) {
        f->ref();
        {
            std::lock_guard<std::mutex> lock(mutex);
            waiting.push_back(f.data());
        }
        arrived.notify_one();
    };
    const std::vector<double> waits = handOverPaced(frames, transfers, frameGapNs, complete, put);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    arrived.notify_one();
    intake.join();
    return waits;
}

void BM_J1939DispatchWait(benchmark::State& state)
{
    J1939Bench bench;
    if (!bench.setUp(state, KyJ1939Source::Spy))
        return;
    // One BAM transfer as the worker hands it over: BAM and 255 TP.DT.
    std::vector<KyReference<KyData>> frames;
    {
        quint8 frame[8] = {32, Size & 0xFF, Size >> 8, Packets, 0xFF, Pgn & 0xFF, (Pgn >> 8) & 0xFF, 0};
        frames.emplace_back(new KyCANFrameData(0x18ECFF10, frame, 8, Ext, 0, 0));
        for (int s = 1; s <= Packets; ++s) {
            J1939Bench::packet(frame, s);
            frames.emplace_back(new KyCANFrameData(0x18EBFF10, frame, 8, Ext, 0, 0));
        }
    }
    constexpr int Transfers = 200;
    constexpr qint64 FrameGapNs = 2000;
    std::vector<double> waits;
    bool failed = false;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::atomic<int> complete{0};
        int errors = 0;
        std::vector<double> run;
        QThread* worker = QThread::create([&] {
            run = handOverPaced(frames, Transfers, FrameGapNs, complete,
                                [&](const KyReference<KyData>& f) { bench.can->handOver(f); });
            done = true;
        });
        QElapsedTimer t;
        t.start();
        worker->start();
        while (!done || (complete + errors < Transfers && t.elapsed() < 30000)) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            bench.takeMessages(complete, errors);
        }
        worker->wait();
        delete worker;
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        if (errors || complete != Transfers)
            failed = true;
        waits.insert(waits.end(), run.begin(), run.end());
    }
    bench.tearDown();
    std::sort(waits.begin(), waits.end());
    std::vector<double> floor = plainDispatchWaits(frames, Transfers, FrameGapNs);
    std::sort(floor.begin(), floor.end());
    const double p99 = waits.empty() ? 0 : waits[size_t(0.99 * (waits.size() - 1))];
    state.counters["dispatch_wait_p99_ns"] = p99;
    benchReportFloor(state, "dispatch_wait_p99_ns", p99, floor.empty() ? 0 : floor[size_t(0.99 * (floor.size() - 1))]);
    if (failed)
        state.SkipWithError("a transfer was not reassembled");
}

} // namespace

BENCHMARK(BM_J1939Bam)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J1939RtsCts)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J1939DispatchWait)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return benchRunOnVirtualCAN(argc, argv);
}
