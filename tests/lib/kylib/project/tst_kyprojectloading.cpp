/*
 * Builds small projects in a temporary directory, edits or damages their files on disk, loads them
 * again and checks the loaded objects, the recorded dialogs and the files left behind. The helper
 * methods write a starting project and drop it before they return, so that the test works from the
 * state on disk. Failures the user would see are checked through the dialog provider, which
 * records requests and hands out queued answers; refusals during a load are checked through the
 * project's log signal. Tests that need the log create the project themselves and call
 * loadProject(), the others go through KyProject::openProject().
 */
#include <QtTest/QtTest>

#include "kybookmark.h"
#include "kyglobalsettings.h"
#include "kyproject.h"
#include "kyprojectfile.h"
#include "kyreference.h"
#include "kyscripttrigger.h"
#include "kyscripttriggerdescriptor.h"
#include "kyscriptletcomponent.h"
#include "kysession.h"
#include "kysessionmetadatafile.h"
#include "kysessiongroup.h"
#include "kytestdialogprovider.h"
#include "kytestpacketsource.h"
#include "kytestpresenter.h"
#include "kytestprojectsession.h"
#include "kytrigger.h"
#include "kytriggerfactory.h"

#include <QtCore/QLockFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

namespace {

// Elements of kinds no factory knows; a load keeps them and every save
// writes them back as they were.
const char* const kUnknownSource = "<Source type=\"gone-source\" object_id=\"77\"><Bus speed=\"500\"/></Source>";
const char* const kUnknownPresenter = "<Presenter type=\"gone-view\" object_id=\"78\" x=\"1\"><Axis n=\"2\"/></Presenter>";
const char* const kUnknownDBC = "<DBC type=\"gone-dbc\" object_id=\"79\" file=\"car.dbc\"/>";
// Carries the highest id of the four, 80, which is the bound roundTrip() uses when it checks the
// next free id.
const char* const kUnknownTrigger = "<Trigger type=\"gone-trigger\" object_id=\"80\"><Condition x=\"1\"/></Trigger>";

// A file that cannot be opened or parsed gives an empty document and no failure. Lookups in it
// return null elements, so the caller notices it through its later checks.
QDomDocument readDocument(const QString& path)
{
    QFile file(path);
    QDomDocument document;
    if (file.open(QIODevice::ReadOnly))
        document.setContent(&file);
    return document;
}

// Replaces the whole file. False also covers a write of zero bytes, so callers wrap the call in
// QVERIFY to stop before loading a file that was not changed as planned.
bool writeDocument(const QString& path, const QDomDocument& document)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(document.toByteArray(4)) > 0;
}

// The text is parsed in a document of its own, so the node has to be imported, with its children,
// before it can be appended to owner. The result has no parent yet; placing it is up to the
// caller.
QDomElement parseElement(QDomDocument& owner, const char* text)
{
    QDomDocument fragment;
    fragment.setContent(QByteArray(text));
    return owner.importNode(fragment.documentElement(), true).toElement();
}

// The elements of that name and type in the list, as text.
QStringList itemsOfType(const QDomDocument& document, const QString& list, const QString& item, const QString& type)
{
    QStringList out;
    const QDomElement listElement = document.documentElement().firstChildElement(list);
    for (QDomElement e = listElement.firstChildElement(item); !e.isNull(); e = e.nextSiblingElement(item)) {
        if (e.attribute(QStringLiteral("type")) == type)
            out << KyProjectFile::elementText(e);
    }
    return out;
}

} // namespace

// Opening and loading projects: every component kind read back from what
// save wrote, unknown kinds kept verbatim, the lock and the backup fallback.
class TestKyProjectLoading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void roundTrip();
    void lockedProject();
    void backupFallback_data();
    void backupFallback();
    void openFailures_data();
    void openFailures();
    void unusableSessionRemovedAtLoad();
    void sharedClaimsRefused_data();
    void sharedClaimsRefused();
    void outsideFilesRefused_data();
    void outsideFilesRefused();

