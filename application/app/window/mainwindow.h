#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "kydatasource.h"
#include "kyproject.h"
#include "kyreference.h"

#include <QtCore/QString>
#include <QtWidgets/QMainWindow>

#include <array>

class KyComponent;
class KyComponentPropertyWidget;
class KyConsoleWidget;
class KyGlobalSettings;
class KyMdiManager;
class KyObject;
class KyPlaySpeedWidget;
class KyPlayTimeWidget;
class KyPresenter;
class KyPresenterWindow;
class KyProjectTreeWidget;
class KyRemoteAccessServer;
class KySearchResultListWidget;
class KySession;
class KySessionSlider;
class KySessionTreeWidget;
class KySource;
class KyTabBar;
struct MainWindowForm;
class QAction;
class QActionGroup;
class QDockWidget;
class QMenu;
class QTimer;
class QToolBar;

// The top-level window of the main program: holds the open project, the
// widgets the docks show, the menus, the "Controls" tool bar and the window
// actions bound to the commands of the command map. KyDockedGui derives from
// it and places the widgets in docks around the MDI area.
//
// A KyGlobalSettings object must exist before the window is built; the
// constructor registers the built-in commands and reads the whole settings
// file. GUI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Ids, labels and default shortcuts of the built-in commands, in the
    // order registerCommands() adds them.
    struct CommandEntry
    {
        const char* id;
        const char* label;
        const char* defaultKeys; // QKeySequence portable text; "" none
    };
    static QList<CommandEntry> builtInCommands();

    // --- Read access for the shell's other parts and tests --------------
    KyReference<KyProject> getProject() const { return m_project; }
    // Null while the remote console is switched off.
    KyReference<KyRemoteAccessServer> getRemoteAccessServer() const;
    KyConsoleWidget* getConsole() const { return m_console; }
    KyMdiManager* getMdiArea() const { return m_mdiArea; }
    KyTabBar* getTabBar() const { return m_tabBar; }
    QToolBar* getControlsToolBar() const { return m_controlsToolBar; }
    const MainWindowForm* form() const { return m_form; }
    KyProjectTreeWidget* getProjectExplorer() const { return m_projectExplorer; }
    KyComponentPropertyWidget* getPropertyPages() const { return m_propertyPages; }
    KySessionSlider* getSessionSlider() const { return m_sessionSlider; }
    KySession* getSelectedSession() const { return m_selectedSession.data(); }
    // The presenter windows of the MDI area in stacking order, bottom first.
    QList<KyPresenterWindow*> presenterWindows() const;
    // The presenter's window; null when it has none.
    KyPresenterWindow* presenterWindowFor(KyPresenter* presenter) const;
    // Whether an automatic re-activation is waiting for its time.
    bool isActivationRetryPending() const;
    // The ten window actions "marker0" ... "marker9".
    QList<QAction*> markerActions() const;

    // Start-up flags: start-up sets them before it calls activateProject().
    bool isRecordWhenArmed() const { return m_recordWhenArmed; }
    void setRecordWhenArmed(bool on) { m_recordWhenArmed = on; }
    bool isAutomaticActivation() const { return m_automaticActivation; }
    void setAutomaticActivation(bool on) { m_automaticActivation = on; }
    // Start-up holds the remote console's client lines (the console already
    // listens) until the project it opens is loaded and handed over; also
    // applies to a console made meanwhile.
    void setRemoteConsoleHeld(bool held);

    // Opens the project as openProject() does but asks nothing about its
    // scripts: for starts nobody watches (-s) and remote requests. A project
    // whose scripts this user has not trusted opens with its scripts off
    // (one line in the project's log).
    void openProjectUnattended(const QString& project_directory);

    // Stops, saves and closes the open project (nothing without one). When
    // the save fails the user may keep the project: then it stays open
    // (stopped) and the result is false.
    bool closeProject();
    // Shows or hides the playback entries of the tool bar.
    void showPlaybackControls(bool show);

