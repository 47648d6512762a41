// Capture and record throughput of a CAN FD source on the virtual bus: a
// CAN FD peer writes 64-byte frames with bit-rate switch as fast as the
// unthrottled bus takes them while a KyCANFDSource on another channel
// captures and records every frame into a "cfd" packet log. Reports frames
// found in the file per second (0 when any is missing). Floor after each
// run: the same writer against a bare read loop on the source's channel
// appending every frame to a plain file (floor_frames_per_s, ratio_to_floor).
#include <benchmark/benchmark.h>

#include "benchvirtualcan.h"
#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycanfdsource.h"
#include "kycanfdsourceprivate.h"
#include "kylogdatafile.h"
#include "kytimer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QtEndian>

#include <thread>

namespace {

constexpr qint64 FramesPerRun = 1000000;
// Standard frame, CAN FD, bit-rate switch.
constexpr quint32 FdFlags = 0x2 | 0x80000 | 0x100000;

// Channel frames (not statistics or markers) in a cfd file: 56-byte header,
// 105-byte records, flags at offset 16.
qint64 countFrames(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = f.readAll();
    const auto* p = reinterpret_cast<const uchar*>(all.constData());
    qint64 n = 0;
    for (int at = 56; at + 105 <= all.size(); at += 105) {
        if (!(qFromBigEndian<quint32>(p + at + 16) & 0x10000))
            ++n;
    }
    return n;
}

void BM_CanFdCaptureRecord(benchmark::State& state)
{
    KyCANDriver* driver = benchVirtualCANDriver();
    if (!driver || driver->getChannelCount() < 2) {
        state.SkipWithError("virtual CAN driver not found in plugins/can");
        return;
    }
    QTemporaryDir dir;
    double totalSeconds = 0;
    double floorSeconds = 0;
    qint64 inFiles = 0;
    bool complete = true;
    quint64 fileId = 0;
    for (auto _ : state) {
        KyReference<KyCANFDSource> source(new KyCANFDSource(driver->getChannel(0), 0, nullptr));
        KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source.data(), 0));
        file->setObjectID(++fileId);
        file->setProjectDirectory(dir.path());
        file->setSuffix(QStringLiteral("cfd"));
        KyReference<KyTimer> clock(new KyTimer);
        source->prepare(clock.data());
        while (!source->isReady())
            std::this_thread::yield();
        if (!source->record(file.data(), 0)) {
            state.SkipWithError("record failed");
            break;
        }
        KyCANChannel* peer = driver->getChannel(1);
        peer->open(KyCANChannel::OpenCanFd);
        peer->busOn();
        QElapsedTimer t;
        t.start();
        qint64 written = 0;
        QThread* writer = QThread::create([&] { written = benchWriteFrames(peer, FramesPerRun, 64, FdFlags); });
        writer->start();
        KyCANFDSourcePrivate* d = source->getPrivate();
        writer->wait();
        delete writer;
        QElapsedTimer drain;
        drain.start();
        while (d->rxCount.load() < written && drain.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const double seconds = t.nsecsElapsed() / 1e9;
        source->stop();
        source->waitForIdle();
        peer->close();
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        const qint64 inFile = countFrames(file->getPathAndFileName());
        inFiles += inFile;
        QFile::remove(file->getPathAndFileName());
        if (inFile != FramesPerRun || written != FramesPerRun) {
            complete = false;
            state.SkipWithError("frames missing from the log file");
            break;
        }
        const double floorRate = benchBareCaptureRate(driver, FramesPerRun, 64, FdFlags, KyCANChannel::OpenCanFd,
                                                      dir.filePath(QStringLiteral("floor.bin")));
        if (floorRate <= 0) {
            state.SkipWithError("frames missing in the floor's bare read");
            complete = false;
            break;
        }
        floorSeconds += FramesPerRun / floorRate;
    }
    const double rate = complete && totalSeconds > 0 ? inFiles / totalSeconds : 0;
    state.counters["frames_per_s"] = rate;
    benchReportFloor(state, "frames_per_s", rate, floorSeconds > 0 ? inFiles / floorSeconds : 0);
}

} // namespace

BENCHMARK(BM_CanFdCaptureRecord)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return benchRunOnVirtualCAN(argc, argv);
}
