/*
 * Tests the script engine of a KyProject: the list of active timers, the script functions Timer,
 * delay and includeScript, the reporting of exceptions, and ending code that would not end by
 * itself. Scripts are started in two ways that behave differently: run() evaluates directly in the
 * engine, so variables become global and exceptions stay pending, while runProgram() goes through
 * runScript(), which reports and clears them. Timer callbacks run from the event loop, so the
 * tests have to wait, and several of them act on the engine from a timer that fires while a script
 * is inside delay() or a loop. The engine belongs to the project, and init() makes a new pair for
 * each test and data row.
 */
#include <QtTest/QtTest>

#include "kyproject.h"
#include "kyreference.h"
#include "kyscriptcallbacktimer.h"
#include "kyscriptengine.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtScript/QScriptContext>
#include <QtScript/QScriptValue>

namespace {

// Globals, because waitLong is a plain function called by the engine and has no object to keep
// them in. The test that uses them sets them to 0 first.
int g_depth = 0;
int g_maxDepth = 0;

// Waits in a nested event loop for 60 ms, recording how deeply it is nested.
QScriptValue waitLong(QScriptContext*, QScriptEngine*)
{
    // Incremented before the comparison, so a single call that is not nested records a depth of 1.
    g_maxDepth = qMax(g_maxDepth, ++g_depth);
    QEventLoop loop;
    // With the loop as receiver, quit() reaches exactly this loop and not an outer one.
    QTimer::singleShot(60, &loop, &QEventLoop::quit);
    loop.exec();
    --g_depth;
    return QScriptValue();
}

} // namespace

class TestKyScriptEngine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void activeTimerList();
    void stopActiveTimers();
    void timerConstructor_data();
    void timerConstructor();
    void includedScripts();
    void currentProgram();
    void callbackFires();
    void startLimits();
    void singleShotLeavesListBeforeCallback();
    void recursiveCallbackThrows();
    void nonFunctionCallbackTicksWithoutEffect();
    void componentArrays();
    void failedExtensionIsLogged();
    void engineGoesWithLiveTimers();

    void busyRefusedDuringDelay();
    void includes_data();
    void includes();
    void misuse_data();
    void misuse();
    void exceptionReport();
    void runFileErrors();
    void localTimerCollectedAfterRun();
    void callbackExceptionEndsDelay();
    void abortEndsDelay();
    void stopEndsRunningCode_data();
    void stopEndsRunningCode();
    void restartDuringCallbackLoop();
    void watchdogRenewsUndoneAbort();

