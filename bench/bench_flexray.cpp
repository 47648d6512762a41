// FlexRay benchmarks.
//
// BM_FlexRayCaptureRecord: a FlexRay source recording an "frg" log from a
// channel of the test's own driver that hands out a ready 16-byte frame at
// every read (no bus timing: the cost of the source, its packet worker and
// the log writer); frames_per_s and MB_per_s of 279-byte records, 0 unless
// every frame is in the file. In the same run the ceiling: a plain
// QDataStream loop writing the same records to a file (ceiling_frames_per_s,
// the best run's, ratio = frames_per_s / ceiling), the floor after each run
// (floor_frames_per_s, the runs' mean, and ratio_to_floor). Then 5 s on the
// virtual cluster: a source
// on channel 0 records while channel 1 sends in all 60 static slots every
// cycle (cluster_frames_per_s of records in the file, cycle starts included;
// cluster_lost = slot frames missing beside the cycle starts recorded).
//
// BM_TDMACycleStart: the build tree's virtual FlexRay driver with the
// default cluster (5 ms cycle); a thread reads one channel for 1,000 cycles.
// Lateness of a cycle-start record = its arrival (monotonic clock since the
// activation) minus its cycle time; cycle_start_p99_us (target at most
// 1,000), cycle_start_median_us and cycle_start_max_us. In the same run the
// floor: a bare thread sleeping to 1,000 absolute 5 ms deadlines
// (clock_nanosleep with TIMER_ABSTIME), its p99 lateness floor_p99_us, and
// ratio_to_floor = cycle_start_p99_us / floor_p99_us (target at most 1.5).
#include <benchmark/benchmark.h>

#include "benchfloor.h"
#include "benchqtmain.h"
#include "kyflexraychannel.h"
#include "kyflexraydriver.h"
#include "kyflexraydriverfactory.h"
#include "kyflexrayframedata.h"
#include "kyflexraysource.h"
#include "kyflexraytestdriver.h"
#include "kylogdatafile.h"
#include "kytimer.h"
#include "kytimerbase.h"

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <cstring>
#include <ctime>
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

// --- Cycle starts on the virtual cluster --------------------------------------

KyFlexRayDriver* virtualFlexRayDriver()
{
    for (KyFlexRayDriver* d : KyFlexRayDriverFactory::instance()->getDriverList()) {
        if (d->getName() == QLatin1String("virtual-flexray-driver"))
            return d;
    }
    return nullptr;
}

// Lateness (us) of a plain thread waking at `cycles` absolute deadlines
// `periodUs` apart on the monotonic clock: what the scheduler itself allows.
std::vector<qint64> absoluteSleepLateness(int cycles, qint64 periodUs)
{
    std::vector<qint64> lateness;
    lateness.reserve(cycles);
    std::thread sleeper([&] {
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        const qint64 startNs = qint64(start.tv_sec) * 1000000000 + start.tv_nsec;
        for (int i = 1; i <= cycles; ++i) {
            const qint64 deadlineNs = startNs + i * periodUs * 1000;
            timespec deadline;
            deadline.tv_sec = time_t(deadlineNs / 1000000000);
            deadline.tv_nsec = long(deadlineNs % 1000000000);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
            }
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            lateness.push_back((qint64(now.tv_sec) * 1000000000 + now.tv_nsec - deadlineNs) / 1000);
        }
    });
    sleeper.join();
    return lateness;
}

void BM_TDMACycleStart(benchmark::State& state)
{
    constexpr int Cycles = 1000;
    KyFlexRayDriver* driver = virtualFlexRayDriver();
    if (!driver) {
        state.SkipWithError("virtual FlexRay driver not found in plugins/flexray");
        return;
    }
    KyFlexRayChannel* channel = driver->getChannel(0);
    std::vector<qint64> lateness;
    std::vector<qint64> floor;
    for (auto _ : state) {
        lateness.clear();
        lateness.reserve(Cycles);
        channel->open();
        // The channel's times count from the cycle clock it reads as the
        // last step of its activation; the clock read right after activate
        // returns is that moment within a microsecond. A clock read before
        // the call would add the whole activation (thread start, slot
        // tables) to every lateness.
        if (!channel->activate(KyFlexRayChannel::ClusterConfig(), false, false, false, 0)) {
            state.SkipWithError("activation failed");
            break;
        }
        const qint64 activatedAt = KyTimerBase::getCurrentTimeInUs();
        const qint64 started = KyTimerBase::getCurrentTimeInUs();
        std::thread reader([&] {
            quint8 payload[254];
            while (int(lateness.size()) < Cycles) {
                quint16 slot, length;
                quint8 cycle;
                quint32 flags;
                qint64 time;
                if (channel->read(slot, cycle, payload, length, flags, time, 100) != 0)
                    break;
                const qint64 arrival = KyTimerBase::getCurrentTimeInUs() - activatedAt;
                if (slot == 0)
                    lateness.push_back(arrival - time);
            }
        });
        reader.join();
        state.SetIterationTime((KyTimerBase::getCurrentTimeInUs() - started) / 1e6);
        channel->close();
        if (int(lateness.size()) < Cycles) {
            state.SkipWithError("cycle starts missing");
            break;
        }
        // The floor right after, with the channel closed so its threads do
        // not compete with the sleeper.
        floor = absoluteSleepLateness(Cycles, 5000);
    }
    if (lateness.empty())
        return;
    std::sort(lateness.begin(), lateness.end());
    state.counters["cycles"] = double(lateness.size());
    state.counters["cycle_start_median_us"] = double(lateness[lateness.size() / 2]);
    state.counters["cycle_start_p99_us"] = double(lateness[lateness.size() * 99 / 100]);
    state.counters["cycle_start_max_us"] = double(lateness.back());
    std::sort(floor.begin(), floor.end());
    const double floorP99 = double(floor[floor.size() * 99 / 100]);
    state.counters["floor_p99_us"] = floorP99;
    state.counters["ratio_to_floor"] = double(lateness[lateness.size() * 99 / 100]) / std::max(1.0, floorP99);
}

