// Timing of the CAN replay block on the virtual bus: 10,000 frames recorded
// at 1 kHz are replayed through a KyCANSource; a reading channel
// synchronised to the replay clock stamps each arrival. Reports the median
// and the 99th percentile of (arrival time - recorded time) in microseconds.
// Floor after the replay: a bare thread writes the same frames on the same
// channel, sleeping to each frame's recorded time as an absolute deadline on
// the monotonic clock (clock_nanosleep, TIMER_ABSTIME), stamped by the same
// reader (floor_p99_us, ratio_to_floor = p99_us over it).
#include <benchmark/benchmark.h>

#include "benchfloor.h"
#include "benchvirtualcan.h"
#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kycanframedata.h"
#include "kycanreplayblocksource.h"
#include "kycansource.h"
#include "kyglobalsettings.h"
#include "kylogdatafile.h"
#include "kytimer.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <thread>
#include <vector>

#include <time.h>

namespace {

constexpr int FrameCount = 10000;
constexpr qint64 PeriodInUs = 1000;
constexpr qint64 FirstInUs = 200000;

void writeLog(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QDataStream s(&f);
    s.setVersion(12);
    s << quint64(KyCANSource::LogMagic) << QStringLiteral("Pelkora CAN data log");
    for (int i = 0; i < FrameCount; ++i) {
        const uchar payload[4] = {uchar(i >> 24), uchar(i >> 16), uchar(i >> 8), uchar(i)};
        const qint64 t = FirstInUs + i * PeriodInUs;
        KyReference<KyCANFrameData> frame(new KyCANFrameData(0x200, payload, 4, 0x2, t, t));
        frame->save(s, 0);
    }
}

// Reads FrameCount frames on reader, each one's lateness against its
// recorded time into late; false when one does not come within 2 s.
bool readArrivals(KyCANChannel* reader, std::vector<qint64>& late)
{
    quint32 id, length, flags;
    qint64 deviceTime, time;
    quint8 buffer[64];
    for (int received = 0; received < FrameCount; ++received) {
        if (reader->read(id, buffer, length, flags, deviceTime, time, 2000) != 0)
            return false;
        const int index = int(qFromBigEndian<quint32>(buffer));
        late.push_back(time - (FirstInUs + index * PeriodInUs));
    }
    return true;
}

// The floor: the frames of the log written by a bare thread at their
// recorded times on the replay clock; false when a frame is missing.
bool bareReplay(KyCANDriver* driver, int samplePoint, int sjw, std::vector<qint64>& late)
{
    KyCANChannel* sender = driver->getChannel(0);
    KyCANChannel* reader = driver->getChannel(1);
    if (!sender->open(0) || !sender->busOff() || !sender->setBusParameters(1000000, samplePoint, sjw)
        || !sender->busOn() || !reader->open(0) || !reader->busOn())
        return false;
    KyReference<KyTimer> clock(new KyTimer);
    reader->synchToTimer(clock.data());
    const qint64 baseInUs = clock->elapsedInUs();
    timespec base;
    clock_gettime(CLOCK_MONOTONIC, &base);
    std::thread thread([&] {
        for (int i = 0; i < FrameCount; ++i) {
            const qint64 ns = base.tv_nsec + (FirstInUs + i * PeriodInUs - baseInUs) * 1000;
            timespec deadline;
            deadline.tv_sec = base.tv_sec + time_t(ns / 1000000000);
            deadline.tv_nsec = long(ns % 1000000000);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
            }
            const uchar payload[4] = {uchar(i >> 24), uchar(i >> 16), uchar(i >> 8), uchar(i)};
            sender->write(0x200, payload, 4, 0x2, 1000);
        }
    });
    const bool complete = readArrivals(reader, late);
    thread.join();
    sender->close();
    reader->close();
    return complete;
}

void BM_ReplayBlockTiming(benchmark::State& state)
{
    KyCANDriver* driver = benchVirtualCANDriver();
    if (!driver || driver->getChannelCount() < 2) {
        state.SkipWithError("virtual CAN driver not found in plugins/can");
        return;
    }
    QTemporaryDir dir;
    std::vector<qint64> late;
    std::vector<qint64> floorLate;
    for (auto _ : state) {
        KyReference<KyCANSource> source(new KyCANSource(driver->getChannel(0), 0, nullptr));
        source->setBitRate(1000000);
        KyReference<KyLogDataFile> file = benchCANLogFile(source.data(), dir.path(), 1);
        writeLog(file->getPathAndFileName());
        KyReference<KyCANReplayBlockSource> block(new KyCANReplayBlockSource(nullptr, source.data(), file.data()));

        KyCANChannel* reader = driver->getChannel(1);
        reader->open(0);
        reader->busOn();
        KyReference<KyTimer> clock(new KyTimer);
        reader->synchToTimer(clock.data());
        source->prepare(clock.data());
        block->prepare(clock.data());
        const bool complete = readArrivals(reader, late);
        block->stop();
        block->waitForIdle();
        source->stop();
        source->waitForIdle();
        reader->close();
        if (!complete) {
            state.SkipWithError("frames missing on the reading channel");
            break;
        }
        if (!bareReplay(driver, source->getSamplePoint(), source->getSJW(), floorLate)) {
            state.SkipWithError("frames missing in the floor's bare replay");
            break;
        }
    }
    if (late.empty() || floorLate.empty())
        return;
    std::sort(late.begin(), late.end());
    std::sort(floorLate.begin(), floorLate.end());
    state.counters["median_us"] = double(late[late.size() / 2]);
    state.counters["p99_us"] = double(late[late.size() * 99 / 100]);
    benchReportFloor(state, "p99_us", double(late[late.size() * 99 / 100]),
                     double(floorLate[floorLate.size() * 99 / 100]));
    state.counters["max_us"] = double(late.back());
    state.counters["min_us"] = double(late.front());
}

} // namespace

BENCHMARK(BM_ReplayBlockTiming)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return benchRunOnVirtualCAN(argc, argv);
}
