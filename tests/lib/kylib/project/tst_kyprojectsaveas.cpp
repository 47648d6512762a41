/*
 * Checks how a project is copied to another directory, either whole, which moves the open project
 * there, or from one session or session group, which leaves it where it was, and how a new project
 * is started. A test records sessions through the fixture, queues the answer for the directory
 * dialog, calls the project, then compares files, log lines and error requests with what it
 * expects. File contents are compared through snapshots taken before and after the call. Dialog
 * answers go through m_runner and error messages are recorded by m_dialogs, so an answer has to be
 * queued before the call that shows the dialog.
 */
#include <QtTest/QtTest>

#include "kyglobalsettings.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kyprojectfile.h"
#include "kyscriptletcomponent.h"
#include "kysession.h"
#include "kysessiongroup.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"
#include "kytestpacketsource.h"
#include "kytestprojectfixture.h"

#include <QtCore/QDirIterator>
#include <QtCore/QLockFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLineEdit>

namespace {

// Gives a marker instead of an empty array when the file can't be opened, so a lost file and an
// empty one compare as different. Two paths that both fail to open do compare equal, which is why
// some tests also check for literal contents or for existence.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every file below dir (relative path -> contents), project files left out.
QMap<QString, QByteArray> snapshot(const QString& dir)
{
    // Keyed by relative path and sorted by QMap, so two snapshots compare equal whatever order the
    // file system lists its entries in. Directories get no entry, so an added empty directory
    // doesn't show up in a comparison.
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(dir).relativeFilePath(path);
        // Both names are matched against the path relative to dir, so they are skipped directly
        // below it only; a file of the same name deeper down is still compared. Saving may rewrite
        // these, and a snapshot comparison says nothing about them.
        if (relative.startsWith(QLatin1String("backup/")) || relative == QLatin1String("Pelkora.project"))
            continue;
        files.insert(relative, readFile(path));
    }
    return files;
}

} // namespace

class TestKyProjectSaveAs : public KyTestProjectFixture
{
    Q_OBJECT

    QTemporaryDir m_settingsDir;
    // Declared after m_settingsDir and so destroyed before it: the directory is still there when
    // this reference is released.
    KyReference<KyGlobalSettings> m_settings;
    QTemporaryDir* m_targets = nullptr;
    KyTestDialogProvider* m_dialogs = nullptr;
    KyTestDialogRunner* m_runner = nullptr;

    // Builds a path below the targets directory without creating anything there. Needs init() to
    // have run, as m_targets is null before that.
    QString target(const QString& name) const { return m_targets->path() + QLatin1Char('/') + name; }

    // The next dialog is accepted with these lines.
    void answerDialog(const QString& name, const QString& directory, int result = QDialog::Accepted)
    {
        // The lambda runs later, when the dialog is shown, so it captures its values by copy; the
        // caller's strings may be gone by then. Its return value becomes the dialog's result. Both
        // line edits are looked up by object name and used without a null check, so renaming one
        // in the dialog crashes the test here.
        m_runner->answers << [=](QDialog* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("projectNameEdit"))->setText(name);
            dialog->findChild<QLineEdit*>(QStringLiteral("projectDirectory"))->setText(directory);
            return result;
        };
    }

    // Opens the project in directory and plays each of its sessions.
    void openAndPlayAll(const QString& directory, int expectedSessions)
    {
        // Opening from disk shows that the directory is complete by itself. No other object may
        // hold the directory's lock at this point, so callers drop their own project or lock
        // first.
        KyReference<KyProject> opened = KyProject::openProject(directory, nullptr);
        QVERIFY(opened);
        QCOMPARE(opened->getRecordDirectory(), directory);
        const auto sessions = opened->getAllSessionList();
        QCOMPARE(sessions.size(), expectedSessions);
        for (const KyReference<KySession>& session : sessions) {
            // Without this check a session that lost its log files would pass, as the loop below
            // would have nothing to compare. The loop then requires paths below the copy, since a
            // path still pointing into the original would play just as well.
            QVERIFY(!session->getLogDataFileList().isEmpty());
            for (const auto& file : session->getLogDataFileList())
                QVERIFY2(file->getPathAndFileName().startsWith(directory + QLatin1Char('/')),
                         qPrintable(file->getPathAndFileName()));
            QVERIFY(opened->playSession(session.data()));
            QCOMPARE(opened->getCurrentState(), KyProject::Playing);
            opened->stop();
            // Keeps the event loop running until the state is Idle or the timeout ends, so the
            // next session in the loop starts from an idle project.
            QTRY_COMPARE(opened->getCurrentState(), KyProject::Idle);
        }
        // The sources have to be idle and the pending events delivered before opened goes out of
        // scope at the end of this helper. The cast result isn't checked: a project with another
        // kind of data source can't be used here.
        for (const auto& source : opened->getDataSourceList())
            source.dynamicCast<KyTestPacketSource>()->waitForIdle();
        QCoreApplication::processEvents();
    }

    QString sessionDirectory(KySession* session) const
    {
        return m_project->getRecordDirectory() + QLatin1Char('/') + session->getSessionSubDirectory();
    }

