/*
 * Runs short scripts in a project's engine and checks what the object `project` does for them:
 * state control, stored values, components reachable by name, and waiting for state changes. Most
 * tests pack the whole check into one script whose last expression is the result, so exceptions
 * are caught in the script and returned as text. init() makes a new directory and project each
 * time and registers the components, so no stored value or project file passes from one test to
 * another. Changes during a wait come from timers, which run because a waiting script lets events
 * be handled.
 */
#include <QtTest/QtTest>

#include "kydbccomponent.h"
#include "kyproject.h"
#include "kyprojectscriptproxy.h"
#include "kyreference.h"
#include "kyscriptengine.h"
#include "kyscriptletcomponent.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QIcon>

namespace {

// A database component that reads nothing (its database is an empty
// object): what matters here is that adding one registers the project's
// components again.
class EmptyDatabase : public KyDBCComponent
{
    Q_OBJECT
public:
    EmptyDatabase(KyProject* project, const QString& path) : KyDBCComponent(project), m_path(path) {}
    const QString getObjectText() override { return m_path; }
    QIcon getIcon() override { return QIcon(); }
    void save(QDomDocument&, QDomElement&) override {}
    void load(QDomElement&) override {}
    QString getFilePath() const override { return m_path; }
    // Hands out the address of a member, so the pointer is good as long as the component lives and
    // must not be deleted by the caller.
    QObject* getDBC() override { return &m_database; }
    void reload() override {}
    void setFilePath(const QString& path) override { m_path = path; }
    QString pickSignalName(QWidget*) override { return QString(); }

protected:
    ~EmptyDatabase() override = default;

private:
    QString m_path;
    QObject m_database;
};

} // namespace

// The script object `project`: state control, stored values, component
// names and the state-change callback, driven by scripts of the engine.
class TestKyProjectScriptProxy : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void stateControlErrors_data();
    void stateControlErrors();
    void storeRules_data();
    void storeRules();
    void permanentValuesInProjectFile();
    void componentNames();
    void duplicateNameRegistersAgainEveryRun();
    void stateChangeCallback();
    void waitsEndOnTime();
    void componentsChangeDuringWait();

private:
    // Returns the value of the script's last expression. Variables declared with var end with the
    // run; what a later run must see has to be set through `this`, the global object, as some
    // tests do.
    QScriptValue run(const QString& code)
    {
        return m_project->getScriptEngine()->runScript(QScriptProgram(code, QStringLiteral("t.js"), 1),
                                                       QScriptValue());
    }
    // Writes a small script file, makes a scriptlet of it and adds it to the project. The result
    // is a plain pointer, kept alive by the project after the local reference has gone; it is null
    // if the file cannot be written or the scriptlet cannot be created.
    KyScriptletComponent* addScriptlet(const QString& name);

    // A pointer, so that each test can have its own directory; deleting it removes the directory
    // with its files.
    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    QStringList m_log;
};

void TestKyProjectScriptProxy::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_project = new KyTestProject(QStringLiteral("p"), m_dir->path());
    connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
    // Registers now what the first run would otherwise have to register, and the messages this may
    // cause are cleared right after.
    m_project->getScriptEngine()->registerSourceList();
    m_log.clear();
}

void TestKyProjectScriptProxy::cleanup()
{
    // Some tests leave the project in Armed, Recording or another state; it goes back to Idle
    // before it is released.
    m_project->setCurrentState(KyProject::Idle);
    m_project.reset();
    // After the project, which works in this directory.
    delete m_dir;
    m_dir = nullptr;
    m_log.clear();
}

