// DAQ benchmarks.
//
// BM_SensorCsvExport: an "mccdaq" log of 100,000 samples (8 analogue
// channels, 32 digital lines, the word counting up) exported to the
// 41-column CSV by the real export thread (KyCSVExporterThread: the log
// iterated through its packet source, KyMccdaqCSVExporter's rows, the
// temporary file put in place); rows_per_s = samples / wall time of one
// export, 0 when the file does not hold every row. Floor after each export:
// the log read whole, its records decoded by hand and written as the same
// 41 cells a row through one buffer (floor_rows_per_s, ratio_to_floor).
//
// BM_DaqCapture: a DAQ source records the fake vendor library's board (two
// 16-bit ports, 16 single-ended inputs) with 8 analogue channels and 32
// digital lines at 20,000 Hz for 2 s, through a project as the user records
// (arm, record, stop). frames_per_s: the records in the log per second of
// the log's time span (first to last time stamp plus one period), 0 when the
// board's sample number in the records' digital word skips (a step lost).
// fake_reads_per_s: the fake's own rate for the same vendor calls (8 cbVIn,
// 2 cbDIn32: one sample) in a bare loop, samples per second. Floor after
// the run: a bare thread taking the same samples to absolute 50 us deadlines
// for 2 s (clock_nanosleep, TIMER_ABSTIME; a late sample at once) and
// appending each as a 244-byte record to a plain buffered file; records per
// second of their time span (floor_frames_per_s, ratio_to_floor).
#include <benchmark/benchmark.h>

#include "benchfloor.h"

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
#include <QtCore/QtEndian>
#include <QtGui/QIcon>

#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <thread>
#include <time.h>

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

// The floor of the export; the rows written, -1 on failure.
qint64 plainDaqCsv(const QString& logPath, const QString& target)
{
    QFile in(logPath);
    QFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    const QByteArray all = benchLogRecords(in);
    QByteArray csv = "Timestamp(us)";
    for (int i = 0; i < 8; ++i)
        csv += ";adc" + QByteArray::number(i) + "(V)";
    for (int i = 0; i < 32; ++i)
        csv += ";dig" + QByteArray::number(i) + "(V)";
    csv += '\n';
    qint64 rows = 0;
    const auto* p = reinterpret_cast<const uchar*>(all.constData());
    for (int at = 0; at + KyMccdaqData::RecordSize <= all.size(); at += KyMccdaqData::RecordSize) {
        const uchar* r = p + at;
        csv += QByteArray::number(qFromBigEndian<qint64>(r));
        for (int i = 0; i < 8; ++i) {
            const quint64 bits = qFromBigEndian<quint64>(r + 12 + 8 * i);
            double v;
            memcpy(&v, &bits, sizeof v);
            csv += ';';
            csv += QByteArray::number(v, 'g', 6);
        }
        const quint32 word = qFromBigEndian<quint32>(r + 208);
        for (int i = 0; i < 32; ++i) {
            csv += ';';
            csv += (word >> i) & 1u ? '1' : '0';
        }
        csv += '\n';
        ++rows;
        if (csv.size() > (1 << 16)) {
            out.write(csv);
            csv.clear();
        }
    }
    out.write(csv);
    return rows;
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
    double floorRowsPerSecond = 0;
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
        qint64 plainRows = 0;
        const double floorSeconds = benchSecondsOf(
            [&] { plainRows = plainDaqCsv(file->getPathAndFileName(), dir.filePath(QStringLiteral("floor.csv"))); });
        if (plainRows != ExportRows)
            complete = false;
        floorRowsPerSecond = ExportRows / floorSeconds;
    }
    state.counters["rows_per_s"] = complete ? rowsPerSecond : 0;
    benchReportFloor(state, "rows_per_s", complete ? rowsPerSecond : 0, floorRowsPerSecond);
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

// The fake's vendor calls, with board 0 created and configured by a
// hardware layer as a capture does.
struct BareBoard
{
    VInFn vin = nullptr;
    DIn32Fn din = nullptr;
    KyReference<KyMccDAQHAL> hal{new KyMccDAQHAL};

    bool open()
    {
        const std::string path = kyFakeMccdaqLibraryPath();
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return false;
        vin = reinterpret_cast<VInFn>(dlsym(handle, "cbVIn"));
        din = reinterpret_cast<DIn32Fn>(dlsym(handle, "cbDIn32"));
        return vin && din
               && hal->initDevice(nullptr, 0, MccDaqHalDirectionInput, 8, KyMccDAQHAL::Differential20V, 32);
    }
};

// Samples per second of the fake's bare calls on board 0.
double fakeSamplesPerSecond()
{
    BareBoard board;
    if (!board.open())
        return 0;
    const VInFn vin = board.vin;
    const DIn32Fn din = board.din;
    KyMccDAQHAL* hal = board.hal.data();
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

// The floor of the capture (see the top of the file).
double bareDaqCaptureRate(const QString& recordPath)
{
    BareBoard board;
    QFile records(recordPath);
    if (!records.open(QIODevice::WriteOnly | QIODevice::Truncate) || !board.open())
        return 0;
    const VInFn vin = board.vin;
    const DIn32Fn din = board.din;
    KyMccDAQHAL* hal = board.hal.data();
    qint64 first = -1;
    qint64 last = 0;
    qint64 count = 0;
    int failures = 0;
    std::thread sampler([&] {
        const qint64 periodNs = qint64(1e9 / CaptureHz);
        const qint64 samples = qint64(CaptureHz) * RecordMs / 1000;
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        const qint64 startNs = qint64(start.tv_sec) * 1000000000 + start.tv_nsec;
        uchar record[KyMccdaqData::RecordSize] = {};
        for (qint64 n = 0; n < samples; ++n) {
            const qint64 due = startNs + n * periodNs;
            timespec deadline{time_t(due / 1000000000), long(due % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
            }
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            const qint64 us = (qint64(now.tv_sec) * 1000000000 + now.tv_nsec - startNs) / 1000;
            qToBigEndian<qint64>(us, record);
            qToBigEndian<qint32>(8, record + 8);
            for (int c = 0; c < 8; ++c) {
                float volts = 0;
                failures += vin(0, c, 15, &volts, 0) != 0;
                const double v = volts;
                quint64 bits;
                memcpy(&bits, &v, sizeof bits);
                qToBigEndian<quint64>(bits, record + 12 + 8 * c);
            }
            unsigned int low = 0, high = 0;
            failures += din(0, 10, &low) != 0;
            failures += din(0, 11, &high) != 0;
            qToBigEndian<qint32>(32, record + 204);
            qToBigEndian<quint32>((low & 0xFFFF) | high << 16, record + 208);
            records.write(reinterpret_cast<const char*>(record), sizeof record);
            if (first < 0)
                first = us;
            last = us;
            ++count;
        }
    });
    sampler.join();
    hal->closeDevice();
    records.close();
    records.remove();
    const double seconds = (last - first + 1e6 / CaptureHz) / 1e6;
    return failures == 0 && count > 1 ? count / seconds : 0;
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
    double floorRate = 0;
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
        floorRate = bareDaqCaptureRate(dir.filePath(QStringLiteral("floor.bin")));
    }
    state.counters["frames_per_s"] = framesPerSecond;
    benchReportFloor(state, "frames_per_s", framesPerSecond, floorRate);
    state.counters["fake_reads_per_s"] = fakeRate;
}
BENCHMARK(BM_DaqCapture)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
