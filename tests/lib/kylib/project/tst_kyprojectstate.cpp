/*
 * Drives a KyProject into each starting state and checks how it answers an operation. The table in
 * transitions_data() names the start, the operation, the expected state and the exact log line of
 * a refusal; transitions() reaches the start by real calls, runs the operation and compares. The
 * two remaining tests cover activations that end early: by disabled, failing or absent sources,
 * and by a stop while a trigger's init script waits. Project, source, log and directory come from
 * the fixture and are set up anew for each data row.
 */
#include <QtTest/QtTest>

#include "kyproject.h"
#include "kyreference.h"
#include "kyscripttrigger.h"
#include "kysession.h"
#include "kysessiongroup.h"
#include "kytestpacketsource.h"
#include "kytestprojectfixture.h"
#include "kytesttrigger.h"
#include "kytriggerfactory.h"

#include <QtCore/QTemporaryDir>

// The project's state machine driven by a real packet source: every state
// against every operation, and the refusals of an activation.
class TestKyProjectState : public KyTestProjectFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void transitions_data();
    void transitions();
    void prepareRefusals();
    void stopDuringTriggerInit_data();
    void stopDuringTriggerInit();
};

// Qt Test calls this before each test function and again before each data row, so a state reached
// in one row is not carried into the next.
void TestKyProjectState::init()
{
    initProject();
}

void TestKyProjectState::cleanup()
{
    cleanupProject();
}

void TestKyProjectState::transitions_data()
{
    // Enum values travel as int, so the columns need no metatype for KyProject::State and a failed
    // comparison prints the number that also stands in the log texts.
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("refusal");

    // An empty refusal marks an allowed operation. The row name joins state number and operation,
    // so the first row is "0-prepare". The operation must be a word that transitions() tests for:
    // an unknown one would call nothing and leave the result at true.
    const auto row = [](KyProject::State from, const char* op, KyProject::State to, const char* refusal = "") {
        QTest::addRow("%d-%s", int(from), op) << int(from) << QString::fromLatin1(op) << int(to)
                                              << QString::fromLatin1(refusal);
    };
    using P = KyProject;
    row(P::Idle, "prepare", P::Preparing);
    // Refusal texts are compared in full, including the spacing after the colon, which differs
    // between operations, and the state number at the end. Rewording a message in the project or
    // renumbering the states breaks these rows.
    row(P::Idle, "record", P::Idle, "ERROR: (record) invalid state:0");
    row(P::Idle, "break", P::Idle, "ERROR: (breakRecord) invalid state:0");
    row(P::Idle, "play", P::Playing);
    row(P::Idle, "pause", P::Idle, "ERROR: (pause) invalid state: 0");
    row(P::Idle, "resume", P::Idle, "ERROR: (pause) invalid state: 0");
    // Seek is accepted in Idle and in Pause, and in both it leaves the state as it was.
    row(P::Idle, "seek", P::Idle);
    row(P::Idle, "stop", P::Idle);

    row(P::Preparing, "prepare", P::Preparing, "ERROR: (prepare) invalid state: 1");
    row(P::Preparing, "record", P::Preparing, "ERROR: (record) invalid state:1");
    row(P::Preparing, "play", P::Preparing, "ERROR: (playback) invalid state: 1");
    row(P::Preparing, "seek", P::Preparing, "ERROR: (seek) invalid state: 1");
    row(P::Preparing, "stop", P::Idle);

    row(P::Armed, "prepare", P::Armed, "ERROR: (prepare) invalid state: 2");
    row(P::Armed, "record", P::Recording);
    row(P::Armed, "break", P::Armed, "ERROR: (breakRecord) invalid state:2");
    row(P::Armed, "play", P::Armed, "ERROR: (playback) invalid state: 2");
    row(P::Armed, "pause", P::Armed, "ERROR: (pause) invalid state: 2");
    row(P::Armed, "seek", P::Armed, "ERROR: (seek) invalid state: 2");
    row(P::Armed, "stop", P::Idle);

    row(P::Recording, "prepare", P::Recording, "ERROR: (prepare) invalid state: 3");
    row(P::Recording, "record", P::Recording, "ERROR: (record) invalid state:3");
    // Break ends the record but keeps the project armed, so the next record needs no new
    // preparation; stop in the row below goes back to Idle.
    row(P::Recording, "break", P::Armed);
    row(P::Recording, "play", P::Recording, "ERROR: (playback) invalid state: 3");
    row(P::Recording, "resume", P::Recording, "ERROR: (pause) invalid state: 3");
    row(P::Recording, "seek", P::Recording, "ERROR: (seek) invalid state: 3");
    row(P::Recording, "stop", P::Idle);

    row(P::Playing, "prepare", P::Playing, "ERROR: (prepare) invalid state: 4");
    row(P::Playing, "record", P::Playing, "ERROR: (record) invalid state:4");
    row(P::Playing, "play", P::Playing, "ERROR: (playback) invalid state: 4");
    row(P::Playing, "pause", P::Pause);
    row(P::Playing, "resume", P::Playing, "ERROR: (pause) invalid state: 4");
    row(P::Playing, "seek", P::Playing, "ERROR: (seek) invalid state: 4");
    row(P::Playing, "stop", P::Idle);

    row(P::Pause, "pause", P::Pause, "ERROR: (pause) invalid state: 5");
    row(P::Pause, "resume", P::Playing);
    // Play is allowed out of Pause and has the same result as resume, while play during Playing is
    // refused.
    row(P::Pause, "play", P::Playing);
    row(P::Pause, "seek", P::Pause);
    row(P::Pause, "stop", P::Idle);

    row(P::Rewind, "prepare", P::Rewind, "ERROR: (prepare) invalid state: 6");
    row(P::Rewind, "seek", P::Rewind, "ERROR: (seek) invalid state: 6");
    row(P::Rewind, "stop", P::Idle);
}

