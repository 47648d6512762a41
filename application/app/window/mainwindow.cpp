/*
 * Builds the main window and carries out what its menus, tool bar and docks ask for. Each bound
 * action belongs to a command of the settings, found by its id. loadPlugins() fills the Source and
 * Presentation menus from the factories, and their entries lead to onAddNewSource() and
 * onAddNewPresenter(), which add the new object to m_project. Handlers that need a project do
 * nothing without one, or only log that. Changed settings are applied after the settings dialog
 * has closed, and closing the window goes through the quit question and closeProject().
 */
#include "mainwindow.h"

#include "kyaboutdialog.h"
#include "kycandriverfactory.h"
#include "kycansendtoolqmlproxy.h"
#include "kycommand.h"
#include "kycommandmap.h"
#include "kycomponentpropertywidget.h"
#include "kyconsolewidget.h"
#include "kydialogprovider.h"
#include "kydialogrunner.h"
#include "kydrivernotices.h"
#include "kyfiledialog.h"
#include "kyglobalimporterfactory.h"
#include "kyglobalsettings.h"
#include "kyimagepreprocessorfactory.h"
#include "kyimageprocessorfactory.h"
#include "kymdimanager.h"
#include "kyplayspeedwidget.h"
#include "kyplaytimewidget.h"
#include "kypresenter.h"
#include "kypresenterdescriptor.h"
#include "kypresenterfactory.h"
#include "kyprojecttreewidget.h"
#include "kyquitquestiondialog.h"
#include "kyremoteaccessserver.h"
#include "kysettingsdialog.h"
#include "kyscriptengine.h"
#include "kysearchresultlistwidget.h"
#include "kysession.h"
#include "kysessionactionfactory.h"
#include "kysessionexporttoasc.h"
#include "kysessionexporttoblf.h"
#include "kysessionslider.h"
#include "kysessiontreewidget.h"
#include "kyvpcapimporter.h"
#include "kysessionimporter.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kysystemutil.h"
#include "kyversion.h"
#include "mainwindowform.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtCore/QUrl>
#include <QtGui/QCloseEvent>
#include <QtGui/QShortcutEvent>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QAction>
#include <QtWidgets/QActionGroup>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolBar>

#include <algorithm>

namespace {

// Help pages of the maker's web site.
const char* const ManualUrl = "https://www.drevant.example/pelkora/manual/";
const char* const ExamplesUrl = "https://www.drevant.example/pelkora/examples/";
const char* const SdkManualUrl = "https://www.drevant.example/pelkora/sdk/";
const char* const ReportBugUrl = "https://www.drevant.example/pelkora/report-a-bug/";

} // namespace

