/*
 * Drives a project through removal requests and checks what is left in its lists, on disk and in
 * the saved project file. A test builds sources, presenters, groups or sessions in a temporary
 * directory, queues an answer where a yes/no question may come, and then has a component emit
 * deleteComponent on itself; the last test calls the project directly instead. The outcome is read
 * from RemovalLog for the announced components and their order, from m_log for messages and from
 * savedCount() for the project file. The emit returns with the cascade done, so the checks follow
 * without an event loop.
 */
#include <QtTest/QtTest>

#include "kyprojectfile.h"
#include "kyproject.h"
#include "kyreference.h"
#include "kyscripttriggerdescriptor.h"
#include "kysession.h"
#include "kysessiongroup.h"
#include "kytestdialogprovider.h"
#include "kytestpacketsource.h"
#include "kytestpresenter.h"
#include "kytestproject.h"
#include "kytestprojectsession.h"
#include "kytestslavesource.h"
#include "kytrigger.h"
#include "kytriggerfactory.h"

#include <QtCore/QTemporaryDir>

namespace {

// A data source fed by another one.
class FedSource : public KyTestPacketSource
{
public:
    // The base gets neither a project nor an ID here; a test hands the source to a project through
    // added().
    FedSource(KySource* parent) : KyTestPacketSource(nullptr, KyComponent::InvalidObjectID), m_parent(parent) {}
    KyReference<KySource> getParentSource() const override { return m_parent; }

protected:
    // Protected, so an instance can neither live on the stack nor be deleted directly by a test;
    // it has to be held by a KyReference.
    ~FedSource() override = default;

private:
    KyReference<KySource> m_parent;
};

// A source that replays one log data file of a session.
class ReplaySource : public KyTestPacketSource
{
public:
    // Takes the component by plain pointer and merely compares it, so the source does not keep the
    // replayed file alive.
    explicit ReplaySource(KyComponent* replayed)
        : KyTestPacketSource(nullptr, KyComponent::InvalidObjectID), m_replayed(replayed)
    {
    }
    // Compares by identity: true for the very component passed to the constructor, false for its
    // session or for another log data file.
    bool hasReferenceTo(KyComponent* component) override { return component == m_replayed; }

protected:
    ~ReplaySource() override = default;

private:
    KyComponent* m_replayed;
};

// Takes a reference before the project sees the source, so the pointer stays valid for the test
// even after the project has dropped the source. T is deduced, so the caller gets the concrete
// type back.
template <class T>
KyReference<T> added(KyProject* project, T* source)
{
    KyReference<T> ref(source);
    project->addDataSource(ref.data());
    return ref;
}

// The components the project announced as removed, in order; plain
// pointers, as some are gone by the time they are read.
class RemovalLog : public QObject
{
public:
    // Records from its construction on, so create it after the setup and just before the request.
    // With this as context the connection ends with the log.
    explicit RemovalLog(KyProject* project)
    {
        connect(project, &KyProject::componentRemoved, this, [this](KyComponent* c) { list << c; });
    }
    QList<KyComponent*> list;
};

// Reads the file from disk and counts the elements named item at any depth below the first child
// named list of the root. With "Sessions" and "LogFile", two sessions of one file each give 2. A
// file that can't be opened or parsed gives -1, so it can't pass for an empty list; a list that is
// absent gives 0.
int savedCount(const QString& projectDirectory, const QString& list, const QString& item)
{
    QFile file(KyProjectFile::filePath(projectDirectory));
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return -1;
    return document.documentElement().firstChildElement(list).elementsByTagName(item).size();
}

// Compared character for character with the text of the request: wording and spacing must match
// the project's question exactly.
const char* const kSourceQuestion = "There are log files referenced by this source, theywill be permanently deleted "
                                    "with this operation.Are you sure?";
const char* const kSessionQuestion =
    "All data for session will be permanently removed.This operation can't be undone. Are you sure?";

} // namespace

// Components asking for their removal and the cascades the project runs.
class TestKyProjectRemoval : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // QtTest pairs a test with its _data slot by name and runs it once per row, with init() and
    // cleanup() around every row.
    void sourceCascade_data();
    void sourceCascade();
    void presenterTree();
    void sessionRemoval_data();
    void sessionRemoval();
    void failedDeletionReported_data();
    void failedDeletionReported();
    void sessionGroupRemoval();
    void logDataFileRemoval();
    void sharedFileNeverDeleted();
    void invalidSlaveSources();

