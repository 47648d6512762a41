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

int g_depth = 0;
int g_maxDepth = 0;

// Waits in a nested event loop for 60 ms, recording how deeply it is nested.
QScriptValue waitLong(QScriptContext*, QScriptEngine*)
{
    g_maxDepth = qMax(g_maxDepth, ++g_depth);
    QEventLoop loop;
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

private:
    QScriptValue run(const QString& code) { return m_engine->evaluate(code); }

    QTemporaryDir m_dir;
    KyReference<KyProject> m_project;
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
    m_engine = nullptr;
    m_project.reset();
}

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
    QCOMPARE(m_engine->getActiveTimerCount(), 0);
    delete a;
}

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
        QCOMPARE(result.toString(), QStringLiteral("Error: Timer() takes no arguments"));
        m_engine->clearExceptions();
        return;
    }
    QVERIFY2(!m_engine->hasUncaughtException(), qPrintable(result.toString()));
    QVERIFY(result.isQObject());
    QCOMPARE(QString::fromLatin1(result.toQObject()->metaObject()->className()), className);
}

void TestKyScriptEngine::includedScripts()
{
    QVERIFY(!m_engine->isScriptIncluded(QStringLiteral("/a/b.js")));
    m_engine->includeScript(QStringLiteral("/a/b.js"));
    m_engine->includeScript(QStringLiteral("/a/b.js"));
    QVERIFY(m_engine->isScriptIncluded(QStringLiteral("/a/b.js")));
    QVERIFY(!m_engine->isScriptIncluded(QStringLiteral("/a/c.js")));
    QVERIFY(!m_engine->isScriptIncluded(QStringLiteral("/A/b.js")));
}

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
    QTRY_VERIFY(run(QStringLiteral("count")).toInt32() >= 3);
    QVERIFY(run(QStringLiteral("self.count === count")).toBool());

    m_engine->stopActiveTimers();
    QVERIFY(!run(QStringLiteral("t.running")).toBool());
    const int count = run(QStringLiteral("count")).toInt32();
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

void TestKyScriptEngine::startLimits()
{
    run(QStringLiteral("var f = function() {}; var t = new Timer(f);"
                       "var e4 = ''; try { t.start(4); } catch (e) { e4 = e.message; }"));
    QCOMPARE(run(QStringLiteral("e4")).toString(), QStringLiteral("Minimum allowed timeout from script timers is 5 ms"));
    QVERIFY(!run(QStringLiteral("t.running")).toBool());
    QCOMPARE(m_engine->getActiveTimerCount(), 0);
    run(QStringLiteral("t.start(5); t.stop();"));
    QVERIFY(!m_engine->hasUncaughtException());

    run(QStringLiteral("var timers = [];"
                       "for (var i = 0; i < 20; i++) { timers.push(new Timer(f)); timers[i].start(10000); }"
                       "var extra = new Timer(f);"
                       "var e21 = ''; try { extra.start(10000); } catch (e) { e21 = e.message; }"
                       "var eRestart = ''; try { timers[3].start(10000); } catch (e) { eRestart = e.message; }"));
    QVERIFY(!m_engine->hasUncaughtException());
    QCOMPARE(m_engine->getActiveTimerCount(), 20);
    QCOMPARE(run(QStringLiteral("e21")).toString(), QStringLiteral("More then 20 active script timers"));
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
    QCOMPARE(m_engine->getActiveTimerCount(), 20);
    QTRY_VERIFY(run(QStringLiteral("next.running")).toBool());
    QCOMPARE(run(QStringLiteral("err")).toString(), QString());
    QCOMPARE(m_engine->getActiveTimerCount(), 20);
}

void TestKyScriptEngine::recursiveCallbackThrows()
{
    // The callback restarts its timer and then waits in a nested event loop,
    // where the next timeout arrives while the callback still runs.
    g_depth = g_maxDepth = 0;
    m_engine->globalObject().setProperty(QStringLiteral("waitLong"), m_engine->newFunction(&waitLong));
    run(QStringLiteral("var calls = 0; var t = new Timer(function() { calls++; t.start(5); waitLong(); });"
                       "t.start(5);"));
    QTRY_VERIFY(m_engine->hasUncaughtException());
    QCOMPARE(m_engine->uncaughtException().toString(), QStringLiteral("Error: Timer callback invoked recursively"));
    QVERIFY(run(QStringLiteral("calls")).toInt32() >= 1);
    QCOMPARE(g_maxDepth, 1);
    m_engine->stopActiveTimers();
    m_engine->clearExceptions();
}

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
    QVERIFY(log.count() >= 1);
    const QString first = log.at(0).at(0).toString();
    QVERIFY2(first.startsWith(QStringLiteral("(p) Loading extension no/such/extension resulted in an exception: ")),
             qPrintable(first));
    QVERIFY2(first.contains(QStringLiteral(" at line ")), qPrintable(first));
    // The exception stays pending for the caller.
    QVERIFY(m_engine->hasUncaughtException());
    m_engine->clearExceptions();
}

void TestKyScriptEngine::engineGoesWithLiveTimers()
{
    // Running, idle and collected-later timers all die with the engine's
    // project without calling back into the engine being destroyed.
    run(QStringLiteral("var a = new Timer(function() {}); a.start(5);"
                       "var b = new Timer(function() {});"
                       "var w = new Timer();"));
    QVERIFY(!m_engine->hasUncaughtException());
    QPointer<QObject> a = run(QStringLiteral("a")).toQObject();
    QPointer<QObject> b = run(QStringLiteral("b")).toQObject();
    QVERIFY(a && b);
    m_engine = nullptr;
    m_project.reset();
    QVERIFY(!a);
    QVERIFY(!b);
}

QTEST_MAIN(TestKyScriptEngine)
#include "tst_kyscriptengine.moc"
