/*
 * Runs a project's recording and playback as a state machine and gives access to its settings,
 * markers, script engine and stored values. The data lives in the private object d, and the
 * methods here check the state, call the sources, sessions, triggers and presenters in a fixed
 * order and emit the signals. Recording goes through prepareSession(), startRecord() and then
 * breakRecord() or shutdown(); playback goes through playSession(), pause() and resume(). Two
 * clocks are shared by these steps: recordTimer, which runs on across sessions, and playbackTimer.
 * Session positions are found by subtracting the session's start offset from a clock reading.
 */
#include "kyproject.h"

#include "kyliblog.h"
#include "kyprojectprivate.h"

#include "kyallsessionsgroup.h"
#include "kybacktracedatadispatchthread.h"
#include "kybookmark.h"
#include "kyclonedsessionsgroup.h"
#include "kydatasource.h"
#include "kydbccomponent.h"
#include "kydbccomponentfactory.h"
#include "kydialogprovider.h"
#include "kylogdatafile.h"
#include "kymarkerdescriptor.h"
#include "kymarkerlist.h"
#include "kymarkersdialog.h"
#include "kyfiledialog.h"
#include "kyglobalsettings.h"
#include "kyplaybacktimer.h"
#include "kypresenter.h"
#include "kypresenterfactory.h"
#include "kyprojectfile.h"
#include "kyprojectqmlproxy.h"
#include "kypropertydescriptor.h"
#include "kyscriptengine.h"
#include "kyscriptletcomponent.h"
#include "kyscripttrigger.h"
#include "kysession.h"
#include "kysessiongroup.h"
#include "kysessionpaths.h"
#include "kysourcefactory.h"
#include "kysystemutil.h"
#include "kytimer.h"
#include "kytrigger.h"
#include "kytriggerfactory.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLockFile>
#include <QtCore/QMetaType>
#include <QtCore/QMutexLocker>
#include <QtCore/QPair>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtWidgets/QAction>

#include "kyprojecthelpers_p.h"

using namespace kyproject_detail;

// ===========================================================================
// KyProject: construction

KyProject::KyProject(const QString& name, const QString& directory)
    : d(new KyProjectPrivate(this, name, directory))
{
    d->qmlProxy = new KyProjectQMLProxy(this);
    // So that the enumerations travel in queued signals and QVariants.
    qRegisterMetaType<KyProject::State>("KyProject::State");
    qRegisterMetaType<KyProject::TriggerAction>("KyProject::TriggerAction");
    qRegisterMetaType<KyDataSource::PlaybackMode>("KyDataSource::PlaybackMode");
    d->scriptEngine = new KyScriptEngine(this);
    // A project has no object-name editor.
    removeComponentProperty(QStringLiteral("objectName"));

    using P = KyPropertyDescriptor;
    addProperty(new P(this, P::LineEdit, QStringLiteral("projectName"), QStringLiteral("Project name"), 0, 100, 1));
    addProperty(new P(this, P::SpinBox, QStringLiteral("preTriggerTimeInMs"), QStringLiteral("Pre-trigger (ms)"), 0,
                      200000, 1));
    addProperty(new P(this, P::CheckBox, QStringLiteral("returnToArmedAfterTrigger"),
                      QStringLiteral("Return to armed"), 0, 100, 1));
    addProperty(new P(this, P::CheckBox, QStringLiteral("limitRecordTime"), QStringLiteral("Limit record time"), 0,
                      100, 1));
    // The name is repeated as a plain string in setLimitRecordTime(), as is
    // continueRecordInANewSession, so a rename has to cover both places. The 5 equals the lowest
    // value setMaxRecordingTime() keeps.
    addProperty(new P(this, P::SpinBox, QStringLiteral("maxRecordingTimeInS"),
                      QStringLiteral("Maximum record time (s)"), 5, 65535, 1));
    addProperty(new P(this, P::CheckBox, QStringLiteral("continueRecordInANewSession"),
                      QStringLiteral("Continue in a new session"), 0, 100, 1));
    addProperty(new P(this, P::Label, QStringLiteral("projectDirectory"), QStringLiteral("Directory"), 0, 100, 1));
    addProperty(new P(this, P::CheckBox, QStringLiteral("molvaneSessionLayout"),
                      QStringLiteral("Molvane session layout"), 0, 100, 1));
    addProperty(new P(this, P::TextEdit, QStringLiteral("commentText"), QStringLiteral("Comment"), 0, 100, 1));

    connect(d->playTimeTimer, &QTimer::timeout, this, &KyProject::updatePlaytime);
    // Ten position updates a second while the timer runs; startRecord() and playSession() start
    // it.
    d->playTimeTimer->setInterval(100);
    d->playTimeTimer->setTimerType(Qt::PreciseTimer);

    d->markersAction = new QAction(QStringLiteral("Markers configuration"), this);
    connect(d->markersAction, &QAction::triggered, d, &KyProjectPrivate::onMarkersConfiguration);
    d->uploadAction = new QAction(QStringLiteral("Upload to remote service"), this);
    connect(d->uploadAction, &QAction::triggered, this, &KyProject::uploadToRemoteService);

    d->markerList = new KyMarkerList;
    // The two groups carry fixed ids, so they take none from nextObjectID().
    d->allSessionsGroup->setObjectID(KyAllSessionsGroup::FixedObjectID);
    d->clonedSessionsGroup->setObjectID(KyClonedSessionsGroup::FixedObjectID);
}

