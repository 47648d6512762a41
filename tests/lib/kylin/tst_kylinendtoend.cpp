/*
 * Runs a single long scenario in which each stage feeds the next: frames taken live from two
 * listener queues are checked, decoded through the LDF database, compared with the log files of
 * the same capture, and then used as the reference for playback. init builds the fixture m_p
 * afresh and cleanup tears it down; QtTest runs no test function if initTestCase finds no virtual
 * driver. The order counts: the database is attached and the listeners are acquired before arming,
 * the logs are read after the capture has stopped, and the seek target is a time read from the
 * slave's log.
 */
#include <QtTest/QtTest>

#include "kydbccomponentfactory.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"
#include "kydbcsignalvalue.h"
#include "kyldfcomponent.h"
#include "kylintestllg.h"
#include "kylintestproject.h"
#include "kyscriptengine.h"

// A master LIN source on virtual channel 0 and a slave on channel 1 whose
// response a script sets: the master's write reaches the slave, a header
// request reaches both; both record one session that plays back and seeks;
// an LDF attached through "linSources" decodes the frames.

class TestKyLINEndToEnd : public QObject
{
    Q_OBJECT

    KyLINTestProject m_p;

private slots:
    void initTestCase() { QVERIFY(KyLINTestProject::virtualDriver()); }
    void init() { QVERIFY(m_p.init()); }
    void cleanup() { m_p.cleanup(); }