private slots:
    // Runs once before the first init(), so the settings object and its directory are shared by
    // all tests and data rows of this class.
    void initTestCase()
    {
        KyTestPacketSource::descriptor();
        m_settings = new KyGlobalSettings(m_settingsDir.path());
    }
    // Runs again for each data row, so targets, queued answers and recorded requests start empty.
    // That lets several tests use the same target name, such as "moved", and lets them count
    // requests from zero.
    void init()
    {
        initProject();
        m_targets = new QTemporaryDir;
        m_dialogs = new KyTestDialogProvider;
        m_runner = new KyTestDialogRunner;
    }
    // The targets directory goes last because after a successful save-as m_project lives in it and
    // holds its lock file; the project has to let go before the directory is removed.
    // cleanupProject() must accept a second call, as componentFilesFollowTheCopy already makes one
    // for its save-as row.
    void cleanup()
    {
        delete m_runner;
        delete m_dialogs;
        cleanupProject();
        delete m_targets;
    }

    void projectFromSession()
    {
        KySession* session = recordSession();
        QVERIFY(session);
        // Never copied: it gives the source two sessions, so that the single session expected in
        // the new project shows a selection was made.
        KySession* other = recordSession();
        QVERIFY(other);
        const QString sessionDir = sessionDirectory(session);
        const KyReference<KyLogDataFile> log = session->getLogFile(0);
        writeFile(sessionDir + QStringLiteral("/Pelkora.session.backup"), "older metadata");
        const QFileInfo logInfo(log->getPathAndFileName());
        writeFile(logInfo.path() + QLatin1Char('/') + logInfo.baseName() + QStringLiteral(".kyx"), "video");
        writeFile(m_dir->filePath(QStringLiteral("notes/readme.txt")), "notes");
        m_project->saveProject(); // makes "backup"
        // Taken after the extra files are written and the project is saved, so that a later
        // difference can come only from making the copy.
        const auto before = snapshot(m_dir->path());

        const QString directory = target(QStringLiteral("from_session"));
        answerDialog(QStringLiteral("ignored name"), directory);
        QCOMPARE(m_project->createProjectFromSession(nullptr, session), directory);
        // Exactly one dialog was shown, and it was the save-as one.
        QCOMPARE(m_runner->objectNames, QStringList{QStringLiteral("SaveAsProjectDialog")});

        // The session keeps its sub-directory name in the copy. For a sub-directory S,
        // <source>/S/x is expected at <targets>/from_session/S/x.
        const QString copied = directory + QLatin1Char('/') + session->getSessionSubDirectory();
        QCOMPARE(readFile(copied + QLatin1Char('/') + log->getFileName()), readFile(log->getPathAndFileName()));
        QCOMPARE(readFile(copied + QStringLiteral("/Pelkora.session.backup")), QByteArray("older metadata"));
        QCOMPARE(readFile(copied + QLatin1Char('/') + logInfo.baseName() + QStringLiteral(".kyx")), QByteArray("video"));
        QVERIFY(QFileInfo::exists(copied + QStringLiteral("/Pelkora.session")));
        QCOMPARE(readFile(directory + QStringLiteral("/notes/readme.txt")), QByteArray("notes"));
        QVERIFY(!QFileInfo::exists(directory + QStringLiteral("/backup")));
        QVERIFY(QFileInfo::exists(KyProjectFile::filePath(directory)));
        // The lock was only held during the copy.
        QLockFile lock(KyProjectFile::lockFilePath(directory));
        // A timeout of 0 tries once without waiting. The lock is released again right after, so
        // that this probe isn't in the way when openAndPlayAll opens the directory.
        QVERIFY(lock.tryLock(0));
        lock.unlock();

        // The original project keeps its sessions and files.
        QCOMPARE(m_project->getAllSessionList().size(), 2);
        QCOMPARE(snapshot(m_dir->path()), before);

        // The new project holds the one session, with the project's name.
        const QDomDocument document = [&] {
            // Reads the project file as plain XML, independent of the project's own loader. If it
            // can't be opened or parsed, the document stays empty and the attribute lookup yields
            // an empty string, so the comparison below fails rather than crashes.
            QDomDocument d;
            QFile f(KyProjectFile::filePath(directory));
            f.open(QIODevice::ReadOnly);
            d.setContent(&f);
            return d;
        }();
        // "P" is the name of the source project. The name typed into the dialog has no effect when
        // copying from a session, unlike in saveAsMovesTheProject, where it becomes the project's
        // name.
        QCOMPARE(document.documentElement().firstChildElement(QStringLiteral("Settings")).attribute(QStringLiteral("name")),
                 QStringLiteral("P"));
        openAndPlayAll(directory, 1);
    }

    void projectFromGroup()
    {
        KySession* first = recordSession();
        KySession* second = recordSession();
        // Stays out of the group, so it would appear as a third id below if the copy took more
        // than the group's sessions.
        KySession* outside = recordSession();
        QVERIFY(first && second && outside);
        KyReference<KySessionGroup> group(new KySessionGroup(m_project.data()));
        group->setName(QStringLiteral("trips"));
        m_project->addNewSessionGroup(group, nullptr);
        group->addSession(first, -1);
        group->addSession(second, -1);

        // The parent "deeper" doesn't exist yet, so this also covers making parents for a copy
        // that succeeds.
        const QString directory = target(QStringLiteral("deeper/from_group"));
        answerDialog(QStringLiteral("g"), directory);
        QCOMPARE(m_project->createProjectFromSessionGroup(nullptr, group.data()), directory);

        KyReference<KyProject> opened = KyProject::openProject(directory, nullptr);
        QVERIFY(opened);
        QStringList names;
        for (const auto& g : opened->getTopLevelSessionGroupList())
            names << g->getName();
        QVERIFY2(names.contains(QStringLiteral("trips")), qPrintable(names.join(',')));
        QList<quint64> ids;
        for (const auto& s : opened->getAllSessionList())
            ids << s->getObjectID();
        // The copied sessions keep their object ids and their order in the group; the list
        // comparison fails on a swapped pair too.
        QCOMPARE(ids, (QList<quint64>{first->getObjectID(), second->getObjectID()}));
        // An open project holds its directory's lock, so this one is released before
        // openAndPlayAll opens the same directory.
        opened.reset();
        openAndPlayAll(directory, 2);
    }

    // Scripts in a copied sub-directory are named from the copy, so that the
    // copy keeps working without the original; a script directly in the
    // project directory (not copied) and one outside keep their files, at
    // another depth as well.
    void componentFilesFollowTheCopy_data()
    {
        QTest::addColumn<bool>("saveAs");
        QTest::newRow("save as") << true;
        QTest::newRow("from session") << false;
    }
    void componentFilesFollowTheCopy()
    {
        QFETCH(bool, saveAs);
        KySession* session = recordSession();
        QVERIFY(session);
        const QString inside = m_dir->filePath(QStringLiteral("scripts/inside.js"));
        const QString top = m_dir->filePath(QStringLiteral("top.js"));
        const QString outside = target(QStringLiteral("elsewhere/outside.js"));
        // The order matters: the scriptlet list is compared with expected as a whole, in the order
        // in which they are added here.
        for (const QString& path : {inside, top, outside}) {
            writeFile(path, "1 + 1;\n");
            const KyReference<KyScriptletComponent> scriptlet = KyScriptletComponent::create(m_project.data(), path);
            QVERIFY(scriptlet);
            m_project->addScriptlet(scriptlet.data());
        }

        const QString directory = target(QStringLiteral("deeper/than/before/copy"));
        answerDialog(QStringLiteral("copy"), directory);
        if (saveAs)
            m_project->saveProjectAs(nullptr);
        else
            QCOMPARE(m_project->createProjectFromSession(nullptr, session), directory);
        // With the copy in <targets>/deeper/than/before/copy, scripts/inside.js moves to
        // <targets>/deeper/than/before/copy/scripts/inside.js, while the other two keep the
        // absolute paths they had. The copy lies several levels down, so a relative path carried
        // over unchanged would resolve to the wrong place.
        const QStringList expected{directory + QStringLiteral("/scripts/inside.js"), top, outside};
        const auto scriptPaths = [](KyProject* project) {
            QStringList paths;
            for (const auto& scriptlet : project->getScriptletList())
                paths << scriptlet->getScriptPath();
            return paths;
        };
        // Save-as repoints the open project, so its scriptlets can be checked in place. It also
        // holds the copy's lock from then on and must be gone before the directory is opened again
        // below. Copying from a session leaves m_project alone, so there is nothing to check or
        // release.
        if (saveAs) {
            QCOMPARE(scriptPaths(m_project.data()), expected);
            cleanupProject(); // the original goes; the copy must not need it
        }

        KyReference<KyProject> opened = KyProject::openProject(directory, nullptr);
        QVERIFY(opened);
        QCOMPARE(scriptPaths(opened.data()), expected);
        for (const auto& scriptlet : opened->getScriptletList())
            QVERIFY2(!scriptlet->getProgram().isNull(), qPrintable(scriptlet->getScriptPath()));
    }

    void failedCopyLeavesNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("missing log file") << "missing";
        QTest::newRow("unreadable log file") << "unreadable";
        QTest::newRow("missing metadata file") << "metadata";
    }
    void failedCopyLeavesNothing()
    {
        QFETCH(QString, fault);
        KySession* good = recordSession();
        KySession* bad = recordSession();
        QVERIFY(good && bad);
        KyReference<KySessionGroup> group(new KySessionGroup(m_project.data()));
        m_project->addNewSessionGroup(group, nullptr);
        // The intact session comes first in the group, the damaged one second, so the failure
        // concerns just a part of what is to be copied.
        group->addSession(good, -1);
        group->addSession(bad, -1);
        m_project->saveProject();
        auto before = snapshot(m_dir->path());
        const QString badLog = bad->getLogFile(0)->getPathAndFileName();
        const QString badMetadata = sessionDirectory(bad) + QStringLiteral("/Pelkora.session");
        const QString removed = fault == QLatin1String("metadata") ? badMetadata : badLog;
        QVERIFY(QFile::remove(removed));
        // The test removed this file itself, so it is taken out of the expected state. For
        // "unreadable" the same entry goes: the directory put in its place is not a file and
        // snapshot() doesn't list it.
        before.remove(QDir(m_dir->path()).relativeFilePath(removed));
        // A directory in the file's place cannot be read as a file, also
        // not by the super-user.
        if (fault == QLatin1String("unreadable"))
            QVERIFY(QDir().mkdir(badLog));

        // Missing parents are made for the copy and go with it.
        const QString directory = target(QStringLiteral("new/parents/copy"));
        answerDialog(QStringLiteral("copy"), directory);
        // Drops the messages from recording and saving, so the texts searched for below come from
        // the failed copy.
        m_log.clear();
        QCOMPARE(m_project->createProjectFromSessionGroup(nullptr, group.data()), QString());
        // Looks at the topmost created level. With new/parents/copy as the target, leaving just
        // "new" behind would already fail, although the copy itself was removed.
        QVERIFY(!QFileInfo::exists(target(QStringLiteral("new"))));
        QVERIFY2(m_log.join('\n').contains(QStringLiteral("Failed to copy ")), qPrintable(m_log.join('\n')));
        QVERIFY(m_log.join('\n').contains(QStringLiteral("the files written there were removed")));
        QCOMPARE(snapshot(m_dir->path()), before);
        QCOMPARE(m_project->getDirectory(), m_dir->path());
    }

    void readOnlyTargetLeavesNothing()
    {
        KySession* session = recordSession();
        QVERIFY(session);
        // A file where a folder is expected: no directory can be made below
        // it, also not by the super-user.
        const QString parent = target(QStringLiteral("locked"));
        writeFile(parent, "a file");
        const QString directory = parent + QStringLiteral("/copy");
        answerDialog(QStringLiteral("copy"), directory);
        QCOMPARE(m_project->createProjectFromSession(nullptr, session), QString());
        // The message names the full target directory, not the parent that blocks it.
        QCOMPARE(m_dialogs->requests.last().text, QStringLiteral("Failed to create directory: ") + directory);
        QCOMPARE(readFile(parent), QByteArray("a file"));
        // The blocking file is still the sole entry, so nothing was created beside it either.
        QCOMPARE(QDir(m_targets->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("locked")});
    }

    // A copy inside the project directory would copy itself into itself.
    void targetInsideTheProjectIsRefused_data()
    {
        QTest::addColumn<bool>("saveAs");
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("save as") << true << false;
        QTest::newRow("from session") << false << false;
        QTest::newRow("save as, through a link") << true << true;
    }
    void targetInsideTheProjectIsRefused()
    {
        QFETCH(bool, saveAs);
        QFETCH(bool, throughLink);
        KySession* session = recordSession();
        QVERIFY(session);
        writeFile(m_dir->filePath(QStringLiteral("notes/readme.txt")), "notes");
        m_project->saveProject();
        const auto before = snapshot(m_dir->path());
        QString directory = m_dir->filePath(QStringLiteral("copy"));
        // The link points to the project's notes folder, so <targets>/link/copy really is
        // <project>/notes/copy. Comparing the path texts alone would take it for a directory
        // outside the project. notes has to exist before the link is made, which is why readme.txt
        // is written first.
        if (throughLink) {
            QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("notes")), target(QStringLiteral("link"))));
            directory = target(QStringLiteral("link/copy"));
        }
        answerDialog(QStringLiteral("copy"), directory);
        if (saveAs)
            m_project->saveProjectAs(nullptr);
        else
            QCOMPARE(m_project->createProjectFromSession(nullptr, session), QString());
        // Counts error requests only; the directory dialog is recorded by m_runner. A second
        // message for the same refusal would fail here.
        QCOMPARE(m_dialogs->requests.size(), 1);
        QCOMPARE(m_dialogs->requests.last().title, QStringLiteral("Error"));
        // The directory is reported as it was typed, through the link where there is one, not as
        // the resolved path. Both values are passed to one arg() call, so a percent sign in the
        // first path isn't taken for a placeholder.
        QCOMPARE(m_dialogs->requests.last().text,
                 QStringLiteral("Directory '%1' lies inside the project directory '%2'. A copy of the project must be "
                                "made outside it")
                     .arg(directory, m_dir->path()));
        QCOMPARE(snapshot(m_dir->path()), before);
        // The two places where a copy could have ended up: directly in the project, or in notes
        // when reached through the link. An empty directory there would go unnoticed by the
        // snapshot comparison.
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("copy"))));
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("notes/copy"))));
        QCOMPARE(m_project->getDirectory(), m_dir->path());
    }

    // The steps share one project and one runner and depend on their order: no dialog title may be
    // recorded until the cancelled case, which then expects exactly one.
    void refusals()
    {
        KySession* session = recordSession();
        QVERIFY(session);

        // Busy: logged, no dialog.
        m_project->setCurrentState(KyProject::Armed);
        // The state is checked before the dialog is shown, and the caller gets an empty string.
        // The two entry points log slightly different texts ("a new copy" here, "a copy" for
        // save-as), so each is compared separately.
        QCOMPARE(m_project->createProjectFromSession(nullptr, session), QString());
        QVERIFY(lastLog().endsWith(QStringLiteral("Cannot save a new copy of the project, software must be in idle state")));
        m_project->saveProjectAs(nullptr);
        QVERIFY(lastLog().endsWith(QStringLiteral("Cannot save a copy of the project, software must be in idle state")));
        m_project->setCurrentState(KyProject::Idle);
        QVERIFY(m_runner->titles.isEmpty());

        // An empty group: nothing at all.
        KyReference<KySessionGroup> empty(new KySessionGroup(m_project.data()));
        QCOMPARE(m_project->createProjectFromSessionGroup(nullptr, empty.data()), QString());
        QVERIFY(m_runner->titles.isEmpty());

        // Cancelled.
        QCOMPARE(m_project->createProjectFromSession(nullptr, session), QString());
        // No answer was queued, which the runner treats as a cancelled dialog. The title is still
        // recorded, so this tells a cancelled dialog from one that was never shown.
        QCOMPARE(m_runner->titles.size(), 1);

        // An existing directory, even an empty one.
        const QString existing = target(QStringLiteral("exists"));
        QDir().mkpath(existing);
        answerDialog(QStringLiteral("x"), existing);
        QCOMPARE(m_project->createProjectFromSession(nullptr, session), QString());
        QCOMPARE(m_dialogs->requests.last().title, QStringLiteral("Error"));
        QCOMPARE(m_dialogs->requests.last().text, QStringLiteral("Directory '") + existing
                                                      + QStringLiteral("' already exist on the system. New project "
                                                                       "requires an empty directory"));
        QVERIFY(QDir(existing).isEmpty());
    }

    void saveAsMovesTheProject()
    {
        KySession* session = recordSession();
        QVERIFY(session);
        const QString oldDirectory = m_project->getDirectory();
        // Kept as a string because the session object itself moves along: after the save, the same
        // call returns the path in the new directory.
        const QString oldLog = session->getLogFile(0)->getPathAndFileName();
        const QByteArray logBytes = readFile(oldLog);

        const QString directory = target(QStringLiteral("moved"));
        answerDialog(QStringLiteral("Moved project"), directory);
        // Has to be connected before the save to catch the signal. The count of 1 also rules out a
        // repeated notification for one rename.
        QSignalSpy renamed(m_project.data(), &KyProject::projectNameChanged);
        m_project->saveProjectAs(nullptr);

        QCOMPARE(m_project->getDirectory(), directory);
        QCOMPARE(m_project->getRecordDirectory(), directory);
        QCOMPARE(m_project->getProjectName(), QStringLiteral("Moved project"));
        QCOMPARE(renamed.count(), 1);
        QVERIFY(m_log.join('\n').contains(QStringLiteral("Saving project Moved project ...")));
        const QString newLog = session->getLogFile(0)->getPathAndFileName();
        QVERIFY(newLog.startsWith(directory + QLatin1Char('/')));
        QCOMPARE(readFile(newLog), logBytes);
        QCOMPARE(readFile(oldLog), logBytes); // the old directory stays
        QVERIFY(QFileInfo::exists(KyProjectFile::filePath(directory)));
        QVERIFY(QFileInfo::exists(KyProjectFile::filePath(oldDirectory)));
        // The project holds the new directory's lock.
        QLockFile other(KyProjectFile::lockFilePath(directory));
        // tryLock also fails against a lock held in the same process, so a second QLockFile is
        // enough to prove that the project keeps it.
        QVERIFY(!other.tryLock(0));

        // It goes on working there.
        QVERIFY(m_project->playSession(session));
        m_project->stop();
        QTRY_COMPARE(m_project->getCurrentState(), KyProject::Idle);
    }

    void failedSaveAsStaysWhereItWas()
    {
        KySession* session = recordSession();
        QVERIFY(session);
        // Makes the copy fail midway through an otherwise valid save-as. Directory and name must
        // still be the old ones afterwards, so neither may change for good before the copy has
        // succeeded.
        QVERIFY(QFile::remove(session->getLogFile(0)->getPathAndFileName()));
        const QString directory = target(QStringLiteral("moved"));
        answerDialog(QStringLiteral("Moved"), directory);
        m_project->saveProjectAs(nullptr);
        QCOMPARE(m_project->getDirectory(), m_dir->path());
        QCOMPARE(m_project->getProjectName(), QStringLiteral("P"));
        QVERIFY(!QFileInfo::exists(directory));
    }

    void createNewProject()
    {
        // Missing parents are made; only the lock file is written.
        const QString directory = target(QStringLiteral("a/b/new"));
        answerDialog(QStringLiteral("Fresh"), directory);
        KyReference<KyProject> created = KyProject::createNewProject(m_project.data(), nullptr);
        QVERIFY(created);
        QCOMPARE(created->getProjectName(), QStringLiteral("Fresh"));
        QCOMPARE(created->getDirectory(), directory);
        // Hidden files are listed too, so the exact match shows that no project file is written
        // until the project is saved.
        QCOMPARE(QDir(directory).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("project.lock")});
        QLockFile other(KyProjectFile::lockFilePath(directory));
        QVERIFY(!other.tryLock(0));
        created.reset();

        // An existing directory, even empty, is refused.
        const QString existing = target(QStringLiteral("empty"));
        QDir().mkpath(existing);
        answerDialog(QStringLiteral("Fresh"), existing);
        QVERIFY(!KyProject::createNewProject(nullptr, nullptr));
        QCOMPARE(m_dialogs->requests.last().text, QStringLiteral("Directory '") + existing
                                                      + QStringLiteral("' already exist on system. New project "
                                                                       "requires an empty directory"));

        // Cancelled; then a recent project opened instead.
        QVERIFY(!KyProject::createNewProject(nullptr, nullptr));
        // Writes the project file, so that there is a project in m_dir to open.
        m_project->saveProject();
        // With this result instead of Accepted, createNewProject returns the project already in
        // m_dir, and the rule that the directory must not exist doesn't apply. The name is left
        // empty.
        answerDialog(QString(), m_dir->path(), 106);
        KyReference<KyProject> recent = KyProject::createNewProject(nullptr, nullptr);
        QVERIFY(recent);
        QCOMPARE(recent->getDirectory(), m_dir->path());
    }
};

// Runs the private slots as tests, pairing a slot with its _data slot by name. As the Q_OBJECT
// class is defined in this source file, the moc output has to be included after it.
QTEST_MAIN(TestKyProjectSaveAs)
#include "tst_kyprojectsaveas.moc"