// The order of the steps matters. bindCommand() needs the registered commands and the actions made
// by setupUi(), logMessage() needs the console of step 7, and the window actions need the widgets
// of the tool bar. Plug-ins are not loaded here; that is left to loadPlugins().
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    // 1. Form object, references.
    m_form = new MainWindowForm;
    m_settings = KyGlobalSettings::instance();
    KyCANSendToolQMLProxy::registerMetaTypes();

    // 2. Commands first, so that the stored shortcuts of the settings file
    // replace their defaults.
    registerCommands();
    if (m_settings)
        m_settings->load();

    // 3. The form.
    m_form->setupUi(this);

    // 4. Menus that need a project; File and Mode actions.
    m_form->menuMode->setEnabled(false);
    m_form->menuSource->setEnabled(false);
    m_form->menuPresentation->setEnabled(false);
    connect(m_form->actionNew_project, &QAction::triggered, this, &MainWindow::onNewProject);
    connect(m_form->actionOpen_project, &QAction::triggered, this, &MainWindow::onOpenProject);
    connect(m_form->actionSave_project, &QAction::triggered, this, &MainWindow::onSaveProject);
    connect(m_form->actionSave_project_as, &QAction::triggered, this, &MainWindow::onSaveProjectAs);
    connect(m_form->actionSettings, &QAction::triggered, this, &MainWindow::onOpenSetttings);
    connect(m_form->actionQuit, &QAction::triggered, this, &QWidget::close);
    bindCommand(m_form->actionNew_project, QStringLiteral("Project.New"));
    bindCommand(m_form->actionOpen_project, QStringLiteral("Project.Open"));
    bindCommand(m_form->actionSave_project, QStringLiteral("Project.Save"));
    bindCommand(m_form->actionSave_project_as, QStringLiteral("Project.SaveAs"));
    bindCommand(m_form->actionSettings, QStringLiteral("Application.Settings"));
    bindCommand(m_form->actionQuit, QStringLiteral("Application.Quit"));
    m_form->actionSave_project->setEnabled(false);
    // Being exclusive, the group unchecks one playback mode when the other is checked.
    m_playbackModeGroup = new QActionGroup(this);
    m_playbackModeGroup->setExclusive(true);
    m_playbackModeGroup->addAction(m_form->actionNormal);
    m_playbackModeGroup->addAction(m_form->actionLive_playback);
    bindCommand(m_form->actionNormal, QStringLiteral("Project.NormalPlayback"));
    bindCommand(m_form->actionLive_playback, QStringLiteral("Project.LivePlayback"));
    connect(m_form->actionNormal, &QAction::triggered, this, &MainWindow::onNormalPlaybackTriggered);
    connect(m_form->actionLive_playback, &QAction::triggered, this, &MainWindow::onLivePlaybackTriggered);

    // 5. Marker actions and the recent projects.
    for (int i = 0; i < int(m_markerActions.size()); ++i) {
        // The text is also data: it is what the handler below passes to mark(). For i = 3 the text
        // and the object name are "marker3" and the command is "Project.Marker3".
        QAction* marker = new QAction(QStringLiteral("marker%1").arg(i), this);
        marker->setObjectName(QStringLiteral("marker%1").arg(i));
        // Lets the marker keys work from other windows of the application too, such as a floating
        // dock.
        marker->setShortcutContext(Qt::ApplicationShortcut);
        // The action is put in no menu here, and its shortcut needs a widget to belong to.
        addAction(marker);
        bindCommand(marker, QStringLiteral("Project.Marker%1").arg(i));
        connect(marker, &QAction::triggered, this, [this, marker]() {
            if (m_project)
                m_project->mark(marker->text());
        });
        m_markerActions[size_t(i)] = marker;
    }
    updateRecentProjectMenu();

    // 6. Help, tools and window arrangement.
    connect(m_form->action_Manual, &QAction::triggered, this, &MainWindow::onManual);
    connect(m_form->action_Examples, &QAction::triggered, this, &MainWindow::onExamples);
    connect(m_form->actionSDK_Manual, &QAction::triggered, this, &MainWindow::onSDKManual);
    connect(m_form->actionReport_a_bug, &QAction::triggered, this, &MainWindow::onReportaBug);
    connect(m_form->action_About, &QAction::triggered, this, &MainWindow::onAbout);
    connect(m_form->actionRun_a_script, &QAction::triggered, this, &MainWindow::onScriptRun);
    connect(m_form->actionCAN_traffic_generator, &QAction::triggered, this, &MainWindow::onOpenCANTrafficGenerator);
    bindCommand(m_form->actionCAN_traffic_generator, QStringLiteral("Tools.TrafficGenerator"));
    connect(m_form->actionTile, &QAction::triggered, this, &MainWindow::onTile);
    connect(m_form->actionCascade, &QAction::triggered, this, &MainWindow::onCascade);

    // 7. The widgets of the docks and the console's first line.
    m_projectExplorer = new KyProjectTreeWidget(this);
    connect(m_projectExplorer, &KyProjectTreeWidget::objectSelected, this, &MainWindow::onObjectSelected);
    connect(m_projectExplorer, &KyProjectTreeWidget::componentDoubleClicked, this,
            &MainWindow::onComponentDoubleClicked);
    m_sessionTree = new KySessionTreeWidget(this);
    connect(m_sessionTree, &KySessionTreeWidget::objectSelected, this, &MainWindow::onObjectSelected);
    connect(m_sessionTree, &KySessionTreeWidget::openNewProject, this, &MainWindow::onOpenRecentProject);
    m_propertyPages = new KyComponentPropertyWidget(this);
    m_searchResults = new KySearchResultListWidget(this);
    connect(m_searchResults, &KySearchResultListWidget::seekToPosition, this, &MainWindow::onSeekToPosition);
    m_console = new KyConsoleWidget(this);
    m_console->setReadOnly(true);
    // The first use of logMessage(), possible only now that m_console exists.
    logMessage(QStringLiteral("Pelkora %1 Started. Build: %2 - %3 ")
                   .arg(QString::fromLatin1(KySystemUtil::getApplicationVersion()),
                        QString::fromLatin1(KySystemUtil::getApplicationBuildNumber()),
                        QString::fromLatin1(KySystemUtil::getApplicationGitRevision())));
    setWindowTitleText();

    // 8. Tool bar and window actions.
    buildToolBar();
    // Must follow buildToolBar(), which creates the play time widget, the slider and the
    // full-screen action used there.
    buildWindowActions();

    // 8b. The session exports of the session tree's context menu, BLF first;
    // once per process, as the factory outlives the window.
    KySessionActionFactory* sessionActions = KySessionActionFactory::instance();
    if (!sessionActions->findSessionAction(QStringLiteral("Export session to Vector BLF")))
        sessionActions->addSessionAction(KyReference<KySessionAction>(new KySessionExportToBLF));
    if (!sessionActions->findSessionAction(QStringLiteral("Export session to Vector ASC")))
        sessionActions->addSessionAction(KyReference<KySessionAction>(new KySessionExportToASC));

    // 8c. The VPcap import of the session tree; once per process, like the
    // exports.
    KyGlobalImporterFactory* importers = KyGlobalImporterFactory::instance();
    const auto registered = importers->getImporterList();
    // Looked up by type: qobject_cast gives null for other importers, so the condition holds only
    // while no VPcap importer is listed.
    if (std::none_of(registered.begin(), registered.end(), [](const KyReference<KyGlobalImporter>& i) {
            return qobject_cast<KyVPcapImporter*>(i.data()) != nullptr;
        }))
        importers->addImporter(KyReference<KyGlobalImporter>(new KyVPcapImporter));

    // 8d. The phone-session and video imports of the session tree.
    KySessionImporter::installServices();

    // 9. Plug-in load failures of the factories reach the console.
    connect(KySourceFactory::instance(), &KyPluginLoader::sdkPluginLoadNotification, this,
            &MainWindow::onSdkPluginLoadNotification);
    connect(KyPresenterFactory::instance(), &KyPluginLoader::sdkPluginLoadNotification, this,
            &MainWindow::onSdkPluginLoadNotification);
    connect(KyImageProcessorFactory::instance(), &KyPluginLoader::sdkPluginLoadNotification, this,
            &MainWindow::onSdkPluginLoadNotification);
    connect(KyImagePreProcessorFactory::instance(), &KyPluginLoader::sdkPluginLoadNotification, this,
            &MainWindow::onSdkPluginLoadNotification);
    connect(KySessionActionFactory::instance(), &KyPluginLoader::sdkPluginLoadNotification, this,
            &MainWindow::onSdkPluginLoadNotification);

    // 9b. Why channel lists are short: each vendor library a driver could
    // not use, once per run, also when the drivers spoke before the console
    // existed.
    KyDriverNotices::instance()->attach(this, [this](const QString& text) {
        logMessage(QStringLiteral("WARNING: ") + text);
    });

    // 10. The remote console, when switched on.
    if (m_settings && m_settings->getSwitch(QStringLiteral("EnableRemoteAccess")))
        startRemoteAccessServer();
}

