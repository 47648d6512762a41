/*
 * Script triggers run here against frame traffic on a virtual bus, and their effect is read from
 * the project state, the session and the recorded log. init() builds a fresh project with two
 * sources and a peer channel; a test then adds its triggers, calls arm() and writes frames through
 * the peer. Frames are handled asynchronously, so the tests wait for a state, a signal or a set
 * time before they check. m_log gathers the project's messages for the failure texts and for the
 * check that no script threw.
 */
#include <QtTest/QtTest>

#include "kycansource.h"
#include "kycantestbus.h"
#include "kycantestlog.h"
#include "kymarkerlist.h"
#include "kyproject.h"
#include "kyscriptengine.h"
#include "kyscripttrigger.h"
#include "kysession.h"
#include "kytestproject.h"
#include "kytestrecording.h"

#include <QtCore/QTemporaryDir>

// Expression triggers on the virtual bus: two CAN sources (channels 0 and 1)
// receive what a peer writes on channel 2.
class TestKyCANTriggers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_bus.init()); }
    void init();
    void cleanup();

    void triggersDriveTheRecord();
    void extendedTriggerOverBothSources_data();
    void extendedTriggerOverBothSources();

private:
    KyScriptTrigger* addTrigger(KySource* source, int action, const QString& body);
    bool arm() { return kyTestArm(m_project.data()); }
    // A failing QCOMPARE leaves only this helper: the test is marked as failed, but the caller
    // goes on with its next line.
    void write(quint32 id, const QByteArray& data) { QCOMPARE(KyTestCANBus::write(m_peer, id, data, 0x2 /* standard id */), 0); }
    QString logPath(KySession* session, KySource* source)
    {
        const KyReference<KyLogDataFile> file = kyTestLogFile(session, source);
        return file ? file->getPathAndFileName() : QString();
    }

    KyTestCANBus m_bus;
    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<KyCANSource> m_can0;
    KyReference<KyCANSource> m_can1;
    KyCANChannel* m_peer = nullptr;
    QStringList m_log;
};

void TestKyCANTriggers::init()
{
    m_dir = new QTemporaryDir;
    m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
    m_can0 = new KyCANSource(m_bus.channel(0), m_bus.deviceIndex(0), m_project.data());
    m_can1 = new KyCANSource(m_bus.channel(1), m_bus.deviceIndex(1), m_project.data());
    m_project->addDataSource(m_can0.data());
    m_project->addDataSource(m_can1.data());
    m_peer = m_bus.openPeer(2);
    QVERIFY(m_peer);
}

void TestKyCANTriggers::cleanup()
{
    // The project is stopped and both sources are idle before any reference is dropped, and
    // pending events are delivered while the objects they concern are still held.
    m_project->stop();
    m_can0->waitForIdle();
    m_can1->waitForIdle();
    QCoreApplication::processEvents();
    m_can0.reset();
    m_can1.reset();
    m_project.reset();
    m_bus.closeAll();
    // Deleting the QTemporaryDir removes the directory and the logs in it, so this comes after the
    // project that uses it has been released.
    delete m_dir;
    m_log.clear();
}

KyScriptTrigger* TestKyCANTriggers::addTrigger(KySource* source, int action, const QString& body)
{
    return kyTestAddScriptTrigger(m_project.data(), source, action, body);
}

