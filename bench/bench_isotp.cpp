// ISO-TP reception on the virtual bus: a project with a CAN source on
// channel 0 and an ISO-TP source on it in node mode (node address 0x01,
// normal addressing with the ISO 15765-3 map), armed but not recording. A
// tester thread on channel 1 sends 4095-byte messages to 0x7E0 and follows
// the source's flow control on 0x7E8. The GUI thread runs the source's
// reassembly (queued from the CAN source's worker) meanwhile.
// Floor after each benchmark: the same tester against a bare ISO-TP node on
// channel 0 in place of the project (benchvirtualcan.h: a reader thread
// hands the tester's frames to the node's thread), answering first frames
// and full blocks with a flow control and reassembling the messages (floor_messages_per_s, floor_fc_latency_p99_us;
// ratio_to_floor).
#include <benchmark/benchmark.h>

#include "benchfloor.h"
#include "benchproject.h"
#include "benchvirtualcan.h"
#include "kycanchannel.h"
#include "kycansource.h"
#include "kyiso15765framedata.h"
#include "kyiso15765source.h"
#include "kyproject.h"
#include "kyqueue.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr quint32 Std = 0x2, Ack = 0x40;

// The armed project; null members when the bus or the arming failed.
struct IsoTpBench
{
    QTemporaryDir dir;
    KyReference<KyProject> project;
    KyReference<KyCANSource> can;
    KyReference<KyISO15765Source> iso;
    KyReference<KyQueue> messages;
    KyCANChannel* tester = nullptr;
    // Flow controls the source could not send ("failed to send FC.CTS" in
    // its log): the channel refused them.
    int flowControlSendFailures = 0;
    // Wakes the GUI thread's waits for events (WaitForMoreEvents) at least
    // every 5 ms, so the loops see the tester's end.
    QTimer wake;

    // Arms the project on the virtual bus; false, with the benchmark
    // skipped, where the bus is missing or the project does not arm.
    bool setUp(benchmark::State& state)
    {
        KyCANDriver* driver = benchVirtualCANDriver(state, 2);
        if (!driver)
            return false;
        project = new KyProject(QStringLiteral("bench"), dir.path());
        can = new KyCANSource(driver->getChannel(0), 0, project.data());
        // Bit rate 0: the source's channel is not paced, as the tester's is
        // not. Paced at 1 Mbit/s it grants 925 flow controls per 100 ms, and
        // a tester faster than 108 us per message gets the rest refused.
        can->setBitRate(0);
        project->addDataSource(can.data());
        iso = new KyISO15765Source(project.data(), can.data());
        iso->setMode(KyISO15765Source::Node);
        iso->setNodeAddress(0x01);
        iso->setUseISO15765AddressMapping(true);
        iso->setFcBlockSize(255);
        QObject::connect(iso.data(), &KyComponent::newLogMessage, [this](const QString& line) {
            if (line.contains(QLatin1String("failed to send FC.CTS")))
                ++flowControlSendFailures;
        });
        project->addDataSource(iso.data());
        messages = KyReference<KyQueue>(iso->acquireDataQeue());
        tester = driver->getChannel(1);
        tester->close();
        if (!tester->open(0) || !tester->busOn() || !benchArmProject(project.data())) {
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
        iso->waitForIdle();
        QCoreApplication::processEvents();
        if (tester)
            tester->close();
    }

    // The next flow control on 0x7E8 (the tester's own frames come back
    // acknowledged and are skipped); false after a second without one.
    bool readFlowControl(int& blockSize)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1000) {
            quint32 id, length, flags;
            quint8 data[64];
            qint64 deviceTime, time;
            if (tester->read(id, data, length, flags, deviceTime, time, 100) != 0 || (flags & Ack))
                continue;
            if (id == 0x7E8 && length == 8 && (data[0] & 0xF0) == 0x30) {
                blockSize = data[1];
                return true;
            }
        }
        return false;
    }

    // One message of size bytes; false when flow control did not come.
    bool sendMessage(int size)
    {
        quint8 frame[8] = {quint8(0x10 | ((size >> 8) & 0x0F)), quint8(size & 0xFF), 0, 1, 2, 3, 4, 5};
        if (tester->write(0x7E0, frame, 8, Std, 1000) != 0)
            return false;
        int blockSize = 0;
        if (!readFlowControl(blockSize))
            return false;
        int sent = 6, sequence = 1, inBlock = 0;
        while (sent < size) {
            if (blockSize && inBlock == blockSize) {
                if (!readFlowControl(blockSize))
                    return false;
                inBlock = 0;
            }
            frame[0] = quint8(0x20 | (sequence++ & 0x0F));
            for (int i = 1; i < 8; ++i)
                frame[i] = quint8(sent + i);
            if (tester->write(0x7E0, frame, 8, Std, 1000) != 0)
                return false;
            sent += 7;
            ++inBlock;
        }
        return true;
    }

    // One 8-byte message (a first frame, the flow control, one consecutive
    // frame); the microseconds from the first frame to the flow control in
    // latencyUs. False when flow control did not come.
    bool sendShortMessage(double& latencyUs)
    {
        const quint8 ff[8] = {0x10, 0x08, 0, 1, 2, 3, 4, 5};
        const quint8 cf[8] = {0x21, 6, 7, 0, 0, 0, 0, 0};
        QElapsedTimer t;
        t.start();
        int blockSize = 0;
        const bool ok = tester->write(0x7E0, ff, 8, Std, 1000) == 0 && readFlowControl(blockSize);
        latencyUs = t.nsecsElapsed() / 1000.0;
        return ok && tester->write(0x7E0, cf, 8, Std, 1000) == 0;
    }

    void skipWithError(benchmark::State& state) const
    {
        const std::string text = "a message ended with an error or flow control did not come ("
                                 + std::to_string(flowControlSendFailures)
                                 + " flow controls the channel refused)";
        state.SkipWithError(text.c_str());
    }

    // Takes delivered messages; counts complete ones and errors.
    void takeMessages(int& complete, int& errors)
    {
        while (KyRefCountingObjBase* item = messages->get(0)) {
            KyReference<KyISO15765FrameData> m =
                KyReference<KyISO15765FrameData>::adopt(static_cast<KyISO15765FrameData*>(static_cast<KyData*>(item)));
            if (m->getPci() != KyISO15765FrameData::Message)
                continue;
            if (m->getAnnotation().isEmpty())
                ++complete;
            else
                ++errors;
        }
    }
};

