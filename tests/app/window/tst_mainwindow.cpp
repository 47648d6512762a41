// The main window against the command table: menus, tool bar, window
// actions, default and stored shortcuts, enabled states without a project,
// full screen, quitting, the console's cap, splash screen and about page.

#include "kyaboutdialog.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kycommand.h"
#include "kycommandmap.h"
#include "kyconsolewidget.h"
#include "kydockedgui.h"
#include "kyglobalimporterfactory.h"
#include "kyglobalsettings.h"
#include "kypelkorasplashscreen.h"
#include "kypresenterfactory.h"
#include "kyproject.h"
#include "kyprojectfile.h"
#include "kysessionactionfactory.h"
#include "kysourcefactory.h"
#include "kysystemutil.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"
#include "kytestpacketsource.h"
#include "kytestpresenter.h"
#include "mainwindowform.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtQuick/QQuickItem>
#include <QtQuickWidgets/QQuickWidget>
#include "kyimageprocessorfactory.h"

#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

#include <memory>

namespace {

QStringList actionTexts(const QList<QAction*>& actions)
{
    QStringList texts;
    for (QAction* a : actions)
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

QAction* toolBarAction(QToolBar* bar, const QString& text)
{
    for (QAction* a : bar->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyGlobalSettings> m_settings;
    std::unique_ptr<KyDockedGui> m_window;

    void makeWindow()
    {
        m_window.reset(new KyDockedGui);
    }

    // The action a command of the table is bound to in the window.
    QAction* boundAction(const QString& where)
    {
        if (where.startsWith(QLatin1String("tool:")))
            return toolBarAction(m_window->getControlsToolBar(), where.mid(5));
        if (where == QLatin1String("console"))
            return m_window->getConsole()->clearAction();
        for (QAction* a : m_window->findChildren<QAction*>())
            if (a->objectName() == where || (a->objectName().isEmpty() && a->text() == where))
                return a;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        KySystemUtil::setApplicationVersionInfo("6.0", "28", "0123456789012345678901234567890123456789");
        qputenv("QT_QUICK_BACKEND", "software");
    }

    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_settings = KyReference<KyGlobalSettings>(new KyGlobalSettings(m_dir->path()));
    }

    void cleanup()
    {
        m_window.reset();
        m_settings.reset();
        m_dir.reset();
    }

    void menusAndToolBar()
    {
        makeWindow();
        const MainWindowForm* f = m_window->form();
        QCOMPARE(actionTexts(m_window->menuBar()->actions()),
                 (QStringList{"&File", "&View", "&Mode", "&Source", "&Presentation", "Tools", "&Help"}));
        QCOMPARE(actionTexts(f->menu_File->actions()),
                 (QStringList{"&New project", "&Open project", "Recent projects", "-", "Save project",
                              "Save project as ...", "-", "&Settings", "-", "&Quit"}));
        QCOMPARE(actionTexts(f->menuView->actions()),
                 (QStringList{"&Window", "Console", "Search results", "Project explorer", "Sessions",
                              "Component properties"}));
        QCOMPARE(actionTexts(f->menuWindow->actions()), (QStringList{"Tile", "&Cascade"}));
        QCOMPARE(actionTexts(f->menuMode->actions()), (QStringList{"Normal", "Live playback"}));
        QCOMPARE(actionTexts(f->menuTools->actions()), (QStringList{"Run a script", "Traffic generator"}));
        QCOMPARE(actionTexts(f->menuHelp->actions()),
                 (QStringList{"Manual", "Examples", "SDK Manual", "Report a bug", "&About"}));

        // Without a project: the project menus and Save are off, New and
        // Open on; the tool bar's controls are off except Full screen.
        QVERIFY(!f->menuMode->isEnabled());
        QVERIFY(!f->menuSource->isEnabled());
        QVERIFY(!f->menuPresentation->isEnabled());
        QVERIFY(!f->actionSave_project->isEnabled());
        QVERIFY(f->actionNew_project->isEnabled());
        QVERIFY(f->actionOpen_project->isEnabled());
        QVERIFY(f->actionNormal->isChecked());

        QToolBar* bar = m_window->getControlsToolBar();
        QCOMPARE(bar->objectName(), QStringLiteral("controlAndPlayButtons"));
        QVERIFY(!bar->isMovable() && !bar->isFloatable());
        QStringList texts;
        for (QAction* a : bar->actions())
            if (!a->text().isEmpty())
                texts << a->text();
        QCOMPARE(texts, (QStringList{"Record", "Start", "Pause", "Stop", "Toogle loop", "One step back",
                                     "One step forward", "Full screen"}));
        struct State { const char* text; bool checkable; bool enabled; bool visible; };
        const State states[] = {{"Record", true, false, true},         {"Start", false, false, true},
                                {"Pause", true, false, true},          {"Stop", false, false, true},
                                {"Toogle loop", true, false, true},    {"One step back", false, false, false},
                                {"One step forward", false, false, false}, {"Full screen", true, true, true}};
        for (const State& s : states) {
            QAction* a = toolBarAction(bar, QLatin1String(s.text));
            QVERIFY2(a, s.text);
            QCOMPARE(a->isCheckable(), s.checkable);
            QVERIFY2(a->isEnabled() == s.enabled, s.text);
            QCOMPARE(a->isVisible(), s.visible);
        }

        // A hidden action reads as disabled; shown, both steps are usable,
        // and hidden again, step back is off again.
        m_window->showPlaybackControls(true);
        QVERIFY(toolBarAction(bar, QStringLiteral("One step forward"))->isEnabled());
        QVERIFY(toolBarAction(bar, QStringLiteral("One step back"))->isEnabled());
        m_window->showPlaybackControls(false);
        QVERIFY(!toolBarAction(bar, QStringLiteral("One step back"))->isEnabled());

        QCOMPARE(m_window->consoleDock()->objectName(), QStringLiteral("consoleWindow"));
        QCOMPARE(m_window->dockWidgetArea(m_window->consoleDock()), Qt::BottomDockWidgetArea);
        QCOMPARE(m_window->dockWidgetArea(m_window->sessionsDock()), Qt::RightDockWidgetArea);
        QCOMPARE(m_window->dockWidgetArea(m_window->searchResultsDock()), Qt::TopDockWidgetArea);
        QVERIFY(m_window->searchResultsDock()->isHidden());

        // Adding sources or presenters needs a project.
        QVERIFY(!m_window->onAddNewSource(QStringLiteral("anything")));
        QVERIFY(m_window->getConsole()->toPlainText().endsWith(QStringLiteral("\nNo project")));
    }

    // The Source and Presentation menus list the registered kinds in type
    // order; a second run lists each once.
    void pluginMenus()
    {
        KyTestPacketSource::descriptor();
        KyTestPresenter::descriptor();
        KyTestMultiPresenter::descriptor();
        makeWindow();
        m_window->loadPlugins();
        m_window->loadPlugins();
        const QStringList sources = KySourceFactory::instance()->getSourceList().values();
        const QStringList presenters = KyPresenterFactory::instance()->getPresenterList().values();
        QVERIFY(!sources.isEmpty());
        // The CAN library's transport source is offered with the others.
        QVERIFY(sources.contains(QStringLiteral("ISO15765 Transport Protocol")));
        QVERIFY(sources.contains(QStringLiteral("J1939 Transport Protocol")));
        QVERIFY(presenters.size() >= 2);
        QCOMPARE(actionTexts(m_window->form()->menuSource->actions()), sources);
        QCOMPARE(actionTexts(m_window->form()->menuPresentation->actions()), presenters);
        // A presenter plug-in of plugins/presenter, with its icon from the
        // program's resources.
        for (QAction* action : m_window->form()->menuPresentation->actions()) {
            if (action->text() == QLatin1String("Video presentation"))
                QVERIFY(!action->icon().availableSizes().isEmpty());
        }
        QVERIFY(presenters.contains(QStringLiteral("Video presentation")));
        QCOMPARE(m_window->form()->menuSource->actions().first()->data().toString(),
                 KySourceFactory::instance()->getSourceList().firstKey());
    }

    // loadPlugins() runs the plug-in loaders of every factory, CAN drivers
    // and session actions too: after the settings switch SDK plug-ins on, a
    // run takes those of the SDK folder.
    void pluginFactoriesLoaded()
    {
        const QString canPlugin = qEnvironmentVariable("KY_TEST_CAN_PLUGIN");
        const QString sessionPlugin = qEnvironmentVariable("KY_TEST_SESSION_PLUGIN");
        QVERIFY2(QFile::exists(canPlugin) && QFile::exists(sessionPlugin), "plug-in paths come from ctest");
        const auto testDriverLoaded = []() {
            for (KyCANDriver* driver : KyCANDriverFactory::instance()->getDriverList())
                if (driver->getName() == QLatin1String("kytest-can-a"))
                    return true;
            return false;
        };
        const auto testSessionActionLoaded = []() {
            return !KySessionActionFactory::instance()->findSessionAction(QStringLiteral("Plug-in session action"))
                        .isNull();
        };
        makeWindow();
        m_window->loadPlugins();
        // The image processors of plugins/imgproc, which the video presenter offers.
        QVERIFY(KyImageProcessorFactory::instance()->getDescriptor(QStringLiteral("lane-detector")));
        QVERIFY(!testDriverLoaded());
        QVERIFY(!testSessionActionLoaded());

        const QString sdk = m_dir->path() + QStringLiteral("/sdk");
        for (const QString& plugin : {canPlugin, sessionPlugin}) {
            const QString kind = plugin == canPlugin ? QStringLiteral("can") : QStringLiteral("session");
            const QString folder = sdk + QStringLiteral("/output/release/plugins/") + kind;
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(QFile::copy(plugin, folder + QLatin1Char('/') + QFileInfo(plugin).fileName()));
        }
        m_settings->setSwitch(QStringLiteral("LoadSdkPlugin"), true, false);
        m_settings->setString(QStringLiteral("SdkInstallationPath"), sdk, false);
        m_window->loadPlugins();
        QVERIFY(testDriverLoaded());
        QVERIFY(testSessionActionLoaded());
    }

    // Without the vendor libraries (none here) the console says once why
    // each driver lists no channels: the CAN drivers spoke before the
    // window existed, the XL Ethernet source kind while its plug-in loaded;
    // both XL users share one text.
    void missingVendorLibrariesInTheConsole()
    {
        QVERIFY(!KyCANDriverFactory::instance()->getDriverList().isEmpty());
        makeWindow();
        m_window->loadPlugins();
        m_window->loadPlugins();
        QCoreApplication::processEvents();
        const QString console = m_window->getConsole()->toPlainText();
        for (const char* said : {"WARNING: Kvaser CANlib is not installed, no Kvaser channels: ",
                                 "WARNING: PEAK PCAN-Basic library is not installed, no PEAK channels: ",
                                 "WARNING: Vector XL library is not installed, no Vector channels: ",
                                 "WARNING: EB FlexCard fcBase library is not installed, no FlexCard boards: "})
            QVERIFY2(console.count(QLatin1String(said)) == 1, qPrintable(said + QStringLiteral("\n") + console));
        QCOMPARE(console.count(QLatin1String("Vector XL library")), 1);
    }

    // The window adds the session exports, BLF first, once however many
    // windows are built.
    void sessionExportActions()
    {
        makeWindow();
        makeWindow();
        QStringList exports;
        for (const KyReference<KySessionAction>& action : KySessionActionFactory::instance()->getSessionActionList()) {
            if (action->getObjectText().startsWith(QLatin1String("Export session to Vector")))
                exports << action->getObjectText();
        }
        QCOMPARE(exports, QStringList({"Export session to Vector BLF", "Export session to Vector ASC"}));
    }

    // The window adds the VPcap import to the session importers once per
    // process, as the session tree's "Import ViGEM VPcap".
    void vpcapImporter()
    {
        makeWindow();
        makeWindow();
        QStringList entries;
        for (const KyReference<KyGlobalImporter>& importer : KyGlobalImporterFactory::instance()->getImporterList()) {
            if (importer->getFileSuffix() == QLatin1String("vpcap"))
                entries << importer->getGlobalAction()->text() + QLatin1Char(' ') + importer->getDirectoryKey();
        }
        QCOMPARE(entries, QStringList{"Import ViGEM VPcap SessionImportVPcapDirectory"});
    }

    // The Recent projects menu shows the settings' list, most recent first.
    void recentProjects()
    {
        m_settings->addToRecentProjectList(QStringLiteral("/data/first"), QStringLiteral("First"));
        m_settings->addToRecentProjectList(QStringLiteral("/data/second"), QStringLiteral("Second"));
        makeWindow();
        const QList<QAction*> entries = m_window->form()->menuRecent_projects->actions();
        QCOMPARE(actionTexts(entries), m_settings->getRecentProjectDisplayList());
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.first()->data().toString(), QStringLiteral("/data/second"));
    }

    // Every built-in command: registered with its label and default keys,
    // and where the window carries it, its action has that shortcut.
    void commands_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("action");
        QTest::newRow("settings") << "Application.Settings" << "Open settings dialog" << "" << "actionSettings";
        QTest::newRow("quit") << "Application.Quit" << "Quit Pelkora" << "Ctrl+Q" << "actionQuit";
        QTest::newRow("clear console") << "Application.ClearConsole" << "Clear console" << "Alt+Shift+C" << "console";
        QTest::newRow("new tab") << "Application.NewTab" << "Create new workspace tab" << "Ctrl+T" << "";
        QTest::newRow("prev tab") << "Application.PrevTab" << "Switch to previous tab" << "Ctrl+Shift+Tab" << "";
        QTest::newRow("full screen") << "Application.FullScreen" << "Toggle full screen mode" << "Ctrl+F10"
                                     << "tool:Full screen";
        QTest::newRow("new project") << "Project.New" << "New project" << "Ctrl+N" << "actionNew_project";
        QTest::newRow("save as") << "Project.SaveAs" << "Save project as" << "Ctrl+X, Ctrl+S"
                                 << "actionSave_project_as";
        QTest::newRow("live") << "Project.LivePlayback" << "Live playback mode" << "Ctrl+F2" << "actionLive_playback";
        QTest::newRow("marker 0") << "Project.Marker0" << "Trigger marker 0" << "Ctrl+0" << "marker0";
        QTest::newRow("marker 9") << "Project.Marker9" << "Trigger marker 9" << "Ctrl+9" << "marker9";
        QTest::newRow("traffic") << "Tools.TrafficGenerator" << "Open Traffic generator" << "Ctrl+F12"
                                 << "actionCAN_traffic_generator";
        QTest::newRow("start") << "Session.Start" << "Start Playback/Record" << "Space" << "tool:Start";
        QTest::newRow("pause") << "Session.Pause" << "Pause Playback/Record" << "Space" << "tool:Pause";
        QTest::newRow("stop") << "Session.Stop" << "Stop Playback/Record" << "Esc" << "tool:Stop";
        QTest::newRow("loop") << "Session.ToogleLoop" << "Toggle playbak loop" << "Ctrl+L" << "tool:Toogle loop";
        QTest::newRow("record") << "Session.Record" << "Prepare for record" << "Ctrl+Space" << "tool:Record";
        QTest::newRow("forward") << "Session.Forward" << "Step forward" << "." << "tool:One step forward";
        QTest::newRow("backward") << "Session.Backward" << "Step backward" << "," << "tool:One step back";
        QTest::newRow("jump") << "Session.JumpForward" << "Jump forward to next boomark" << "Ctrl+." << "Jump forward";
        QTest::newRow("goto") << "Session.GotoTime" << "Goto time" << "Ctrl+G" << "Goto time";
        QTest::newRow("bookmark") << "Session.CreateBookmark" << "Create bookmark" << "Ctrl+B" << "Create bookmark";
        QTest::newRow("remove from group") << "Session.RemoveFromGroup" << "Remove from group" << "Shift+Del" << "";
        QTest::newRow("explore dbc") << "FixedTrace.ExploreDBC" << "Explore DBC" << "Ctrl+F11" << "";
        QTest::newRow("zoom default") << "Graph.ZoomDefault" << "Zoom out to default view" << "" << "";
    }
    void commands()
    {
        QFETCH(QString, id);
        QFETCH(QString, label);
        QFETCH(QString, keys);
        QFETCH(QString, action);
        makeWindow();
        const KyReference<KyCommand> command = m_settings->getCommandMap()->getCommand(id);
        QVERIFY(command);
        QCOMPARE(command->getLabel(), label);
        QCOMPARE(command->getTargetShortcut(), keys);
        QVERIFY(!command->isTargetCustomized());
        if (!action.isEmpty()) {
            QAction* a = boundAction(action);
            QVERIFY(a);
            QCOMPARE(a->shortcut().toString(QKeySequence::PortableText), keys);
        }
    }