private:
    // A subdirectory, so that a test can put "records" or "outside" beside the project and not
    // inside it. Usable between init() and cleanup(), while m_dir is set.
    QString projectPath() const { return m_dir->filePath(QStringLiteral("project")); }

    // Owned by hand, because every row needs a fresh directory; deleting it removes the directory
    // with its contents.
    QTemporaryDir* m_dir = nullptr;
    // Holds the queued answers in yesNoAnswers and the questions asked in requests.
    KyTestDialogProvider* m_dialogs = nullptr;
    KyReference<KyTestProject> m_project;
    // Messages of the current row's project, without those from its constructor, as the connection
    // is made afterwards.
    QStringList m_log;
};

void TestKyProjectRemoval::initTestCase()
{
    // Both results are dropped: the calls are there to have the descriptors in place before a test
    // builds a project. sourceCascade() later asks the factory for "script-trigger" by name.
    KyScriptTriggerDescriptor::instance();
    KyTestPresenter::descriptor();
    // QSignalSpy stores signal arguments as QVariant and needs the type registered for that;
    // sessionRemoval() reads a KySession* back from currentSessionChanged.
    qRegisterMetaType<KySession*>();
}

void TestKyProjectRemoval::init()
{
    // The directory comes first, since projectPath() reads m_dir, and the project directory must
    // exist before the project is given its path.
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    QDir().mkpath(projectPath());
    m_dialogs = new KyTestDialogProvider;
    m_project = new KyTestProject(QStringLiteral("P"), projectPath());
    // The test object is shared by all rows, so messages of the previous one have to be dropped.
    m_log.clear();
    connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
}

void TestKyProjectRemoval::cleanup()
{
    // The project goes first, while the dialog provider and its directory still exist. The
    // pointers are set to null so that a later cleanup() after an init() that stopped early does
    // not delete them twice.
    m_project.reset();
    delete m_dialogs;
    m_dialogs = nullptr;
    delete m_dir;
    m_dir = nullptr;
}

void TestKyProjectRemoval::sourceCascade_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("confirmed") << QStringLiteral("yes");
    QTest::newRow("declined") << QStringLiteral("no");
    QTest::newRow("armed") << QStringLiteral("armed");
}

