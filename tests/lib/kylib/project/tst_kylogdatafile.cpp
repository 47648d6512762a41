/*
 * Tests a log data file inside a real project on disk: moving it from source A to source B,
 * undoing that move when the project file can't be saved, and changing its sync offset. init()
 * builds the project, two sources, a session recorded from A and the log file itself; cleanup()
 * takes them down in a fixed order. Questions and file choices are answered from queues in
 * m_dialogs, so an answer has to be queued before the call that asks for it. Signal spies and the
 * exporters' lists show what followed from a change.
 */
#include <QtTest/QtTest>

#include "kyexporter.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kyprojectfile.h"
#include "kyreference.h"
#include "kysession.h"
#include "kytestdialogprovider.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"
#include "kytestprojectsession.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAction>

namespace {

// Records which log data file it was asked to export, and where to.
class RecordingExporter : public KyExporter
{
public:
    RecordingExporter(KyDataSource* source, const QString& text) : KyExporter(source), m_text(text) {}
    const QString getObjectText() override { return m_text; }
    QString getFileExtension() override { return QStringLiteral("*.txt"); }
    void exportLogFile(KyLogDataFile* file, QString target) override
    {
        // Nothing is written to the target; the tests read the recorded pair instead.
        exported << qMakePair(file, target);
    }
    QList<QPair<KyLogDataFile*, QString>> exported;

protected:
    // Protected, so the object can't live on the stack or be deleted directly by a test; its
    // lifetime is left to KyReference.
    ~RecordingExporter() override = default;

private:
    QString m_text;
};

// A test packet source that offers one exporter named after it.
class ExportingSource : public KyTestPacketSource
{
public:
    ExportingSource(KyProject* project, const QString& exporterText)
        : KyTestPacketSource(project, KyComponent::InvalidObjectID)
        , exporter(new RecordingExporter(this, exporterText))
    {
        // The member is initialised before this body runs. Keeping a reference of its own lets a
        // test read what the exporter recorded after an action was triggered.
        addExporter(exporter.data());
    }
    KyReference<RecordingExporter> exporter;

protected:
    ~ExportingSource() override = default;
};

} // namespace

// A log data file moved to another source of its kind, and the follow-ups of
// its settings: file names, project file, export actions and views.
class TestKyLogDataFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sourceChangeSurvivesCrash();
    void failedSaveRenamesBack();
    void syncOffsetClearsViews();

private:
    QString projectPath() const { return m_dir->filePath(QStringLiteral("project")); }

    // Created in init() and deleted last in cleanup(), because the project's files lie in it.
    QTemporaryDir* m_dir = nullptr;
    KyTestDialogProvider* m_dialogs = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<ExportingSource> m_a;
    KyReference<ExportingSource> m_b;
    KyReference<KySession> m_session;
    KyReference<KyLogDataFile> m_file;
};

void TestKyLogDataFile::initTestCase()
{
    KyTestPacketSource::descriptor(); // registers the kind for reloading
}

// Runs before each test. A is added before B, so they have the source indexes 0 and 1 that the
// tests use, and the session is made from A alone, so its log file starts at index 0.
void TestKyLogDataFile::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    QDir().mkpath(projectPath());
    m_dialogs = new KyTestDialogProvider;
    m_project = new KyTestProject(QStringLiteral("P"), projectPath());
    m_a = new ExportingSource(m_project.data(), QStringLiteral("Export A"));
    m_b = new ExportingSource(m_project.data(), QStringLiteral("Export B"));
    m_project->addDataSource(m_a.data());
    m_project->addDataSource(m_b.data());
    m_session = kyMakeTestSession(m_project.data(), QStringLiteral("s1"), {m_a.data()});
    m_project->addNewSession(m_session);
    m_file = m_session->getLogFile(0);
    // Puts an actual file at the path the session expects, so that a change of source has
    // something to rename.
    KyTestPacketSource::writeLogFile(m_file->getPathAndFileName(), {1000, 2000});
}

void TestKyLogDataFile::cleanup()
{
    // The sources are stopped and idle before any reference is dropped. The null check is needed
    // because sourceChangeSurvivesCrash() has already released both sources by the time it ends.
    // The loop works on copies of the references, which are gone before the resets below.
    for (const KyReference<ExportingSource>& s : {m_a, m_b}) {
        if (s) {
            s->stop();
            s->waitForIdle();
        }
    }
    m_file.reset();
    m_session.reset();
    m_project.reset();
    m_a.reset();
    m_b.reset();
    delete m_dialogs;
    m_dialogs = nullptr;
    delete m_dir;
    m_dir = nullptr;
}