private:
    // Runs the code under a path in the temporary directory, without creating the file. The path
    // serves to resolve includes and to name the script in log messages, where its last part
    // appears.
    QScriptValue runProgram(const QString& code, const QString& file = QStringLiteral("t.js"))
    {
        return m_engine->runScript(QScriptProgram(code, m_dir.filePath(file), 1), QScriptValue());
    }
    // Creates missing parent directories first, so names such as lib/inc.js can be given directly.
    void writeFile(const QString& name, const QByteArray& text)
    {
        QDir(m_dir.path()).mkpath(QFileInfo(m_dir.filePath(name)).path());
        QFile f(m_dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // For setting up globals and for reading them back between events. Unlike runProgram() it
    // leaves an exception in the engine, which the caller must check and clear.
    QScriptValue run(const QString& code) { return m_engine->evaluate(code); }

    QTemporaryDir m_dir;
    KyReference<KyProject> m_project;
    // Owned by the project. restartDuringCallbackLoop() has to fetch it anew, because the project
    // replaces its engine there.
    KyScriptEngine* m_engine = nullptr;
};

void TestKyScriptEngine::init()
{
    QVERIFY(m_dir.isValid());
    m_project = new KyProject(QStringLiteral("p"), m_dir.path());
    m_engine = m_project->getScriptEngine();
    QVERIFY(m_engine);
    QCOMPARE(m_engine->parent(), m_project.data());
}

void TestKyScriptEngine::cleanup()
{
    // Set to null first, since the engine is deleted along with the project.
    m_engine = nullptr;
    m_project.reset();
}

// The list holds a timer at most once, ignores the removal of one that is absent, and loses a
// timer when that timer is destroyed.
void TestKyScriptEngine::activeTimerList()
{
    // Timers made in C++ without script ownership; deleted by the test.
    auto* a = new KyScriptCallbackTimer(QScriptValue(), m_engine);
    auto* b = new KyScriptCallbackTimer(QScriptValue(), m_engine);

    m_engine->addActiveTimer(a);
    m_engine->addActiveTimer(a);
    QCOMPARE(m_engine->getActiveTimerCount(), 1);
    m_engine->addActiveTimer(b);
    QCOMPARE(m_engine->getActiveTimerCount(), 2);

    m_engine->removeActiveTimer(a);
    QCOMPARE(m_engine->getActiveTimerCount(), 1);
    QVERIFY(!m_engine->isActiveTimer(a));
    QVERIFY(m_engine->isActiveTimer(b));
    m_engine->removeActiveTimer(a); // absent: nothing
    QCOMPARE(m_engine->getActiveTimerCount(), 1);

    // A destroyed timer takes itself off the list.
    delete b;
    // b was still listed when it was deleted. Without its own removal the list would keep a
    // dangling pointer.
    QCOMPARE(m_engine->getActiveTimerCount(), 0);
    delete a;
}

// Stopping empties the list and stops each timer but does not delete them: both can still be asked
// and are deleted by the test. No event loop runs here, so none of the timeouts can fire.
void TestKyScriptEngine::stopActiveTimers()
{
    auto* a = new KyScriptCallbackTimer(QScriptValue(), m_engine);
    auto* b = new KyScriptCallbackTimer(QScriptValue(), m_engine);
    a->start(1000);
    b->start(1000);
    b->start(2000); // restart: still listed once
    QCOMPARE(m_engine->getActiveTimerCount(), 2);
    QVERIFY(a->isRunning() && b->isRunning());

    m_engine->stopActiveTimers();
    QCOMPARE(m_engine->getActiveTimerCount(), 0);
    QVERIFY(!a->isRunning());
    QVERIFY(!b->isRunning());
    delete a;
    delete b;
}

// One function as the sole argument makes a callback timer, no argument makes the plain
// KyScriptTimer, and `new` makes no difference. Anything else throws, also a function followed by
// a further argument.
void TestKyScriptEngine::timerConstructor_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("className"); // empty: the call throws

    QTest::newRow("function") << "Timer(function() {})" << "KyScriptCallbackTimer";
    QTest::newRow("new with function") << "new Timer(function() {})" << "KyScriptCallbackTimer";
    QTest::newRow("no argument") << "new Timer()" << "KyScriptTimer";
    QTest::newRow("no argument, no new") << "Timer()" << "KyScriptTimer";
    QTest::newRow("number") << "new Timer(5)" << QString();
    QTest::newRow("string") << "Timer('f')" << QString();
    QTest::newRow("function and number") << "new Timer(function() {}, 5)" << QString();
    QTest::newRow("two functions") << "Timer(function() {}, function() {})" << QString();
}

void TestKyScriptEngine::timerConstructor()
{
    QFETCH(QString, code);
    QFETCH(QString, className);

    const QScriptValue result = run(code);
    if (className.isEmpty()) {
        QVERIFY(m_engine->hasUncaughtException());
        // evaluate() returns the thrown error itself, so its text can be read from the result.
        QCOMPARE(result.toString(), QStringLiteral("Error: Timer() takes no arguments"));
        m_engine->clearExceptions();
        return;
    }
    QVERIFY2(!m_engine->hasUncaughtException(), qPrintable(result.toString()));
    QVERIFY(result.isQObject());
    // The class name tells which of the two timer types was made, without a cast.
    QCOMPARE(QString::fromLatin1(result.toQObject()->metaObject()->className()), className);
}

// Paths are compared as text, with case respected, and no file needs to exist. Including the same
// path twice has no further effect.
void TestKyScriptEngine::includedScripts()
{
    QVERIFY(!m_engine->isScriptIncluded(QStringLiteral("/a/b.js")));
    m_engine->includeScript(QStringLiteral("/a/b.js"));
    m_engine->includeScript(QStringLiteral("/a/b.js"));
    QVERIFY(m_engine->isScriptIncluded(QStringLiteral("/a/b.js")));
    QVERIFY(!m_engine->isScriptIncluded(QStringLiteral("/a/c.js")));
    QVERIFY(!m_engine->isScriptIncluded(QStringLiteral("/A/b.js")));
}