private:
    // A saved project with one test packet source in m_dir/name.
    QString makeSavedProject(const QString& name);
    // A saved project in m_dir/name with two test packet sources and the
    // sessions "s1" and "s2", each with one log data file per source.
    QString makeTwoSessionProject(const QString& name);

    // Made by init() and deleted by cleanup() for each data row, so no row sees files from
    // another.
    QTemporaryDir* m_dir = nullptr;
    KyTestDialogProvider* m_dialogs = nullptr;
};

// The registrations have to come before the first load: components are found by their type name,
// and a kind without a descriptor would be kept as an unknown element.
void TestKyProjectLoading::initTestCase()
{
    // Descriptors register when first made.
    KyTestPacketSource::descriptor();
    KyTestPresenter::descriptor();
    KyScriptTriggerDescriptor::instance();
}

void TestKyProjectLoading::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_dialogs = new KyTestDialogProvider;
}

// Runs after failed checks too, so a test may return early without leaving files behind: deleting
// the QTemporaryDir removes its contents. m_dialogs is cleared because init() may return before it
// sets a new one, and the old one must not be deleted twice.
void TestKyProjectLoading::cleanup()
{
    delete m_dialogs;
    m_dialogs = nullptr;
    delete m_dir;
    m_dir = nullptr;
}

// The local reference is the only one kept here, so the project is let go on return and the caller
// can open the path afresh. The source is made with InvalidObjectID and gets its id when it is
// added.
QString TestKyProjectLoading::makeSavedProject(const QString& name)
{
    const QString path = m_dir->filePath(name);
    QDir().mkpath(path);
    KyReference<KyProject> project(new KyProject(name, path));
    project->addDataSource(new KyTestPacketSource(project.data(), KyComponent::InvalidObjectID));
    project->saveProject();
    return path;
}

