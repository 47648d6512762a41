// CSV export of a recorded SQL log of 1,000,000 rows: the export thread
// iterates the database on its own connection and writes the file (UTF-8,
// semicolon-separated) while the calling thread runs the progress dialog
// (here a silent one). Reports rows per second; the file must hold every row.
// Floor after each export: the same rows selected in time order on a plain
// connection and written as the same lines through one buffer
// (floor_rows_per_s, ratio_to_floor).
#include "benchfloor.h"
#include "benchqtmain.h"
#include "benchsilentdialogs.h"
#include <benchmark/benchmark.h>

#include "benchsqlsource.h"
#include "kydialogprovider.h"
#include "kytimer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

namespace {

constexpr qint64 Rows = 1000000;

qint64 countLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    qint64 n = 0;
    while (!f.atEnd()) {
        const QByteArray block = f.read(1 << 20);
        n += block.count('\n');
    }
    return n;
}

void BM_ExportCSV(benchmark::State& state)
{
    QTemporaryDir dir;
    BenchSilentDialogs dialogs;
    KyDialogProvider* previous = KyDialogProvider::setCurrent(&dialogs);
    KyReference<BenchSQLSource> source(new BenchSQLSource);
    KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 1);
    KyReference<KyTimer> clock(new KyTimer);
    source->prepare(clock.data());
    source->record(file.data(), 0);
    source->feedRows(0, Rows);
    source->waitStored();
    source->stop();

    KyReference<BenchCSVExporter> exporter(new BenchCSVExporter(source.data()));
    const QString target = dir.path() + QStringLiteral("/out.csv");
    double totalSeconds = 0;
    double floorSeconds = 0;
    qint64 totalRows = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        exporter->exportLogFile(file.data(), target);
        const double seconds = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        totalRows += Rows;
        if (!exporter->lastExportCompleted() || countLines(target) != Rows + 1) {
            state.SkipWithError("rows missing from the CSV file");
            break;
        }
        qint64 plainRows = 0;
        floorSeconds += benchSecondsOf([&] {
            plainRows = benchPlainCsvExport(file->getPathAndFileName(), dir.filePath(QStringLiteral("floor.csv")));
        });
        if (plainRows != Rows) {
            state.SkipWithError("rows missing from the floor's CSV file");
            break;
        }
    }
    const double rate = totalSeconds > 0 ? totalRows / totalSeconds : 0;
    state.counters["rows_per_s"] = rate;
    benchReportFloor(state, "rows_per_s", rate, floorSeconds > 0 ? totalRows / floorSeconds : 0);
    KyDialogProvider::setCurrent(previous);
}

} // namespace

BENCHMARK(BM_ExportCSV)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
