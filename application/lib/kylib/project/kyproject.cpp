#include "kyproject.h"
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

namespace {

QString stateText(KyProject::State state)
{
    return QString::number(int(state));
}

// Removes the first entry holding object; true when one was found.
template <class T, class U>
bool removeFirst(QList<KyReference<T>>& list, const U* object)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).data() == object) {
            list.removeAt(i);
            return true;
        }
    }
    return false;
}

template <class T, class U>
bool containsObject(const QList<KyReference<T>>& list, const U* object)
{
    for (const KyReference<T>& item : list) {
        if (item.data() == object)
            return true;
    }
    return false;
}

// Appends to out the members of list whose class is className.
template <class T, class U>
void appendMembersOfClass(const QList<KyReference<T>>& list, const QString& className, QList<U*>& out)
{
    for (const KyReference<T>& item : list) {
        if (QLatin1String(item->metaObject()->className()) == className)
            out.append(item.data());
    }
}

// Display indexes: -1 for a single member, else 0, 1, 2 ...
template <class T>
void setDisplayIndexes(const QList<T*>& members)
{
    if (members.size() == 1) {
        members.first()->setDisplayIndex(-1);
        return;
    }
    for (int i = 0; i < members.size(); ++i)
        members.at(i)->setDisplayIndex(i);
}

// A component asked for its own removal: only while the project is idle it
// leaves list (kept alive until announced) and componentRemoved is emitted.
template <class T>
void removeDeletedComponent(KyProjectPrivate& p, QList<KyReference<T>>& list, KyComponent* component)
{
    if (p.state != KyProject::Idle)
        return;
    const KyReference<KyComponent> keep(component);
    if (removeFirst(list, component))
        emit p.owner->componentRemoved(component);
}

// Ends the running record: back to Armed with the triggers re-armed when
// the project returns there after a trigger, else stopped.
void stopOrRearm(KyProjectPrivate& p)
{
    if (p.returnToArmedAfterTrigger) {
        p.owner->breakRecord(false);
        p.rearmTriggers();
    } else {
        p.owner->stop(false);
    }
}

// Appends list whole, then the gathering of each member's sub-groups.
void gatherSessionGroups(const QList<KyReference<KySessionGroup>>& list, QList<KySessionGroup*>& out)
{
    for (const KyReference<KySessionGroup>& group : list)
        out.append(group.data());
    for (const KyReference<KySessionGroup>& group : list)
        gatherSessionGroups(group->getSubGroupList(), out);
}

} // namespace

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
    playTimeTimer = new QTimer(owner);
}

KyProjectPrivate::~KyProjectPrivate() = default;

void KyProjectPrivate::setState(KyProject::State newState)
{
    if (newState == state)
        return;
    const KyProject::State previous = state;
    state = newState;
    emit owner->stateChanged(previous, newState);
}

void KyProjectPrivate::setCurrentSession(KySession* session)
{
    if (currentSession.data() == session)
        return;
    currentSession = session;
    emit owner->currentSessionChanged(session);
    emit qmlProxy->currentSessionChanged();
}

void KyProjectPrivate::rearmTriggers()
{
    const QList<KyReference<KyTrigger>> list = triggers;
    for (const KyReference<KyTrigger>& t : list)
        t->reset();
    for (const KyReference<KyTrigger>& t : list) {
        if (!t->isDisabled() && t->getActionID() != KyProject::StopRecord)
            t->start();
    }
}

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
    const QList<KyReference<KyTrigger>> list = triggers;
    for (const KyReference<KyTrigger>& t : list)
        t->stop();
}

void KyProjectPrivate::applyPreTriggerTime()
{
    const QList<KyReference<KyDataSource>> list = dataSources;
    for (const KyReference<KyDataSource>& s : list)
        s->setPreTriggerTimeInUs(qint64(preTriggerTimeInMs) * 1000);
}

void KyProjectPrivate::startRecordLimitTimer()
{
    if (!limitRecordTime)
        return;
    if (!recordLimitTimer) {
        recordLimitTimer = new QTimer(this);
        recordLimitTimer->setSingleShot(true);
        recordLimitTimer->setTimerType(Qt::PreciseTimer);
        connect(recordLimitTimer, &QTimer::timeout, this, &KyProjectPrivate::onLimitRecordTimeTimeout);
    }
    recordLimitTimer->start(maxRecordingTimeInS * 1000);
}

void KyProjectPrivate::addRecordSessionBookmarks()
{
    const KyReference<KySession> session = currentSession;
    if (recordSessionBookmarks.isEmpty() || !session)
        return;
    // Session time 0 is the session's start on the record clock less the
    // kept pre-trigger window, but never before the current record part.
    const qint64 offset = qMax(recordTimerStartOffsetInUs,
                               session->getRecordStartTimeOffsetInUs() - qint64(preTriggerTimeInMs) * 1000);
    for (const KyReference<KyBookmark>& bookmark : qAsConst(recordSessionBookmarks)) {
        bookmark->setPositionInUs(bookmark->getPositionInUs() - offset);
        if (bookmark->getPositionInUs() >= 0 && session->getBookmarkList().size() <= 100)
            session->addBookmark(bookmark.data());
    }
}

void KyProjectPrivate::finishPlayback()
{
    setState(KyProject::Idle);
    const KyReference<KySession> session = currentSession;
    if (session)
        session->stop(owner);
    stopAllTriggers();
    scriptEngine->abortEvaluation();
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
    KyBacktraceDataDispatchThread* thread = backtraceThread;
    backtraceThread = nullptr;
    QObject::disconnect(thread, nullptr, nullptr, nullptr);
    // Waits for the thread without limit, then deletes it.
    thread->stopAndDelete();
}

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