// Saves one component of several kinds, adds four unknown elements to the file by hand, loads it
// and compares, then saves again to see the unknown ones come back.
void TestKyProjectLoading::roundTrip()
{
    const QString path = m_dir->filePath(QStringLiteral("round"));
    QDir().mkpath(path);
    quint64 sourceId, presenterId, triggerId, sessionId, groupId, fileId;
    {
        KyReference<KyProject> project(new KyProject(QStringLiteral("Round"), path));
        KyReference<KyTestPacketSource> source(new KyTestPacketSource(project.data(), KyComponent::InvalidObjectID));
        project->addDataSource(source.data());
        // Read after the add, because the source was made with InvalidObjectID and addDataSource()
        // gives it the real one.
        sourceId = source->getObjectID();

        KyReference<KyTestPresenter> view(new KyTestPresenter(project.data(), source.data()));
        view->setNickName(QStringLiteral("speed view"));
        project->addPresenter(view.data());
        presenterId = view->getObjectID();

        KyReference<KyTrigger> trigger(
            KyTriggerFactory::instance()->create(project.data(), source.data(), QStringLiteral("script-trigger")));
        QVERIFY(trigger);
        trigger.staticCast<KyScriptTrigger>()->setBody(QStringLiteral("return data.id == 0x100;"));
        project->addTrigger(trigger.data());
        triggerId = trigger->getObjectID();

        KyReference<KyScriptletComponent> scriptlet(new KyScriptletComponent(project.data()));
        scriptlet->setObjectName(QStringLiteral("helper"));
        project->addScriptlet(scriptlet.data());

        KyReference<KySession> session = kyMakeTestSession(project.data(), QStringLiteral("run1"), {source.data()});
        session->addBookmark(new KyBookmark(250000, QStringLiteral("gear change")));
        project->addNewSession(session);
        sessionId = session->getObjectID();
        fileId = session->getLogFile(0)->getObjectID();

        KyReference<KySessionGroup> group(new KySessionGroup(project.data()));
        group->setName(QStringLiteral("Runs"));
        project->addNewSessionGroup(group, nullptr);
        group->addSession(session.data(), -1);
        groupId = group->getObjectID();
        project->saveProject();
    }

    // Components whose plug-ins are missing, as another installation wrote them.
    const QString file = KyProjectFile::filePath(path);
    QDomDocument document = readDocument(file);
    QDomElement root = document.documentElement();
    root.firstChildElement(QStringLiteral("SourceList")).appendChild(parseElement(document, kUnknownSource));
    root.firstChildElement(QStringLiteral("PresenterList")).appendChild(parseElement(document, kUnknownPresenter));
    // The project has no DBC of its own, yet the list element must be in the file: appending to a
    // null element does nothing, and the text comparison after the second save would fail.
    root.firstChildElement(QStringLiteral("DBCList")).appendChild(parseElement(document, kUnknownDBC));
    root.firstChildElement(QStringLiteral("TriggerList")).appendChild(parseElement(document, kUnknownTrigger));
    QVERIFY(writeDocument(file, document));

    KyReference<KyProject> project = KyProject::openProject(path, nullptr);
    QVERIFY(project);
    QVERIFY(m_dialogs->requests.isEmpty());
    QCOMPARE(project->getProjectName(), QStringLiteral("Round"));

    QCOMPARE(project->getDataSourceCount(), 1);
    const KyReference<KyDataSource> source = project->getDataSourceMatching(sourceId);
    // The cast fails for null and for a source of another class, so this checks that the id was
    // found and that the right class was made for it.
    QVERIFY(qobject_cast<KyTestPacketSource*>(source.data()));

    QCOMPARE(project->getPresenterList().size(), 1);
    auto* view = qobject_cast<KyTestPresenter*>(project->getPresenterMatching(presenterId).data());
    QVERIFY(view);
    QCOMPARE(view->getNickName(), QStringLiteral("speed view"));
    // Compares addresses: the presenter must point at the loaded source object itself. The cast
    // gives both sides the one pointer type QCOMPARE needs.
    QCOMPARE(view->getSource().data(), static_cast<KySource*>(source.data()));

    QCOMPARE(project->getTriggerList().size(), 1);
    const KyReference<KyTrigger> trigger = project->getTriggerList().first();
    QCOMPARE(trigger->getObjectID(), triggerId);
    QCOMPARE(trigger->getSource().data(), static_cast<KySource*>(source.data()));
    QCOMPARE(trigger.staticCast<KyScriptTrigger>()->getBody(), QStringLiteral("return data.id == 0x100;"));

    QVERIFY(project->getScriptletByName(QStringLiteral("helper")));

    const KyReference<KySession> session = project->getSessionByID(sessionId);
    QVERIFY(session);
    QCOMPARE(session->count(), 1);
    QCOMPARE(session->getLogFile(0)->getObjectID(), fileId);
    QCOMPARE(session->getLogFile(0)->getSource().data(), source.data());
    QCOMPARE(project->getLogDataFileMatching(fileId).data(), session->getLogFile(0).data());
    QCOMPARE(session->getBookmarkList().size(), 1);
    QCOMPARE(session->getBookmarkList().first()->getPositionInUs(), qint64(250000));
    QCOMPARE(session->getBookmarkList().first()->getCommentText(), QStringLiteral("gear change"));

    const QList<KyReference<KySessionGroup>> groups = project->getTopLevelSessionGroupList();
    QCOMPARE(groups.size(), 2); // "All sessions", "Runs"
    QCOMPARE(groups.at(1)->getObjectID(), groupId);
    QCOMPARE(groups.at(1)->getName(), QStringLiteral("Runs"));
    QCOMPARE(groups.at(1)->getSessionList().size(), 1);
    QCOMPARE(groups.at(1)->getSessionList().first().data(), session.data());

    // New ids stay clear of every id in the file, the unknown ones included.
    QVERIFY(project->peekNextObjectID() > 80);

    // The unknown elements are written back unchanged.
    QCOMPARE(project->getUnloadedSourceElements().size(), 1);
    QCOMPARE(project->getUnloadedPresenterElements().size(), 1);
    project->saveProject();
    const QDomDocument saved = readDocument(file);
    QDomDocument expected;
    // Both sides are turned into text by the same function, so elements are compared and not the
    // bytes of the file. The list on the right has one entry, so a lost or doubled element fails
    // too.
    QCOMPARE(itemsOfType(saved, QStringLiteral("SourceList"), QStringLiteral("Source"), QStringLiteral("gone-source")),
             QStringList{KyProjectFile::elementText(parseElement(expected, kUnknownSource))});
    QCOMPARE(itemsOfType(saved, QStringLiteral("PresenterList"), QStringLiteral("Presenter"), QStringLiteral("gone-view")),
             QStringList{KyProjectFile::elementText(parseElement(expected, kUnknownPresenter))});
    QCOMPARE(itemsOfType(saved, QStringLiteral("DBCList"), QStringLiteral("DBC"), QStringLiteral("gone-dbc")),
             QStringList{KyProjectFile::elementText(parseElement(expected, kUnknownDBC))});
    QCOMPARE(itemsOfType(saved, QStringLiteral("TriggerList"), QStringLiteral("Trigger"), QStringLiteral("gone-trigger")),
             QStringList{KyProjectFile::elementText(parseElement(expected, kUnknownTrigger))});
    // ... after the loaded ones.
    QCOMPARE(saved.documentElement().firstChildElement(QStringLiteral("SourceList"))
                 .firstChildElement(QStringLiteral("Source")).attribute(QStringLiteral("type")),
             QStringLiteral("test-packet"));
}

