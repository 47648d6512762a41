// Start-up of the main program up to the main window shown: the application
// object, command line, settings, crash handler, theme, fonts and the main
// window with its docks and command bindings. Offscreen, with the liability
// notice switched off in a temporary settings folder; the splash screen is
// clicked away as soon as it shows, so its wait is not measured. One
// iteration is one whole start-up in this process (manual time);
// ms_to_shown. Floor after each start-up: an application object and a plain
// QMainWindow with as many dock widgets (each a tree) and menu actions as the
// main window had, shown (floor_ms_to_shown, ratio_to_floor).
#include <benchmark/benchmark.h>

#include "benchfloor.h"

#include "kydockedgui.h"
#include "kyglobalsettings.h"
#include "kypelkorasplashscreen.h"
#include "kystartup.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTreeWidget>

namespace {

// The floor's start-up: seconds from the application object to the window
// shown.
double plainStartupSeconds(int docks, int actions)
{
    QElapsedTimer timer;
    timer.start();
    int argc = 1;
    char name[] = "Pelkora";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QMainWindow window;
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("Commands"));
    for (int i = 0; i < actions; ++i)
        menu->addAction(QStringLiteral("Command %1").arg(i));
    for (int i = 0; i < docks; ++i) {
        auto* dock = new QDockWidget(QStringLiteral("Dock %1").arg(i), &window);
        dock->setWidget(new QTreeWidget(dock));
        window.addDockWidget(i % 2 ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea, dock);
    }
    window.resize(1280, 800);
    window.show();
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e9;
}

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

    double total = 0;
    double floorTotal = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        double seconds = 0;
        int docks = 0;
        int actions = 0;
        KyStartupHooks hooks;
        hooks.mainWindowShown = [&](KyDockedGui& window) {
            seconds = timer.nsecsElapsed() / 1e9;
            docks = window.findChildren<QDockWidget*>().size();
            actions = window.findChildren<QAction*>().size();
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
        total += seconds;
        floorTotal += plainStartupSeconds(docks, actions);
    }
    const double ms = 1000 * total / double(state.iterations());
    state.counters["ms_to_shown"] = ms;
    benchReportFloor(state, "ms_to_shown", ms, 1000 * floorTotal / double(state.iterations()));
}
BENCHMARK(BM_StartupToMainWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