// Creates the server and leads its messages to the console. The input hold and the project are not
// passed here; updateRemoteAccessServer() hands them over after a restart.
void MainWindow::startRemoteAccessServer()
{
    m_remoteServer = new KyRemoteAccessServer;
    connect(m_remoteServer.data(), &KyRemoteAccessServer::consoleMessage, this, &MainWindow::logMessage);
}

// This body runs before the base class deletes the child widgets, so the references are released
// while those still exist. The server goes first, ahead of the settings and the project.
MainWindow::~MainWindow()
{
    m_remoteServer.reset();
    m_settings.reset();
    m_selectedSession.reset();
    m_project.reset();
    delete m_form;
}

QList<QAction*> MainWindow::markerActions() const
{
    QList<QAction*> list;
    for (QAction* a : m_markerActions)
        list << a;
    return list;
}

// Hands the action to the command registered under commandId. The id must match the registered one
// exactly; an unknown id only gives a warning and the action stays unbound. The warning does not
// go to the console, since most calls come before that exists. Without settings nothing is bound.
void MainWindow::bindCommand(QAction* action, const QString& commandId)
{
    if (!m_settings)
        return;
    const KyReference<KyCommand> command = m_settings->getCommandMap()->getCommand(commandId);
    if (command)
        command->setAction(action);
    else
        qWarning() << "No command" << commandId;
}