// Goes through three states of the lock file: held by another holder, left by a dead process, and
// held by the loaded project itself.
void TestKyProjectLoading::lockedProject()
{
    const QString path = makeSavedProject(QStringLiteral("locked"));
    const QString lockPath = path + QStringLiteral("/project.lock");
    const QString refused =
        QStringLiteral("Failed to lock 'project.lock', project may already be opened by another software process");

    // Held by another holder: refused with one message, nothing stays locked.
    {
        // A second QLockFile object conflicts with the project's own even inside one process, so
        // no helper process is needed. The 0 means do not wait.
        QLockFile other(lockPath);
        QVERIFY(other.tryLock(0));
        QVERIFY(!KyProject::openProject(path, nullptr));
        QCOMPARE(m_dialogs->requests.size(), 1);
        QCOMPARE(m_dialogs->requests.first().messageKind, int(KyDialogProvider::Critical));
        QCOMPARE(m_dialogs->requests.first().title, QStringLiteral("Error"));
        QCOMPARE(m_dialogs->requests.first().text, refused);

        // The directory chooser probes the lock the same way.
        m_dialogs->fileAnswers << QStringList{path};
        // The queued answer is the directory the chooser returns. A refused lock gives an empty
        // path in place of the chosen one.
        QCOMPARE(KyProject::openProjectDialog(nullptr), QString());
        QCOMPARE(m_dialogs->requests.last().text,
                 QStringLiteral("Failed to lock 'project.lock', project may alrady be opened by another software "
                                "process"));
        QVERIFY(QFile::exists(lockPath));
    }
    m_dialogs->requests.clear();

    // Left behind by a process that no longer runs: taken over.
    QProcess gone;
    gone.start(QStringLiteral("true"), QStringList());
    QVERIFY(gone.waitForStarted());
    // Read between start and finish, since QProcess forgets the id once the process has ended.
    // After waitForFinished() it belongs to a process that is gone.
    const qint64 deadPid = gone.processId();
    QVERIFY(gone.waitForFinished());
    {
        QLockFile model(lockPath);
        QVERIFY(model.tryLock(0));
        QFile file(lockPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The first line of a QLockFile is the process id, the lines after it name the application
        // and the host. A real lock is taken to get these lines, read before unlock() deletes the
        // file, and written back with just the id replaced, so the lock looks like one from this
        // machine.
        QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        model.unlock();
        lines[0] = QByteArray::number(deadPid);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines.join('\n'));
    }
    KyReference<KyProject> project = KyProject::openProject(path, nullptr);
    QVERIFY(project);
    QVERIFY(m_dialogs->requests.isEmpty());

    // The project holds the lock while it lives.
    QLockFile probe(lockPath);
    // Fails while project is alive and works after reset() has dropped its last reference, so the
    // lock has the lifetime of the project object.
    QVERIFY(!probe.tryLock(0));
    project.reset();
    QVERIFY(probe.tryLock(0));
}

void TestKyProjectLoading::backupFallback_data()
{
    QTest::addColumn<int>("keptBytes");
    // 0 leaves an existing but empty file, 40 cuts it before the root element is closed; neither
    // can be parsed as XML.
    QTest::newRow("empty") << 0;
    QTest::newRow("truncated") << 40;
}

