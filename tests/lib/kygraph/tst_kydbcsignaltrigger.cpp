// Expression triggers on a decoded database signal: the fixed trace of a CAN
// source on the virtual bus decodes EngineSpeed and CoolantTemp of the demo
// database into slave sources, and triggers on those sources drive the record.

#include "kycandbc.h"
#include "kycantestlog.h"
#include "kycantestprojectfixture.h"
#include "kydbcsignal.h"
#include "kyfixedpresenter.h"
#include "kyfixedtracetesthelpers.h"
#include "kyscriptengine.h"
#include "kyscripttrigger.h"
#include "kysession.h"
#include "kyslavesource.h"
#include "kytestrecording.h"

#include <QtTest/QtTest>

class TestKyDBCSignalTrigger : public KyTestCANProjectFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_bus.init()); }
    void init();
    void cleanup()
    {
        m_speed.reset();
        m_temp.reset();
        m_fixed.reset();
        cleanupProject();
    }

    void signalTriggersDriveTheRecord();
    void extendedTriggerOverFrameAndSignal_data();
    void extendedTriggerOverFrameAndSignal();

private:
    KyScriptTrigger* addTrigger(KySource* source, int action, const QString& body)
    {
        return kyTestAddScriptTrigger(m_project.data(), source, action, body);
    }
    bool arm() { return kyTestArm(m_project.data()); }
    // Engine data on the peer: speed (0.25 rpm per bit) and coolant
    // temperature (1 degC per bit, offset -40).
    void writeEngine(int rpm, int degC)
    {
        const int raw = rpm * 4;
        QByteArray data(8, '\0');
        data[0] = char(raw & 0xff);
        data[1] = char((raw >> 8) & 0xff);
        data[2] = char(degC + 40);
        QCOMPARE(KyTestCANBus::write(m_peer, 256, data, 0x2 /* standard id */), 0);
    }
    QString scriptText(const QString& expression)
    {
        return m_project->getScriptEngine()->evaluate(expression).toString();
    }

    KyReference<KyFixedPresenter> m_fixed;
    KyReference<KySlaveSource> m_speed;
    KyReference<KySlaveSource> m_temp;
};

void TestKyDBCSignalTrigger::init()
{
    QVERIFY(initProject());
    m_fixed = new KyFixedPresenter(m_project.data(), KyReference<KySource>(m_source.data()));
    m_project->addPresenter(m_fixed.data());
    KyReference<KyDBCComponent> dbc = kyDemoDBC();
    m_fixed->attachDBCComponent(dbc.data());
    KyReference<KyCANDBC> database = m_fixed->getModel()->getDBC();
    QVERIFY(database);
    const QString speedKey = database->getSignalMatching(256, QStringLiteral("EngineSpeed"))->getKeyName();
    const QString tempKey = database->getSignalMatching(256, QStringLiteral("CoolantTemp"))->getKeyName();
    m_speed = m_project->getSlaveSourceFor(m_fixed.data(), m_source.data(), speedKey, -1);
    m_temp = m_project->getSlaveSourceFor(m_fixed.data(), m_source.data(), tempKey, -1);
    QVERIFY(m_speed && m_temp);
}