KyScriptletComponent* TestKyProjectScriptProxy::addScriptlet(const QString& name)
{
    const QString path = m_dir->filePath(name + QStringLiteral(".js"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return nullptr;
    f.write("1;");
    // Closed before create() gets the path, so that the content is in the file and not in a
    // buffer.
    f.close();
    KyReference<KyScriptletComponent> s = KyScriptletComponent::create(m_project.data(), path);
    if (!s)
        return nullptr;
    s->setObjectName(name);
    m_project->addScriptlet(s.data());
    return s.data();
}

// Each row sets a state by number and gives code that either throws or fills m itself. The number
// goes through a cast to KyProject::State, so the rows depend on the order of that enum: 0 Idle, 2
// Armed, 3 Recording, 5 Pause.
void TestKyProjectScriptProxy::stateControlErrors_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    // A project without sources and without a current session.
    QTest::newRow("startRecord in Idle") << 0 << "project.startRecord()" << "Must be in Armed state to start record";
    QTest::newRow("activate in Armed") << 2 << "project.activate()" << "Must be in Idle state in order to activate";
    QTest::newRow("startRecord in Pause") << 5 << "project.startRecord()" << "Must be in Armed state to start record";
    QTest::newRow("wait times out") << 0 << "project.waitForStateChange(30)"
                                    << "Timeout waiting for project to change state";
    QTest::newRow("callback no function") << 0 << "project.registerStateChangeCallback(3)"
                                          << "Callback must be a function";
    // Playing without a session is no exception: the assignment after the call is reached and
    // supplies the expected text.
    QTest::newRow("play without session") << 0 << "project.play(); m = 'no error'" << "no error";
    // currentState() returns the plain number, which a script can compare with a global such as
    // Recording: both sides give 3.
    QTest::newRow("state number") << 3 << "m = project.currentState() + ',' + Recording" << "3,3";
}

void TestKyProjectScriptProxy::stateControlErrors()
{
    QFETCH(int, state);
    QFETCH(QString, code);
    QFETCH(QString, message);
    m_project->setCurrentState(KyProject::State(state));
    // The state names come with the CAN library's "project" package; here
    // they are defined as the package defines them.
    run(QStringLiteral("this.Recording = 3;"));
    // m stays empty if nothing is thrown and nothing is assigned, so a missing exception shows up
    // as a difference to the expected message.
    const QScriptValue r = run(QStringLiteral("var m = ''; try { %1; } catch (e) { m = e.message; } m").arg(code));
    QCOMPARE(r.toString(), message);
}

// Temporary values may be of other types than text; permanent ones must be strings. Each row runs
// in a project of its own, so the key k always starts out unused.
void TestKyProjectScriptProxy::storeRules_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("result");
    // 5 + 1 gives 6, which shows that the number stayed a number; kept as text it would give 51.
    QTest::newRow("temporary number") << "project.storeValue('k', 5); project.value('k') + 1" << "6";
    QTest::newRow("temporary object") << "project.storeValue('k', {a: 2}); project.value('k').a" << "2";
    QTest::newRow("permanent text") << "project.storeValue('k', 'v', true); project.value('k')" << "v";
    QTest::newRow("permanent number refused")
        << "var m = ''; try { project.storeValue('k', 5, true); } catch (e) { m = e.message; } m"
        << "Only string values can be permanently stored";
    // Without the flag the store would be temporary, but k is already permanent, so the rule for
    // strings still applies. The number is refused and the old value v remains.
    QTest::newRow("permanent key stays permanent")
        << "project.storeValue('k', 'v', true); var m = '';"
           "try { project.storeValue('k', 5); } catch (e) { m = e.message; } m + '/' + project.value('k')"
        << "Only string values can be permanently stored/v";
    QTest::newRow("clear keeps permanent")
        << "project.storeValue('k', 'v', true); project.storeValue('t', 1); project.clearStoredValues();"
           "project.value('k') + '/' + typeof project.value('t')"
        << "v/undefined";
    QTest::newRow("nothing stored") << "typeof project.value('none')" << "undefined";
    QTest::newRow("remove permanent") << "project.storeValue('k', 'v', true); project.removeValue('k');"
                                         "typeof project.value('k')"
                                      << "undefined";
    // Had null been stored, typeof would say "object".
    QTest::newRow("null ignored") << "project.storeValue('k', null); typeof project.value('k')" << "undefined";
}

void TestKyProjectScriptProxy::storeRules()
{
    QFETCH(QString, code);
    QFETCH(QString, result);
    QCOMPARE(run(code).toString(), result);
}

