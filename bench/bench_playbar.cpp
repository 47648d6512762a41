// parseTimeText over the play bar's example texts (fixed form, relative
// sums, minutes, a negative step, an invalid double space).
#include <benchmark/benchmark.h>

#include "kyplaytimewidget.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QStringList>

namespace {

void BM_ParseTimeText(benchmark::State& state)
{
    const QStringList texts{QStringLiteral("00:01:02,003.004"), QStringLiteral("+1s 500ms"), QStringLiteral("2m"),
                            QStringLiteral("+-5s"), QStringLiteral("1s  2s"), QStringLiteral("10us 3h")};
    qint64 sum = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        for (const QString& text : texts)
            sum += parseTimeText(text, 1000000);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * texts.size());
    state.counters["ns_per_parse"] = double(timer.nsecsElapsed()) / double(state.iterations() * texts.size());
}

} // namespace

BENCHMARK(BM_ParseTimeText);
BENCHMARK_MAIN();