    void commandTable()
    {
        makeWindow();
        const QList<KyReference<KyCommand>> list = m_settings->getCommandMap()->getCommandList();
        QCOMPARE(list.size(), 47);
        QCOMPARE(MainWindow::builtInCommands().size(), 47);
        QStringList ids;
        for (const auto& c : list) {
            ids << c->getCommand();
            QCOMPARE(c->getCommand().count(QLatin1Char('.')), 1);
        }
        QStringList sorted = ids;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(ids, sorted);
        QCOMPARE(ids.removeDuplicates(), 0);
        // The ten marker actions work application-wide.
        for (QAction* marker : m_window->markerActions())
            QCOMPARE(marker->shortcutContext(), Qt::ApplicationShortcut);
    }

    // Shortcuts stored in the settings file replace the defaults; "" means
    // none; an unknown id is ignored and dropped at the next save.
    void storedShortcuts()
    {
        QFile file(m_settings->getSettingsFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KyApplicationSettings><CommandMap>"
                   "<Command command=\"Project.Save\" label=\"Save project\" target_shortcut=\"Ctrl+Shift+S\"/>"
                   "<Command command=\"Application.Quit\" label=\"Quit Pelkora\" target_shortcut=\"\"/>"
                   "<Command command=\"Gone.Command\" label=\"x\" target_shortcut=\"F9\"/>"
                   "</CommandMap></KyApplicationSettings>\n");
        file.close();
        makeWindow();
        QCOMPARE(m_window->form()->actionSave_project->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
        QVERIFY(m_window->form()->actionQuit->shortcut().isEmpty());
        QCOMPARE(m_window->form()->actionOpen_project->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        QVERIFY(!m_settings->getCommandMap()->getCommand(QStringLiteral("Gone.Command")));
        QVERIFY(m_settings->save());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        QVERIFY(!saved.contains("Gone.Command"));
        QVERIFY(saved.contains("Ctrl+Shift+S"));
    }

    // Full screen hides the menu bar and four docks and gives them back as
    // they were; a dock hidden before stays hidden.
    void fullScreen()
    {
        makeWindow();
        m_window->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->projectExplorerDock()->hide();
        m_window->fullScreenAction()->setChecked(true);
        QVERIFY(m_window->isFullScreen());
        QVERIFY(m_window->menuBar()->isHidden());
        QVERIFY(m_window->consoleDock()->isHidden());
        QVERIFY(m_window->componentPropertiesDock()->isHidden());
        QVERIFY(m_window->sessionsDock()->isVisible());
        m_window->fullScreenAction()->setChecked(false);
        QVERIFY(!m_window->isFullScreen());
        QVERIFY(!m_window->isMaximized());
        QVERIFY(!m_window->menuBar()->isHidden());
        QVERIFY(m_window->consoleDock()->isVisible());
        QVERIFY(m_window->componentPropertiesDock()->isVisible());
        QVERIFY(m_window->projectExplorerDock()->isHidden());
        QVERIFY(m_window->searchResultsDock()->isHidden());
    }

    // Quit question: No with the box checked keeps the window, saves the
    // switch, and the next close asks nothing.
    void quitQuestion()
    {
        makeWindow();
        m_window->show();
        KyTestDialogRunner runner;
        runner.answers << [](QDialog* d) {
            d->findChild<QCheckBox*>(QStringLiteral("doNotAskCheckBox"))->setChecked(true);
            return int(QDialog::Rejected);
        };
        QVERIFY(!m_window->close());
        QCOMPARE(runner.titles, QStringList{QStringLiteral("Quit Pelkora?")});
        QVERIFY(m_window->isVisible());
        KyReference<KyGlobalSettings> reread(new KyGlobalSettings(m_dir->path()));
        reread->load();
        QVERIFY(reread->getSwitch(QStringLiteral("doNotaskToQuit")));
        QVERIFY(m_window->close());
        QCOMPARE(runner.titles.size(), 1);
    }

    // A help page that no browser can show (none starts here) is reported
    // to the user with its address.
    void helpPagesWithoutBrowser()
    {
        // No browser to be found, whatever the machine has.
        QTemporaryDir emptyPath;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(emptyPath.path()));
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
        makeWindow();
        KyTestDialogProvider dialogs;
        const MainWindowForm* f = m_window->form();
        for (QAction* help : {f->action_Manual, f->action_Examples, f->actionSDK_Manual, f->actionReport_a_bug})
            help->trigger();
        qputenv("PATH", path);
        QCOMPARE(dialogs.requests.size(), 4);
        QSet<QString> texts;
        for (const KyTestDialogProvider::Request& r : dialogs.requests) {
            QCOMPARE(r.kind, KyTestDialogProvider::Request::Message);
            QCOMPARE(r.title, QStringLiteral("Help"));
            QVERIFY2(r.text.startsWith(QStringLiteral("No web browser could be started to show https://")),
                     qPrintable(r.text));
            texts.insert(r.text);
        }
        QCOMPARE(texts.size(), 4);
    }

    // New project: the dialog's name and directory make the project, which
    // has no project file until the window closes it; cancelling the dialog
    // keeps the open project. Closed, the project opens again under its name.
    void newProjectSavedOnClose()
    {
        makeWindow();
        KyTestDialogProvider dialogs; // message boxes, should one come, answered unseen
        KyTestDialogRunner runner;
        const QString directory = m_dir->path() + QStringLiteral("/projects/fresh");
        runner.answers << [&](QDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("projectNameEdit"))->setText(QStringLiteral("Fresh"));
            d->findChild<QLineEdit*>(QStringLiteral("projectDirectory"))->setText(directory);
            return int(QDialog::Accepted);
        };
        m_window->form()->actionNew_project->trigger();
        QCOMPARE(runner.titles, QStringList{QStringLiteral("New project")});
        KyReference<KyProject> created = m_window->getProject();
        QVERIFY(created);
        QCOMPARE(created->getDirectory(), directory);
        QVERIFY(m_window->form()->actionSave_project->isEnabled());
        QVERIFY(!QFile::exists(KyProjectFile::filePath(directory)));

        m_window->form()->actionNew_project->trigger();
        QCOMPARE(runner.titles.size(), 2);
        QVERIFY(m_window->getProject() == created);

        m_window->closeProject();
        QVERIFY(!m_window->getProject());
        QVERIFY(QFile::exists(KyProjectFile::filePath(directory)));
        created.reset(); // the last reference: the lock goes with it
        const KyReference<KyProject> reopened = KyProject::openProject(directory, nullptr);
        QVERIFY(reopened);
        QCOMPARE(reopened->getProjectName(), QStringLiteral("Fresh"));
        QVERIFY(dialogs.requests.isEmpty());
    }

