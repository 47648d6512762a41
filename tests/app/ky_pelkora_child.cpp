// Runs the main program's start-up with scripted dialogs, then quits before
// the event loop would wait for the user. Driven by the environment:
//   KY_CHILD_REPORT     JSON file written at the end of start-up (and after
//                       the liability dialog, so that an early exit leaves it)
//   KY_CHILD_LIABILITY  answer to the liability dialog: "ok" (default),
//                       "ok-check", "abort", "abort-check" (-check: the box
//                       "Do not show this message again" is checked first)
//   KY_CHILD_NEW_PROJECT  directory typed into the new-project dialog (name
//                       "created"), which is then accepted; unset or empty:
//                       the dialog is cancelled
//   KY_CHILD_TRUST      answer to the question whether a project's scripts
//                       may run: "run", else "Open with scripts off"
// The splash screen is clicked away 50 ms after the window shows, unless
//   KY_CHILD_KEEP_SPLASH is set: then it is left to go by itself.
//   KY_CHILD_CLOSE_WINDOW set: the main window is closed 50 ms after it
//                       shows (report written then: "windowClosed").
//   KY_CHILD_SERVE set: the program runs its event loop instead of quitting,
//                       for a remote console client; the report then holds
//                       "remotePort", the console's port (0 when it is off).
//                       It holds "earlyRemotePort" already once the window
//                       shows, before the start-up project is opened, and
//                       is written again as the program quits, "console"
//                       then the console's text at the end.
//   KY_CHILD_HOLD_FILE  a path: once the window shows, start-up waits
//                       (running the event loop, 30 s at most) until that
//                       file exists, so a client can talk to the console
//                       before the start-up project opens.
//   KY_CHILD_FAKE_CAMERA set: the local camera list is that of the tests'
//                       ffmpeg camera (kytestchildcamera.h), plugged before
//                       any project loads; GigE Vision discovery stays on
//                       loopback addresses.

#include "kydockedgui.h"
#include "kyconsolewidget.h"
#include "kygigaevisiondiscovery.h"
#include "kypelkorasplashscreen.h"
#include "kyremoteaccessserver.h"
#include "kystartup.h"
#include "kytestchildcamera.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"
#include "kyvideosource.h"
#include "mainwindowform.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtGui/QFont>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStyle>