void KyProjectPrivate::connectDataSource(KyDataSource* source)
{
    connect(source, &KyDataSource::ready, this, &KyProjectPrivate::onSourceReady, Qt::QueuedConnection);
    connect(source, &KyDataSource::abort, this, &KyProjectPrivate::onSourceAbort, Qt::QueuedConnection);
    connect(source, &KyDataSource::finish, this, &KyProjectPrivate::onSourceFinish, Qt::QueuedConnection);
    connect(source, &KySource::endSeek, this, &KyProjectPrivate::onSourceEndSeek, Qt::QueuedConnection);
    connect(source, &KyDataSource::refreshData, this, &KyProjectPrivate::onRefreshSourceData);
    source->setupTriggerActions();
    connect(source, &KySource::createTrigger, this, &KyProjectPrivate::onCreateTrigger);
    connect(source, &KyComponent::newLogMessage, owner, &KyComponent::newLogMessage, Qt::UniqueConnection);
    connect(source, &KyComponent::deleteComponent, this, &KyProjectPrivate::deleteSource, Qt::UniqueConnection);
    enumerateSourcesOfClass(QString::fromLatin1(source->metaObject()->className()));
}

void KyProjectPrivate::connectSlaveSource(KySlaveSource* source)
{
    connect(source, &KySource::createTrigger, this, &KyProjectPrivate::onCreateTrigger);
    connect(source, &KyComponent::newLogMessage, owner, &KyComponent::newLogMessage, Qt::UniqueConnection);
    connect(source, &KyComponent::deleteComponent, this, &KyProjectPrivate::deleteSource, Qt::UniqueConnection);
}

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

void KyProjectPrivate::enumerateTriggers()
{
    for (int i = 0; i < triggers.size(); ++i)
        triggers.at(i)->setDisplayIndex(i);
}

// --- slots -------------------------------------------------------------------

void KyProjectPrivate::onSourceReady()
{
    if (state != KyProject::Preparing)
        return;
    for (const KyReference<KyDataSource>& s : qAsConst(dataSources)) {
        if (!s->isDisabled() && !s->isReady())
            return;
    }
    setState(KyProject::Armed);
}

void KyProjectPrivate::onSourceAbort()
{
    auto* source = qobject_cast<KyDataSource*>(sender());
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
    for (const KyReference<KyDataSource>& s : qAsConst(dataSources)) {
        if (!s->isIdle())
            return;
    }
    emit owner->seekDone();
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
        if (state != KyProject::Armed)
            return;
        recordStartStopReason += QStringLiteral("Record started by a trigger\n") + reason + QLatin1Char('\n');
        owner->startRecord(QString(), QString());
        return;
    case KyProject::StopRecord:
        if (state != KyProject::Recording)
            return;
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
            text = trigger->getNickName().isEmpty() ? trigger->getObjectText() : trigger->getNickName();
            if (!trigger->getCommentText().isEmpty())
                text += QLatin1Char('\n') + trigger->getCommentText();
        }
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
    dropBacktraceThread();
    emit owner->startSeek();
    // The play position counts from the uncropped start; the seek takes a
    // position on the session's (cropped) time line.
    session->seekToPosition(owner, session->getPlayPositionInUs() - session->getStartTimeOffsetInUs());
}

void KyProjectPrivate::onCreateTrigger(KySource* source, QString trigger_name)
{
    KyTrigger* trigger = KyTriggerFactory::instance()->create(owner, source, trigger_name);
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
    const KyReference<KySessionGroup> keep(group);
    removeFirst(topLevelSessionGroups, group);
    emit owner->componentRemoved(group);
    owner->enumerateSessionGroups(group->getName());
    owner->saveProject();
}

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
        if (slave.data() == source || slave->getParentSource().data() != source
            || !containsObject(slaveSources, slave.data()))
            continue;
        removeSlaveSourcesOf(slave.data());
        removeFirst(slaveSources, slave.data());
        slave->disconnect(this);
        emit owner->componentRemoved(slave.data());
    }
}

void KyProjectPrivate::removePresenterTree(KyPresenter* presenter)
{
    const KyReference<KyPresenter> keep(presenter);
    const QList<KyReference<KyPresenter>> list = presenters;
    for (const KyReference<KyPresenter>& child : list) {
        if (child.data() != presenter && child->getParentPresenter() == presenter
            && containsObject(presenters, child.data()))
            removePresenterTree(child.data());
    }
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
    const QString directoryPath = QDir::cleanPath(base + QLatin1Char('/') + subDirectory);
    if (!KySessionPaths::isSafeSubDirectory(subDirectory) || !KySessionPaths::isInside(base, directoryPath)) {
        owner->logMessage(QStringLiteral("ERROR: Failed to remove session directory: ") + subDirectory
                          + QStringLiteral(" (not inside the record directory ") + base + QStringLiteral(")"));
        return;
    }
    const QString metadataPath = directoryPath + QStringLiteral("/Pelkora.session");
    const QFileInfo metadata(metadataPath);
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
    if (!QDir().rmdir(directoryPath)) {
        owner->logMessage(QStringLiteral("ERROR: Failed to remove session directory: ") + subDirectory);
        return;
    }
    // Empty parents below the record directory go too (never the record
    // directory itself or anything above it).
    QString parent = QFileInfo(directoryPath).path();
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
    const KyReference<KySource> keep(source);
    if (dataSource && sourceHasLogFiles(dataSource)
        && !KyDialogProvider::current()->askYesNo(
            KySystemUtil::getApplicationTopLevelWindow(nullptr), QStringLiteral("Warning"),
            QStringLiteral("There are log files referenced by this source, theywill be permanently deleted with "
                           "this operation.Are you sure?")))
        return;
    removeSlaveSourcesOf(source);
    if (slave && removeFirst(slaveSources, slave)) {
        slave->disconnect(this);
        emit owner->componentRemoved(slave);
    }
    if (dataSource)
        owner->removeDataSource(dataSource);
    owner->saveProject();
    scriptEngine->registerSourceList();
}