// Stores a value with characters that XML reserves and reads it back through a second project
// opened on the same directory.
void TestKyProjectScriptProxy::permanentValuesInProjectFile()
{
    run(QStringLiteral("project.storeValue('greeting', 'hello <&> world', true);"));
    // The project file appears without a call to save, but not necessarily at once, hence the
    // wait. saveProject() then makes sure that the file holds the current state.
    QTRY_VERIFY(QFile::exists(m_dir->filePath(QStringLiteral("Pelkora.project"))));
    m_project->saveProject();
    KyReference<KyTestProject> reopened(new KyTestProject(QStringLiteral("p"), m_dir->path()));
    QVERIFY(reopened->loadProject());
    // Read first from the project itself and then, below, through a script of the reopened
    // project's engine.
    QCOMPARE(reopened->readStoredScriptValue(QStringLiteral("greeting")), QStringLiteral("hello <&> world"));
    const QScriptValue v = reopened->getScriptEngine()->runScript(
        QScriptProgram(QStringLiteral("project.value('greeting')"), QStringLiteral("r.js"), 1), QScriptValue());
    QCOMPARE(v.toString(), QStringLiteral("hello <&> world"));
}

// Components appear as properties of `project` under their object names. A name that `project`
// already uses for a member is skipped with a warning, and a component without a name must not
// disturb the others.
void TestKyProjectScriptProxy::componentNames()
{
    QVERIFY(addScriptlet(QStringLiteral("helper")));
    QVERIFY(addScriptlet(QStringLiteral("stop"))); // a member of `project`
    KyScriptletComponent* unnamed = addScriptlet(QStringLiteral("x"));
    QVERIFY(unnamed);
    unnamed->setObjectName(QString());
    m_log.clear();
    const QScriptValue r = run(QStringLiteral("[typeof project.helper, project.helper.objectName,"
                                              "typeof project.stop].join(',')"));
    // "function" for stop shows that the method won over the scriptlet of the same name.
    QCOMPARE(r.toString(), QStringLiteral("object,helper,function"));
    QVERIFY2(m_log.contains(QStringLiteral("(p) WARNING: object name 'stop' is duplicated in project")),
             qPrintable(m_log.join('\n')));

    // A rename makes the names stale: the next run sees the new name.
    m_project->getScriptletByName(QStringLiteral("helper"))->setObjectName(QStringLiteral("renamed"));
    QCOMPARE(run(QStringLiteral("typeof project.renamed + ',' + typeof project.helper")).toString(),
             QStringLiteral("object,undefined"));
}

void TestKyProjectScriptProxy::duplicateNameRegistersAgainEveryRun()
{
    // A skipped duplicate keeps the names stale: every run registers them
    // again, and a registration drops the temporary values.
    QVERIFY(addScriptlet(QStringLiteral("twin")));
    QVERIFY(addScriptlet(QStringLiteral("twin2")));
    // Renamed after adding, because the lookup by name needs a name that is still unique.
    m_project->getScriptletByName(QStringLiteral("twin2"))->setObjectName(QStringLiteral("twin"));
    m_log.clear();
    run(QStringLiteral("project.storeValue('t', 1);"));
    QCOMPARE(run(QStringLiteral("typeof project.value('t')")).toString(), QStringLiteral("undefined"));
    // One warning for each of the two runs. The second registration comes before the second script
    // and has dropped t by then.
    QCOMPARE(m_log.count(QStringLiteral("(p) WARNING: object name 'twin' is duplicated in project")), 2);
}