void TestKyProjectLoading::backupFallback()
{
    QFETCH(int, keptBytes);
    const QString path = makeSavedProject(QStringLiteral("backup"));
    {
        // A second save keeps the first file as backup 1.
        KyReference<KyProject> project = KyProject::openProject(path, nullptr);
        QVERIFY(project);
        project->setCommentText(QStringLiteral("second"));
        project->saveProject();
    }
    // Without backup 1 the next open would have nothing to fall back on, and the test would say
    // nothing about the fallback.
    QVERIFY(QFile::exists(KyProjectFile::backupFilePath(path, 1)));
    QVERIFY(QFile::resize(KyProjectFile::filePath(path), keptBytes));

    KyReference<KyProject> project = KyProject::openProject(path, nullptr);
    QVERIFY(project);
    QCOMPARE(project->getDataSourceCount(), 1);
    QCOMPARE(project->getProjectName(), QStringLiteral("backup"));
    QVERIFY(m_dialogs->requests.isEmpty());
}

// The messages are compared with endsWith(), so text in front of them, such as a path, does not
// have to be given here.
void TestKyProjectLoading::openFailures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing directory") << QStringLiteral("none")
                                       << QStringLiteral(" does not exist, it may have been moved or removed");
    QTest::newRow("no next_object_id") << QStringLiteral("no-id")
                                       << QStringLiteral("Some problem when loading the project");
}

void TestKyProjectLoading::openFailures()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QString path = m_dir->filePath(QStringLiteral("absent"));
    if (setup == QLatin1String("no-id")) {
        // A valid project loses one attribute, so that the refusal can have no other cause.
        path = makeSavedProject(QStringLiteral("noid"));
        QDomDocument document = readDocument(KyProjectFile::filePath(path));
        document.documentElement().firstChildElement(QStringLiteral("Settings"))
            .removeAttribute(QStringLiteral("next_object_id"));
        QVERIFY(writeDocument(KyProjectFile::filePath(path), document));
    }
    QVERIFY(!KyProject::openProject(path, nullptr));
    QCOMPARE(m_dialogs->requests.size(), 1);
    QVERIFY2(m_dialogs->requests.first().text.endsWith(message), qPrintable(m_dialogs->requests.first().text));
    // Nothing stays locked.
    if (QFileInfo(path).isDir()) {
        // The lock is free only if the failed open gave it up. The missing directory is left out,
        // as a lock file cannot be created in it.
        QLockFile probe(path + QStringLiteral("/project.lock"));
        QVERIFY(probe.tryLock(0));
    }
}

// Sources and sessions are added in a fixed order, s1 before s2; the crafted cases rely on it when
// they take the first Session element for s1. There is no explicit save, yet the callers find the
// project file written on return.
QString TestKyProjectLoading::makeTwoSessionProject(const QString& name)
{
    const QString path = m_dir->filePath(name);
    QDir().mkpath(path);
    KyReference<KyProject> project(new KyProject(name, path));
    KyReference<KyTestPacketSource> a(new KyTestPacketSource(project.data(), KyComponent::InvalidObjectID));
    KyReference<KyTestPacketSource> b(new KyTestPacketSource(project.data(), KyComponent::InvalidObjectID));
    project->addDataSource(a.data());
    project->addDataSource(b.data());
    for (const QString& sub : {QStringLiteral("s1"), QStringLiteral("s2")})
        project->addNewSession(kyMakeTestSession(project.data(), sub, {a.data(), b.data()}));
    return path;
}

void TestKyProjectLoading::sharedClaimsRefused_data()
{
    QTest::addColumn<QString>("craft");
    QTest::addColumn<int>("secondFiles"); // -1: the second session is refused
    QTest::addColumn<QString>("message");
    QTest::newRow("directory name reused") << "name" << -1 << "is already the directory of session";
    QTest::newRow("directory link") << "dirlink" << -1 << "is already the directory of session";
    QTest::newRow("log file link") << "filelink" << 1 << "dropped, its file is already used";
    // The repeated entry is in the first session, so the second one keeps its 2 files. In the row
    // above the link is in the second session, which drops from 2 files to 1.
    QTest::newRow("log file entry repeated") << "entry" << 2 << "dropped, its file is already used";
}

