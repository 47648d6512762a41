// Playback timing of a CAN packet log: 200 records 1 ms apart played in
// real time through the worker. Each iteration is one whole playback; the
// counters give how late the records reached the data queue against the
// playback clock (mean and worst, microseconds). The tests only bound this
// loosely; the figures here are the ones to watch.
#include "benchqtmain.h"
#include <benchmark/benchmark.h>

#include "benchpacketsource.h"
#include "kygenericpacketdatasourcethread.h"
#include "kyplaybacktimer.h"
#include "kyqueue.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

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
    }
    source->releaseDataQueue(queue);
    state.counters["late_mean_us"] = records ? lateSum / double(records) : 0.0;
    state.counters["late_max_us"] = double(lateMax);
}

} // namespace

BENCHMARK(BM_PlaybackLateness)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