// Setting a program just records it; nothing is evaluated here. Before the first one the engine
// returns a null program.
void TestKyScriptEngine::currentProgram()
{
    QVERIFY(m_engine->getCurrentScriptProgram().isNull());
    const QScriptProgram program(QStringLiteral("1 + 1"), QStringLiteral("/x/y.js"), 1);
    m_engine->setCurrentScriptProgram(program);
    QCOMPARE(m_engine->getCurrentScriptProgram().fileName(), QStringLiteral("/x/y.js"));
    QVERIFY(m_engine->getCurrentScriptProgram() == program);
}

void TestKyScriptEngine::callbackFires()
{
    // The callback runs with the global object as `this`.
    run(QStringLiteral("var count = 0; var self = null;"
                       "var t = new Timer(function() { count++; self = this; });"
                       "t.start(5);"));
    QVERIFY(!m_engine->hasUncaughtException());
    QVERIFY(run(QStringLiteral("t.running")).toBool());
    QCOMPARE(m_engine->getActiveTimerCount(), 1);
    // At least three calls show that the timer repeats by itself.
    QTRY_VERIFY(run(QStringLiteral("count")).toInt32() >= 3);
    // `count` is a global here, so finding it with the same value through `self` proves that the
    // callback's `this` was the global object.
    QVERIFY(run(QStringLiteral("self.count === count")).toBool());

    m_engine->stopActiveTimers();
    QVERIFY(!run(QStringLiteral("t.running")).toBool());
    const int count = run(QStringLiteral("count")).toInt32();
    // Six periods of 5 ms: a timer that still ran would have changed the count.
    QTest::qWait(30);
    QCOMPARE(run(QStringLiteral("count")).toInt32(), count);

    // Single shot: one call, then off the list and not running.
    run(QStringLiteral("var once = 0; var s = new Timer(function() { once++; });"
                       "s.singleShot = true; s.start(5);"));
    QTRY_COMPARE(run(QStringLiteral("once")).toInt32(), 1);
    QTest::qWait(30);
    QCOMPARE(run(QStringLiteral("once")).toInt32(), 1);
    QVERIFY(!run(QStringLiteral("s.running")).toBool());
    QCOMPARE(m_engine->getActiveTimerCount(), 0);
}

// Two limits: a timeout of at least 5 ms and at most 20 active timers. A refused start throws and
// leaves the timer stopped and off the list.
void TestKyScriptEngine::startLimits()
{
    run(QStringLiteral("var f = function() {}; var t = new Timer(f);"
                       "var e4 = ''; try { t.start(4); } catch (e) { e4 = e.message; }"));
    QCOMPARE(run(QStringLiteral("e4")).toString(), QStringLiteral("Minimum allowed timeout from script timers is 5 ms"));
    QVERIFY(!run(QStringLiteral("t.running")).toBool());
    QCOMPARE(m_engine->getActiveTimerCount(), 0);
    // Stopped again at once, so that the count of active timers begins at 0 for the part below.
    run(QStringLiteral("t.start(5); t.stop();"));
    QVERIFY(!m_engine->hasUncaughtException());

    // Timeouts of 10 s keep any of these timers from firing and leaving the list during the test.
    run(QStringLiteral("var timers = [];"
                       "for (var i = 0; i < 20; i++) { timers.push(new Timer(f)); timers[i].start(10000); }"
                       "var extra = new Timer(f);"
                       "var e21 = ''; try { extra.start(10000); } catch (e) { e21 = e.message; }"
                       "var eRestart = ''; try { timers[3].start(10000); } catch (e) { eRestart = e.message; }"));
    QVERIFY(!m_engine->hasUncaughtException());
    QCOMPARE(m_engine->getActiveTimerCount(), 20);
    QCOMPARE(run(QStringLiteral("e21")).toString(), QStringLiteral("More then 20 active script timers"));
    // Restarting a timer that is already active is refused too while the list is full, although it
    // would not lengthen the list.
    QCOMPARE(run(QStringLiteral("eRestart")).toString(), QStringLiteral("More then 20 active script timers"));
    QVERIFY(!run(QStringLiteral("extra.running")).toBool());

    // Stopping one frees a place.
    run(QStringLiteral("timers[0].stop(); extra.start(10000);"));
    QVERIFY(!m_engine->hasUncaughtException());
    QVERIFY(run(QStringLiteral("extra.running")).toBool());
    QCOMPARE(m_engine->getActiveTimerCount(), 20);
}