// Crafted folders in which two entries claim one directory or file: the
// first keeps it, and removing what is left of the second never deletes the
// first one's data.
void TestKyProjectLoading::sharedClaimsRefused()
{
    QFETCH(QString, craft);
    QFETCH(int, secondFiles);
    QFETCH(QString, message);
    const QString path = makeTwoSessionProject(QStringLiteral("claims"));
    const QString projectFile = KyProjectFile::filePath(path);
    QDomDocument document = readDocument(projectFile);
    QDomNodeList sessions =
        document.documentElement().firstChildElement(QStringLiteral("Sessions")).elementsByTagName(QStringLiteral("Session"));
    QCOMPARE(sessions.size(), 2);
    QDomElement first = sessions.item(0).toElement();
    QDomElement second = sessions.item(1).toElement();
    const QString s1 = path + QStringLiteral("/s1");
    const QString s2 = path + QStringLiteral("/s2");
    if (craft == QLatin1String("name")) {
        second.setAttribute(QStringLiteral("session_directory"), QStringLiteral("s1"));
    } else if (craft == QLatin1String("dirlink")) {
        // The real directory has to go first, since QFile::link() does not replace an existing
        // name.
        QVERIFY(QDir(s2).removeRecursively());
        QVERIFY(QFile::link(s1, s2));
    } else if (craft == QLatin1String("filelink")) {
        const QDomElement f1 = first.firstChildElement(QStringLiteral("LogFile"));
        const QDomElement f2 = second.firstChildElement(QStringLiteral("LogFile"));
        // Rebuilds the file name from the entry's attributes: object_id 5 and source_id 0 give
        // log_data_ID5_S0.tst.
        const QString name1 = QStringLiteral("log_data_ID%1_S%2.tst")
                                  .arg(f1.attribute(QStringLiteral("object_id")), f1.attribute(QStringLiteral("source_id")));
        const QString name2 = QStringLiteral("log_data_ID%1_S%2.tst")
                                  .arg(f2.attribute(QStringLiteral("object_id")), f2.attribute(QStringLiteral("source_id")));
        QVERIFY(QFile::remove(s2 + QLatin1Char('/') + name2));
        QVERIFY(QFile::link(s1 + QLatin1Char('/') + name1, s2 + QLatin1Char('/') + name2));
    } else {
        first.appendChild(first.firstChildElement(QStringLiteral("LogFile")).cloneNode(true));
    }
    QVERIFY(writeDocument(projectFile, document));
    // Listed before the load, so a file that the load or the later deletion removes is missed in
    // the last loop.
    const QStringList s1Files = QDir(s1).entryList({QStringLiteral("log_data_*")});
    QCOMPARE(s1Files.size(), 2);

    // Built directly and not with openProject(), so that the log signal is connected before the
    // load starts.
    KyReference<KyProject> project(new KyProject(QStringLiteral("claims"), path));
    QStringList log;
    connect(project.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
    QVERIFY(project->loadProject());
    QVERIFY2(!log.filter(message).isEmpty(), qPrintable(log.join('\n')));

    const QList<KyReference<KySession>> loaded = project->getAllSessionList();
    QCOMPARE(loaded.size(), secondFiles < 0 ? 1 : 2);
    QCOMPARE(loaded.first()->getSessionSubDirectory(), QStringLiteral("s1"));
    QCOMPARE(loaded.first()->count(), 2);
    if (secondFiles >= 0) {
        QCOMPARE(loaded.at(1)->count(), secondFiles);
        // Queued before the signal, because the deletion asks for confirmation. The list holds a
        // reference, so the session outlives its removal from the project.
        m_dialogs->yesNoAnswers << true;
        emit loaded.at(1)->deleteComponent(loaded.at(1).data());
        QCOMPARE(project->getAllSessionList().size(), 1);
    }
    // Whatever was claimed twice, the first session's data is whole.
    for (const QString& name : s1Files) {
        QFile f(s1 + QLatin1Char('/') + name);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(name));
        QCOMPARE(f.readAll(), QByteArray("data"));
    }
    QVERIFY(KySessionMetadataFile::isUsable(s1 + QStringLiteral("/Pelkora.session")));
}

