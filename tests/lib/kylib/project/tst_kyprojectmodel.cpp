/*
 * Checks the project's component lists in memory: what adding, looking up and removing sources,
 * triggers, sessions, groups and scriptlets does to ids, counts and signals. Each test starts from
 * a new empty project in its own temporary directory, and since ids are handed out from 0 the
 * expected ones can be followed by hand. Several checks add a component twice or look up one that
 * does not exist, because the project has to ignore the first and answer the second with null. The
 * project's log messages are collected for the duplicate scriptlet, which is reported there.
 */
#include <QtTest/QtTest>

#include "kylogdatafile.h"
#include "kyproject.h"
#include "kyreference.h"
#include "kyscripttriggerdescriptor.h"
#include "kyscriptletcomponent.h"
#include "kysession.h"
#include "kysessiongroup.h"
#include "kytestpacketsource.h"
#include "kytestslavesource.h"
#include "kytrigger.h"

#include <QtCore/QTemporaryDir>

namespace {

// The least a KyTrigger needs to be instantiated. It never fires and does nothing for its source,
// so what happens to the source in a test comes from the project and the base class.
class TestTrigger : public KyTrigger
{
    Q_OBJECT
public:
    TestTrigger(KyProject* project, KySource* source) : KyTrigger(project, source) {}

    void start() override {}
    void reset() override {}
    bool isTriggered() override { return false; }
    KyTriggerDescriptor* getTriggerDescriptor() override { return KyScriptTriggerDescriptor::instance(); }
    const QString getObjectText() override { return QStringLiteral("t"); }
    QIcon getIcon() override { return QIcon(); }

protected:
    // Protected, so tests cannot put a trigger on the stack or delete it; they create it with new
    // and hand it to a KyReference.
    ~TestTrigger() override = default;
    void setupSource() override {}
};

} // namespace

// Component lists, ids and lookups of a project.
class TestKyProjectModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dataSourcesAndIds();
    void slaveSourcesAndTriggers();
    void sessionsAndLogFiles();
    void scriptletsAndSettings();

private:
    QTemporaryDir* m_dir = nullptr;
    KyReference<KyProject> m_project;
    QStringList m_log;
};

void TestKyProjectModel::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_project = new KyProject(QStringLiteral("P"), m_dir->path());
    connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
    // One test object runs all the functions, so lines from the test before would still be here.
    m_log.clear();
}

void TestKyProjectModel::cleanup()
{
    // The project goes first, while its directory still exists.
    m_project.reset();
    delete m_dir;
    m_dir = nullptr;
}

void TestKyProjectModel::dataSourcesAndIds()
{
    QSignalSpy added(m_project.data(), &KyProject::newSourceAdded);
    KyReference<KyTestPacketSource> a(new KyTestPacketSource(m_project.data(), KyComponent::InvalidObjectID));
    KyReference<KyTestPacketSource> b(new KyTestPacketSource(m_project.data(), KyComponent::InvalidObjectID));
    KyReference<KyTestPacketSource> loaded(new KyTestPacketSource(m_project.data(), 40));
    m_project->addDataSource(a.data());
    m_project->addDataSource(b.data());
    m_project->addDataSource(loaded.data());
    m_project->addDataSource(a.data());
    // Ids from 0 on for sources without one; a given id stays, the counter
    // does not move for it.
    QCOMPARE(a->getObjectID(), quint64(0));
    QCOMPARE(b->getObjectID(), quint64(1));
    QCOMPARE(loaded->getObjectID(), quint64(40));
    QCOMPARE(m_project->peekNextObjectID(), quint64(2));
    // Four adds, three signals: the second add of a is ignored.
    QCOMPARE(added.count(), 3);
    QCOMPARE(m_project->getDataSourceCount(), 3);
    // Three of one class: display indexes 0, 1, 2.
    QCOMPARE(loaded->getDisplayIndex(), 2);

    QCOMPARE(m_project->getDataSourceMatching(1).data(), b.data());
    QCOMPARE(m_project->getSourceMatching(40).data(), loaded.data());
    // 2 is the next id to be given out, and 0 belongs to a source and not to a presenter, so both
    // lookups come back empty.
    QVERIFY(!m_project->getDataSourceMatching(2));
    QVERIFY(!m_project->getPresenterMatching(0));
    // Lookup by class takes base classes too: the name and the meta object given here are those of
    // classes the test source inherits.
    QCOMPARE(m_project->getDataSourceListMatchingType("KyGenericPacketDataSource").size(), 3);
    QCOMPARE(m_project->getDataSourceListMatchingType(&KyDataSource::staticMetaObject).size(), 3);
    QVERIFY(m_project->getDataSourceListMatchingType("KySlaveSource").isEmpty());
    // The project holds the sources: the test's references are not the last.
    a.reset();
    QCOMPARE(m_project->getDataSourceList().first()->getObjectID(), quint64(0));
}

