#ifndef BENCHVIRTUALCAN_H
#define BENCHVIRTUALCAN_H

// The virtual CAN bus of the build tree for the CAN benchmarks: the driver
// found through the factory (plugins/can beside the program) and a "clg"
// log data file of a source lying directly in a directory.

#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kydatasource.h"
#include "kyglobalsettings.h"
#include "kylogdatafile.h"
#include "kyreference.h"

#include <QtCore/QString>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

inline KyCANDriver* benchVirtualCANDriver()
{
    for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
        if (d->getName() == QLatin1String("virtual-can-driver"))
            return d;
    }
    return nullptr;
}

// The virtual driver when it has at least `channels` channels; otherwise
// null, with the benchmark skipped.
inline KyCANDriver* benchVirtualCANDriver(benchmark::State& state, int channels)
{
    KyCANDriver* driver = benchVirtualCANDriver();
    if (!driver || driver->getChannelCount() < channels) {
        state.SkipWithError("virtual CAN driver not found in plugins/can");
        return nullptr;
    }
    return driver;
}

inline KyReference<KyLogDataFile> benchCANLogFile(KyDataSource* source, const QString& directory, quint64 id)
{
    KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source, 1));
    file->setObjectID(id);
    file->setProjectDirectory(directory);
    file->setSuffix(QStringLiteral("clg"));
    return file;
}

// Runs the registered benchmarks offscreen, with the settings (and so the
// virtual bus's configuration) in a temporary directory.
inline int benchRunOnVirtualCAN(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir settingsDir;
    KyReference<KyGlobalSettings> settings(new KyGlobalSettings(settingsDir.path()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

#endif // BENCHVIRTUALCAN_H