void MainWindow::setWindowTitleText()
{
    setWindowTitle(QStringLiteral("Pelkora %1").arg(QString::fromLatin1(KySystemUtil::getApplicationVersion())));
}

// Entries stand in the bar in the order in which they are added here, so moving a block moves its
// button. The session controls start disabled or hidden.
void MainWindow::buildToolBar()
{
    m_controlsToolBar = new QToolBar(QStringLiteral("Controls"), this);
    // QMainWindow tells tool bars apart by object name when it saves and restores its layout, so
    // the name should stay the same between runs.
    m_controlsToolBar->setObjectName(QStringLiteral("controlAndPlayButtons"));
    m_controlsToolBar->setMovable(false);
    m_controlsToolBar->setFloatable(false);

    // Adds one button, binds it to its command and returns the action, so that the caller can
    // connect and keep it. The last two arguments are "checkable" and "enabled", in that order.
    const auto entry = [this](const QString& text, const char* icon, const QString& command, bool checkable,
                              bool enabled) {
        QAction* action = m_controlsToolBar->addAction(QIcon(QLatin1String(icon)), text);
        action->setCheckable(checkable);
        action->setEnabled(enabled);
        bindCommand(action, command);
        return action;
    };
    m_recordAction = entry(QStringLiteral("Record"), ":/icons/session/record.png", QStringLiteral("Session.Record"),
                           true, false);
    connect(m_recordAction, &QAction::triggered, this, &MainWindow::onRecordToggled);
    m_startAction =
        entry(QStringLiteral("Start"), ":/icons/session/play.png", QStringLiteral("Session.Start"), false, false);
    connect(m_startAction, &QAction::triggered, this, &MainWindow::onStart);
    m_pauseAction =
        entry(QStringLiteral("Pause"), ":/icons/session/pause.png", QStringLiteral("Session.Pause"), true, false);
    connect(m_pauseAction, &QAction::triggered, this, &MainWindow::onPause);
    m_stopAction =
        entry(QStringLiteral("Stop"), ":/icons/session/stop.png", QStringLiteral("Session.Stop"), false, false);
    connect(m_stopAction, &QAction::triggered, this, &MainWindow::onStop);
    // Start and Pause share their default key (Space): see eventFilter().
    m_startAction->installEventFilter(this);
    m_pauseAction->installEventFilter(this);
    m_loopAction = entry(QStringLiteral("Toogle loop"), ":/icons/session/loop.png",
                         QStringLiteral("Session.ToogleLoop"), true, false);
    connect(m_loopAction, &QAction::triggered, this, &MainWindow::onToogleLoop);

    m_playTimeWidget = new KyPlayTimeWidget(m_controlsToolBar);
    // A fixed width keeps the entries to the right from moving as the time text changes.
    m_playTimeWidget->setFixedWidth(m_playTimeWidget->sizeHint().width());
    m_controlsToolBar->addWidget(m_playTimeWidget);
    m_playSpeedWidget = new KyPlaySpeedWidget(m_controlsToolBar);
    // In a tool bar a widget is shown and hidden through the action that addWidget() returns, not
    // through the widget itself. That is why the entries are kept beside the widgets.
    m_speedEntry = m_controlsToolBar->addWidget(m_playSpeedWidget);

    m_stepBackAction = entry(QStringLiteral("One step back"), ":/icons/session/rewind.png",
                             QStringLiteral("Session.Backward"), false, false);
    connect(m_stepBackAction, &QAction::triggered, this, &MainWindow::onStepBackward);
    m_sessionSlider = new KySessionSlider(m_controlsToolBar);
    m_sliderEntry = m_controlsToolBar->addWidget(m_sessionSlider);
    m_stepForwardAction = entry(QStringLiteral("One step forward"), ":/icons/session/forward.png",
                                QStringLiteral("Session.Forward"), false, true);
    connect(m_stepForwardAction, &QAction::triggered, this, &MainWindow::onStepForward);

    QWidget* spacer = new QWidget(m_controlsToolBar);
    // Takes up the free width and so pushes the full-screen button to the right end while the
    // slider is hidden.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_spacerEntry = m_controlsToolBar->addWidget(spacer);

    m_fullScreenAction = entry(QStringLiteral("Full screen"), ":/icons/session/fullscreen.png",
                               QStringLiteral("Application.FullScreen"), true, true);
    m_fullScreenAction->setChecked(false);

    // Time runs both ways: the slider reports the play time to the window, and a time typed into
    // the play time widget goes to the slider.
    connect(m_sessionSlider, &KySessionSlider::playTimeUpdated, this, &MainWindow::onPlayTimeUpdated);
    connect(m_playTimeWidget, &KyPlayTimeWidget::newTimeEntered, m_sessionSlider, &KySessionSlider::newTimeEntered);

    // Speed, slider and step buttons begin hidden, and the spacer fills their place.
    m_speedEntry->setVisible(false);
    m_sliderEntry->setVisible(false);
    m_stepBackAction->setVisible(false);
    m_stepForwardAction->setVisible(false);
    m_spacerEntry->setVisible(true);
}