void KyProjectPrivate::onPresenterDeleted(KyComponent* component)
{
    auto* presenter = qobject_cast<KyPresenter*>(component);
    if (!presenter || !containsObject(presenters, presenter))
        return;
    const KyReference<KyPresenter> keep(presenter);
    dropBacktraceThread();
    // Children may be of other classes: every class that lost a member is
    // numbered again.
    const QList<KyReference<KyPresenter>> before = presenters;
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
            if (containsObject(dataSources, s.data()) && s->hasReferenceTo(file.data()))
                owner->removeDataSource(s.data());
        }
    }

    const QString subDirectory = session->getSessionSubDirectory();
    // A file that cannot be deleted says so in the project's log.
    const QList<KyReference<KyLogDataFile>> remaining = session->getLogDataFileList();
    for (const KyReference<KyLogDataFile>& file : remaining)
        connect(file.data(), &KyComponent::newLogMessage, owner, &KyComponent::newLogMessage, Qt::UniqueConnection);
    session->removeAllLogFiles();
    if (containsObject(allSessionsGroup->getSessionList(), session)) {
        allSessionsGroup->removeSession(session);
        emit owner->componentRemoved(session);
    }
    forgetCurrentSession(session);
    owner->saveProject();
    if (session->isCloned() && clonedSessionsGroup->getItemCount() == 0)
        emit owner->componentRemoved(clonedSessionsGroup.data());
    session->disconnect(this);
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
    if (!continueRecordInANewSession) {
        owner->logMessage(QStringLiteral("Maximum recording time reached ... "));
        stopOrRearm(*this);
        return;
    }
    if (owner->breakRecord(true))
        owner->logMessage(QStringLiteral("Maximum recording time reached, splitting into a new session ... "));
}

void KyProjectPrivate::onStoredValuesSaveTimeout()
{
    if (!storedValuesChanged)
        return;
    qDebug() << " -- Saving project";
    owner->saveProject();
    storedValuesChanged = false;
}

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
    addProperty(new P(this, P::SpinBox, QStringLiteral("maxRecordingTimeInS"),
                      QStringLiteral("Maximum record time (s)"), 5, 65535, 1));
    addProperty(new P(this, P::CheckBox, QStringLiteral("continueRecordInANewSession"),
                      QStringLiteral("Continue in a new session"), 0, 100, 1));
    addProperty(new P(this, P::Label, QStringLiteral("projectDirectory"), QStringLiteral("Directory"), 0, 100, 1));
    addProperty(new P(this, P::CheckBox, QStringLiteral("molvaneSessionLayout"),
                      QStringLiteral("Molvane session layout"), 0, 100, 1));
    addProperty(new P(this, P::TextEdit, QStringLiteral("commentText"), QStringLiteral("Comment"), 0, 100, 1));

    connect(d->playTimeTimer, &QTimer::timeout, this, &KyProject::updatePlaytime);
    d->playTimeTimer->setInterval(100);
    d->playTimeTimer->setTimerType(Qt::PreciseTimer);

    d->markersAction = new QAction(QStringLiteral("Markers configuration"), this);
    connect(d->markersAction, &QAction::triggered, d, &KyProjectPrivate::onMarkersConfiguration);
    d->uploadAction = new QAction(QStringLiteral("Upload to VANTA"), this);
    connect(d->uploadAction, &QAction::triggered, this, &KyProject::uploadToVANTA);

    d->markerList = new KyMarkerList;
    d->allSessionsGroup->setObjectID(KyAllSessionsGroup::FixedObjectID);
    d->clonedSessionsGroup->setObjectID(KyClonedSessionsGroup::FixedObjectID);
}

KyProject::~KyProject()
{
    qDebug() << "-*-*-*-*-*-*-*-*-*-*-*-*"
             << "KyProject::~KyProject";
    d->dropBacktraceThread();
    d->playTimeTimer->stop();
    // Sessions, groups and triggers may report to the project while their
    // last references go: the lists are emptied while the project is whole.
    // The engine goes first, while the project it may report to is whole.
    delete d->scriptEngine;
    d->scriptEngine = nullptr;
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
    return d->directory.startsWith(QLatin1String(":/"));
}

void KyProject::setProjectName(const QString& name)
{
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
    QMutexLocker lock(&d->objectIdLock);
    return d->nextObjectId++;
}

quint64 KyProject::peekNextObjectID() const
{
    QMutexLocker lock(&d->objectIdLock);
    return d->nextObjectId;
}

void KyProject::setNextObjectID(quint64 id)
{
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
    QTimer::singleShot(200, d, &KyProjectPrivate::onStoredValuesSaveTimeout);
}

void KyProject::removeStoredScriptValue(const QString& key)
{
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
    d->storedScriptValues = values;
}

// --- project file -----------------------------------------------------------

void KyProject::saveProject()
{
    // Writes nothing (notice logged) for a read-only project.
    KyProjectFile::save(this);
}

QString KyProject::openProjectDialog(QWidget* parent)
{
    // Tools without global settings start in the current directory.
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    QString start;
    if (settings) {
        start = settings->getString(QStringLiteral("last_open_project_directory"));
        if (start.isEmpty())
            start = settings->getString(QStringLiteral("last_new_project_directory"));
    }
    const QString directory =
        KyFileDialog::getExistingDirectory(parent, QStringLiteral("Select project directory"), start);
    if (directory.isEmpty())
        return QString();
    if (!QFileInfo::exists(KyProjectFile::filePath(directory))) {
        KyDialogProvider::current()->showMessage(KyDialogProvider::Critical, parent, QStringLiteral("Error"),
                                                 QStringLiteral("No Pelkora project in directory: ") + directory);
        return QString();
    }
    // Only a probe: released again at once.
    std::unique_ptr<QLockFile> probe(KyProjectFile::tryLockProject(directory, 1));
    if (!probe) {
        KyDialogProvider::current()->showMessage(
            KyDialogProvider::Critical, parent, QStringLiteral("Error"),
            QStringLiteral("Failed to lock 'project.lock', project may alrady be opened by another software process"));
        return QString();
    }
    probe.reset();
    if (settings) {
        QDir up(directory);
        up.cdUp();
        settings->setString(QStringLiteral("last_open_project_directory"), up.absolutePath(), true);
    }
    return directory;
}