void TestKyScriptEngine::singleShotLeavesListBeforeCallback()
{
    // With 20 active timers, a single-shot one may start another timer from
    // its callback: it left the list before the callback ran.
    run(QStringLiteral("var f = function() {}; var timers = [];"
                       "for (var i = 0; i < 19; i++) { timers.push(new Timer(f)); timers[i].start(10000); }"
                       "var next = new Timer(f); var err = '';"
                       "var shot = new Timer(function() { try { next.start(10000); } catch (e) { err = e.message; } });"
                       "shot.singleShot = true; shot.start(5);"));
    // Still 20 here, because no event has been handled since the start and the single-shot timer
    // cannot have fired.
    QCOMPARE(m_engine->getActiveTimerCount(), 20);
    QTRY_VERIFY(run(QStringLiteral("next.running")).toBool());
    QCOMPARE(run(QStringLiteral("err")).toString(), QString());
    // 20 - 1 for the shot that left + 1 for `next` = 20. Had the shot still been listed during its
    // callback, `next` would have been the 21st and been refused.
    QCOMPARE(m_engine->getActiveTimerCount(), 20);
}

void TestKyScriptEngine::recursiveCallbackThrows()
{
    // The callback restarts its timer and then waits in a nested event loop,
    // where the next timeout arrives while the callback still runs.
    g_depth = g_maxDepth = 0;
    m_engine->globalObject().setProperty(QStringLiteral("waitLong"), m_engine->newFunction(&waitLong));
    // The restarted timer is due after 5 ms, but the callback stays in waitLong for 60 ms, so the
    // timeout is certain to find the callback still running.
    run(QStringLiteral("var calls = 0; var t = new Timer(function() { calls++; t.start(5); waitLong(); });"
                       "t.start(5);"));
    QTRY_VERIFY(m_engine->hasUncaughtException());
    QCOMPARE(m_engine->uncaughtException().toString(), QStringLiteral("Error: Timer callback invoked recursively"));
    QVERIFY(run(QStringLiteral("calls")).toInt32() >= 1);
    // waitLong was never entered a second time while active: the recursive call was turned into an
    // exception before the callback's code ran.
    QCOMPARE(g_maxDepth, 1);
    // The timer is stopped before the exception is cleared, so that no further timeout raises a
    // new one.
    m_engine->stopActiveTimers();
    m_engine->clearExceptions();
}

// A callback value that is not a function is no error: the timer keeps ticking, about 8 times in
// 40 ms, raises no exception and stays listed.
void TestKyScriptEngine::nonFunctionCallbackTicksWithoutEffect()
{
    // Made in C++ (scripts only pass functions); deleted by the test.
    m_engine->clearExceptions();
    auto* timer = new KyScriptCallbackTimer(QScriptValue(5), m_engine);
    timer->start(5);
    QVERIFY(timer->isRunning());
    QTest::qWait(40);
    QVERIFY2(!m_engine->hasUncaughtException(), qPrintable(m_engine->uncaughtException().toString()));
    QVERIFY(timer->isRunning());
    QCOMPARE(m_engine->getActiveTimerCount(), 1);
    delete timer;
    QCOMPARE(m_engine->getActiveTimerCount(), 0);
}

// The five global arrays exist and are empty, rather than undefined, when the project has no
// components, so scripts can loop over them without a check.
void TestKyScriptEngine::componentArrays()
{
    m_engine->registerSourceList();
    const QStringList names{QStringLiteral("source"), QStringLiteral("presenter"), QStringLiteral("scriptlet"),
                            QStringLiteral("trigger"), QStringLiteral("dbc")};
    for (const QString& name : names) {
        const QScriptValue array = m_engine->globalObject().property(name);
        QVERIFY2(array.isArray(), qPrintable(name));
        QCOMPARE(array.property(QStringLiteral("length")).toInt32(), 0);
    }
}

void TestKyScriptEngine::failedExtensionIsLogged()
{
    QSignalSpy log(m_project.data(), &KyComponent::newLogMessage);
    m_engine->importExtension(QStringLiteral("no/such/extension"));
    // Further lines may follow; the test fixes just the beginning of the first one and that it
    // names a line number.
    QVERIFY(log.count() >= 1);
    const QString first = log.at(0).at(0).toString();
    QVERIFY2(first.startsWith(QStringLiteral("(p) Loading extension no/such/extension resulted in an exception: ")),
             qPrintable(first));
    QVERIFY2(first.contains(QStringLiteral(" at line ")), qPrintable(first));
    // The exception stays pending for the caller.
    QVERIFY(m_engine->hasUncaughtException());
    m_engine->clearExceptions();
}