// Builds a small graph around source: fed is fed by it, slave hangs on it and nested on slave, the
// view and the trigger use slave, and two sessions hold its files. Only other is independent and
// has to survive untouched.
void TestKyProjectRemoval::sourceCascade()
{
    QFETCH(QString, mode);
    KyProject* p = m_project.data();
    const auto source = added(p, new KyTestPacketSource(p, KyComponent::InvalidObjectID));
    const auto fed = added(p, new FedSource(source.data()));
    const auto other = added(p, new KyTestPacketSource(p, KyComponent::InvalidObjectID));
    KyReference<KyTestSlaveSource> slave(new KyTestSlaveSource(source.data(), QStringLiteral("speed")));
    KyReference<KyTestSlaveSource> nested(new KyTestSlaveSource(slave.data(), QStringLiteral("speed.max")));
    // Parent before child, and the IDs are given by hand from the project's own counter before the
    // slave sources are added.
    for (KyTestSlaveSource* s : {slave.data(), nested.data()}) {
        s->setObjectID(p->nextObjectID());
        p->addSlaveSource(s);
    }
    // The view and the trigger depend on slave and not on source itself, so they are reached
    // through the cascade alone.
    KyReference<KyTestPresenter> view(new KyTestPresenter(p, slave.data()));
    p->addPresenter(view.data());
    p->addTrigger(KyTriggerFactory::instance()->create(p, slave.data(), QStringLiteral("script-trigger")));
    // Only data of the removed sources: the session goes with them.
    KyReference<KySession> only = kyMakeTestSession(p, QStringLiteral("only"), {source.data(), fed.data()});
    // Data of another source too: the session stays with that file.
    KyReference<KySession> mixed = kyMakeTestSession(p, QStringLiteral("mixed"), {source.data(), other.data()});
    p->addNewSession(only);
    p->addNewSession(mixed);
    // Paths are collected now because the log file objects leave their sessions later. File 0 of
    // both sessions belongs to source and file 1 of only to fed, which makes three files to go;
    // file 1 of mixed belongs to other and is kept.
    QStringList removedFiles;
    for (const KySession* s : {only.data(), mixed.data()})
        removedFiles << s->getLogFile(0)->getPathAndFileName();
    removedFiles << only->getLogFile(1)->getPathAndFileName();
    const QString keptFile = mixed->getLogFile(1)->getPathAndFileName();

    if (mode == QLatin1String("armed"))
        m_project->setCurrentState(KyProject::Armed);
    // The armed row queues a "no" as well, but it stays unused, as no question is expected there.
    m_dialogs->yesNoAnswers << (mode == QLatin1String("yes"));
    RemovalLog removed(p);
    emit source->deleteComponent(source.data());

    if (mode != QLatin1String("yes")) {
        // Nothing changes; in Armed nothing is even asked.
        QCOMPARE(m_dialogs->requests.size(), mode == QLatin1String("no") ? 1 : 0);
        QVERIFY(removed.list.isEmpty());
        QCOMPARE(p->getDataSourceCount(), 3);
        QCOMPARE(p->getSlaveSourceList().size(), 2);
        QCOMPARE(p->getTriggerList().size(), 1);
        for (const QString& f : qAsConst(removedFiles))
            QVERIFY(QFile::exists(f));
        // The checks below describe the confirmed row.
        return;
    }

    // One question covers the whole cascade: the fed source, the slave sources and the emptied
    // session go without another one.
    QCOMPARE(m_dialogs->requests.size(), 1);
    QCOMPARE(m_dialogs->requests.first().title, QStringLiteral("Warning"));
    QCOMPARE(m_dialogs->requests.first().text, QString::fromLatin1(kSourceQuestion));

    // The slave sources (deepest first) and the fed source go before the source.
    const QList<KyComponent*> gone = removed.list;
    for (KyComponent* c : {static_cast<KyComponent*>(nested.data()), static_cast<KyComponent*>(slave.data()),
                           static_cast<KyComponent*>(fed.data()), static_cast<KyComponent*>(only.data())})
        QVERIFY(gone.contains(c));
    // indexOf() gives -1 for a missing entry, which would pass as "earlier". The contains() loop
    // above has to run first to rule that out.
    QVERIFY(gone.indexOf(nested.data()) < gone.indexOf(slave.data()));
    QVERIFY(gone.indexOf(fed.data()) < gone.indexOf(source.data()));
    // The source is both the start of the cascade and part of it, yet it must be announced once.
    QCOMPARE(gone.count(source.data()), 1);
    QCOMPARE(p->getDataSourceList().size(), 1);
    QCOMPARE(p->getDataSourceList().first().data(), static_cast<KySource*>(other.data()));
    QVERIFY(p->getSlaveSourceList().isEmpty());

    // Users of the removed slave: the view lets go, the trigger leaves.
    QVERIFY(!view->getSource());
    QCOMPARE(p->getPresenterList().size(), 1);
    QVERIFY(p->getTriggerList().isEmpty());

    // Log files of the removed sources are deleted in every session.
    for (const QString& f : qAsConst(removedFiles))
        QVERIFY2(!QFile::exists(f), qPrintable(f));
    QVERIFY(QFile::exists(keptFile));
    QCOMPARE(p->getAllSessionList().size(), 1);
    QCOMPARE(p->getAllSessionList().first().data(), mixed.data());
    // Down from two files: the one from source is gone, the one from other remains.
    QCOMPARE(mixed->count(), 1);

    // Saved without them.
    QCOMPARE(savedCount(projectPath(), QStringLiteral("SourceList"), QStringLiteral("Source")), 1);
    // The test does not save by itself, so the counts show that the removal wrote the project
    // file: other is the one source left and mixed the one session.
    QCOMPARE(savedCount(projectPath(), QStringLiteral("Sessions"), QStringLiteral("Session")), 1);
}

void TestKyProjectRemoval::presenterTree()
{
    KyProject* p = m_project.data();
    const auto source = added(p, new KyTestPacketSource(p, KyComponent::InvalidObjectID));
    QList<KyReference<KyTestPresenter>> views;
    for (int i = 0; i < 4; ++i) {
        views << KyReference<KyTestPresenter>(new KyTestPresenter(p, source.data()));
        p->addPresenter(views.last().data());
    }
    // The tree is 0 > 1 > 3, while 2 stands alone and must survive the removal of 0.
    views[1]->setParentPresenter(views[0].data());
    views[3]->setParentPresenter(views[1].data());
    // Four presenters of one class are numbered 0 to 3; the number becomes -1 once a single one is
    // left, as checked at the end.
    QCOMPARE(views[3]->getDisplayIndex(), 3);

    // Presenters go in any state.
    m_project->setCurrentState(KyProject::Recording);
    RemovalLog removed(p);
    emit views[0]->deleteComponent(views[0].data());

    // Children first, depth first, each once.
    QCOMPARE(removed.list,
             (QList<KyComponent*>{views[3].data(), views[1].data(), views[0].data()}));
    QCOMPARE(p->getPresenterList().size(), 1);
    QCOMPARE(p->getPresenterList().first().data(), static_cast<KyPresenter*>(views[2].data()));
    // Alone in its class now.
    QCOMPARE(views[2]->getDisplayIndex(), -1);
    QCOMPARE(savedCount(projectPath(), QStringLiteral("PresenterList"), QStringLiteral("Presenter")), 1);
}