void TestKyProjectLoading::outsideFilesRefused_data()
{
    QTest::addColumn<QString>("linkName"); // in the session directory; "log" for its first log data file
    QTest::addColumn<QString>("message");
    QTest::newRow("metadata backup") << "Pelkora.session.backup" << "session file refused";
    QTest::newRow("log data file") << "log" << "log data file refused";
}

// A session file that is a link to a file outside the record directory is
// neither written nor read through: the outside file stays as it was.
void TestKyProjectLoading::outsideFilesRefused()
{
    QFETCH(QString, linkName);
    QFETCH(QString, message);
    const QString path = makeTwoSessionProject(QStringLiteral("outside"));
    const QString s1 = path + QStringLiteral("/s1");
    const QString outside = m_dir->filePath(QStringLiteral("outside.txt"));
    {
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("outside");
    }
    QString link = s1 + QLatin1Char('/') + linkName;
    // The log file name contains ids, so it is looked up in the directory; the other row gives its
    // name as it is.
    if (linkName == QLatin1String("log"))
        link = s1 + QLatin1Char('/') + QDir(s1).entryList({QStringLiteral("log_data_*")}).first();
    // The result is ignored because a backup may not exist yet; a file that could not be removed
    // makes the link below fail.
    QFile::remove(link);
    QVERIFY(QFile::link(outside, link));
    // A record left running: the check repairs the session and rewrites its
    // metadata file (and the backup).
    QFile marker(s1 + QStringLiteral("/Session.recording"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();

    KyReference<KyProject> project(new KyProject(QStringLiteral("outside"), path));
    QStringList log;
    connect(project.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
    QVERIFY(project->loadProject());
    QVERIFY2(!log.filter(message).isEmpty(), qPrintable(log.join('\n')));
    QFile f(outside);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("outside"));
    for (const KyReference<KySession>& session : project->getAllSessionList()) {
        // canonicalFilePath() follows links, so a file entry that reaches the outside file under
        // another name is caught as well.
        for (const KyReference<KyLogDataFile>& file : session->getLogDataFileList())
            QVERIFY(QFileInfo(file->getPathAndFileName()).canonicalFilePath() != QFileInfo(outside).canonicalFilePath());
    }
}

// Deletes the directory of one of two sessions behind the project's back; the next open must drop
// that session, keep the other and save the file again.
void TestKyProjectLoading::unusableSessionRemovedAtLoad()
{
    const QString path = m_dir->filePath(QStringLiteral("integrity"));
    QDir().mkpath(path);
    quint64 keptId, goneId;
    {
        KyReference<KyProject> project(new KyProject(QStringLiteral("I"), path));
        KyReference<KyTestPacketSource> source(new KyTestPacketSource(project.data(), KyComponent::InvalidObjectID));
        project->addDataSource(source.data());
        KyReference<KySession> kept = kyMakeTestSession(project.data(), QStringLiteral("kept"), {source.data()});
        KyReference<KySession> gone = kyMakeTestSession(project.data(), QStringLiteral("gone"), {source.data()});
        project->addNewSession(kept);
        project->addNewSession(gone);
        keptId = kept->getObjectID();
        goneId = gone->getObjectID();
    }
    // Done after the block has let the first project go, so its file still lists both sessions.
    QVERIFY(QDir(path + QStringLiteral("/gone")).removeRecursively());

    KyReference<KyProject> project = KyProject::openProject(path, nullptr);
    QVERIFY(project);
    QVERIFY(project->getSessionByID(keptId));
    QVERIFY(!project->getSessionByID(goneId));
    // The file was saved without it.
    const QDomDocument saved = readDocument(KyProjectFile::filePath(path));
    QCOMPARE(saved.documentElement().firstChildElement(QStringLiteral("Sessions"))
                 .elementsByTagName(QStringLiteral("Session")).size(),
             1);
}

QTEST_MAIN(TestKyProjectLoading)
#include "tst_kyprojectloading.moc"