namespace {

QJsonObject g_report;
KyTestDialogRunner* g_runner = nullptr;
KyTestDialogProvider* g_dialogs = nullptr;

void writeReport()
{
    QFile file(qEnvironmentVariable("KY_CHILD_REPORT"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(g_report).toJson());
}

void recordDialogs()
{
    g_report.insert(QStringLiteral("dialogs"), QJsonArray::fromStringList(g_runner->titles));
    QJsonArray requests;
    for (const KyTestDialogProvider::Request& r : g_dialogs->requests)
        requests.append(QJsonObject{{QStringLiteral("kind"), int(r.kind)},
                                    {QStringLiteral("title"), r.title},
                                    {QStringLiteral("text"), r.text}});
    g_report.insert(QStringLiteral("requests"), requests);
}

// Answers every dialog run through the dialog runner by its object name,
// and stays queued for the next one.
int answerDialog(QDialog* dialog)
{
    g_runner->answers << answerDialog;
    if (dialog->objectName() == QLatin1String("ExclusionOfLiabilityDialog")) {
        const QString answer = qEnvironmentVariable("KY_CHILD_LIABILITY", QStringLiteral("ok"));
        if (answer.endsWith(QLatin1String("-check")))
            dialog->findChild<QCheckBox*>(QStringLiteral("doNotShowCheckBox"))->setChecked(true);
        g_report.insert(QStringLiteral("liabilityShown"), true);
        recordDialogs();
        writeReport();
        return int(answer.startsWith(QLatin1String("ok")) ? QDialog::Accepted : QDialog::Rejected);
    }
    if (dialog->objectName() == QLatin1String("ProjectTrustDialog"))
        return int(qEnvironmentVariable("KY_CHILD_TRUST") == QLatin1String("run") ? QDialog::Accepted
                                                                                  : QDialog::Rejected);
    if (dialog->objectName() == QLatin1String("NewProjectDialog")) {
        const QString directory = qEnvironmentVariable("KY_CHILD_NEW_PROJECT");
        if (directory.isEmpty())
            return int(QDialog::Rejected);
        dialog->findChild<QLineEdit*>(QStringLiteral("projectNameEdit"))->setText(QStringLiteral("created"));
        dialog->findChild<QLineEdit*>(QStringLiteral("projectDirectory"))->setText(directory);
        return int(QDialog::Accepted);
    }
    return int(QDialog::Rejected);
}

void applicationCreated(QApplication&)
{
    g_runner = new KyTestDialogRunner;
    g_dialogs = new KyTestDialogProvider;
    g_runner->answers << answerDialog;
    if (!qEnvironmentVariableIsEmpty("KY_CHILD_FAKE_CAMERA")) {
        setGigaEVisionDiscoveryInstance(
            new KyGigaEVisionDiscovery({QHostAddress(KyTestChildCamera::gigeLocalAddress())},
                                       QHostAddress(KyTestChildCamera::gigeTargetAddress())));
        // Lives as long as the process: the window's sources use it until
        // their end.
        auto* cameras = new KyTestFFmpegCamera;
        g_report.insert(QStringLiteral("fakeCameraPlugged"), KyTestChildCamera::plug(*cameras));
    }
}

void mainWindowShown(KyDockedGui& window)
{
    if (!qEnvironmentVariableIsEmpty("KY_CHILD_SERVE")) {
        const KyReference<KyRemoteAccessServer> server = window.getRemoteAccessServer();
        g_report.insert(QStringLiteral("earlyRemotePort"), server ? int(server->port()) : 0);
        writeReport();
    }
    const QString holdFile = qEnvironmentVariable("KY_CHILD_HOLD_FILE");
    QElapsedTimer held;
    held.start();
    while (!holdFile.isEmpty() && !QFile::exists(holdFile) && held.elapsed() < 30000) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    g_report.insert(QStringLiteral("maximized"), window.isMaximized());
    KyPelkoraSplashScreen* splash = window.findChild<KyPelkoraSplashScreen*>();
    g_report.insert(QStringLiteral("splashShown"), splash && splash->isVisible());
    const bool keepSplash = !qEnvironmentVariableIsEmpty("KY_CHILD_KEEP_SPLASH");
    if (!qEnvironmentVariableIsEmpty("KY_CHILD_CLOSE_WINDOW")) {
        QTimer::singleShot(50, &window, [&window]() {
            g_report.insert(QStringLiteral("windowClosed"), window.close());
            recordDialogs();
            writeReport();
        });
    }
    QTimer::singleShot(50, splash, [splash, &window, keepSplash]() {
        g_report.insert(QStringLiteral("menuBarEnabledDuringSplash"), window.menuBar()->isEnabled());
        if (!keepSplash)
            splash->hide();
    });
}

void beforeEventLoop(KyDockedGui& window)
{
    const KyReference<KyProject> project = window.getProject();
    g_report.insert(QStringLiteral("project"), project ? project->getDirectory() : QString());
    g_report.insert(QStringLiteral("projectName"), project ? project->getProjectName() : QString());
    g_report.insert(QStringLiteral("scriptsAllowed"), project && project->areScriptsAllowed());
    g_report.insert(QStringLiteral("recordWhenArmed"), window.isRecordWhenArmed());
    g_report.insert(QStringLiteral("automaticActivation"), window.isAutomaticActivation());
    g_report.insert(QStringLiteral("menuBarEnabled"), window.menuBar()->isEnabled());
    bool splashVisible = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        splashVisible = splashVisible || (qobject_cast<KyPelkoraSplashScreen*>(w) && w->isVisible());
    g_report.insert(QStringLiteral("splashVisibleAfterStartup"), splashVisible);
    g_report.insert(QStringLiteral("sourceMenuEnabled"), window.form()->menuSource->isEnabled());
    g_report.insert(QStringLiteral("windowTitle"), window.windowTitle());
    g_report.insert(QStringLiteral("style"), qApp->style()->objectName());
    g_report.insert(QStringLiteral("styleSheet"), qApp->styleSheet());
    g_report.insert(QStringLiteral("fixedFamily"), QFont::substitute(QLatin1String(kyFixedWidthFamily)));
    g_report.insert(QStringLiteral("console"), window.getConsole()->toPlainText());
    const KyReference<KyRemoteAccessServer> server = window.getRemoteAccessServer();
    g_report.insert(QStringLiteral("remotePort"), server ? int(server->port()) : 0);
    recordDialogs();
    writeReport();
    if (qEnvironmentVariableIsEmpty("KY_CHILD_SERVE")) {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }
    // The window outlives the event loop: its console is read as it ends.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &window, [&window]() {
        g_report.insert(QStringLiteral("console"), window.getConsole()->toPlainText());
        writeReport();
    });
}

} // namespace

int main(int argc, char** argv)
{
    KyStartupHooks hooks;
    hooks.applicationCreated = applicationCreated;
    hooks.mainWindowShown = mainWindowShown;
    hooks.beforeEventLoop = beforeEventLoop;
    return kyPelkoraMain(argc, argv, hooks);
}
