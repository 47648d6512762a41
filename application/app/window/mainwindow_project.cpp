// Project actions of the main window: opening, creating, saving and closing
// projects, whether an opened project's scripts may run, attaching a project
// to the window and saving its window state,
// activation with its automatic retry, record and playback, and the
// reaction of every action to the project's state.

#include "mainwindow.h"

#include "kycomponentpropertywidget.h"
#include "kycansendtool.h"
#include "kycansendtoolqmlproxy.h"
#include "kyconsolewidget.h"
#include "kydialogprovider.h"
#include "kydialogrunner.h"
#include "kyglobalsettings.h"
#include "kymdimanager.h"
#include "kyplayspeedwidget.h"
#include "kyplaytimewidget.h"
#include "kypresenterwindow.h"
#include "kyprojecttreewidget.h"
#include "kyprojecttrust.h"
#include "kyprojecttrustdialog.h"
#include "kyremoteaccessserver.h"
#include "kyscriptengine.h"
#include "kysearchresultlistwidget.h"
#include "kysession.h"
#include "kysessionslider.h"
#include "kysessiontreewidget.h"
#include "kytabbar.h"
#include "mainwindowform.h"

#include <QtCore/QScopedValueRollback>
#include <QtCore/QTimer>
#include <QtWidgets/QAction>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolBar>

namespace {

// Delay of the automatic re-activation after a failed activation.
constexpr int ActivationRetryDelayInMs = 5000;

const char* const LivePlaybackToolBarStyle =
    "QToolBar {     background-color: red; }QSlider::handle {    background: qlineargradient(x1:0, y1:0, x2:1, "
    "y2:1, stop:0 #ffff00, stop:1 #cccc00);    border: 1px solid #5c5c5c;   width: 18px;   margin: -2px 0;   "
    "border-radius: 3px;} ";

} // namespace

// --- Opening, creating, saving, closing -------------------------------------

void MainWindow::openProject(QString project_directory)
{
    openProjectAsking(project_directory, true);
}

void MainWindow::openProjectUnattended(const QString& project_directory)
{
    openProjectAsking(project_directory, false);
}

void MainWindow::openProjectAsking(const QString& project_directory, bool mayAsk)
{
    if (m_project) {
        m_sessionSlider->setProject(nullptr);
        saveWindowState();
        if (!closeProject()) {
            // Its save failed and the user keeps it.
            m_sessionSlider->setProject(m_project.data());
            return;
        }
    }
    m_project = KyProject::openProject(project_directory, this);
    if (m_project) {
        decideScripts(m_project.data(), mayAsk);
        updateRecentProjectMenu();
        attachProject();
    }
}

void MainWindow::decideScripts(KyProject* project, bool mayAsk)
{
    if (KyProjectTrust::isTrusted(project, m_settings.data()))
        return;
    // Off while the question is open: nothing of the project runs meanwhile.
    project->setScriptsAllowed(false);
    if (mayAsk) {
        KyProjectTrustDialog dialog(project->getDirectory(), this);
        if (KyDialogRunner::exec(&dialog) == QDialog::Accepted) {
            project->setScriptsAllowed(true);
            KyProjectTrust::remember(project, m_settings.data());
            return;
        }
        project->logMessage(QStringLiteral("Scripts of this project are off: its expression triggers, scriptlets "
                                           "and QML views do not run. Open it again to be asked again."));
        return;
    }
    project->logMessage(QStringLiteral("Scripts of this project are off: they have not run here in their present "
                                       "form and the project was opened without asking (unattended)."));
}

void MainWindow::onProjectSaved()
{
    // The user's own changes to the scripts of a project whose scripts run
    // need no question next time; a project with its scripts off stays
    // untrusted whatever is edited in it.
    if (m_project && m_project->areScriptsAllowed())
        KyProjectTrust::remember(m_project.data(), m_settings.data());
}

void MainWindow::onOpenProject()
{
    const QString directory = KyProject::openProjectDialog(this);
    if (!directory.isEmpty())
        openProject(directory);
}