// The frames of the floor's ISO-TP node on channel 0 (see the top of the
// file), for BenchBareNode; its state lives here, on the node's thread.
struct IsoTpNode
{
    QByteArray message;
    int expected = 0;
    int inBlock = 0;
    int sequence = 1;
    bool operator()(KyCANChannel* channel, quint32 id, const quint8* d)
    {
        if (id != 0x7E0)
            return false;
        const int pci = d[0] >> 4;
        if (pci == 1) {
            expected = (d[0] & 0x0F) << 8 | d[1];
            message = QByteArray(reinterpret_cast<const char*>(d) + 2, 6);
            inBlock = 0;
            sequence = 1;
            flowControl(channel);
        } else if (pci == 2 && expected) {
            if ((d[0] & 0x0F) != (sequence & 0x0F)) {
                expected = 0;
                return false;
            }
            ++sequence;
            message.append(reinterpret_cast<const char*>(d) + 1, qMin(7, expected - message.size()));
            if (message.size() >= expected) {
                expected = 0;
                return true;
            }
            if (++inBlock == 255) {
                inBlock = 0;
                flowControl(channel);
            }
        }
        return false;
    }
    static void flowControl(KyCANChannel* channel)
    {
        const quint8 fc[8] = {0x30, 255, 0, 0, 0, 0, 0, 0};
        channel->write(0x7E8, fc, 8, Std, 1000);
    }
};

// The tester on the bench's channel again after its tear-down.
bool reopenTester(IsoTpBench& bench)
{
    bench.tester->close();
    return bench.tester->open(0) && bench.tester->busOn();
}

// The floor of the reassembly: messages per second, 0 when one failed.
double bareReassemblyRate(IsoTpBench& bench, KyCANDriver* driver, int count)
{
    if (!reopenTester(bench))
        return 0;
    BenchBareNode node(driver->getChannel(0), IsoTpNode());
    bool ok = node.ok();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count && ok; ++i)
        ok = bench.sendMessage(4095);
    while (ok && node.complete() < count && t.elapsed() < 30000)
        QThread::usleep(100);
    const double seconds = t.nsecsElapsed() / 1e9;
    bench.tester->close();
    return ok && node.complete() == count ? count / seconds : 0;
}