KyReference<KyProject> KyProject::openProject(const QString& directory, QWidget* parent)
{
    KyDialogProvider* dialogs = KyDialogProvider::current();
    if (!QFileInfo(directory).isDir()) {
        dialogs->showMessage(KyDialogProvider::Critical, parent, QStringLiteral("Error"),
                             QStringLiteral("Project directory ") + directory
                                 + QStringLiteral(" does not exist, it may have been moved or removed"));
        return {};
    }
    // A project in the program's resources is read-only and never locked.
    // Otherwise two tries without waiting; a lock whose process no longer
    // runs is stale and taken over (Qt's rules).
    std::unique_ptr<QLockFile> lock;
    if (!directory.startsWith(QLatin1String(":/"))) {
        lock.reset(KyProjectFile::tryLockProject(directory, 2));
        if (!lock) {
            dialogs->showMessage(
                KyDialogProvider::Critical, parent, QStringLiteral("Error"),
                QStringLiteral(
                    "Failed to lock 'project.lock', project may already be opened by another software process"));
            return {};
        }
    }
    KyReference<KyProject> project(new KyProject(QStringLiteral("no-name"), directory));
    // The load's log lines reach the caller's console.
    if (parent && parent->metaObject()->indexOfSlot("logMessage(QString)") >= 0)
        connect(project.data(), SIGNAL(newLogMessage(QString)), parent, SLOT(logMessage(QString)),
                Qt::UniqueConnection);
    if (!project->loadProject()) {
        dialogs->showMessage(KyDialogProvider::Critical, parent, QStringLiteral("Error"),
                             QStringLiteral("Some problem when loading the project"));
        project.reset();
        return {}; // the lock goes with `lock`
    }
    project->setProjectLock(lock.release());
    return project;
}

bool KyProject::loadProject()
{
    if (!KyProjectFile::read(this))
        return false;

    // Signal databases first: sources and triggers may refer to them.
    QList<QDomElement> unloadedDBC;
    const QDomElement dbcList = KyProjectFile::listElement(this, QStringLiteral("DBCList"));
    if (!dbcList.isNull()) {
        for (QDomElement e : KyProjectFile::itemElements(dbcList, QStringLiteral("DBC"))) {
            KyDBCComponent* dbc = KyDBCComponentFactory::instance()->load(this, e);
            if (dbc) {
                appendLoadedDBC(dbc);
            } else {
                qWarning() << "Failed to parse DBC element: " << KyProjectFile::elementText(e);
                unloadedDBC << e;
            }
        }
    }
    setUnloadedDBCElements(unloadedDBC);

    const QDomElement sourceList = KyProjectFile::requireListElement(this, QStringLiteral("SourceList"));
    if (sourceList.isNull())
        return false;
    d->unloadedSourceElements.clear();
    // Each source's element again for the second loading pass, once every
    // component exists and ids resolve.
    QList<QPair<KyReference<KyDataSource>, QDomElement>> delayed;
    for (QDomElement e : KyProjectFile::itemElements(sourceList, QStringLiteral("Source"))) {
        KyDataSource* source = KySourceFactory::instance()->load(this, e);
        if (!source) {
            qWarning() << "Failed to parse source element: " << KyProjectFile::elementText(e);
            d->unloadedSourceElements << e;
            continue;
        }
        appendLoadedDataSource(source);
        delayed.append(qMakePair(KyReference<KyDataSource>(source), e));
    }

    const QDomElement presenterList = KyProjectFile::requireListElement(this, QStringLiteral("PresenterList"));
    if (presenterList.isNull())
        return false;
    d->unloadedPresenterElements.clear();
    QList<QPair<KyReference<KyPresenter>, QDomElement>> delayedPresenters;
    for (QDomElement e : KyProjectFile::itemElements(presenterList, QStringLiteral("Presenter"))) {
        KyPresenter* presenter = KyPresenterFactory::instance()->load(this, e);
        if (!presenter) {
            qWarning() << "Failed to parse presenter element: " << KyProjectFile::elementText(e);
            d->unloadedPresenterElements << e;
            continue;
        }
        // Appended one by one: a presenter finds its parent presenter, saved
        // before it, while it loads.
        appendLoadedPresenter(presenter);
        delayedPresenters.append(qMakePair(KyReference<KyPresenter>(presenter), e));
    }

    QList<QDomElement> unloadedTriggers;
    const QDomElement triggerList = KyProjectFile::listElement(this, QStringLiteral("TriggerList"));
    if (!triggerList.isNull()) {
        for (QDomElement e : KyProjectFile::itemElements(triggerList, QStringLiteral("Trigger"))) {
            KyTrigger* trigger = KyTriggerFactory::instance()->load(this, e);
            if (trigger) {
                appendLoadedTrigger(trigger);
            } else {
                qWarning() << "Failed to parse trigger element: " << KyProjectFile::elementText(e);
                unloadedTriggers << e;
            }
        }
    }
    setUnloadedTriggerElements(unloadedTriggers);

    const QDomElement scriptletList = KyProjectFile::listElement(this, QStringLiteral("ScriptletList"));
    if (!scriptletList.isNull()) {
        for (QDomElement e : KyProjectFile::itemElements(scriptletList, QStringLiteral("Scriptlet"))) {
            KyReference<KyScriptletComponent> scriptlet(new KyScriptletComponent(this));
            scriptlet->load(e);
            appendLoadedScriptlet(scriptlet.data());
        }
    }

    QDomElement markerList = KyProjectFile::listElement(this, QStringLiteral("MarkerList"));
    if (!markerList.isNull())
        d->markerList->load(markerList);

    const QDomElement sessions = KyProjectFile::requireListElement(this, QStringLiteral("Sessions"));
    if (sessions.isNull())
        return false;
    for (QDomElement e : KyProjectFile::itemElements(sessions, QStringLiteral("Session"))) {
        KyReference<KySession> session(new KySession(d->recordTimer));
        session->load(this, e);
        appendLoadedSession(session);
    }

    // Sessions exist before the groups that refer to them.
    const QDomElement groups = KyProjectFile::listElement(this, QStringLiteral("SessionGroups"));
    for (QDomElement e = groups.firstChildElement(QStringLiteral("SessionGroup")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("SessionGroup"))) {
        KyReference<KySessionGroup> group(new KySessionGroup(this));
        group->load(e);
        addSessionGroup(group, nullptr);
    }

    d->scriptEngine->registerSourceList();
    for (auto& item : delayed)
        item.first->delayLoad(this, item.second);
    for (auto& item : delayedPresenters)
        item.first->delayLoad(item.second);

    KyProjectFile::finishRead(this);

    // Sessions that cannot be used (e.g. their directory is gone) leave the
    // project, which is saved without them.
    const QList<KyReference<KySession>> all = d->allSessionsGroup->getSessionList();
    for (const KyReference<KySession>& session : all) {
        if (!session->checkSessionIntegrity(this, false))
            removeComponentFromProject(session.data());
    }
    return true;
}

