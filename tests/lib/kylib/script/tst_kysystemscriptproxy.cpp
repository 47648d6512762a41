/*
 * Runs short snippets in a project's script engine and checks how `system` starts programs and
 * reports their results. Where a program is needed, the test writes it as a shell script into a
 * temporary directory and hands its path to /bin/sh from script code. The blocking call is checked
 * for its result, for nesting, for being aborted and for a failed start; the detached call for its
 * process id and working directory. A new project is made for each test, while the directory is
 * shared by all of them.
 */
#include <QtTest/QtTest>

#include "kyproject.h"
#include "kyreference.h"
#include "kyscriptengine.h"

#include <QtCore/QTemporaryDir>

// The script object `system` against /bin/sh scripts written by the test.
class TestKySystemScriptProxy : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void bothChannelsAndExitCode();
    void nestedCallKeepsOuterResult();
    void abortKillsProgram();
    void missingProgram();
    void detachedStart();
    void textCodecs();

private:
    QScriptValue run(const QString& code)
    {
        return m_project->getScriptEngine()->runScript(QScriptProgram(code, QStringLiteral("t.js"), 1),
                                                       QScriptValue());
    }
    QString writeScript(const QString& name, const QByteArray& body);

    // Lives as long as the test object, so files stay from one test to the next. The tests
    // therefore use different file names.
    QTemporaryDir m_dir;
    KyReference<KyProject> m_project;
};

void TestKySystemScriptProxy::init()
{
    QVERIFY(m_dir.isValid());
    m_project = new KyProject(QStringLiteral("p"), m_dir.path());
    m_project->getScriptEngine()->registerSourceList();
}

void TestKySystemScriptProxy::cleanup()
{
    m_project.reset();
}

// Puts the shell line in front of the body and returns the full path, or an empty string if the
// file cannot be opened.
QString TestKySystemScriptProxy::writeScript(const QString& name, const QByteArray& body)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write("#!/bin/sh\n" + body);
    // Closing flushes the buffered text, so the script is complete before a test runs it.
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return path;
}

void TestKySystemScriptProxy::bothChannelsAndExitCode()
{
    // The shell's printf turns \303\244 into the two UTF-8 bytes of the letter ä, so decoding is
    // checked along with collecting.
    const QString sh = writeScript(QStringLiteral("both.sh"), "printf 'out \\303\\244\\n'; printf 'err\\n' >&2; exit 3\n");
    // The result has three entries: exit code, standard output, standard error. The expected text
    // starts with the length 3, followed by the exit code 3.
    const QScriptValue r = run(QStringLiteral("var r = system.executeProgram('/bin/sh', ['%1']);"
                                              "r.length + '|' + r[0] + '|' + r[1] + '|' + r[2]").arg(sh));
    QCOMPARE(r.toString(), QStringLiteral("3|3|out \u00e4\n|err\n"));
}

void TestKySystemScriptProxy::nestedCallKeepsOuterResult()
{
    // A timer callback runs a short program while the outer one still runs:
    // each call returns its own program's result.
    const QString slow = writeScript(QStringLiteral("slow.sh"), "sleep 0.3; echo outer; exit 5\n");
    const QString fast = writeScript(QStringLiteral("fast.sh"), "echo inner; exit 7\n");
    // The timer is due after 20 ms while the outer program sleeps for 300 ms. The outer call has
    // to process events as it waits; otherwise inner would still be null when its entries are
    // read. %1 is the slow script and %2 the fast one, whatever their order in the text.
    const QScriptValue r = run(QStringLiteral(
        "var inner = null; var t = new Timer(function() { inner = system.executeProgram('/bin/sh', ['%2']); });"
        "t.singleShot = true; t.start(20);"
        "var outer = system.executeProgram('/bin/sh', ['%1']);"
        "outer[0] + outer[1] + '/' + inner[0] + inner[1]").arg(slow, fast));
    QCOMPARE(r.toString(), QStringLiteral("5outer\n/7inner\n"));
}

void TestKySystemScriptProxy::abortKillsProgram()
{
    const QString pidFile = m_dir.filePath(QStringLiteral("pid"));
    // The shell writes its own pid, and exec then turns that same process into sleep. Without exec
    // the pid would belong to a shell waiting for a child, and the check would miss the program
    // that really runs.
    const QString sh = writeScript(QStringLiteral("long.sh"),
                                   QStringLiteral("echo $$ > %1; exec sleep 30\n").arg(pidFile).toUtf8());
    KyScriptEngine* engine = m_project->getScriptEngine();
    // Fires from the event loop while run() below is blocked. The 300 ms give the shell time to
    // write its pid first.
    QTimer::singleShot(300, this, [engine]() { engine->abortEvaluation(); });
    QElapsedTimer clock;
    clock.start();
    run(QStringLiteral("this.result = system.executeProgram('/bin/sh', ['%1']);").arg(sh));
    // Allows 2 s after the abort at 300 ms, far less than the 30 s sleep.
    QVERIFY2(clock.elapsed() < 2300, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!engine->isBusy());
    QFile f(pidFile);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The line end must go, because the pid becomes part of a path under /proc.
    const QByteArray pid = f.readAll().trimmed();
    QVERIFY(!pid.isEmpty());
    // The process is gone (killed and reaped).
    QVERIFY(!QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)));
}

void TestKySystemScriptProxy::missingProgram()
{
    // Bounds the test should a failed start wait for an end that never comes.
    KyScriptEngine* engine = m_project->getScriptEngine();
    // A local object, so it is destroyed on return and cannot abort anything later.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, this, [engine]() { engine->abortEvaluation(); });
    watchdog.start(3000);
    QElapsedTimer clock;
    clock.start();
    // Each call has its own try, so the second one runs although the first throws. A call that did
    // not throw would leave its part of the text empty.
    const QScriptValue r = run(QStringLiteral(
        "var m = ''; try { system.executeProgram('/no/such/program', []); } catch (e) { m = e.message; }"
        "var d = ''; var pid = 0; try { pid = system.executeProgramDetached('/no/such/program', []); }"
        "catch (e) { d = e.message; } m + '|' + d"));
    // Well below the 3000 ms of the watchdog, so passing also shows that the watchdog did not end
    // the call.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(r.toString(),
             QStringLiteral("Failed to execute /no/such/program|Failed to execute /no/such/program"));
}

void TestKySystemScriptProxy::detachedStart()
{
    const QString marker = m_dir.filePath(QStringLiteral("marker"));
    // pwd records the directory the program was started in, which has to be that of the test
    // process.
    const QString sh = writeScript(QStringLiteral("mark.sh"), QStringLiteral("pwd > %1\n").arg(marker).toUtf8());
    const QScriptValue pid = run(QStringLiteral("system.executeProgramDetached('/bin/sh', ['%1'])").arg(sh));
    QVERIFY(pid.toNumber() > 0);
    // A detached start does not wait for the program, so the file is polled. The shell creates it
    // empty before pwd writes, which is why the size is tested and not the existence.
    QTRY_VERIFY(QFileInfo(marker).size() > 0);
    QFile f(marker);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLocal8Bit(f.readAll().trimmed()), QDir::currentPath());
}

void TestKySystemScriptProxy::textCodecs()
{
    QCOMPARE(run(QStringLiteral("system.availableTextCodecs().indexOf('UTF-8') >= 0")).toBool(), true);
}

QTEST_MAIN(TestKySystemScriptProxy)
#include "tst_kysystemscriptproxy.moc"
