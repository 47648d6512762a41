// DAQ benchmarks.
//
// BM_SensorCsvExport: an "mccdaq" log of 100,000 samples (8 analogue
// channels, 32 digital lines, the word counting up) exported to the
// 41-column CSV by the real export thread (KyCSVExporterThread: the log
// iterated through its packet source, KyMccdaqCSVExporter's rows, the
// temporary file put in place); rows_per_s = samples / wall time of one
// export, 0 when the file does not hold every row.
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
#include "kycsvexporterthread.h"
#include "kyfakemccdaq.h"
#include "kyframeformat.h"
#include "kygenericpacketdatasource.h"
#include "kylogdatafile.h"
#include "kymccdaqcsvexporter.h"
#include "kymccdaqdata.h"
#include "kymccdaqhal.h"
#include "kymccdaqlogheader.h"
#include "kymccdaqsource.h"
#include "kyparameterinfo.h"
#include "kyproject.h"
#include "kyreference.h"
#include "kysession.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QIcon>

#include <cmath>
#include <dlfcn.h>

namespace {

constexpr int ExportRows = 100000;

// The DAQ source's parameter table: adc0..7, dig0..15, all in volts.
const QList<ParameterInfo>& daqTable()
{
    static const QList<ParameterInfo> t = [] {
        QList<ParameterInfo> l;
        for (int i = 0; i < 8; ++i)
            l.append({QStringLiteral("adc%1").arg(i), KySensorData::UnitVolt, -20.0, 20.0});
        for (int i = 0; i < 16; ++i)
            l.append({QStringLiteral("dig%1").arg(i), KySensorData::UnitVolt, -0.5, 5.5});
        return l;
    }();
    return t;
}

// A packet source that only reads "mccdaq" logs, as the DAQ source does.
class DaqLogReader : public KyGenericPacketDataSource
{
public:
    DaqLogReader() { setObjectID(5); }

    KySourceDescriptor* getDescriptor() const override { return nullptr; }
    QString getType() override { return QStringLiteral("mccdaq-bench"); }
    const QString getObjectText() override { return QStringLiteral("DAQ log"); }
    QIcon getIcon() override { return QIcon(); }
    QString getDisplayText() const override { return QStringLiteral("MccDAQ 0"); }
    QString getScriptParameters() override { return QStringLiteral("(V)"); }

protected:
    ~DaqLogReader() override { shutdownSource(); }
    bool setupSourceForCapture() override { return false; }
    KyReference<KyData> captureFrame(int, KyTimerBase*, bool& error) override
    {
        error = true;
        return {};
    }
    void finishCapture() override {}
    KyReference<KyData> readFrame(QDataStream& stream) override
    {
        return KyFrameFormat::readNextValidRecord<KyMccdaqData>(stream);
    }
    bool writeFrame(QDataStream& stream, qint64 baseTime, KyData* data) override
    {
        static_cast<KyMccdaqData*>(data)->save(stream, baseTime);
        return true;
    }
    void setSWOverrunFlag(KyReference<KyData>) override {}
    bool matchSearchText(KyReference<KyData>, Qt::CaseSensitivity, const QString&) override { return true; }
    void getDataFileParameters(QString& suffix, quint64& magic, QString& headerText) override
    {
        suffix = KyMccdaqLogHeader::suffix();
        magic = KyMccdaqLogHeader::Magic;
        headerText = KyMccdaqLogHeader().toText();
    }
    int getSeekCacheSize() override { return KyMccdaqData::SeekCacheSize; }
    int getDataFrameStorageSize() override { return KyMccdaqData::RecordSize; }
};

bool writeLog(const QString& path, int rows)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream s(&f);
    s.setVersion(12);
    KyMccdaqLogHeader header;
    header.adcChannelCount = 8;
    header.digChannelCount = 32;
    header.samplFreq = 20000.0;
    s << qint64(KyMccdaqLogHeader::Magic) << header.toText();
    for (int n = 0; n < rows; ++n) {
        KyReference<KyMccdaqData> d(new KyMccdaqData(50 * qint64(n), 8, 32));
        for (int c = 0; c < 8; ++c)
            d->setAnalogValue(c, (c + 1) * std::sin(2 * M_PI * n / 100.0));
        d->setDigitalValue(quint32(n));
        d->save(s, 0);
    }
    return s.status() == QDataStream::Ok;
}

qint64 countLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    qint64 lines = 0;
    while (!f.atEnd()) {
        const QByteArray chunk = f.read(1 << 20);
        lines += chunk.count('\n');
    }
    return lines;
}

} // namespace

static void BM_SensorCsvExport(benchmark::State& state)
{
    QTemporaryDir dir;
    KyReference<DaqLogReader> source(new DaqLogReader);
    KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source.data(), source->getObjectID()));
    file->setObjectID(9);
    file->setProjectDirectory(dir.path());
    file->setSuffix(KyMccdaqLogHeader::suffix());
    if (!writeLog(file->getPathAndFileName(), ExportRows)) {
        state.SkipWithError("cannot write the log");
        return;
    }
    KyReference<KyMccdaqCSVExporter> exporter(new KyMccdaqCSVExporter(source.data(), daqTable()));
    const QString target = dir.filePath(QStringLiteral("daq.csv"));

    double rowsPerSecond = 0;
    bool complete = true;
    for (auto _ : state) {
        QFile::remove(target);
        KyCSVExporterThread thread(exporter.data(), file.data(), target);
        QElapsedTimer took;
        took.start();
        thread.start();
        thread.wait();
        const double seconds = took.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        // The header and one line per sample.
        if (!thread.isComplete() || countLines(target) != ExportRows + 1)
            complete = false;
        rowsPerSecond = ExportRows / seconds;
    }
    state.counters["rows_per_s"] = complete ? rowsPerSecond : 0;
}

BENCHMARK(BM_SensorCsvExport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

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
