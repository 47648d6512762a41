/*
 * Tests a presenter that shows a QML file chosen by the user, from its making by the descriptor to
 * its saving, loading and reloading. Every test starts from a fresh project with one packet source
 * in a temporary directory, built by init() and taken down by cleanup(). Tests of the live view
 * write a small QML file, create the presenter's widget, show its window and only then read the
 * root object. Tests of stored state go through XML attributes instead and need no view. The
 * picker tests drive the file selection widget with prepared dialog answers, and share its last
 * directory with the test through the settings object.
 */
#include <QtTest/QtTest>

#include "kycanframedata.h"
#include "kyconsolewidget.h"
#include "kyexternalquickpresenter.h"
#include "kyglobalsettings.h"
#include "kypresenterfactory.h"
#include "kyselectqmlsourcewidget.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"
#include "kytestpacketsource.h"
#include "kytestpresenter.h"
#include "kytestproject.h"
#include "kywindowtestfixture.h"

#include <QtCore/QTemporaryDir>
#include <QtQml/QQmlContext>
#include <QtScript/QScriptEngine>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtXml/QDomDocument>

// The "QML Quick 2.x presenter": title, context properties, scripts' calls,
// the QML file in the project file, the descriptor and its file picker.

namespace {

// Replaces the file's whole content. A failed open ends only this helper: QVERIFY records the
// failure and returns from here, while the calling test runs on.
void writeFile(const QString& path, const QByteArray& text)
{
    // QFile::open() does not create directories, and callers pass paths such as other/gauge.qml
    // whose directory does not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// The three items named twin differ only in n, so a lookup by name shows which one it found: 1
// encloses 2, and 3 is a sibling of 1. The two bindings at the end read the context properties
// source and project, which must therefore be set when the file is loaded.
const char* kView = "import QtQuick 2.0\n"
                    "Item {\n"
                    "  objectName: 'root'\n"
                    "  Item { objectName: 'twin'; property int n: 1\n"
                    "    Item { objectName: 'twin'; property int n: 2 } }\n"
                    "  Item { objectName: 'twin'; property int n: 3 }\n"
                    "  property int sourceCount: source.length\n"
                    "  property string directory: project.projectDirectory\n"
                    "}\n";

// A source that refers to one component (the presenter it was made for).
class ReferringSource : public KyTestPacketSource
{
public:
    ReferringSource(KyProject* project, KyComponent* referred) : KyTestPacketSource(project, 8), m_referred(referred) {}
    bool hasReferenceTo(KyComponent* component) override { return component == m_referred; }

private:
    // Only compared, never dereferenced, and not kept alive by this source.
    KyComponent* m_referred;
};

// A parent presenter that counts its refreshes.
class ParentPresenter : public KyTestPresenter
{
public:
    using KyTestPresenter::KyTestPresenter;
    // Read before and after a step and compared as a difference, so refreshes made during
    // construction do not matter.
    int refreshes = 0;
    void refresh() override { ++refreshes; }
};

// Lifts setup() into the public part so that parentPresenter() can call it directly, without a
// view or a window.
class Presenter : public KyExternalQuickPresenter
{
public:
    using KyExternalQuickPresenter::KyExternalQuickPresenter;
    using KyExternalQuickPresenter::setup;
};

} // namespace

// QtTest runs init() and cleanup() around each row of a data-driven test, so rows cannot see each
// other's files, settings or presenters. A slot ending in _data fills the table for the slot of
// the same name without the ending.
class TestKyExternalQuickPresenter : public QObject
{
    Q_OBJECT

    QTemporaryDir* m_dir = nullptr;
    // One level below m_dir, which leaves room for files beside the project, such as
    // ../common/view.qml.
    QString m_projectDir;
    KyReference<KyTestProject> m_project;
    KyReference<KyTestPacketSource> m_source;
    // Kept in a directory of its own. The picker is not handed this object, yet it reads its start
    // directory from the same settings and writes the chosen one back, as picker() checks.
    KyReference<KyGlobalSettings> m_settings;
    QTemporaryDir* m_settingsDir = nullptr;

    // Builds a presenter in m_project with no parent presenter. Without a URL it has no QML file,
    // which is enough for tests of titles and compatibility.
    KyReference<Presenter> presenter(bool withSource, const QUrl& url = QUrl())
    {
        return KyReference<Presenter>(
            new Presenter(m_project.data(), withSource ? m_source.data() : nullptr, url, nullptr));
    }