// The rename and the project file change go together: a crash right after
// the change (no further save) still finds the renamed file on reopening.
void TestKyLogDataFile::sourceChangeSurvivesCrash()
{
    const QString oldPath = m_file->getPathAndFileName();
    m_project->setCurrentSession(m_session.data());
    QSignalSpy cleared(m_project.data(), &KyProject::clearSelection);
    QSignalSpy seek(m_project.data(), &KyProject::startSeek);
    // Queued beforehand because the property change below asks its question while it runs.
    m_dialogs->yesNoAnswers << true;

    // Index 1 is B. The change goes through the property system by name, the way a generic
    // property editor would make it.
    m_file->setProperty("sourceI", 1);

    QCOMPARE(m_file->getSourceI(), 1);
    QCOMPARE(m_file->getSourceObjectID(), m_b->getObjectID());
    const QString newPath = m_file->getPathAndFileName();
    QVERIFY(!QFileInfo::exists(oldPath));
    QVERIFY(QFileInfo::exists(newPath));
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(seek.count(), 1);

    // The export actions follow the new source, and keep working after the
    // old source is gone.
    QList<QAction*> actions = m_file->actions(nullptr);
    QCOMPARE(actions.last()->text(), QStringLiteral("Export B"));
    QVERIFY(!actions.contains(nullptr));
    // A is removed, stopped and released completely, so an export that still relied on it could
    // not succeed below.
    m_project->removeDataSource(m_a.data());
    m_a->stop();
    m_a->waitForIdle();
    m_a.reset();
    const QString target = m_dir->filePath(QStringLiteral("out.txt"));
    m_dialogs->fileAnswers << QStringList{target};
    // The action list is fetched anew, and its last entry is the export action. Triggering it asks
    // for a file, which takes the queued target, and then has to reach B's exporter with this log
    // file.
    m_file->actions(nullptr).last()->trigger();
    QCOMPARE(m_b->exporter->exported.size(), 1);
    QCOMPARE(m_b->exporter->exported.first().first, m_file.data());
    QCOMPARE(m_b->exporter->exported.first().second, target);

    // Crash: the project goes without another save.
    const quint64 fileId = m_file->getObjectID();
    const quint64 sessionId = m_session->getObjectID();
    const quint64 bId = m_b->getObjectID();
    m_b->stop();
    m_b->waitForIdle();
    m_file.reset();
    m_session.reset();
    m_project.reset();
    m_b.reset();

    KyReference<KyTestProject> reopened(new KyTestProject(QStringLiteral("P"), projectPath()));
    QVERIFY(reopened->loadProject());
    const KyReference<KySession> session = reopened->getSessionByID(sessionId);
    QVERIFY(session);
    QCOMPARE(session->count(), 1);
    QCOMPARE(session->getLogFile(0)->getObjectID(), fileId);
    QCOMPARE(session->getLogFile(0)->getSourceObjectID(), bId);
    QCOMPARE(session->getLogFile(0)->getPathAndFileName(), newPath);
    // Loading created new source objects that cleanup() knows nothing about, so they are stopped
    // and waited for here, before the reopened project goes out of scope.
    for (const KyReference<KySource>& s : reopened->getDataSourceList()) {
        KyReference<KyDataSource> ds = s.dynamicCast<KyDataSource>();
        ds->stop();
        ds->waitForIdle();
    }
}

// A project file that cannot be written: the file goes back to its old
// name and source, and the user is told.
void TestKyLogDataFile::failedSaveRenamesBack()
{
    const QString oldPath = m_file->getPathAndFileName();
    const QString projectFile = KyProjectFile::filePath(projectPath());
    QVERIFY(QFile::remove(projectFile));
    QVERIFY(QDir().mkdir(projectFile)); // nothing can replace a directory
    m_dialogs->yesNoAnswers << true;

    m_file->setProperty("sourceI", 1);

    // The answer was yes, so the index being 0 again comes from the failed save and not from a
    // refusal by the user.
    QCOMPARE(m_file->getSourceI(), 0);
    QCOMPARE(m_file->getSourceObjectID(), m_a->getObjectID());
    QCOMPARE(m_file->getPathAndFileName(), oldPath);
    QVERIFY(QFileInfo::exists(oldPath));
    // Exactly one log file may remain in the session directory; a second one would mean that the
    // renaming left a copy behind.
    QCOMPARE(QDir(projectPath() + QStringLiteral("/s1")).entryList({QStringLiteral("log_data_*")}).size(), 1);
    // The error message has to come after the yes/no question, so it is the last request the
    // provider saw.
    QCOMPARE(m_dialogs->requests.last().kind, KyTestDialogProvider::Request::Message);
    QCOMPARE(m_dialogs->requests.last().messageKind, int(KyDialogProvider::Critical));
    QCOMPARE(m_file->actions(nullptr).last()->text(), QStringLiteral("Export A"));
}

void TestKyLogDataFile::syncOffsetClearsViews()
{
    QSignalSpy cleared(m_project.data(), &KyProject::clearSelection);
    QSignalSpy offset(m_file.data(), &KyLogDataFile::syncStartOffsetChanged);
    m_file->setSyncStartDelayS(QStringLiteral("-250"));
    // The text "-250" arrives as the number -250, so negative offsets are valid input.
    QCOMPARE(m_file->getSyncStartDelay(), qint64(-250));
    QCOMPARE(offset.count(), 1);
    QCOMPARE(cleared.count(), 1);
    m_file->setSyncStartDelayS(QStringLiteral("_5")); // refused: nothing cleared
    // Still the one from the accepted "-250"; a refused text must not clear the selection a second
    // time.
    QCOMPARE(cleared.count(), 1);
}

QTEST_MAIN(TestKyLogDataFile)
#include "tst_kylogdatafile.moc"