// The timers are made by scripts and belong to the engine, so they are destroyed while the engine
// goes down, one of them still running.
void TestKyScriptEngine::engineGoesWithLiveTimers()
{
    // Running, idle and collected-later timers all die with the engine's
    // project without calling back into the engine being destroyed.
    run(QStringLiteral("var a = new Timer(function() {}); a.start(5);"
                       "var b = new Timer(function() {});"
                       "var w = new Timer();"));
    QVERIFY(!m_engine->hasUncaughtException());
    // Guarded pointers, taken while the engine can still be asked; they turn null when the timers
    // are deleted.
    QPointer<QObject> a = run(QStringLiteral("a")).toQObject();
    QPointer<QObject> b = run(QStringLiteral("b")).toQObject();
    QVERIFY(a && b);
    m_engine = nullptr;
    m_project.reset();
    QVERIFY(!a);
    QVERIFY(!b);
}

void TestKyScriptEngine::busyRefusedDuringDelay()
{
    // A second run, started from an event handled during delay(), is refused
    // and the first run finishes normally.
    QSignalSpy log(m_project.data(), &KyComponent::newLogMessage);
    // Starts with a valid value, so that an invalid one afterwards proves that the nested call
    // took place and was refused.
    QScriptValue nested(QStringLiteral("not run"));
    // Fires at 20 ms, within the 100 ms delay of the first script, since delay() handles events
    // while it waits.
    QTimer::singleShot(20, this, [&]() { nested = runProgram(QStringLiteral("41"), QStringLiteral("n.js")); });
    const QScriptValue first = runProgram(QStringLiteral("delay(100); 'done'"));
    QCOMPARE(first.toString(), QStringLiteral("done"));
    QVERIFY(!nested.isValid());
    QStringList lines;
    for (const auto& a : log)
        lines << a.at(0).toString();
    QVERIFY2(lines.contains(QStringLiteral("(p) ERROR: JavaScript engine is busy, already executing a script")),
             qPrintable(lines.join('\n')));
    QVERIFY(!m_engine->isBusy());
    // The refusal must leave no trace: the next run is accepted as usual.
    QCOMPARE(runProgram(QStringLiteral("6 * 7")).toInt32(), 42);
}

// The expected text is the value of the main script's last expression; %1 in it is replaced by the
// temporary directory. A file is evaluated once per run, however often it is included.
void TestKyScriptEngine::includes_data()
{
    QTest::addColumn<QByteArray>("main");
    QTest::addColumn<QString>("expected");
    // inc.js counts its evaluations; self.js includes itself.
    QTest::newRow("twice, once evaluated") << QByteArray("var a = includeScript('lib/inc.js');"
                                                         "var b = includeScript('lib/inc.js');"
                                                         "count + ',' + typeof b")
                                           << QStringLiteral("1,undefined");
    // outer.js names inc.js without a directory, and it is found in lib, beside outer.js, not
    // beside main.js. The variable declared in the included file is visible to the including one.
    QTest::newRow("relative to the including file")
        << QByteArray("includeScript('lib/outer.js'); count + ',' + fromOuter") << QStringLiteral("1,yes");
    // The file must count as included before its evaluation begins; otherwise including itself
    // would never come to an end.
    QTest::newRow("self include runs once") << QByteArray("includeScript('self.js'); selfCount")
                                            << QStringLiteral("1");
    QTest::newRow("missing file") << QByteArray("var m = ''; try { includeScript('none.js'); } catch (e) {"
                                                " m = e.message; } m")
                                  << QStringLiteral("Failed to open %1/none.js, No such file or directory");
    // An exception thrown in the included file can be caught around includeScript() like one of
    // the script's own.
    QTest::newRow("exception reaches the caller")
        << QByteArray("var m = ''; try { includeScript('bad.js'); } catch (e) { m = e.message; } m")
        << QStringLiteral("from bad");
}