KyProject::~KyProject()
{
    qCDebug(kyLib) << "-*-*-*-*-*-*-*-*-*-*-*-*"
                    << "KyProject::~KyProject";
    // The backtrace thread was built with a pointer to this project, so it goes before the sources
    // and the private data.
    d->dropBacktraceThread();
    d->releaseSourcesForClose();
    d->playTimeTimer->stop();
    // Sessions, groups and triggers may report to the project while their
    // last references go: the lists are emptied while the project is whole.
    // The engine goes first, while the project it may report to is whole.
    delete d->scriptEngine;
    d->scriptEngine = nullptr;
    // From here on, the base class destruction included, no method that reads d may be called.
    delete d;
    d = nullptr;
}

const QString KyProject::getObjectText()
{
    return d->projectName;
}

QIcon KyProject::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/project.png"));
}

QList<QAction*> KyProject::actions(QWidget* parent)
{
    Q_UNUSED(parent)
    return {d->markersAction};
}

// ===========================================================================
// Identity, directories, settings

QString KyProject::getProjectName() const
{
    return d->projectName;
}

const QString& KyProject::getDirectory() const
{
    return d->directory;
}

QString KyProject::getOSNativeDirectory() const
{
    return QDir::toNativeSeparators(d->directory);
}

const QString& KyProject::getRecordDirectory() const
{
    return d->recordDirectory;
}

void KyProject::setProjectRecordDirectory(const QString& directory)
{
    d->recordDirectory = directory;
}

const QString& KyProject::getApplicationDirectory() const
{
    // A project inside the Qt resources hands out the separate application directory if one is
    // set; in the other cases the project directory serves. With directory ":/demo" and
    // application directory "/tmp/app" the result is "/tmp/app", with directory "/work/demo" it is
    // "/work/demo".
    if (isReadOnlyResource() && !d->applicationDirectory.isEmpty())
        return d->applicationDirectory;
    return d->directory;
}

void KyProject::setApplicationDirectory(const QString& directory)
{
    d->applicationDirectory = directory;
}

bool KyProject::isReadOnlyResource() const
{
    // ":/" is the prefix of Qt's resource system, whose files can be read but not written.
    return d->directory.startsWith(QLatin1String(":/"));
}

void KyProject::setProjectName(const QString& name)
{
    // Setting the same name again emits nothing, so an editor that writes back what it was just
    // told does not start a loop.
    if (name == d->projectName)
        return;
    d->projectName = name;
    emit projectNameChanged();
}

QString KyProject::getCommentText() const
{
    return d->commentText;
}

void KyProject::setCommentText(const QString& text)
{
    if (text == d->commentText)
        return;
    d->commentText = text;
    emit commentTextChanged();
}

int KyProject::getPreTriggerTime() const
{
    return d->preTriggerTimeInMs;
}

void KyProject::setPreTriggerTime(int timeInMs)
{
    // Outside Idle the call is dropped silently and the old time stays. prepareSession() applies
    // the stored time once more before the sources are prepared.
    if (d->state != Idle)
        return;
    d->preTriggerTimeInMs = timeInMs;
    d->applyPreTriggerTime();
}

bool KyProject::getLimitRecordTime() const
{
    return d->limitRecordTime;
}

void KyProject::setLimitRecordTime(bool on)
{
    d->limitRecordTime = on;
    emit propertyChanged(QStringLiteral("maxRecordingTimeInS"));
    emit propertyChanged(QStringLiteral("continueRecordInANewSession"));
    // Switching the limit off during a recording removes its timer, so the recording goes on
    // without an end. Switching it on creates no timer here; startRecord() and breakRecord() start
    // one when a session begins.
    if (!on && d->recordLimitTimer) {
        delete d->recordLimitTimer;
        d->recordLimitTimer = nullptr;
    }
}

