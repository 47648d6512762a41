// The project's script switch (KyProject::setScriptsAllowed): with it off no
// script text of the project runs, by any path; and the trust of a project's
// scripts (KyProjectTrust): the hash of its texts and its entry in the
// global settings.
#include "kyglobalsettings.h"
#include "kyprojecttrust.h"
#include "kyquickpresenter.h"
#include "kyscriptengine.h"
#include "kyscriptletcomponent.h"
#include "kyscripttrigger.h"
#include "kytestprojectfixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace {

// A QML presenter of a file, without descriptor.
class QmlPresenter : public KyQuickPresenter
{
public:
    QmlPresenter(KyProject* project, const QUrl& url) : KyQuickPresenter(project, KyReference<KySource>(), url) {}
    KyPresenterDescriptor* getDescriptor() override { return nullptr; }
    const QString getObjectText() override { return QStringLiteral("QML view"); }
    QIcon getIcon() override { return QIcon(); }
    void refresh() override {}
    using KyQuickBasePresenter::rootObject;
};

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(text) == text.size();
}

// Script text that makes the directory: the trace a script leaves.
QString mkdirScript(const QString& path)
{
    return QStringLiteral("fs.mkdir('%1');").arg(path);
}

// The script texts of a project for the hash rows.
struct Texts
{
    QString init, body, reset, scriptlet;
    QByteArray qml;
};

// A trigger with init script and body, a scriptlet and a QML file.
Texts baseTexts()
{
    return {QStringLiteral("var a = 1;"), QStringLiteral("return value > a;"), QString(),
            QStringLiteral("project.log('s');"), QByteArray("import QtQuick 2.0\nItem {}\n")};
}

} // namespace

Q_DECLARE_METATYPE(Texts)

class TestKyProjectTrust : public KyTestProjectFixture
{
    Q_OBJECT

    QString path(const QString& name) const { return m_dir->filePath(name); }

    bool waitForFile(const QString& file, bool expected)
    {
        // What should appear gets 3 s; what should not, 300 ms to show up.
        return QTest::qWaitFor([&]() { return QFileInfo::exists(file); }, expected ? 3000 : 300);
    }

    // A project in a new sub-directory holding the texts: an expression
    // trigger, a scriptlet and a QML presenter, each only when it has text.
    QByteArray hashOf(const QString& name, const Texts& t)
    {
        const QString directory = path(name);
        QDir().mkpath(directory);
        KyReference<KyProject> project(new KyProject(name, directory));
        if (!t.init.isEmpty() || !t.body.isEmpty() || !t.reset.isEmpty()) {
            auto* trigger = new KyScriptTrigger(project.data(), nullptr);
            trigger->setInit(t.init);
            trigger->setBody(t.body);
            trigger->setResetCondition(t.reset);
            project->addTrigger(trigger);
        }
        if (!t.scriptlet.isEmpty()) {
            const QString file = directory + QStringLiteral("/s.js");
            writeFile(file, t.scriptlet.toUtf8());
            project->addScriptlet(KyScriptletComponent::create(project.data(), file).data());
        }
        if (!t.qml.isEmpty()) {
            const QString file = directory + QStringLiteral("/view.qml");
            writeFile(file, t.qml);
            project->appendLoadedPresenter(new QmlPresenter(project.data(), QUrl::fromLocalFile(file)));
        }
        return KyProjectTrust::scriptHash(project.data());
    }

private slots:
    void init() { initProject(); }
    void cleanup() { cleanupProject(); }

