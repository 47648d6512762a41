#ifndef BENCHQTMAIN_H
#define BENCHQTMAIN_H

// The main() of the benchmarks that need a QApplication: widgets and timers
// run on the offscreen platform unless the caller chose one. afterRun (may be
// empty) releases what the benchmarks kept, while the application still lives.

#include <benchmark/benchmark.h>

#include <QtCore/QByteArray>
#include <QtWidgets/QApplication>

#include <functional>

inline int kyRunQtBenchmarks(int argc, char** argv, const std::function<void()>& afterRun = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (afterRun)
        afterRun();
    return 0;
}

#endif // BENCHQTMAIN_H