void TestKyDBCSignalTrigger::signalTriggersDriveTheRecord()
{
    KyScriptTrigger* start = addTrigger(m_speed.data(), KyProject::StartRecord, QStringLiteral("return value > 3000;"));
    QCOMPARE(start->getParameters(), QStringLiteral("(time,value)"));
    KyScriptTrigger* mark = addTrigger(m_temp.data(), KyProject::SetBookmark, QStringLiteral("return value >= 90;"));
    mark->setNickName(QStringLiteral("Hot"));
    mark->setCommentText(QStringLiteral("coolant"));

    // The starting frame is judged after its capture and decoding: the
    // pre-trigger time keeps it in the record.
    m_project->setPreTriggerTime(200);
    QVERIFY(arm());
    writeEngine(1000, 20);
    writeEngine(3000, 89); // at, not over, either threshold
    QTest::qWait(600);
    QCOMPARE(int(m_project->getCurrentState()), int(KyProject::Armed));
    writeEngine(3500, 50);
    QVERIFY(QTest::qWaitFor([this] { return m_project->getCurrentState() == KyProject::Recording; }, 3000));
    writeEngine(2000, 95);
    QTest::qWait(200);
    QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
    m_project->stop();
    seekDone.wait(3000);

    KySession* session = m_project->getCurrentSession();
    QVERIFY(session);
    const QString comment = session->getCommentText();
    QVERIFY2(comment.startsWith(QStringLiteral("Record started by a trigger\nTriggered \"")), qPrintable(comment));
    QVERIFY2(comment.contains(QStringLiteral("3500")), qPrintable(comment));
    QStringList bookmarks;
    for (const KyReference<KyBookmark>& b : session->getBookmarkList())
        bookmarks << b->getCommentText();
    QCOMPARE(bookmarks, QStringList{ QStringLiteral("Hot\ncoolant") });

    // The record begins with the frame that carried 3500 rpm and holds the
    // one after it.
    const KyReference<KyLogDataFile> file = kyTestLogFile(session, m_source.data());
    QVERIFY(file);
    const QVector<KyTestLogRecord> frames = KyTestLog::read(file->getPathAndFileName()).frames();
    QVERIFY(!frames.isEmpty());
    QCOMPARE(quint8(frames.first().data.at(0)), quint8((3500 * 4) & 0xff));
    QCOMPARE(quint8(frames.last().data.at(0)), quint8((2000 * 4) & 0xff));
    QVERIFY2(m_log.filter(QStringLiteral("Exception")).isEmpty(), qPrintable(m_log.join(QLatin1Char('\n'))));
}

void TestKyDBCSignalTrigger::extendedTriggerOverFrameAndSignal_data()
{
    QTest::addColumn<bool>("synchronize");
    QTest::newRow("synchronised") << true;
    QTest::newRow("not synchronised") << false;
}

void TestKyDBCSignalTrigger::extendedTriggerOverFrameAndSignal()
{
    QFETCH(bool, synchronize);
    // The frame and the speed decoded from it ("value" clashes with no name of
    // the frame, so it keeps its name): the function fires once the
    // newest speed is over 3000 rpm, and tells what it saw.
    KyScriptTrigger* t = addTrigger(m_source.data(), KyProject::LogEvent, QString());
    kyTestMakeExtended(t, synchronize);
    QVERIFY(t->addExtSource(m_speed.data()));
    QCOMPARE(t->getParameters(), QStringLiteral("(trigger,time,hw_time,flags,id,data,time1,value)"));
    t->setBody(QStringLiteral("if (value > 3000) { hits.push(id + ':' + value); return true; } return false;"));
    m_project->getScriptEngine()->evaluate(QStringLiteral("var hits = [];"));
    QSignalSpy fired(t, &KyTrigger::triggered);
    QVERIFY(arm());
    writeEngine(1000, 20);
    QTest::qWait(200);
    QCOMPARE(fired.count(), 0);
    writeEngine(3500, 20);
    fired.wait(3000);
    QVERIFY2(fired.count() > 0, qPrintable(m_log.join(QLatin1Char('\n')) + scriptText(QStringLiteral("hits.length"))));
    // A fired trigger is not fired again by later data of either source.
    writeEngine(4000, 20);
    QTest::qWait(200);
    QCOMPARE(fired.count(), 1);
    QCOMPARE(scriptText(QStringLiteral("hits[0]")), QStringLiteral("256:3500"));
    QVERIFY2(m_log.filter(QStringLiteral("Exception")).isEmpty(), qPrintable(m_log.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestKyDBCSignalTrigger)
#include "tst_kydbcsignaltrigger.moc"