    // Each path by which project script code runs, with the scripts on (the
    // script leaves its trace) and off (nothing runs, one log line where a
    // run was asked for, no crash).
    void scriptsOff_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("allowed");
        for (const char* kind : {"trigger", "scriptlet", "runScript", "timer", "qml"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, on").arg(QLatin1String(kind)))) << kind << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, off").arg(QLatin1String(kind)))) << kind << false;
        }
    }
    void scriptsOff()
    {
        QFETCH(QString, kind);
        QFETCH(bool, allowed);
        const QString marker = path(QStringLiteral("marker"));
        KyScriptEngine* engine = m_project->getScriptEngine();

        if (kind == QLatin1String("trigger")) {
            // The init script runs at the engage, the body for every frame.
            const QString fired = path(QStringLiteral("fired"));
            auto* trigger = new KyScriptTrigger(m_project.data(), m_source.data());
            trigger->setInit(mkdirScript(marker));
            trigger->setBody(mkdirScript(fired) + QStringLiteral(" return true;"));
            trigger->setActionID(KyProject::LogEvent);
            m_project->addTrigger(trigger);
            m_project->setScriptsAllowed(allowed);
            QVERIFY(arm()); // sources activate either way
            feedFrames(5);
            QCOMPARE(waitForFile(fired, allowed), allowed);
            QCOMPARE(trigger->getFireCount() > 0, allowed);
        } else if (kind == QLatin1String("scriptlet") || kind == QLatin1String("runScript")) {
            const QString file = path(QStringLiteral("run.js"));
            QVERIFY(writeFile(file, mkdirScript(marker).toUtf8()));
            m_project->setScriptsAllowed(allowed);
            if (kind == QLatin1String("scriptlet")) {
                const KyReference<KyScriptletComponent> scriptlet = KyScriptletComponent::create(m_project.data(), file);
                QVERIFY(scriptlet);
                m_project->addScriptlet(scriptlet.data());
                scriptlet->runScript();
            } else {
                engine->runScript(file);
            }
            QCOMPARE(m_log.filter(QStringLiteral("Script run.js not run: the scripts of this project are off")).size(),
                     allowed ? 0 : 1);
        } else if (kind == QLatin1String("timer")) {
            // Started by a script while the scripts ran, then switched.
            const QString file = path(QStringLiteral("timer.js"));
            QVERIFY(writeFile(file, QStringLiteral("keep = new Timer(function () { %1 }); keep.singleShot = true; "
                                                   "keep.start(100);")
                                        .arg(mkdirScript(marker))
                                        .toUtf8()));
            engine->runScript(file);
            QCOMPARE(engine->getActiveTimerCount(), 1);
            m_project->setScriptsAllowed(allowed);
        } else {
            const QString file = path(QStringLiteral("view.qml"));
            QVERIFY(writeFile(file, "import QtQuick 2.0\nItem { objectName: \"view\" }\n"));
            KyReference<QmlPresenter> presenter(new QmlPresenter(m_project.data(), QUrl::fromLocalFile(file)));
            connect(presenter.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
            m_project->setScriptsAllowed(allowed);
            QScopedPointer<QObject> view(presenter->createPresenterWidget());
            presenter->showPresenterWindow(nullptr);
            QCOMPARE(presenter->rootObject() != nullptr, allowed);
            QCOMPARE(m_log.filter(QStringLiteral("QML file not loaded, the scripts of this project are off: ") + file)
                         .size(),
                     allowed ? 0 : 1);
            return;
        }
        QCOMPARE(waitForFile(marker, allowed), allowed);
        QVERIFY2(m_log.filter(QStringLiteral("xception")).isEmpty(), qPrintable(m_log.join(QLatin1Char('\n'))));
    }

    // The hash covers every script text and nothing else; a project without
    // script text has none.
    void scriptHash_data()
    {
        QTest::addColumn<Texts>("changed");
        QTest::addColumn<bool>("same");
        const Texts base = baseTexts();
        Texts t = base;
        QTest::newRow("same texts in another folder") << t << true;
        t = base;
        t.init = QStringLiteral("var a = 2;");
        QTest::newRow("init script") << t << false;
        t = base;
        t.body = QStringLiteral("return value < a;");
        QTest::newRow("body") << t << false;
        t = base;
        t.reset = QStringLiteral("return true;");
        QTest::newRow("reset condition added") << t << false;
        t = base;
        t.init.clear();
        t.body = base.init + base.body;
        QTest::newRow("text moved from init to body") << t << false;
        t = base;
        t.scriptlet = QStringLiteral("project.log('t');");
        QTest::newRow("scriptlet") << t << false;
        t = base;
        t.qml = "import QtQuick 2.0\nItem { Component.onCompleted: console.log(1) }\n";
        QTest::newRow("QML file") << t << false;
    }
    void scriptHash()
    {
        QFETCH(Texts, changed);
        QFETCH(bool, same);
        const QByteArray original = hashOf(QStringLiteral("original"), baseTexts());
        QCOMPARE(original.size(), 32);
        QCOMPARE(hashOf(QStringLiteral("changed"), changed) == original, same);
        QVERIFY(hashOf(QStringLiteral("none"), Texts()).isEmpty());
    }

    // A project read back from its file has the hash it was saved with
    // (texts never set read back empty).
    void hashOfReadBackProject()
    {
        KyTestPacketSource::descriptor();
        auto* trigger = new KyScriptTrigger(m_project.data(), m_source.data());
        trigger->setInit(QStringLiteral("var n = 0;"));
        m_project->addTrigger(trigger);
        const QString file = path(QStringLiteral("s.js"));
        QVERIFY(writeFile(file, "project.log('s');"));
        m_project->addScriptlet(KyScriptletComponent::create(m_project.data(), file).data());
        QVERIFY(m_project->saveProject());
        KyReference<KyProject> readBack(new KyProject(QStringLiteral("P"), m_dir->path()));
        QVERIFY(readBack->loadProject());
        QCOMPARE(readBack->getTriggerList().size(), 1);
        QCOMPARE(readBack->getScriptletList().size(), 1);
        QCOMPARE(KyProjectTrust::scriptHash(readBack.data()), KyProjectTrust::scriptHash(m_project.data()));
    }

    // Trust lives in the settings file by folder and hash: it survives a
    // reload, another spelling of the folder finds it, a changed text does
    // not; a project without script text needs none.
    void trustKeptInSettings()
    {
        const QString settingsDir = path(QStringLiteral("settings"));
        auto* trigger = new KyScriptTrigger(m_project.data(), m_source.data());
        trigger->setBody(QStringLiteral("return true;"));
        m_project->addTrigger(trigger);
        {
            KyReference<KyGlobalSettings> settings(new KyGlobalSettings(settingsDir));
            settings->load();
            QVERIFY(!KyProjectTrust::isTrusted(m_project.data(), settings.data()));
            KyProjectTrust::remember(m_project.data(), settings.data());
        }
        KyReference<KyGlobalSettings> settings(new KyGlobalSettings(settingsDir));
        settings->load();
        QVERIFY(KyProjectTrust::isTrusted(m_project.data(), settings.data()));
        QCOMPARE(settings->getTrustedScriptHash(KyProjectTrust::folderKey(m_dir->path() + QStringLiteral("/./"))),
                 KyProjectTrust::scriptHash(m_project.data()));

        trigger->setBody(QStringLiteral("return false;"));
        QVERIFY(!KyProjectTrust::isTrusted(m_project.data(), settings.data()));

        KyReference<KyProject> plain(new KyProject(QStringLiteral("plain"), path(QStringLiteral("plain"))));
        QVERIFY(KyProjectTrust::isTrusted(plain.data(), nullptr));
    }
};

QTEST_MAIN(TestKyProjectTrust)
#include "tst_kyprojecttrust.moc"
