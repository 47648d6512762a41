// Project actions of the main window: opening, creating, saving, closing,
// activation, record and playback, and the reaction to project states.
// This first form does what start-up needs; the rest follows.

#include "mainwindow.h"

#include "kycomponentpropertywidget.h"
#include "kyconsolewidget.h"
#include "kyglobalsettings.h"
#include "kyprojecttreewidget.h"
#include "kysearchresultlistwidget.h"
#include "kysession.h"
#include "kysessionslider.h"
#include "kysessiontreewidget.h"
#include "mainwindowform.h"

#include <QtCore/QTimer>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>

// The current project is closed before the new one is opened. If opening then fails, m_project
// stays null and the window keeps the disabled menus that closeProject() left.
void MainWindow::openProject(QString project_directory)
{
    if (m_project) {
        m_sessionSlider->setProject(nullptr);
        saveWindowState();
        closeProject();
    }
    m_project = KyProject::openProject(project_directory, this);
    if (m_project) {
        updateRecentProjectMenu();
        attachProject();
    }
}

// An empty directory means that nothing was chosen, and the current project stays open.
void MainWindow::onOpenProject()
{
    const QString directory = KyProject::openProjectDialog(this);
    if (!directory.isEmpty())
        openProject(directory);
}

// The path arrives by value, so it stays valid while openProject() rebuilds the recent menu and
// drops the action that started this call.
void MainWindow::onOpenRecentProject(QString project_path)
{
    openProject(project_path);
}

// Unlike openProject(), this creates the new project first and lets go of the old one only on
// success. A null result leaves the current project attached and running as before.
void MainWindow::onNewProject()
{
    KyReference<KyProject> created = KyProject::createNewProject(m_project.data(), this);
    if (!created)
        return;
    if (m_project) {
        saveWindowState();
        m_project->saveProject();
        // Must come before the assignment below, while m_project still points to the old project.
        // Otherwise its late signals would be handled as if they came from the new one.
        disconnect(m_project.data(), nullptr, this, nullptr);
    }
    m_project = created;
    attachProject();
    updateRecentProjectMenu();
}

// Stops and saves while the project is still attached, then detaches the views, and drops the
// reference last.
void MainWindow::closeProject()
{
    if (!m_project)
        return;
    m_project->stop();
    // A new project has no project file until its first save.
    m_project->saveProject();
    disconnect(m_project.data(), nullptr, this, nullptr);
    // The views hold plain pointers to the project, so they are set to null before
    // m_project.reset() may release it.
    m_projectExplorer->setProject(nullptr);
    m_sessionTree->setProject(nullptr);
    m_searchResults->setProject(nullptr);
    m_sessionSlider->setProject(nullptr);
    m_propertyPages->clearPages();
    m_selectedSession.reset();
    m_project.reset();
    m_form->menuMode->setEnabled(false);
    m_form->menuSource->setEnabled(false);
    m_form->menuPresentation->setEnabled(false);
    m_form->actionSave_project->setEnabled(false);
}

// Points the views at m_project, connects its signals and brings the actions into line with its
// state. Every path that sets a new project has to end here. Qt::UniqueConnection keeps a second
// call for the same project from delivering signals twice.
void MainWindow::attachProject()
{
    if (!m_project)
        return;
    m_selectedSession.reset();
    m_form->menuMode->setEnabled(true);
    m_form->menuSource->setEnabled(true);
    m_form->menuPresentation->setEnabled(true);
    m_projectExplorer->setProject(m_project.data());
    m_sessionTree->setProject(m_project.data());
    m_searchResults->setProject(m_project.data());
    m_sessionSlider->setProject(m_project.data());
    m_propertyPages->clearPages();
    KyProject* project = m_project.data();
    connect(project, &KyProject::stateChanged, this, &MainWindow::onStateChange, Qt::UniqueConnection);
    connect(project, &KyProject::clearConsole, m_console, &QTextEdit::clear, Qt::UniqueConnection);
    connect(project, &KyProject::playbackFinished, this, &MainWindow::onPlaybackFinished, Qt::UniqueConnection);
    connect(project, &KyProject::playTimeUpdated, this, &MainWindow::onPlayTimeUpdated, Qt::UniqueConnection);
    connect(project, &KyProject::newSourceAdded, this, &MainWindow::newSourceAdded, Qt::UniqueConnection);
    connect(project, &KyProject::componentRemoved, this, &MainWindow::onComponentRemoved, Qt::UniqueConnection);
    connect(project, &KyProject::updateSession, this, &MainWindow::onProjectSessionUpdated, Qt::UniqueConnection);
    connect(project, &KyProject::playbackModeChanged, this, &MainWindow::onPlaybackModeChanged,
            Qt::UniqueConnection);
    connect(project, &KyProject::objectSelected, this, &MainWindow::onObjectSelected, Qt::UniqueConnection);
    // A string-based connection is resolved at run time: a changed signature on either side still
    // compiles and shows only as a Qt warning.
    connect(project, SIGNAL(newLogMessage(QString)), this, SLOT(logMessage(QString)), Qt::UniqueConnection);
    // The same state is passed twice because nothing has changed yet. The actions are set up for
    // it, while the retry branch, which needs Preparing followed by Idle, cannot run.
    onStateChange(project->getCurrentState(), project->getCurrentState());
    m_form->actionSave_project->setEnabled(true);
}

void MainWindow::saveWindowState() {}

