// The window asks before the scripts of a project made elsewhere first run:
// "Run its scripts" (remembered in the settings by folder and script texts)
// or "Open with scripts off"; projects made here and the user's own edits
// need no question; an unattended open asks nothing and keeps them off.
#include "kyconsolewidget.h"
#include "kyscripttrigger.h"
#include "kytestdialogrunner.h"
#include "kywindowtestfixture.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtTest/QtTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <memory>

namespace {

const char* const TrustDialog = "ProjectTrustDialog";
const char* const OffLine = "Scripts of this project are off";

} // namespace

class TestProjectTrust : public QObject
{
    Q_OBJECT

    std::unique_ptr<KyWindowTestFixture> f;

    KyProject* project() const { return f->project(); }
    // The folder a project's init script makes when it runs.
    QString marker(const QString& name) const { return f->dir->path() + QLatin1Char('/') + name + QStringLiteral("_ran"); }

    // Adds a test source and an expression trigger whose init script makes
    // the project's marker folder (what a user does in the window).
    void addScriptedTrigger(KyProject* p, const QString& name)
    {
        auto* source = new KyTestPacketSource(p, KyComponent::InvalidObjectID);
        p->addDataSource(source);
        auto* trigger = new KyScriptTrigger(p, source);
        trigger->setInit(QStringLiteral("fs.mkdir('%1');").arg(marker(name)));
        trigger->setActionID(KyProject::LogEvent);
        p->addTrigger(trigger);
    }

    // A project written by someone else: its scripts never ran here.
    QString makeForeignProject(const QString& name)
    {
        const QString path = f->dir->path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        KyReference<KyProject> p(new KyProject(name, path));
        addScriptedTrigger(p.data(), name);
        p->saveProject();
        return path;
    }

    // Opens through the window answering the trust question, if it comes,
    // with run; returns the dialogs shown.
    QStringList open(const QString& directory, bool run = false, QString* text = nullptr)
    {
        KyTestDialogRunner runner;
        runner.answers << [run, text](QDialog* d) {
            if (text)
                *text = d->findChild<QLabel*>(QStringLiteral("textLabel"))->text();
            return int(run ? QDialog::Accepted : QDialog::Rejected);
        };
        f->window->openProject(directory);
        return runner.objectNames;
    }

    // Activates the project; true once it is Armed (its triggers engaged).
    bool activate()
    {
        f->window->activateProject();
        return QTest::qWaitFor([this]() { return project() && project()->getCurrentState() == KyProject::Armed; },
                               3000);
    }

    int offLines() const { return f->window->getConsole()->toPlainText().count(QLatin1String(OffLine)); }

private slots:
    void init() { f.reset(new KyWindowTestFixture); }
    void cleanup() { f.reset(); }

    // The first open asks once, naming the folder; either way the sources
    // activate, the init script runs only after "Run its scripts". The
    // next open asks again unless "Run" was chosen and the scripts are as
    // they were then: the user's own edits in the window (saved with the
    // project) keep the trust, edits while the scripts are off and changes
    // made outside do not.
    void reopen_data()
    {
        QTest::addColumn<bool>("run");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("asksAgain");
        QTest::newRow("run") << true << "" << false;
        QTest::newRow("scripts off") << false << "" << true;
        QTest::newRow("run, edited in the window") << true << "window" << false;
        QTest::newRow("scripts off, edited in the window") << false << "window" << true;
        QTest::newRow("run, changed outside") << true << "outside" << true;
    }
    void reopen()
    {
        QFETCH(bool, run);
        QFETCH(QString, edit);
        QFETCH(bool, asksAgain);
        const QString directory = makeForeignProject(QStringLiteral("foreign"));
        QString text;
        QCOMPARE(open(directory, run, &text), QStringList{TrustDialog});
        QVERIFY2(text.contains(directory), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("read and write files and start programs")));
        QCOMPARE(project()->areScriptsAllowed(), run);
        QCOMPARE(offLines(), run ? 0 : 1);
        QVERIFY(activate());
        QCOMPARE(QFileInfo::exists(marker(QStringLiteral("foreign"))), run);
        f->window->onStop();