void MainWindow::buildWindowActions()
{
    // These actions have no button or menu entry here. Adding them to the window is what gives
    // their shortcuts a widget to work from.
    const auto windowAction = [this](const QString& text, const QString& command) {
        QAction* action = new QAction(text, this);
        addAction(action);
        bindCommand(action, command);
        return action;
    };
    m_gotoTimeAction = windowAction(QStringLiteral("Goto time"), QStringLiteral("Session.GotoTime"));
    connect(m_gotoTimeAction, &QAction::triggered, m_playTimeWidget, &KyPlayTimeWidget::activateEdit);
    m_jumpForwardAction = windowAction(QStringLiteral("Jump forward"), QStringLiteral("Session.JumpForward"));
    connect(m_jumpForwardAction, &QAction::triggered, m_sessionSlider, &KySessionSlider::jumpToNextBookmark);
    m_jumpBackwardAction = windowAction(QStringLiteral("Jump backward"), QStringLiteral("Session.JumpBackward"));
    connect(m_jumpBackwardAction, &QAction::triggered, m_sessionSlider, &KySessionSlider::jumpToPreviousBookmark);
    m_createBookmarkAction =
        windowAction(QStringLiteral("Create bookmark"), QStringLiteral("Session.CreateBookmark"));
    connect(m_createBookmarkAction, &QAction::triggered, m_sessionSlider,
            &KySessionSlider::createBookAtCurrentPosition);
    // Already in the tool bar, but a shortcut does not fire through a hidden widget. Through the
    // window it also works while the bar is hidden.
    addAction(m_fullScreenAction);
}

