// Capture and record throughput of a CAN source on the virtual bus: a peer
// channel writes as fast as it can (no bit rate set: no throttle) while a
// KyCANSource on another channel captures and records every frame into a
// "clg" packet log. Reports frames per second; every frame written must be
// in the file and none may be lost. Floor after each run: the same writer
// against a bare read loop on the source's channel appending every frame to
// a plain file (floor_frames_per_s, ratio_to_floor).
#include <benchmark/benchmark.h>

#include "benchvirtualcan.h"
#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kycansource.h"
#include "kycansourceprivate.h"
#include "kyglobalsettings.h"
#include "kylogdatafile.h"
#include "kytimer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QtEndian>
#include <QtWidgets/QApplication>

#include <thread>

namespace {

constexpr qint64 FramesPerRun = 2000000;

// Channel frames (not statistics or markers) in a clg file.
qint64 countFrames(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = f.readAll();
    const auto* p = reinterpret_cast<const uchar*>(all.constData());
    qint64 n = 0;
    for (int at = 52; at + 33 <= all.size(); at += 33) {
        if (!(qFromBigEndian<quint32>(p + at + 16) & 0x10000))
            ++n;
    }
    return n;
}

void BM_CaptureAndRecordCAN(benchmark::State& state)
{
    KyCANDriver* driver = benchVirtualCANDriver();
    if (!driver || driver->getChannelCount() < 2) {
        state.SkipWithError("virtual CAN driver not found in plugins/can");
        return;
    }
    QTemporaryDir dir;
    double totalSeconds = 0;
    double floorSeconds = 0;
    qint64 totalFrames = 0;
    qint64 lost = 0;
    quint64 fileId = 0;
    for (auto _ : state) {
        KyReference<KyCANSource> source(new KyCANSource(driver->getChannel(0), 0, nullptr));
        KyReference<KyLogDataFile> file = benchCANLogFile(source.data(), dir.path(), ++fileId);
        KyReference<KyTimer> clock(new KyTimer);
        source->prepare(clock.data());
        while (!source->isReady())
            std::this_thread::yield();
        if (!source->record(file.data(), 0)) {
            state.SkipWithError("record failed");
            break;
        }
        KyCANChannel* peer = driver->getChannel(1);
        peer->open(0);
        peer->busOn();
        QElapsedTimer t;
        t.start();
        qint64 written = 0;
        QThread* writer = QThread::create([&] { written = benchWriteFrames(peer, FramesPerRun, 8, 0x2); });
        writer->start();
        KyCANSourcePrivate* d = source->getPrivate();
        writer->wait();
        delete writer;
        while (d->rxCount.load() < written)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const double seconds = t.nsecsElapsed() / 1e9;
        source->stop();
        source->waitForIdle();
        peer->close();
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        totalFrames += written;
        const qint64 inFile = countFrames(file->getPathAndFileName());
        lost += FramesPerRun - inFile;
        if (inFile != FramesPerRun) {
            state.SkipWithError("frames missing from the log file");
            break;
        }
        QFile::remove(file->getPathAndFileName());
        const double floorRate =
            benchBareCaptureRate(driver, FramesPerRun, 8, 0x2, 0, dir.filePath(QStringLiteral("floor.bin")));
        if (floorRate <= 0) {
            state.SkipWithError("frames missing in the floor's bare read");
            break;
        }
        floorSeconds += FramesPerRun / floorRate;
    }
    const double rate = totalSeconds > 0 ? totalFrames / totalSeconds : 0;
    state.counters["frames_per_s"] = rate;
    benchReportFloor(state, "frames_per_s", rate, floorSeconds > 0 ? totalFrames / floorSeconds : 0);
    state.counters["frames_lost"] = double(lost);
}

} // namespace

BENCHMARK(BM_CaptureAndRecordCAN)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return benchRunOnVirtualCAN(argc, argv);
}
