#include "kystartup.h"

#include "crashhandler.h"
#include "kydialogrunner.h"
#include "kydockedgui.h"
#include "kyexclusionofliabilitydialog.h"
#include "kyglobalsettings.h"
#include "kypelkorasplashscreen.h"
#include "kysyncservice.h"
#include "kysystemutil.h"
#include "kyversion.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>
#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStyleFactory>

#ifdef KY_HAVE_WEBENGINE
#include <QtWebEngine/QtWebEngine>
#endif

#include <cstdio>
#include <cstdlib>

const char* const kyFixedWidthFamily = "Monospac821 BT";

namespace {

const char* const FontResources[] = {":/kyfonts/monospace.ttf", ":/kyfonts/monospace_italic.ttf",
                                     ":/kyfonts/monospace_bold.ttf", ":/kyfonts/monospace_bold_italic.ttf"};

// How long the splash screen stays at most, in ms.
constexpr int SplashTimeMs = 4200;

void initialiseWebEngine()
{
#ifdef KY_HAVE_WEBENGINE
    static bool done = false; // once per process, also when start-up runs again in-process
    if (!done) {
        QtWebEngine::initialize();
        done = true;
    }
#endif
}

} // namespace

QByteArray formatMessageLine(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const char* prefix = nullptr;
    switch (type) {
    case QtDebugMsg:
        return QByteArray();
    case QtInfoMsg:
        prefix = "Info";
        break;
    case QtWarningMsg:
        prefix = "Warning";
        break;
    case QtCriticalMsg:
        prefix = "Critical";
        break;
    case QtFatalMsg:
        prefix = "Fatal";
        break;
    }
    // Messages carry no source context in release builds: print "(null)"
    // ourselves rather than hand a null pointer to "%s".
    const QByteArray text = message.toLocal8Bit();
    return QByteArray(prefix) + ": " + text + " (" + QByteArray(context.file ? context.file : "(null)") + ':'
           + QByteArray::number(uint(context.line)) + ", "
           + QByteArray(context.function ? context.function : "(null)") + ")\n";
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray line = formatMessageLine(type, context, message);
    if (line.isEmpty())
        return;
    fputs(line.constData(), stderr);
    fflush(stderr);
    if (type == QtFatalMsg)
        abort();
}

void applyUITheme(const QString& theme)
{
    QString sheetPath;
    if (theme == QLatin1String("Ydark"))
        sheetPath = QStringLiteral(":darkstyle/dark/style.qss");
    else if (theme == QLatin1String("Ylight"))
        sheetPath = QStringLiteral(":darkstyle/light/style.qss");
    if (sheetPath.isEmpty()) {
        qApp->setStyleSheet(QString());
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("fusion")));
        return;
    }
    QFile file(sheetPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "ERROR: failed to open style sheet" << sheetPath;
        return;
    }
    QTextStream stream(&file);
    qApp->setStyleSheet(stream.readAll());
}

int loadApplicationFonts()
{
    int loaded = 0;
    QString family;
    for (const char* resource : FontResources) {
        const int id = QFontDatabase::addApplicationFont(QLatin1String(resource));
        if (id < 0) {
            qWarning("ERROR: failed to load font: %s", resource);
            continue;
        }
        ++loaded;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (family.isEmpty() && !families.isEmpty())
            family = families.first();
    }
    if (!family.isEmpty())
        QFont::insertSubstitution(QLatin1String(kyFixedWidthFamily), family);
    return loaded;
}