void MainWindow::logMessage(QString message)
{
    m_console->appendLine(message);
}

// Can run again after the settings dialog closes. The order is load, register resources, then fill
// the menus, so types found in this run are listed at once.
void MainWindow::loadPlugins()
{
    // Every factory that takes plug-ins; a second run adds only new ones.
    KySourceFactory* sources = KySourceFactory::instance();
    KyPresenterFactory* presenters = KyPresenterFactory::instance();
    sources->loadPlugins();
    presenters->loadPlugins();
    KyImageProcessorFactory::instance()->loadPlugins();
    KyImagePreProcessorFactory::instance()->loadPlugins();
    KySessionActionFactory::instance()->loadPlugins();
    sources->registerGlobalResources();
    // The first instance() call loads the CAN drivers already; later runs
    // take those found since (SDK plug-ins switched on in the settings).
    KyCANDriverFactory::instance()->loadPlugins();

    fillPluginMenu(m_form->menuSource, sources->getSourceList(), true);
    presenters->registerGlobalResources();
    fillPluginMenu(m_form->menuPresentation, presenters->getPresenterList(), false);
}

void MainWindow::fillPluginMenu(QMenu* menu, const QMap<QString, QString>& entries, bool sources)
{
    // Drops the entries of an earlier run, which would otherwise appear twice. Their actions
    // belong to the menu and are deleted with their connections.
    menu->clear();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        // The key is the type name the factory creates by, the value is the text shown. Entries
        // are therefore sorted by type name, not by the visible text.
        const QString type = it.key();
        // Stays empty when the factory has no descriptor for the type; the entry is then listed
        // without an icon.
        QIcon icon;
        if (sources) {
            if (KySourceDescriptor* d = KySourceFactory::instance()->getDescriptorByName(type))
                icon = d->getIcon();
        } else if (KyPresenterDescriptor* d = KyPresenterFactory::instance()->getDescriptor(type)) {
            icon = d->getIcon();
        }
        QAction* action = menu->addAction(icon, it.value());
        // The handlers below capture their own copy of the type, so they do not depend on entries
        // after this call.
        action->setData(type);
        if (sources)
            connect(action, &QAction::triggered, this, [this, type]() { onAddNewSource(type); });
        else
            connect(action, &QAction::triggered, this, [this, type]() { onAddNewPresenter(type); });
    }
}

// Creates a source of the given type and adds it to the project. Returns null without a project,
// which is logged, or when the factory creates nothing; the project is unchanged in both cases.
KySource* MainWindow::onAddNewSource(QString source_name)
{
    if (!m_project) {
        logMessage(QStringLiteral("No project"));
        return nullptr;
    }
    logMessage(QStringLiteral("Add new source: ") + source_name);
    KyDataSource* source = KySourceFactory::instance()->create(m_project.data(), source_name, this);
    if (source)
        m_project->addDataSource(source);
    return source;
}

// Works as onAddNewSource() does, with the same null results, but through the presenter factory.
KyPresenter* MainWindow::onAddNewPresenter(QString presenter_name)
{
    if (!m_project) {
        logMessage(QStringLiteral("No project"));
        return nullptr;
    }
    logMessage(QStringLiteral("Add new presenter: ") + presenter_name);
    KyPresenter* presenter = KyPresenterFactory::instance()->create(m_project.data(), presenter_name, this);
    if (presenter)
        m_project->addPresenter(presenter);
    return presenter;
}

void MainWindow::onSdkPluginLoadNotification(QString sdk_plugin_file, QString error_msg)
{
    logMessage(QStringLiteral("Custom plugin file loaded : ") + sdk_plugin_file + QStringLiteral(" Error: ")
               + error_msg);
}

// Gives the caller a counted reference of its own, null while no server runs. Whoever keeps it
// keeps that server object alive past the reset() in updateRemoteAccessServer(), so it should be
// held briefly.
KyReference<KyRemoteAccessServer> MainWindow::getRemoteAccessServer() const
{
    return m_remoteServer;
}