    // The presenter read from an element with these attributes.
    KyReference<KyExternalQuickPresenter> loaded(KyProject* project, const QMap<QString, QString>& attributes)
    {
        // The document lives only until this function returns, so load() has to take what it needs
        // from the element during the call.
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("Presenter"));
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            element.setAttribute(it.key(), it.value());
        // Loading goes through the descriptor, as opposed to the constructor used by presenter().
        // A result of another type becomes null in the cast, which is why callers check the
        // reference first.
        KyPresenter* p = KyExternalQuickPresenterDescriptor::instance()->load(project, element);
        return KyReference<KyExternalQuickPresenter>(qobject_cast<KyExternalQuickPresenter*>(p));
    }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        m_projectDir = m_dir->filePath(QStringLiteral("project"));
        QDir().mkpath(m_projectDir);
        // The project comes before the source, whose constructor takes it, and the source is then
        // added so that the project's source list has exactly one entry.
        m_project = new KyTestProject(QStringLiteral("P"), m_projectDir);
        m_source = new KyTestPacketSource(m_project.data(), 7);
        m_project->addDataSource(m_source.data());
        m_settingsDir = new QTemporaryDir;
        m_settings = KyReference<KyGlobalSettings>(new KyGlobalSettings(m_settingsDir->path()));
    }
    // Takes things down in reverse order of dependence: the settings before the directory they
    // were given, the source before its project, and the project before the directory tree.
    // Deleting a QTemporaryDir also removes its files from disk.
    void cleanup()
    {
        m_settings.reset();
        delete m_settingsDir;
        m_source.reset();
        m_project.reset();
        delete m_dir;
    }

    void kindIsOffered()
    {
        KyPresenterDescriptor* d = KyPresenterFactory::instance()->getDescriptor(QStringLiteral("quick-presenter"));
        QVERIFY(d);
        // The factory must hand out the same descriptor object as instance(), not an equal second
        // one, since the tests use both ways to reach it.
        QCOMPARE(d, KyExternalQuickPresenterDescriptor::instance());
        QCOMPARE(KyPresenterFactory::instance()->getPresenterList().value(QStringLiteral("quick-presenter")),
                 QStringLiteral("QML Quick 2.x presenter"));
        QVERIFY(d->getAllowCreatePresenterWithoutSource());
        QVERIFY(!d->getIcon().isNull());
        // A null source is accepted here, in line with the flag checked above. The cast gives the
        // null pointer the source type for the choice of overload.
        KyReference<KyPresenter> p(d->create(m_project.data(), static_cast<KySource*>(nullptr)));
        QVERIFY(qobject_cast<KyExternalQuickPresenter*>(p.data()));
        QCOMPARE(p->getDescriptor(), d);
    }

    void title_data()
    {
        QTest::addColumn<bool>("withSource");
        QTest::addColumn<QString>("nickName");
        QTest::addColumn<int>("displayIndex");
        QTest::addColumn<QString>("title");
        // The index counts from 0 but is shown from 1, so 0 gives #1 and 2 gives #3, while -1
        // drops the number. A nickname replaces "QML component" together with its number, but the
        // source's name is still appended.
        QTest::newRow("no source") << false << QString() << 0 << "QML component #1";
        QTest::newRow("no index") << false << QString() << -1 << "QML component";
        QTest::newRow("source") << true << QString() << 2 << "QML component #3 - Test packets";
        QTest::newRow("nickname") << true << "Dash" << 0 << "Dash - Test packets";
    }
    void title()
    {
        QFETCH(bool, withSource);
        QFETCH(QString, nickName);
        QFETCH(int, displayIndex);
        QFETCH(QString, title);
        // No view is created: the title has to follow from nickname, index and source alone.
        KyReference<Presenter> p = presenter(withSource);
        p->setNickName(nickName);
        p->setDisplayIndex(displayIndex);
        QCOMPARE(p->getObjectText(), title);
    }

    // "project" and "source" always, "main_source" only with a source.
    void contextProperties_data()
    {
        QTest::addColumn<bool>("withSource");
        QTest::newRow("without source") << false;
        QTest::newRow("with source") << true;
    }
    void contextProperties()
    {
        QFETCH(bool, withSource);
        const QString path = m_dir->filePath(QStringLiteral("view.qml"));
        writeFile(path, kView);
        KyReference<Presenter> p = presenter(withSource, QUrl::fromLocalFile(path));
        // The widget must exist before the window is shown, and the root object is read only after
        // both. Being declared after the presenter, the view is also destroyed before the
        // presenter reference is released.
        QScopedPointer<QObject> view(p->createPresenterWidget());
        QVERIFY(p->showPresenterWindow(nullptr));
        QObject* root = p->rootObject();
        QVERIFY(root);
        // The count is 1 in both rows because source is the project's list of sources, not the
        // presenter's own source, which is null in the first row.
        QCOMPARE(root->property("sourceCount").toInt(), 1);
        QCOMPARE(root->property("directory").toString(), m_projectDir);
        // An unset context property reads as an invalid QVariant, so validity alone tells whether
        // main_source was set.
        QCOMPARE(p->rootContext()->contextProperty(QStringLiteral("main_source")).isValid(), withSource);
        if (withSource)
            QCOMPARE(p->rootContext()->contextProperty(QStringLiteral("main_source")).value<QObject*>(),
                     m_source->getQMLProxy());
    }

    // Scripts of the project call setContextProperty, contextProperty and
    // findObject: harmless before the view exists, live after.
    void scriptCalls()
    {
        const QString path = m_dir->filePath(QStringLiteral("view.qml"));
        writeFile(path, kView);
        KyReference<Presenter> p = presenter(false, QUrl::fromLocalFile(path));
        QScriptEngine engine;
        // From here on the scripts reach the presenter only through the object registered as view,
        // so the checks cover what that object exposes and not the C++ interface.
        engine.globalObject().setProperty(QStringLiteral("view"), p->registerToScriptEngine(&engine));
        auto run = [&engine](const char* code) { return engine.evaluate(QLatin1String(code)); };

        run("view.setContextProperty('speed', 42)");
        QVERIFY(!engine.hasUncaughtException());
        // Before there is a view, either an invalid or an undefined script value counts as "no
        // such property".
        QVERIFY(!run("view.contextProperty('speed')").isValid() || run("view.contextProperty('speed')").isUndefined());
        QVERIFY(run("view.findObject('twin')").isNull());

        QScopedPointer<QObject> widget(p->createPresenterWidget());
        QVERIFY(p->showPresenterWindow(nullptr));
        QVERIFY(p->rootObject());
        // The value set before the view existed was dropped, not stored for later, so a script has
        // to set it again once the view is there.
        QVERIFY(!p->rootContext()->contextProperty(QStringLiteral("speed")).isValid());
        run("view.setContextProperty('speed', 42)");
        QCOMPARE(p->rootContext()->contextProperty(QStringLiteral("speed")).toInt(), 42);
        QCOMPARE(run("view.contextProperty('speed')").toInt32(), 42);
        // The first of three items named alike, depth first.
        QCOMPARE(run("view.findObject('twin').n").toInt32(), 1);
        QVERIFY(run("view.findObject('nothing')").isNull());
        // The item comes back with its QML properties, but its deleteLater slot is hidden, so a
        // script cannot delete an item of the view this way.
        QVERIFY(run("view.findObject('twin').deleteLater").isUndefined());

        QStringList log;
        // Connected only now, so the list holds just what the reload logs. The later comparison is
        // with the whole list, hence any further message would fail it.
        connect(p.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        // Writing the property from C++ replaces its binding, so 99 marks the old root object.
        // Finding 1 again after the reload proves that the file was loaded anew and the binding
        // evaluated again.
        p->rootObject()->setProperty("sourceCount", 99);
        QList<QAction*> actions = p->actions(nullptr);
        // Reload has to stay the last action, since the test triggers it by position.
        QCOMPARE(actions.last()->text(), QStringLiteral("Reload"));
        actions.last()->trigger();
        QCOMPARE(log, QStringList{QStringLiteral("(%1) Reloading view.qml ...").arg(p->getObjectText())});
        QVERIFY(p->rootObject());
        QCOMPARE(p->rootObject()->property("sourceCount").toInt(), 1);
    }

    // The QML file is kept relative to the project directory and found again
    // at the project's new place; parent steps are resolved.
    void qmlSourceInProjectFile_data()
    {
        QTest::addColumn<QString>("file");  // below the temporary directory
        QTest::addColumn<QString>("saved"); // "qml_source"
        // The project directory is project below the temporary directory, so project/ui/view.qml
        // is saved as ui/view.qml, and common/view.qml, which lies outside it, needs a step up.
        QTest::newRow("sub-directory") << "project/ui/view.qml" << "ui/view.qml";
        QTest::newRow("beside the project") << "common/view.qml" << "../common/view.qml";
        QTest::newRow("project directory") << "project/view.qml" << "view.qml";
    }
    void qmlSourceInProjectFile()
    {
        QFETCH(QString, file);
        QFETCH(QString, saved);
        const QString path = m_dir->filePath(file);
        writeFile(path, kView);
        KyReference<Presenter> p = presenter(false, QUrl::fromLocalFile(path));
        // A value other than 0, because 0 is also what a missing attribute loads as and would hide
        // a mode that was not saved.
        p->setComponentModeValue(1);
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("Presenter"));
        p->save(document, element);
        QCOMPARE(element.attribute(QStringLiteral("qml_source")), saved);
        QCOMPARE(element.attribute(QStringLiteral("component_mode")), QStringLiteral("1"));

        // The whole tree moves: the project now lies in moved/project.
        QTemporaryDir moved;
        // After the rename nothing is left at the old path, so a presenter that had stored an
        // absolute path would fail the existence check below.
        QVERIFY(QDir().rename(m_dir->path(), moved.filePath(QStringLiteral("t"))));
        const QString movedRoot = moved.filePath(QStringLiteral("t"));
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("Q"), movedRoot + QStringLiteral("/project")));
        QMap<QString, QString> attributes;
        for (const QString& name : {QStringLiteral("qml_source"), QStringLiteral("component_mode")})
            attributes.insert(name, element.attribute(name));
        KyReference<KyExternalQuickPresenter> back = loaded(project.data(), attributes);
        QVERIFY(back);
        // With the second row, movedRoot/project joined with ../common/view.qml must come back as
        // movedRoot/common/view.qml, with no parent step left in it.
        QCOMPARE(back->getQMLSourceFile(), QDir::cleanPath(movedRoot + QLatin1Char('/') + file));
        QVERIFY(QFileInfo::exists(back->getQMLSourceFile()));
        QCOMPARE(back->getComponentModeValue(), 1);
        // Puts the tree back where m_dir expects it, so that cleanup() finds and removes it there.
        QVERIFY(QDir().rename(movedRoot, m_dir->path()));
    }

    void loadedURL_data()
    {
        QTest::addColumn<QString>("projectDir"); // %1: the temporary directory
        QTest::addColumn<QString>("qmlSource");
        QTest::addColumn<QString>("componentMode"); // "-": attribute missing
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("mode");
        // A project path starting with ":/" lies in the Qt resources and gives a qrc URL instead
        // of a file URL.
        QTest::newRow("resource project") << ":/demo" << "ui/view.qml" << "1" << "qrc:/demo/ui/view.qml" << 1;
        // With an empty file name a resource project still yields its directory as URL, whereas
        // the next row, a project on disk, yields an empty URL.
        QTest::newRow("resource project, no file") << ":/demo" << "" << "-" << "qrc:/demo/" << 0;
        QTest::newRow("no file") << "%1/p" << "" << "-" << "" << 0;
        // From p, the path enters a, goes back to p and then up to the temporary directory, which
        // leaves q/v.qml beside p.
        QTest::newRow("parent steps cleaned") << "%1/p" << "./a/../../q/v.qml" << "0" << "file://%1/q/v.qml" << 0;
    }
    void loadedURL()
    {
        QFETCH(QString, projectDir);
        QFETCH(QString, qmlSource);
        QFETCH(QString, componentMode);
        QFETCH(QString, url);
        QFETCH(int, mode);
        projectDir.replace(QLatin1String("%1"), m_dir->path());
        url.replace(QLatin1String("%1"), m_dir->path());
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("R"), projectDir));
        QMap<QString, QString> attributes{{QStringLiteral("qml_source"), qmlSource}};
        // Leaves the attribute out altogether for "-", which must load as mode 0. The qml_source
        // attribute, in contrast, is present in each row, if need be empty.
        if (componentMode != QLatin1String("-"))
            attributes.insert(QStringLiteral("component_mode"), componentMode);
        KyReference<KyExternalQuickPresenter> p = loaded(project.data(), attributes);
        QVERIFY(p);
        QCOMPARE(p->getQMLSource().toString(), url);
        QCOMPARE(p->getComponentModeValue(), mode);
    }

    // A presenter made by another presenter shows only sources that refer to
    // that parent, and refreshes the parent when it sets itself up.
    void parentPresenter()
    {
        KyReference<ParentPresenter> parent(new ParentPresenter(m_project.data(), nullptr, true));
        KyReference<ReferringSource> referring(new ReferringSource(m_project.data(), parent.data()));
        KyExternalQuickPresenterDescriptor* d = KyExternalQuickPresenterDescriptor::instance();
        KyReference<Presenter> child(new Presenter(m_project.data(), nullptr, QUrl(), parent.data()));
        KyReference<Presenter> alone = presenter(false);
        // The child accepts the source that refers to its parent and refuses both m_source, which
        // does not, and a null source. Without a parent, or without any presenter at all, m_source
        // is accepted.
        QVERIFY(d->isSourceCompatible(referring.data(), child.data()));
        QVERIFY(!d->isSourceCompatible(m_source.data(), child.data()));
        QVERIFY(!d->isSourceCompatible(nullptr, child.data()));
        QVERIFY(d->isSourceCompatible(m_source.data(), alone.data()));
        QVERIFY(d->isSourceCompatible(m_source.data(), nullptr));

        // Taken after the child was constructed, so only the refresh caused by setup() is counted,
        // and it must be exactly one.
        const int before = parent->refreshes;
        child->setup();
        QCOMPARE(parent->refreshes, before + 1);
    }

    // A presenter made from the Presentation menu: its QML error shows once
    // in the console (through the project's log only).
    void menuPresenterLogsOnce()
    {
        // Brings its own window and project, because the console under test belongs to the window.
        // The members made by init() serve here only for the place of the QML file.
        KyWindowTestFixture f;
        f.window->openProject(f.makeProject(QStringLiteral("p")));
        QVERIFY(f.project());
        f.project()->setScriptsAllowed(true);
        const QString bad = f.dir->filePath(QStringLiteral("bad.qml"));
        // The missing value after "width:" is a syntax error on the second line, which is why the
        // console is searched for bad.qml:2.
        writeFile(bad, "import QtQuick 2.0\nItem { width: }\n");
        KyTestDialogRunner runner;
        // Stands in for the user: it types the path into the picker inside the dialog and accepts.
        // It has to be queued before onAddNewPresenter(), which opens the dialog and waits for its
        // result.
        runner.answers << [bad](QDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("qmlSourceFileEdit"))->setText(bad);
            return int(QDialog::Accepted);
        };
        QVERIFY(f.window->onAddNewPresenter(QStringLiteral("quick-presenter")));
        // Lets messages still waiting in the event queue reach the console before its text is
        // read.
        QCoreApplication::processEvents();
        const QStringList lines = f.window->getConsole()->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.filter(QStringLiteral("bad.qml:2")).size(), 1);
    }

    // The picker: form, start directory, the browse dialog and the setting.
    void picker_data()
    {
        QTest::addColumn<bool>("settingSet");
        QTest::newRow("setting empty: project directory") << false;
        QTest::newRow("setting set") << true;
    }
    void picker()
    {
        QFETCH(bool, settingSet);
        const QString qmlDir = m_dir->filePath(QStringLiteral("qml"));
        QDir().mkpath(qmlDir);
        if (settingSet)
            m_settings->setString(QStringLiteral("QMLSourceDirectory"), qmlDir, false);
        // The stored directory wins. Without one the picker falls back to the project directory.
        const QString start = settingSet ? qmlDir : m_projectDir;

        QScopedPointer<QWidget> w(KyExternalQuickPresenterDescriptor::instance()->createPresenterPropertyWidget(
            m_project.data()));
        auto* picker = qobject_cast<KySelectQMLSourceWidget*>(w.data());
        QVERIFY(picker);
        QCOMPARE(picker->objectName(), QStringLiteral("SelectQMLSource"));
        QCOMPARE(picker->minimumWidth(), 350);
        auto* label = picker->findChild<QLabel*>(QStringLiteral("label"));
        auto* edit = picker->findChild<QLineEdit*>(QStringLiteral("qmlSourceFileEdit"));
        auto* button = picker->findChild<QPushButton*>(QStringLiteral("browseQMLSourceButton"));
        QVERIFY(label && edit && button);
        QCOMPARE(label->text(), QStringLiteral("Select QML source:"));
        QCOMPARE(label->buddy(), edit);
        QCOMPARE(button->text(), QStringLiteral("&Browse ..."));
        auto* grid = qobject_cast<QGridLayout*>(picker->layout());
        QVERIFY(grid);
        QCOMPARE(grid->objectName(), QStringLiteral("gridLayout"));
        // Grid positions count from 0, so the button sits in the second row and second column.
        QCOMPARE(grid->itemAtPosition(1, 1)->widget(), button);
        QCOMPARE(edit->text(), start);

        // Has to exist before the first click, as it records each file dialog request and answers
        // it. With no answer queued, a request ends as if cancelled.
        KyTestDialogProvider dialogs;
        // Cancelled: nothing changes.
        button->click();
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests.at(0).title, QStringLiteral("Select QML source"));
        QCOMPARE(dialogs.requests.at(0).text, start);
        QCOMPARE(dialogs.requests.at(0).filter, QStringLiteral("QML sources (*.qml)"));
        QCOMPARE(edit->text(), start);

        const QString chosen = m_dir->filePath(QStringLiteral("other/gauge.qml"));
        writeFile(chosen, kView);
        dialogs.fileAnswers << QStringList{chosen};
        button->click();
        QCOMPARE(edit->text(), chosen);
        // Only the directory of the chosen file is stored, not the file itself. The conversion
        // makes the comparison independent of the platform's path separator.
        QCOMPARE(QDir::fromNativeSeparators(m_settings->getString(QStringLiteral("QMLSourceDirectory"))),
                 m_dir->filePath(QStringLiteral("other")));
        // The next browse starts beside the chosen file.
        button->click();
        // Index 2 is the third request, after the cancelled one and the one that chose gauge.qml.
        QCOMPARE(dialogs.requests.at(2).text, m_dir->filePath(QStringLiteral("other")));
    }

    // The picker's text becomes the new presenter's file only when it names
    // an existing file.
    void pickerToPresenter_data()
    {
        QTest::addColumn<QString>("text"); // %1: the temporary directory
        QTest::addColumn<bool>("taken");
        // The spaces around the path are deliberate: they must be trimmed before the file is
        // looked up.
        QTest::newRow("file") << " %1/view.qml " << true;
        // A directory exists but is no file. This is also what the picker holds when the user
        // leaves its initial text untouched.
        QTest::newRow("directory") << "%1" << false;
        QTest::newRow("missing file") << "%1/none.qml" << false;
        QTest::newRow("empty") << "" << false;
    }
    void pickerToPresenter()
    {
        QFETCH(QString, text);
        QFETCH(bool, taken);
        writeFile(m_dir->filePath(QStringLiteral("view.qml")), kView);
        KyExternalQuickPresenterDescriptor* d = KyExternalQuickPresenterDescriptor::instance();
        QScopedPointer<QWidget> w(d->createPresenterPropertyWidget(m_project.data()));
        w->findChild<QLineEdit*>(QStringLiteral("qmlSourceFileEdit"))->setText(text.arg(m_dir->path()));
        // The presenter is created first without a file, and the picker's text is applied in a
        // second step. A refused text therefore leaves an empty file name, not a failed creation.
        KyReference<KyPresenter> p(d->createPresenter(m_project.data(), nullptr));
        d->parsePresenterPropertyWidget(p.data(), w.data());
        const QString file = qobject_cast<KyExternalQuickPresenter*>(p.data())->getQMLSourceFile();
        QCOMPARE(file, taken ? m_dir->filePath(QStringLiteral("view.qml")) : QString());
    }
};

// The class is declared in a .cpp file, so its generated moc code has to be included here, after
// the class definition.
QTEST_MAIN(TestKyExternalQuickPresenter)
#include "tst_kyexternalquickpresenter.moc"
