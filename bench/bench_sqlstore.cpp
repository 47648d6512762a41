// Store path of an SQL data source: rows from the producer through the store
// queue (255 data) and the store thread into the SQLite database (WAL,
// synchronous = NORMAL, one transaction per 100 ms of data), until every row
// is committed and the database closed. Reports rows per second; every row
// must be in the file. Floor after the runs (once: a run takes seconds): the
// same rows inserted into the same table by one prepared statement on one
// connection, one transaction per 100 ms, no queue or thread
// (floor_rows_per_s, ratio_to_floor).
#include "benchfloor.h"
#include "benchqtmain.h"
#include <benchmark/benchmark.h>

#include "benchsqlsource.h"
#include "kytimer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtWidgets/QApplication>

namespace {

constexpr qint64 RowsPerRun = 1000000;

qint64 countRows(const QString& path)
{
    qint64 n = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-count"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM log_data")) && q.next())
                n = q.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-count"));
    return n;
}

void BM_StoreRows(benchmark::State& state)
{
    QTemporaryDir dir;
    double totalSeconds = 0;
    qint64 totalRows = 0;
    for (auto _ : state) {
        KyReference<BenchSQLSource> source(new BenchSQLSource(state.range(0) != 0));
        KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 1);
        KyReference<KyTimer> clock(new KyTimer);
        source->prepare(clock.data());
        if (!source->record(file.data(), 0)) {
            state.SkipWithError("record failed");
            break;
        }
        QElapsedTimer t;
        t.start();
        source->feedRows(0, RowsPerRun);
        source->waitStored();
        source->stop(); // commits the last batch and closes the database
        const double seconds = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        totalRows += RowsPerRun;
        if (countRows(file->getPathAndFileName()) != RowsPerRun) {
            state.SkipWithError("rows missing from the database");
            break;
        }
        QFile::remove(file->getPathAndFileName());
    }
    const double floorSeconds =
        benchPlainInsertSeconds(state.range(0) != 0, RowsPerRun, dir.filePath(QStringLiteral("floor.db")));
    if (floorSeconds < 0)
        state.SkipWithError("the floor's inserts fail");
    const double rate = totalSeconds > 0 ? totalRows / totalSeconds : 0;
    state.counters["rows_per_s"] = rate;
    benchReportFloor(state, "rows_per_s", rate, floorSeconds > 0 ? RowsPerRun / floorSeconds : 0);
}

} // namespace

// Argument 1: the signal column is indexed as well.
BENCHMARK(BM_StoreRows)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