// The state is kept in a member as well, so that a server started later by
// updateRemoteAccessServer() gets it too.
void MainWindow::setRemoteConsoleHeld(bool held)
{
    m_remoteConsoleHeld = held;
    if (m_remoteServer)
        m_remoteServer->setInputHeld(held);
}

// Compares the settings as they are now with the port and address from before the dialog. Switched
// on, it starts a missing server and restarts one whose port or address changed: with "2000"
// before and "2001" now it restarts, with both values equal the running server is left alone.
// Switched off, it drops a running server.
void MainWindow::updateRemoteAccessServer(const QString& previousPort, const QString& previousAddress)
{
    if (!m_settings)
        return;
    if (m_settings->getSwitch(QStringLiteral("EnableRemoteAccess"))) {
        if (!m_remoteServer || m_settings->getString(QStringLiteral("RemoteServerPort")) != previousPort
            || m_settings->getString(QStringLiteral("RemoteServerListenAddress")) != previousAddress) {
            qInfo("Starting remote access server");
            // The old server is closed first so that the new one can bind
            // the same port.
            m_remoteServer.reset();
            startRemoteAccessServer();
            // A new server knows neither the hold state nor the project, so both are passed again.
            // The project pointer is null when no project is open.
            m_remoteServer->setInputHeld(m_remoteConsoleHeld);
            m_remoteServer->setProject(m_project.data());
        }
    } else if (m_remoteServer) {
        qInfo("Stopping remote access server");
        m_remoteServer.reset();
    }
}

void MainWindow::onOpenSetttings()
{
    if (!m_settings)
        return;
    // Copied before the dialog runs, as afterwards the settings hold the new values and a change
    // could no longer be seen.
    const QString previousPort = m_settings->getString(QStringLiteral("RemoteServerPort"));
    const QString previousAddress = m_settings->getString(QStringLiteral("RemoteServerListenAddress"));
    {
        // The dialog stores what it changed; its result does not matter.
        KySettingsDialog dialog(this);
        KyDialogRunner::exec(&dialog);
    }
    updateRemoteAccessServer(previousPort, previousAddress);
    // Runs after each closing of the dialog while the switch is on and a path is set, whether or
    // not anything was changed.
    if (m_settings->getSwitch(QStringLiteral("LoadSdkPlugin"))
        && !m_settings->getString(QStringLiteral("SdkInstallationPath")).isEmpty()) {
        qInfo("Starting loading custom SDK plugins");
        loadPlugins();
    }
}

void MainWindow::onAbout()
{
    KyAboutDialog dialog(this);
    dialog.setAppVersionText(
        QStringLiteral("Version: %1").arg(QString::fromLatin1(KySystemUtil::getApplicationVersion())));
    dialog.setAppBuildText(
        QStringLiteral("Build: %1").arg(QString::fromLatin1(KySystemUtil::getApplicationBuildNumber())));
    dialog.setAppGitRevisionText(QString::fromLatin1(KySystemUtil::getApplicationGitRevision()));
    KyDialogRunner::exec(&dialog);
}

void MainWindow::openHelpPage(const QString& address)
{
    // A true result means that the address was handed over, not that the page has loaded.
    if (QDesktopServices::openUrl(QUrl(address)))
        return;
    // The toolkit only warns on standard error, which the user never sees.
    KyDialogProvider::current()->showMessage(KyDialogProvider::Warning, this, QStringLiteral("Help"),
                                             QStringLiteral("No web browser could be started to show ") + address);
}

void MainWindow::onManual()
{
    openHelpPage(QLatin1String(ManualUrl));
}

void MainWindow::onExamples()
{
    openHelpPage(QLatin1String(ExamplesUrl));
}

void MainWindow::onSDKManual()
{
    openHelpPage(QLatin1String(SdkManualUrl));
}

void MainWindow::onReportaBug()
{
    openHelpPage(QLatin1String(ReportBugUrl));
}