void MainWindow::onOpenRecentProject(QString project_path)
{
    openProject(project_path);
}

void MainWindow::onNewProject()
{
    if (m_project) {
        // Saved before the dialog, so that a failed save can still keep the
        // old project. New project is offered only in Idle: it needs no stop.
        saveWindowState();
        if (!saveBeforeLeaving())
            return;
    }
    KyReference<KyProject> created = KyProject::createNewProject(m_project.data(), this);
    if (!created)
        return;
    // The dialog may open an existing project instead; a new one holds no
    // scripts yet and needs no question.
    decideScripts(created.data(), true);
    if (m_project) {
        detachProjectSignals();
        // Script code still running on the old project ends and its timers
        // stop; the project goes once that code has returned.
        KyScriptEngine* engine = m_project->getScriptEngine();
        engine->stopActiveTimers();
        engine->endRunningScripts();
    }
    m_project = created;
    attachProject();
    updateRecentProjectMenu();
}

void MainWindow::onSaveProject()
{
    if (!m_project)
        return;
    logMessage(QStringLiteral("Saving project ") + m_project->getObjectText());
    saveWindowState();
    if (auto* tool = qobject_cast<KyCANSendTool*>(m_trafficGenerator))
        tool->saveSettings();
    if (!m_project->saveProject())
        KyDialogProvider::current()->showMessage(KyDialogProvider::Critical, this, QStringLiteral("Error"),
                                                 saveFailedText());
}

void MainWindow::onSaveProjectAs()
{
    if (!m_project)
        return;
    m_project->saveProjectAs(this);
    saveWindowState();
    m_projectExplorer->updateProjectName();
}

void MainWindow::detachProjectSignals()
{
    cancelActivationRetry();
    if (!m_project)
        return;
    disconnect(m_project.data(), nullptr, this, nullptr);
    disconnect(m_project.data(), nullptr, m_console, nullptr);
    disconnect(m_project.data(), nullptr, m_searchResults, nullptr);
    disconnect(m_playSpeedWidget, nullptr, m_project.data(), nullptr);
}

QString MainWindow::saveFailedText() const
{
    return QStringLiteral("Failed to save the project %1 in %2 (the console tells why).")
        .arg(m_project->getProjectName(), m_project->getDirectory());
}

bool MainWindow::saveBeforeLeaving()
{
    if (auto* tool = qobject_cast<KyCANSendTool*>(m_trafficGenerator))
        tool->saveSettings();
    if (m_project->saveProject())
        return true;
    return KyDialogProvider::current()->askYesNo(
        this, QStringLiteral("Error"),
        saveFailedText()
            + QStringLiteral("\n\nClose it anyway? Its changes since the last successful save will be lost."));
}

bool MainWindow::closeProject()
{
    if (!m_project)
        return true;
    if (m_remoteServer)
        m_remoteServer->setProject(nullptr);
    saveWindowState();
    {
        // Stopped on purpose: a fall from Preparing is no failed activation.
        const QScopedValueRollback<bool> stopping(m_stoppingOnRequest, true);
        m_project->shutdown(false);
    }
    if (!saveBeforeLeaving()) {
        if (m_remoteServer)
            m_remoteServer->setProject(m_project.data());
        return false;
    }
    if (m_trafficGenerator) {
        // Deleted now, not later: the dialog holds the project, whose lock
        // must go before another project opens.
        m_project->setCANSendTool(nullptr);
        delete m_trafficGenerator;
        m_trafficGenerator = nullptr;
    }
    detachProjectSignals();

    m_propertyPages->clearPages();
    if (m_mdiArea) {
        for (QMdiSubWindow* window : m_mdiArea->subWindowList()) {
            m_mdiArea->removeSubWindow(window);
            window->deleteLater();
        }
    }

    m_selectedSession.reset();
    m_project.reset();
    m_projectExplorer->setProject(nullptr);
    m_sessionTree->setProject(nullptr);
    m_searchResults->setProject(nullptr);
    m_sessionSlider->setProject(nullptr);

    m_form->actionNormal->setChecked(true);
    m_controlsToolBar->setStyleSheet(QString());
    m_recordAction->setVisible(true);

    // Without a project the window looks as it does at start.
    m_form->menuMode->setEnabled(false);
    m_form->menuSource->setEnabled(false);
    m_form->menuPresentation->setEnabled(false);
    m_form->actionSave_project->setEnabled(false);
    for (QAction* action : {m_recordAction, m_startAction, m_pauseAction, m_stopAction, m_loopAction}) {
        action->setChecked(false);
        action->setEnabled(false);
    }
    showPlaybackControls(false);
    updateRecentProjectMenu();
    return true;
}