    void masterAndSlave()
    {
        KyReference<KyDBCComponent> dbc(KyDBCComponentFactory::instance()->createFromFile(
            m_p.project.data(), kyTestSourceDir() + QStringLiteral("/lib/kylin/fixtures/body21.ldf"), QString()));
        // ldf is a raw pointer to the object dbc holds; dbc lives to the end of the function and
        // so covers the late getCANDBC call.
        auto* ldf = qobject_cast<KyLDFComponent*>(dbc.data());
        QVERIFY(ldf);
        m_p.project->addDBC(ldf);
        QVERIFY(ldf->setProperty("linSources", QVariantList{0, 1}));

        KyReference<KyQueue> masterListener(m_p.master->acquireDataQeue());
        KyReference<KyQueue> slaveListener(m_p.slave->acquireDataQeue());
        QVERIFY(m_p.armAndRecord());
        // The response is stored before the header request that needs it. The delay separates the
        // two slave frames in time, which the later seek between them relies on. The script's
        // value is its last expression, so an exception would come back as some other text than
        // 'done'.
        const QScriptValue r = m_p.project->getScriptEngine()->runScript(
            QScriptProgram(QStringLiteral("source[1].setSlaveResponse(0x21, [0x40, 0x01]);"
                                          "source[0].sendMasterRequest(0x21);"
                                          "delay(20);"
                                          "source[0].send(0x10, [0x02]);"
                                          "'done'"),
                           QStringLiteral("e2e.js"), 1),
            QScriptValue());
        QCOMPARE(r.toString(), QStringLiteral("done"));

        const QList<KyReference<KyLINFrameData>> atMaster = KyLINTestProject::take(masterListener, 1);
        const QList<KyReference<KyLINFrameData>> atSlave = KyLINTestProject::take(slaveListener, 2);
        QCOMPARE(atMaster.size(), 1);
        QCOMPARE(atSlave.size(), 2);
        QCOMPARE(atMaster[0]->getFlags(), 0u);
        // 0x50 is 0x40 (transmitted) plus 0x10 (slave response). The 0x40 bit makes this frame
        // count as sent by the slave, so the slave ends with one Tx and one Rx.
        QCOMPARE(atSlave[0]->getFlags(), 0x50u);
        QCOMPARE(atSlave[0]->getFlagsFormat(), QStringLiteral("T ------"));
        QCOMPARE(atSlave[1]->getId(), 0x10u);
        QCOMPARE(m_p.master->getRxCount(), 1);
        QCOMPARE(m_p.slave->getTxCount(), 1);
        QCOMPARE(m_p.slave->getRxCount(), 1);

        // Both sources decode with the attached database.
        for (KyLINSource* s : {m_p.master.data(), m_p.slave.data()})
            QCOMPARE(s->getAttachedDBCList().size(), 1);
        KyCANDBC* database = ldf->getCANDBC();
        const KyReference<KyDBCMessage> status = database->getMessage(atMaster[0].data());
        QVERIFY(status);
        QCOMPARE(status->getName(), QStringLiteral("DoorLeftStatus"));
        KyDBCSignalValueList values = status->createValueList();
        QVERIFY(status->parse(values, atMaster[0].data()));
        // The response bytes 0x40 0x01 decode to 64 and 1. Looking the index up by signal name
        // keeps the check independent of the order of signals in the database.
        QCOMPARE(values.at(status->getSignalIndex(status->getSignalByName("WindowPos")))->getValue(), 64.0);
        QCOMPARE(values.at(status->getSignalIndex(status->getSignalByName("DoorLeftErr")))->getValue(), 1.0);
        const KyReference<KyDBCMessage> command = database->getMessage(atSlave[1].data());
        QVERIFY(command);
        values = command->createValueList();
        QVERIFY(command->parse(values, atSlave[1].data()));
        QCOMPARE(values.at(0)->getValue(), 2.0);

        // The session: one llg file per source, read with struct.
        const QString slaveLog = m_p.stopAndGetLogPath(m_p.slave.data());
        QString masterLog;
        // The stop call returned the slave's path alone, so the master's is found by comparing
        // each file's source; without a match masterLog stays empty.
        for (const KyReference<KyLogDataFile>& f : m_p.project->getCurrentSession()->getLogDataFileList()) {
            if (f->getSource().data() == m_p.master.data())
                masterLog = f->getPathAndFileName();
        }
        QVERIFY(slaveLog.endsWith(QLatin1String(".llg")));
        const QJsonObject s = kyPythonReadLLG(slaveLog);
        const QJsonObject m = kyPythonReadLLG(masterLog);
        QCOMPARE(s.value("magic").toString(), QStringLiteral("eaedbadfca1ca1cb"));
        QCOMPARE(m.value("header").toString(), QStringLiteral("Pelkora LIN data log"));
        const QJsonArray slaveRecords = s.value("records").toArray();
        QCOMPARE(slaveRecords.size(), 2);
        QCOMPARE(m.value("records").toArray().size(), 1);
        QCOMPARE(slaveRecords[0].toObject().value("flags").toInt(), 0x50);
        QCOMPARE(slaveRecords[0].toObject().value("length").toInt(), 2);
        QCOMPARE(slaveRecords[1].toObject().value("id").toInt(), 0x10);
        QCOMPARE(slaveRecords[1].toObject().value("data").toArray().at(0).toInt(), 2);

        // Play the session back, then seek past the first slave frame.
        KySession* session = m_p.project->getCurrentSession();
        QVERIFY(m_p.project->playSession(session));
        QList<KyReference<KyLINFrameData>> replayed = KyLINTestProject::take(slaveListener, 2);
        QCOMPARE(replayed.size(), 2);
        QCOMPARE(replayed[0]->getFlags(), 0x50u);
        QCOMPARE(replayed[1]->toByteArray(), QByteArray(1, 2));
        QCOMPARE(KyLINTestProject::take(masterListener, 1).size(), 1);
        m_p.project->stop();
        // Both sources must have finished the first playback before the seek starts.
        m_p.master->waitForIdle();
        m_p.slave->waitForIdle();

        // For a second record at 25000 the target is 24999: past the first slave frame, just ahead
        // of the second.
        const qint64 second = qint64(slaveRecords[1].toObject().value("time").toDouble());
        QSignalSpy seekDone(m_p.project.data(), &KyProject::seekDone);
        QVERIFY(m_p.project->seekToPositionForSession(session, second - 1));
        // wait() sees new emissions alone, so a signal already sent during the call is looked for
        // first.
        QVERIFY(seekDone.count() > 0 || seekDone.wait(3000));
        while (KyReference<KyRefCountingObjBase>::adopt(slaveListener->get(0))) {
        }
        QVERIFY(m_p.project->playSession(session));
        // Asks for two frames though one is expected, so that a first frame replayed despite the
        // seek would show up in the size.
        replayed = KyLINTestProject::take(slaveListener, 2, 1500);
        QCOMPARE(replayed.size(), 1);
        QCOMPARE(replayed[0]->getId(), 0x10u);
    }
};

QTEST_MAIN(TestKyLINEndToEnd)
#include "tst_kylinendtoend.moc"