void TestKyProjectModel::slaveSourcesAndTriggers()
{
    KyReference<KyTestPacketSource> parent(new KyTestPacketSource(m_project.data(), KyComponent::InvalidObjectID));
    m_project->addDataSource(parent.data());
    KyReference<KyTestSlaveSource> slave(new KyTestSlaveSource(parent.data(), QStringLiteral("speed")));
    // The slave gets its id by hand, here 1 after the parent's 0, before it is added; the second
    // add below changes nothing.
    slave->setObjectID(m_project->nextObjectID());
    m_project->addSlaveSource(slave.data());
    m_project->addSlaveSource(slave.data());

    // Data sources, then slave sources.
    const QList<KyReference<KySource>> sources = m_project->getSourceList();
    QCOMPARE(sources.size(), 2);
    QCOMPARE(sources.at(1).data(), slave.data());
    QCOMPARE(m_project->getSourceMatching(slave->getObjectID()).data(), slave.data());
    QVERIFY(!m_project->getDataSourceMatching(slave->getObjectID()));

    // Reuse by match; an invalid slave is not handed out again.
    const quint64 next = m_project->peekNextObjectID();
    QCOMPARE(m_project->getSlaveSourceFor(nullptr, parent.data(), QStringLiteral("speed"), -1).data(), slave.data());
    QVERIFY(!m_project->getSlaveSourceFor(nullptr, parent.data(), QStringLiteral("rpm"), -1));
    QVERIFY(!m_project->getSlaveSourceFor(nullptr, nullptr, QStringLiteral("speed"), -1));
    // A failed lookup must not use up an id.
    QCOMPARE(m_project->peekNextObjectID(), next);
    KyReference<TestTrigger> owner(new TestTrigger(m_project.data(), nullptr));
    owner->setObjectID(99);
    // Ties the slave to the owner by id: invalidateSlaveSourcesFor() finds it because 99 is also
    // the owner's object id. From then on the lookup that matched above returns null.
    slave->setProperty("relatedPresenterID", QVariant(quint64(99)));
    m_project->invalidateSlaveSourcesFor(owner.data());
    QVERIFY(slave->isInvalid());
    QVERIFY(!m_project->getSlaveSourceFor(nullptr, parent.data(), QStringLiteral("speed"), -1));

    // Triggers get new ids and display indexes in list order; a slave that
    // another trigger watches stays when one trigger lets go of it.
    KyReference<TestTrigger> t1(new TestTrigger(m_project.data(), slave.data()));
    KyReference<TestTrigger> t2(new TestTrigger(m_project.data(), slave.data()));
    // addTrigger() replaces this 3: parent and slave took 0 and 1, so next is 2 and t1 ends up
    // with 2.
    t1->setObjectID(3);
    m_project->addTrigger(t1.data());
    m_project->addTrigger(t2.data());
    QCOMPARE(t1->getObjectID(), next);
    QCOMPARE(t2->getDisplayIndex(), 1);
    QSignalSpy deleteRequests(slave.data(), &KyComponent::deleteComponent);
    // t2 still watches the slave, so t1 keeps its source and no deletion is requested. Once t1 has
    // removed its source, t2 is the last one, and detaching it clears its source and requests the
    // deletion once.
    m_project->detachTrigger(t1.data());
    QCOMPARE(t1->getSource().data(), slave.data());
    QCOMPARE(deleteRequests.count(), 0);
    t1->removeSource();
    m_project->detachTrigger(t2.data());
    QVERIFY(!t2->getSource());
    QCOMPARE(deleteRequests.count(), 1);
}