// --- Recording on the virtual cluster -------------------------------------

// Records 5 s from virtual channel 0 while channel 1 sends in every static
// slot in every cycle. Records per second in the file; *lost = slot frames
// missing beside the cycle starts recorded (-1 when the run failed).
double clusterRecordFramesPerSecond(const QString& directory, qint64* lost)
{
    constexpr int Seconds = 5;
    *lost = -1;
    KyFlexRayDriver* driver = virtualFlexRayDriver();
    if (!driver)
        return 0;
    const int device = KyFlexRayDriverFactory::instance()->getChannelList().indexOf(
        KyReference<KyFlexRayChannel>(driver->getChannel(0)));
    KyFlexRayChannel* sender = driver->getChannel(1);
    const KyFlexRayChannel::ClusterConfig config;
    sender->open();
    if (!sender->activate(config, false, false, false, 0))
        return 0;
    const quint8 payload[4] = {0x11, 0x22, 0x33, 0x44};
    for (int slot = 1; slot <= config.numberOfStaticSlots; ++slot)
        sender->write(KyFlexRayChannel::TxCyclic, 0, 1, quint16(slot), payload, 4, 0, 0);

    KyReference<KyFlexRaySource> source(new KyFlexRaySource(driver->getChannel(0), device, nullptr));
    KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source.data(), 0));
    file->setObjectID(1);
    file->setProjectDirectory(directory);
    file->setSuffix(QStringLiteral("frg"));
    KyReference<KyTimer> clock(new KyTimer);
    source->prepare(clock.data());
    while (!source->isReady())
        std::this_thread::yield();
    if (!source->record(file.data(), 0)) {
        sender->close();
        return 0;
    }
    QElapsedTimer t;
    t.start();
    std::this_thread::sleep_for(std::chrono::seconds(Seconds));
    source->stop();
    source->waitForIdle();
    const double seconds = t.nsecsElapsed() / 1e9;
    sender->close();

    // Records after the header: flags at byte 16, slot id at byte 20.
    QFile log(file->getPathAndFileName());
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = log.readAll();
    log.close();
    QFile::remove(file->getPathAndFileName());
    constexpr int Header = 8 + 4 + 2 * 24;
    qint64 starts = 0, frames = 0, records = 0;
    for (int at = Header; at + KyFlexRayFrameData::RecordSize <= bytes.size(); at += KyFlexRayFrameData::RecordSize) {
        const auto* r = reinterpret_cast<const uchar*>(bytes.constData() + at);
        const quint32 flags = quint32(r[16]) << 24 | quint32(r[17]) << 16 | quint32(r[18]) << 8 | r[19];
        const int slot = r[20] << 8 | r[21];
        ++records;
        if (flags & KyFlexRayFrameData::FlagInfo)
            ++starts;
        else if (slot >= 1 && slot <= config.numberOfStaticSlots)
            ++frames;
    }
    // The first and the last cycle may be cut by the start and the stop.
    *lost = std::max<qint64>(0, starts * config.numberOfStaticSlots - frames - 2 * config.numberOfStaticSlots);
    return seconds > 0 ? records / seconds : 0;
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
    double floorSum = 0;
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
        const double plain = plainStreamFramesPerSecond(dir.filePath(QStringLiteral("plain.frg")));
        ceiling = std::max(ceiling, plain);
        floorSum += plain;
    }
    const double framesPerSecond = complete && totalSeconds > 0 ? inFiles / totalSeconds : 0;
    state.counters["frames_per_s"] = framesPerSecond;
    state.counters["MB_per_s"] = framesPerSecond * KyFlexRayFrameData::RecordSize / 1e6;
    state.counters["ceiling_frames_per_s"] = ceiling;
    state.counters["ratio"] = ceiling > 0 ? framesPerSecond / ceiling : 0;
    benchReportFloor(state, "frames_per_s", framesPerSecond, floorSum / qMax<qint64>(1, state.iterations()));
    qint64 lost = -1;
    state.counters["cluster_frames_per_s"] = clusterRecordFramesPerSecond(dir.path(), &lost);
    state.counters["cluster_lost"] = double(lost);
}

} // namespace

BENCHMARK(BM_FlexRayCaptureRecord)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TDMACycleStart)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
