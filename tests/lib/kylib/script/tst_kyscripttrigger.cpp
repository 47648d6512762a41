/*
 * Drives script triggers through a test project and its script engine, and checks what they emit,
 * log and leave behind in script variables. Values take the same path throughout: a source puts a
 * datum into its listener queues, the event loop reports it, and the trigger calls its generated
 * condition or reset function. A test therefore configures a trigger, starts it, puts data and
 * then lets events run before it looks at a result. Script code and C++ checks share one engine
 * per project, so counters set up with eval() can be raised by a trigger body and read back
 * afterwards. The fixture is built anew for each data row, and references decide when triggers,
 * sources and the project go.
 */
#include <QtTest/QtTest>

#include "kyproject.h"
#include "kyqueue.h"
#include "kyreference.h"
#include "kyscriptengine.h"
#include "kyscripttrigger.h"
#include "kysignaldata.h"
#include "kytestdialogrunner.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"
#include "kytriggerfactory.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtWidgets/QCheckBox>
#include <QtScript/QScriptEngineAgent>
#include <QtXml/QDomDocument>

#include <atomic>

namespace {

// A source of the project whose data the test puts into the listener queues
// itself, from any thread, with the parameter text the test chooses.
class FeedSource : public KyTestPacketSource
{
    Q_OBJECT
public:
    FeedSource(KyProject* project, const QString& parameters, const QString& name)
        : KyTestPacketSource(project, KyComponent::InvalidObjectID)
        , m_parameters(parameters)
        , m_name(name)
    {
    }
    // Becomes the parameter list of the generated functions: "(time,value)" with object ID 12
    // yields "function Trigger12(time,value) {...}". The parentheses belong to the text.
    QString getScriptParameters() override { return m_parameters; }
    QString getDisplayText() const override { return m_name; }
    const QString getObjectText() override { return m_name; }
    // A signal value [time, value]; false when a listener queue was full.
    bool put(double value, qint64 time = 0) { return dispatchIncomingData(new KySignalData(value, time, 0)); }

protected:
    // Protected, so a source can be neither a local variable nor deleted directly by a test; it
    // has to live behind a KyReference.
    ~FeedSource() override = default;

private:
    QString m_parameters;
    QString m_name;
};

// Sees the exact text of every program the engine evaluates.
class ProgramTexts : public QScriptEngineAgent
{
public:
    explicit ProgramTexts(QScriptEngine* engine)
        : QScriptEngineAgent(engine)
    {
        // An engine has one active agent at a time, so this replaces an agent installed before.
        // Programs evaluated earlier are not in the list.
        engine->setAgent(this);
    }
    // Detaches first, so that the engine does not call an agent that is half destroyed. The engine
    // must still exist here, which holds for a local object that ends before cleanup() releases
    // the project.
    ~ProgramTexts() override { engine()->setAgent(nullptr); }
    void scriptLoad(qint64, const QString& program, const QString&, int) override { texts << program; }
    QStringList texts;
};

} // namespace

// Qt Test calls the private slots in order and pairs each "_data" slot with the test of the same
// name. One object serves the whole run, so members keep their contents from row to row unless
// init() or cleanup() resets them.
class TestKyScriptTrigger : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void generatedFunctions_data();
    void generatedFunctions();
    void levelEdgeAndRecordTimer_data();
    void levelEdgeAndRecordTimer();
    void recordTimerRestartsCountWithoutFiring();
    void scriptErrorsLoggedAndStop_data();
    void scriptErrorsLoggedAndStop();
    void bodyEditedWhileArmedTakesEffect();
    void dataTriggerCycles();
    void reasonAndObjectTexts();
    void slowConditionNeverBlocksProducer();
    void saveLoadRoundTrip();
    void loadErrors();

    void extendedParameterText();
    void removeWatchedSource();
    void synchronisation_data();
    void synchronisation();
    void firedTriggerNotRefiredByExtraSource();
    void stoppedWithReportsPending();
    void endlessConditionEnded_data();
    void endlessConditionEnded();

private:
    KyScriptTrigger* newTrigger(FeedSource* source, int action = KyProject::StartRecord);
    // Puts each value into the source's queues and lets the trigger judge
    // it as a batch of its own.
    void feed(FeedSource* source, const QList<double>& values);
    // Asks the project for its engine on each call, so the code runs beside the trigger functions
    // and sees the same globals, also after the engine has been replaced.
    QScriptValue eval(const QString& code) { return m_project->getScriptEngine()->evaluate(code); }

    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<FeedSource> m_a;
    KyReference<FeedSource> m_b;
    // Keeps the triggers made by newTrigger() alive, since the tests hold bare pointers, and tells
    // cleanup() which ones to stop.
    QList<KyReference<KyTrigger>> m_triggers;
    // Messages of the project and of triggers made by newTrigger(), oldest first. Tests compare
    // entry 0 or expect the list to be empty, so nothing from the set-up may stay in it.
    QStringList m_log;
};

void TestKyScriptTrigger::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    // The name "P" is what the project's own messages start with, as in "(P) Script ... was
    // ended", which endlessConditionEnded() looks for.
    m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
    m_a = new FeedSource(m_project.data(), QStringLiteral("(time,value)"), QStringLiteral("A"));
    m_b = new FeedSource(m_project.data(), QStringLiteral("(time,value)"), QStringLiteral("B"));
    m_project->addDataSource(m_a.data());
    m_project->addDataSource(m_b.data());
    // Comes last: it drops both what a previous row left in the list and anything logged while the
    // sources were added.
    m_log.clear();
}

