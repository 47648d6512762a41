/*
 * Drives the new-project and save-as dialogs through widgets looked up by object name, and checks
 * the proposed directory, the OK button and the error text. The base directory for new projects
 * travels through the setting last_new_project_directory, which init puts back before each test
 * because accepting and browsing change it. The temporary directory lives for the whole run, so a
 * folder made by one test is still there for the next, and each test needs folder names of its
 * own.
 */
#include <QtTest/QtTest>

#include "kyglobalsettings.h"
#include "kynewprojectdialog.h"
#include "kysaveasprojectdialog.h"
#include "kytestdialogprovider.h"
#include "kytestproject.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

namespace {

// findChild searches all descendants and returns null for an unknown name, so the dialog must give
// its widget exactly this object name before a test uses the result.
QLineEdit* nameEdit(QDialog* d)
{
    return d->findChild<QLineEdit*>(QStringLiteral("projectNameEdit"));
}
QLineEdit* directoryEdit(QDialog* d)
{
    return d->findChild<QLineEdit*>(QStringLiteral("projectDirectory"));
}
QPushButton* okButton(QDialog* d)
{
    return d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
}
QLabel* errorLabel(QDialog* d)
{
    return d->findChild<QLabel*>(QStringLiteral("errorMessageLabelValue"));
}
// The new-project dialog shows proposed paths with the platform's separators, so expected
// proposals pass through here. Text typed by a test is compared as it was typed.
QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

class TestKyProjectDialogs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_settingsDir;
    QTemporaryDir m_dir;
    KyReference<KyGlobalSettings> m_settings;

    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }

private slots:
    // The dialogs are not handed a settings object, yet what they store is read back from this
    // one, so it has to exist before the first dialog is built.
    void initTestCase() { m_settings = new KyGlobalSettings(m_settingsDir.path()); }
    void init()
    {
        m_settings->setString(QStringLiteral("last_new_project_directory"), m_dir.path(), false);
        m_settings->removeAllKeyMatching(QStringLiteral("none"), false);
    }

    void newProjectFollowsTheName()
    {
        KyNewProjectDialog dialog(nullptr, nullptr);
        QCOMPARE(dialog.objectName(), QStringLiteral("NewProjectDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("New project"));
        QCOMPARE(directoryEdit(&dialog)->text(), native(m_dir.path()));
        QVERIFY(!okButton(&dialog)->isEnabled());

        // The name becomes the last part of the path with its blank replaced: "my logger" under
        // the base gives my_logger. That directory does not exist yet, which is what enables OK.
        QTest::keyClicks(nameEdit(&dialog), QStringLiteral("my logger"));
        QCOMPARE(directoryEdit(&dialog)->text(), native(path(QStringLiteral("my_logger"))));
        QVERIFY(okButton(&dialog)->isEnabled());
        QVERIFY(errorLabel(&dialog)->isHidden());

        // A name beginning with a digit cannot be typed.
        nameEdit(&dialog)->clear();
        QVERIFY(!okButton(&dialog)->isEnabled());
        QCOMPARE(directoryEdit(&dialog)->text(), native(m_dir.path()));
        // keyClicks sends one key at a time: "1" is refused on the empty line, then "x" is
        // accepted as the first character.
        QTest::keyClicks(nameEdit(&dialog), QStringLiteral("1x"));
        QCOMPARE(nameEdit(&dialog)->text(), QStringLiteral("x"));
    }

    void typedDirectoryStopsOrMovesTheBase()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("elsewhere"));
        KyNewProjectDialog dialog(nullptr, nullptr);
        QTest::keyClicks(nameEdit(&dialog), QStringLiteral("a"));

        // A path that does not exist: the name no longer changes it.
        directoryEdit(&dialog)->clear();
        // The line passes through existing directories, such as the temporary one, while the path
        // is being typed. Only the finished text, which names nothing on disk, may decide what
        // happens next.
        QTest::keyClicks(directoryEdit(&dialog), path(QStringLiteral("fixed/place")));
        // Keys are added to the name already there, so it is now "ab", and the "c" typed further
        // down makes it "abc".
        QTest::keyClicks(nameEdit(&dialog), QStringLiteral("b"));
        QCOMPARE(directoryEdit(&dialog)->text(), path(QStringLiteral("fixed/place")));
        QVERIFY(okButton(&dialog)->isEnabled());

        // An existing directory becomes the base the name goes into; while
        // the line names it, it is refused with the error text.
        directoryEdit(&dialog)->clear();
        QTest::keyClicks(directoryEdit(&dialog), path(QStringLiteral("elsewhere")));
        QVERIFY(!okButton(&dialog)->isEnabled());
        QVERIFY(!errorLabel(&dialog)->isHidden());
        QCOMPARE(errorLabel(&dialog)->text(), QStringLiteral("Project directory must a non-existing directory"));
        QTest::keyClicks(nameEdit(&dialog), QStringLiteral("c"));
        QCOMPARE(directoryEdit(&dialog)->text(), native(path(QStringLiteral("elsewhere/abc"))));
        QVERIFY(okButton(&dialog)->isEnabled());
        QVERIFY(errorLabel(&dialog)->isHidden());

        // Accepting keeps the base for the next dialog.
        dialog.accept();
        // The stored value is the parent directory, not elsewhere/abc, so the next project is
        // proposed beside this one rather than inside it.
        QCOMPARE(m_settings->getString(QStringLiteral("last_new_project_directory")), path(QStringLiteral("elsewhere")));
    }

    // An existing directory disables OK in either case, but its message waits until a name is
    // present too. The previous test shows the same refusal with the text visible.
    void errorOnlyWithBothLinesFilled()
    {
        KyNewProjectDialog dialog(nullptr, nullptr);
        // The directory exists but there is no name: no error text.
        directoryEdit(&dialog)->clear();
        QTest::keyClicks(directoryEdit(&dialog), m_dir.path());
        QVERIFY(errorLabel(&dialog)->isHidden());
        QVERIFY(!okButton(&dialog)->isEnabled());
    }

    void browseSetsTheBase()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("browsed"));
        KyTestDialogProvider dialogs;
        // The queued answer takes the place of the user's choice, so it must be there before
        // onBrowseDirectory asks for a directory.
        dialogs.fileAnswers << QStringList{path(QStringLiteral("browsed"))};
        KyNewProjectDialog dialog(nullptr, nullptr);
        QTest::keyClicks(nameEdit(&dialog), QStringLiteral("p q"));
        dialog.onBrowseDirectory();
        QCOMPARE(dialogs.requests.at(0).title, QStringLiteral("Select directory"));
        // The request carries the current base, not the proposed directory with p_q at its end.
        QCOMPARE(dialogs.requests.at(0).text, m_dir.path());
        QCOMPARE(directoryEdit(&dialog)->text(), native(path(QStringLiteral("browsed/p_q"))));
        // Browsing stores the new base at once; the dialog has not been accepted here.
        QCOMPARE(m_settings->getString(QStringLiteral("last_new_project_directory")), path(QStringLiteral("browsed")));
    }

    void openAndRecentResults()
    {
        QTemporaryDir projectDir;
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("open"), projectDir.path()));
        m_settings->addToRecentProjectList(projectDir.path(), QStringLiteral("open"));
        {
            // The only recent project is the open one.
            KyNewProjectDialog dialog(project.data(), nullptr);
            QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("recentProjectListButton"))->isEnabled());
            dialog.findChild<QPushButton*>(QStringLiteral("openButton"))->click();
            // The click alone sets the result, so the dialog never has to run its own event loop.
            QCOMPARE(dialog.result(), int(KyNewProjectDialog::OpenProjectResult));
        }
        m_settings->addToRecentProjectList(path(QStringLiteral("other")), QStringLiteral("other"));
        KyNewProjectDialog dialog(project.data(), nullptr);
        auto* recent = dialog.findChild<QPushButton*>(QStringLiteral("recentProjectListButton"));
        QVERIFY(recent->isEnabled());
        QVERIFY(recent->menu());
        QCOMPARE(recent->menu()->actions().size(), 1); // the open project is left out
        recent->menu()->actions().at(0)->trigger();
        QCOMPARE(dialog.result(), int(KyNewProjectDialog::RecentProjectResult));
        QCOMPARE(dialog.getProjectDirectory(), path(QStringLiteral("other")));
    }

    void saveAsProposesAFreeDirectory()
    {
        const QString projects = path(QStringLiteral("projects"));
        QDir().mkpath(projects + QStringLiteral("/trip"));
        QDir().mkpath(projects + QStringLiteral("/trip_1"));
        // trip and trip_1 are taken, so 2 is the first free number. It is added to the name with a
        // blank and to the directory with an underscore.
        KySaveAsProjectDialog dialog(QStringLiteral("trip"), projects + QStringLiteral("/trip"), nullptr);
        QCOMPARE(dialog.objectName(), QStringLiteral("SaveAsProjectDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Save project as ..."));
        QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("openButton")));
        QCOMPARE(nameEdit(&dialog)->text(), QStringLiteral("trip 2"));
        QCOMPARE(directoryEdit(&dialog)->text(), projects + QStringLiteral("/trip_2"));
        QVERIFY(okButton(&dialog)->isEnabled());
        // Without a validator the name may hold any characters, so the directory name has to be
        // made harmless separately, as the next test shows.
        QVERIFY(!nameEdit(&dialog)->validator());
    }

    void typedNamesStayOneDirectory_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("directoryName");
        // Each of the six dots and slashes becomes one underscore, so the result is a single
        // directory name that cannot climb out of the parent.
        QTest::newRow("parent references") << "../../etc" << "______etc";
        QTest::newRow("separators") << "a/b\\c" << "a_b_c";
        QTest::newRow("blanks") << "my new copy" << "my_new_copy";
        QTest::newRow("dash kept") << "run-2" << "run-2";
    }
    void typedNamesStayOneDirectory()
    {
        QFETCH(QString, name);
        QFETCH(QString, directoryName);
        const QString projects = path(QStringLiteral("names"));
        // The "names" directory is never created, so no number is added and the directory depends
        // on the typed name alone.
        KySaveAsProjectDialog dialog(QStringLiteral("p"), projects + QStringLiteral("/p"), nullptr);
        nameEdit(&dialog)->setText(name);
        QCOMPARE(directoryEdit(&dialog)->text(), projects + QLatin1Char('/') + directoryName);
        // Only the directory is rewritten; the project keeps the name exactly as entered.
        QCOMPARE(dialog.getProjectName(), name);
    }
};

// The main function made here sets up the application object that widgets need. The moc output is
// included below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestKyProjectDialogs)
#include "tst_kyprojectdialogs.moc"
