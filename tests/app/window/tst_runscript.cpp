// The main program's "Run a script" (Tools menu) runs a file in the project's
// script engine; "Stop script execution" of the project tree aborts it.
#include "kyproject.h"
#include "kyprojecttreewidget.h"
#include "kyscriptengine.h"
#include "kywindowtestfixture.h"
#include "mainwindowform.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>

#include <memory>

// Drives the window's script actions end to end and judges them by the project's log messages.
// Before the test function, init() builds a fixture and opens a project in it; cleanup() destroys
// the fixture afterwards. The test writes small scripts into the fixture's directory, queues their
// paths as file dialog answers and triggers the menu action.
class TestRunScript : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<KyWindowTestFixture> m_fixture;

    QString writeScript(const QString& name, const QByteArray& text)
    {
        const QString path = m_fixture->dir->filePath(name);
        // The destructor closes the file on return, which flushes the text to disk before a script
        // run reads it.
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
        return path;
    }

private slots:
    void init()
    {
        m_fixture.reset(new KyWindowTestFixture);
        m_fixture->window->openProject(m_fixture->makeProject(QStringLiteral("p")));
        QVERIFY(m_fixture->project());
    }
    void cleanup() { m_fixture.reset(); }

    void runStopAndBusy()
    {
        KyProject* project = m_fixture->project();
        QStringList log;
        connect(project, &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        QAction* run = m_fixture->window->form()->actionRun_a_script;
        auto* tree = m_fixture->window->findChild<KyProjectTreeWidget*>();
        QVERIFY(tree);

        // A script waits; a second "Run a script" meanwhile is refused, then
        // "Stop script execution" ends the first one.
        const QString waiting = writeScript(QStringLiteral("wait.js"), "project.log('waiting'); delay(10000);");
        const QString other = writeScript(QStringLiteral("other.js"), "project.log('other ran');");
        // Order matters: the direct trigger below comes first and needs wait.js, the one at 100 ms
        // needs other.js.
        m_fixture->dialogs->fileAnswers << QStringList{waiting} << QStringList{other};
        // Both timers are set before the first run because they must fire while that trigger()
        // call is still waiting in the script's delay.
        QTimer::singleShot(100, this, [run]() { run->trigger(); });
        QTimer::singleShot(300, this, [tree]() { tree->stopScriptExecutionAction()->trigger(); });
        QElapsedTimer clock;
        clock.start();
        run->trigger();
        // The script alone would wait 10000 ms, so returning within 5000 ms shows that the stop at
        // 300 ms ended it.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!project->getScriptEngine()->isBusy());
        const QString all = log.join(QLatin1Char('\n'));
        QVERIFY2(all.contains(QStringLiteral("waiting")), qPrintable(all));
        QVERIFY2(all.contains(QStringLiteral("ERROR: JavaScript engine is busy, already executing a script")),
                 qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("other ran")), qPrintable(all));

        // An exception is reported by the engine with its location.
        log.clear();
        const QString bad = writeScript(QStringLiteral("bad.js"), "\nthrow new Error('bad');");
        m_fixture->dialogs->fileAnswers << QStringList{bad};
        run->trigger();
        QVERIFY2(log.join(QLatin1Char('\n')).contains(QStringLiteral("Script bad.js resulted in an exception: "
                                                                     "Error: bad at bad.js:2")),
                 qPrintable(log.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestRunScript)
#include "tst_runscript.moc"