// Stops the triggers before letting them go, then runs events so that reports still under way
// arrive while the sources and the project exist. The directory goes last because the project was
// given its path. The references may already be empty, as after the "close project" rows.
void TestKyScriptTrigger::cleanup()
{
    for (const KyReference<KyTrigger>& t : qAsConst(m_triggers))
        t->stop();
    m_triggers.clear();
    QCoreApplication::processEvents();
    m_a.reset();
    m_b.reset();
    m_project.reset();
    delete m_dir;
    m_dir = nullptr;
}

// Returns a pointer that m_triggers keeps valid until cleanup(). The object ID is fixed at 12
// because the tests name the generated functions Trigger12 and ResetTrigger12. A second trigger
// started in the same engine needs another ID, or its functions would replace those of the first.
KyScriptTrigger* TestKyScriptTrigger::newTrigger(FeedSource* source, int action)
{
    KyReference<KyTrigger> trigger(
        KyTriggerFactory::instance()->create(m_project.data(), source, QStringLiteral("script-trigger")));
    auto* script = qobject_cast<KyScriptTrigger*>(trigger.data());
    script->setObjectID(12);
    script->setActionID(action);
    connect(script, &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
    m_triggers << trigger;
    return script;
}

void TestKyScriptTrigger::feed(FeedSource* source, const QList<double>& values)
{
    // Times begin again at 1 with each call, so two calls in a row do not give rising times.
    qint64 t = 0;
    for (double v : values) {
        source->put(v, ++t);
        // Running events after each put makes each value its own batch. Several puts followed by
        // one processEvents() would form a single batch, which dataTriggerCycles() relies on.
        QCoreApplication::processEvents();
    }
}

void TestKyScriptTrigger::generatedFunctions_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("reset");
    QTest::addColumn<QString>("resetText");

    QTest::newRow("start record: no reset function") << int(KyProject::StartRecord) << QString() << QString();
    // Log event and bookmark triggers can fire repeatedly and so get a reset function. With an
    // empty or blank reset condition it is the negated condition, called with the same arguments.
    QTest::newRow("log event: default reset")
        << int(KyProject::LogEvent) << QString()
        << QStringLiteral("function ResetTrigger12(time,value) { return !Trigger12(time,value) }");
    QTest::newRow("bookmark: blank reset is empty")
        << int(KyProject::SetBookmark) << QStringLiteral("  \n ")
        << QStringLiteral("function ResetTrigger12(time,value) { return !Trigger12(time,value) }");
    QTest::newRow("log event: own reset") << int(KyProject::LogEvent) << QStringLiteral("return value < 1;")
                                          << QStringLiteral("function ResetTrigger12(time,value) { return value < 1; }");
}

void TestKyScriptTrigger::generatedFunctions()
{
    QFETCH(int, action);
    QFETCH(QString, reset);
    QFETCH(QString, resetText);
    KyScriptTrigger* t = newTrigger(m_a.data(), action);
    t->setBody(QStringLiteral("return value > 3;"));
    t->setResetCondition(reset);
    t->setInit(QStringLiteral("var n = 0;"));
    // Installed after the setters and before start(), so the list holds exactly what start()
    // evaluates.
    ProgramTexts programs(m_project->getScriptEngine());
    t->start();
    QStringList expected{QStringLiteral("var n = 0;"),
                         QStringLiteral("function Trigger12(time,value) { return value > 3; }")};
    if (!resetText.isEmpty())
        expected << resetText;
    // Compares order as well as text: the init code runs first, so that the functions can use its
    // variables, then come the condition and the reset function.
    QCOMPARE(programs.texts, expected);
    QVERIFY(m_log.isEmpty());
}

void TestKyScriptTrigger::levelEdgeAndRecordTimer_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("edge");
    QTest::addColumn<bool>("recordTimer");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<int>("emissions");
    QTest::addColumn<bool>("triggeredAfter");

    const int start = KyProject::StartRecord;
    const int log = KyProject::LogEvent;
    // Trace: 0 is false, 5 fires, and the one-shot trigger ignores the last two values. With the
    // record timer in the next row, 5, 0 and 5 each emit, which makes 3; the 0 counts too,
    // although the condition is false for it.
    QTest::newRow("level: first true fires once") << start << false << false << QList<double>{0, 5, 0, 5} << 1 << true;
    QTest::newRow("level, record timer: every later datum fires")
        << start << false << true << QList<double>{0, 5, 0, 5} << 3 << true;
    QTest::newRow("level: body without return never fires")
        << start << false << false << QList<double>{-1} << 0 << false;
    // The first 5 has no false before it and so is no edge, and neither is the second. The 0
    // supplies the false, and the last 5 fires.
    QTest::newRow("edge: true from the start waits for a false")
        << start << true << false << QList<double>{5, 5, 0, 5} << 1 << true;
    QTest::newRow("edge, record timer: second edge does not fire")
        << start << true << true << QList<double>{0, 5, 0, 5, 0, 5} << 1 << true;
    // Default reset is the negated condition. The first 5 fires, the second leaves it triggered, 0
    // resets it and the last 5 fires again: 2 emissions, triggered at the end.
    QTest::newRow("level, log event: fires again after the reset")
        << log << false << false << QList<double>{5, 5, 0, 5} << 2 << true;
    // The first 5 is a rising edge and fires. For the second 5 the reset condition is false, for
    // the last 0 it is true; that rise resets the trigger, so it ends untriggered after 1
    // emission.
    QTest::newRow("edge, log event: reset needs a rising reset condition")
        << log << true << false << QList<double>{0, 5, 5, 0} << 1 << false;
}