void TestKyProjectModel::sessionsAndLogFiles()
{
    KyReference<KyTestPacketSource> source(new KyTestPacketSource(m_project.data(), KyComponent::InvalidObjectID));
    m_project->addDataSource(source.data());
    KyReference<KySession> session(new KySession(m_project->getRecordTimer()));
    session->setObjectID(m_project->nextObjectID());
    KyReference<KyLogDataFile> file(
        new KyLogDataFile(m_project.data(), session.data(), source.data(), source->getObjectID()));
    // The ids are given out in this order: source 0, session 1, file 2. They share one counter, so
    // a lookup with the source's id must not find the log file.
    file->setObjectID(m_project->nextObjectID());
    session->addLogFile(file.data());
    m_project->addNewSession(session);
    m_project->addNewSession(session);

    QCOMPARE(m_project->getAllSessionList().size(), 1);
    QCOMPARE(m_project->getSessionByID(session->getObjectID()).data(), session.data());
    QCOMPARE(m_project->getLogDataFileMatching(file->getObjectID()).data(), file.data());
    QVERIFY(!m_project->getLogDataFileMatching(source->getObjectID()));
    // One group is there before the user has added any.
    QCOMPARE(m_project->getTopLevelSessionGroupList().size(), 1);

    // The current session goes when the project announces its removal.
    QSignalSpy current(m_project.data(), &KyProject::currentSessionChanged);
    QSignalSpy removed(m_project.data(), &KyProject::componentRemoved);
    m_project->removeComponentFromProject(session.data());
    QCOMPARE(removed.count(), 1);
    // The test has made no session current, so removing this one changes nothing there.
    QCOMPARE(current.count(), 0);
    QVERIFY(m_project->getAllSessionList().isEmpty());

    // A user group gets a new id and joins the top level.
    QSignalSpy groups(m_project.data(), &KyProject::newSessionGroupAdded);
    KyReference<KySessionGroup> group(new KySessionGroup(m_project.data()));
    group->setName(QStringLiteral("Runs"));
    m_project->addNewSessionGroup(group, nullptr);
    QCOMPARE(groups.count(), 1);
    QCOMPARE(groups.first().at(1).toInt(), 0);
    QVERIFY(group->getObjectID() != KyComponent::InvalidObjectID);
    QCOMPARE(m_project->getTopLevelSessionGroupList().last().data(), group.data());
}

void TestKyProjectModel::scriptletsAndSettings()
{
    KyReference<KyScriptletComponent> first(new KyScriptletComponent(m_project.data()));
    first->setObjectID(5);
    first->setObjectName(QStringLiteral("helper"));
    KyReference<KyScriptletComponent> twin(new KyScriptletComponent(m_project.data()));
    // Same id as first, which is what makes addScriptlet() refuse it; the names differ.
    twin->setObjectID(5);
    m_project->addScriptlet(first.data());
    m_project->addScriptlet(twin.data());
    QCOMPARE(m_project->getScriptletList().size(), 1);
    QCOMPARE(m_project->getScriptletByName(first->getObjectText()).data(), first.data());
    QCOMPARE(m_project->getScriptletByName(QStringLiteral("helper")).data(), first.data());
    QVERIFY(!m_project->getScriptletByName(QString()));
    QCOMPARE(m_log.last(), QStringLiteral("(P) Scriptlet ") + first->getObjectText()
                               + QStringLiteral(" is already added to project"));

    // Setters that guard their values.
    m_project->setMaxRecordingTime(6);
    QCOMPARE(m_project->getMaxRecordingTime(), 6);
    QSignalSpy names(m_project.data(), &KyProject::projectNameChanged);
    m_project->setProjectName(QStringLiteral("P"));
    // The call before sets the name the project already has and gives no signal; this one does,
    // hence a count of 1.
    m_project->setProjectName(QStringLiteral("Q"));
    QCOMPARE(names.count(), 1);
    QCOMPARE(m_project->property("projectName").toString(), QStringLiteral("Q"));
    QSignalSpy modes(m_project.data(), &KyProject::playbackModeChanged);
    m_project->setPlaybackMode(KyDataSource::LivePlayback);
    m_project->setPlaybackMode(KyDataSource::LivePlayback);
    QCOMPARE(modes.count(), 1);

    // The application directory counts only for a read-only project.
    m_project->setApplicationDirectory(QStringLiteral("/opt/app"));
    QCOMPARE(m_project->getApplicationDirectory(), m_dir->path());
    // A path that starts with :/ is in the Qt resource system and so read-only. Until a directory
    // is set the project path is returned; m_project, being writable, returns its own path even
    // after the call.
    KyReference<KyProject> resource(new KyProject(QStringLiteral("R"), QStringLiteral(":/demo")));
    QCOMPARE(resource->getApplicationDirectory(), QStringLiteral(":/demo"));
    resource->setApplicationDirectory(QStringLiteral("/opt/app"));
    QCOMPARE(resource->getApplicationDirectory(), QStringLiteral("/opt/app"));
    QCOMPARE(resource->getCurrentElapsedTimeInUs(), qint64(0));

    // Stored script values: an empty key is ignored.
    m_project->storeScriptValue(QString(), QStringLiteral("x"));
    m_project->storeScriptValue(QStringLiteral("k"), QStringLiteral("v"));
    // Two calls, one value: the one with the empty key left nothing behind.
    QCOMPARE(m_project->getStoredScriptValues().size(), 1);
    QCOMPARE(m_project->readStoredScriptValue(QStringLiteral("k")), QStringLiteral("v"));
    m_project->clearStoredScriptValues();
    QVERIFY(!m_project->hasStoredScriptValue(QStringLiteral("k")));
}

// Both Q_OBJECT classes are declared in this source file, so the moc include below is needed to
// link.
QTEST_MAIN(TestKyProjectModel)
#include "tst_kyprojectmodel.moc"
