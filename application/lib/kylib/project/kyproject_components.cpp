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
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtWidgets/QAction>

#include "kyprojecthelpers_p.h"

using namespace kyproject_detail;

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
    // A floating source (one a factory is still loading) is shown by no
    // presenter yet; a reference taken here would adopt it and delete it on
    // return.
    if (source->isFloating())
        return {};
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
    addDataSources({source});
}

void KyProject::addDataSources(const QList<KyDataSource*>& sources)
{
    QSet<KyDataSource*> present;
    for (const KyReference<KyDataSource>& s : qAsConst(d->dataSources))
        present.insert(s.data());
    QList<KyDataSource*> added;
    QSet<QString> classes;
    for (KyDataSource* source : sources) {
        if (!source || present.contains(source))
            continue;
        present.insert(source);
        if (!source->isObjectIDSet())
            source->setObjectID(nextObjectID());
        d->dataSources.append(KyReference<KyDataSource>(source));
        d->connectDataSource(source, false);
        classes.insert(QString::fromLatin1(source->metaObject()->className()));
        added.append(source);
    }
    if (added.isEmpty())
        return;
    for (const QString& className : qAsConst(classes))
        d->enumerateSourcesOfClass(className);
    for (KyDataSource* source : qAsConst(added))
        emit newSourceAdded(source);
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
            qCDebug(kyLib) << "Cloned session group added";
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

void KyProject::selectPresenter(KyPresenter* presenter)
{
    emit objectSelected(presenter);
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