// The script engine belongs to the project, so without a project not even the file dialog opens.
// An empty path runs nothing.
void MainWindow::onScriptRun()
{
    if (!m_project)
        return;
    const QString path = KyFileDialog::getOpenFileName(this, QStringLiteral("Select file"), QDir::homePath(),
                                                       QStringLiteral("Scripts (*.js)"));
    if (path.isEmpty())
        return;
    // The engine refuses a second script while one runs, reports exceptions
    // to the project's log and is stopped by "Stop script execution".
    if (KyScriptEngine* engine = m_project->getScriptEngine())
        engine->runScript(path);
}

void MainWindow::onOpenCANTrafficGenerator()
{
    if (!m_project)
        return;
    // Shows a generator that already exists; none is created here.
    if (m_trafficGenerator)
        m_trafficGenerator->show();
}

void MainWindow::onTile()
{
    if (m_mdiArea)
        m_mdiArea->tileSubWindows();
}

void MainWindow::onCascade()
{
    if (m_mdiArea)
        m_mdiArea->cascadeSubWindows();
}

void MainWindow::onComponentDoubleClicked(KyComponent* source)
{
    Q_UNUSED(source)
    if (m_componentPropertiesDock) {
        // The component itself is not used; this just brings the dock to the front. show() alone
        // is not enough when docks are tabbed, because the dock could stay behind another tab, so
        // raise() follows.
        m_componentPropertiesDock->show();
        m_componentPropertiesDock->raise();
    }
}

void MainWindow::onToogleLoop()
{
    // The loop is read from the loop action's checked state when playing.
}

// Switching the policy off and back makes the MDI area lay out its vertical scroll bar again. It
// ends on "as needed", whatever the policy was before.
void MainWindow::updateMDIAreaScrollbars()
{
    if (!m_mdiArea)
        return;
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

// Installed on the Start and Pause actions by buildToolBar(). It steps in only for an ambiguous
// key that both actions carry at that moment; other events take the normal way.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A key bound to enabled actions is ambiguous and Qt triggers none of
    // them. Start and Pause are both enabled only in Armed after a record
    // (Pause there would do nothing), so their shared key means Start when
    // Start is enabled, else Pause.
    if (event->type() == QEvent::Shortcut && (watched == m_startAction || watched == m_pauseAction)) {
        const QShortcutEvent* shortcut = static_cast<QShortcutEvent*>(event);
        // The current shortcuts are compared, not a fixed key, so this follows a rebinding. With
        // Space on both, the key is handled here. If Pause is moved to P, an ambiguous Space no
        // longer matches both and is passed on.
        if (shortcut->isAmbiguous() && shortcut->key() == m_startAction->shortcut()
            && shortcut->key() == m_pauseAction->shortcut()) {
            (m_startAction->isEnabled() ? m_startAction : m_pauseAction)->trigger();
            // Stops the action's own handling of the ambiguous event, since the right action has
            // already been triggered.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Asks first, unless the user has switched the question off, then closes the project, and accepts
// the event only if both agree. Without settings the question is asked each time.
void MainWindow::closeEvent(QCloseEvent* event)
{
    bool quit = true;
    if (!m_settings || !m_settings->getSwitch(QStringLiteral("doNotaskToQuit"))) {
        KyQuitQuestionDialog dialog(this);
        quit = KyDialogRunner::exec(&dialog) == QDialog::Accepted;
        // Read whichever button was pressed: with No and the box ticked, the window stays open
        // now, but the next close comes without a question.
        if (dialog.doNotAskAgain() && m_settings)
            m_settings->setSwitch(QStringLiteral("doNotaskToQuit"), true, true);
    }
    // A project whose save failed and that the user keeps keeps the window.
    if (quit && closeProject()) {
        event->accept();
        // Ends the event loop explicitly, so the application does not stay alive because of
        // another window that is still open.
        qApp->quit();
    } else {
        // Reached after a No, where closeProject() is not called at all, or when closeProject()
        // returns false. Ignoring the event keeps the window open.
        event->ignore();
    }
}
