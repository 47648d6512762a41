#include <QtTest/QtTest>

#include "kycantestprojectfixture.h"
#include "kylogdatafile.h"
#include "kyscriptengine.h"
#include "kysession.h"

// A script drives a project with a CAN source on the virtual bus: activate,
// wait for Armed, record one second, stop.
class TestKyCANScript : public KyTestCANProjectFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }
    void init() { QVERIFY(initProject()); }
    void cleanup() { cleanupProject(); }

    void recordsOneSecond()
    {
        const QScriptValue r = m_project->getScriptEngine()->runScript(
            QScriptProgram(QStringLiteral(
                               "var changes = [];"
                               "project.registerStateChangeCallback(function(a, b) { changes.push(a + '>' + b); });"
                               "project.activate();"
                               "while (project.currentState() != Armed) project.waitForStateChange(5000);"
                               "project.startRecord();"
                               "delay(1000);"
                               "project.stop();"
                               "delay(100);"
                               "changes.join(',') + '|' + [Idle, Preparing, Armed, Recording, Playing, Pause,"
                               " Rewind].join('')"),
                           QStringLiteral("e2e.js"), 1),
            QScriptValue());
        QVERIFY2(!m_log.join(QLatin1Char(10)).contains(QStringLiteral("Script e2e.js resulted in an exception")), qPrintable(m_log.join(QLatin1Char(10))));
        QCOMPARE(r.toString(), QStringLiteral("0>1,1>2,2>3,3>0|0123456"));
        QCOMPARE(m_project->getCurrentState(), KyProject::Idle);
        KySession* session = m_project->getCurrentSession();
        QVERIFY(session);
        QCOMPARE(session->getLogDataFileList().size(), 1);
        QVERIFY(QFileInfo(session->getLogDataFileList().at(0)->getPathAndFileName()).size() > 0);
        QVERIFY(session->getRecordedEndTimeInUs() >= 900000);
    }
};

QTEST_MAIN(TestKyCANScript)
#include "tst_kycanscript.moc"
