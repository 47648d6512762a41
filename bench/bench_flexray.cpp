// FlexRay benchmarks.
//
// BM_FlexRayCaptureRecord: a FlexRay source recording an "frg" log from a
// channel of the test's own driver that hands out a ready 16-byte frame at
// every read (no bus timing: the cost of the source, its packet worker and
// the log writer); frames_per_s and MB_per_s of 279-byte records, 0 unless
// every frame is in the file. In the same run the ceiling: a plain
// QDataStream loop writing the same records to a file (ceiling_frames_per_s,
// ratio = frames_per_s / ceiling).
#include <benchmark/benchmark.h>

#include "benchqtmain.h"
#include "kyflexrayframedata.h"
#include "kyflexraysource.h"
#include "kyflexraytestdriver.h"
#include "kylogdatafile.h"
#include "kytimer.h"

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstring>
#include <memory>
#include <thread>

namespace {

// --- Capture and record from a test channel ----------------------------------

constexpr qint64 RecordFrames = 500000; // about 140 MB of log per run

// "frg" file: 8-byte magic, 4-byte length and the UTF-16 header text
// ("Pelkora FlexRay data log", 24 characters), then 279-byte records.
qint64 countFrgRecords(const QString& path)
{
    constexpr qint64 Header = 8 + 4 + 2 * 24;
    const qint64 size = QFileInfo(path).size();
    return size < Header ? -1 : (size - Header) / KyFlexRayFrameData::RecordSize;
}

// The records of the capture, written field by field with QDataStream.
double plainStreamFramesPerSecond(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return 0;
    QDataStream s(&f);
    quint8 payload[KyFlexRayFrameData::MaxLength];
    std::memset(payload, 0, sizeof payload);
    std::memset(payload, 0xa5, 16);
    QElapsedTimer t;
    t.start();
    for (qint64 i = 0; i < RecordFrames; ++i) {
        s << qint64(i) << qint64(i) << quint32(0x2000) << quint16(9) << quint8(i & 63) << quint16(16);
        s.writeRawData(reinterpret_cast<const char*>(payload), sizeof payload);
    }
    f.close();
    const double seconds = t.nsecsElapsed() / 1e9;
    const bool complete = f.size() == RecordFrames * KyFlexRayFrameData::RecordSize;
    QFile::remove(path);
    return complete && seconds > 0 ? RecordFrames / seconds : 0;
}

void BM_FlexRayCaptureRecord(benchmark::State& state)
{
    static auto* driver = new KyTestFlexRayDriver(QStringLiteral("bench-flexray-driver"), {"Bench CC"});
    KyTestFlexRayChannel* channel = driver->channel(0);
    QTemporaryDir dir;
    double totalSeconds = 0;
    qint64 inFiles = 0;
    bool complete = true;
    quint64 fileId = 0;
    double ceiling = 0;
    for (auto _ : state) {
        KyReference<KyFlexRaySource> source(new KyFlexRaySource(channel, driver->deviceIndex(0), nullptr));
        KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source.data(), 0));
        file->setObjectID(++fileId);
        file->setProjectDirectory(dir.path());
        file->setSuffix(QStringLiteral("frg"));
        KyReference<KyTimer> clock(new KyTimer);
        const quint64 before = channel->served();
        channel->readyLimit = qint64(before) + RecordFrames;
        channel->readyFrames = false;
        source->prepare(clock.data());
        while (!source->isReady())
            std::this_thread::yield();
        if (!source->record(file.data(), 0)) {
            state.SkipWithError("record failed");
            break;
        }
        QElapsedTimer t;
        t.start();
        channel->readyFrames = true;
        while (channel->served() < quint64(channel->readyLimit.load()))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Stopped once the last frame was handed out: the time includes
        // writing the tail of the log.
        source->stop();
        source->waitForIdle();
        const double seconds = t.nsecsElapsed() / 1e9;
        channel->readyFrames = false;
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        const qint64 inFile = countFrgRecords(file->getPathAndFileName());
        inFiles += inFile;
        QFile::remove(file->getPathAndFileName());
        if (inFile != RecordFrames) {
            complete = false;
            state.SkipWithError("frames missing from the log file");
            break;
        }
        ceiling = std::max(ceiling, plainStreamFramesPerSecond(dir.filePath(QStringLiteral("plain.frg"))));
    }
    const double framesPerSecond = complete && totalSeconds > 0 ? inFiles / totalSeconds : 0;
    state.counters["frames_per_s"] = framesPerSecond;
    state.counters["MB_per_s"] = framesPerSecond * KyFlexRayFrameData::RecordSize / 1e6;
    state.counters["ceiling_frames_per_s"] = ceiling;
    state.counters["ratio"] = ceiling > 0 ? framesPerSecond / ceiling : 0;
}

} // namespace

BENCHMARK(BM_FlexRayCaptureRecord)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
