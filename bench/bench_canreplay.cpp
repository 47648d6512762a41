// Timing of the CAN replay block on the virtual bus: 10,000 frames recorded
// at 1 kHz are replayed through a KyCANSource; a reading channel
// synchronised to the replay clock stamps each arrival. Reports the median
// and the 99th percentile of (arrival time - recorded time) in microseconds.
#include <benchmark/benchmark.h>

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

void BM_ReplayBlockTiming(benchmark::State& state)
{
    KyCANDriver* driver = benchVirtualCANDriver();
    if (!driver || driver->getChannelCount() < 2) {
        state.SkipWithError("virtual CAN driver not found in plugins/can");
        return;
    }
    QTemporaryDir dir;
    std::vector<qint64> late;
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
        int received = 0;
        quint32 id, length, flags;
        qint64 deviceTime, time;
        quint8 buffer[64];
        while (received < FrameCount) {
            if (reader->read(id, buffer, length, flags, deviceTime, time, 2000) != 0)
                break;
            const int index = int(qFromBigEndian<quint32>(buffer));
            late.push_back(time - (FirstInUs + index * PeriodInUs));
            ++received;
        }
        block->stop();
        block->waitForIdle();
        source->stop();
        source->waitForIdle();
        reader->close();
        if (received != FrameCount) {
            state.SkipWithError("frames missing on the reading channel");
            break;
        }
    }
    if (late.empty())
        return;
    std::sort(late.begin(), late.end());
    state.counters["median_us"] = double(late[late.size() / 2]);
    state.counters["p99_us"] = double(late[late.size() * 99 / 100]);
    state.counters["max_us"] = double(late.back());
    state.counters["min_us"] = double(late.front());
}

} // namespace

BENCHMARK(BM_ReplayBlockTiming)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return benchRunOnVirtualCAN(argc, argv);
}