void TestKyCANTriggers::triggersDriveTheRecord()
{
    m_project->getMarkerList()->setMarkerText(QStringLiteral("marker3"), QStringLiteral("Hit"), true);
    // Both halves of the condition count: 0x100 with first byte 00 and 0x101 with first byte 01
    // each meet one half and must leave the project Armed.
    addTrigger(m_can0.data(), KyProject::StartRecord, QStringLiteral("return id == 0x100 && data[0] == 1;"));
    addTrigger(m_can0.data(), KyProject::StopRecord, QStringLiteral("return id == 0x200;"));
    KyScriptTrigger* log = addTrigger(m_can1.data(), KyProject::LogEvent, QStringLiteral("return id == 0x300;"));
    // Index 3 ties this trigger to the text set for "marker3" above, from which the bookmark "Hit
    // #1" is expected.
    log->setMarkerIndex(3);
    KyScriptTrigger* mark = addTrigger(m_can1.data(), KyProject::SetBookmark, QStringLiteral("return id == 0x400;"));
    mark->setNickName(QStringLiteral("Gate"));
    mark->setCommentText(QStringLiteral("door open"));

    // The starting frame is judged after its capture: the pre-trigger time
    // keeps it in the record.
    m_project->setPreTriggerTime(60);
    QVERIFY(arm());
    write(0x100, QByteArray::fromHex("00"));
    write(0x101, QByteArray::fromHex("01"));
    // That nothing happens cannot be awaited as an event, so a set time passes before the state is
    // read. It also puts 300 ms between 0x101 and the starting frame.
    QTest::qWait(300);
    QCOMPARE(int(m_project->getCurrentState()), int(KyProject::Armed));
    write(0x100, QByteArray::fromHex("01AA"));
    QVERIFY(QTest::qWaitFor([this] { return m_project->getCurrentState() == KyProject::Recording; }, 3000));
    write(0x300, QByteArray::fromHex("03"));
    write(0x400, QByteArray::fromHex("04"));
    // The log and bookmark triggers sit on m_can1 and the stop trigger on m_can0; the pause lets
    // the first two act before 0x200 ends the record.
    QTest::qWait(100);
    write(0x200, QByteArray::fromHex("02"));
    QVERIFY(QTest::qWaitFor([this] { return m_project->getCurrentState() != KyProject::Recording; }, 3000));
    write(0x201, QByteArray::fromHex("05"));
    QTest::qWait(50);
    // The spy has to exist before stop(), or a signal emitted during that call would be missed.
    QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
    m_project->stop();
    seekDone.wait(3000);

    KySession* session = m_project->getCurrentSession();
    QVERIFY(session);
    const QString comment = session->getCommentText();
    QVERIFY2(comment.startsWith(QStringLiteral("Record started by a trigger\nTriggered \"CAN")), qPrintable(comment));
    QVERIFY2(comment.contains(QStringLiteral("Record stopped by a trigger\nTriggered \"")), qPrintable(comment));
    // The frame appears in decimal: 0x100 is 256, then 01 is 1 and AA is 170. This shows that the
    // second 0x100 frame started the record, not the one carrying 00.
    QVERIFY2(comment.contains(QStringLiteral(",256,1,170")), qPrintable(comment));

    QStringList bookmarks;
    for (const KyReference<KyBookmark>& b : session->getBookmarkList())
        bookmarks << b->getCommentText();
    QVERIFY2(bookmarks.contains(QStringLiteral("Gate\ndoor open")), qPrintable(bookmarks.join(QLatin1Char('|'))));
    QVERIFY2(bookmarks.contains(QStringLiteral("Hit #1")), qPrintable(bookmarks.join(QLatin1Char('|'))));

    // The record begins with the starting frame and ends with the stopping one.
    QVector<quint32> ids;
    for (const KyTestLogRecord& r : KyTestLog::read(logPath(session, m_can0.data())).frames())
        ids << r.id;
    // value(0) yields 0 for an empty log, so the test fails here and returns before last() is
    // called on an empty vector.
    QCOMPARE(ids.value(0), 0x100u);
    QCOMPARE(ids.last(), 0x200u);
    // 0x101 came before the pre-trigger time began and 0x201 after the stop, so neither may be in
    // the log.
    QVERIFY(!ids.contains(0x101u) && !ids.contains(0x201u));
    QVERIFY2(m_log.filter(QStringLiteral("Exception")).isEmpty(), qPrintable(m_log.join(QLatin1Char('\n'))));
}

void TestKyCANTriggers::extendedTriggerOverBothSources_data()
{
    QTest::addColumn<bool>("synchronize");
    QTest::newRow("synchronised") << true;
    QTest::newRow("not synchronised") << false;
}

void TestKyCANTriggers::extendedTriggerOverBothSources()
{
    QFETCH(bool, synchronize);
    // Both sources see every frame of the peer: the function fires once the
    // newest frames of both carry 0x7E, and tells which names it saw.
    KyScriptTrigger* t = addTrigger(m_can0.data(), KyProject::LogEvent, QString());
    kyTestMakeExtended(t, synchronize);
    QVERIFY(t->addExtSource(m_can1.data()));
    QCOMPARE(t->getParameters(), QStringLiteral("(trigger,time,hw_time,flags,id,data,time1,hw_time1,flags1,id1,data1)"));
    t->setBody(QStringLiteral("if (id == 0x7E && id1 == 0x7E) { hits.push(trigger.nickName + data[0] + data1[0]); "
                              "return true; } return false;"));
    t->setNickName(QStringLiteral("x"));
    // The array must exist in the project's engine before a frame makes the body push to it.
    m_project->getScriptEngine()->evaluate(QStringLiteral("var hits = [];"));
    QSignalSpy fired(t, &KyTrigger::triggered);
    QVERIFY(arm());
    write(0x10, QByteArray::fromHex("01"));
    // Both sources take the first frame before the second comes: with
    // synchronisation each run needs a new frame from both.
    QTest::qWait(200);
    write(0x7E, QByteArray::fromHex("07"));
    fired.wait(3000);
    QVERIFY2(fired.count() > 0, qPrintable(m_log.join(QLatin1Char('\n')) + m_project->getScriptEngine()->evaluate(QStringLiteral("hits.length + ' ' + typeof Trigger%1").arg(t->getObjectID())).toString()));
    QTest::qWait(100);
    // While one source has 0x7E and the other still has 0x10 the body returns false, so the pair
    // fires once in both rows. The text is "x" + 7 + 7, which script joins to "x77".
    QCOMPARE(fired.count(), 1);
    QCOMPARE(m_project->getScriptEngine()->evaluate(QStringLiteral("hits[0]")).toString(), QStringLiteral("x77"));
}

QTEST_MAIN(TestKyCANTriggers)
#include "tst_kycantriggers.moc"