int KyProject::getMaxRecordingTime() const
{
    return d->maxRecordingTimeInS;
}

void KyProject::setMaxRecordingTime(int seconds)
{
    // Shorter times are raised to 5 seconds: 3 is stored as 5, 60 stays 60.
    d->maxRecordingTimeInS = qMax(seconds, 5);
}

bool KyProject::getReturnToArmedAfterTrigger() const
{
    return d->returnToArmedAfterTrigger;
}

void KyProject::setReturnToArmedAfterTrigger(bool on)
{
    d->returnToArmedAfterTrigger = on;
}

bool KyProject::getContinueRecordInANewSession() const
{
    return d->continueRecordInANewSession;
}

void KyProject::setContinueRecordInANewSession(bool on)
{
    d->continueRecordInANewSession = on;
}

bool KyProject::getMolvaneSessionLayout() const
{
    return d->molvaneSessionLayout;
}

void KyProject::setMolvaneSessionLayout(bool on)
{
    d->molvaneSessionLayout = on;
}

KyDataSource::PlaybackMode KyProject::getPlaybackMode() const
{
    return d->playbackMode;
}

void KyProject::setPlaybackMode(KyDataSource::PlaybackMode mode)
{
    // The mode is fixed while the project is not Idle; such a call changes nothing and emits
    // nothing.
    if (d->state != Idle || mode == d->playbackMode)
        return;
    d->playbackMode = mode;
    emit playbackModeChanged(mode);
}

KyCANSendToolQMLProxy* KyProject::getCANSendTool() const
{
    return d->canSendTool;
}

void KyProject::setCANSendTool(KyCANSendToolQMLProxy* tool)
{
    d->canSendTool = tool;
}

QStringList KyProject::getFreeTextSearchHistory() const
{
    return d->freeTextSearchHistory;
}

void KyProject::setFreeTextSearchHistory(const QStringList& history)
{
    d->freeTextSearchHistory = history;
}

QStringList KyProject::getJSExpHistory() const
{
    return d->jsExpHistory;
}

void KyProject::setJSExpHistory(const QStringList& history)
{
    d->jsExpHistory = history;
}

bool KyProject::getTriggerOnConditionStateChange() const
{
    return d->triggerOnConditionStateChange;
}

void KyProject::setTriggerOnConditionStateChange(bool on)
{
    d->triggerOnConditionStateChange = on;
}

quint64 KyProject::getSearchSelectedPlotInGraph() const
{
    return d->searchSelectedPlotInGraph;
}

void KyProject::setSearchSelectedPlotInGraph(quint64 presenterId)
{
    d->searchSelectedPlotInGraph = presenterId;
}

// --- object ids ------------------------------------------------------------

quint64 KyProject::nextObjectID()
{
    // The lock makes reading and incrementing one step, so two threads never get the same id. With
    // the counter at 7 the caller gets 7 and the counter moves to 8.
    QMutexLocker lock(&d->objectIdLock);
    return d->nextObjectId++;
}

quint64 KyProject::peekNextObjectID() const
{
    // Reserves nothing: another thread may take this id as soon as the lock is released.
    QMutexLocker lock(&d->objectIdLock);
    return d->nextObjectId;
}

void KyProject::setNextObjectID(quint64 id)
{
    // The value is taken as given, a lower one too. It has to lie above the ids in use, or
    // nextObjectID() will hand out duplicates.
    QMutexLocker lock(&d->objectIdLock);
    d->nextObjectId = id;
}

// --- application settings, stored script values -----------------------------

void KyProject::addApplicationSetting(const QString& key, QByteArray value)
{
    d->applicationSettings.insert(key, value);
}

QByteArray KyProject::getApplicationSetting(const QString& key) const
{
    // An unknown key gives an empty array, the same as a stored empty value;
    // hasApplicationSettingKey() tells the two apart.
    return d->applicationSettings.value(key);
}

bool KyProject::hasApplicationSettingKey(const QString& key) const
{
    return d->applicationSettings.contains(key);
}

void KyProject::clearAppicationSettings()
{
    d->applicationSettings.clear();
}

QHash<QString, QByteArray> KyProject::getApplicationSettings() const
{
    return d->applicationSettings;
}

bool KyProject::hasStoredScriptValue(QString key) const
{
    return d->storedScriptValues.contains(key);
}