void TestKyProjectState::transitions()
{
    QFETCH(int, from);
    QFETCH(QString, operation);
    QFETCH(int, to);
    QFETCH(QString, refusal);

    // Stays null for the starts that need no recorded session; the default branch fills it for
    // Playing, Pause and Rewind.
    KySession* session = nullptr;
    switch (from) {
    case KyProject::Idle:
        break;
    case KyProject::Preparing:
        // ready() arrives queued: the state holds until events run.
        QVERIFY(m_project->prepareSession());
        break;
    case KyProject::Armed:
        QVERIFY(arm());
        break;
    case KyProject::Recording:
        QVERIFY(arm());
        QVERIFY(m_project->startRecord(QString(), QString()));
        break;
    default: {
        session = recordSession();
        QVERIFY(session);
        QVERIFY(m_project->playSession(session));
        if (from == KyProject::Pause) {
            QVERIFY(m_project->pause());
        } else if (from == KyProject::Rewind) {
            // Rewind is reached by letting the playback run to its end and then playing the same
            // session again. The wait runs the event loop and gives up after 3 s.
            QSignalSpy finished(m_project.data(), &KyProject::playbackFinished);
            QVERIFY(finished.wait(3000));
            QVERIFY(m_project->playSession(session));
        }
        break;
    }
    }
    // Confirms the start before the operation runs, so a failed set-up is not mistaken for a wrong
    // transition.
    QCOMPARE(int(m_project->getCurrentState()), from);
    // On an empty list value(0) gives an empty reference, so the pointer can still be null
    // afterwards.
    if (!session)
        session = m_project->getAllSessionList().value(0).data();

    // Drops the messages of the set-up; a refusal must be the sole line in the log.
    m_log.clear();
    // Starts as true because stop() gives no result to check here.
    bool result = true;
    if (operation == QLatin1String("prepare"))
        result = m_project->prepareSession();
    else if (operation == QLatin1String("record"))
        result = m_project->startRecord(QString(), QString());
    else if (operation == QLatin1String("break"))
        result = m_project->breakRecord(false);
    else if (operation == QLatin1String("play") || operation == QLatin1String("seek")) {
        // An allowed play or seek needs a recorded session; a refusal comes
        // before the session is looked at.
        if (!session && refusal.isEmpty()) {
            // Reached from Idle rows only, since the other starts either have a session or refuse.
            // Recording writes to the log, hence the second clear.
            session = recordSession();
            QVERIFY(session);
            m_log.clear();
        }
        if (operation == QLatin1String("play"))
            result = m_project->playSession(session);
        else
            result = m_project->seekToPositionForSession(session, 0);
    } else if (operation == QLatin1String("pause"))
        result = m_project->pause();
    else if (operation == QLatin1String("resume"))
        result = m_project->resume();
    else if (operation == QLatin1String("stop"))
        m_project->stop();

    // No events run between the call and this check, so the state must change within the call
    // itself.
    QCOMPARE(int(m_project->getCurrentState()), to);
    if (refusal.isEmpty()) {
        QVERIFY2(result, qPrintable(m_log.join(QLatin1Char('\n'))));
        QVERIFY2(!lastLog().contains(QLatin1String("ERROR")), qPrintable(lastLog()));
    } else {
        QVERIFY(!result);
        QCOMPARE(m_log, QStringList(QStringLiteral("(P) ") + refusal));
    }
}

