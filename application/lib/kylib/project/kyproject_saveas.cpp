// New projects, projects made from sessions and save-as: the operations
// that create a project directory and copy session files into it.
#include "kyproject.h"
#include "kyprojectprivate.h"

#include "kydbccomponent.h"
#include "kydialogprovider.h"
#include "kydialogrunner.h"
#include "kylogdatafile.h"
#include "kynewprojectdialog.h"
#include "kyprojectfile.h"
#include "kysaveasprojectdialog.h"
#include "kyscriptletcomponent.h"
#include "kysession.h"
#include "kysessiongroup.h"
#include "kysessionpaths.h"
#include "kysystemutil.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLockFile>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

const QString SessionMetadataName = QStringLiteral("Pelkora.session");

void showError(QWidget* parent, const QString& text)
{
    KyDialogProvider::current()->showMessage(KyDialogProvider::Critical, parent, QStringLiteral("Error"), text);
}

QString absoluteClean(const QString& path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

// True when path (which need not exist) lies in directory or below it, by
// its text or once the links of its existing part are resolved.
bool liesIn(const QString& path, const QString& directory)
{
    const auto within = [](const QString& p, const QString& dir) {
        return p == dir || p.startsWith(dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/'));
    };
    const QString target = absoluteClean(path);
    const QString base = absoluteClean(directory);
    if (within(target, base))
        return true;
    const QString canonicalBase = QFileInfo(base).canonicalFilePath();
    if (canonicalBase.isEmpty())
        return false;
    // The existing part of the path, resolved, then the rest as written.
    QString existing = target;
    QString rest;
    while (!QFileInfo::exists(existing)) {
        const QString up = QFileInfo(existing).path();
        if (up == existing)
            return false;
        rest = QFileInfo(existing).fileName() + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
        existing = up;
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return within(QDir::cleanPath(rest.isEmpty() ? canonical : canonical + QLatin1Char('/') + rest), canonicalBase);
}

// Copies sessions and project sub-directories into a new project directory
// and remembers every file and directory it made, so that a copy that fails
// can be undone without touching anything it did not make. Sources are read
// only below the record directory (session files) or the project directory
// (other sub-directories); nothing is written outside the target.
class ProjectCopy
{
public:
    ProjectCopy(KyProject* project, const QString& target, QWidget* parent)
        : m_project(project), m_target(absoluteClean(target)), m_parent(parent)
    {
    }

    const QString& target() const { return m_target; }

    // mkpath, remembering the levels it made.
    bool makeDirectory(const QString& path)
    {
        QStringList missing;
        QString p = absoluteClean(path);
        while (!QFileInfo::exists(p)) {
            missing.prepend(p);
            const QString up = QFileInfo(p).path();
            if (up == p)
                break;
            p = up;
        }
        if (!QDir().mkpath(path))
            return false;
        m_directories += missing;
        return true;
    }

    // One session's metadata and log data files, below the same relative
    // directory in the target as below the record directory.
    bool copySession(KySession* session)
    {
        const QString recordDirectory = m_project->getRecordDirectory();
        const QString sub = session->getSessionSubDirectory();
        if (!sub.isEmpty() && !KySessionPaths::isSafeSubDirectory(sub)) {
            m_project->logMessage(QStringLiteral("ERROR: session directory is not a safe relative path: ") + sub);
            return false;
        }
        const QString targetDirectory = sub.isEmpty() ? m_target : m_target + QLatin1Char('/') + sub;
        if (!sub.isEmpty()) {
            if (!isInside(targetDirectory) || !makeDirectory(targetDirectory)) {
                showError(m_parent,
                          QStringLiteral("Failed to create session directory: ") + QDir::toNativeSeparators(targetDirectory));
                return false;
            }
            copiedSessionDirectories.append(sub);
            const QString metadata = recordDirectory + QLatin1Char('/') + sub + QLatin1Char('/') + SessionMetadataName;
            const QString metadataTarget = targetDirectory + QLatin1Char('/') + SessionMetadataName;
            if (!copyFile(recordDirectory, metadata, metadataTarget))
                return false;
            const QString backup = metadata + QStringLiteral(".backup");
            if (QFileInfo::exists(backup) && !copyFile(recordDirectory, backup, metadataTarget + QStringLiteral(".backup")))
                return false;
        }
        for (const KyReference<KyLogDataFile>& file : session->getLogDataFileList()) {
            const QString from = file->getPathAndFileName();
            const QString to = targetDirectory + QLatin1Char('/') + file->getFileName();
            if (!copyFile(recordDirectory, from, to))
                return false;
            // The companion stream and a video log kept beside the file.
            const QString data = from + QStringLiteral(".data");
            if (QFileInfo::exists(data) && !copyFile(recordDirectory, data, to + QStringLiteral(".data")))
                return false;
            const QFileInfo fromInfo(from);
            const QFileInfo toInfo(to);
            const QString video = fromInfo.path() + QLatin1Char('/') + fromInfo.baseName() + QStringLiteral(".kyx");
            if (QFileInfo::exists(video)
                && !copyFile(recordDirectory, video,
                             toInfo.path() + QLatin1Char('/') + toInfo.baseName() + QStringLiteral(".kyx")))
                return false;
        }
        return true;
    }

    // The plain files of every other sub-directory of the project directory
    // ("backup" and the session directories just copied are passed over).
    bool copyOtherDirectories()
    {
        const QString projectDirectory = m_project->getDirectory();
        const QStringList names =
            QDir(projectDirectory).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString& name : names) {
            if (name == QLatin1String("backup") || copiedSessionDirectories.contains(name))
                continue;
            const QString from = projectDirectory + QLatin1Char('/') + name;
            // A link that leads out of the project is not followed.
            if (!KySessionPaths::isInside(projectDirectory, from))
                continue;
            const QString to = m_target + QLatin1Char('/') + name;
            makeDirectory(to); // a failure shows in the copy below
            for (const QString& file : QDir(from).entryList(QDir::Files))
                remember(to + QLatin1Char('/') + file);
            if (!KySystemUtil::visualCopyDirectory(from, QFileInfo(to).absoluteFilePath(), m_parent)) {
                logCopyFailure(from, to);
                return false;
            }
        }
        return true;
    }

    // Removes every file and directory this copy made, newest first.
    void undo()
    {
        for (int i = m_files.size() - 1; i >= 0; --i) {
            if (QFileInfo::exists(m_files.at(i)))
                QFile::remove(m_files.at(i));
        }
        for (int i = m_directories.size() - 1; i >= 0; --i)
            QDir().rmdir(m_directories.at(i)); // only when empty
        m_files.clear();
        m_directories.clear();
    }

    // Directories of the sessions copied, relative, as the sessions name them.
    QStringList copiedSessionDirectories;

private:
    bool isInside(const QString& path) const { return KySessionPaths::isInside(m_target, path); }

    void remember(const QString& path)
    {
        if (!m_files.contains(path))
            m_files.append(path);
    }

    void logCopyFailure(const QString& from, const QString& to)
    {
        m_project->logMessage(QStringLiteral("Failed to copy %1 to %2").arg(from, to));
    }

    bool copyFile(const QString& sourceBase, const QString& from, const QString& to)
    {
        if (!KySessionPaths::isInside(sourceBase, from) || !isInside(to)) {
            logCopyFailure(from, to);
            return false;
        }
        remember(to);
        if (!KySystemUtil::visualCopyFile(from, to, m_parent)) {
            logCopyFailure(from, to);
            return false;
        }
        return true;
    }

    KyProject* m_project;
    QString m_target;
    QWidget* m_parent;
    QStringList m_files;
    QStringList m_directories;
};

// Undoes a failed copy: the new lock goes first (its file lies in the
// target), then everything the copy made.
void abandonCopy(KyProject* project, ProjectCopy& copy, std::unique_ptr<QLockFile>& lock)
{
    lock.reset();
    copy.undo();
    project->logMessage(QStringLiteral("ERROR: the copy into ") + copy.target()
                        + QStringLiteral(" failed; the files written there were removed"));
}

void connectLogToParent(KyProject* project, QWidget* parent)
{
    if (parent && parent->metaObject()->indexOfSlot("logMessage(QString)") >= 0)
        QObject::connect(project, SIGNAL(newLogMessage(QString)), parent, SLOT(logMessage(QString)),
                         Qt::UniqueConnection);
}

// A project copy under way: the new directory, the name the user gave, the
// copy's record of what it made and the new directory's lock.
struct CopyRun
{
    QString directory;
    QString name;
    std::unique_ptr<ProjectCopy> copy;
    std::unique_ptr<QLockFile> lock;
};

// The steps that save-as and the projects from sessions share: the save-as
// dialog, the new directory (which must not exist), saving the project, the
// new directory's lock, then the sessions' files and the other
// sub-directories. False when any step failed or was cancelled (reported;
// a failed copy is undone).
bool copyProject(KyProject* project, QWidget* parent, const QList<KyReference<KySession>>& sessions,
                 const QString& lockFailureText, CopyRun& run)
{
    KySaveAsProjectDialog dialog(project->getProjectName(), project->getDirectory(), parent);
    if (KyDialogRunner::exec(&dialog) != QDialog::Accepted)
        return false;
    run.directory = dialog.getProjectDirectory();
    run.name = dialog.getProjectName();
    // The copy of the other sub-directories would take the new directory
    // along into itself.
    if (liesIn(run.directory, project->getDirectory())) {
        showError(parent, QStringLiteral("Directory '") + run.directory
                              + QStringLiteral("' lies inside the project directory '") + project->getDirectory()
                              + QStringLiteral("'. A copy of the project must be made outside it"));
        return false;
    }
    if (QFileInfo::exists(run.directory)) {
        showError(parent, QStringLiteral("Directory '") + run.directory
                              + QStringLiteral("' already exist on the system. New project requires an empty directory"));
        return false;
    }
    run.copy.reset(new ProjectCopy(project, run.directory, parent));
    if (!run.copy->makeDirectory(run.directory)) {
        showError(parent, QStringLiteral("Failed to create directory: ") + run.directory);
        return false;
    }
    project->saveProject();
    run.lock.reset(KyProjectFile::tryLockProject(run.directory, 1));
    if (!run.lock) {
        showError(parent, lockFailureText);
        return false;
    }
    for (const KyReference<KySession>& session : sessions) {
        if (!run.copy->copySession(session.data())) {
            abandonCopy(project, *run.copy, run.lock);
            return false;
        }
    }
    if (!run.copy->copyOtherDirectories()) {
        abandonCopy(project, *run.copy, run.lock);
        return false;
    }
    return true;
}

// The project file of a project made from sessions of project: the
// project's own sections as it saves them, then only the given sessions
// (and the group, when one is given), then the markers. The copies lie
// below the new directory as they lay below the record directory, so the
// new project records into its own directory.
QDomDocument documentForSessions(KyProject* project, KyProject* target, const QList<KyReference<KySession>>& sessions,
                                 KySessionGroup* group)
{
    // Component files are named from the new directory.
    QDomDocument document = KyProjectFile::buildDocument(project, target->getDirectory());
    QDomElement root = document.documentElement();
    QDomElement markers = root.firstChildElement(QStringLiteral("MarkerList"));
    for (const QString& name : {QStringLiteral("Sessions"), QStringLiteral("SessionGroups"), QStringLiteral("MarkerList")}) {
        for (QDomElement e = root.firstChildElement(name); !e.isNull(); e = root.firstChildElement(name))
            root.removeChild(e);
    }
    root.firstChildElement(QStringLiteral("Settings")).setAttribute(QStringLiteral("record_directory"), QStringLiteral("."));

    QDomElement sessionList = document.createElement(QStringLiteral("Sessions"));
    root.appendChild(sessionList);
    for (const KyReference<KySession>& session : sessions) {
        QDomElement e = document.createElement(QStringLiteral("Session"));
        sessionList.appendChild(e);
        session->save(document, e);
        if (!session->getSessionSubDirectory().isEmpty() && session->getSessionNeedSaving())
            session->saveSessionMetadata(target);
    }
    if (group) {
        QDomElement groups = document.createElement(QStringLiteral("SessionGroups"));
        QDomElement e = document.createElement(QStringLiteral("SessionGroup"));
        groups.appendChild(e);
        group->save(document, e);
        root.appendChild(groups);
    }
    if (markers.isNull())
        markers = document.createElement(QStringLiteral("MarkerList"));
    root.appendChild(markers);
    return document;
}

QString createFromSessions(const KyProject* constProject, QWidget* parent, const QList<KyReference<KySession>>& sessions,
                           KySessionGroup* group)
{
    auto* project = const_cast<KyProject*>(constProject);
    if (project->getCurrentState() != KyProject::Idle) {
        project->logMessage(QStringLiteral("Cannot save a new copy of the project, software must be in idle state"));
        return QString();
    }
    CopyRun run;
    if (!copyProject(project, parent, sessions, QStringLiteral("Failed to create new project lock file"), run))
        return QString();
    // Stands for the new project where session metadata is saved; holds no
    // components.
    KyReference<KyProject> target(new KyProject(project->getProjectName(), run.copy->target()));
    const QDomDocument document = documentForSessions(project, target.data(), sessions, group);
    target.reset();
    if (!KyProjectFile::writeDocument(project, KyProjectFile::filePath(run.copy->target()), document)) {
        abandonCopy(project, *run.copy, run.lock);
        return QString();
    }
    return run.directory;
}

} // namespace

QString KyProject::pathInCopy(const QString& absolutePath, const QString& copyDirectory) const
{
    if (!KySessionPaths::isInside(d->directory, absolutePath))
        return absolutePath;
    const QString inCopy = QDir::cleanPath(copyDirectory + QLatin1Char('/')
                                           + QDir(d->directory).relativeFilePath(absolutePath));
    return QFileInfo::exists(inCopy) ? inCopy : absolutePath;
}

QString KyProject::pathInProjectFile(const QString& path) const
{
    if (path.isEmpty())
        return QString();
    const QString absolute = QDir::cleanPath(QDir(d->directory).absoluteFilePath(path));
    if (d->projectFileDirectory.isEmpty())
        return QDir(d->directory).relativeFilePath(absolute);
    return QDir(d->projectFileDirectory).relativeFilePath(pathInCopy(absolute, d->projectFileDirectory));
}

void KyProject::setProjectFileDirectory(const QString& directory)
{
    d->projectFileDirectory = directory.isEmpty() ? QString() : absoluteClean(directory);
}

KyReference<KyProject> KyProject::createNewProject(KyProject* current, QWidget* parent)
{
    KyNewProjectDialog dialog(current, parent);
    const int result = KyDialogRunner::exec(&dialog);
    if (result == KyNewProjectDialog::OpenProjectResult) {
        const QString directory = openProjectDialog(parent);
        return directory.isEmpty() ? KyReference<KyProject>() : openProject(directory, parent);
    }
    if (result == KyNewProjectDialog::RecentProjectResult)
        return openProject(dialog.getProjectDirectory(), parent);
    if (result != QDialog::Accepted)
        return {};

    const QString directory = dialog.getProjectDirectory();
    const QString name = dialog.getProjectName();
    if (QFileInfo::exists(directory)) {
        showError(parent, QStringLiteral("Directory '") + directory
                              + QStringLiteral("' already exist on system. New project requires an empty directory"));
        return {};
    }
    if (!QDir().mkpath(directory)) {
        showError(parent, QStringLiteral("Failed to create directory: ") + directory);
        return {};
    }
    std::unique_ptr<QLockFile> lock(KyProjectFile::tryLockProject(directory, 1));
    if (!lock) {
        showError(parent, QStringLiteral("Failed to create project lock file"));
        return {};
    }
    KyReference<KyProject> project(new KyProject(name, absoluteClean(directory)));
    connectLogToParent(project.data(), parent);
    project->setProjectLock(lock.release());
    return project;
}

QString KyProject::createProjectFromSession(QWidget* parent, KySession* session) const
{
    if (!session)
        return QString();
    return createFromSessions(this, parent, {KyReference<KySession>(session)}, nullptr);
}

QString KyProject::createProjectFromSessionGroup(QWidget* parent, KySessionGroup* group) const
{
    if (!group)
        return QString();
    const QList<KyReference<KySession>> sessions = group->getSessionList();
    if (sessions.isEmpty())
        return QString();
    // The built-in groups are made by every project itself.
    const bool builtIn = group == getAllSessionsGroup().data() || group == getClonedSessionsGroup().data();
    return createFromSessions(this, parent, sessions, builtIn ? nullptr : group);
}

void KyProject::saveProjectAs(QWidget* parent)
{
    if (d->state != Idle) {
        logMessage(QStringLiteral("Cannot save a copy of the project, software must be in idle state"));
        return;
    }
    CopyRun run;
    if (!copyProject(this, parent, getAllSessionList(), QStringLiteral("Failed to create new project lock file"), run))
        return;

    // The copy is complete: go on working there, with the copies of the
    // component files that lay in the project.
    const QString directory = run.copy->target();
    for (const KyReference<KyDBCComponent>& dbc : d->dbcComponents) {
        const QString path = QDir::cleanPath(QDir(d->directory).absoluteFilePath(dbc->getFilePath()));
        const QString moved = pathInCopy(path, directory);
        if (!dbc->getFilePath().isEmpty() && moved != path)
            dbc->relocateFilePath(moved);
    }
    for (const KyReference<KyScriptletComponent>& scriptlet : d->scriptlets) {
        const QString path = scriptlet->getScriptPath();
        const QString moved = pathInCopy(path, directory);
        if (!path.isEmpty() && moved != path)
            scriptlet->relocateScriptPath(moved);
    }
    d->directory = directory;
    d->recordDirectory = directory;
    setProjectName(run.name);
    for (const KyReference<KySession>& session : getAllSessionList()) {
        for (const KyReference<KyLogDataFile>& file : session->getLogDataFileList())
            file->setProjectDirectory(directory);
    }
    logMessage(QStringLiteral("Saving project %1 ...").arg(run.name));
    saveProject();
    setProjectLock(run.lock.release());
}