int kyPelkoraMain(int argc, char** argv, const KyStartupHooks& hooks)
{
    // 1. Version texts.
    KySystemUtil::setApplicationVersionInfo(KY_APPLICATION_VERSION, KY_APPLICATION_BUILD_NUMBER, kySourceRevision);

    // 2. Web engine, application object and the names that decide the
    // settings directory.
    initialiseWebEngine();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Drevant"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelkora"));
    if (hooks.applicationCreated)
        hooks.applicationCreated(app);

    // 3. The program directory: that of the running executable (argv[0] may
    // be a bare name found through PATH or relative to another directory).
    const QString programDirectory = QCoreApplication::applicationDirPath();

    // 4. Command line.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Pelkora helper"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("project folder"),
                                 QCoreApplication::translate("main", "Pelkora project folder to open and active"));
    const QCommandLineOption recordOption(QStringList{QStringLiteral("s")},
                                          QCoreApplication::translate("main", "Start recording"));
    parser.addOption(recordOption);
    parser.process(app);
    const QStringList positional = parser.positionalArguments();
    const QString projectFolder = positional.isEmpty() ? QString() : positional.first();
    const bool startRecording = parser.isSet(recordOption);

    // 5. Settings: switches and strings only for now.
    KyReference<KyGlobalSettings> settings(new KyGlobalSettings());
    settings->loadStartupSettings();

    // 6. Message handler, crash dumps.
    qInstallMessageHandler(messageHandler);
    CrashHandler::instance()->init(programDirectory);

    // 7. Theme.
    applyUITheme(settings->getString(QStringLiteral("UITheme")));

    // 8. Exclusion of liability.
    if (!settings->getSwitch(QStringLiteral("doNotShowThisMessageAgain"))) {
        KyExclusionOfLiabilityDialog dialog;
        if (KyDialogRunner::exec(&dialog) != QDialog::Accepted)
            return 0;
    }
    const bool doNotShowAgain = settings->getSwitch(QStringLiteral("doNotShowThisMessageAgain"));

    // 9. Plug-ins beside the program.
    QCoreApplication::addLibraryPath(programDirectory + QStringLiteral("/plugins"));

    // 10. Fonts.
    loadApplicationFonts();

    // The session tree's "Synchronize with Android device ..." entry.
    kyRegisterSyncDialog();

    // 11. Main window; it reads the whole settings file, so the liability
    // choice is put back and saved.
    KyDockedGui* window = new KyDockedGui();
    // A test bench may connect at once: its lines wait for the start-up
    // project (step 15), or it would be told there is none.
    window->setRemoteConsoleHeld(true);
    if (settings->getSwitch(QStringLiteral("doNotShowThisMessageAgain")) != doNotShowAgain)
        settings->setSwitch(QStringLiteral("doNotShowThisMessageAgain"), doNotShowAgain, true);

    // 12. Splash screen, gone after SplashTimeMs at the latest.
    QPointer<KyPelkoraSplashScreen> splash = new KyPelkoraSplashScreen(window);
    splash->show();
    QTimer::singleShot(SplashTimeMs, splash.data(), [&splash]() {
        // Hidden at once: the deferred delete runs only once the main event
        // loop has started.
        if (splash) {
            splash->close();
            splash->deleteLater();
        }
        splash = nullptr;
    });

    // 13. The window, its menu bar off while the splash screen shows.
    if (settings->getSwitch(QStringLiteral("doNotStartApplicationWinodwInMaximizedMode")))
        window->showNormal();
    else
        window->showMaximized();
    if (hooks.mainWindowShown)
        hooks.mainWindowShown(*window);
    window->menuBar()->setEnabled(false);
    // The user may close the window before the event loop runs (while the
    // splash screen shows): its quit is lost then, so a window no longer
    // visible ends start-up.
    const auto windowClosed = [window]() { return !window->isVisible(); };
    const auto shutdown = [&settings, window](int result) {
        if (!QFontDatabase::removeAllApplicationFonts())
            qWarning("ERROR: remove application fonts failed");
        delete window;
        settings.reset();
        return result;
    };
    while (splash && splash->isVisible() && !windowClosed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (windowClosed())
        return shutdown(0);
    window->menuBar()->setEnabled(true);

    // 14. Plug-ins and their menus.
    window->loadPlugins();
    window->setWindowTitle(
        QStringLiteral("Pelkora %1").arg(QString::fromLatin1(KySystemUtil::getApplicationVersion())));

    // 15. The start-up project. A start that records by itself may run
    // where nobody watches: it asks nothing about the project's scripts
    // (untrusted ones stay off).
    if (!projectFolder.isEmpty()) {
        if (startRecording)
            window->openProjectUnattended(projectFolder);
        else
            window->openProject(projectFolder);
        if (window->getProject() && startRecording)
            window->setRecordWhenArmed(true);
        window->setAutomaticActivation(true);
        window->activateProject();
    } else if (settings->getSwitch(QStringLiteral("openLastProjectOnStartup"))
               && !settings->getRecentProjectPathList().isEmpty()) {
        const QString last = settings->getRecentProjectPathList().first();
        if (settings->getSwitch(QStringLiteral("activateProjectOnStartup"))
            && settings->getSwitch(QStringLiteral("startRecordOnStartup")))
            window->openProjectUnattended(last);
        else
            window->openProject(last);
        if (window->getProject() && settings->getSwitch(QStringLiteral("activateProjectOnStartup"))) {
            if (settings->getSwitch(QStringLiteral("startRecordOnStartup")))
                window->setRecordWhenArmed(true);
            window->setAutomaticActivation(true);
            window->activateProject();
        }
    }
    // The start-up project (if any) is open and handed to the console.
    window->setRemoteConsoleHeld(false);
    if (!window->getProject())
        window->onNewProject();
    if (windowClosed())
        return shutdown(0);
    if (hooks.beforeEventLoop)
        hooks.beforeEventLoop(*window);

    // 16. Event loop and shutdown.
    return shutdown(app.exec());
}
