#ifndef MAINWINDOWFORM_H
#define MAINWINDOWFORM_H

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;

// The window's form: its actions and menus, each with the object name of the
// same spelling, so that they can also be found with findChild().
struct MainWindowForm
{
    QAction* actionNew_project = nullptr;
    QAction* actionOpen_project = nullptr;
    QAction* actionSettings = nullptr;
    QAction* actionQuit = nullptr;
    QAction* actionVideo_viewer = nullptr;
    QAction* actionTrace = nullptr;
    QAction* action_About = nullptr;
    QAction* actionProject_Explorer = nullptr;
    QAction* actionConsole = nullptr;
    QAction* actionSave_project = nullptr;
    QAction* actionRecent_project1 = nullptr;
    QAction* actionSave_project_as = nullptr;
    QAction* actionTile = nullptr;
    QAction* actionCascade = nullptr;
    QAction* actionCAN_traffic_generator = nullptr;
    QAction* actionRun_a_script = nullptr;
    QAction* actionNormal = nullptr;
    QAction* actionLive_playback = nullptr;
    QAction* action_Manual = nullptr;
    QAction* action_Examples = nullptr;
    QAction* actionSDK_Manual = nullptr;
    QAction* actionReport_a_bug = nullptr;

    QMenuBar* menuBar = nullptr;
    QMenu* menu_File = nullptr;
    QMenu* menuRecent_projects = nullptr;
    QMenu* menuView = nullptr;
    QMenu* menuWindow = nullptr;
    QMenu* menuMode = nullptr;
    QMenu* menuSource = nullptr;
    QMenu* menuPresentation = nullptr;
    QMenu* menuTools = nullptr;
    QMenu* menuHelp = nullptr;

    // Creates the actions and menus as children of window and installs the
    // menu bar. Sets the form's own shortcuts, which the commands replace.
    void setupUi(QMainWindow* window);
};

#endif // MAINWINDOWFORM_H