// The flag decides more than the files: with it a question is expected and the group of cloned
// sessions goes too, without it neither.
void TestKyProjectRemoval::sessionRemoval_data()
{
    QTest::addColumn<bool>("withFiles");
    QTest::newRow("cloned current session with files") << true;
    QTest::newRow("session without files") << false;
}

void TestKyProjectRemoval::sessionRemoval()
{
    QFETCH(bool, withFiles);
    KyProject* p = m_project.data();
    // A record directory of its own that holds nothing else: it must stay.
    const QString recordDirectory = m_dir->filePath(QStringLiteral("records"));
    QDir().mkpath(recordDirectory);
    // Set before the session is made, so that its directory lies in the record directory.
    p->setProjectRecordDirectory(recordDirectory);
    const auto source = added(p, new KyTestPacketSource(p, KyComponent::InvalidObjectID));
    const QString sub = QStringLiteral("cloned-sessions/c1");
    KyReference<KySession> session = kyMakeTestSession(
        p, sub, withFiles ? QList<KyDataSource*>{source.data()} : QList<KyDataSource*>{}, withFiles ? 1 : 0);
    p->addNewSession(session);
    // QFile::open() creates no directories, so its success also proves that the session directory
    // is there. The backup file must go with the session; if it stayed, the directory would not be
    // empty and could not be removed.
    QFile backup(recordDirectory + QLatin1Char('/') + sub + QStringLiteral("/Pelkora.session.backup"));
    QVERIFY(backup.open(QIODevice::WriteOnly));
    backup.close();
    // Made current so that the removal also has to clear it. The spy below is created afterwards
    // and therefore counts just that clearing.
    m_project->setCurrentSession(session.data());

    m_dialogs->yesNoAnswers << true;
    RemovalLog removed(p);
    QSignalSpy current(p, &KyProject::currentSessionChanged);
    emit session->deleteComponent(session.data());

    // A session without log files has no data to lose, so it goes without a question.
    if (withFiles) {
        QCOMPARE(m_dialogs->requests.size(), 1);
        QCOMPARE(m_dialogs->requests.first().text, QString::fromLatin1(kSessionQuestion));
    } else {
        QVERIFY(m_dialogs->requests.isEmpty());
    }
    QVERIFY(p->getAllSessionList().isEmpty());
    QVERIFY(!p->getCurrentSession());
    QCOMPARE(current.count(), 1);
    QCOMPARE(current.first().at(0).value<KySession*>(), static_cast<KySession*>(nullptr));
    // The order counts: the session is announced first, then the group it left empty.
    QList<KyComponent*> expected{session.data()};
    if (withFiles) // the last cloned session takes its group along
        expected << p->getClonedSessionsGroup().data();
    QCOMPARE(removed.list, expected);

    // The session directory and its empty parent go, the record directory stays.
    QVERIFY(!QFileInfo::exists(recordDirectory + QStringLiteral("/cloned-sessions")));
    QVERIFY(QFileInfo(recordDirectory).isDir());
    QVERIFY2(m_log.filter(QStringLiteral("ERROR")).isEmpty(), qPrintable(m_log.join('\n')));
    // 0 and not -1, so the project file exists, can be parsed and lists no session.
    QCOMPARE(savedCount(projectPath(), QStringLiteral("Sessions"), QStringLiteral("Session")), 0);
}

void TestKyProjectRemoval::failedDeletionReported_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("directory holds another file") << QStringLiteral("file");
    QTest::newRow("directory leads outside the record directory") << QStringLiteral("link");
}