QString KyProject::readStoredScriptValue(const QString& key) const
{
    return d->storedScriptValues.value(key);
}

void KyProject::storeScriptValue(const QString& key, const QString& value)
{
    if (key.isEmpty())
        return;
    d->storedScriptValues.insert(key, value);
    d->storedValuesChanged = true;
    // The save is put off by 200 ms and needs a running event loop, so a script storing many
    // values is not held up by file access at each one. With d as the context object the call is
    // dropped if d is deleted first.
    QTimer::singleShot(200, d, &KyProjectPrivate::onStoredValuesSaveTimeout);
}

void KyProject::removeStoredScriptValue(const QString& key)
{
    // remove() returns the number of entries taken out, so an unknown key ends here without a
    // save. Unlike storeScriptValue(), a removal is saved immediately.
    if (!d->storedScriptValues.remove(key))
        return;
    saveProject();
}

void KyProject::clearStoredScriptValues()
{
    if (d->storedScriptValues.isEmpty())
        return;
    d->storedScriptValues.clear();
    saveProject();
}

QHash<QString, QString> KyProject::getStoredScriptValues() const
{
    return d->storedScriptValues;
}

void KyProject::setStoredScriptValues(const QHash<QString, QString>& values)
{
    // Replaces the whole set and, unlike the other changing methods, neither saves nor sets
    // storedValuesChanged.
    d->storedScriptValues = values;
}

// ===========================================================================
// State and clocks

KyProject::State KyProject::getCurrentState() const
{
    return d->state;
}

KySession* KyProject::getCurrentSession() const
{
    return d->currentSession.data();
}

KyReference<KyTimerBase> KyProject::getRecordTimer() const
{
    return d->recordTimer;
}

KyReference<KyTimerBase> KyProject::getPlaybackTimer() const
{
    return d->playbackTimer;
}

float KyProject::getPlaybackFactor() const
{
    return d->playbackTimer->getSpeed();
}

qint64 KyProject::getRecordTimerStartOffsetInUs() const
{
    return d->recordTimerStartOffsetInUs;
}

QString KyProject::getRecordStartStopReason() const
{
    return d->recordStartStopReason;
}

QList<KyReference<KyBookmark>> KyProject::getRecordSessionBookmarkList() const
{
    return d->recordSessionBookmarks;
}

qint64 KyProject::getCurrentElapsedTimeInUs() const
{
    // Armed comes before the session test because no session is needed for it: the plain reading
    // of the record clock is the answer.
    if (d->state == Armed)
        return d->recordTimer->elapsedInUs();
    const KySession* session = d->currentSession.data();
    if (!session)
        return 0;
    // Recording counts from the start of the session: clock 12 s, start offset 10 s, result 2 s.
    // Playing keeps the offset in the result and stops at the session's end: with offset 10 s and
    // end 5 s it does not pass 15 s. The remaining states have no running position and use the
    // last one that was set.
    switch (d->state) {
    case Recording:
        return d->recordTimer->elapsedInUs() - session->getRecordStartTimeOffsetInUs();
    case Playing:
        return qMin(d->playbackTimer->elapsedInUs(),
                    session->getEndTimeInUs() + session->getRecordStartTimeOffsetInUs());
    default:
        return session->getStartTimeOffsetInUs() + d->lastPosition;
    }
}

void KyProject::setCurrentState(State state)
{
    d->setState(state);
}

void KyProject::setCurrentSession(KySession* session)
{
    d->setCurrentSession(session);
}

// ===========================================================================
// State machine