void TestKyScriptTrigger::levelEdgeAndRecordTimer()
{
    QFETCH(int, action);
    QFETCH(bool, edge);
    QFETCH(bool, recordTimer);
    QFETCH(QList<double>, values);
    QFETCH(int, emissions);
    QFETCH(bool, triggeredAfter);

    KyScriptTrigger* t = newTrigger(m_a.data(), action);
    // -1 stands for a datum the body has no result for (undefined: false).
    t->setBody(QStringLiteral("if (value >= 0) return value > 3;"));
    t->setTriggerOnStateChange(edge);
    t->setResetRecordLimitTimer(recordTimer);
    QSignalSpy fired(t, &KyTrigger::triggered);
    t->start();
    feed(m_a.data(), values);
    QCOMPARE(fired.count(), emissions);
    QCOMPARE(t->isTriggered(), triggeredAfter);
    QVERIFY2(m_log.isEmpty(), qPrintable(m_log.join(QLatin1Char('\n'))));
}

void TestKyScriptTrigger::recordTimerRestartsCountWithoutFiring()
{
    // Edge mode, "Reset record timer", Recording with a limit: each further
    // rising edge restarts the limit and raises the count, no new action.
    m_project->setLimitRecordTime(true);
    KyScriptTrigger* t = newTrigger(m_a.data(), KyProject::StopRecord);
    t->setBody(QStringLiteral("return value > 3;"));
    t->setTriggerOnStateChange(true);
    t->setResetRecordLimitTimer(true);
    // The state must be Recording, with the time limit on, before the data arrive: the further
    // edges have a running limit to restart only then. In the edge row of
    // levelEdgeAndRecordTimer() no recording is running.
    m_project->setCurrentState(KyProject::Recording);
    QSignalSpy fired(t, &KyTrigger::triggered);
    t->start();
    feed(m_a.data(), {0, 5});
    // The firing counts once and restarts the limit once.
    QCOMPARE(fired.count(), 1);
    QCOMPARE(t->getObjectText(), QStringLiteral("A -> Trigger #0 (Triggered 2)"));
    // The last value fed before was 5, so 0, 5, 0, 5 contains two falls and two rises. Each rise
    // adds one, taking the count from 2 to 4 while the signal stays at one emission.
    feed(m_a.data(), {0, 5, 0, 5});
    QCOMPARE(fired.count(), 1);
    QCOMPARE(t->getObjectText(), QStringLiteral("A -> Trigger #0 (Triggered 4)"));
    m_project->setCurrentState(KyProject::Idle);
}

void TestKyScriptTrigger::scriptErrorsLoggedAndStop_data()
{
    QTest::addColumn<QString>("init");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("emissions");

    // The tag in the message tells the stage: [INIT] for the init code, [FUNC-INIT] for making the
    // functions, none for a run-time error. Failing init code does not keep the functions from
    // being made, so the value 5 still fires here.
    QTest::newRow("init throws, functions still made")
        << QStringLiteral("throw new Error('boom');") << QStringLiteral("return value > 3;")
        << QStringLiteral("(A -> Trigger #0) *** [INIT] Exception at line: 1 (Error: boom)") << 1;
    QTest::newRow("body does not compile")
        << QString() << QStringLiteral("return (;")
        << QStringLiteral("(A -> Trigger #0) *** [FUNC-INIT] Exception at line: 1 (SyntaxError: Parse error)")
        << 0;
    QTest::newRow("body throws while running")
        << QString() << QStringLiteral("return nothing.here;")
        << QStringLiteral("(A -> Trigger #0) *** Exception at line: 1 (ReferenceError: Can't find variable: nothing)")
        << 0;
}

void TestKyScriptTrigger::scriptErrorsLoggedAndStop()
{
    QFETCH(QString, init);
    QFETCH(QString, body);
    QFETCH(QString, message);
    QFETCH(int, emissions);
    KyScriptTrigger* t = newTrigger(m_a.data());
    t->setInit(init);
    t->setBody(body);
    QSignalSpy fired(t, &KyTrigger::triggered);
    t->start();
    feed(m_a.data(), {5});
    // value(0) gives an empty string for an empty log, so a missing message shows up as a failed
    // comparison and not as an index out of range.
    QCOMPARE(m_log.value(0), message);
    QCOMPARE(fired.count(), emissions);
    // The engine is shared by the whole project, so an exception must not stay pending in it after
    // the trigger has logged it.
    QVERIFY(!m_project->getScriptEngine()->hasUncaughtException());
    // After a run-time error the trigger stopped: later data are not judged.
    const int logged = m_log.size();
    feed(m_a.data(), {6, 7});
    // If the stopped trigger judged 6 or 7, the same error would be logged again and the list
    // would grow. The row whose init code throws is left out because its trigger did not stop
    // through an error.
    if (emissions == 0)
        QCOMPARE(m_log.size(), logged);
}