public slots:
    void logMessage(QString message);
    void onNewProject();
    void loadPlugins();
    // Closes the open project and opens the one in the folder. Before the
    // window shows anything of it, a project whose scripts this user has not
    // trusted (KyProjectTrust) asks once: run its scripts (remembered in the
    // settings) or open it with its scripts off.
    void openProject(QString project_directory);
    void activateProject();
    void triggerRecord();
    void onOpenProject();
    void onSaveProject();
    KySource* onAddNewSource(QString source_name);
    KyPresenter* onAddNewPresenter(QString presenter_name);
    void newPresenterAdded(KyPresenter* presenter, bool visible);
    void newPresenterAdded(KyPresenter* presenter);
    void onRecreatePresenterWindow();
    void newSourceAdded(KySource* source);
    void onObjectSelected(KyObject* object);
    void onComponentDoubleClicked(KyComponent* source);
    void onProjectSessionUpdated(KySession* session);
    void onRecordToggled();
    void onStart();
    void onPause();
    void onStop();
    void onToogleLoop();
    void onStateChange(KyProject::State prev_state, KyProject::State new_state);
    void onPlayTimeUpdated(qlonglong elapsed_time, qlonglong end_time);
    void onPlaybackFinished();
    void onStepForward();
    void onStepBackward();
    void onNormalPlaybackTriggered(bool checked);
    void onLivePlaybackTriggered(bool checked);
    void onAbout();
    void onManual();
    void onExamples();
    void onSDKManual();
    void onReportaBug();
    void onComponentRemoved(KyComponent* component);
    void onOpenRecentProject(QString project_path);
    void onSaveProjectAs();
    void onOpenSetttings();
    void onTile();
    void onCascade();
    void onTabSelected(int previous_tab_id, int tab_id);
    void onTabListChanged();
    void onPresenterWindowTabIDChanged(int new_tab_id);
    void updateMDIAreaScrollbars();
    void onSeekToPosition(KySession* session, qint64 time_pos_in_us);
    void updateRecentProjectMenu();
    void onPlaybackModeChanged(KyDataSource::PlaybackMode playback_mode);
    void onSdkPluginLoadNotification(QString sdk_plugin_file, QString error_msg);
    void onOpenCANTrafficGenerator();
    void onScriptRun();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Resolves the shared key of Start and Pause by the project's state.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Adds the built-in commands to the settings' command map.
    void registerCommands();
    // Binds action to the command id (KyCommand::setAction); a missing
    // command leaves the action as it is.
    void bindCommand(QAction* action, const QString& commandId);
    // Attaches a freshly opened or created project to the window.
    void attachProject();
    // Writes the window state into the project's application settings.
    void saveWindowState();
    // Writes the "Presenter<id>" keys of one presenter window.
    void savePresenterWindowState(KyPresenterWindow* window);

    // After the settings changed: starts, restarts (port or listen address
    // changed) or stops the remote console.
    void updateRemoteAccessServer(const QString& previousPort, const QString& previousAddress);
    // Makes the remote console server, its console lines going to the console.
    void startRemoteAccessServer();

    // Members in the order the window's parts are described in.
    MainWindowForm* m_form = nullptr;
    KyConsoleWidget* m_console = nullptr;
    KyMdiManager* m_mdiArea = nullptr; // set by KyDockedGui
    KyProjectTreeWidget* m_projectExplorer = nullptr;
    KySessionTreeWidget* m_sessionTree = nullptr;
    KyComponentPropertyWidget* m_propertyPages = nullptr;
    KyReference<KyProject> m_project;
    KyReference<KySession> m_selectedSession;
    QToolBar* m_controlsToolBar = nullptr;
    QAction* m_fullScreenAction = nullptr;
    QAction* m_recordAction = nullptr;
    QAction* m_startAction = nullptr;
    QAction* m_pauseAction = nullptr;
    QAction* m_stopAction = nullptr;
    QAction* m_loopAction = nullptr;
    QAction* m_sliderEntry = nullptr;
    QAction* m_spacerEntry = nullptr;
    QAction* m_speedEntry = nullptr;
    QAction* m_stepForwardAction = nullptr;
    QAction* m_stepBackAction = nullptr;
    QAction* m_gotoTimeAction = nullptr;
    QAction* m_jumpForwardAction = nullptr;
    QAction* m_jumpBackwardAction = nullptr;
    QAction* m_createBookmarkAction = nullptr;
    std::array<QAction*, 10> m_markerActions{};
    QActionGroup* m_playbackModeGroup = nullptr;
    KyPlayTimeWidget* m_playTimeWidget = nullptr;
    KySessionSlider* m_sessionSlider = nullptr;
    KyPlaySpeedWidget* m_playSpeedWidget = nullptr;
    KyReference<KyGlobalSettings> m_settings;
    KyReference<KyRemoteAccessServer> m_remoteServer;
    KySearchResultListWidget* m_searchResults = nullptr;
    QDockWidget* m_searchResultsDock = nullptr;       // set by KyDockedGui
    QDockWidget* m_componentPropertiesDock = nullptr; // set by KyDockedGui
    QDialog* m_trafficGenerator = nullptr;
    KyTabBar* m_tabBar = nullptr; // set by KyDockedGui
    bool m_recordWhenArmed = false;
    bool m_automaticActivation = false;
    bool m_remoteConsoleHeld = false;

private:
    // Prepares the project and checks Record (unchecked again when refused).
    void startActivation();
    // Drops a pending automatic re-activation.
    void cancelActivationRetry();
    // Saves the open project before the window lets go of it. On failure
    // the user chooses: true to go on (the changes are lost), false to keep
    // the project.
    bool saveBeforeLeaving();
    // "Failed to save the project ..." for the open project.
    QString saveFailedText() const;
    // Lets go of the project's signals, the retry and the speed widget.
    void detachProjectSignals();
    void openProjectAsking(const QString& project_directory, bool mayAsk);
    // Leaves the scripts of a trusted project on; otherwise asks (mayAsk)
    // whether they may run, remembering a yes, or switches them off with a
    // line in the project's log.
    void decideScripts(KyProject* project, bool mayAsk);
    // Keeps the trust list up to date with the scripts of a project whose
    // scripts run (the user's own edits).
    void onProjectSaved();
    // Whether Record may be used: a project with a data source, Idle,
    // Preparing or Armed.
    bool recordUsable() const;

    // Automatic re-activation: single shot, 5 s, for m_retryProject only.
    QTimer* m_activationRetryTimer = nullptr;
    KyProject* m_retryProject = nullptr; // identity only, never dereferenced
    // Set while the window stops the project on the user's request (Stop,
    // Record off, closing): that fall to Idle schedules no re-activation.
    bool m_stoppingOnRequest = false;

    // Opens address in the system's browser; tells the user when none starts.
    void openHelpPage(const QString& address);

    void buildToolBar();
    void buildWindowActions();
    void setWindowTitleText();
    // Rebuilds a plug-in menu from a type -> menu text map.
    void fillPluginMenu(QMenu* menu, const QMap<QString, QString>& entries, bool sources);
};

#endif // MAINWINDOW_H
