#include "kyproject.h"

#include "kyallsessionsgroup.h"
#include "kybookmark.h"
#include "kyclonedsessionsgroup.h"
#include "kydatasource.h"
#include "kydbccomponent.h"
#include "kymarkerlist.h"
#include "kyplaybacktimer.h"
#include "kysession.h"
#include "kysessiongroup.h"
#include "kytimer.h"
#include "kyprojectqmlproxy.h"
#include "kyscriptengine.h"
#include "kyscriptletcomponent.h"
#include "kysource.h"
#include "kytrigger.h"

#include <QtCore/QMetaType>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtGui/QIcon>

class KyProjectPrivate
{
public:
    KyProjectPrivate(const QString& name, const QString& directory)
        : projectName(name)
        , directory(directory)
        , recordDirectory(directory)
        , recordTimer(new KyTimer)
        , playbackTimer(new KyPlaybackTimer)
    {
    }

    QString projectName;
    QString directory;
    KyProject::State state = KyProject::Idle;
    KyScriptEngine* scriptEngine = nullptr; // Qt child of the project
    KyProjectQMLProxy* qmlProxy = nullptr; // Qt child of the project
    QString recordDirectory;
    QMutex objectIdLock;
    quint64 nextObjectId = 0;
    KyReference<KyTimer> recordTimer;
    KyReference<KyPlaybackTimer> playbackTimer;
    qint32 playbackMode = 0;
    bool molvaneSessionLayout = false;
    int preTriggerTimeInMs = 0;
    qint64 recordTimerStartOffsetInUs = 0;
    QString recordStartStopReason;
    QList<KyReference<KyBookmark>> recordSessionBookmarks;
    KyReference<KySession> currentSession;
    QList<KyReference<KyDataSource>> dataSources;
    KyReference<KyMarkerList> markerList{new KyMarkerList};
    KyReference<KySessionGroup> allSessionsGroup;
    KyReference<KySessionGroup> clonedSessionsGroup;
    // User groups without a parent group, in display order.
    QList<KyReference<KySessionGroup>> topLevelSessionGroups;
};

KyProject::KyProject(const QString& name, const QString& directory)
    : d(new KyProjectPrivate(name, directory))
{
    d->qmlProxy = new KyProjectQMLProxy(this);
    // So that the enumerations travel in queued signals and QVariants.
    qRegisterMetaType<KyProject::State>("KyProject::State");
    qRegisterMetaType<KyProject::TriggerAction>("KyProject::TriggerAction");
    d->scriptEngine = new KyScriptEngine(this);
    d->allSessionsGroup = new KyAllSessionsGroup(this);
    d->clonedSessionsGroup = new KyClonedSessionsGroup(this);
    // A project has no object-name editor.
    removeComponentProperty(QStringLiteral("objectName"));
}

KyProject::~KyProject()
{
    // The engine goes first, while the project it may report to is whole.
    delete d->scriptEngine;
    d->scriptEngine = nullptr;
    delete d;
}

const QString KyProject::getObjectText()
{
    return d->projectName;
}

QIcon KyProject::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/project.png"));
}

QString KyProject::getProjectName() const
{
    return d->projectName;
}

const QString& KyProject::getDirectory() const
{
    return d->directory;
}

bool KyProject::isReadOnlyResource() const
{
    return d->directory.startsWith(QLatin1String(":/"));
}

KyProject::State KyProject::getCurrentState() const
{
    return d->state;
}

KyScriptEngine* KyProject::getScriptEngine() const
{
    return d->scriptEngine;
}

KyProjectQMLProxy* KyProject::getQMLProxy() const
{
    return d->qmlProxy;
}

QStringList KyProject::getTriggerActionTextList() const
{
    return {QStringLiteral("Start record"), QStringLiteral("Stop record"), QStringLiteral("Log event"),
            QStringLiteral("Set bookmark")};
}

QList<KyReference<KySource>> KyProject::getDataSourceList() const
{
    QList<KyReference<KySource>> out;
    for (const KyReference<KyDataSource>& s : d->dataSources)
        out.append(KyReference<KySource>(s.data()));
    return out;
}

QList<KyReference<KySource>> KyProject::getSourceList() const
{
    return getDataSourceList();
}

QList<KyReference<KyComponent>> KyProject::getPresenterList() const
{
    return {};
}

QList<KyReference<KyTrigger>> KyProject::getTriggerList() const
{
    return {};
}

QList<KyReference<KyScriptletComponent>> KyProject::getScriptletList() const
{
    return {};
}

QList<KyReference<KyDBCComponent>> KyProject::getNetworkDBCList() const
{
    return {};
}