void TestKyScriptTrigger::bodyEditedWhileArmedTakesEffect()
{
    KyScriptTrigger* t = newTrigger(m_a.data());
    t->setBody(QStringLiteral("return value > 3;"));
    t->start();
    feed(m_a.data(), {5});
    QVERIFY(t->isTriggered());
    // Not armed: stored only.
    t->setBody(QStringLiteral("return value > 100;"));
    // The stored text would give false for 50, as 50 is not above 100. True shows that the engine
    // still has the old function with the limit 3.
    QCOMPARE(eval(QStringLiteral("Trigger12(0, 50)")).toBool(), true);
    QVERIFY(t->isTriggered());
    m_project->setCurrentState(KyProject::Armed);
    t->setBody(QStringLiteral("return value > 10;"));
    QCOMPARE(eval(QStringLiteral("Trigger12(0, 50)")).toBool(), true);
    // The argument 5 tells the functions apart: the first body, with limit 3, would give true, the
    // new one with limit 10 gives false. Editing while armed also clears the triggered state, and
    // a changed init text is run at once.
    QCOMPARE(eval(QStringLiteral("Trigger12(0, 5)")).toBool(), false);
    QVERIFY(!t->isTriggered());
    t->setInit(QStringLiteral("var initRan = 42;"));
    QCOMPARE(eval(QStringLiteral("initRan")).toInt32(), 42);
    m_project->setCurrentState(KyProject::Idle);
}

void TestKyScriptTrigger::dataTriggerCycles()
{
    // One-shot: started twice, one queue; after the firing batch nothing more
    // is judged, a new start begins a new cycle.
    eval(QStringLiteral("var calls = 0;"));
    KyScriptTrigger* t = newTrigger(m_a.data());
    t->setBody(QStringLiteral("calls++; return value > 3;"));
    t->start();
    t->start();
    feed(m_a.data(), {1});
    // A second queue from the second start() would have the value judged twice and give 2 here.
    QCOMPARE(eval(QStringLiteral("calls")).toInt32(), 1);
    feed(m_a.data(), {5, 6});
    // The 5 raises the counter to 2 and fires; the 6 is not judged, otherwise the counter would be
    // 3.
    QCOMPARE(eval(QStringLiteral("calls")).toInt32(), 2);
    QVERIFY(t->isTriggered());
    t->reset();
    t->start();
    feed(m_a.data(), {7});
    QCOMPARE(eval(QStringLiteral("calls")).toInt32(), 3);

    // Resettable: the choice between condition and reset test is made once
    // per batch, before its first datum.
    eval(QStringLiteral("var conds = 0; var resets = 0;"));
    KyScriptTrigger* r = newTrigger(m_b.data(), KyProject::LogEvent);
    // Set before start(), so that this trigger's functions are Trigger13 and ResetTrigger13 and
    // leave those of the first trigger alone.
    r->setObjectID(13);
    r->setBody(QStringLiteral("conds++; return value > 3;"));
    r->setResetCondition(QStringLiteral("resets++; return value < 1;"));
    r->start();
    // Three puts without running events in between, so the trigger finds all three values in one
    // batch.
    m_b->put(5);
    m_b->put(0);
    m_b->put(5);
    QCoreApplication::processEvents();
    // 5 fires; 0 and 5 of the same batch still go to the condition, which
    // skips them while triggered.
    QCOMPARE(eval(QStringLiteral("conds")).toInt32(), 1);
    QCOMPARE(eval(QStringLiteral("resets")).toInt32(), 0);
    // Two batches now. The trigger is still triggered, so 0 goes to the reset condition, which
    // returns true (resets is 1). The 5 then goes to the condition again (conds is 2) and fires.
    feed(m_b.data(), {0, 5});
    QCOMPARE(eval(QStringLiteral("resets")).toInt32(), 1);
    QCOMPARE(eval(QStringLiteral("conds")).toInt32(), 2);
    QVERIFY(r->isTriggered());

    // A stopped trigger judges nothing; stopping twice is harmless.
    r->stop();
    r->stop();
    feed(m_b.data(), {0, 5});
    QCOMPARE(eval(QStringLiteral("conds")).toInt32(), 2);
}

void TestKyScriptTrigger::reasonAndObjectTexts()
{
    KyScriptTrigger* t = newTrigger(m_a.data(), KyProject::LogEvent);
    t->setNickName(QStringLiteral("Hot"));
    t->setBody(QStringLiteral("return value > 3;"));
    t->start();
    QCOMPARE(t->getObjectText(), QStringLiteral("A -> Hot"));
    // Value and time show up in the reason in parameter order, time first: "1234,7.5". The
    // "(Triggered)" mark is part of the object text; disabling hides it without clearing the
    // state, and reset() clears it.
    m_a->put(7.5, 1234);
    QCoreApplication::processEvents();
    QCOMPARE(t->getTriggerReason(), QStringLiteral("Triggered \"A -> Hot (Triggered)\" value: 1234,7.5"));
    t->setDisabled(true);
    QCOMPARE(t->getObjectText(), QStringLiteral("A -> Hot"));
    t->setDisabled(false);
    QCOMPARE(t->getObjectText(), QStringLiteral("A -> Hot (Triggered)"));
    t->reset();
    QCOMPARE(t->getObjectText(), QStringLiteral("A -> Hot"));
}