// The floor of the flow-control latency: first frame to flow control in
// microseconds per message; empty when one failed.
std::vector<double> bareFlowControlLatencies(IsoTpBench& bench, KyCANDriver* driver, int count)
{
    std::vector<double> latencies;
    if (!reopenTester(bench))
        return latencies;
    BenchBareNode node(driver->getChannel(0), IsoTpNode());
    bool ok = node.ok();
    for (int i = 0; i < count && ok; ++i) {
        double us = 0;
        ok = bench.sendShortMessage(us);
        latencies.push_back(us);
    }
    bench.tester->close();
    if (!ok)
        latencies.clear();
    return latencies;
}

void BM_IsoTpReassembly(benchmark::State& state)
{
    constexpr int MessagesPerRun = 400;
    IsoTpBench bench;
    if (!bench.setUp(state))
        return;
    double seconds = 0;
    int complete = 0, errors = 0;
    bool failed = false;
    for (auto _ : state) {
        std::atomic<bool> done{false}, ok{true};
        QElapsedTimer t;
        t.start();
        QThread* tester = QThread::create([&] {
            for (int i = 0; i < MessagesPerRun && ok; ++i)
                ok = bench.sendMessage(4095);
            done = true;
        });
        tester->start();
        int runComplete = 0;
        while (!done || (runComplete + errors < MessagesPerRun && t.elapsed() < 30000 && ok)) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            bench.takeMessages(runComplete, errors);
            if (done && !ok)
                break;
        }
        tester->wait();
        delete tester;
        const double s = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(s);
        seconds += s;
        complete += runComplete;
        if (!ok || errors || runComplete != MessagesPerRun)
            failed = true;
    }
    bench.tearDown();
    const double rate = failed || seconds <= 0 ? 0 : complete / seconds;
    state.counters["messages_per_s"] = rate;
    benchReportFloor(state, "messages_per_s", rate,
                     bareReassemblyRate(bench, benchVirtualCANDriver(state, 2), MessagesPerRun));
    state.counters["frames_per_s"] = failed || seconds <= 0 ? 0 : complete * 586.0 / seconds;
    state.counters["fc_send_failed"] = bench.flowControlSendFailures;
    if (failed)
        bench.skipWithError(state);
}

void BM_IsoTpFlowControlLatency(benchmark::State& state)
{
    constexpr int Messages = 1000;
    IsoTpBench bench;
    if (!bench.setUp(state))
        return;
    std::vector<double> latencies;
    bool failed = false;
    for (auto _ : state) {
        std::atomic<bool> done{false}, ok{true};
        std::vector<double> run;
        run.reserve(Messages);
        QThread* tester = QThread::create([&] {
            for (int i = 0; i < Messages && ok; ++i) {
                double us = 0;
                ok = bench.sendShortMessage(us);
                run.push_back(us);
            }
            done = true;
        });
        tester->start();
        int complete = 0, errors = 0;
        QElapsedTimer t;
        t.start();
        while (!done || (complete + errors < Messages && t.elapsed() < 30000 && ok)) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            bench.takeMessages(complete, errors);
            if (done && !ok)
                break;
        }
        tester->wait();
        delete tester;
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        if (!ok || errors || complete != Messages)
            failed = true;
        latencies.insert(latencies.end(), run.begin(), run.end());
    }
    bench.tearDown();
    std::sort(latencies.begin(), latencies.end());
    const auto at = [](const std::vector<double>& sorted, double q) {
        return sorted.empty() ? 0.0 : sorted[size_t(q * (sorted.size() - 1))];
    };
    std::vector<double> floor = bareFlowControlLatencies(bench, benchVirtualCANDriver(state, 2), Messages);
    std::sort(floor.begin(), floor.end());
    state.counters["fc_latency_median_us"] = at(latencies, 0.5);
    state.counters["fc_latency_p99_us"] = at(latencies, 0.99);
    benchReportFloor(state, "fc_latency_p99_us", at(latencies, 0.99), at(floor, 0.99));
    state.counters["fc_send_failed"] = bench.flowControlSendFailures;
    if (failed)
        bench.skipWithError(state);
}

} // namespace

BENCHMARK(BM_IsoTpReassembly)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsoTpFlowControlLatency)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return benchRunOnVirtualCAN(argc, argv);
}