// The callback gets the old and the new state, and changes are delivered while a script is
// running.
void TestKyProjectScriptProxy::stateChangeCallback()
{
    // The project changes state while a script waits: the callback sees it.
    KyProjectScriptProxy* proxy = nullptr;
    // `seen` is made a global so that the callback and the later runs share the same array.
    run(QStringLiteral("this.seen = [];"
                       "project.registerStateChangeCallback(function(a, b) { seen.push(a + '>' + b); });"));
    proxy = m_project->getScriptEngine()->getProjectScriptProxy();
    QVERIFY(proxy);
    QTimer::singleShot(10, this, [this]() {
        m_project->setCurrentState(KyProject::Preparing);
        m_project->setCurrentState(KyProject::Armed);
    });
    // The wait ends with a state change; the delay after it leaves time for the calls to arrive.
    // 0>1 is Idle to Preparing, 1>2 Preparing to Armed.
    QCOMPARE(run(QStringLiteral("project.waitForStateChange(1000); delay(30); seen.join(',')")).toString(),
             QStringLiteral("0>1,1>2"));
    // A change while no script runs is not reported later.
    m_project->setCurrentState(KyProject::Idle);
    QCoreApplication::processEvents();
    // Still 2: the change to Idle happened between runs and is not made up for, even though this
    // script gives events time to be handled.
    QCOMPARE(run(QStringLiteral("delay(20); seen.length")).toInt32(), 2);
    m_project->setCurrentState(KyProject::Idle);
}

void TestKyProjectScriptProxy::waitsEndOnTime()
{
    // Waits with no other event to handle end at their time even when their
    // wake-up timer fires a little early. A timer at 8 s bounds a wait that
    // would otherwise block for good.
    QTimer watchdog;
    // A wait that missed its own wake-up would last until this timer fires at 8000 ms, beyond the
    // 6000 ms allowed below, and so be noticed.
    watchdog.start(8000);
    QElapsedTimer clock;
    clock.start();
    // 20 waits of 97 ms and 100 delays of 7 ms come to 1940 + 700 = 2640 ms. No state changes
    // here, so each of the 20 waits throws and n reaches 20.
    const QScriptValue r = run(QStringLiteral(
        "var n = 0; for (var i = 0; i < 20; i++) { try { project.waitForStateChange(97); } catch (e) { n++; } }"
        "for (var i = 0; i < 100; i++) delay(7); n"));
    QCOMPARE(r.toInt32(), 20);
    QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
}

void TestKyProjectScriptProxy::componentsChangeDuringWait()
{
    // While a script waits for a state change, sources are added and
    // deleted and databases added, each registering the components again.
    // The wait goes on on the same `project` object (a script's own
    // reference to it stays good), ends with the change, and `project` then
    // lists the components of the moment.
    const int rounds = 40;
    int round = 0;
    QTimer churn;
    connect(&churn, &QTimer::timeout, this, [&]() {
        // After the last round the timer stops and the state change releases the waiting script.
        if (round == rounds) {
            churn.stop();
            m_project->setCurrentState(KyProject::Preparing);
            return;
        }
        ++round;
        KyReference<KyTestPacketSource> source(
            new KyTestPacketSource(m_project.data(), KyComponent::InvalidObjectID));
        source->setObjectName(QStringLiteral("s%1").arg(round));
        m_project->addDataSource(source.data());
        KyReference<KyDBCComponent> database(
            new EmptyDatabase(m_project.data(), m_dir->filePath(QStringLiteral("d%1.dbc").arg(round))));
        database->setObjectName(QStringLiteral("d%1").arg(round));
        m_project->addDBC(database.data());
        // The source leaves the project in the same round in which it came, while the databases
        // stay. At the end there are 0 sources and 40 databases.
        emit source->deleteComponent(source.data());
    });
    // 41 ticks of 2 ms take far less than the 10000 ms for which the script is ready to wait.
    churn.start(2);
    // `kept` is taken before the wait, and d40 is added during it: that kept.d40 exists shows that
    // the object was updated and not replaced. The single arg() call fills both places marked %1.
    const QScriptValue r = run(QStringLiteral(
        "var kept = project; project.waitForStateChange(10000);"
        "[project.currentState(), typeof project.d1, typeof kept.d%1, typeof project.s%1,"
        " source.length, dbc.length].join(',')")
                                   .arg(rounds));
    QCOMPARE(round, rounds);
    QVERIFY2(!m_log.join('\n').contains(QStringLiteral("exception")), qPrintable(m_log.join('\n')));
    QCOMPARE(r.toString(), QStringLiteral("1,object,object,undefined,0,%1").arg(rounds));
}

QTEST_MAIN(TestKyProjectScriptProxy)
#include "tst_kyprojectscriptproxy.moc"
