/*
 * Holds a project's component lists and running state, and reacts to what its components signal.
 * The connect functions wire a component to the slots here; the slots check the state, since a
 * signal may arrive after it has moved on, and then drive the owner: to Armed when the sources are
 * ready, to Idle when playback ends, out of Recording on a trigger or time limit. Removal requests
 * take the component out of its list, announce it and in several cases save the project. Many
 * loops walk a copy of a list, because the calls inside can change the list itself.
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
// KyProjectPrivate

KyProjectPrivate::KyProjectPrivate(KyProject* owner, const QString& name, const QString& directory)
    : owner(owner)
    , projectName(name)
    , directory(directory)
    , recordDirectory(directory)
{
    allSessionsGroup = new KyAllSessionsGroup(owner);
    clonedSessionsGroup = new KyClonedSessionsGroup(owner);
    recordTimer = new KyTimer;
    playbackTimer = new KyPlaybackTimer;
    // A child of the owner, so Qt deletes it with the project.
    playTimeTimer = new QTimer(owner);
}

KyProjectPrivate::~KyProjectPrivate() = default;

// The state is stored before the signal, so slots already read the new one. A slot may change the
// state again, so a caller must not assume that newState still holds on return.
void KyProjectPrivate::setState(KyProject::State newState)
{
    if (newState == state)
        return;
    const KyProject::State previous = state;
    state = newState;
    emit owner->stateChanged(previous, newState);
}

// Null clears the current session. The assignment can release the previous session, so a caller
// that still needs it must hold its own reference.
void KyProjectPrivate::setCurrentSession(KySession* session)
{
    if (currentSession.data() == session)
        return;
    currentSession = session;
    emit owner->currentSessionChanged(session);
    emit qmlProxy->currentSessionChanged();
}

// Resets every trigger, then starts the enabled ones except those that stop a record, which
// startStopRecordTriggers() starts. A trigger may fire inside start() and change the project's
// state; the pass then ends and returns that trigger. Null means the pass ran to its end.
KyReference<KyTrigger> KyProjectPrivate::rearmTriggers()
{
    const KyProject::State expected = state;
    const quint64 stops = triggerStops;
    // The copy keeps the triggers alive and the loop valid if a slot adds or removes one
    // meanwhile.
    const QList<KyReference<KyTrigger>> list = triggers;
    for (const KyReference<KyTrigger>& t : list)
        t->reset();
    for (const KyReference<KyTrigger>& t : list) {
        if (t->isDisabled() || t->getActionID() == KyProject::StopRecord)
            continue;
        t->start();
        // The state alone is not enough: a trigger can start a record that ends at once and leaves
        // the project Armed again. The stop counter has moved on by then, say from 4 to 5, and
        // shows that the triggers were stopped in between.
        if (state != expected || triggerStops != stops)
            return t;
    }
    return nullptr;
}

// The counterpart of rearmTriggers(), for the triggers it skips. Nothing is reset here;
// rearmTriggers() resets these too.
void KyProjectPrivate::startStopRecordTriggers()
{
    const QList<KyReference<KyTrigger>> list = triggers;
    for (const KyReference<KyTrigger>& t : list) {
        if (!t->isDisabled() && t->getActionID() == KyProject::StopRecord)
            t->start();
    }
}

void KyProjectPrivate::stopAllTriggers()
{
    // Counted before the triggers are stopped, so that a rearmTriggers() pass still on the call
    // stack notices and starts no further ones.
    ++triggerStops;
    const QList<KyReference<KyTrigger>> list = triggers;
    for (const KyReference<KyTrigger>& t : list)
        t->stop();
}

void KyProjectPrivate::applyPreTriggerTime()
{
    const QList<KyReference<KyDataSource>> list = dataSources;
    // Widened before the multiplication: 3000000 ms become 3000000000 us, more than a 32-bit int
    // holds.
    for (const KyReference<KyDataSource>& s : list)
        s->setPreTriggerTimeInUs(qint64(preTriggerTimeInMs) * 1000);
}

void KyProjectPrivate::startRecordLimitTimer()
{
    if (!limitRecordTime)
        return;
    // Created on first use and reused afterwards; start() on a timer that is still running begins
    // the full time again, so each call gives the record its whole limit. 60 seconds become 60000
    // ms.
    if (!recordLimitTimer) {
        recordLimitTimer = new QTimer(this);
        recordLimitTimer->setSingleShot(true);
        recordLimitTimer->setTimerType(Qt::PreciseTimer);
        connect(recordLimitTimer, &QTimer::timeout, this, &KyProjectPrivate::onLimitRecordTimeTimeout);
    }
    recordLimitTimer->start(maxRecordingTimeInS * 1000);
}

// Moves the bookmarks set by triggers from the record clock to session time and adds those that
// fall into the session. The positions are changed in place and the list is not emptied, so a
// second run over the same list would shift them twice.
void KyProjectPrivate::addRecordSessionBookmarks()
{
    const KyReference<KySession> session = currentSession;
    if (recordSessionBookmarks.isEmpty() || !session)
        return;
    // Session time 0 is the session's start on the record clock less the
    // kept pre-trigger window, but never before the current record part.
    const qint64 offset = qMax(recordTimerStartOffsetInUs,
                               session->getRecordStartTimeOffsetInUs() - qint64(preTriggerTimeInMs) * 1000);
    // With a session start of 5000000 us, 2000 ms of pre-trigger time and a part offset of 0,
    // offset is 3000000: a bookmark at 4500000 moves to 1500000, one at 2000000 to -1000000 and is
    // left out. With a part offset of 4000000 that value wins. Nothing more is added once the
    // session holds over 100 bookmarks.
    for (const KyReference<KyBookmark>& bookmark : qAsConst(recordSessionBookmarks)) {
        bookmark->setPositionInUs(bookmark->getPositionInUs() - offset);
        if (bookmark->getPositionInUs() >= 0 && session->getBookmarkList().size() <= 100)
            session->addBookmark(bookmark.data());
    }
}

// Idle is set first, so a finish signal that arrives while the session stops is ignored by
// onSourceFinish(). The position ends at the session's end, or at 0 without a session, and atEnd
// is set before playbackFinished() so that its slots see it.
void KyProjectPrivate::finishPlayback()
{
    setState(KyProject::Idle);
    const KyReference<KySession> session = currentSession;
    if (session)
        session->stop(owner);
    stopAllTriggers();
    scriptEngine->endRunningScripts();
    playTimeTimer->stop();
    const qint64 end = session ? session->getEndTimeInUs() : 0;
    lastPosition = end;
    emit owner->playTimeUpdated(end, end);
    atEnd = true;
    emit owner->playbackFinished();
}

void KyProjectPrivate::dropBacktraceThread()
{
    if (!backtraceThread)
        return;
    // The member is cleared and the thread disconnected before the wait, so a finish signal cannot
    // lead back here and delete the thread a second time.
    KyBacktraceDataDispatchThread* thread = backtraceThread;
    backtraceThread = nullptr;
    QObject::disconnect(thread, nullptr, nullptr, nullptr);
    // Waits for the thread without limit, then deletes it.
    thread->stopAndDelete();
}

void KyProjectPrivate::releaseSourcesForClose()
{
    // Every source is told to stop before the first wait, so they wind down side by side. The log
    // files are released only after the waits, when the sources no longer work on them.
    const QList<KyReference<KyDataSource>> sources = dataSources;
    for (const KyReference<KyDataSource>& s : sources)
        s->stop();
    for (const KyReference<KyDataSource>& s : sources)
        s->waitForIdle();
    for (const KyReference<KySession>& session : allSessionsGroup->getSessionList()) {
        for (const KyReference<KyLogDataFile>& file : session->getLogDataFileList()) {
            if (const KyReference<KyDataSource> s = file->getSource())
                s->releaseLogFile(file.data());
        }
    }
}

// The caller passes the state from before the stop, because shutdown() runs before it is tested.
// Only a session that was recorded or played is taken back to position 0; preparing or armed
// projects have nothing to rewind.
void KyProjectPrivate::stopFrom(KyProject::State previous, bool keepScriptRunning)
{
    owner->shutdown(keepScriptRunning);
    const KyReference<KySession> session = currentSession;
    if (session
        && (previous == KyProject::Recording || previous == KyProject::Playing || previous == KyProject::Pause
            || previous == KyProject::Rewind))
        owner->seekToPositionForSession(session.data(), 0);
    if (previous == KyProject::Recording)
        emit owner->newSessionRecorded();
}

// --- wiring ----------------------------------------------------------------

void KyProjectPrivate::connectDataSource(KyDataSource* source, bool enumerate)
{
    // Queued, so the slot runs from the event loop after the source's own code has returned, and
    // in this object's thread even if the source emits from another. The state can change before
    // delivery, which is why these slots test it first.
    connect(source, &KyDataSource::ready, this, &KyProjectPrivate::onSourceReady, Qt::QueuedConnection);
    connect(source, &KyDataSource::abort, this, &KyProjectPrivate::onSourceAbort, Qt::QueuedConnection);
    connect(source, &KyDataSource::finish, this, &KyProjectPrivate::onSourceFinish, Qt::QueuedConnection);
    connect(source, &KySource::endSeek, this, &KyProjectPrivate::onSourceEndSeek, Qt::QueuedConnection);
    connect(source, &KyDataSource::refreshData, this, &KyProjectPrivate::onRefreshSourceData);
    source->setupTriggerActions();
    connect(source, &KySource::createTrigger, this, &KyProjectPrivate::onCreateTrigger);
    // Only this connection and the next are guarded against doubling. Wiring the same source twice
    // would run the other slots twice per signal, so call this once for each source.
    connect(source, &KyComponent::newLogMessage, owner, &KyComponent::newLogMessage, Qt::UniqueConnection);
    connect(source, &KyComponent::deleteComponent, this, &KyProjectPrivate::deleteSource, Qt::UniqueConnection);
    // The numbering walks the project's lists, so the source must already be in dataSources to get
    // its index. Without enumerate the indexes stay as they are until the class is numbered by
    // another call.
    if (enumerate)
        enumerateSourcesOfClass(QString::fromLatin1(source->metaObject()->className()));
}

// A slave source is not wired to the ready, abort, finish and seek slots, so it never holds up a
// state change. Its class is not numbered here either.
void KyProjectPrivate::connectSlaveSource(KySlaveSource* source)
{
    connect(source, &KySource::createTrigger, this, &KyProjectPrivate::onCreateTrigger);
    connect(source, &KyComponent::newLogMessage, owner, &KyComponent::newLogMessage, Qt::UniqueConnection);
    connect(source, &KyComponent::deleteComponent, this, &KyProjectPrivate::deleteSource, Qt::UniqueConnection);
}

// The presenter must already be in the presenters list, or the numbering at the end passes it
// over.
void KyProjectPrivate::connectPresenter(KyPresenter* presenter)
{
    presenter->setupPresenter();
    connect(presenter, &KyComponent::newLogMessage, owner, &KyComponent::newLogMessage, Qt::UniqueConnection);
    connect(presenter, &KyComponent::deleteComponent, this, &KyProjectPrivate::onPresenterDeleted,
            Qt::UniqueConnection);
    enumeratePresentersOfClass(QString::fromLatin1(presenter->metaObject()->className()));
}

void KyProjectPrivate::connectTrigger(KyTrigger* trigger)
{
    connect(trigger, &KyComponent::newLogMessage, owner, &KyComponent::newLogMessage, Qt::UniqueConnection);
    connect(trigger, &KyComponent::deleteComponent, this, &KyProjectPrivate::onTriggerDeleted);
    // Not queued: within one thread the slot runs inside the trigger's own call, so the project
    // may have changed state by the time start() returns. rearmTriggers() relies on checking for
    // that.
    connect(trigger, &KyTrigger::triggered, this, &KyProjectPrivate::onTriggerTriggered);
    enumerateTriggers();
}

void KyProjectPrivate::connectScriptlet(KyScriptletComponent* scriptlet)
{
    connect(scriptlet, &KyComponent::newLogMessage, owner, &KyComponent::newLogMessage, Qt::UniqueConnection);
    connect(scriptlet, &KyComponent::deleteComponent, this, &KyProjectPrivate::onScriptletDeleted);
}

void KyProjectPrivate::connectDBCComponent(KyDBCComponent* dbc)
{
    connect(dbc, &KyComponent::newLogMessage, owner, &KyComponent::newLogMessage, Qt::UniqueConnection);
    connect(dbc, &KyComponent::deleteComponent, this, &KyProjectPrivate::onDBCComponentDeleted);
}

// Call once for each session: Qt cannot apply UniqueConnection to lambdas, so a second call would
// make every name change rename the directory twice.
void KyProjectPrivate::connectSession(KySession* session)
{
    session->setup();
    connect(session, &KyComponent::newLogMessage, owner, &KyComponent::newLogMessage, Qt::UniqueConnection);
    connect(session, &KyComponent::deleteComponent, this, &KyProjectPrivate::onSessionDeleted, Qt::UniqueConnection);
    KyProject* project = owner;
    // Renaming a session renames its directory; the connections go with the
    // session.
    connect(session, &KySession::displayNameChanged, session,
            [session, project]() { session->renameSessionSubDirectory(project); });
    connect(session, &KySession::shortNameChanged, session,
            [session, project]() { session->renameSessionSubDirectory(project); });
}

void KyProjectPrivate::connectSessionGroup(KySessionGroup* group)
{
    connect(group, &KyComponent::newLogMessage, owner, &KyComponent::newLogMessage, Qt::UniqueConnection);
    connect(group, &KyComponent::deleteComponent, this, &KyProjectPrivate::onSessionGroupDeleted,
            Qt::UniqueConnection);
    connect(group, &KySessionGroup::parentGroupChanged, this, &KyProjectPrivate::onSessionGroupParentChanged,
            Qt::UniqueConnection);
}

// Matches the exact class name, so a subclass is numbered on its own. Three sources of a class get
// 0, 1 and 2; when two of them leave, the next call gives the last one -1.
void KyProjectPrivate::enumerateSourcesOfClass(const QString& className)
{
    QList<KySource*> matches;
    appendMembersOfClass(dataSources, className, matches);
    appendMembersOfClass(slaveSources, className, matches);
    setDisplayIndexes(matches);
}

void KyProjectPrivate::enumeratePresentersOfClass(const QString& className)
{
    QList<KyPresenter*> matches;
    appendMembersOfClass(presenters, className, matches);
    setDisplayIndexes(matches);
}

// Unlike sources and presenters, triggers are numbered across their classes by list position, and
// a single one gets 0, not -1.
void KyProjectPrivate::enumerateTriggers()
{
    for (int i = 0; i < triggers.size(); ++i)
        triggers.at(i)->setDisplayIndex(i);
}

// --- slots -------------------------------------------------------------------

void KyProjectPrivate::onSourceReady()
{
    // A ready signal that was still queued when preparing ended must not arm the project.
    if (state != KyProject::Preparing)
        return;
    // Each ready signal checks all sources, and the one that finds none missing arms the project.
    // Disabled sources are not waited for.
    for (const KyReference<KyDataSource>& s : qAsConst(dataSources)) {
        if (!s->isDisabled() && !s->isReady())
            return;
    }
    setState(KyProject::Armed);
}

void KyProjectPrivate::onSourceAbort()
{
    auto* source = qobject_cast<KyDataSource*>(sender());
    // A disabled source cannot abort preparing or recording, but while playing its abort counts
    // like any other.
    if (state != KyProject::Playing && source && source->isDisabled())
        return;
    auto* component = qobject_cast<KyComponent*>(sender());
    owner->logMessage(QStringLiteral("Aborting ...") + (component ? component->getObjectText() : QString()));
    stopFrom(state, false);
}

void KyProjectPrivate::onSourceFinish()
{
    if (state != KyProject::Playing)
        return;
    // The last enabled source to become idle ends playback. finishPlayback() leaves Playing, so
    // later finish signals drop out at the state test above.
    for (const KyReference<KyDataSource>& s : qAsConst(dataSources)) {
        if (!s->isDisabled() && !s->isIdle())
            return;
    }
    finishPlayback();
}

void KyProjectPrivate::onSourceEndSeek()
{
    if (state != KyProject::Idle && state != KyProject::Pause && state != KyProject::Rewind)
        return;
    dropBacktraceThread();
    // Disabled sources count here too, unlike in onSourceReady() and onSourceFinish(): the seek is
    // done only when every data source is idle.
    for (const KyReference<KyDataSource>& s : qAsConst(dataSources)) {
        if (!s->isIdle())
            return;
    }
    emit owner->seekDone();
    // Read after seekDone(), whose slots may have changed it. In Rewind the seek was the way back
    // to the start, so playing follows; otherwise the presenters get their data for the new
    // position.
    if (state == KyProject::Rewind)
        owner->playSession(currentSession.data());
    else
        owner->startBacktraceUpdate();
}

void KyProjectPrivate::onBacktraceTrheadFinish()
{
    dropBacktraceThread();
}

void KyProjectPrivate::onTriggerTriggered(int action_id)
{
    auto* trigger = qobject_cast<KyTrigger*>(sender());
    const QString reason = trigger ? trigger->getTriggerReason() : QString();
    switch (action_id) {
    case KyProject::StartRecord:
        // Of several start triggers that fire together only the first finds the project Armed; the
        // others are ignored and leave no reason text.
        if (state != KyProject::Armed)
            return;
        recordStartStopReason += QStringLiteral("Record started by a trigger\n") + reason + QLatin1Char('\n');
        owner->startRecord(QString(), QString());
        return;
    case KyProject::StopRecord:
        if (state != KyProject::Recording)
            return;
        // The reason is added before the record ends, so that it is in place while the record is
        // being closed.
        recordStartStopReason += QStringLiteral("Record stopped by a trigger\n") + reason + QLatin1Char('\n');
        stopOrRearm(*this);
        return;
    case KyProject::LogEvent:
        if (trigger)
            owner->mark(trigger->getMarkerID());
        return;
    case KyProject::SetBookmark: {
        QString text;
        if (trigger) {
            // The nickname wins over the object text; a comment follows on its own line, as in
            // "Overload" and below it "Motor 2".
            text = trigger->getNickName().isEmpty() ? trigger->getObjectText() : trigger->getNickName();
            if (!trigger->getCommentText().isEmpty())
                text += QLatin1Char('\n') + trigger->getCommentText();
        }
        // The position is on the record clock, as the session's time line is not applied yet;
        // addRecordSessionBookmarks() converts it later.
        KyReference<KyBookmark> bookmark(new KyBookmark(recordTimer->elapsedInUs(), text));
        bookmark->setLocked(true);
        recordSessionBookmarks.append(bookmark);
        return;
    }
    default:
        owner->logMessage(QStringLiteral("ERROR: Invalid trigger action ID: %1").arg(action_id));
        return;
    }
}

void KyProjectPrivate::onRefreshSourceData()
{
    const KyReference<KySession> session = currentSession;
    if (!session)
        return;
    if (state != KyProject::Idle && state != KyProject::Pause) {
        owner->logMessage(QStringLiteral("ERROR: (seek-refresh) invalid state: ") + stateText(state));
        return;
    }
    // The running update must end before the sources move. startSeek() comes before the seek, and
    // seekDone() follows from onSourceEndSeek() once the sources are idle. With a play position of
    // 12 s and a start offset of 2 s the seek goes to 10 s.
    dropBacktraceThread();
    emit owner->startSeek();
    // The play position counts from the uncropped start; the seek takes a
    // position on the session's (cropped) time line.
    session->seekToPosition(owner, session->getPlayPositionInUs() - session->getStartTimeOffsetInUs());
}

void KyProjectPrivate::onCreateTrigger(KySource* source, QString trigger_name)
{
    KyTrigger* trigger = KyTriggerFactory::instance()->create(owner, source, trigger_name);
    // The factory may return null, and then no trigger is added.
    if (trigger)
        owner->addTrigger(trigger);
}

void KyProjectPrivate::onTriggerDeleted(KyComponent* component)
{
    removeDeletedComponent(*this, triggers, component);
}

void KyProjectPrivate::onScriptletDeleted(KyComponent* component)
{
    removeDeletedComponent(*this, scriptlets, component);
}

void KyProjectPrivate::onDBCComponentDeleted(KyComponent* component)
{
    removeDeletedComponent(*this, dbcComponents, component);
}

void KyProjectPrivate::onSessionGroupDeleted(KyComponent* component)
{
    auto* group = qobject_cast<KySessionGroup*>(component);
    if (!group)
        return;
    // Keeps the group alive after it leaves the list, as its name is still needed to number the
    // remaining ones. For a nested group the removal from the top-level list finds nothing.
    const KyReference<KySessionGroup> keep(group);
    removeFirst(topLevelSessionGroups, group);
    emit owner->componentRemoved(group);
    owner->enumerateSessionGroups(group->getName());
    owner->saveProject();
}

// A null group on either side stands for the top level. The index counts after the removal: moving
// A in A, B, C to index 1 first leaves B, C and then gives B, A, C. An index below 0 or past the
// last entry appends.
void KyProjectPrivate::onSessionGroupParentChanged(KySessionGroup* from_parent_group, KySessionGroup* to_group,
                                                   int index)
{
    auto* group = qobject_cast<KySessionGroup*>(sender());
    if (!group)
        return;
    // The top-level list may hold the last reference until the group is
    // filed again.
    const KyReference<KySessionGroup> keep(group);
    if (!from_parent_group)
        removeFirst(topLevelSessionGroups, group);
    if (!to_group) {
        if (index >= 0 && index < topLevelSessionGroups.size())
            topLevelSessionGroups.insert(index, keep);
        else
            topLevelSessionGroups.append(keep);
    }
    owner->saveProject();
}

// --- removal -------------------------------------------------------------------

bool KyProjectPrivate::sourceHasLogFiles(KyDataSource* source) const
{
    // Sources fed by this one are searched first, down the whole chain, because log files of a fed
    // source count as well. The recursion ends only if no source is, through others, its own
    // parent.
    for (const KyReference<KyDataSource>& fed : dataSources) {
        if (fed.data() != source && fed->getParentSource().data() == source && sourceHasLogFiles(fed.data()))
            return true;
    }
    const QList<KyReference<KySession>> sessions = allSessionsGroup->getSessionList();
    for (const KyReference<KySession>& session : sessions) {
        if (session->hasSource(source))
            return true;
    }
    return false;
}

void KyProjectPrivate::removeSlaveSourcesOf(KySource* source)
{
    const QList<KyReference<KySlaveSource>> list = slaveSources;
    for (const KyReference<KySlaveSource>& slave : list) {
        // The list is walked as a copy, so each entry is checked again: the recursion or a slot on
        // componentRemoved() may already have taken it out.
        if (slave.data() == source || slave->getParentSource().data() != source
            || !containsObject(slaveSources, slave.data()))
            continue;
        // Depth first, so a slave is announced as removed after the slaves that hang on it.
        removeSlaveSourcesOf(slave.data());
        removeFirst(slaveSources, slave.data());
        slave->disconnect(this);
        emit owner->componentRemoved(slave.data());
    }
}

// Removes the children before their parent, each with its own subtree. The reference keeps the
// presenter alive after the list lets go of it.
void KyProjectPrivate::removePresenterTree(KyPresenter* presenter)
{
    const KyReference<KyPresenter> keep(presenter);
    const QList<KyReference<KyPresenter>> list = presenters;
    for (const KyReference<KyPresenter>& child : list) {
        if (child.data() != presenter && child->getParentPresenter() == presenter
            && containsObject(presenters, child.data()))
            removePresenterTree(child.data());
    }
    // Announced while still in the list, so slots can find the presenter there; slave sources are
    // announced after leaving theirs.
    emit owner->componentRemoved(presenter);
    removeFirst(presenters, presenter);
    presenter->disconnect(this);
}

void KyProjectPrivate::forgetCurrentSession(KySession* session)
{
    if (session && currentSession.data() == session)
        setCurrentSession(nullptr);
}

void KyProjectPrivate::removeSessionDirectory(const QString& subDirectory)
{
    // The name comes from the project file and the directory may have been
    // replaced on disk (e.g. by a link): nothing is deleted unless it lies
    // inside the record directory.
    const QString base = recordDirectory;
    // Cleaning resolves ".." parts before the test, so the path compared is the one that would be
    // deleted. Base "/rec" and "a/run1" give "/rec/a/run1".
    const QString directoryPath = QDir::cleanPath(base + QLatin1Char('/') + subDirectory);
    if (!KySessionPaths::isSafeSubDirectory(subDirectory) || !KySessionPaths::isInside(base, directoryPath)) {
        owner->logMessage(QStringLiteral("ERROR: Failed to remove session directory: ") + subDirectory
                          + QStringLiteral(" (not inside the record directory ") + base + QStringLiteral(")"));
        return;
    }
    // Another session still living there keeps the directory and its files.
    const QString canonical = QFileInfo(directoryPath).canonicalFilePath();
    // Canonical paths are compared so that two spellings of one directory, or a link to it, count
    // as the same. The canonical path is empty when the directory does not exist, and then no
    // session can match.
    for (const KyReference<KySession>& other : allSessionsGroup->getSessionList()) {
        const QString otherSub = other->getSessionSubDirectory();
        if (!canonical.isEmpty() && !otherSub.isEmpty()
            && QFileInfo(base + QLatin1Char('/') + otherSub).canonicalFilePath() == canonical) {
            owner->logMessage(QStringLiteral("ERROR: Failed to remove session directory: ") + subDirectory
                              + QStringLiteral(" (still the directory of session ") + other->getObjectText()
                              + QStringLiteral(")"));
            return;
        }
    }
    const QString metadataPath = directoryPath + QStringLiteral("/Pelkora.session");
    const QFileInfo metadata(metadataPath);
    // exists() follows links and is false for one whose target is gone, so isSymLink() is needed
    // to remove such a link too.
    if (metadata.exists() || metadata.isSymLink()) {
        if (!KySessionPaths::isInside(base, metadataPath) || !QFile::remove(metadataPath))
            owner->logMessage(QStringLiteral("ERROR: Failed to remove Pelkora.session"));
    }
    // The backup's removal is not checked: a backup that stays keeps the
    // directory, whose removal is checked.
    const QString backupPath = metadataPath + QStringLiteral(".backup");
    if (KySessionPaths::isInside(base, backupPath))
        QFile::remove(backupPath);

    const QFileInfo directory(directoryPath);
    if (!directory.exists() && !directory.isSymLink())
        return; // nothing left to delete
    // rmdir() removes only an empty directory, so a file the project did not put there keeps the
    // directory and leads to the log line.
    if (!QDir().rmdir(directoryPath)) {
        owner->logMessage(QStringLiteral("ERROR: Failed to remove session directory: ") + subDirectory);
        return;
    }
    // Empty parents below the record directory go too (never the record
    // directory itself or anything above it).
    QString parent = QFileInfo(directoryPath).path();
    // Ends at the first parent that still holds something, since rmdir() fails there, or on
    // reaching the record directory. After "/rec/a/run1" an empty "/rec/a" goes and "/rec" stays.
    while (KySessionPaths::isInside(base, parent) && QDir().rmdir(parent))
        parent = QFileInfo(parent).path();
}

void KyProjectPrivate::deleteSource(KyComponent* component)
{
    if (state != KyProject::Idle)
        return;
    auto* source = qobject_cast<KySource*>(component);
    if (!source)
        return;
    auto* dataSource = qobject_cast<KyDataSource*>(source);
    auto* slave = qobject_cast<KySlaveSource*>(source);
    // A source that already left the project (or never joined it).
    if (!(dataSource && containsObject(dataSources, dataSource)) && !(slave && containsObject(slaveSources, slave)))
        return;
    // Keeps the source alive through the question and the removal, when the project's lists may
    // drop their references.
    const KyReference<KySource> keep(source);
    if (dataSource && sourceHasLogFiles(dataSource)
        && !KyDialogProvider::current()->askYesNo(
            KySystemUtil::getApplicationTopLevelWindow(nullptr), QStringLiteral("Warning"),
            QStringLiteral("There are log files referenced by this source, theywill be permanently deleted with "
                           "this operation.Are you sure?")))
        return;
    // The slaves go before their source, so none is left in the project with a parent that has
    // already gone.
    removeSlaveSourcesOf(source);
    if (slave && removeFirst(slaveSources, slave)) {
        slave->disconnect(this);
        emit owner->componentRemoved(slave);
    }
    if (dataSource)
        owner->removeDataSource(dataSource);
    owner->saveProject();
    // Runs after the removal, so scripts are given the list without the source.
    scriptEngine->registerSourceList();
}

void KyProjectPrivate::onPresenterDeleted(KyComponent* component)
{
    auto* presenter = qobject_cast<KyPresenter*>(component);
    if (!presenter || !containsObject(presenters, presenter))
        return;
    const KyReference<KyPresenter> keep(presenter);
    // The update is stopped before presenters leave the project and started again at the end for
    // those that remain.
    dropBacktraceThread();
    // Children may be of other classes: every class that lost a member is
    // numbered again.
    const QList<KyReference<KyPresenter>> before = presenters;
    // The copy in before still holds the removed presenters, so their class names can be read
    // after the tree is gone.
    removePresenterTree(presenter);
    QStringList classes;
    for (const KyReference<KyPresenter>& p : before) {
        const QString className = QString::fromLatin1(p->metaObject()->className());
        if (!containsObject(presenters, p.data()) && !classes.contains(className))
            classes.append(className);
    }
    for (const QString& className : qAsConst(classes))
        enumeratePresentersOfClass(className);
    owner->saveProject();
    owner->startBacktraceUpdate();
}

void KyProjectPrivate::onSessionDeleted(KyComponent* component)
{
    if (state != KyProject::Idle)
        return;
    auto* session = qobject_cast<KySession*>(component);
    if (!session || !containsObject(allSessionsGroup->getSessionList(), session))
        return;
    const KyReference<KySession> keep(session);
    // An empty session goes without a question.
    if (session->count() > 0
        && !KyDialogProvider::current()->askYesNo(
            KySystemUtil::getApplicationTopLevelWindow(nullptr), QStringLiteral("Warning"),
            QStringLiteral("All data for session will be permanently removed.This operation can't be undone. Are "
                           "you sure?")))
        return;

    // Sources that read one of the session's files (replays) go first.
    const QList<KyReference<KyLogDataFile>> files = session->getLogDataFileList();
    for (const KyReference<KyLogDataFile>& file : files) {
        const QList<KyReference<KyDataSource>> sources = dataSources;
        for (const KyReference<KyDataSource>& s : sources) {
            // Checked again for each source, because removing one may take others with it.
            if (containsObject(dataSources, s.data()) && s->hasReferenceTo(file.data()))
                owner->removeDataSource(s.data());
        }
    }

    // Read before the session is taken apart; it is needed at the very end for the directory.
    const QString subDirectory = session->getSessionSubDirectory();
    // A file that cannot be deleted says so in the project's log.
    const QList<KyReference<KyLogDataFile>> remaining = session->getLogDataFileList();
    for (const KyReference<KyLogDataFile>& file : remaining)
        connect(file.data(), &KyComponent::newLogMessage, owner, &KyComponent::newLogMessage, Qt::UniqueConnection);
    session->removeAllLogFiles();
    // Removing the log files can already have taken the session out of the group; it is removed
    // and announced here only if it is still there.
    if (containsObject(allSessionsGroup->getSessionList(), session)) {
        allSessionsGroup->removeSession(session);
        emit owner->componentRemoved(session);
    }
    forgetCurrentSession(session);
    // Saved before the directory is deleted, so the project file no longer lists the session by
    // then.
    owner->saveProject();
    if (session->isCloned() && clonedSessionsGroup->getItemCount() == 0)
        emit owner->componentRemoved(clonedSessionsGroup.data());
    session->disconnect(this);
    // An empty name would resolve to the record directory itself.
    if (!subDirectory.isEmpty())
        removeSessionDirectory(subDirectory);
}

void KyProjectPrivate::onMarkersConfiguration()
{
    KyMarkersDialog dialog(owner, KySystemUtil::getApplicationTopLevelWindow(nullptr));
    dialog.exec();
}

void KyProjectPrivate::onLimitRecordTimeTimeout()
{
    if (state != KyProject::Recording)
        return;
    recordStartStopReason += QStringLiteral("Record stopped, maximum record time reached (")
        + QString::number(maxRecordingTimeInS) + QStringLiteral(" seconds)\n");
    // Without splitting, the limit ends the record like a stop trigger does: back to Armed with
    // triggers re-armed, or stopped.
    if (!continueRecordInANewSession) {
        owner->logMessage(QStringLiteral("Maximum recording time reached ... "));
        stopOrRearm(*this);
        return;
    }
    // The message appears only if the split succeeded. The limit timer is single-shot, so the new
    // session is limited only once startRecordLimitTimer() runs again.
    if (owner->breakRecord(true))
        owner->logMessage(QStringLiteral("Maximum recording time reached, splitting into a new session ... "));
}

void KyProjectPrivate::onStoredValuesSaveTimeout()
{
    // Nothing is written while no stored value has changed since the last save from here.
    if (!storedValuesChanged)
        return;
    qCDebug(kyLib) << " -- Saving project";
    owner->saveProject();
    storedValuesChanged = false;
}
