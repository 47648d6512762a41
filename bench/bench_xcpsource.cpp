// The XCP source's user-facing paths.
//
// BM_A2LExplorerFilter: the A2L explorer's tree model rebuilt for one
//   keystroke of its search filter over the generated 20 MB description
//   (benchgenerateda2l.h: 40,000 measurements, 20,000 characteristics):
//   typing "M_0123" and erasing it again, one filter text per iteration,
//   the empty text (every object) included; us_per_filter, at most 50,000.

#include "a2lparser.h"
#include "benchgenerateda2l.h"
#include "benchqtmain.h"
#include "kyxcpa2ltreemodel.h"
#include "kyxcptestselection.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

void BM_A2LExplorerFilter(benchmark::State& state)
{
    const QString path = benchgenerateda2l::descriptionFile();
    A2lParser parser;
    if (path.isEmpty() || parser.read(path) != 0) {
        state.SkipWithError("the description does not read");
        return;
    }
    KyXCPTestSelection selection(&parser);
    KyXCPA2lTreeModel model;
    model.setSource(&selection);
    const QModelIndex measurements = model.measurementsIndex();
    if (model.rowCount(measurements) != benchgenerateda2l::MeasurementCount) {
        state.SkipWithError("the tree does not list every measurement");
        return;
    }

    // The texts a user types and erases, one keystroke each.
    const QString word = QStringLiteral("M_0123");
    QStringList keystrokes;
    for (int n = 0; n <= word.size(); ++n)
        keystrokes << word.left(n);
    for (int n = word.size() - 1; n > 0; --n)
        keystrokes << word.left(n);

    int i = 0;
    qint64 rows = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        model.setSearchFilter(keystrokes.at(i));
        rows += model.rowCount(measurements);
        i = (i + 1) % keystrokes.size();
    }
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;

    // "M_0123" lists M_01230 to M_01239.
    model.setSearchFilter(word);
    if (model.rowCount(measurements) != 10) {
        state.SkipWithError("the filter lists the wrong measurements");
        return;
    }
    state.counters["us_per_filter"] = elapsed.count() / double(state.iterations());
    state.counters["rows_per_filter"] = double(rows) / double(state.iterations());
}
BENCHMARK(BM_A2LExplorerFilter)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

// The model's icons need a GUI application; no window is shown.
int main(int argc, char** argv)
{
    return kyRunQtBenchmarks(argc, argv);
}
