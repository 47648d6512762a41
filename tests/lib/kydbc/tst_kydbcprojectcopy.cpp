// Database components in copies of their project: save-as and a project
// made from a session name the database file from the new directory, so a
// copy loads its own database, wherever it lies.

#include "kydbccomponentfactory.h"
#include "kyglobalsettings.h"
#include "kyproject.h"
#include "kysaedbccomponent.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"
#include "kytestprojectfixture.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QLineEdit>

namespace {

QByteArray carDBC(const char* message)
{
    return QByteArray("VERSION \"\"\n\nBU_: ECU1\n\nBO_ 256 ") + message
        + ": 8 ECU1\n SG_ Speed : 0|8@1+ (1,0) [0|255] \"km/h\" ECU1\n";
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestKyDBCProjectCopy : public KyTestProjectFixture
{
    Q_OBJECT

    QTemporaryDir m_settingsDir;
    KyReference<KyGlobalSettings> m_settings;
    QTemporaryDir* m_targets = nullptr;
    KyTestDialogProvider* m_dialogs = nullptr;
    KyTestDialogRunner* m_runner = nullptr;

    void answerDialog(const QString& directory)
    {
        m_runner->answers << [=](QDialog* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("projectNameEdit"))->setText(QStringLiteral("copy"));
            dialog->findChild<QLineEdit*>(QStringLiteral("projectDirectory"))->setText(directory);
            return int(QDialog::Accepted);
        };
    }

    quint64 addDBC(const QString& path)
    {
        KyReference<KyDBCComponent> c(KyDBCComponentFactory::instance()->createFromFile(m_project.data(), path, QString()));
        if (!c)
            return 0;
        m_project->addDBC(c.data());
        return c->getObjectID();
    }

    // The database of the project in directory, opened.
    static KyReference<KySAEDBCComponent> openedDBC(KyReference<KyProject>& opened, const QString& directory)
    {
        opened = KyProject::openProject(directory, nullptr);
        if (!opened || opened->getDBCList().size() != 1)
            return {};
        return opened->getDBCList().first().dynamicCast<KySAEDBCComponent>();
    }

private slots:
    void initTestCase()
    {
        KyTestPacketSource::descriptor();
        m_settings = new KyGlobalSettings(m_settingsDir.path());
    }
    void init()
    {
        initProject();
        m_targets = new QTemporaryDir;
        m_dialogs = new KyTestDialogProvider;
        m_runner = new KyTestDialogRunner;
    }
    void cleanup()
    {
        delete m_runner;
        delete m_dialogs;
        cleanupProject();
        delete m_targets;
    }

    // Save-as, the original deleted, the copy opened: its database is its
    // own copy of the file.
    void saveAsCopyLoadsItsOwnDatabase()
    {
        QVERIFY(recordSession());
        const QString original = m_dir->filePath(QStringLiteral("databases/Car.dbc"));
        writeFile(original, carDBC("Engine"));
        QVERIFY(addDBC(original));
        const QString directory = m_targets->filePath(QStringLiteral("deeper/copy"));
        answerDialog(directory);
        m_project->saveProjectAs(nullptr);
        QCOMPARE(m_project->getDirectory(), directory);
        cleanupProject();

        KyReference<KyProject> opened;
        const KyReference<KySAEDBCComponent> dbc = openedDBC(opened, directory);
        QVERIFY(dbc);
        QCOMPARE(dbc->getFilePath(), directory + QStringLiteral("/databases/Car.dbc"));
        QVERIFY(dbc->getMessageByName(QStringLiteral("Engine")));
    }

    // A project from a session, at another depth than the original, with the
    // database outside both: a file of the same name at the place the old
    // relative path would lead to from the new directory is not taken, nor
    // copied over the project's copy of the database.
    void projectFromSessionKeepsItsDatabaseAtAnotherDepth()
    {
        KySession* session = recordSession();
        QVERIFY(session);
        const QString database = m_targets->filePath(QStringLiteral("shared/Car.dbc"));
        writeFile(database, carDBC("Engine"));
        const quint64 id = addDBC(database);
        QVERIFY(id);
        const QString directory = m_targets->filePath(QStringLiteral("a/b/copy"));
        const QString decoy = QDir::cleanPath(directory + QLatin1Char('/') + QDir(m_dir->path()).relativeFilePath(database));
        QVERIFY(decoy != database);
        writeFile(decoy, carDBC("Decoy"));
        answerDialog(directory);
        QCOMPARE(m_project->createProjectFromSession(nullptr, session), directory);

        KyReference<KyProject> opened;
        const KyReference<KySAEDBCComponent> dbc = openedDBC(opened, directory);
        QVERIFY(dbc);
        QCOMPARE(dbc->getFilePath(), database);
        QVERIFY(dbc->getMessageByName(QStringLiteral("Engine")));
        QCOMPARE(readFile(directory + QStringLiteral("/dbc/__dbc_%1.dbc").arg(id)), carDBC("Engine"));
    }
};

QTEST_MAIN(TestKyDBCProjectCopy)
#include "tst_kydbcprojectcopy.moc"