bool KyProject::prepareSession()
{
    // Preparation starts from Idle and arms the triggers first, then the sources. The result is
    // true when at least one enabled source was prepared and none failed; a failing source takes
    // the project back to Idle.
    if (d->state != Idle) {
        logMessage(QStringLiteral("ERROR: (prepare) invalid state: ") + stateText(d->state));
        return false;
    }
    if (d->dataSources.isEmpty()) {
        logMessage(QStringLiteral("ERROR: (prepare) source list is empty"));
        return false;
    }
    emit clearSelection();
    d->scriptEngine->clearExceptions();
    d->scriptEngine->collectGarbage();
    d->markerList->resetOccurenceCount();
    d->recordSessionBookmarks.clear();
    d->dropBacktraceThread();
    d->applyPreTriggerTime();
    // A Stop handled while a trigger's init script waited left the project
    // Idle with its triggers stopped: preparation ends here instead of
    // arming it anyway.
    if (const KyReference<KyTrigger> cut = d->rearmTriggers()) {
        if (d->state == Idle)
            cut->stop();
        logMessage(QStringLiteral("Preparation stopped during the init script of trigger \"") + cut->getObjectText()
                   + QStringLiteral("\""));
        return false;
    }
    // Restarted after the triggers, whose init scripts may wait, so that their time is not on the
    // clock. This is the clock the sources receive in prepare() and the later sessions share.
    d->recordTimer->restart();
    d->recordTimerStartOffsetInUs = 0;

    d->setState(Preparing);
    d->recordStartStopReason.clear();
    clearPresenterViews();

    // Sources fed by another source are prepared first, so that they are
    // listening when their parent starts delivering.
    const QList<KyReference<KyDataSource>> sources = d->dataSources;
    bool failed = false;
    int prepared = 0;
    for (int pass = 0; pass < 2 && !failed; ++pass) {
        const bool fed = pass == 0;
        for (const KyReference<KyDataSource>& s : sources) {
            // Pass 0 skips sources without a parent, pass 1 skips those with one. If B is fed by
            // A, B is prepared in pass 0 and A in pass 1, whatever their order in the list.
            if (s->isDisabled() || s->getParentSource().isNull() == fed)
                continue;
            if (!s->prepare(d->recordTimer.data())) {
                logMessage(QStringLiteral("ERROR: (prepare) source failed: ") + s->getDisplayText());
                failed = true;
                break;
            }
            ++prepared;
        }
    }
    // If all sources are disabled, nothing fails but prepared stays 0, and the project still
    // returns to Idle instead of waiting for data.
    const bool ok = !failed && prepared > 0;
    if (ok) {
        d->lastPosition = 0;
        emit playTimeUpdated(0, 0);
    } else {
        // Reaches every source, including disabled ones and those the loop never got to, so stop()
        // has to cope with a source that was not prepared.
        for (const KyReference<KyDataSource>& s : sources)
            s->stop();
        d->setState(Idle);
    }
    return ok;
}

// Opens a new session on the running record clock. The session joins the group and becomes the
// current one only after its own startRecord() has succeeded, so a failed start leaves no entry
// behind.
bool KyProject::startRecord(const QString& displayName, const QString& shortName)
{
    if (d->state != Armed) {
        logMessage(QStringLiteral("ERROR: (record) invalid state:") + stateText(d->state));
        return false;
    }
    clearPresenterViews();
    d->startStopRecordTriggers();
    KyReference<KySession> session(new KySession(d->recordTimer));
    session->setObjectID(nextObjectID());
    if (!session->startRecord(this, displayName, shortName)) {
        logMessage(QStringLiteral("ERROR: failed to start record"));
        d->setState(Idle);
        // The session never got into allSessionsGroup, so its end is announced here, while the
        // local reference still keeps the object alive.
        emit componentRemoved(session.data());
        return false;
    }
    d->allSessionsGroup->addSession(session.data(), -1);
    d->connectSession(session.data());
    // Set before the state changes, so that code reacting to Recording already finds the session
    // whose start offset it has to subtract.
    d->setCurrentSession(session.data());
    d->setState(Recording);
    d->playTimeTimer->start();
    d->startRecordLimitTimer();
    saveProject();
    return true;
}

// Ends the current session without stopping the record clock. With continueInNewSession a new
// session takes over at the same moment and the state stays Recording; without it the project
// returns to Armed. If the break fails, everything is shut down.
bool KyProject::breakRecord(bool continueInNewSession)
{
    if (d->state != Recording) {
        logMessage(QStringLiteral("ERROR: (breakRecord) invalid state:") + stateText(d->state));
        return false;
    }
    KyReference<KySession> next;
    if (continueInNewSession) {
        next = new KySession(d->recordTimer);
        next->setObjectID(nextObjectID());
    }
    // An own reference, because setCurrentSession() below replaces the current one while the ended
    // session is still in use.
    const KyReference<KySession> ended = d->currentSession;
    // A null second argument means that no session follows.
    const bool ok = ended && ended->breakRecord(this, next.data());
    d->recordStartStopReason.clear();
    // The ended session takes the bookmarks of its record part; its metadata
    // file was written by the break, so it is written again with them.
    const bool hadBookmarks = !d->recordSessionBookmarks.isEmpty();
    d->addRecordSessionBookmarks();
    // Cleared at once: the shutdown of a failed break must not move (and
    // shift) the same bookmarks a second time.
    d->recordSessionBookmarks.clear();
    if (hadBookmarks && ended)
        ended->saveSessionMetadata(this);
    emit newSessionRecorded();

    if (ok && next) {
        // The session took its own reading of the clock for the break, the
        // one its sources split at.
        d->recordTimerStartOffsetInUs = next->getRecordStartTimeOffsetInUs();
        d->allSessionsGroup->addSession(next.data(), -1);
        d->connectSession(next.data());
        d->setCurrentSession(next.data());
        d->startRecordLimitTimer();
        saveProject();
        emit recordBreak(next->getRecordStartTimeOffsetInUs());
    } else if (ok) {
        d->playTimeTimer->stop();
        d->setState(Armed);
        d->setCurrentSession(nullptr);
        d->lastPosition = 0;
        emit playTimeUpdated(0, 0);
        // recordBreak carries a reading of the record clock in both branches: the start of the
        // next session above, the present time here.
        emit recordBreak(d->recordTimer->elapsedInUs());
    } else {
        logMessage(QStringLiteral("ERROR: failed to break record"));
        shutdown(false);
        // shutdown() has left the project Idle, the state in which a seek is accepted, so the
        // ended session can be shown from its start.
        if (d->currentSession)
            seekToPositionForSession(d->currentSession.data(), 0);
        emit newSessionRecorded();
        if (next)
            emit componentRemoved(next.data());
    }
    return ok;
}

