// DAQ benchmarks.
//
// BM_SensorCsvExport: an "mccdaq" log of 100,000 samples (8 analogue
// channels, 32 digital lines, the word counting up) exported to the
// 41-column CSV by the real export thread (KyCSVExporterThread: the log
// iterated through its packet source, KyMccdaqCSVExporter's rows, the
// temporary file put in place); rows_per_s = samples / wall time of one
// export, 0 when the file does not hold every row.
#include <benchmark/benchmark.h>

#include "kycsvexporterthread.h"
#include "kyframeformat.h"
#include "kygenericpacketdatasource.h"
#include "kylogdatafile.h"
#include "kymccdaqcsvexporter.h"
#include "kymccdaqdata.h"
#include "kymccdaqlogheader.h"
#include "kyparameterinfo.h"
#include "kyreference.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QIcon>

#include <cmath>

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

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