void TestKyScriptTrigger::slowConditionNeverBlocksProducer()
{
    // The condition waits in delay(); the producer keeps putting meanwhile,
    // each batch is judged after the previous one, in order, never nested.
    eval(QStringLiteral("var seen = []; var depth = 0; var maxDepth = 0;"));
    KyScriptTrigger* t = newTrigger(m_a.data(), KyProject::LogEvent);
    // depth is raised on entry and lowered after the delay. If a batch were judged from the event
    // handling inside delay(), depth would reach 2 and maxDepth would keep that.
    t->setBody(QStringLiteral(
        "depth++; maxDepth = Math.max(maxDepth, depth); seen.push(value); delay(150); depth--; return false;"));
    t->start();

    constexpr int Count = 10;
    // Atomic because the producer thread writes these while the main thread reads them.
    std::atomic<qint64> longestPutUs{0};
    std::atomic<bool> done{false};
    QThread* producer = QThread::create([&]() {
        QElapsedTimer clock;
        for (int i = 0; i < Count; ++i) {
            clock.start();
            m_a->put(i, i);
            longestPutUs = qMax<qint64>(longestPutUs, clock.nsecsElapsed() / 1000);
            // With 2 ms between puts, ten values need little more than 20 ms, far less than one
            // delay of 150 ms. Most of them thus arrive while a condition is waiting, which is the
            // case under test.
            QThread::msleep(2);
        }
        done = true;
    });
    producer->start();
    // Ten judgements of 150 ms each take at least 1.5 s one after another; the limit of 10 s
    // leaves room for a slow machine. Waiting here also runs the event loop that delivers the
    // reports.
    QVERIFY(QTest::qWaitFor([&]() { return eval(QStringLiteral("seen.length")).toInt32() == Count; }, 10000));
    QVERIFY(producer->wait(5000));
    delete producer;
    QVERIFY(done);
    // A put held up by the condition would wait for its delay (150 ms); half
    // of that leaves room for a loaded machine.
    QVERIFY2(longestPutUs < 75000, qPrintable(QString::number(longestPutUs)));
    QCOMPARE(eval(QStringLiteral("maxDepth")).toInt32(), 1);
    // Both sides are built in the engine; with ten values the expected text is
    // "0,1,2,3,4,5,6,7,8,9". A lost, repeated or reordered value changes it.
    QCOMPARE(eval(QStringLiteral("seen.join(',')")).toString(),
             eval(QStringLiteral("var a = []; for (var i = 0; i < %1; i++) a.push(i); a.join(',')").arg(Count))
                 .toString());
}

void TestKyScriptTrigger::saveLoadRoundTrip()
{
    KyScriptTrigger* t = newTrigger(m_a.data(), KyProject::SetBookmark);
    t->setTriggerMode(1);
    t->setInit(QStringLiteral("var k = 1;"));
    t->setBody(QStringLiteral("return value1 > value;"));
    t->setResetCondition(QStringLiteral("return true;"));
    t->setTriggerOnStateChange(true);
    t->setResetRecordLimitTimer(true);
    QVERIFY(t->addExtSource(m_b.data()));
    QCOMPARE(t->getParameters(), QStringLiteral("(trigger,time,value,time1,value1)"));

    QDomDocument doc;
    QDomElement e = doc.createElement(QStringLiteral("Trigger"));
    t->save(doc, e);
    QCOMPARE(e.attribute(QStringLiteral("trigger_mode")), QStringLiteral("1"));
    // The stored names have neither the parentheses nor the leading "trigger" of the full list;
    // each extra source stores its own numbered names in its own element.
    QCOMPARE(e.attribute(QStringLiteral("parameters")), QStringLiteral("time,value"));
    QCOMPARE(e.attribute(QStringLiteral("synchronize_trigger_data")), QStringLiteral("1"));
    const QDomElement ext = e.firstChildElement(QStringLiteral("ExtTrigger"));
    QCOMPARE(ext.attribute(QStringLiteral("source_id")), QString::number(m_b->getObjectID()));
    QCOMPARE(ext.attribute(QStringLiteral("parameters")), QStringLiteral("time1,value1"));
    QVERIFY(!ext.hasAttribute(QStringLiteral("originator_id")));

    KyReference<KyTrigger> loaded(KyTriggerFactory::instance()->load(m_project.data(), e));
    auto* l = qobject_cast<KyScriptTrigger*>(loaded.data());
    QVERIFY(l);
    QCOMPARE(l->getTriggerMode(), 1);
    QCOMPARE(l->getInit(), t->getInit());
    QCOMPARE(l->getBody(), t->getBody());
    QCOMPARE(l->getResetCondition(), t->getResetCondition());
    QVERIFY(l->getTriggerOnStateChange());
    QVERIFY(l->getResetRecordLimitTimer());
    // The list counts the watched source as well: A comes first and B, the one extra source,
    // second.
    QCOMPARE(l->getExtSourceList().size(), 2);
    QCOMPARE(l->getParameters(), t->getParameters());
    QDomElement again = doc.createElement(QStringLiteral("Trigger"));
    l->save(doc, again);
    // Each element is copied with its children into a document of its own, so that the two texts
    // can be compared whole. This finds any attribute or child lost or changed by loading, also
    // those not checked above.
    QDomDocument a, b;
    a.appendChild(a.importNode(e, true));
    b.appendChild(b.importNode(again, true));
    QCOMPARE(b.toString(), a.toString());

    // The exported definition uses other attribute names than save(), with hyphens, and describes
    // the source in a child element.
    QDomElement def = doc.createElement(QStringLiteral("TriggerDef"));
    l->exportDefinition(doc, def);
    QCOMPARE(def.attribute(QStringLiteral("script-body")), t->getBody());
    QCOMPARE(def.attribute(QStringLiteral("trigger-on-state-change")), QStringLiteral("1"));
    QCOMPARE(def.attribute(QStringLiteral("reset-record-limit-timer")), QStringLiteral("1"));
    QCOMPARE(def.attribute(QStringLiteral("type-description")), QStringLiteral("Expression trigger"));
    QVERIFY(!def.firstChildElement(QStringLiteral("SourceDef")).isNull());
}

