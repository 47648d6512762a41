// Start-up of the main program, run as a child process (offscreen, a
// temporary settings folder through XDG_DATA_HOME, scripted dialogs), and the
// pieces of start-up that work in-process (message lines, theme).

#include "kydialogprovider.h"
#include "kyglobalsettings.h"
#include "kyproject.h"
#include "kyprojectfile.h"
#include "kyscriptletcomponent.h"
#include "kystartup.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLockFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>

#include <memory>

namespace {

struct ChildRun
{
    int exitCode = -1;
    bool finished = false;
    QJsonObject report;
    QString standardError;
};

} // namespace

class TestPelkoraStartup : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir* m_home = nullptr;
    // Further environment of the next child runs.
    QHash<QString, QString> m_childEnvironment;

    QString settingsDirectory() const { return m_home->path() + QStringLiteral("/Drevant/Pelkora/"); }
    QString settingsFile() const { return settingsDirectory() + QStringLiteral("Pelkora.global"); }

    // Writes switches and strings into the child's settings file.
    void presetSettings(const QHash<QString, bool>& switches, const QHash<QString, QString>& strings = {})
    {
        KyReference<KyGlobalSettings> settings(new KyGlobalSettings(settingsDirectory()));
        for (auto it = switches.begin(); it != switches.end(); ++it)
            settings->setSwitch(it.key(), it.value(), false);
        for (auto it = strings.begin(); it != strings.end(); ++it)
            settings->setString(it.key(), it.value(), false);
        QVERIFY(settings->save());
    }

    bool storedSwitch(const QString& key) const
    {
        KyReference<KyGlobalSettings> settings(new KyGlobalSettings(settingsDirectory()));
        settings->load();
        return settings->getSwitch(key);
    }

    // A saved project in a new directory; the returned project holds its lock
    // until released. Its save lists it among the recent projects of a
    // settings object of its own, not the child's.
    KyReference<KyProject> makeProject(const QString& name)
    {
        KyReference<KyGlobalSettings> settings(new KyGlobalSettings(m_home->path() + QStringLiteral("/tester")));
        const QString directory = m_home->path() + QLatin1Char('/') + name;
        if (!QDir().mkpath(directory))
            return {};
        KyReference<KyProject> project(new KyProject(name, directory));
        project->saveProject();
        std::unique_ptr<QLockFile> lock(KyProjectFile::tryLockProject(directory, 1));
        if (!lock || !QFile::exists(KyProjectFile::filePath(directory)))
            return {};
        project->setProjectLock(lock.release());
        return project;
    }

    ChildRun runChild(const QStringList& arguments, const QString& liability = QStringLiteral("ok"),
                      const QString& newProject = QString(), bool keepSplash = false, bool closeWindow = false)
    {
        ChildRun run;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KY_CHILD_REPORT"), m_home->path() + QStringLiteral("/report.json"));
        env.insert(QStringLiteral("KY_CHILD_LIABILITY"), liability);
        env.insert(QStringLiteral("KY_CHILD_NEW_PROJECT"), newProject);
        if (keepSplash)
            env.insert(QStringLiteral("KY_CHILD_KEEP_SPLASH"), QStringLiteral("1"));
        if (closeWindow)
            env.insert(QStringLiteral("KY_CHILD_CLOSE_WINDOW"), QStringLiteral("1"));
        for (auto it = m_childEnvironment.constBegin(); it != m_childEnvironment.constEnd(); ++it)
            env.insert(it.key(), it.value());
        QFile::remove(m_home->path() + QStringLiteral("/report.json"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ky_pelkora_child"), arguments);
        run.finished = child.waitForFinished(60000);
        run.exitCode = child.exitCode();
        run.standardError = QString::fromLocal8Bit(child.readAllStandardError());
        QFile file(m_home->path() + QStringLiteral("/report.json"));
        if (file.open(QIODevice::ReadOnly))
            run.report = QJsonDocument::fromJson(file.readAll()).object();
        return run;
    }

    static QStringList requestTitles(const ChildRun& run)
    {
        QStringList titles;
        for (const QJsonValue& v : run.report.value(QStringLiteral("requests")).toArray())
            titles << v.toObject().value(QStringLiteral("title")).toString() + QLatin1Char('|')
                          + v.toObject().value(QStringLiteral("text")).toString();
        return titles;
    }

private slots:
    void init()
    {
        m_home = new QTemporaryDir;
        QVERIFY(m_home->isValid());
        m_childEnvironment.clear();
    }
    void cleanup()
    {
        delete m_home;
        m_home = nullptr;
    }

    // No project on the command line (with or without -s): liability dialog,
    // then the new-project dialog, whose name and new directory make the
    // project; the window shows maximised with "fusion".
    void newProjectFlow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no arguments") << QStringList();
        QTest::newRow("-s alone is ignored") << QStringList{QStringLiteral("-s")};
    }
    void newProjectFlow()
    {
        QFETCH(QStringList, arguments);
        const QString created = m_home->path() + QStringLiteral("/created");
        const ChildRun run = runChild(arguments, QStringLiteral("ok"), created);
        QVERIFY2(run.finished, qPrintable(run.standardError));
        QCOMPARE(run.exitCode, 0);
        const QJsonObject& r = run.report;
        QCOMPARE(r.value(QStringLiteral("dialogs")).toArray().toVariantList(),
                 (QVariantList{QStringLiteral("Exclusion of liability"), QStringLiteral("New project")}));
        QCOMPARE(r.value(QStringLiteral("project")).toString(), created);
        QCOMPARE(r.value(QStringLiteral("projectName")).toString(), QStringLiteral("created"));
        QVERIFY(QFileInfo(created).isDir());
        QCOMPARE(r.value(QStringLiteral("recordWhenArmed")).toBool(), false);
        QCOMPARE(r.value(QStringLiteral("automaticActivation")).toBool(), false);
        QCOMPARE(r.value(QStringLiteral("maximized")).toBool(), true);
        QCOMPARE(r.value(QStringLiteral("splashShown")).toBool(), true);
        QCOMPARE(r.value(QStringLiteral("menuBarEnabledDuringSplash")).toBool(), false);
        QCOMPARE(r.value(QStringLiteral("menuBarEnabled")).toBool(), true);
        QCOMPARE(r.value(QStringLiteral("sourceMenuEnabled")).toBool(), true);
        QCOMPARE(r.value(QStringLiteral("style")).toString(), QStringLiteral("fusion"));
        QCOMPARE(r.value(QStringLiteral("windowTitle")).toString(), QStringLiteral("Pelkora 6.0"));
        QVERIFY(r.value(QStringLiteral("console")).toString().startsWith(QStringLiteral("Pelkora 6.0 Started. Build: 28 - ")));
        QCOMPARE(r.value(QStringLiteral("fixedFamily")).toString().toLower(), QStringLiteral("dejavu sans mono"));
        QVERIFY(QFileInfo(settingsDirectory() + QStringLiteral("crashdumps")).isDir());
    }

    // The start-up project: from the command line (-s asks for a record once
    // armed; activation with automatic retry in any case), or the most recent
    // one when "openLastProjectOnStartup" is on (activated, and recording,
    // only when their switches say so). No new-project flow.
    void startupProject_data()
    {
        QTest::addColumn<bool>("onCommandLine");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<bool>("recordWhenArmed");
        QTest::addColumn<bool>("automaticActivation");
        QTest::newRow("folder with -s") << true << QStringList{"-s"} << QStringList() << true << true;
        QTest::newRow("folder alone") << true << QStringList() << QStringList() << false << true;
        QTest::newRow("last project, activate and record")
            << false << QStringList()
            << QStringList{"openLastProjectOnStartup", "activateProjectOnStartup", "startRecordOnStartup"} << true
            << true;
        QTest::newRow("last project only") << false << QStringList() << QStringList{"openLastProjectOnStartup"}
                                           << false << false;
    }
    void startupProject()
    {
        QFETCH(bool, onCommandLine);
        QFETCH(QStringList, options);
        QFETCH(QStringList, switches);
        QFETCH(bool, recordWhenArmed);
        QFETCH(bool, automaticActivation);
        const QString directory = makeProject(QStringLiteral("given"))->getDirectory();
        QHash<QString, bool> preset{{QStringLiteral("doNotShowThisMessageAgain"), true},
                                    {QStringLiteral("doNotStartApplicationWinodwInMaximizedMode"), true}};
        for (const QString& key : switches)
            preset.insert(key, true);
        presetSettings(preset);
        if (!onCommandLine) {
            KyReference<KyGlobalSettings> settings(new KyGlobalSettings(settingsDirectory()));
            settings->load();
            settings->addToRecentProjectList(directory, QStringLiteral("given"));
        }
        const ChildRun run = runChild(onCommandLine ? QStringList{directory} + options : options);
        QVERIFY2(run.finished, qPrintable(run.standardError));
        QCOMPARE(run.exitCode, 0);
        const QJsonObject& r = run.report;
        QCOMPARE(r.value(QStringLiteral("liabilityShown")).toBool(), false);
        QCOMPARE(r.value(QStringLiteral("project")).toString(), directory);
        QCOMPARE(r.value(QStringLiteral("recordWhenArmed")).toBool(), recordWhenArmed);
        QCOMPARE(r.value(QStringLiteral("automaticActivation")).toBool(), automaticActivation);
        QCOMPARE(r.value(QStringLiteral("maximized")).toBool(), false);
        QVERIFY(requestTitles(run).isEmpty());
        QCOMPARE(r.value(QStringLiteral("dialogs")).toArray().size(), 0);
    }

    // A project on the command line whose scripts never ran here: a start
    // with -s (nobody may watch) asks nothing and leaves them off with one
    // line in the console; the folder alone asks, and "Run its scripts" is
    // remembered, so the next start asks no more.
    void untrustedScripts_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("-s") << QStringList{"-s"} << "run" << false << false;
        QTest::newRow("folder, scripts off") << QStringList() << "off" << true << false;
        QTest::newRow("folder, run") << QStringList() << "run" << true << true;
    }
    void untrustedScripts()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, answer);
        QFETCH(bool, asked);
        QFETCH(bool, allowed);
        KyReference<KyProject> project = makeProject(QStringLiteral("scripted"));
        QVERIFY(project);
        const QString directory = project->getDirectory();
        const QString script = directory + QStringLiteral("/hello.js");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("project.log('hello');");
        file.close();
        project->addScriptlet(KyScriptletComponent::create(project.data(), script).data());
        QVERIFY(project->saveProject());
        project.reset();
        presetSettings({{QStringLiteral("doNotShowThisMessageAgain"), true}});
        m_childEnvironment.insert(QStringLiteral("KY_CHILD_TRUST"), answer);

        const QStringList trustDialog{QStringLiteral("Run the project's scripts?")};
        const QString offLine = QStringLiteral("Scripts of this project are off");
        ChildRun run = runChild(QStringList{directory} + options);
        QVERIFY2(run.finished, qPrintable(run.standardError));
        QCOMPARE(run.report.value(QStringLiteral("project")).toString(), directory);
        QCOMPARE(run.report.value(QStringLiteral("dialogs")).toVariant().toStringList(),
                 asked ? trustDialog : QStringList());
        QCOMPARE(run.report.value(QStringLiteral("scriptsAllowed")).toBool(), allowed);
        QCOMPARE(run.report.value(QStringLiteral("console")).toString().count(offLine), allowed ? 0 : 1);

        // The next start, asked or not, finds the decision where one was kept.
        m_childEnvironment.insert(QStringLiteral("KY_CHILD_TRUST"), QStringLiteral("off"));
        run = runChild(QStringList{directory});
        QVERIFY2(run.finished, qPrintable(run.standardError));
        QCOMPARE(run.report.value(QStringLiteral("dialogs")).toVariant().toStringList(),
                 allowed ? QStringList() : trustDialog);
        QCOMPARE(run.report.value(QStringLiteral("scriptsAllowed")).toBool(), allowed);
    }

    // Nobody clicks the splash screen: it is gone by itself once start-up
    // goes on, before the event loop runs.
    void splashGoesByItself()
    {
        const QString directory = makeProject(QStringLiteral("given"))->getDirectory();
        presetSettings({{QStringLiteral("doNotShowThisMessageAgain"), true}});
        const ChildRun run = runChild({directory}, QStringLiteral("ok"), QString(), true);
        QVERIFY2(run.finished, qPrintable(run.standardError));
        QCOMPARE(run.report.value(QStringLiteral("splashShown")).toBool(), true);
        QCOMPARE(run.report.value(QStringLiteral("project")).toString(), directory);
        QCOMPARE(run.report.value(QStringLiteral("splashVisibleAfterStartup")).toBool(), false);
    }

    // The window closed while the splash screen shows: start-up ends there
    // with exit code 0; the project of the command line is not opened.
    void closedDuringSplash()
    {
        const QString directory = makeProject(QStringLiteral("given"))->getDirectory();
        presetSettings({{QStringLiteral("doNotShowThisMessageAgain"), true}, {QStringLiteral("doNotaskToQuit"), true}});
        const ChildRun run = runChild({directory, QStringLiteral("-s")}, QStringLiteral("ok"), QString(), true, true);
        QVERIFY2(run.finished, qPrintable(run.standardError));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.report.value(QStringLiteral("windowClosed")).toBool(), true);
        QVERIFY2(!run.report.contains(QStringLiteral("project")), "start-up went on after the window closed");
    }

    // A project locked by another live process: error box, then the
    // new-project dialog (cancelled here): no project, activation flag set.
    void lockedProject()
    {
        presetSettings({{QStringLiteral("doNotShowThisMessageAgain"), true}});
        const KyReference<KyProject> holder = makeProject(QStringLiteral("locked"));
        QVERIFY(holder);
        const ChildRun run = runChild({holder->getDirectory()});
        QVERIFY2(run.finished, qPrintable(run.standardError));
        QCOMPARE(run.exitCode, 0);
        const QStringList requests = requestTitles(run);
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests.at(0).startsWith(QStringLiteral("Error|Failed to lock 'project.lock'")));
        QCOMPARE(run.report.value(QStringLiteral("dialogs")).toArray().toVariantList(),
                 QVariantList{QStringLiteral("New project")});
        QCOMPARE(run.report.value(QStringLiteral("project")).toString(), QString());
        QCOMPARE(run.report.value(QStringLiteral("automaticActivation")).toBool(), true);
        QCOMPARE(run.report.value(QStringLiteral("recordWhenArmed")).toBool(), false);
    }

    // UITheme: the two style sheets by exact name, "fusion" for anything else.
    void theme_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("dark") << "Ydark" << ":/darkstyle/dark/style.qss";
        QTest::newRow("light") << "Ylight" << ":/darkstyle/light/style.qss";
        QTest::newRow("case differs") << "ydark" << "";
        QTest::newRow("empty") << "" << "";
    }
    void theme()
    {
        QFETCH(QString, theme);
        QFETCH(QString, sheet);
        applyUITheme(theme);
        if (sheet.isEmpty()) {
            QCOMPARE(qApp->styleSheet(), QString());
            QCOMPARE(qApp->style()->objectName(), QStringLiteral("fusion"));
        } else {
            QFile file(sheet);
            QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
            QCOMPARE(qApp->styleSheet(), QString::fromUtf8(file.readAll()));
        }
        applyUITheme(QString());
    }

    // The theme as start-up applies it from the settings file.
    void themeFromSettings()
    {
        presetSettings({{QStringLiteral("doNotShowThisMessageAgain"), true}},
                       {{QStringLiteral("UITheme"), QStringLiteral("Ydark")}});
        const ChildRun run = runChild({});
        QVERIFY2(run.finished, qPrintable(run.standardError));
        QVERIFY(run.report.value(QStringLiteral("styleSheet")).toString().contains(QStringLiteral("#2b2b2b")));
    }

    // "Do not show this message again": saved after OK; Abort ends with 0
    // and leaves the settings file as it was.
    void doNotShowAgain_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("windowBuilt");
        QTest::addColumn<bool>("stored");
        QTest::newRow("OK, checked") << "ok-check" << true << true;
        QTest::newRow("OK, unchecked") << "ok" << true << false;
        QTest::newRow("Abort, checked") << "abort-check" << false << false;
    }
    void doNotShowAgain()
    {
        QFETCH(QString, answer);
        QFETCH(bool, windowBuilt);
        QFETCH(bool, stored);
        presetSettings({{QStringLiteral("someOtherSwitch"), true}});
        QFile before(settingsFile());
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray original = before.readAll();
        before.close();

        const ChildRun run = runChild({}, answer);
        QVERIFY2(run.finished, qPrintable(run.standardError));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.report.value(QStringLiteral("liabilityShown")).toBool(), true);
        QCOMPARE(run.report.contains(QStringLiteral("windowTitle")), windowBuilt);
        QCOMPARE(storedSwitch(QStringLiteral("doNotShowThisMessageAgain")), stored);
        if (!windowBuilt) {
            QFile after(settingsFile());
            QVERIFY(after.open(QIODevice::ReadOnly));
            QCOMPARE(after.readAll(), original);
        }
    }

    // Message lines: the context's missing file and function print as
    // "(null)"; debug messages print nothing.
    void messageLines_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<int>("line");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("info, no context") << int(QtInfoMsg) << QByteArray() << QByteArray() << 0
                                          << QByteArray("Info: hello (null) ((null):0, (null))\n");
        QTest::newRow("warning with context") << int(QtWarningMsg) << QByteArray("a.cpp") << QByteArray("f()") << 7
                                              << QByteArray("Warning: hello (null) (a.cpp:7, f())\n");
        QTest::newRow("critical") << int(QtCriticalMsg) << QByteArray() << QByteArray() << 0
                                  << QByteArray("Critical: hello (null) ((null):0, (null))\n");
        QTest::newRow("debug") << int(QtDebugMsg) << QByteArray() << QByteArray() << 0 << QByteArray();
    }
    void messageLines()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, function);
        QFETCH(int, line);
        QFETCH(QByteArray, expected);
        const QMessageLogContext context(file.isEmpty() ? nullptr : file.constData(), line,
                                         function.isEmpty() ? nullptr : function.constData(), nullptr);
        QCOMPARE(formatMessageLine(QtMsgType(type), context, QStringLiteral("hello (null)")), expected);
    }
};

QTEST_MAIN(TestPelkoraStartup)
#include "tst_pelkorastartup.moc"
