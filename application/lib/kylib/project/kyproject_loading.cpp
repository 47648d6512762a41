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
#include <QtCore/QHash>
#include <QtCore/QLockFile>
#include <QtCore/QMetaType>
#include <QtCore/QMutexLocker>
#include <QtCore/QPair>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <memory>
#include <utility>
#include <QtWidgets/QAction>

#include "kyprojecthelpers_p.h"

using namespace kyproject_detail;

namespace {

// Canonical paths of the session directories and log data files loaded so
// far, each with the text of the entry that claimed it first.
struct FileClaims
{
    QHash<QString, QString> directories;
    QHash<QString, QString> files;
};

// Two entries naming one directory or file (also through a link or a reused
// object id) would delete each other's data: the first keeps it, a later
// session is refused and a later log data file entry is dropped. False when
// the session is refused.
bool claimSessionFiles(KyProject* project, KySession* session, FileClaims& claims)
{
    const QString sub = session->getSessionSubDirectory();
    QString directory;
    if (!sub.isEmpty()) {
        directory = QFileInfo(project->getRecordDirectory() + QLatin1Char('/') + sub).canonicalFilePath();
        if (!directory.isEmpty() && claims.directories.contains(directory)) {
            project->logMessage(QStringLiteral("WARNING: session ") + session->getObjectText()
                                + QStringLiteral(" not loaded, its directory ") + sub
                                + QStringLiteral(" is already the directory of session ")
                                + claims.directories.value(directory));
            return false;
        }
    }
    const QList<KyReference<KyLogDataFile>> files = session->getLogDataFileList();
    for (const KyReference<KyLogDataFile>& f : files) {
        const QString path = QFileInfo(f->getPathAndFileName()).canonicalFilePath();
        if (path.isEmpty())
            continue;
        const QString owner = f->getFileName() + QStringLiteral(" of session ") + session->getObjectText();
        if (claims.files.contains(path)) {
            project->logMessage(QStringLiteral("WARNING: log data file ") + owner
                                + QStringLiteral(" dropped, its file is already used by log data file ")
                                + claims.files.value(path));
            session->forgetLogFile(f.data());
            continue;
        }
        claims.files.insert(path, owner);
    }
    if (!directory.isEmpty())
        claims.directories.insert(directory, session->getObjectText());
    return true;
}

} // namespace

// --- project file -----------------------------------------------------------

bool KyProject::saveProject()
{
    // A read-only project writes nothing (notice logged); there is nothing
    // of it to lose.
    return KyProjectFile::save(this) || isReadOnlyResource();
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

namespace {

QList<KyProject::SecretAttribute>& registeredSecretAttributes()
{
    static QList<KyProject::SecretAttribute> attributes;
    return attributes;
}

bool sameSecretAttribute(const KyProject::SecretAttribute& a, const KyProject::SecretAttribute& b)
{
    return a.elementTag == b.elementTag && a.type == b.type && a.attribute == b.attribute;
}

} // namespace

void KyProject::registerSecretAttribute(const SecretAttribute& attribute)
{
    QList<SecretAttribute>& attributes = registeredSecretAttributes();
    for (const SecretAttribute& known : qAsConst(attributes)) {
        if (sameSecretAttribute(known, attribute))
            return;
    }
    attributes.append(attribute);
}

bool KyProject::loadProject()
{
    if (!KyProjectFile::read(this))
        return false;
    for (const SecretAttribute& attribute : qAsConst(registeredSecretAttributes()))
        noteSecretAttribute(attribute);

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
    FileClaims claims;
    for (QDomElement e : KyProjectFile::itemElements(sessions, QStringLiteral("Session"))) {
        KyReference<KySession> session(new KySession(d->recordTimer));
        session->load(this, e);
        if (claimSessionFiles(this, session.data(), claims))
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

void KyProject::noteSecretRemovedFromFile(const QString& valueWithSecret, const QString& valueWithout)
{
    const QPair<QString, QString> note(valueWithSecret, valueWithout);
    if (!valueWithSecret.isEmpty() && valueWithSecret != valueWithout && !d->removedSecrets.contains(note))
        d->removedSecrets.append(note);
}

QList<QPair<QString, QString>> KyProject::takeRemovedSecrets()
{
    return std::exchange(d->removedSecrets, {});
}

void KyProject::noteSecretAttribute(const SecretAttribute& attribute)
{
    for (const SecretAttribute& known : qAsConst(d->secretAttributes)) {
        if (sameSecretAttribute(known, attribute))
            return;
    }
    d->secretAttributes.append(attribute);
}

QList<KyProject::SecretAttribute> KyProject::takeSecretAttributes()
{
    return std::exchange(d->secretAttributes, {});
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