KyReference<KySource> KyProject::getSourceMatching(quint64 id) const
{
    for (const KyReference<KyDataSource>& s : d->dataSources) {
        if (s->getObjectID() == id)
            return KyReference<KySource>(s.data());
    }
    return {};
}

KyReference<KyComponent> KyProject::getPresenterMatching(quint64 id) const
{
    Q_UNUSED(id)
    return {};
}

KyReference<KySource> KyProject::getSlaveSourceFor(KyComponent* component, KySource* source, const QString& key,
                                                   qint64 id)
{
    Q_UNUSED(component)
    Q_UNUSED(key)
    Q_UNUSED(id)
    // Slave sources are made by presenters, and the project has none.
    Q_UNUSED(source)
    return {};
}

KyReference<KyComponent> KyProject::getOriginatorFor(KySource* slave) const
{
    Q_UNUSED(slave)
    return {};
}

void KyProject::detachTrigger(KyTrigger* trigger)
{
    if (!trigger)
        return;
    const KyReference<KySource> slave = trigger->getSource();
    if (!slave || !slave->inherits("KySlaveSource"))
        return;
    // The project holds no presenters or other triggers that could still use
    // the slave source: the trigger drops it and the slave asks to be
    // deleted.
    trigger->removeSource();
    emit slave->deleteComponent(slave.data());
}

const QString& KyProject::getRecordDirectory() const
{
    return d->recordDirectory;
}

void KyProject::setProjectRecordDirectory(const QString& directory)
{
    d->recordDirectory = directory;
}

quint64 KyProject::nextObjectID()
{
    QMutexLocker lock(&d->objectIdLock);
    return d->nextObjectId++;
}

KyReference<KyTimerBase> KyProject::getRecordTimer() const
{
    return KyReference<KyTimerBase>(d->recordTimer.data());
}

KyReference<KyTimerBase> KyProject::getPlaybackTimer() const
{
    return KyReference<KyTimerBase>(d->playbackTimer.data());
}

float KyProject::getPlaybackFactor() const
{
    return d->playbackTimer->getSpeed();
}

qint32 KyProject::getPlaybackMode() const
{
    return d->playbackMode;
}

bool KyProject::getMolvaneSessionLayout() const
{
    return d->molvaneSessionLayout;
}

void KyProject::setMolvaneSessionLayout(bool on)
{
    d->molvaneSessionLayout = on;
}

int KyProject::getPreTriggerTime() const
{
    return d->preTriggerTimeInMs;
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

KySession* KyProject::getCurrentSession() const
{
    return d->currentSession.data();
}

void KyProject::addDataSource(KyDataSource* source)
{
    if (!source)
        return;
    d->dataSources.append(KyReference<KyDataSource>(source));
    emit newSourceAdded(source);
}

void KyProject::setCurrentState(State state)
{
    if (state == d->state)
        return;
    const State previous = d->state;
    d->state = state;
    emit stateChanged(previous, state);
}

void KyProject::setCurrentSession(KySession* session)
{
    d->currentSession = session;
}

KyReference<KyMarkerList> KyProject::getMarkerList() const
{
    return d->markerList;
}

KyReference<KySessionGroup> KyProject::getAllSessionsGroup() const
{
    return d->allSessionsGroup;
}

KyReference<KySessionGroup> KyProject::getClonedSessionsGroup() const
{
    return d->clonedSessionsGroup;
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
    KySessionGroup* moved = group.data();
    disconnect(moved, &KySessionGroup::parentGroupChanged, this, nullptr);
    connect(moved, &KySessionGroup::parentGroupChanged, this,
            [this, moved](KySessionGroup* from, KySessionGroup* to, int at) {
                // The list may hold the last reference until the group is
                // filed elsewhere.
                const KyReference<KySessionGroup> keep(moved);
                if (!from) {
                    for (int i = 0; i < d->topLevelSessionGroups.size(); ++i) {
                        if (d->topLevelSessionGroups.at(i) == moved) {
                            d->topLevelSessionGroups.removeAt(i);
                            break;
                        }
                    }
                }
                if (!to) {
                    if (at >= 0 && at < d->topLevelSessionGroups.size())
                        d->topLevelSessionGroups.insert(at, keep);
                    else
                        d->topLevelSessionGroups.append(keep);
                }
            });
    return index;
}

// Appends list whole, then the gathering of each member's sub-groups.
static void gatherSessionGroups(const QList<KyReference<KySessionGroup>>& list, QList<KySessionGroup*>& out)
{
    for (const KyReference<KySessionGroup>& group : list)
        out.append(group.data());
    for (const KyReference<KySessionGroup>& group : list)
        gatherSessionGroups(group->getSubGroupList(), out);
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
