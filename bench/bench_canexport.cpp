// CAN log exports of a "clg" log of 1,000,000 8-byte frames: Vector ASC,
// BLF and raw CSV, each on its export thread while the calling thread runs
// the (silent) progress dialog. Reports frames (rows) per second; ASC and
// BLF also run python-can's writers (Debian's python3-can, /usr/bin/python3)
// in a child process on as many frames for comparison.
#include "benchqtmain.h"
#include "benchsilentdialogs.h"
#include "benchvirtualcan.h"
#include <benchmark/benchmark.h>

#include "kycanframedata.h"
#include "kycansource.h"
#include "kydialogprovider.h"
#include "kyexporter.h"
#include "kylogdatafile.h"

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

namespace {

constexpr int Frames = 1000000;

void writeLog(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QDataStream s(&f);
    s.setVersion(12);
    s << quint64(0xbadebadeca3ca3caULL) << QStringLiteral("Pelkora CAN data log");
    for (int i = 0; i < Frames; ++i) {
        const uchar payload[8] = {uchar(i >> 24), uchar(i >> 16), uchar(i >> 8), uchar(i), 1, 2, 3, 4};
        const qint64 t = 1000 + qint64(i) * 100;
        KyReference<KyCANFrameData> frame(new KyCANFrameData(0x100 + (i & 0x3ff), payload, 8, 0x2, t, t));
        frame->save(s, 0);
    }
}

// python-can's writer on Frames frames; frames per second, 0 when it does
// not run.
double pythonCanRate(const char* writer, const QString& target)
{
    const QString script = QStringLiteral(
                               "import can, sys, time\n"
                               "m = can.Message(arbitration_id=0x100, data=bytes(range(8)), is_extended_id=False)\n"
                               "w = can.%1(sys.argv[1])\n"
                               "t = time.perf_counter()\n"
                               "for i in range(%2):\n"
                               "    m.timestamp = 1e-3 + i * 1e-4\n"
                               "    m.arbitration_id = 0x100 + (i & 0x3ff)\n"
                               "    w.on_message_received(m)\n"
                               "w.stop()\n"
                               "print(%2 / (time.perf_counter() - t))\n")
                               .arg(QLatin1String(writer))
                               .arg(Frames);
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, target});
    if (!python.waitForStarted(10000) || !python.waitForFinished(600000) || python.exitCode() != 0)
        return 0;
    return python.readAllStandardOutput().trimmed().toDouble();
}

void runExport(benchmark::State& state, const QString& exporterText, const char* suffix, const char* counter,
               const char* pythonWriter)
{
    QTemporaryDir dir;
    BenchSilentDialogs dialogs;
    KyDialogProvider* previous = KyDialogProvider::setCurrent(&dialogs);
    KyReference<KyCANSource> source(new KyCANSource(nullptr, -1, nullptr));
    KyReference<KyLogDataFile> file = benchCANLogFile(source.data(), dir.path(), 1);
    writeLog(file->getPathAndFileName());
    KyExporter* exporter = nullptr;
    for (const KyReference<KyExporter>& e : source->exporters()) {
        if (e->getObjectText() == exporterText)
            exporter = e.data();
    }
    const QString target = dir.filePath(QStringLiteral("out.") + QLatin1String(suffix));
    double seconds = 0;
    qint64 frames = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        exporter->exportLogFile(file.data(), target);
        const double s = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(s);
        seconds += s;
        frames += Frames;
        if (QFileInfo(target).size() < Frames) {
            state.SkipWithError("the export is too short");
            break;
        }
    }
    state.counters[counter] = seconds > 0 ? frames / seconds : 0;
    if (pythonWriter)
        state.counters["python_can_frames_per_s"] =
            pythonCanRate(pythonWriter, dir.filePath(QStringLiteral("python.") + QLatin1String(suffix)));
    KyDialogProvider::setCurrent(previous);
}

void BM_AscExport(benchmark::State& state)
{
    runExport(state, QStringLiteral("Export to Vector ASCII"), "asc", "frames_per_s", "ASCWriter");
}

void BM_BlfExport(benchmark::State& state)
{
    runExport(state, QStringLiteral("Export to Vector BLF"), "blf", "frames_per_s", "BLFWriter");
}

void BM_CsvExport(benchmark::State& state)
{
    runExport(state, QStringLiteral("Export to CSV"), "csv", "rows_per_s", nullptr);
}

} // namespace

BENCHMARK(BM_AscExport)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlfExport)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvExport)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