void KyProject::stop(bool keepScriptRunning)
{
    // Hands over the state as it is at the moment of the call.
    d->stopFrom(d->state, keepScriptRunning);
}

void KyProject::shutdown(bool keepScriptRunning)
{
    // The backtrace thread, triggers and script timers go first, so that none of them acts on the
    // session while it is being stopped. With keepScriptRunning, code already running is left to
    // finish; the script timers stop in both cases.
    d->dropBacktraceThread();
    d->stopAllTriggers();
    d->scriptEngine->stopActiveTimers();
    if (!keepScriptRunning)
        d->scriptEngine->endRunningScripts();
    const KyReference<KySession> session = d->currentSession;
    if (session) {
        session->stop(this);
        // Relies on setState(Idle) coming last: moved further up, it would make this test fail and
        // the bookmarks of the recording would not reach the session. After a failed break the
        // list is already empty, so nothing is added twice.
        if (d->state == Recording) {
            const bool hadBookmarks = !d->recordSessionBookmarks.isEmpty();
            d->addRecordSessionBookmarks();
            if (hadBookmarks)
                session->saveSessionMetadata(this);
        }
        d->lastPosition = 0;
        emit playTimeUpdated(0, session->getEndTimeInUs());
    } else {
        const QList<KyReference<KyDataSource>> sources = d->dataSources;
        // All sources are told to stop before the first wait, so they can wind down side by side
        // instead of one after the other.
        for (const KyReference<KyDataSource>& s : sources)
            s->stop();
        for (const KyReference<KyDataSource>& s : sources)
            s->waitForIdle();
    }
    if (d->recordLimitTimer)
        d->recordLimitTimer->stop();
    d->playTimeTimer->stop();
    d->setState(Idle);
}

// Plays from Idle, Pause or Rewind. The session becomes the current one only when its playback has
// started; on failure the project ends up Idle, even if it was paused before.
bool KyProject::playSession(KySession* session)
{
    if (d->state != Idle && d->state != Pause && d->state != Rewind) {
        logMessage(QStringLiteral("ERROR: (playback) invalid state: ") + stateText(d->state));
        return false;
    }
    // After a playback ran to its end, the same session first goes back to
    // its start; another session plays from its own position.
    if (d->atEnd && d->currentSession && (!session || session == d->currentSession.data())) {
        d->setState(Rewind);
        d->atEnd = false;
        // True means here that the rewind has been accepted, not that playback runs. The state
        // remains Rewind, from which playSession() may be called again, and with atEnd cleared
        // that call starts the playback.
        if (d->currentSession->seekToPosition(this, 0))
            return true;
        logMessage(QStringLiteral("ERROR: failed to start playback"));
        d->setState(Idle);
        return false;
    }
    d->atEnd = false;
    d->dropBacktraceThread();
    emit clearSelection();
    // A null session is treated like a failed start.
    if (!session || !session->startPlayback(this)) {
        logMessage(QStringLiteral("ERROR: failed to start playback"));
        d->setState(Idle);
        return false;
    }
    d->setCurrentSession(session);
    d->setState(Playing);
    d->playTimeTimer->start();
    return true;
}