QDomDocument KyProject::getProjectDocument() const
{
    return d->projectDocument;
}

void KyProject::setProjectDocument(const QDomDocument& document)
{
    d->projectDocument = document;
}

QList<QDomElement> KyProject::getUnloadedSourceElements() const
{
    return d->unloadedSourceElements;
}

void KyProject::setUnloadedSourceElements(const QList<QDomElement>& elements)
{
    d->unloadedSourceElements = elements;
}

QList<QDomElement> KyProject::getUnloadedPresenterElements() const
{
    return d->unloadedPresenterElements;
}

void KyProject::setUnloadedPresenterElements(const QList<QDomElement>& elements)
{
    d->unloadedPresenterElements = elements;
}

QList<QDomElement> KyProject::getUnloadedDBCElements() const
{
    return d->unloadedDBCElements;
}

void KyProject::setUnloadedDBCElements(const QList<QDomElement>& elements)
{
    d->unloadedDBCElements = elements;
}

QList<QDomElement> KyProject::getUnloadedTriggerElements() const
{
    return d->unloadedTriggerElements;
}

void KyProject::setUnloadedTriggerElements(const QList<QDomElement>& elements)
{
    d->unloadedTriggerElements = elements;
}

void KyProject::setProjectLock(QLockFile* lock)
{
    d->projectLock.reset(lock);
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
    if (d->state == Armed)
        return d->recordTimer->elapsedInUs();
    const KySession* session = d->currentSession.data();
    if (!session)
        return 0;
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
    d->rearmTriggers();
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
    const bool ok = !failed && prepared > 0;
    if (ok) {
        d->lastPosition = 0;
        emit playTimeUpdated(0, 0);
    } else {
        for (const KyReference<KyDataSource>& s : sources)
            s->stop();
        d->setState(Idle);
    }
    return ok;
}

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
        emit componentRemoved(session.data());
        return false;
    }
    d->allSessionsGroup->addSession(session.data(), -1);
    d->connectSession(session.data());
    d->setCurrentSession(session.data());
    d->setState(Recording);
    d->playTimeTimer->start();
    d->startRecordLimitTimer();
    saveProject();
    return true;
}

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
    const KyReference<KySession> ended = d->currentSession;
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
        emit recordBreak(d->recordTimer->elapsedInUs());
    } else {
        logMessage(QStringLiteral("ERROR: failed to break record"));
        shutdown(false);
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
    d->stopFrom(d->state, keepScriptRunning);
}

void KyProject::shutdown(bool keepScriptRunning)
{
    d->dropBacktraceThread();
    d->stopAllTriggers();
    d->scriptEngine->stopActiveTimers();
    if (!keepScriptRunning)
        d->scriptEngine->abortEvaluation();
    const KyReference<KySession> session = d->currentSession;
    if (session) {
        session->stop(this);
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
        if (d->currentSession->seekToPosition(this, 0))
            return true;
        logMessage(QStringLiteral("ERROR: failed to start playback"));
        d->setState(Idle);
        return false;
    }
    d->atEnd = false;
    d->dropBacktraceThread();
    emit clearSelection();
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
    const KyReference<KySession> keep(session);
    d->setCurrentSession(session);
    d->dropBacktraceThread();
    emit startSeek();
    const bool ok = session->seekToPosition(this, positionInUs);
    if (ok) {
        d->lastPosition = positionInUs;
        emit playTimeUpdated(positionInUs, session->getEndTimeInUs());
    }
    return ok;
}

void KyProject::resetRecordTimer()
{
    if (d->state == Recording && d->recordLimitTimer)
        d->recordLimitTimer->start();
}

void KyProject::mark(QString marker_id)
{
    const KyReference<KyMarkerDescriptor> marker = d->markerList->getMarker(marker_id);
    if (!marker || (d->state != Armed && d->state != Recording))
        return;
    marker->incOccurenceCount();
    if (marker->getDoBookmark()) {
        const QString text = marker->getObjectText() + QStringLiteral(" #") + QString::number(marker->getOccurenceCount());
        KyReference<KyBookmark> bookmark(new KyBookmark(d->recordTimer->elapsedInUs(), text));
        bookmark->setLocked(true);
        d->recordSessionBookmarks.append(bookmark);
        logMessage(QStringLiteral("Added bookmark to session ") + text);
        return;
    }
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
        const qint64 position = d->playbackTimer->elapsedInUs() - session->getRecordStartTimeOffsetInUs();
        if (position > end)
            d->finishPlayback();
        else
            emit playTimeUpdated(position, end);
        return;
    }
    emit playTimeUpdated(d->recordTimer->elapsedInUs() - session->getRecordStartTimeOffsetInUs(), end);
}

void KyProject::startBacktraceUpdate()
{
    if (d->state != Idle && d->state != Pause)
        return;
    d->atEnd = false;
    if (d->backtraceThread)
        return;
    // The constructor builds the presenter tree here, in the GUI thread.
    d->backtraceThread = new KyBacktraceDataDispatchThread(this);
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
    if (d->scriptEngine->isEvaluating()) {
        logMessage(QStringLiteral("ERROR: script engine currently executing, can't be restarted right now"));
        return;
    }
    delete d->scriptEngine;
    d->scriptEngine = nullptr;
    logMessage(QStringLiteral("Restarting script engine ..."));
    d->scriptEngine = new KyScriptEngine(this);
    d->scriptEngine->registerSourceList();
}

