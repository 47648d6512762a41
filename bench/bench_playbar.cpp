// parseTimeText over the play bar's example texts (fixed form, relative
// sums, minutes, a negative step, an invalid double space). Floor after the
// loop: the same texts through a plain parser (sscanf for the fixed form,
// space-separated number-and-unit terms otherwise; floor_ns_per_parse,
// ratio_to_floor).
#include <benchmark/benchmark.h>

#include "benchfloor.h"
#include "kyplaytimewidget.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QtCore/QElapsedTimer>
#include <QtCore/QStringList>

namespace {

// Microseconds of the text, relative texts (+ or -) added to current; -1
// when the text does not read.
qint64 plainParse(const QString& text, qint64 current)
{
    const QByteArray latin = text.toLatin1();
    const char* p = latin.constData();
    int h, m, s, ms, us;
    if (std::sscanf(p, "%d:%d:%d,%d.%d", &h, &m, &s, &ms, &us) == 5)
        return ((qint64(h) * 60 + m) * 60 + s) * 1000000 + ms * 1000 + us;
    qint64 base = 0;
    int sign = 1;
    if (*p == '+' || *p == '-') {
        base = current;
        sign = *p == '-' ? -1 : 1;
        ++p;
        if (*p == '-') {
            sign = -sign;
            ++p;
        }
    }
    qint64 sum = 0;
    for (;;) {
        char* end;
        const long long n = std::strtoll(p, &end, 10);
        if (end == p)
            return -1;
        p = end;
        qint64 unit;
        if (std::strncmp(p, "us", 2) == 0) {
            unit = 1;
            p += 2;
        } else if (std::strncmp(p, "ms", 2) == 0) {
            unit = 1000;
            p += 2;
        } else if (*p == 's') {
            unit = 1000000;
            ++p;
        } else if (*p == 'm') {
            unit = 60000000;
            ++p;
        } else if (*p == 'h') {
            unit = 3600000000LL;
            ++p;
        } else {
            return -1;
        }
        sum += n * unit;
        if (*p == 0)
            return base + sign * sum;
        if (*p != ' ')
            return -1;
        ++p;
    }
}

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
    const double ns = double(timer.nsecsElapsed()) / double(state.iterations() * texts.size());
    const double floorSeconds = benchSecondsPerCall([&] {
        for (const QString& text : texts)
            sum += plainParse(text, 1000000);
    });
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * texts.size());
    state.counters["ns_per_parse"] = ns;
    benchReportFloor(state, "ns_per_parse", ns, 1e9 * floorSeconds / texts.size());
}

} // namespace

BENCHMARK(BM_ParseTimeText);
BENCHMARK_MAIN();