void TestKyScriptTrigger::loadErrors()
{
    QDomDocument doc;
    QDomElement e = doc.createElement(QStringLiteral("Trigger"));
    e.setAttribute(QStringLiteral("type"), QStringLiteral("script-trigger"));
    e.setAttribute(QStringLiteral("object_id"), QStringLiteral("30"));
    e.setAttribute(QStringLiteral("source_id"), QString::number(m_a->getObjectID()));
    // Empty originator and parent IDs leave the attribute out altogether, which is the form save()
    // writes for a plain project source.
    auto addExt = [&](const QString& sourceId, const QString& originatorId, const QString& parentId) {
        QDomElement ext = doc.createElement(QStringLiteral("ExtTrigger"));
        ext.setAttribute(QStringLiteral("source_id"), sourceId);
        if (!originatorId.isEmpty())
            ext.setAttribute(QStringLiteral("originator_id"), originatorId);
        if (!parentId.isEmpty())
            ext.setAttribute(QStringLiteral("parent_source_id"), parentId);
        e.appendChild(ext);
    };
    addExt(QStringLiteral("9999"), QString(), QString()); // unknown: dropped silently
    addExt(QStringLiteral("9998"), QStringLiteral("777"), QString());
    // Here the originator exists, being the project itself, but the parent source does not; the
    // entry before fails at the originator already. The valid entry comes last, so it loads only
    // if the bad ones do not end the reading.
    addExt(QStringLiteral("9997"), QString::number(m_project->getObjectID()), QStringLiteral("555"));
    addExt(QString::number(m_b->getObjectID()), QString(), QString());

    KyReference<KyTrigger> loaded(KyTriggerFactory::instance()->load(m_project.data(), e));
    auto* l = qobject_cast<KyScriptTrigger*>(loaded.data());
    QVERIFY(l);
    // Two entries: the watched source A at index 0 and B at index 1. The three unresolved ones
    // leave no empty places in the list.
    QCOMPARE(l->getExtSourceList().size(), 2);
    QCOMPARE(l->getExtSourceList().at(1).data(), static_cast<KySource*>(m_b.data()));
    QVERIFY(!l->isTriggered());
    QCOMPARE(l->getFireCount(), 0);
}

// --- extended mode -----------------------------------------------------------------

void TestKyScriptTrigger::extendedParameterText()
{
    KyReference<FeedSource> can1(
        new FeedSource(m_project.data(), QStringLiteral("(time,hw_time,flags,id,data)"), QStringLiteral("CAN 1")));
    KyReference<FeedSource> can2(
        new FeedSource(m_project.data(), QStringLiteral("(time,hw_time,flags,id,data)"), QStringLiteral("CAN 2")));
    m_project->addDataSource(can1.data());
    m_project->addDataSource(can2.data());
    KyScriptTrigger* t = newTrigger(can1.data());
    QCOMPARE(t->getParameters(), QStringLiteral("(time,hw_time,flags,id,data)"));
    t->setTriggerMode(1);
    // As the configuration dialog does: the watched source's names first.
    QCOMPARE(t->getParameters(), QStringLiteral("(trigger,time,hw_time,flags,id,data)"));
    QVERIFY(t->addExtSource(can2.data()));
    // A source can be in the list once. Adding it again is refused, and so is adding the watched
    // source as an extra one; the parameter text checked next shows that neither attempt left
    // names behind.
    QVERIFY(!t->addExtSource(can2.data()));
    QVERIFY(!t->addExtSource(can1.data()));
    QCOMPARE(t->getParameters(),
             QStringLiteral("(trigger,time,hw_time,flags,id,data,time1,hw_time1,flags1,id1,data1)"));
    // Standard mode ignores the extra sources.
    t->setTriggerMode(0);
    QCOMPARE(t->getParameters(), QStringLiteral("(time,hw_time,flags,id,data)"));
    can1->stop();
    can2->stop();
}

void TestKyScriptTrigger::removeWatchedSource()
{
    KyReference<FeedSource> c(new FeedSource(m_project.data(), QStringLiteral("(time,value)"), QStringLiteral("C")));
    m_project->addDataSource(c.data());
    KyScriptTrigger* t = newTrigger(m_a.data());
    t->setTriggerMode(1);
    QVERIFY(t->addExtSource(m_b.data()));
    QVERIFY(t->addExtSource(c.data()));
    QCOMPARE(t->getParameters(), QStringLiteral("(trigger,time,value,time1,value1,time2,value2)"));
    // Removing the watched source moves the next one, B, into its place, so B no longer counts as
    // an extra source. The names keep their numbers: B stays time1,value1 and C stays
    // time2,value2, so a body that uses value1 still means B.
    t->removeExtSource(m_a.data());
    QCOMPARE(t->getSource().data(), static_cast<KySource*>(m_b.data()));
    QVERIFY(!t->hasExtSource(m_b.data()));
    QVERIFY(t->hasExtSource(c.data()));
    QCOMPARE(t->getParameters(), QStringLiteral("(trigger,time1,value1,time2,value2)"));
    t->removeExtSource(c.data());
    t->removeExtSource(m_b.data());
    QVERIFY(!t->getSource());
    QCOMPARE(t->getParameters(), QStringLiteral("(trigger)"));
    // Without a watched source the next one added becomes it.
    QVERIFY(t->addExtSource(c.data()));
    QCOMPARE(t->getSource().data(), static_cast<KySource*>(c.data()));
    c->stop();
}