void TestKyScriptEngine::includes()
{
    QFETCH(QByteArray, main);
    QFETCH(QString, expected);
    writeFile(QStringLiteral("lib/inc.js"), "if (typeof count === 'undefined') count = 0; count++;");
    writeFile(QStringLiteral("lib/outer.js"), "includeScript('inc.js'); var fromOuter = 'yes';");
    writeFile(QStringLiteral("self.js"),
              "if (typeof selfCount === 'undefined') selfCount = 0; selfCount++; includeScript('self.js');");
    writeFile(QStringLiteral("bad.js"), "throw new Error('from bad');");
    writeFile(QStringLiteral("main.js"), main);
    // Setting an invalid value removes the property, so the typeof checks in the files find the
    // counters undefined.
    m_engine->globalObject().setProperty(QStringLiteral("count"), QScriptValue());
    m_engine->globalObject().setProperty(QStringLiteral("selfCount"), QScriptValue());
    // For the first row a second run follows: the global count survives from the first, and since
    // inc.js is evaluated once more it goes from 1 to 2.
    QCOMPARE(m_engine->runScript(m_dir.filePath(QStringLiteral("main.js"))).toString(), expected.arg(m_dir.path()));
    // The next run starts with an empty included-script set.
    if (QTest::currentDataTag() == QByteArray("twice, once evaluated"))
        QCOMPARE(m_engine->runScript(m_dir.filePath(QStringLiteral("main.js"))).toString(), QStringLiteral("2,undefined"));
}

// Wrong argument counts and the use of `new` on a plain function throw an error with a text of
// their own; none of these calls waits or opens a file.
void TestKyScriptEngine::misuse_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("delay()") << "delay()" << "missing parameter in call to delay(milli-seconds)";
    QTest::newRow("delay(1, 2)") << "delay(1, 2)" << "delay(milli-seconds) with too many parameters";
    QTest::newRow("new delay(1)") << "new delay(1)" << "delay(milli-seconds) can only be used a function";
    QTest::newRow("includeScript()") << "includeScript()"
                                     << "missing parameter in call to includeScript(script-file-path)";
    QTest::newRow("includeScript(a, b)") << "includeScript('a', 'b')"
                                         << "includeScript(script-file-path) with too many parameters";
    QTest::newRow("new includeScript(a)") << "new includeScript('a')"
                                          << "includeScript(script-file-path) can only be used a function";
    QTest::newRow("Timer(1)") << "Timer(1)" << "Timer() takes no arguments";
}

void TestKyScriptEngine::misuse()
{
    QFETCH(QString, code);
    QFETCH(QString, message);
    // m starts as 'none', so a call that does not throw is seen as such in the result.
    const QScriptValue result =
        runProgram(QStringLiteral("var m = 'none'; try { %1; } catch (e) { m = e.message; } m").arg(code));
    QCOMPARE(result.toString(), message);
}

void TestKyScriptEngine::exceptionReport()
{
    QSignalSpy log(m_project.data(), &KyComponent::newLogMessage);
    // The error is on the second line, and the report gives a.js:2. The directory part of the path
    // is left out.
    runProgram(QStringLiteral("var x = 1;\nthrow new Error('boom');"), QStringLiteral("dir/a.js"));
    QVERIFY(log.count() >= 1);
    QCOMPARE(log.at(0).at(0).toString(), QStringLiteral("(p) Script a.js resulted in an exception: Error: boom at a.js:2"));
    // runScript() has cleared the exception after reporting it, so the next script starts without
    // one.
    QVERIFY(!m_engine->hasUncaughtException());

    // A thrown value without fileName.
    log.clear();
    // Any object can be thrown. The report takes the line from its lineNumber property, 7, though
    // the code has just one line; for the missing fileName it writes <unknown-source>.
    runProgram(QStringLiteral("throw {lineNumber: 7, toString: function() { return 'plain'; }};"));
    QVERIFY(log.count() >= 1);
    QCOMPARE(log.at(0).at(0).toString(),
             QStringLiteral("(p) Script t.js resulted in an exception: plain at <unknown-source>:7"));
}

void TestKyScriptEngine::runFileErrors()
{
    QSignalSpy log(m_project.data(), &KyComponent::newLogMessage);
    const QString path = m_dir.filePath(QStringLiteral("missing.js"));
    // A file that cannot be opened gives an invalid value, which differs from the valid
    // `undefined` a script may return.
    QVERIFY(!m_engine->runScript(path).isValid());
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.at(0).at(0).toString(),
             QStringLiteral("(p) ERROR: failed to open %1, No such file or directory").arg(path));

    // The argument is the script's variable `argument`; the file is UTF-8.
    writeFile(QStringLiteral("u.js"), "'\xc3\xa4' + (typeof argument)");
    // Without an argument the variable is undefined. The letter comes back as one character, so
    // the two bytes c3 a4 were decoded as UTF-8.
    QCOMPARE(m_engine->runScript(m_dir.filePath(QStringLiteral("u.js"))).toString(), QStringLiteral("\u00e4undefined"));
    const QScriptValue r = m_engine->runScript(QScriptProgram(QStringLiteral("argument * 2"), QStringLiteral("a.js"), 1),
                                               QScriptValue(21));
    QCOMPARE(r.toInt32(), 42);
}

