/*
 * Builds the main window's actions and menus in code and attaches them to the window. setupUi()
 * works in an order that later steps depend on: first the actions, then the menu bar and its
 * menus, then the entries that tie them together, and last the bar goes into the window. Two
 * helpers give each action and menu a parent and an object name, so Qt's parent-child ownership
 * frees them and the form's fields are plain pointers that own nothing. No signals are connected
 * here.
 */
#include "mainwindowform.h"

#include <QtWidgets/QAction>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

namespace {

// The window becomes the action's parent and deletes it, so the returned pointer must not outlive
// the window. objectName is taken as Latin-1 and has to keep the field's spelling for findChild()
// to work.
QAction* makeAction(QMainWindow* window, const char* objectName, const QString& text)
{
    QAction* action = new QAction(text, window);
    action->setObjectName(QLatin1String(objectName));
    return action;
}

// The parent only settles ownership; the menu can't be opened from the window until its
// menuAction() is added to the menu bar or to another menu.
QMenu* makeMenu(QWidget* parent, const char* objectName, const QString& title)
{
    QMenu* menu = new QMenu(title, parent);
    menu->setObjectName(QLatin1String(objectName));
    return menu;
}

} // namespace

// Needs a non-null window and is meant to run once per form: a second call would create another
// set of actions under the same object names and point the fields at the new ones.
void MainWindowForm::setupUi(QMainWindow* window)
{
    window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(883, 496);

    actionNew_project = makeAction(window, "actionNew_project", QStringLiteral("&New project"));
    // In this portable key text, Ctrl stands for the Command key on macOS.
    actionNew_project->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    actionOpen_project = makeAction(window, "actionOpen_project", QStringLiteral("&Open project"));
    actionOpen_project->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    actionSettings = makeAction(window, "actionSettings", QStringLiteral("&Settings"));
    actionQuit = makeAction(window, "actionQuit", QStringLiteral("&Quit"));
    actionQuit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    actionVideo_viewer = makeAction(window, "actionVideo_viewer", QStringLiteral("&Video viewer"));
    actionTrace = makeAction(window, "actionTrace", QStringLiteral("&CAN trace"));
    action_About = makeAction(window, "action_About", QStringLiteral("&About"));
    actionProject_Explorer = makeAction(window, "actionProject_Explorer", QStringLiteral("Project Explorer"));
    actionProject_Explorer->setCheckable(true);
    actionConsole = makeAction(window, "actionConsole", QStringLiteral("Console"));
    actionConsole->setCheckable(true);
    actionSave_project = makeAction(window, "actionSave_project", QStringLiteral("Save project"));
    actionRecent_project1 = makeAction(window, "actionRecent_project1", QStringLiteral("Recent project1"));
    actionSave_project_as = makeAction(window, "actionSave_project_as", QStringLiteral("Save project as ..."));
    actionTile = makeAction(window, "actionTile", QStringLiteral("Tile"));
    actionCascade = makeAction(window, "actionCascade", QStringLiteral("&Cascade"));
    actionCAN_traffic_generator =
        makeAction(window, "actionCAN_traffic_generator", QStringLiteral("Traffic generator"));
    actionRun_a_script = makeAction(window, "actionRun_a_script", QStringLiteral("Run a script"));
    actionNormal = makeAction(window, "actionNormal", QStringLiteral("Normal"));
    actionNormal->setCheckable(true);
    // Has to follow setCheckable(true), as an action must be checkable before it can show a check
    // mark. Normal is thus the mode marked at the start.
    actionNormal->setChecked(true);
    // Widens the shortcut's reach from the active window to the whole application. This matters
    // only once actionNormal has a key sequence, and none is set here.
    actionNormal->setShortcutContext(Qt::ApplicationShortcut);
    actionLive_playback = makeAction(window, "actionLive_playback", QStringLiteral("Live playback"));
    actionLive_playback->setCheckable(true);
    action_Manual = makeAction(window, "action_Manual", QStringLiteral("Manual"));
    // Without an explicit tooltip, Qt would derive one from the action's text.
    action_Manual->setToolTip(QStringLiteral("Open Pelkora manual"));
    action_Examples = makeAction(window, "action_Examples", QStringLiteral("Examples"));
    actionSDK_Manual = makeAction(window, "actionSDK_Manual", QStringLiteral("SDK Manual"));
    actionReport_a_bug = makeAction(window, "actionReport_a_bug", QStringLiteral("Report a bug"));

    menuBar = new QMenuBar(window);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    menu_File = makeMenu(menuBar, "menu_File", QStringLiteral("&File"));
    menuRecent_projects = makeMenu(menu_File, "menuRecent_projects", QStringLiteral("Recent projects"));
    menuView = makeMenu(menuBar, "menuView", QStringLiteral("&View"));
    menuWindow = makeMenu(menuView, "menuWindow", QStringLiteral("&Window"));
    menuMode = makeMenu(menuBar, "menuMode", QStringLiteral("&Mode"));
    menuSource = makeMenu(menuBar, "menuSource", QStringLiteral("&Source"));
    menuPresentation = makeMenu(menuBar, "menuPresentation", QStringLiteral("&Presentation"));
    menuTools = makeMenu(menuBar, "menuTools", QStringLiteral("Tools"));
    menuHelp = makeMenu(menuBar, "menuHelp", QStringLiteral("&Help"));

    // Insertion order is display order. menuWindow and menuRecent_projects are left out because
    // they open as submenus of menuView and menu_File.
    menuBar->addAction(menu_File->menuAction());
    menuBar->addAction(menuView->menuAction());
    menuBar->addAction(menuMode->menuAction());
    menuBar->addAction(menuSource->menuAction());
    menuBar->addAction(menuPresentation->menuAction());
    menuBar->addAction(menuTools->menuAction());
    menuBar->addAction(menuHelp->menuAction());

    menu_File->addAction(actionNew_project);
    menu_File->addAction(actionOpen_project);
    // A submenu takes its place among the ordinary entries through its own action.
    menu_File->addAction(menuRecent_projects->menuAction());
    menu_File->addSeparator();
    menu_File->addAction(actionSave_project);
    menu_File->addAction(actionSave_project_as);
    menu_File->addSeparator();
    menu_File->addAction(actionSettings);
    menu_File->addSeparator();
    menu_File->addAction(actionQuit);

    menuView->addAction(menuWindow->menuAction());
    menuWindow->addAction(actionTile);
    menuWindow->addAction(actionCascade);

    menuMode->addAction(actionNormal);
    menuMode->addAction(actionLive_playback);

    menuTools->addAction(actionRun_a_script);
    menuTools->addAction(actionCAN_traffic_generator);

    menuHelp->addAction(action_Manual);
    menuHelp->addAction(action_Examples);
    menuHelp->addAction(actionSDK_Manual);
    menuHelp->addAction(actionReport_a_bug);
    menuHelp->addAction(action_About);

    // The window takes ownership of the bar and replaces any menu bar it had before.
    window->setMenuBar(menuBar);
}