void KyProject::setPlaybackSpeedFactor(float factor)
{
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

// ===========================================================================
// Lists and lookups

QList<KyReference<KySource>> KyProject::getDataSourceList() const
{
    QList<KyReference<KySource>> out;
    for (const KyReference<KyDataSource>& s : qAsConst(d->dataSources))
        out.append(s);
    return out;
}

int KyProject::getDataSourceCount() const
{
    return d->dataSources.size();
}

QList<KyReference<KySlaveSource>> KyProject::getSlaveSourceList() const
{
    return d->slaveSources;
}

QList<KyReference<KySource>> KyProject::getSourceList() const
{
    QList<KyReference<KySource>> out = getDataSourceList();
    for (const KyReference<KySlaveSource>& s : qAsConst(d->slaveSources))
        out.append(s);
    return out;
}

QList<KyReference<KyDataSource>> KyProject::getDataSourceListMatchingType(const char* className) const
{
    QList<KyReference<KyDataSource>> out;
    for (const KyReference<KyDataSource>& s : qAsConst(d->dataSources)) {
        if (s->inherits(className))
            out.append(s);
    }
    return out;
}

QList<KyReference<KyDataSource>> KyProject::getDataSourceListMatchingType(const QMetaObject* metaObject) const
{
    return metaObject ? getDataSourceListMatchingType(metaObject->className()) : QList<KyReference<KyDataSource>>();
}

QList<KyReference<KyPresenter>> KyProject::getPresenterList() const
{
    return d->presenters;
}

QList<KyReference<KyTrigger>> KyProject::getTriggerList() const
{
    return d->triggers;
}

QList<KyReference<KyScriptletComponent>> KyProject::getScriptletList() const
{
    return d->scriptlets;
}

QList<KyReference<KyDBCComponent>> KyProject::getDBCList() const
{
    return d->dbcComponents;
}

QList<KyReference<KyDBCComponent>> KyProject::getNetworkDBCList() const
{
    QList<KyReference<KyDBCComponent>> out;
    for (const KyReference<KyDBCComponent>& c : qAsConst(d->dbcComponents)) {
        if (c->getDBC())
            out.append(c);
        out += c->getNetworks();
    }
    return out;
}

QStringList KyProject::getTriggerActionTextList() const
{
    return {QStringLiteral("Start record"), QStringLiteral("Stop record"), QStringLiteral("Log event"),
            QStringLiteral("Set bookmark")};
}

KyReference<KyDataSource> KyProject::getDataSourceMatching(quint64 id) const
{
    for (const KyReference<KyDataSource>& s : qAsConst(d->dataSources)) {
        if (s->getObjectID() == id)
            return s;
    }
    return {};
}

KyReference<KySource> KyProject::getSourceMatching(quint64 id) const
{
    const KyReference<KyDataSource> data = getDataSourceMatching(id);
    if (data)
        return data;
    for (const KyReference<KySlaveSource>& s : qAsConst(d->slaveSources)) {
        if (s->getObjectID() == id)
            return s;
    }
    return {};
}

KyReference<KyPresenter> KyProject::getPresenterMatching(quint64 id) const
{
    for (const KyReference<KyPresenter>& p : qAsConst(d->presenters)) {
        if (p->getObjectID() == id)
            return p;
    }
    return {};
}

KyReference<KyLogDataFile> KyProject::getLogDataFileMatching(quint64 id) const
{
    const QList<KyReference<KySession>> sessions = d->allSessionsGroup->getSessionList();
    for (const KyReference<KySession>& session : sessions) {
        const QList<KyReference<KyLogDataFile>> files = session->getLogDataFileList();
        for (const KyReference<KyLogDataFile>& f : files) {
            if (f->getObjectID() == id)
                return f;
        }
    }
    return {};
}

KyReference<KyDBCComponent> KyProject::getDBCComponentByFilePath(const QString& path) const
{
    for (const KyReference<KyDBCComponent>& c : qAsConst(d->dbcComponents)) {
        if (c->getFilePath() == path)
            return c;
    }
    return {};
}

KyReference<KyDBCComponent> KyProject::getDBCComponentById(quint64 id) const
{
    for (const KyReference<KyDBCComponent>& c : qAsConst(d->dbcComponents)) {
        if (c->getObjectID() == id)
            return c;
        const QList<KyReference<KyDBCComponent>> networks = c->getNetworks();
        for (const KyReference<KyDBCComponent>& n : networks) {
            if (n->getObjectID() == id)
                return n;
        }
    }
    return {};
}

KyReference<KyDBCComponent> KyProject::getDBCComponentByName(const QString& name) const
{
    for (const KyReference<KyDBCComponent>& c : qAsConst(d->dbcComponents)) {
        if (c->getObjectText() == name)
            return c;
        const QList<KyReference<KyDBCComponent>> networks = c->getNetworks();
        for (const KyReference<KyDBCComponent>& n : networks) {
            if (n->getObjectText() == name)
                return n;
        }
    }
    return {};
}

KyReference<KyScriptletComponent> KyProject::getScriptletByName(const QString& name) const
{
    for (const KyReference<KyScriptletComponent>& s : qAsConst(d->scriptlets)) {
        if (s->getObjectText() == name || (!s->objectName().isEmpty() && s->objectName() == name))
            return s;
    }
    return {};
}

// --- slave sources -------------------------------------------------------------

KyReference<KySlaveSource> KyProject::getSlaveSourceFor(KyComponent* component, KySource* source, const QString& key,
                                                       qint64 id)
{
    if (!source)
        return {};
    for (const KyReference<KySlaveSource>& s : qAsConst(d->slaveSources)) {
        if (!s->isInvalid() && s->getParentSource() == source && s->match(component, key))
            return s;
    }
    // A new slave is made by the first presenter that shows `source` and
    // can make one.
    const QList<KyReference<KyPresenter>> list = d->presenters;
    const KyReference<KySource> sourceRef(source);
    for (const KyReference<KyPresenter>& p : list) {
        if (!p->hasReferenceToSource(sourceRef))
            continue;
        const KyReference<KySlaveSource> slave = p->createSlaveSource(component, key);
        if (!slave)
            continue;
        slave->setObjectID(id == -1 ? nextObjectID() : quint64(id));
        addSlaveSource(slave.data());
        return slave;
    }
    return {};
}

KyReference<KyComponent> KyProject::getOriginatorFor(KySource* slave) const
{
    if (!slave)
        return {};
    for (const KyReference<KyPresenter>& p : qAsConst(d->presenters)) {
        if (slave->hasReferenceTo(p.data()))
            return p;
    }
    return {};
}

void KyProject::invalidateSlaveSourcesFor(KyComponent* component)
{
    if (!component)
        return;
    for (const KyReference<KySlaveSource>& s : qAsConst(d->slaveSources)) {
        const QVariant related = s->property("relatedPresenterID");
        if (related.isValid() && related.toULongLong() == component->getObjectID())
            s->invalidate();
    }
}

void KyProject::detachSlaveSource(KyPresenter* presenter, KySlaveSource* slave)
{
    if (!slave)
        return;
    const KyReference<KySource> slaveRef(slave);
    const QList<KyReference<KyPresenter>> presenters = d->presenters;
    for (const KyReference<KyPresenter>& other : presenters) {
        if (other.data() != presenter && other->hasReferenceToSource(slaveRef))
            return;
    }
    const QList<KyReference<KyTrigger>> triggers = d->triggers;
    for (const KyReference<KyTrigger>& trigger : triggers) {
        if (trigger->getSource().data() == slave)
            return;
    }
    if (presenter)
        presenter->removeSource();
    slave->dispatchDeleteSource();
}

void KyProject::detachTrigger(KyTrigger* trigger)
{
    if (!trigger)
        return;
    const KyReference<KySlaveSource> slave = trigger->getSource().dynamicCast<KySlaveSource>();
    if (!slave)
        return;
    const KyReference<KySource> slaveRef(slave);
    const QList<KyReference<KyPresenter>> presenters = d->presenters;
    for (const KyReference<KyPresenter>& p : presenters) {
        if (p->hasReferenceToSource(slaveRef))
            return;
    }
    for (const KyReference<KyTrigger>& other : qAsConst(d->triggers)) {
        if (other.data() != trigger && other->getSource() == slave)
            return;
    }
    trigger->removeSource();
    slave->dispatchDeleteSource();
}

// ===========================================================================
// Adding components

void KyProject::addDataSource(KyDataSource* source)
{
    if (!source || containsObject(d->dataSources, source))
        return;
    if (!source->isObjectIDSet())
        source->setObjectID(nextObjectID());
    appendLoadedDataSource(source);
    saveProject();
    d->scriptEngine->registerSourceList();
}

void KyProject::addSlaveSource(KySlaveSource* source)
{
    if (!source || containsObject(d->slaveSources, source))
        return;
    d->slaveSources.append(KyReference<KySlaveSource>(source));
    emit newSourceAdded(source);
    source->setupTriggerActions();
    d->connectSlaveSource(source);
}

void KyProject::addPresenter(KyPresenter* presenter)
{
    if (!presenter || containsObject(d->presenters, presenter))
        return;
    if (!presenter->isObjectIDSet())
        presenter->setObjectID(nextObjectID());
    appendLoadedPresenter(presenter);
    saveProject();
}

void KyProject::addTrigger(KyTrigger* trigger)
{
    if (!trigger)
        return;
    trigger->setObjectID(nextObjectID());
    appendLoadedTrigger(trigger);
    saveProject();
    if (d->state == Armed || d->state == Recording)
        trigger->start();
}

void KyProject::addScriptlet(KyScriptletComponent* scriptlet)
{
    if (!scriptlet)
        return;
    const QString name = scriptlet->getObjectText();
    for (const KyReference<KyScriptletComponent>& s : qAsConst(d->scriptlets)) {
        if (s->getObjectText() == name) {
            logMessage(QStringLiteral("Scriptlet ") + name + QStringLiteral(" is already added to project"));
            return;
        }
    }
    if (!scriptlet->isObjectIDSet())
        scriptlet->setObjectID(nextObjectID());
    appendLoadedScriptlet(scriptlet);
    saveProject();
}

void KyProject::addDBC(KyDBCComponent* dbc)
{
    if (!dbc)
        return;
    const QString path = dbc->getFilePath();
    if (getDBCComponentByFilePath(path)) {
        KyDialogProvider::current()->showMessage(KyDialogProvider::Information,
                                                 KySystemUtil::getApplicationTopLevelWindow(nullptr),
                                                 QStringLiteral("Notice"),
                                                 QStringLiteral("DBC file: ") + path
                                                     + QStringLiteral(" is already added to project"));
        return;
    }
    d->dbcComponents.append(KyReference<KyDBCComponent>(dbc));
    d->connectDBCComponent(dbc);
    d->scriptEngine->registerSourceList();
    emit newDBCAdded(dbc);
    saveProject();
}

void KyProject::addNewSession(KyReference<KySession> session)
{
    if (!session || containsObject(d->allSessionsGroup->getSessionList(), session.data()))
        return;
    d->connectSession(session.data());
    d->allSessionsGroup->addSession(session.data(), -1);
    if (session->isCloned()) {
        if (d->clonedSessionsGroup->getItemCount() == 0) {
            qDebug() << "Cloned session group added";
            emit newSessionGroupAdded(d->clonedSessionsGroup.data(), 0);
        }
        d->clonedSessionsGroup->addSession(session.data(), -1);
    }
    saveProject();
}

void KyProject::addNewSessionGroup(KyReference<KySessionGroup> group, KySessionGroup* parent)
{
    if (!group)
        return;
    group->setObjectID(nextObjectID());
    const int index = addSessionGroup(group, parent);
    enumerateSessionGroups(group->getName());
    emit newSessionGroupAdded(group.data(), index);
    saveProject();
}

int KyProject::addSessionGroup(KyReference<KySessionGroup> group, KySessionGroup* parent)
{
    if (!group)
        return -1;
    int index;
    if (parent) {
        index = parent->addSubGroup(group.data(), -1);
    } else {
        d->topLevelSessionGroups.append(group);
        index = d->topLevelSessionGroups.size() - 1;
    }
    // Connected after the parent is set: this first call changes nothing in
    // the top-level list.
    group->setParentGroup(parent, -1);
    d->connectSessionGroup(group.data());
    return index;
}

void KyProject::appendLoadedDataSource(KyDataSource* source)
{
    if (!source || containsObject(d->dataSources, source))
        return;
    d->dataSources.append(KyReference<KyDataSource>(source));
    d->connectDataSource(source);
    emit newSourceAdded(source);
}

void KyProject::appendLoadedPresenter(KyPresenter* presenter)
{
    if (!presenter || containsObject(d->presenters, presenter))
        return;
    d->presenters.append(KyReference<KyPresenter>(presenter));
    d->connectPresenter(presenter);
    emit newPresenterAdded(presenter);
}

void KyProject::appendLoadedTrigger(KyTrigger* trigger)
{
    if (!trigger)
        return;
    d->triggers.append(KyReference<KyTrigger>(trigger));
    d->connectTrigger(trigger);
    emit newTriggerAdded(trigger);
}

void KyProject::appendLoadedScriptlet(KyScriptletComponent* scriptlet)
{
    if (!scriptlet)
        return;
    d->scriptlets.append(KyReference<KyScriptletComponent>(scriptlet));
    d->connectScriptlet(scriptlet);
    emit newScriptletAdded(scriptlet);
}

void KyProject::appendLoadedDBC(KyDBCComponent* dbc)
{
    if (!dbc)
        return;
    d->dbcComponents.append(KyReference<KyDBCComponent>(dbc));
    d->connectDBCComponent(dbc);
    emit newDBCAdded(dbc);
}

void KyProject::appendLoadedSession(KyReference<KySession> session)
{
    if (!session || containsObject(d->allSessionsGroup->getSessionList(), session.data()))
        return;
    d->connectSession(session.data());
    d->allSessionsGroup->addSession(session.data(), -1);
    if (session->isCloned())
        d->clonedSessionsGroup->addSession(session.data(), -1);
}

void KyProject::removeDataSource(KyDataSource* source)
{
    if (!source)
        return;
    const KyReference<KyDataSource> keep(source);
    // Sources fed by this one first.
    const QList<KyReference<KyDataSource>> list = d->dataSources;
    for (const KyReference<KyDataSource>& fed : list) {
        if (fed.data() != source && fed->getParentSource().data() == source
            && containsObject(d->dataSources, fed.data()))
            removeDataSource(fed.data());
    }
    // Slave sources standing for the source's signals cannot outlive it.
    d->removeSlaveSourcesOf(source);

    const QList<KyReference<KySession>> sessions = d->allSessionsGroup->getSessionList();
    for (const KyReference<KySession>& session : sessions) {
        if (!session->hasSource(source))
            continue;
        QList<KyReference<KyLogDataFile>> files;
        for (const KyReference<KyLogDataFile>& f : session->getLogDataFileList()) {
            if (f->getSource().data() == source) {
                files.append(f);
                // A file that cannot be deleted says so in the project's log.
                connect(f.data(), &KyComponent::newLogMessage, this, &KyComponent::newLogMessage,
                        Qt::UniqueConnection);
            }
        }
        session->removeLogFilesForSource(source);
        for (const KyReference<KyLogDataFile>& f : qAsConst(files))
            emit componentRemoved(f.data());
        if (session->count() == 0) {
            d->allSessionsGroup->removeSession(session.data());
            d->forgetCurrentSession(session.data());
            emit componentRemoved(session.data());
        }
    }

    if (removeFirst(d->dataSources, source)) {
        source->disconnect(d);
        emit componentRemoved(source);
    }
}

void KyProject::removeInvalidSlaveSources()
{
    const QList<KyReference<KySlaveSource>> list = d->slaveSources;
    for (const KyReference<KySlaveSource>& slave : list) {
        if (slave->isInvalid())
            slave->dispatchDeleteSource();
    }
}

void KyProject::reconnectTriggerSlaveSources(KyComponent* component)
{
    if (!component)
        return;
    const QList<KyReference<KyTrigger>> list = d->triggers;
    for (const KyReference<KyTrigger>& trigger : list) {
        if (trigger->getOriginator() == component)
            trigger->reconnectSlaveSource();
    }
}

void KyProject::removeComponentFromProject(KyComponent* component)
{
    if (!component)
        return;
    const KyReference<KyComponent> keep(component);
    if (d->currentSession.data() == component)
        d->setCurrentSession(nullptr);
    emit componentRemoved(component);
    saveProject();
}

// ===========================================================================
// Sessions and groups

KyReference<KySessionGroup> KyProject::getAllSessionsGroup() const
{
    return d->allSessionsGroup;
}

KyReference<KySessionGroup> KyProject::getClonedSessionsGroup() const
{
    return d->clonedSessionsGroup;
}

QList<KyReference<KySession>> KyProject::getAllSessionList() const
{
    return d->allSessionsGroup->getSessionList();
}

QList<KyReference<KySession>> KyProject::getClonedSessionList() const
{
    return d->clonedSessionsGroup->getSessionList();
}

QList<KyReference<KySessionGroup>> KyProject::getTopLevelSessionGroupList() const
{
    QList<KyReference<KySessionGroup>> list;
    list.append(d->allSessionsGroup);
    if (d->clonedSessionsGroup->getItemCount() > 0)
        list.append(d->clonedSessionsGroup);
    list += d->topLevelSessionGroups;
    return list;
}

KyReference<KySession> KyProject::getSessionByID(quint64 id) const
{
    const QList<KyReference<KySession>> sessions = d->allSessionsGroup->getSessionList();
    for (const KyReference<KySession>& session : sessions) {
        if (session->getObjectID() == id)
            return session;
    }
    return {};
}

void KyProject::enumerateSessionGroups(const QString& name)
{
    QList<KySessionGroup*> all;
    gatherSessionGroups(d->topLevelSessionGroups, all);
    QList<KySessionGroup*> named;
    for (KySessionGroup* group : qAsConst(all)) {
        if (group->getName().compare(name, Qt::CaseInsensitive) == 0)
            named.append(group);
    }
    if (named.size() == 1) {
        named.first()->setDisplayIndex(-1);
        return;
    }
    for (int i = 0; i < named.size(); ++i)
        named.at(i)->setDisplayIndex(i + 1);
}

// ===========================================================================
// Selection and relays

void KyProject::selectData(KySource* source, KyData* data)
{
    if (d->state != Idle && d->state != Pause)
        return;
    if (data)
        emit dataSelected(source, data);
    else
        emit clearSelection();
}

void KyProject::emitClearConsoleSignal()
{
    emit clearConsole();
}

void KyProject::emitNewSearchMatch(KySession* session, KyDataSource* source, qint64 time_pos, QString text)
{
    emit newSearchMatch(session, source, time_pos, text);
}

void KyProject::emitSessionRangeChanged(KySession* session)
{
    emit sessionRangeChanged(session);
}