void TestKyScriptEngine::localTimerCollectedAfterRun()
{
    // Held only by a local of a finished run: collected and never fires.
    // (The callback is a global function: a closure made in the run would
    // keep the run's variables, the timer included, alive.)
    m_engine->evaluate(QStringLiteral("var fired = 0; function tick() { fired++; }"));
    // t is declared with var inside the run, so nothing refers to the timer once the run is over.
    runProgram(QStringLiteral("var t = new Timer(tick); t.start(5);"));
    // Already 0 right after the run, with no event handled in between: the collection happens
    // before runScript() returns, ahead of the first timeout.
    QCOMPARE(m_engine->getActiveTimerCount(), 0);
    QTest::qWait(40);
    QCOMPARE(m_engine->evaluate(QStringLiteral("fired")).toInt32(), 0);
    // A global timer survives the run and fires.
    runProgram(QStringLiteral("this.hits = 0; this.g = new Timer(function() { hits++; }); g.start(5);"));
    // `g` was set on the global object, which keeps the timer alive and listed.
    QCOMPARE(m_engine->getActiveTimerCount(), 1);
    QTRY_VERIFY(m_engine->evaluate(QStringLiteral("hits")).toInt32() >= 2);
    m_engine->stopActiveTimers();
}

void TestKyScriptEngine::callbackExceptionEndsDelay()
{
    QElapsedTimer clock;
    clock.start();
    // The exception of the callback comes up at the delay() in which the script is waiting, where
    // try can catch it. The delay ends after about 20 ms instead of 1000; the limit of 800 leaves
    // room for slow machines.
    const QScriptValue r = runProgram(
        QStringLiteral("var caught = ''; var t = new Timer(function() { throw new Error('cb'); });"
                       "t.singleShot = true; t.start(20);"
                       "try { delay(1000); } catch (e) { caught = e.message; } caught"));
    QVERIFY2(clock.elapsed() < 800, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(r.toString(), QStringLiteral("cb"));
}

void TestKyScriptEngine::abortEndsDelay()
{
    // The abort comes from an event handled inside delay(), 30 ms into a wait of 5000 ms.
    QTimer::singleShot(30, this, [this]() { m_engine->abortEvaluation(QScriptValue(QStringLiteral("stopped"))); });
    QElapsedTimer clock;
    clock.start();
    runProgram(QStringLiteral("delay(5000); 'end'"));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!m_engine->isBusy());
    // An aborted run must leave the engine idle and able to run the next script.
    QCOMPARE(runProgram(QStringLiteral("1 + 2")).toInt32(), 3);
}

// Four kinds of code that last too long, each run as a script and as a timer callback, which makes
// eight rows. The last column is the name under which the log reports the ended code.
void TestKyScriptEngine::stopEndsRunningCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("inCallback");
    QTest::addColumn<QString>("name");
    const QList<QPair<const char*, QString>> codes{
        {"endless loop", QStringLiteral("while (true) {}")},
        {"delay", QStringLiteral("delay(10000);")},
        {"waitForStateChange", QStringLiteral("project.waitForStateChange(10000);")},
        {"executeProgram", QStringLiteral("system.executeProgram('/bin/sleep', ['10']);")}};
    for (const auto& code : codes) {
        QTest::newRow(qPrintable(QStringLiteral("%1 in a script").arg(QLatin1String(code.first))))
            << code.second << false << QStringLiteral("t.js");
        QTest::newRow(qPrintable(QStringLiteral("%1 in a timer callback").arg(QLatin1String(code.first))))
            << code.second << true << QStringLiteral("timer callback of t.js");
    }
}