void TestKyProjectState::prepareRefusals()
{
    // Only disabled sources: false, nothing logged, sources stopped, Idle.
    QSignalSpy states(m_project.data(), &KyProject::stateChanged);
    m_source->setDisabled(true);
    QVERIFY(!m_project->prepareSession());
    QCOMPARE(m_log, QStringList());
    QCOMPARE(m_project->getCurrentState(), KyProject::Idle);
    QCOMPARE(states.count(), 2); // through Preparing and back
    // Zero means that a disabled source is passed over before its set-up, not set up and then
    // dropped.
    QCOMPARE(m_source->setupCount(), 0);

    // A source that fails to prepare ends the activation, named in the log.
    m_source->setDisabled(false);
    // The call still returns true, because this failure shows up later, while events run;
    // QTRY_COMPARE keeps them running until the project is back in Idle.
    m_source->setSetupFails(true);
    QVERIFY(m_project->prepareSession());
    QTRY_COMPARE(m_project->getCurrentState(), KyProject::Idle);
    QVERIFY(m_log.contains(QStringLiteral("(P) Aborting ...Test packet source")));
    // A late ready() after the abort changes nothing.
    emit m_source->ready();
    // Delivers the queued ready() first; without this the check would pass before the signal was
    // handled.
    QCoreApplication::processEvents();
    QCOMPARE(m_project->getCurrentState(), KyProject::Idle);

    // A project without data sources refuses.
    KyReference<KyProject> empty(new KyProject(QStringLiteral("E"), m_dir->path()));
    // The fixture's log belongs to m_project, so this second project gets a log of its own.
    QStringList log;
    connect(empty.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
    QVERIFY(!empty->prepareSession());
    QCOMPARE(log, QStringList(QStringLiteral("(E) ERROR: (prepare) source list is empty")));
}

void TestKyProjectState::stopDuringTriggerInit_data()
{
    QTest::addColumn<bool>("keepScriptRunning");
    // Stop from the window aborts the waiting init script; `project.stop()`
    // from a script lets it wait to its end.
    QTest::newRow("scripts aborted") << false;
    QTest::newRow("scripts kept running") << true;
}

void TestKyProjectState::stopDuringTriggerInit()
{
    // A Stop arrives while the first trigger's init script waits: the
    // preparation ends there, the later trigger is not started, the project
    // stays Idle although its source could be prepared, and the log names
    // the trigger.
    QFETCH(bool, keepScriptRunning);
    KyReference<KyTrigger> waiting(
        KyTriggerFactory::instance()->create(m_project.data(), m_source.data(), QStringLiteral("script-trigger")));
    // The factory returns the base type; the cast gives access to setInit() and setBody() and
    // proves that the name led to a script trigger.
    auto* script = qobject_cast<KyScriptTrigger*>(waiting.data());
    QVERIFY(script);
    // 300 ms leaves room for the stop at 30 ms to land in the middle of the wait.
    script->setInit(QStringLiteral("delay(300);"));
    script->setBody(QStringLiteral("return false;"));
    m_project->addTrigger(script);
    KyReference<KyTestTrigger> later(new KyTestTrigger(m_project.data(), m_source.data()));
    m_project->addTrigger(later.data());
    m_log.clear();

    // The count must stay 0: init scripts run before the project enters Preparing, unlike the case
    // of disabled sources, which gives two changes.
    QSignalSpy states(m_project.data(), &KyProject::stateChanged);
    // Has to be set up before prepareSession(), which does not return until the init script has
    // ended. The timer can fire in between because the script's delay lets events run.
    QTimer::singleShot(30, m_project.data(), [this, keepScriptRunning]() { m_project->stop(keepScriptRunning); });
    QVERIFY(!m_project->prepareSession());
    // Gives a late start or state change time to appear before the checks.
    QTest::qWait(100);
    QCOMPARE(m_project->getCurrentState(), KyProject::Idle);
    QCOMPARE(states.count(), 0);
    QCOMPARE(later->starts, 0);
    QVERIFY2(m_log.contains(QStringLiteral(
                 "(P) Preparation stopped during the init script of trigger \"Test packets -> Trigger #1\"")),
             qPrintable(m_log.join(QLatin1Char('\n'))));
}

// The class is declared in a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(TestKyProjectState)
#include "tst_kyprojectstate.moc"