void MainWindow::attachProject()
{
    if (!m_project)
        return;
    KyProject* project = m_project.data();

    m_selectedSession.reset();
    m_form->menuMode->setEnabled(true);
    m_form->menuSource->setEnabled(true);
    m_form->menuPresentation->setEnabled(true);
    m_propertyPages->clearPages();

    if (m_mdiArea) {
        m_mdiArea->closeAllSubWindows();
        if (m_searchResultsDock)
            m_searchResultsDock->hide();
        m_searchResults->clearSearchResults();
        for (QMdiSubWindow* window : m_mdiArea->subWindowList()) {
            m_mdiArea->removeSubWindow(window);
            window->deleteLater();
        }
    }

    if (m_tabBar) {
        m_tabBar->restoreTabState(project->getApplicationSetting(QStringLiteral("tabState")));
        m_tabBar->restoreScrollStates(project->getApplicationSetting(QStringLiteral("tabScrollState")));
        const int activeTab = QString::fromUtf8(project->getApplicationSetting(QStringLiteral("activeTabID"))).toInt();
        m_tabBar->selectTabById(activeTab);
    }
    restoreState(project->getApplicationSetting(QStringLiteral("windowState")), 0);

    for (const KyReference<KyPresenter>& presenter : project->getPresenterList()) {
        newPresenterAdded(presenter.data(), false);
        if (presenter->isFullScreenMode())
            presenter->restoreFullScreenMode();
    }

    // Presenter windows in their saved stacking order, bottom first.
    const QString zOrder = QString::fromLatin1(project->getApplicationSetting(QStringLiteral("presenterZOrder")));
    QHash<quint64, KyPresenterWindow*> byId;
    for (KyPresenterWindow* window : presenterWindows()) {
        byId.insert(window->getPresenter()->getObjectID(), window);
        if (zOrder.isEmpty())
            window->showPresenter();
    }
    for (const QString& part : zOrder.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        KyPresenterWindow* window = byId.value(part.toULongLong());
        if (!window)
            continue;
        if (!m_tabBar || window->getTabID() == m_tabBar->currentTabId())
            window->showPresenter();
        else
            window->setShownBefore(true);
    }

    m_sessionSlider->setProject(project);
    m_projectExplorer->setProject(project);
    m_projectExplorer->restoreExpandedState();
    m_sessionTree->setProject(project);
    m_sessionTree->restoreExpandedState();
    m_searchResults->setProject(project);
    if (m_tabBar && m_mdiArea)
        m_tabBar->applyScrollState(m_tabBar->currentTabId(), m_mdiArea->horizontalScrollBar(),
                                   m_mdiArea->verticalScrollBar());

    connect(project, &KyProject::stateChanged, this, &MainWindow::onStateChange, Qt::UniqueConnection);
    connect(project, &KyProject::playbackFinished, this, &MainWindow::onPlaybackFinished,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(project, &KyProject::newPresenterAdded, this, qOverload<KyPresenter*>(&MainWindow::newPresenterAdded),
            Qt::UniqueConnection);
    connect(project, &KyProject::newSourceAdded, this, &MainWindow::newSourceAdded, Qt::UniqueConnection);
    connect(project, &KyProject::playTimeUpdated, this, &MainWindow::onPlayTimeUpdated, Qt::UniqueConnection);
    connect(project, &KyProject::componentRemoved, this, &MainWindow::onComponentRemoved, Qt::UniqueConnection);
    connect(project, &KyProject::playbackModeChanged, this, &MainWindow::onPlaybackModeChanged,
            Qt::UniqueConnection);
    connect(project, &KyProject::updateSession, this, &MainWindow::onProjectSessionUpdated, Qt::UniqueConnection);
    connect(project, &KyProject::objectSelected, this, &MainWindow::onObjectSelected, Qt::UniqueConnection);
    connect(project, &KyProject::clearConsole, m_console, &QTextEdit::clear, Qt::UniqueConnection);
    connect(project, &KyProject::newSearchMatch, m_searchResults, &KySearchResultListWidget::addSearchMatch,
            Qt::UniqueConnection);
    connect(project, &KyProject::clearSearchResults, m_searchResults,
            &KySearchResultListWidget::clearSearchResults, Qt::UniqueConnection);
    connect(project, &KyProject::searchDone, m_searchResults, &KySearchResultListWidget::searchDone,
            Qt::UniqueConnection);
    if (m_searchResultsDock)
        connect(project, &KyProject::searchDone, m_searchResultsDock, &QWidget::show, Qt::UniqueConnection);
    connect(m_playSpeedWidget, &KyPlaySpeedWidget::speedFactorChanged, project, &KyProject::setPlaybackSpeedFactor,
            Qt::UniqueConnection);
    connect(project, SIGNAL(newLogMessage(QString)), this, SLOT(logMessage(QString)), Qt::UniqueConnection);
    connect(project, &KyProject::projectSaved, this, &MainWindow::onProjectSaved, Qt::UniqueConnection);

    onStateChange(project->getCurrentState(), project->getCurrentState());
    m_form->actionSave_project->setEnabled(true);
    if (m_remoteServer)
        m_remoteServer->setProject(project);

    // One traffic generator per project, hidden until asked for; scripts
    // reach it through the project.
    delete m_trafficGenerator;
    auto* trafficGenerator = new KyCANSendTool(this, project);
    m_trafficGenerator = trafficGenerator;
    project->setCANSendTool(trafficGenerator->getQMLProxy());
}

void MainWindow::savePresenterWindowState(KyPresenterWindow* window)
{
    if (!m_project || !window)
        return;
    const QString key = QStringLiteral("Presenter%1").arg(window->getPresenter()->getObjectID());
    const QRect r = window->geometry();
    const auto number = [](qint64 value) { return QByteArray::number(value); };
    m_project->addApplicationSetting(key, window->saveGeometry());
    m_project->addApplicationSetting(key + QStringLiteral("_State"), number(int(window->windowState())));
    m_project->addApplicationSetting(key + QStringLiteral("_X"), number(r.x()));
    m_project->addApplicationSetting(key + QStringLiteral("_Y"), number(r.y()));
    m_project->addApplicationSetting(key + QStringLiteral("_W"), number(r.width()));
    m_project->addApplicationSetting(key + QStringLiteral("_H"), number(r.height()));
    m_project->addApplicationSetting(key + QStringLiteral("_TabID"), number(window->getTabID()));
}

void MainWindow::saveWindowState()
{
    if (!m_project)
        return;
    KyProject* project = m_project.data();
    project->clearAppicationSettings();
    project->addApplicationSetting(QStringLiteral("windowGeometry"), saveGeometry());
    project->addApplicationSetting(QStringLiteral("windowState"), saveState(0));
    project->addApplicationSetting(QStringLiteral("mainWindowMaximized"),
                                   isMaximized() ? QByteArrayLiteral("True") : QByteArrayLiteral("False"));
    if (m_tabBar) {
        if (m_mdiArea)
            m_tabBar->storeScrollState(m_tabBar->currentTabId(), m_mdiArea->horizontalScrollBar(),
                                       m_mdiArea->verticalScrollBar());
        project->addApplicationSetting(QStringLiteral("tabState"), m_tabBar->saveTabState());
        project->addApplicationSetting(QStringLiteral("tabScrollState"), m_tabBar->saveScrollStates());
        project->addApplicationSetting(QStringLiteral("activeTabID"),
                                       QByteArray::number(m_tabBar->currentTabId()));
    }
    m_projectExplorer->saveExpandedState();
    m_sessionTree->saveExpandedState();

    QStringList open;
    for (KyPresenterWindow* window : presenterWindows()) {
        savePresenterWindowState(window);
        if (window->isShownBefore())
            open << QString::number(window->getPresenter()->getObjectID());
    }
    project->addApplicationSetting(QStringLiteral("presenterZOrder"), open.join(QLatin1Char(',')).toLatin1());
    updateRecentProjectMenu();
}

void MainWindow::updateRecentProjectMenu()
{
    QMenu* menu = m_form->menuRecent_projects;
    menu->clear();
    const QStringList paths = m_settings ? m_settings->getRecentProjectPathList() : QStringList();
    const QStringList texts = m_settings ? m_settings->getRecentProjectDisplayList() : QStringList();
    const QString openDirectory = m_project ? m_project->getDirectory() : QString();
    for (int i = 0; i < paths.size() && i < texts.size(); ++i) {
        const QString path = paths.at(i);
        if (m_project && path == openDirectory)
            continue;
        QAction* action = menu->addAction(texts.at(i));
        action->setData(path);
        connect(action, &QAction::triggered, this, [this, path]() { onOpenRecentProject(path); });
    }
    // Usable only with an entry to choose and, with a project, in Idle.
    const bool idle = !m_project || m_project->getCurrentState() == KyProject::Idle;
    menu->setEnabled(!menu->actions().isEmpty() && idle);
}

// --- Activation and its automatic retry --------------------------------------

bool MainWindow::isActivationRetryPending() const
{
    return m_activationRetryTimer && m_activationRetryTimer->isActive();
}

void MainWindow::cancelActivationRetry()
{
    if (m_activationRetryTimer)
        m_activationRetryTimer->stop();
    m_retryProject = nullptr;
}

void MainWindow::startActivation()
{
    if (!m_project || m_project->getCurrentState() != KyProject::Idle)
        return;
    m_recordAction->setChecked(true);
    if (!m_project->prepareSession())
        m_recordAction->setChecked(false);
}

void MainWindow::activateProject()
{
    // An activation asked for now replaces a pending automatic one.
    cancelActivationRetry();
    startActivation();
}

void MainWindow::triggerRecord()
{
    if (m_project && m_project->getCurrentState() == KyProject::Armed)
        m_project->startRecord(QString(), QString());
}

// --- Record and playback -------------------------------------------------------

void MainWindow::onRecordToggled()
{
    m_recordWhenArmed = false;
    cancelActivationRetry();
    if (!m_project)
        return;
    const KyProject::State state = m_project->getCurrentState();
    if (m_recordAction->isChecked()) {
        if (state == KyProject::Idle && !m_project->prepareSession())
            m_recordAction->setChecked(false);
    } else if (state == KyProject::Armed || state == KyProject::Preparing) {
        // Record off ends an activation for good, as Stop does.
        const QScopedValueRollback<bool> stopping(m_stoppingOnRequest, true);
        m_project->stop(false);
    }
}

void MainWindow::onStart()
{
    if (!m_project)
        return;
    const KyProject::State state = m_project->getCurrentState();
    switch (state) {
    case KyProject::Idle:
    case KyProject::Pause:
        if (m_selectedSession) {
            m_project->playSession(m_selectedSession.data());
            m_pauseAction->setChecked(false);
        }
        break;
    case KyProject::Armed:
        m_project->startRecord(QString(), QString());
        break;
    default:
        logMessage(QStringLiteral("START: unexpected state: ") + QString::number(int(state)));
        break;
    }
}

void MainWindow::onPause()
{
    if (!m_project)
        return;
    const bool checked = m_pauseAction->isChecked();
    const KyProject::State state = m_project->getCurrentState();
    switch (state) {
    case KyProject::Armed:
        if (!checked)
            m_project->startRecord(QString(), QString());
        break;
    case KyProject::Recording:
        if (checked) {
            // Ends the record; the project is Armed again before this returns.
            m_project->breakRecord(false);
            m_sessionTree->updateSession(m_project->getCurrentSession());
            m_pauseAction->setChecked(false);
            m_pauseAction->setEnabled(false);
        }
        break;
    case KyProject::Playing:
        if (checked)
            m_project->pause();
        break;
    case KyProject::Pause:
        if (!checked)
            m_project->resume();
        break;
    case KyProject::Rewind:
        break;
    default:
        logMessage(QStringLiteral("START: unexpected state: ") + QString::number(int(state)));
        break;
    }
}

void MainWindow::onStop()
{
    cancelActivationRetry();
    if (m_project) {
        const QScopedValueRollback<bool> stopping(m_stoppingOnRequest, true);
        m_project->stop(false);
    }
    m_recordWhenArmed = false;
}

void MainWindow::onStepForward()
{
    if (!m_project || !m_selectedSession)
        return;
    const KyProject::State state = m_project->getCurrentState();
    if (state != KyProject::Idle && state != KyProject::Pause)
        return;
    KySession* session = m_selectedSession.data();
    const qint64 target = session->getPlayPositionInUs() + m_sessionSlider->getStepInUs()
                          - session->getStartTimeOffsetInUs();
    m_project->seekToPositionForSession(session, qMin(session->getEndTimeInUs(), target));
}

void MainWindow::onStepBackward()
{
    if (!m_project || !m_selectedSession)
        return;
    const KyProject::State state = m_project->getCurrentState();
    if (state != KyProject::Idle && state != KyProject::Pause)
        return;
    KySession* session = m_selectedSession.data();
    const qint64 target = session->getPlayPositionInUs() - m_sessionSlider->getStepInUs()
                          - session->getStartTimeOffsetInUs();
    m_project->seekToPositionForSession(session, qMax(qint64(0), target));
}

void MainWindow::onSeekToPosition(KySession* session, qint64 time_pos_in_us)
{
    if (!m_project || !session)
        return;
    m_sessionTree->selectItem(session);
    m_project->seekToPositionForSession(session, time_pos_in_us - session->getStartTimeOffsetInUs());
}

void MainWindow::onPlaybackFinished()
{
    if (m_project && m_selectedSession && m_loopAction->isChecked())
        m_project->playSession(m_selectedSession.data());
}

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

void MainWindow::onPlaybackModeChanged(KyDataSource::PlaybackMode playback_mode)
{
    const bool live = playback_mode == KyDataSource::LivePlayback;
    if (live)
        m_form->actionLive_playback->setChecked(true);
    else
        m_form->actionNormal->setChecked(true);
    m_controlsToolBar->setStyleSheet(live ? QString::fromLatin1(LivePlaybackToolBarStyle) : QString());
    m_recordAction->setVisible(!live);
}

void MainWindow::onPlayTimeUpdated(qlonglong elapsed_time, qlonglong end_time)
{
    Q_UNUSED(end_time)
    m_playTimeWidget->setPlayTimeInUs(elapsed_time + m_sessionSlider->getStartTimeOffsetInUs());
    m_sessionSlider->setPlayTimeInUs(elapsed_time);
}

bool MainWindow::recordUsable() const
{
    if (!m_project || m_project->getDataSourceCount() == 0)
        return false;
    const KyProject::State state = m_project->getCurrentState();
    return state == KyProject::Idle || state == KyProject::Preparing || state == KyProject::Armed;
}

void MainWindow::newSourceAdded(KySource* source)
{
    Q_UNUSED(source)
    m_recordAction->setEnabled(recordUsable());
}

void MainWindow::onProjectSessionUpdated(KySession* session)
{
    if (m_project)
        m_sessionTree->updateSession(session);
}

// --- The actions follow the state ----------------------------------------------

void MainWindow::onStateChange(KyProject::State prev_state, KyProject::State new_state)
{
    if (!m_project)
        return;
    const bool idle = new_state == KyProject::Idle;
    m_form->actionNew_project->setEnabled(idle);
    m_form->actionOpen_project->setEnabled(idle);
    m_form->menuRecent_projects->setEnabled(idle && !m_form->menuRecent_projects->actions().isEmpty());
    m_form->menuSource->setEnabled(idle);
    m_form->menuMode->setEnabled(idle);
    m_propertyPages->setPropertiesEditable(idle);

    // Record, Start, Loop, Pause, Stop and the playback controls by state.
    struct Row
    {
        bool recordEnabled, recordChecked, startEnabled, loopEnabled, pauseEnabled, pauseChecked, stopEnabled,
            controlsShown;
    };
    const bool haveSession = !m_selectedSession.isNull();
    const bool afterRecording = prev_state == KyProject::Recording;
    Row row{};
    switch (new_state) {
    case KyProject::Idle:
        row = {m_project->getDataSourceCount() > 0, false, haveSession, haveSession, false, false, false, haveSession};
        break;
    case KyProject::Preparing:
        row = {true, true, false, false, false, false, false, false};
        break;
    case KyProject::Armed:
        row = {true, true, true, false, afterRecording, false, afterRecording, false};
        break;
    case KyProject::Recording:
        row = {false, true, false, false, true, false, true, false};
        break;
    case KyProject::Playing:
        row = {false, false, false, true, true, false, true, true};
        break;
    case KyProject::Pause:
        row = {false, false, false, true, true, true, true, true};
        break;
    case KyProject::Rewind:
        row = {false, false, false, true, false, false, false, false};
        break;
    }
    m_recordAction->setEnabled(row.recordEnabled);
    m_recordAction->setChecked(row.recordChecked);
    m_startAction->setEnabled(row.startEnabled);
    m_loopAction->setEnabled(row.loopEnabled);
    m_pauseAction->setEnabled(row.pauseEnabled);
    m_pauseAction->setChecked(row.pauseChecked);
    m_stopAction->setEnabled(row.stopEnabled);
    showPlaybackControls(row.controlsShown);

    if (new_state == KyProject::Idle && afterRecording) {
        KySession* recorded = m_project->getCurrentSession();
        m_sessionTree->selectItem(recorded);
        m_sessionTree->updateSession(recorded);
        m_sessionSlider->updateRanges();
    }
    if (new_state == KyProject::Idle && prev_state == KyProject::Preparing && m_automaticActivation
        && !m_stoppingOnRequest) {
        qWarning("*** Automatic activate failed, retrying in 5 seconds");
        if (!m_activationRetryTimer) {
            m_activationRetryTimer = new QTimer(this);
            m_activationRetryTimer->setObjectName(QStringLiteral("activationRetryTimer"));
            m_activationRetryTimer->setSingleShot(true);
            connect(m_activationRetryTimer, &QTimer::timeout, this, [this]() {
                // Only for the project that failed, and only while it is
                // still the window's project.
                // Cleared first: a failure inside the activation schedules
                // the next retry.
                const bool sameProject = m_project && m_project.data() == m_retryProject;
                m_retryProject = nullptr;
                if (m_automaticActivation && sameProject)
                    startActivation();
            });
        }
        m_retryProject = m_project.data();
        m_activationRetryTimer->start(ActivationRetryDelayInMs);
    }
    // Last: the record's own state change runs through here again.
    if (new_state == KyProject::Armed && m_recordWhenArmed) {
        m_recordWhenArmed = false;
        m_project->startRecord(QString(), QString());
    }
}