void TestKyScriptTrigger::synchronisation_data()
{
    QTest::addColumn<bool>("synchronize");
    QTest::addColumn<int>("minRuns");
    QTest::addColumn<int>("maxRuns");
    // 10 Hz on A against 1 Hz on B for 3 s: synchronised, at most one run per
    // value of B; otherwise every value after the first of B runs.
    QTest::newRow("synchronised") << true << 1 << 3;
    // Count for this row: the first value of B, after ten of A, completes the data. Then 20 more
    // values of A and B's other two follow, about 23 runs in all, which lies within 20 to 30.
    QTest::newRow("not synchronised") << false << 20 << 30;
}

void TestKyScriptTrigger::synchronisation()
{
    QFETCH(bool, synchronize);
    QFETCH(int, minRuns);
    QFETCH(int, maxRuns);
    eval(QStringLiteral("var runs = 0; var last = '';"));
    KyScriptTrigger* t = newTrigger(m_a.data(), KyProject::LogEvent);
    t->setTriggerMode(1);
    QVERIFY(t->addExtSource(m_b.data()));
    // The synchronise setting is changed in the saved element, and a second trigger is loaded from
    // it. The first one serves as a template and is never started.
    QDomDocument doc;
    QDomElement e = doc.createElement(QStringLiteral("Trigger"));
    t->save(doc, e);
    e.setAttribute(QStringLiteral("synchronize_trigger_data"), synchronize ? QStringLiteral("1") : QStringLiteral("0"));
    KyReference<KyTrigger> loaded(KyTriggerFactory::instance()->load(m_project.data(), e));
    auto* s = qobject_cast<KyScriptTrigger*>(loaded.data());
    m_triggers << loaded;
    // Its own ID keeps the generated function names apart from those of ID 12. The loaded trigger
    // was added to m_triggers so that cleanup() stops it.
    s->setObjectID(20);
    // Returning false keeps the trigger from firing, so each judgement goes through the condition
    // and is counted.
    s->setBody(QStringLiteral("runs++; last = trigger.nickName + ':' + value + '/' + value1; return false;"));
    s->setNickName(QStringLiteral("sync"));
    s->start();
    // Simulated time: 30 values of A (10 Hz) and 3 of B (1 Hz), interleaved.
    for (int i = 0; i < 30; ++i) {
        // Times are in microseconds: steps of 100000 are 0.1 s, which makes 10 Hz. B follows at i
        // = 9, 19 and 29 with the time of the A value just put.
        m_a->put(i, i * 100000);
        QCoreApplication::processEvents();
        if (i % 10 == 9) {
            m_b->put(100 + i, i * 100000);
            QCoreApplication::processEvents();
        }
    }
    const int runs = eval(QStringLiteral("runs")).toInt32();
    QVERIFY2(runs >= minRuns && runs <= maxRuns, qPrintable(QString::number(runs)));
    // The last pair is the same in both modes: A's 29 and B's 100 + 29 = 129 carry the same time,
    // and B's value arrives last.
    QCOMPARE(eval(QStringLiteral("last")).toString(), synchronize ? QStringLiteral("sync:29/129")
                                                                  : QStringLiteral("sync:29/129"));
}

void TestKyScriptTrigger::firedTriggerNotRefiredByExtraSource()
{
    // A one-shot "Start record" trigger over two sources fires once; data
    // of the extra source that complete the data do not fire it again.
    KyScriptTrigger* t = newTrigger(m_a.data());
    t->setTriggerMode(1);
    QVERIFY(t->addExtSource(m_b.data()));
    // Unsynchronised: every datum of B completes the data.
    KyTestDialogRunner runner;
    // The answer must be queued before the dialog opens. The check box is found by its object
    // name, so the spelling here has to match the widget's letter for letter.
    runner.answers << [](QDialog* d) {
        d->findChild<QCheckBox*>(QStringLiteral("syncrhonizeDataCheckBox"))->setChecked(false);
        return int(QDialog::Accepted);
    };
    t->openExtConfigurationDialog();
    QCOMPARE(runner.titles, QStringList{QStringLiteral("Configure trigger")});
    t->setBody(QStringLiteral("return value + value1 > 3;"));
    QSignalSpy fired(t, &KyTrigger::triggered);
    t->start();
    feed(m_a.data(), {1});
    // A's 1 alone is not judged because B has no value yet. B's 5 completes the data, and 1 + 5 =
    // 6 fires. All later pairs are above 3 as well, for instance 2 + 9 = 11, so a trigger still
    // judging would raise the count.
    feed(m_b.data(), {5});
    QCOMPARE(fired.count(), 1);
    feed(m_b.data(), {6, 7, 8});
    feed(m_a.data(), {2});
    feed(m_b.data(), {9});
    QCOMPARE(fired.count(), 1);
    QVERIFY(t->isTriggered());
}