// The removal of the session itself succeeds in both rows; what fails is the deletion on disk,
// which must end in the log and not in lost foreign files.
void TestKyProjectRemoval::failedDeletionReported()
{
    QFETCH(QString, obstacle);
    KyProject* p = m_project.data();
    const auto source = added(p, new KyTestPacketSource(p, KyComponent::InvalidObjectID));
    KyReference<KySession> session = kyMakeTestSession(p, QStringLiteral("run1"), {source.data()});
    p->addNewSession(session);
    const QString directory = projectPath() + QStringLiteral("/run1");
    QStringList untouched;
    if (obstacle == QLatin1String("file")) {
        // Opening for writing creates an empty file. The session does not know it, so it must stay
        // and keeps the directory from being removed.
        QFile notes(directory + QStringLiteral("/notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        untouched << notes.fileName();
    } else {
        // The session directory was replaced by a link to a directory elsewhere.
        const QString outside = m_dir->filePath(QStringLiteral("outside"));
        // The rename takes the real files along and the link takes the old name: the path run1
        // still reaches them, but their true place is outside the project directory.
        QVERIFY(QDir().rename(directory, outside));
        QVERIFY(QFile::link(outside, directory));
        // Here even the session's own files must survive, since deleting them through the link
        // would reach outside.
        untouched << outside + QStringLiteral("/Pelkora.session")
                  << outside + QLatin1Char('/') + session->getLogFile(0)->getFileName();
    }

    m_dialogs->yesNoAnswers << true;
    emit session->deleteComponent(session.data());

    // The session leaves the project all the same ...
    QVERIFY(p->getAllSessionList().isEmpty());
    // ... but what could not be deleted stays, and the log says so.
    for (const QString& f : qAsConst(untouched))
        QVERIFY2(QFile::exists(f), qPrintable(f));
    // exists() follows a link, so in the link row this holds only while both the link and its
    // target are there.
    QVERIFY(QFileInfo::exists(directory));
    const QStringList errors = m_log.filter(QStringLiteral("ERROR: "));
    QVERIFY2(!errors.filter(QStringLiteral("Failed to remove session directory: run1")).isEmpty(),
             qPrintable(m_log.join('\n')));
    // In the other row the session's files may be deleted normally, so just the directory fails;
    // here the files fail as well.
    if (obstacle == QLatin1String("link"))
        QVERIFY2(!errors.filter(QStringLiteral("failed to remove file")).isEmpty(), qPrintable(m_log.join('\n')));
}

// One log data file of a session with two: the sources that replay it go,
// the removal is announced and the project file follows at once.
void TestKyProjectRemoval::logDataFileRemoval()
{
    KyProject* p = m_project.data();
    const auto a = added(p, new KyTestPacketSource(p, KyComponent::InvalidObjectID));
    const auto b = added(p, new KyTestPacketSource(p, KyComponent::InvalidObjectID));
    // One file from each source: after one is removed the session still has data and stays in the
    // project.
    KyReference<KySession> session = kyMakeTestSession(p, QStringLiteral("run1"), {a.data(), b.data()});
    p->addNewSession(session);
    // The reference keeps the file object valid after it has left the session, as its address is
    // compared with the removal log below.
    const KyReference<KyLogDataFile> removedFile = session->getLogFile(0);
    const QString removedPath = removedFile->getPathAndFileName();
    const QString keptPath = session->getLogFile(1)->getPathAndFileName();
    const auto replay = added(p, new ReplaySource(removedFile.data()));
    // The starting count of 2 makes the 1 at the end meaningful: it can't come from an outdated
    // project file.
    QCOMPARE(savedCount(projectPath(), QStringLiteral("Sessions"), QStringLiteral("LogFile")), 2);

    m_dialogs->yesNoAnswers << true;
    RemovalLog removed(p);
    emit removedFile->deleteComponent(removedFile.data());

    QCOMPARE(m_dialogs->requests.size(), 1);
    // Just the beginning is compared; the rest of the text is not checked.
    QVERIFY(m_dialogs->requests.first().text.startsWith(QStringLiteral("All data logged for ")));
    QVERIFY(!QFileInfo::exists(removedPath));
    QVERIFY(QFileInfo::exists(keptPath));
    QCOMPARE(session->count(), 1);
    // The replaying source goes before the file it reads, so it is not left with a file already
    // removed.
    QCOMPARE(removed.list, (QList<KyComponent*>{replay.data(), removedFile.data()}));
    // Three sources before, a, b and replay; the sources that recorded the files stay.
    QCOMPARE(p->getDataSourceCount(), 2);
    QCOMPARE(savedCount(projectPath(), QStringLiteral("Sessions"), QStringLiteral("LogFile")), 1);
    QVERIFY2(m_log.filter(QStringLiteral("ERROR")).isEmpty(), qPrintable(m_log.join('\n')));
}

// Two loaded entries that reach one file (here through a link): removing
// one leaves the file the other still reads.
void TestKyProjectRemoval::sharedFileNeverDeleted()
{
    KyProject* p = m_project.data();
    const auto source = added(p, new KyTestPacketSource(p, KyComponent::InvalidObjectID));
    KyReference<KySession> first = kyMakeTestSession(p, QStringLiteral("run1"), {source.data()});
    KyReference<KySession> second = kyMakeTestSession(p, QStringLiteral("run2"), {source.data()});
    p->addNewSession(first);
    p->addNewSession(second);
    const QString firstPath = first->getLogFile(0)->getPathAndFileName();
    const QString secondPath = second->getLogFile(0)->getPathAndFileName();
    // The file of run2 makes room for a link of the same name to the file of run1. The two paths
    // then differ as text but lead to one file, so comparing the path strings would not detect the
    // sharing.
    QVERIFY(QFile::remove(secondPath));
    QVERIFY(QFile::link(firstPath, secondPath));

    m_dialogs->yesNoAnswers << true;
    emit second->deleteComponent(second.data());

    QCOMPARE(p->getAllSessionList().size(), 1);
    QFile kept(firstPath);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The content is read and not just the existence checked, so a file emptied by the removal
    // would be noticed too.
    QCOMPARE(kept.readAll(), QByteArray("data"));
    QVERIFY2(!m_log.filter(QStringLiteral("still the file of another log data file")).isEmpty(),
             qPrintable(m_log.join('\n')));
}

// The names differ only in case, and the display index of second drops from 2 to -1 once first is
// gone. So the index tells groups of like name apart; it is not the position in the list, which is
// then 1.
void TestKyProjectRemoval::sessionGroupRemoval()
{
    KyProject* p = m_project.data();
    KyReference<KySessionGroup> first(new KySessionGroup(p));
    first->setName(QStringLiteral("Runs"));
    KyReference<KySessionGroup> second(new KySessionGroup(p));
    second->setName(QStringLiteral("runs"));
    p->addNewSessionGroup(first, nullptr);
    p->addNewSessionGroup(second, nullptr);
    QCOMPARE(second->getDisplayIndex(), 2);

    // Groups go in any state.
    m_project->setCurrentState(KyProject::Armed);
    RemovalLog removed(p);
    emit first->deleteComponent(first.data());

    QCOMPARE(removed.list, QList<KyComponent*>{first.data()});
    const QList<KyReference<KySessionGroup>> top = p->getTopLevelSessionGroupList();
    // Position 0 holds a group the test did not add. The saved count of 1 below shows that it is
    // not written among the session groups.
    QCOMPARE(top.size(), 2);
    QCOMPARE(top.at(1).data(), second.data());
    QCOMPARE(second->getDisplayIndex(), -1);
    QCOMPARE(savedCount(projectPath(), QStringLiteral("SessionGroups"), QStringLiteral("SessionGroup")), 1);
}

void TestKyProjectRemoval::invalidSlaveSources()
{
    KyProject* p = m_project.data();
    const auto source = added(p, new KyTestPacketSource(p, KyComponent::InvalidObjectID));
    KyReference<KyTestPresenter> view(new KyTestPresenter(p, source.data()));
    p->addPresenter(view.data());
    KyReference<KyTestSlaveSource> owned(new KyTestSlaveSource(source.data(), QStringLiteral("a")));
    // The property ties this slave source to the view by ID; free has the same parent but no such
    // tie and must stay.
    owned->setProperty("relatedPresenterID", view->getObjectID());
    KyReference<KyTestSlaveSource> free(new KyTestSlaveSource(source.data(), QStringLiteral("b")));
    for (KyTestSlaveSource* s : {owned.data(), free.data()}) {
        s->setObjectID(p->nextObjectID());
        p->addSlaveSource(s);
    }

    // Two steps in this order: the first call selects the slave sources by presenter, the second
    // takes no presenter and removes what was marked invalid.
    p->invalidateSlaveSourcesFor(view.data());
    p->removeInvalidSlaveSources();
    QCOMPARE(p->getSlaveSourceList().size(), 1);
    QCOMPARE(p->getSlaveSourceList().first().data(), static_cast<KySlaveSource*>(free.data()));
}

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it has to be
// included after the class, or its meta object is missing at link time.
QTEST_MAIN(TestKyProjectRemoval)
#include "tst_kyprojectremoval.moc"