// Rebuilds the whole menu from the settings. Without settings it stays empty.
void MainWindow::updateRecentProjectMenu()
{
    QMenu* menu = m_form->menuRecent_projects;
    menu->clear();
    if (!m_settings)
        return;
    const QStringList paths = m_settings->getRecentProjectPathList();
    const QStringList texts = m_settings->getRecentProjectDisplayList();
    // The two lists are read in parallel and the shorter one sets the limit: five paths with four
    // texts give four entries, and no index runs past the end.
    for (int i = 0; i < paths.size() && i < texts.size(); ++i) {
        const QString path = paths.at(i);
        QAction* action = menu->addAction(texts.at(i));
        action->setData(path);
        // The lambda captures a copy of the path, since the local variable is gone by the time the
        // action is triggered.
        connect(action, &QAction::triggered, this, [this, path]() { onOpenRecentProject(path); });
    }
}

void MainWindow::onSaveProject()
{
    if (!m_project)
        return;
    saveWindowState();
    m_project->saveProject();
}

void MainWindow::onSaveProjectAs() {}

// Only asks for the preparation. The outcome comes back through onStateChange(), which handles
// both Armed and a fall back to Idle.
void MainWindow::activateProject()
{
    if (!m_project)
        return;
    m_project->prepareSession();
}

void MainWindow::triggerRecord()
{
    if (m_project && m_project->getCurrentState() == KyProject::Armed)
        m_project->startRecord(QString(), QString());
}

// Works as a toggle between two states: Idle starts the preparation, Armed stops it. In other
// states the project is left alone.
void MainWindow::onRecordToggled()
{
    // A click by hand cancels a pending automatic start, so a project armed from here waits in
    // Armed.
    m_recordWhenArmed = false;
    if (!m_project)
        return;
    if (m_project->getCurrentState() == KyProject::Idle)
        activateProject();
    else if (m_project->getCurrentState() == KyProject::Armed)
        m_project->stop();
}

void MainWindow::onStart()
{
    if (m_project && m_project->getCurrentState() == KyProject::Armed)
        m_project->startRecord(QString(), QString());
}

void MainWindow::onPause()
{
    if (m_project && m_project->getCurrentState() == KyProject::Playing)
        m_project->pause();
}

void MainWindow::onStop()
{
    if (m_project)
        m_project->stop();
    // Cleared even without a project; otherwise the next arming would start a recording at once.
    m_recordWhenArmed = false;
}

void MainWindow::onStepForward() {}

void MainWindow::onStepBackward() {}

void MainWindow::onSeekToPosition(KySession* session, qint64 time_pos_in_us)
{
    if (m_project)
        m_project->seekToPositionForSession(session, time_pos_in_us);
}

void MainWindow::onPlaybackFinished() {}

// Only the action that becomes checked sets a mode; a call with false is ignored.
void MainWindow::onNormalPlaybackTriggered(bool checked)
{
    if (checked && m_project)
        m_project->setPlaybackMode(KyDataSource::NormalPlayback);
}

void MainWindow::onLivePlaybackTriggered(bool checked)
{
    if (checked && m_project)
        m_project->setPlaybackMode(KyDataSource::LivePlayback);
}

// Follows the project's mode back into the menu. QAction::setChecked() emits toggled but not
// triggered, so this does not count as a user's click. Any mode other than LivePlayback checks the
// normal entry.
void MainWindow::onPlaybackModeChanged(KyDataSource::PlaybackMode playback_mode)
{
    if (playback_mode == KyDataSource::LivePlayback)
        m_form->actionLive_playback->setChecked(true);
    else
        m_form->actionNormal->setChecked(true);
}

void MainWindow::onPlayTimeUpdated(qlonglong elapsed_time, qlonglong end_time)
{
    Q_UNUSED(elapsed_time)
    Q_UNUSED(end_time)
}

// The record action depends on the number of data sources, so the state is evaluated again. In
// Idle, going from no data source to one enables it.
void MainWindow::newSourceAdded(KySource* source)
{
    Q_UNUSED(source)
    if (m_project)
        onStateChange(m_project->getCurrentState(), m_project->getCurrentState());
}

void MainWindow::onProjectSessionUpdated(KySession* session)
{
    Q_UNUSED(session)
}

// Called for real transitions and, with both states equal, to bring the actions up to date. It
// must therefore give the same result when repeated.
void MainWindow::onStateChange(KyProject::State prev_state, KyProject::State new_state)
{
    if (!m_project)
        return;
    m_propertyPages->setPropertiesEditable(new_state == KyProject::Idle);
    const bool idle = new_state == KyProject::Idle;
    // In Idle there must be something to record. In the other states the action stays enabled even
    // with no data source, so that an armed project can be stopped with it.
    m_recordAction->setEnabled(!idle || m_project->getDataSourceCount() > 0);
    m_recordAction->setChecked(new_state == KyProject::Armed || new_state == KyProject::Recording);
    m_form->actionNew_project->setEnabled(idle);
    m_form->actionOpen_project->setEnabled(idle);

    if (new_state == KyProject::Armed && m_recordWhenArmed) {
        // Cleared before startRecord(), so that a state change raised from inside that call does
        // not find the request still pending.
        m_recordWhenArmed = false;
        m_project->startRecord(QString(), QString());
    }
    // Preparing followed by Idle means that arming did not succeed. Any other way into Idle, such
    // as a stopped recording, starts no retry.
    if (new_state == KyProject::Idle && prev_state == KyProject::Preparing && m_automaticActivation) {
        qWarning("*** Automatic activate failed, retrying in 5 seconds");
        // The flag is read again when the timer fires, because it may have been switched off in
        // those five seconds. With this as context object, the timer does nothing once the window
        // is destroyed, and activateProject() copes with a project closed meanwhile.
        QTimer::singleShot(5000, this, [this]() {
            if (m_automaticActivation)
                activateProject();
        });
    }
}
