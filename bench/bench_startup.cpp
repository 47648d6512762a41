// Start-up of the main program up to the main window shown: the application
// object, command line, settings, crash handler, theme, fonts and the main
// window with its docks and command bindings. Offscreen, with the liability
// notice switched off in a temporary settings folder; the splash screen is
// clicked away as soon as it shows, so its wait is not measured. One
// iteration is one whole start-up in this process (manual time).
#include <benchmark/benchmark.h>

#include "kydockedgui.h"
#include "kyglobalsettings.h"
#include "kypelkorasplashscreen.h"
#include "kystartup.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

namespace {

void BM_StartupToMainWindowShown(benchmark::State& state)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    {
        // The settings file with the liability notice switched off.
        int argc = 1;
        char name[] = "bench_startup";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Drevant"));
        QCoreApplication::setApplicationName(QStringLiteral("Pelkora"));
        KyReference<KyGlobalSettings> settings(new KyGlobalSettings());
        settings->setSwitch(QStringLiteral("doNotShowThisMessageAgain"), true, true);
    }
    // Message boxes and file choosers answered without showing them, and
    // the new-project dialog after the window cancelled (no answers queued).
    KyTestDialogProvider dialogs;
    KyTestDialogRunner runner;

    for (auto _ : state) {
        QElapsedTimer timer;
        double seconds = 0;
        KyStartupHooks hooks;
        hooks.mainWindowShown = [&](KyDockedGui& window) {
            seconds = timer.nsecsElapsed() / 1e9;
            if (auto* splash = window.findChild<KyPelkoraSplashScreen*>())
                splash->hide();
        };
        hooks.beforeEventLoop = [](KyDockedGui&) { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };
        int argc = 1;
        char name[] = "Pelkora";
        char* argv[] = {name, nullptr};
        timer.start();
        kyPelkoraMain(argc, argv, hooks);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_StartupToMainWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
