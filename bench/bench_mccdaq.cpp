// DAQ board benchmarks.
//
// BM_DaqCapture: a DAQ source records the fake vendor library's board (two
// 16-bit ports, 16 single-ended inputs) with 8 analogue channels and 32
// digital lines at 20,000 Hz for 2 s, through a project as the user records
// (arm, record, stop). frames_per_s: the records in the log per second of
// the log's time span (first to last time stamp plus one period), 0 when the
// board's sample number in the records' digital word skips (a step lost).
// fake_reads_per_s: the fake's own rate for the same vendor calls (8 cbVIn,
// 2 cbDIn32: one sample) in a bare loop, samples per second.
#include <benchmark/benchmark.h>

#include "benchproject.h"
#include "benchqtmain.h"
#include "kyfakemccdaq.h"
#include "kylogdatafile.h"
#include "kymccdaqhal.h"
#include "kymccdaqsource.h"
#include "kyproject.h"
#include "kyreference.h"
#include "kysession.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <dlfcn.h>

namespace {

constexpr double CaptureHz = 20000;
constexpr int RecordMs = 2000;

// Runs the event loop until done() or ms have passed; done()'s last answer.
template <class F>
bool waitFor(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Records in a "mccdaq" log and whether the digital words (the board's
// sample numbers) follow one another; the time span in microseconds.
struct LogCount
{
    qint64 records = 0;
    bool consecutive = true;
    qint64 spanUs = 0;
};

LogCount countLog(const QString& path)
{
    LogCount out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    QDataStream in(&file);
    in.setVersion(12);
    quint64 magic = 0;
    QString header;
    in >> magic >> header;
    qint64 first = 0;
    qint64 last = 0;
    quint32 previous = 0;
    QByteArray record(244, '\0');
    while (in.readRawData(record.data(), 244) == 244) {
        QDataStream r(record);
        qint64 t = 0;
        r >> t;
        r.skipRawData(208 - 8);
        quint32 word = 0;
        r >> word;
        if (out.records == 0)
            first = t;
        else if (word != previous + 1)
            out.consecutive = false;
        previous = word;
        last = t;
        ++out.records;
    }
    out.spanUs = last - first;
    return out;
}

using VInFn = int (*)(int, int, int, float*, int);
using DIn32Fn = int (*)(int, int, unsigned int*);

// Samples per second of the fake's bare calls on board 0, created and
// configured by a hardware layer as a capture does.
double fakeSamplesPerSecond()
{
    const std::string path = kyFakeMccdaqLibraryPath();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return 0;
    auto vin = reinterpret_cast<VInFn>(dlsym(handle, "cbVIn"));
    auto din = reinterpret_cast<DIn32Fn>(dlsym(handle, "cbDIn32"));
    KyReference<KyMccDAQHAL> hal(new KyMccDAQHAL);
    if (!vin || !din || !hal->initDevice(nullptr, 0, MccDaqHalDirectionInput, 8, KyMccDAQHAL::Differential20V, 32))
        return 0;
    constexpr int Samples = 200000;
    QElapsedTimer t;
    t.start();
    int failures = 0;
    for (int n = 0; n < Samples; ++n) {
        float volts = 0;
        unsigned int word = 0;
        for (int c = 0; c < 8; ++c)
            failures += vin(0, c, 15, &volts, 0) != 0;
        failures += din(0, 10, &word) != 0;
        failures += din(0, 11, &word) != 0;
        benchmark::DoNotOptimize(volts);
        benchmark::DoNotOptimize(word);
    }
    const double s = t.nsecsElapsed() / 1e9;
    hal->closeDevice();
    return failures == 0 && s > 0 ? Samples / s : 0;
}

} // namespace

static void BM_DaqCapture(benchmark::State& state)
{
    const KyFakeMccdaqControl* fake = kyFakeMccdaqLoad();
    if (!fake) {
        state.SkipWithError("fake DAQ library not found");
        return;
    }
    KyMccDAQHAL::globalInit();
    KyMccdaqSource::initParameterInfoList();
    double framesPerSecond = 0;
    double fakeRate = 0;
    for (auto _ : state) {
        fake->reset();
        fake->setBoards(1, KyFakeMccdaqTwo16BitPorts);
        QTemporaryDir dir;
        KyReference<KyProject> project(new KyProject(QStringLiteral("Bench"), dir.path()));
        KyReference<KyMccdaqSource> source(new KyMccdaqSource(project.data()));
        source->setDeviceIndex(0);
        source->setAdcChannelCount(8);
        source->setDigChannelCount(32);
        source->setSamplFreq(CaptureHz);
        source->setObjectID(project->nextObjectID());
        project->addDataSource(source.data());

        if (!benchArmProject(project.data()) || !project->startRecord(QStringLiteral("Run"), QString())) {
            state.SkipWithError("the project did not record");
            return;
        }
        waitFor([] { return false; }, RecordMs);
        bool seekDone = false;
        QObject::connect(project.data(), &KyProject::seekDone, [&] { seekDone = true; });
        project->stop();
        waitFor([&] { return seekDone; }, 5000);

        QString path;
        if (KySession* session = project->getCurrentSession()) {
            for (const KyReference<KyLogDataFile>& file : session->getLogDataFileList()) {
                if (file->getSource().data() == source.data())
                    path = file->getPathAndFileName();
            }
        }
        const LogCount count = countLog(path);
        const double seconds = (count.spanUs + 1e6 / CaptureHz) / 1e6;
        framesPerSecond = count.consecutive && count.records > 1 ? count.records / seconds : 0;
        fakeRate = fakeSamplesPerSecond();
        source.reset();
        project.reset();
    }
    state.counters["frames_per_s"] = framesPerSecond;
    state.counters["fake_reads_per_s"] = fakeRate;
}
BENCHMARK(BM_DaqCapture)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
