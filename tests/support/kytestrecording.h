#ifndef KYTESTRECORDING_H
#define KYTESTRECORDING_H

// Helpers of the tests that record with a project and its real sources:
// arm the project, add a script trigger, and find the log data file a
// source wrote in a session. Main thread only.

#include "kylogdatafile.h"
#include "kyproject.h"
#include "kyreference.h"
#include "kyscripttrigger.h"
#include "kysession.h"
#include "kytestdialogrunner.h"
#include "kytriggerfactory.h"

#include <QtTest/QtTest>
#include <QtWidgets/QCheckBox>

// Prepares a session; true once the project is Armed, processing events
// meanwhile (timeoutInMs at most).
inline bool kyTestArm(KyProject* project, int timeoutInMs = 3000)
{
    if (!project->prepareSession())
        return false;
    return QTest::qWaitFor([project] { return project->getCurrentState() == KyProject::Armed; }, timeoutInMs);
}

// Arms the project and starts a record named "Run".
inline bool kyTestArmAndRecord(KyProject* project)
{
    return kyTestArm(project) && project->startRecord(QStringLiteral("Run"), QString());
}

// The log data file of source in session; null when it has none (or
// session is null).
inline KyReference<KyLogDataFile> kyTestLogFile(KySession* session, const KySource* source)
{
    if (!session)
        return KyReference<KyLogDataFile>();
    for (const KyReference<KyLogDataFile>& file : session->getLogDataFileList()) {
        if (file->getSource().data() == source)
            return file;
    }
    return KyReference<KyLogDataFile>();
}

// Stops the project, lets it seek back (15 s at most: a loaded machine
// takes its time to close the logs), then the path of source's log file in
// the current session; empty when there is none.
inline QString kyTestStopAndGetLogPath(KyProject* project, const KySource* source)
{
    QSignalSpy seekDone(project, &KyProject::seekDone);
    project->stop();
    if (seekDone.isEmpty())
        seekDone.wait(15000);
    const KyReference<KyLogDataFile> file = kyTestLogFile(project->getCurrentSession(), source);
    return file ? file->getPathAndFileName() : QString();
}

// A script trigger on source with the action (a KyProject action id) and
// the function body, added to the project.
inline KyScriptTrigger* kyTestAddScriptTrigger(KyProject* project, KySource* source, int action, const QString& body)
{
    KyTrigger* t = KyTriggerFactory::instance()->create(project, source, QStringLiteral("script-trigger"));
    auto* script = qobject_cast<KyScriptTrigger*>(t);
    script->setActionID(action);
    script->setBody(body);
    project->addTrigger(t);
    return script;
}

// Makes t an extended trigger (trigger mode 1); its configuration dialog
// is answered with "synchronize data" on or off.
inline void kyTestMakeExtended(KyScriptTrigger* t, bool synchronize)
{
    t->setTriggerMode(1);
    KyTestDialogRunner runner;
    runner.answers << [&](QDialog* d) {
        d->findChild<QCheckBox*>(QStringLiteral("syncrhonizeDataCheckBox"))->setChecked(synchronize);
        return int(QDialog::Accepted);
    };
    t->openExtConfigurationDialog();
}

#endif // KYTESTRECORDING_H