void TestKyScriptTrigger::stoppedWithReportsPending()
{
    // Data reported by both sources while the trigger stops: the reports
    // still arrive, after the queues are gone, and are ignored.
    eval(QStringLiteral("var runs = 0;"));
    KyScriptTrigger* t = newTrigger(m_a.data());
    t->setTriggerMode(1);
    QVERIFY(t->addExtSource(m_b.data()));
    t->setBody(QStringLiteral("runs++; return false;"));
    for (int round = 0; round < 20; ++round) {
        t->start();
        m_a->put(1);
        m_b->put(2);
        // No events run between the puts and this stop, so the reports are still waiting when the
        // queues are released.
        t->stop();
        // Other objects may take the freed memory meanwhile.
        QVector<KyReference<KyQueue>> filler;
        // The new queues live until the end of the round, past processEvents(), so a late report
        // could meet one of them at an old queue's address. Twenty rounds make such reuse more
        // likely.
        for (int i = 0; i < 4; ++i)
            filler << KyReference<KyQueue>(new KyQueue(4));
        QCoreApplication::processEvents();
    }
    QCOMPARE(eval(QStringLiteral("runs")).toInt32(), 0);
}

void TestKyScriptTrigger::endlessConditionEnded_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("inReset");
    for (const char* operation : {"stop", "restart engine", "close project"}) {
        QTest::newRow(qPrintable(QStringLiteral("condition, %1").arg(QLatin1String(operation))))
            << QString::fromLatin1(operation) << false;
        QTest::newRow(qPrintable(QStringLiteral("reset condition, %1").arg(QLatin1String(operation))))
            << QString::fromLatin1(operation) << true;
    }
}

void TestKyScriptTrigger::endlessConditionEnded()
{
    // A condition that never returns, of a trigger the project holds: Stop,
    // "Restart script engine" and closing the project (stop, then the last
    // outside reference let go), each from the event handling inside the
    // loop, end it within a second; the log names it, and the project goes
    // only once the loop has returned.
    QFETCH(QString, operation);
    QFETCH(bool, inReset);
    // Made without newTrigger() on purpose of ownership: an entry in m_triggers would keep the
    // trigger alive after the project has gone, and the check for that at the end would fail.
    KyReference<KyTrigger> trigger(
        KyTriggerFactory::instance()->create(m_project.data(), m_a.data(), QStringLiteral("script-trigger")));
    auto* t = qobject_cast<KyScriptTrigger*>(trigger.data());
    t->setActionID(KyProject::LogEvent);
    m_project->addTrigger(t);
    const QString loop = QStringLiteral("while (true) {}");
    t->setBody(inReset ? QStringLiteral("return true;") : loop);
    t->setResetCondition(inReset ? loop : QString());
    // Taken before start(), so the text carries no "(Triggered)" mark. The log is expected to use
    // this same text in the reset rows too, where the trigger has fired by then.
    const QString name = QStringLiteral("\"%1\" (%2)").arg(t->getObjectText(),
                                                          QLatin1String(inReset ? "reset condition" : "condition"));
    t->start();
    // QPointer observes without holding and turns null when the object is deleted. After the next
    // line the project's reference is what keeps the trigger.
    QPointer<KyScriptTrigger> watched = t;
    trigger.reset();
    // The first value makes the condition return true and fire, so the next value goes to the
    // reset condition, which holds the endless loop.
    if (inReset) {
        feed(m_a.data(), {1});
        QVERIFY(t->isTriggered());
    }

    QPointer<KyProject> project = m_project.data();
    QPointer<KyScriptEngine> engine = m_project->getScriptEngine();
    QElapsedTimer clock;
    // Set up before the value is fed, because feed() does not return while the loop runs. The
    // clock starts inside the timer call, so it measures the time from the operation to the end of
    // the loop. Capturing locals by reference works because the function is still inside feed() at
    // that moment.
    QTimer::singleShot(100, this, [&]() {
        clock.start();
        if (operation == QLatin1String("stop")) {
            m_project->stop(false);
        } else if (operation == QLatin1String("restart engine")) {
            m_project->restartScriptEngine();
        } else {
            // Lets go of the test's references while the script is still on the call stack. The
            // check that follows leaves just the lambda when it fails; the test function itself
            // goes on.
            m_project->shutdown(false);
            m_a.reset();
            m_b.reset();
            m_project.reset();
            // Held until the loop has returned.
            QVERIFY(project && watched && engine);
        }
    });
    // A single value, since the source may be released while events run: with a second value
    // feed() would use the source again after that.
    feed(m_a.data() ? m_a.data() : nullptr, {2});
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
    QVERIFY2(m_log.contains(QStringLiteral("(P) Script %1 was ended").arg(name)),
             qPrintable(m_log.join(QLatin1Char('\n'))));
    if (operation == QLatin1String("close project")) {
        // Deletion may need further turns of the event loop, so this waits with a time limit. The
        // trigger was held by the project and must be gone along with it.
        QTRY_VERIFY(!project);
        QVERIFY(!watched);
    } else if (operation == QLatin1String("restart engine")) {
        // The old engine goes once nothing runs in it any more, while the project already has a
        // new one.
        QTRY_VERIFY(!engine);
        QVERIFY(m_project->getScriptEngine());
    }
}

// In a build with Qt Widgets this creates a QApplication, which the test that opens the
// configuration dialog needs. The moc output is included below because classes with Q_OBJECT are
// defined in this source file, one of them in an unnamed namespace that no other file can reach.
QTEST_MAIN(TestKyScriptTrigger)
#include "tst_kyscripttrigger.moc"