        if (edit == QLatin1String("window")) {
            // As the trigger's edit dialog stores a changed text.
            auto* trigger = qobject_cast<KyScriptTrigger*>(project()->getTriggerList().first().data());
            QVERIFY(trigger);
            trigger->setBody(QStringLiteral("return false;"));
        }
        QVERIFY(f->window->closeProject());
        if (edit == QLatin1String("outside")) {
            QFile file(directory + QStringLiteral("/Pelkora.project"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QByteArray content = file.readAll();
            file.close();
            QVERIFY(content.contains("fs.mkdir("));
            content.replace("fs.mkdir(", "fs.mkdir (");
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(content);
            file.close();
        }
        QCOMPARE(open(directory), asksAgain ? QStringList{TrustDialog} : QStringList());
        QCOMPARE(project()->areScriptsAllowed(), !asksAgain);
    }

    // A project made in the window (New project, and Save as into a new
    // folder) is trusted with the scripts the user adds to it.
    void madeHere_data()
    {
        QTest::addColumn<bool>("saveAs");
        QTest::newRow("new project") << false;
        QTest::newRow("saved as into a new folder") << true;
    }
    void madeHere()
    {
        QFETCH(bool, saveAs);
        const QString created = f->dir->path() + QStringLiteral("/created");
        const QString copy = f->dir->path() + QStringLiteral("/copy");
        const auto fill = [](const QString& name, const QString& directory) {
            return [name, directory](QDialog* d) {
                d->findChild<QLineEdit*>(QStringLiteral("projectNameEdit"))->setText(name);
                d->findChild<QLineEdit*>(QStringLiteral("projectDirectory"))->setText(directory);
                return int(QDialog::Accepted);
            };
        };
        {
            KyTestDialogRunner runner;
            runner.answers << fill(QStringLiteral("created"), created) << fill(QStringLiteral("copy"), copy);
            f->window->onNewProject();
            QVERIFY(project());
            QCOMPARE(project()->getDirectory(), created);
            addScriptedTrigger(project(), QStringLiteral("created"));
            if (saveAs) {
                f->window->onSaveProjectAs();
                QCOMPARE(project()->getDirectory(), copy);
            }
            QCOMPARE(runner.objectNames.first(), QStringLiteral("NewProjectDialog"));
            QVERIFY(!runner.objectNames.contains(QLatin1String(TrustDialog)));
        }
        QVERIFY(f->window->closeProject());

        QCOMPARE(open(saveAs ? copy : created), QStringList());
        QVERIFY(project()->areScriptsAllowed());
        QVERIFY(activate());
        QVERIFY(QFileInfo::exists(marker(QStringLiteral("created"))));
    }

    // Opened without a window to ask in (unattended start, remote request):
    // an untrusted project's scripts stay off with one log line; a project
    // trusted before runs them.
    void unattended_data()
    {
        QTest::addColumn<bool>("trustedBefore");
        QTest::newRow("never trusted") << false;
        QTest::newRow("trusted before") << true;
    }
    void unattended()
    {
        QFETCH(bool, trustedBefore);
        const QString directory = makeForeignProject(QStringLiteral("foreign"));
        if (trustedBefore) {
            QCOMPARE(open(directory, true), QStringList{TrustDialog});
            QVERIFY(f->window->closeProject());
        }
        KyTestDialogRunner runner;
        f->window->openProjectUnattended(directory);
        QVERIFY(runner.titles.isEmpty());
        QCOMPARE(project()->areScriptsAllowed(), trustedBefore);
        QCOMPARE(offLines(), trustedBefore ? 0 : 1);
        QVERIFY(activate());
        QCOMPARE(QFileInfo::exists(marker(QStringLiteral("foreign"))), trustedBefore);
    }
};

QTEST_MAIN(TestProjectTrust)
#include "tst_projecttrust.moc"