    // The console keeps the newest MaxLines lines; Clear empties it.
    void consoleCap()
    {
        KyConsoleWidget console;
        const int total = KyConsoleWidget::MaxLines + 50;
        for (int i = 0; i < total; ++i)
            console.appendLine(QStringLiteral("line %1").arg(i));
        QCOMPARE(console.document()->blockCount(), KyConsoleWidget::MaxLines);
        QCOMPARE(console.document()->firstBlock().text(), QStringLiteral("line 50"));
        QCOMPARE(console.document()->lastBlock().text(), QStringLiteral("line %1").arg(total - 1));
        console.clearAction()->trigger();
        QVERIFY(console.toPlainText().isEmpty());
    }

    // The overlay is invisible until the opacity passes 0, full after 54
    // ticks, and the timer stops on the tick after; a click hides it.
    void splashScreen()
    {
        KyPelkoraSplashScreen splash;
        QCOMPARE(splash.overlayOpacity(), -0.6);
        for (int i = 0; i < 53; ++i)
            splash.onFadeTick();
        QVERIFY(splash.overlayOpacity() < 1.0);
        splash.onFadeTick();
        QCOMPARE(splash.overlayOpacity(), 1.0);
        QVERIFY(splash.isFading());
        splash.onFadeTick();
        QVERIFY(!splash.isFading());
        splash.show();
        QVERIFY(splash.isVisible());
        QTest::mouseClick(&splash, Qt::LeftButton);
        QVERIFY(!splash.isVisible());
    }

    void aboutPage()
    {
        makeWindow();
        KyTestDialogRunner runner;
        QString version;
        QString revision;
        runner.answers << [&](QDialog* d) {
            auto* about = qobject_cast<KyAboutDialog*>(d);
            QQuickItem* root = about->view()->rootObject();
            if (root) {
                version = root->findChild<QObject*>(QStringLiteral("versionText"))->property("text").toString();
                revision = root->findChild<QObject*>(QStringLiteral("revisionText"))->property("text").toString();
            }
            return int(QDialog::Accepted);
        };
        m_window->form()->action_About->trigger();
        QCOMPARE(runner.titles, QStringList{QStringLiteral("About")});
        QCOMPARE(version, QStringLiteral("Version: 6.0"));
        QCOMPARE(revision, QStringLiteral("0123456789012345678901234567890123456789"));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
