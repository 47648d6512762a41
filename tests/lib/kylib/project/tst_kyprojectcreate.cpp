// New projects made through the new-project dialog the way a user fills it
// in, saved and opened again; and the dialog's way to an existing project.

#include <QtTest/QtTest>

#include "kyglobalsettings.h"
#include "kynewprojectdialog.h"
#include "kyproject.h"
#include "kyprojectfile.h"
#include "kyreference.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <memory>

class TestKyProjectCreate : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyGlobalSettings> m_settings;

    QString path(const QString& relative) const { return m_dir->filePath(relative); }

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_settings = KyReference<KyGlobalSettings>(new KyGlobalSettings(path(QStringLiteral("settings"))));
        m_settings->setString(QStringLiteral("last_new_project_directory"), path(QStringLiteral("projects")), false);
    }
    void cleanup()
    {
        m_settings.reset();
        m_dir.reset();
    }

    // A name typed (the directory follows it below the last base, which
    // need not exist yet) and OK clicked: the project is made there under the
    // typed name with nothing but its lock. Its first save writes the project
    // file and lists it among the recent projects; released, it opens again
    // under the same name.
    void createSaveAndReopen()
    {
        KyTestDialogProvider dialogs;
        KyTestDialogRunner runner;
        runner.answers << [](QDialog* d) {
            QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("projectNameEdit")), QStringLiteral("Bench rig"));
            d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
            return d->result();
        };
        const QString directory = path(QStringLiteral("projects/Bench_rig"));
        KyReference<KyProject> project = KyProject::createNewProject(nullptr, nullptr);
        QVERIFY(project);
        QCOMPARE(project->getDirectory(), directory);
        QCOMPARE(project->getProjectName(), QStringLiteral("Bench rig"));
        QCOMPARE(QDir(directory).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("project.lock")});
        QVERIFY(dialogs.requests.isEmpty());

        project->saveProject();
        QVERIFY(QFile::exists(KyProjectFile::filePath(directory)));
        QCOMPARE(m_settings->getRecentProjectPathList().value(0), directory);
        std::unique_ptr<QLockFile> other(KyProjectFile::tryLockProject(directory, 1));
        QVERIFY(!other);
        project.reset();
        const KyReference<KyProject> reopened = KyProject::openProject(directory, nullptr);
        QVERIFY(reopened);
        QCOMPARE(reopened->getProjectName(), QStringLiteral("Bench rig"));
    }

    // "Open" in the dialog: the chosen directory's project is opened; no
    // choice, or a directory without a project, gives none.
    void openInstead_data()
    {
        QTest::addColumn<QString>("chosen"); // relative; "-" cancels the chooser
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("error");
        QTest::newRow("project") << "saved" << true << "";
        QTest::newRow("chooser cancelled") << "-" << false << "";
        QTest::newRow("no project there") << "projects" << false << "No Pelkora project in directory: %1";
    }
    void openInstead()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, opened);
        QFETCH(QString, error);
        QVERIFY(QDir().mkpath(path(QStringLiteral("projects"))));
        {
            QVERIFY(QDir().mkpath(path(QStringLiteral("saved"))));
            KyReference<KyProject> saved(new KyProject(QStringLiteral("Saved"), path(QStringLiteral("saved"))));
            saved->saveProject();
        }
        KyTestDialogProvider dialogs;
        if (chosen != QLatin1String("-"))
            dialogs.fileAnswers << QStringList{path(chosen)};
        KyTestDialogRunner runner;
        runner.answers << [](QDialog* d) {
            d->findChild<QPushButton*>(QStringLiteral("openButton"))->click();
            return d->result();
        };

        const KyReference<KyProject> project = KyProject::createNewProject(nullptr, nullptr);
        QCOMPARE(bool(project), opened);
        QCOMPARE(dialogs.requests.first().kind, KyTestDialogProvider::Request::Files);
        if (opened) {
            QCOMPARE(project->getDirectory(), path(chosen));
            QCOMPARE(project->getProjectName(), QStringLiteral("Saved"));
        }
        if (error.isEmpty()) {
            QCOMPARE(dialogs.requests.size(), 1);
        } else {
            QCOMPARE(dialogs.requests.size(), 2);
            QCOMPARE(dialogs.requests.last().text, error.arg(path(chosen)));
        }
    }
};

QTEST_MAIN(TestKyProjectCreate)
#include "tst_kyprojectcreate.moc"