// Stops the session and seeks to the place where it stopped, so that the views show the paused
// position. Without a current session the state still becomes Pause, but the result is false.
bool KyProject::pause()
{
    if (d->state != Playing) {
        logMessage(QStringLiteral("ERROR: (pause) invalid state: ") + stateText(d->state));
        return false;
    }
    d->playTimeTimer->stop();
    const KyReference<KySession> session = d->currentSession;
    qint64 position = session ? session->stop(this) : 0;
    d->dropBacktraceThread();
    d->setState(Pause);
    emit startSeek();
    if (!session)
        return false;
    // The playback clock starts a little before the play position and may
    // have passed the end: the paused position stays on the session.
    position = qBound<qint64>(0, position, session->getEndTimeInUs());
    // With an end of 5000000 a stop at 5020000 seeks to 5000000, and a stop at -300 seeks to 0.
    // The bounded position is kept as the last one even if this seek fails.
    const bool ok = session->seekToPosition(this, position);
    d->lastPosition = position;
    emit playTimeUpdated(position, session->getEndTimeInUs());
    return ok;
}

bool KyProject::resume()
{
    if (d->state != Pause) {
        logMessage(QStringLiteral("ERROR: (pause) invalid state: ") + stateText(d->state));
        return false;
    }
    const QList<KyReference<KyDataSource>> sources = d->dataSources;
    // pause() has stopped the sources and sought in the session; each source has to finish that
    // work before playback starts it again.
    for (const KyReference<KyDataSource>& s : sources)
        s->waitForIdle();
    return playSession(d->currentSession.data());
}

bool KyProject::seekToPositionForSession(KySession* session, qint64 positionInUs)
{
    if (d->state != Idle && d->state != Pause) {
        logMessage(QStringLiteral("ERROR: (seek) invalid state: ") + stateText(d->state));
        return false;
    }
    if (!session)
        return false;
    // The caller passes a plain pointer, and replacing the current session may release a reference
    // to it; this one keeps the session alive until the method returns.
    const KyReference<KySession> keep(session);
    d->setCurrentSession(session);
    d->dropBacktraceThread();
    emit startSeek();
    const bool ok = session->seekToPosition(this, positionInUs);
    // A failed seek leaves the last position as it was and sends no update, although the session
    // has already become the current one.
    if (ok) {
        d->lastPosition = positionInUs;
        emit playTimeUpdated(positionInUs, session->getEndTimeInUs());
    }
    return ok;
}

void KyProject::resetRecordTimer()
{
    // Starts the recording limit anew; the record clock itself runs on. Without a limit timer, or
    // outside Recording, nothing happens.
    if (d->state == Recording && d->recordLimitTimer)
        d->recordLimitTimer->start();
}

void KyProject::mark(QString marker_id)
{
    const KyReference<KyMarkerDescriptor> marker = d->markerList->getMarker(marker_id);
    // Marks count only while Armed or Recording; an unknown id is dropped without a message.
    if (!marker || (d->state != Armed && d->state != Recording))
        return;
    // Counted before the text is built: prepareSession() sets the counts to 0, so the first
    // bookmark ends in "#1".
    marker->incOccurenceCount();
    if (marker->getDoBookmark()) {
        const QString text = marker->getObjectText() + QStringLiteral(" #") + QString::number(marker->getOccurenceCount());
        // The time is a reading of the record clock, not a position in the session. The bookmark
        // waits in recordSessionBookmarks until breakRecord() or shutdown() passes it on.
        KyReference<KyBookmark> bookmark(new KyBookmark(d->recordTimer->elapsedInUs(), text));
        bookmark->setLocked(true);
        d->recordSessionBookmarks.append(bookmark);
        logMessage(QStringLiteral("Added bookmark to session ") + text);
        // A mark becomes either a bookmark or an entry in the sources' data, not both.
        return;
    }
    // The loop runs over a copy, so a change of the project's list during a call does not disturb
    // it, and the references keep the sources alive.
    const QList<KyReference<KyDataSource>> sources = d->dataSources;
    for (const KyReference<KyDataSource>& s : sources) {
        if (!s->isDisabled())
            s->recordMarker(marker.data());
    }
}

void KyProject::updatePlaytime()
{
    const KyReference<KySession> session = d->currentSession;
    if (d->state == Idle || d->state == Pause || !session)
        return;
    const qint64 end = session->getEndTimeInUs();
    if (d->state == Playing) {
        // The playback clock includes the session's start offset: with a reading of 12000000 and
        // an offset of 10000000 the position is 2000000. Only a position beyond the end finishes
        // the playback; one exactly at the end is still reported.
        const qint64 position = d->playbackTimer->elapsedInUs() - session->getRecordStartTimeOffsetInUs();
        if (position > end)
            d->finishPlayback();
        else
            emit playTimeUpdated(position, end);
        return;
    }
    // The end grows with a running recording, so it is sent along with each position.
    emit playTimeUpdated(d->recordTimer->elapsedInUs() - session->getRecordStartTimeOffsetInUs(), end);
}

