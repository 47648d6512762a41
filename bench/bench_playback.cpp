// Playback timing of a CAN packet log: 200 records 1 ms apart played in
// real time through the worker. Each iteration is one whole playback; the
// counters give how late the records reached the data queue against the
// playback clock (mean and worst, microseconds). The tests only bound this
// loosely; the figures here are the ones to watch. Floor after each
// playback: a bare thread reads the same records from the file, sleeps to
// each one's time as an absolute deadline (clock_nanosleep, TIMER_ABSTIME)
// and hands it through a plain queue (a mutex, a deque, a condition
// variable) to the same reader (floor_late_mean_us with ratio_to_floor,
// floor_late_max_us).
#include "benchfloor.h"
#include "benchqtmain.h"
#include <benchmark/benchmark.h>

#include "benchpacketsource.h"
#include "kygenericpacketdatasourcethread.h"
#include "kyplaybacktimer.h"
#include "kyqueue.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtWidgets/QApplication>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <time.h>

namespace {

constexpr int RecordCount = 200;
constexpr qint64 Step = 1000; // us between records

void writeLog(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QDataStream s;
    KyGenericPacketDataSourceThread::attachStream(s, &f);
    s << qint64(BenchPacketSource::Magic) << QStringLiteral("bench CAN");
    for (int i = 0; i < RecordCount; ++i) {
        const uchar payload[8] = {uchar(i), 0, 0, 0, 1, 2, 3, 4};
        const qint64 t = (i + 1) * Step;
        KyReference<KyCANFrameData> frame(new KyCANFrameData(0x100, payload, 8, 0, t, t));
        frame->save(s, 0);
    }
}

qint64 monotonicUs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The floor's playback; adds each record's lateness to sum and max.
bool barePlayback(const QString& path, double& sum, qint64& max, qint64& records)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QDataStream header;
    KyGenericPacketDataSourceThread::attachStream(header, &f);
    qint64 magic;
    QString text;
    header >> magic >> text;
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<qint64> times;
    const qint64 start = monotonicUs();
    std::thread player([&] {
        char record[BenchPacketSource::RecordSize];
        while (f.read(record, sizeof record) == sizeof record) {
            const qint64 t = qFromBigEndian<qint64>(record);
            const qint64 due = (start + t) * 1000;
            timespec deadline{time_t(due / 1000000000), long(due % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
            }
            std::lock_guard<std::mutex> lock(mutex);
            times.push_back(t);
            arrived.notify_one();
        }
    });
    bool complete = true;
    for (int i = 0; i < RecordCount && complete; ++i) {
        std::unique_lock<std::mutex> lock(mutex);
        complete = arrived.wait_for(lock, std::chrono::seconds(2), [&] { return !times.empty(); });
        if (!complete)
            break;
        const qint64 late = monotonicUs() - start - times.front();
        times.pop_front();
        sum += double(late);
        max = qMax(max, late);
        ++records;
    }
    player.join();
    return complete;
}

void BM_PlaybackLateness(benchmark::State& state)
{
    QTemporaryDir dir;
    KyReference<BenchPacketSource> source(new BenchPacketSource);
    KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 1);
    file->setSuffix(QStringLiteral("clg"));
    writeLog(file->getPathAndFileName());
    KyReference<KyQueue> queue(source->acquireDataQeue());
    double lateSum = 0;
    qint64 lateMax = 0;
    qint64 records = 0;
    double floorSum = 0;
    qint64 floorMax = 0;
    qint64 floorRecords = 0;
    for (auto _ : state) {
        source->seekToPosition(file.data(), 0);
        source->waitForIdle();
        while (KyRefCountingObjBase* o = queue->get(0))
            KyReference<KyRefCountingObjBase>::adopt(o);
        KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
        clock->setTimeOffsetInUs(0);
        if (!source->play(KyDataSource::NormalPlayback, clock.data(), file.data())) {
            state.SkipWithError("playback did not start");
            break;
        }
        for (int i = 0; i < RecordCount; ++i) {
            KyRefCountingObjBase* o = queue->get(2000);
            if (!o) {
                state.SkipWithError("record missing");
                break;
            }
            const qint64 at = clock->elapsedInUs();
            KyReference<KyData> d = KyReference<KyData>::adopt(static_cast<KyData*>(o));
            const qint64 late = at - d->getTimeStampInUs();
            lateSum += double(late);
            lateMax = qMax(lateMax, late);
            ++records;
        }
        source->stop();
        source->waitForIdle();
        if (!barePlayback(file->getPathAndFileName(), floorSum, floorMax, floorRecords)) {
            state.SkipWithError("record missing in the floor's playback");
            break;
        }
    }
    source->releaseDataQueue(queue);
    const double mean = records ? lateSum / double(records) : 0.0;
    state.counters["late_mean_us"] = mean;
    state.counters["late_max_us"] = double(lateMax);
    benchReportFloor(state, "late_mean_us", mean, floorRecords ? floorSum / double(floorRecords) : 0.0);
    state.counters["floor_late_max_us"] = double(floorMax);
}

} // namespace

BENCHMARK(BM_PlaybackLateness)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