void TestKyScriptEngine::stopEndsRunningCode()
{
    // Stop, from the event handling inside the running code, ends it within
    // a second, whether a script runs it or a timer callback (called from
    // the event loop like a trigger's condition); the log names it, and the
    // code after it never runs.
    QFETCH(QString, code);
    QFETCH(bool, inCallback);
    QFETCH(QString, name);
    QElapsedTimer clock;
    // -1 means that the end has not been logged yet; the lambda below replaces it with the time
    // since the stop.
    qint64 endedAfterMs = -1;
    QStringList lines;
    connect(m_project.data(), &KyComponent::newLogMessage, this, [&](QString line) {
        lines << line;
        if (line.endsWith(QStringLiteral(" was ended")))
            endedAfterMs = clock.elapsed();
    });
    // 100 ms give the code time to get going. The event is handled even during the endless loop,
    // because the engine handles events while it evaluates.
    QTimer::singleShot(100, this, [&]() {
        clock.start();
        m_project->stop(false);
    });
    // Placed behind the lasting code. If that code returned normally instead of being ended, this
    // would add a line to the log and fail the comparison below.
    const QString after = QStringLiteral(" project.log('ran on');");
    if (inCallback) {
        // runProgram() returns at once here, since the script just starts the timer. The callback
        // then runs within the event handling of the QTRY macro.
        runProgram(QStringLiteral("this.t = new Timer(function() { %1%2 }); t.singleShot = true; t.start(5);")
                       .arg(code, after));
        QTRY_VERIFY_WITH_TIMEOUT(endedAfterMs >= 0, 5000);
    } else {
        runProgram(code + after);
    }
    QVERIFY2(endedAfterMs >= 0 && endedAfterMs < 1000, qPrintable(lines.join(QLatin1Char('\n'))));
    // Exactly one line: the end is reported as such, without an extra exception report.
    QCOMPARE(lines, QStringList{QStringLiteral("(p) Script %1 was ended").arg(name)});
    QVERIFY(!m_engine->isRunningScript());
    QCOMPARE(runProgram(QStringLiteral("1 + 2")).toInt32(), 3);
}

void TestKyScriptEngine::restartDuringCallbackLoop()
{
    // "Restart script engine" from the event handling inside an endless
    // callback: the callback ends, the old engine goes once it has returned
    // and the new one runs scripts.
    QStringList lines;
    connect(m_project.data(), &KyComponent::newLogMessage, this, [&](QString line) { lines << line; });
    runProgram(QStringLiteral("this.t = new Timer(function() { while (true) {} }); t.singleShot = true; t.start(5);"));
    // Turns null when the old engine is deleted, which is the event the test waits for.
    QPointer<KyScriptEngine> old = m_engine;
    QTimer::singleShot(100, m_project.data(), &KyProject::restartScriptEngine);
    QTRY_VERIFY_WITH_TIMEOUT(!old, 5000);
    // (The new engine's import of the CAN library's "project" extension
    // fails here and is logged too.)
    QVERIFY2(lines.contains(QStringLiteral("(p) Restarting script engine ...")), qPrintable(lines.join('\n')));
    QVERIFY2(lines.contains(QStringLiteral("(p) Script timer callback of t.js was ended")),
             qPrintable(lines.join('\n')));
    // The member still holds the address of the deleted engine and has to be renewed before
    // runProgram() uses it.
    m_engine = m_project->getScriptEngine();
    QVERIFY(m_engine != old);
    QCOMPARE(runProgram(QStringLiteral("6 * 7")).toInt32(), 42);
}

void TestKyScriptEngine::watchdogRenewsUndoneAbort()
{
    // Other code evaluates in the engine right after the Stop, in the same
    // event handling inside the endless callback: a new evaluation clears
    // the abort, and the watchdog renews it.
    qint64 endedAfterMs = -1;
    QElapsedTimer clock;
    connect(m_project.data(), &KyComponent::newLogMessage, this, [&](QString line) {
        if (line == QStringLiteral("(p) Script timer callback of t.js was ended"))
            endedAfterMs = clock.elapsed();
    });
    runProgram(QStringLiteral("this.t = new Timer(function() { while (true) {} }); t.singleShot = true; t.start(5);"));
    QTimer::singleShot(100, this, [&]() {
        clock.start();
        m_project->stop(false);
        // Evaluated within the same event as the stop, before control returns to the endless
        // callback, so the abort is gone when the loop continues.
        m_engine->evaluate(QStringLiteral("0"));
    });
    QTRY_VERIFY_WITH_TIMEOUT(endedAfterMs >= 0, 5000);
    // The renewal has to come within the same second that is allowed for an undisturbed stop.
    QVERIFY2(endedAfterMs < 1000, qPrintable(QString::number(endedAfterMs)));
}

QTEST_MAIN(TestKyScriptEngine)
#include "tst_kyscriptengine.moc"