void KyProject::startBacktraceUpdate()
{
    if (d->state != Idle && d->state != Pause)
        return;
    // Cleared even if a thread is already running: the next playSession() then plays from the
    // current position instead of rewinding first.
    d->atEnd = false;
    if (d->backtraceThread)
        return;
    // The constructor builds the presenter tree here, in the GUI thread.
    d->backtraceThread = new KyBacktraceDataDispatchThread(this);
    // Connected before start(), so that a thread that ends quickly is not missed. The queued
    // connection runs the slot in the thread d lives in, not in the worker.
    connect(d->backtraceThread, &KyBacktraceDataDispatchThread::finish, d,
            &KyProjectPrivate::onBacktraceTrheadFinish, Qt::QueuedConnection);
    d->backtraceThread->start(QThread::InheritPriority);
}

void KyProject::stopBacktraceThread()
{
    d->dropBacktraceThread();
}

void KyProject::restartScriptEngine()
{
    // Replaces the engine with a fresh one. Pointers obtained earlier from getScriptEngine() must
    // not be used afterwards, since the old engine is deleted here or as soon as its code has
    // returned.
    if (d->scriptEngine->isRunningScript()) {
        // Called from event handling inside the running code: that code is
        // ended, and the engine goes once the stack has left it.
        d->scriptEngine->endRunningScripts();
        d->scriptEngine->deleteWhenUnwound();
    } else {
        delete d->scriptEngine;
    }
    d->scriptEngine = nullptr;
    logMessage(QStringLiteral("Restarting script engine ..."));
    d->scriptEngine = new KyScriptEngine(this);
    // The new engine knows nothing of the project's sources until they are registered with it.
    d->scriptEngine->registerSourceList();
}

void KyProject::setPlaybackSpeedFactor(float factor)
{
    // The clock changes first, so a source that reads it in its notification already sees the new
    // speed.
    d->playbackTimer->setSpeed(factor);
    const QList<KyReference<KySource>> sources = getSourceList();
    for (const KyReference<KySource>& s : sources)
        s->playbackSpeedFactorChanged(factor);
}

void KyProject::setHighlightedText(QString text, Qt::CaseSensitivity case_sensitivity)
{
    const QList<KyReference<KyPresenter>> list = d->presenters;
    for (const KyReference<KyPresenter>& p : list)
        p->setHighlightedText(text, case_sensitivity);
}

void KyProject::setHighlightedText(QString text)
{
    setHighlightedText(text, Qt::CaseInsensitive);
}

void KyProject::clearPresenterViews()
{
    emit clearSelection();
    // Works on a copy, because clearing a presenter may run code that changes the project's list.
    const QList<KyReference<KyPresenter>> list = d->presenters;
    for (const KyReference<KyPresenter>& p : list)
        p->clear();
}

// ===========================================================================
// Markers, engine, QML

KyReference<KyMarkerList> KyProject::getMarkerList() const
{
    return d->markerList;
}

KyScriptEngine* KyProject::getScriptEngine() const
{
    return d->scriptEngine;
}

KyProjectQMLProxy* KyProject::getQMLProxy() const
{
    return d->qmlProxy;
}

bool KyProject::areScriptsAllowed() const
{
    return d->scriptsAllowed;
}

void KyProject::setScriptsAllowed(bool allowed)
{
    if (d->scriptsAllowed == allowed)
        return;
    // Set before anything is stopped, so that code asking areScriptsAllowed() meanwhile gets the
    // new answer.
    d->scriptsAllowed = allowed;
    // Allowing scripts again restarts no timer and rearms no trigger here; prepareSession() rearms
    // the triggers.
    if (allowed)
        return;
    d->scriptEngine->stopActiveTimers();
    // Engaged functions would go on running: the expression triggers let go
    // of them.
    const QList<KyReference<KyTrigger>> triggers = d->triggers;
    for (const KyReference<KyTrigger>& trigger : triggers) {
        // The cast gives null for other kinds of trigger, which stay as they are.
        if (auto* scripted = qobject_cast<KyScriptTrigger*>(trigger.data()))
            scripted->stop();
    }
}
