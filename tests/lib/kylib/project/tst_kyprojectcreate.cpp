// A new project in a directory the user names: created, locked, saved and
// remembered; refused for an existing directory; nothing on cancel.

#include <QtTest/QtTest>

#include "kyglobalsettings.h"
#include "kyproject.h"
#include "kyprojectfile.h"
#include "kyreference.h"
#include "kytestdialogprovider.h"

#include <QtCore/QLockFile>
#include <QtCore/QTemporaryDir>

#include <memory>

class TestKyProjectCreate : public QObject
{
    Q_OBJECT

private slots:
    void create_data()
    {
        QTest::addColumn<QString>("answer"); // relative to the temporary directory; "-" cancels
        QTest::addColumn<bool>("created");
        QTest::addColumn<QString>("error");
        QTest::newRow("new directory") << "projects/alpha" << true << "";
        QTest::newRow("cancelled") << "-" << false << "";
        QTest::newRow("existing directory") << "taken" << false << "Directory '%1' already exist on the system. "
                                                                   "New project requires an empty directory";
    }
    void create()
    {
        QFETCH(QString, answer);
        QFETCH(bool, created);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken")));
        KyReference<KyGlobalSettings> settings(new KyGlobalSettings(dir.filePath(QStringLiteral("settings"))));
        KyTestDialogProvider dialogs;
        const QString target = dir.filePath(answer);
        if (answer != QLatin1String("-"))
            dialogs.fileAnswers << QStringList{target};

        KyReference<KyProject> project = KyProject::createNewProject(nullptr, nullptr);
        QCOMPARE(bool(project), created);
        QCOMPARE(dialogs.requests.first().kind, KyTestDialogProvider::Request::Files);
        if (!error.isEmpty()) {
            QCOMPARE(dialogs.requests.size(), 2);
            QCOMPARE(dialogs.requests.last().text, error.arg(target));
        } else {
            QCOMPARE(dialogs.requests.size(), 1);
        }
        if (!created)
            return;

        QCOMPARE(project->getDirectory(), target);
        QCOMPARE(project->getProjectName(), QStringLiteral("alpha"));
        QVERIFY(QFile::exists(KyProjectFile::filePath(target)));
        QCOMPARE(settings->getRecentProjectPathList().value(0), target);
        QCOMPARE(settings->getString(QStringLiteral("last_new_project_directory")), dir.filePath(QStringLiteral("projects")));
        // Locked while the project lives; opens again once it is gone.
        std::unique_ptr<QLockFile> other(KyProjectFile::tryLockProject(target, 1));
        QVERIFY(!other);
        project.reset();
        QVERIFY(KyProject::openProject(target, nullptr));
    }
};

QTEST_MAIN(TestKyProjectCreate)
#include "tst_kyprojectcreate.moc"
