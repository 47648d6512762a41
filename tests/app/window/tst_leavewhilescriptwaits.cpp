// The window lets go of its project (close, quit, open another, new) while a
// script of that project waits in delay(), project.waitForStateChange() or
// system.executeProgram(), or loops without end, over and over: the script
// ends at once and the project, with its engine, goes only once the script
// has returned.
#include "kyproject.h"
#include "kyscriptengine.h"
#include "kytestdialogrunner.h"
#include "kywindowtestfixture.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtTest/QtTest>
#include <QtWidgets/QLineEdit>

#include <memory>

class TestLeaveWhileScriptWaits : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<KyWindowTestFixture> m_fixture;

private slots:
    void init()
    {
        m_fixture.reset(new KyWindowTestFixture);
        m_fixture->settings->setSwitch(QStringLiteral("doNotaskToQuit"), true, false);
    }
    void cleanup() { m_fixture.reset(); }

    void leaveWhileWaiting_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("wait");
        QTest::addColumn<bool>("inCallback");
        const QList<QPair<const char*, QString>> waits{
            {"delay", QStringLiteral("delay(10000);")},
            {"waitForStateChange", QStringLiteral("project.waitForStateChange(10000);")},
            {"executeProgram", QStringLiteral("system.executeProgram('/bin/sleep', ['10']);")},
            {"endless loop", QStringLiteral("while (true) {}")}};
        for (const char* operation : {"close", "quit", "open", "new"}) {
            for (const auto& wait : waits) {
                for (bool inCallback : {false, true}) {
                    QTest::newRow(qPrintable(QStringLiteral("%1, %2 in a %3")
                                                 .arg(QLatin1String(operation), QLatin1String(wait.first),
                                                      QLatin1String(inCallback ? "timer callback" : "script"))))
                        << QString::fromLatin1(operation) << wait.second << inCallback;
                }
            }
        }
    }

    void leaveWhileWaiting()
    {
        QFETCH(QString, operation);
        QFETCH(QString, wait);
        QFETCH(bool, inCallback);
        KyDockedGui* window = m_fixture->window.get();
        const QString first = m_fixture->makeProject(QStringLiteral("first"));
        const QString other = m_fixture->makeProject(QStringLiteral("other"));
        // A script run from the menu waits in it; a timer callback is called
        // from the event loop, as a trigger's condition is.
        const QString code = inCallback
            ? QStringLiteral("this.t = new Timer(function() { %1 }); t.singleShot = true; t.start(5);").arg(wait)
            : wait;

        for (int round = 0; round < 3; ++round) {
            window->openProject(first);
            QVERIFY(m_fixture->project());
            KyProject* const opened = m_fixture->project();
            QPointer<KyProject> project = opened;
            QPointer<KyScriptEngine> engine = project->getScriptEngine();
            const QString created = m_fixture->dir->path() + QStringLiteral("/created%1").arg(round);
            KyTestDialogRunner runner;
            runner.answers << [created](QDialog* d) {
                d->findChild<QLineEdit*>(QStringLiteral("projectNameEdit"))->setText(QStringLiteral("created"));
                d->findChild<QLineEdit*>(QStringLiteral("projectDirectory"))->setText(created);
                return int(QDialog::Accepted);
            };
            QElapsedTimer clock;
            QTimer::singleShot(100, this, [&]() {
                clock.start();
                if (operation == QLatin1String("close"))
                    QVERIFY(window->closeProject());
                else if (operation == QLatin1String("quit"))
                    QVERIFY(window->close());
                else if (operation == QLatin1String("open"))
                    window->openProject(other);
                else
                    window->onNewProject();
                QVERIFY(m_fixture->project() != opened);
            });
            engine->runScript(QScriptProgram(code, QStringLiteral("w.js"), 1), QScriptValue());
            QTRY_VERIFY_WITH_TIMEOUT(!project, 8000);
            QVERIFY(!engine);
            // Every wait is 10 s long: half of it is ample for a loaded machine.
            QVERIFY2(clock.isValid() && clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        }
    }
};

QTEST_MAIN(TestLeaveWhileScriptWaits)
#include "tst_leavewhilescriptwaits.moc"
