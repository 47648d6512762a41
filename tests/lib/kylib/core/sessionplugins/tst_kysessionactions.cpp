#include <QtTest/QtTest>

#include "kyglobalimporter.h"
#include "kyglobalimporterfactory.h"
#include "kyglobalsettings.h"
#include "kysessionaction.h"
#include "kysessionactionfactory.h"
#include "kytestdialogprovider.h"
#include "kytestprojectfixture.h"
#include "kytestprojectsession.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>

namespace {

class NamedAction : public KySessionAction
{
public:
    NamedAction(const QString& name, int tag) : m_name(name), m_tag(tag) {}
    const QString getObjectText() override { return m_name; }
    void run(QWidget*, KyProject*, KySession*, QString) override {}
    int tag() const { return m_tag; }

private:
    QString m_name;
    int m_tag;
};

// Imports into test packet sources and records each call.
class RecordingImporter : public KyGlobalImporter
{
public:
    RecordingImporter()
        : KyGlobalImporter(QStringLiteral("Test"), &KyTestPacketSource::staticMetaObject,
                           QStringLiteral("SessionImportTestDirectory"), QStringLiteral("tlog"))
    {
    }
    const QString getObjectText() override { return QStringLiteral("Test log"); }
    void importSession(KyProject* project, const QString& path, KySession* session, KySource* source) const override
    {
        calls.append({project, path, session, source});
    }

    struct Call
    {
        KyProject* project;
        QString path;
        KySession* session;
        KySource* source;
    };
    mutable QList<Call> calls;
};

QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    return texts;
}

} // namespace

class TestKySessionActions : public KyTestProjectFixture
{
    Q_OBJECT

private slots:
    void init() { initProject(); }
    void cleanup() { cleanupProject(); }

    void pluginsRegisterThroughTheLoader()
    {
        KySessionActionFactory* factory = KySessionActionFactory::instance();
        QCOMPARE(factory, KySessionActionFactory::instance());
        factory->loadPlugins();
        factory->loadPlugins(); // a second load takes nothing new
        const KyReference<KySessionAction> action = factory->findSessionAction(QStringLiteral("Plug-in session action"));
        QVERIFY(action);
        int listed = 0;
        for (const auto& a : factory->getSessionActionList())
            listed += a.data() == action.data() ? 1 : 0;
        QCOMPARE(listed, 1);
        QVERIFY(action->getAction());
        QCOMPARE(action->getAction(), action->getAction());
        QCOMPARE(action->getAction()->text(), QStringLiteral("Plug-in session action"));
        QCOMPARE(action->getAction()->parent(), action.data());

        QStringList importers;
        for (const auto& importer : KyGlobalImporterFactory::instance()->getImporterList())
            importers << importer->getObjectText();
        QCOMPARE(importers.count(QStringLiteral("Plug-in log")), 1);
    }

    void actionLookup()
    {
        KySessionActionFactory* factory = KySessionActionFactory::instance();
        KyReference<NamedAction> first(new NamedAction(QStringLiteral("Export twice"), 1));
        KyReference<NamedAction> second(new NamedAction(QStringLiteral("Export twice"), 2));
        const int before = factory->getSessionActionList().size();
        factory->addSessionAction(first);
        factory->addSessionAction(second);
        factory->addSessionAction(first);
        const auto list = factory->getSessionActionList();
        QCOMPARE(list.size(), before + 3);
        QCOMPARE(list.at(before).data(), first.data());
        QCOMPARE(list.at(before + 2).data(), first.data());
        const auto found = factory->findSessionAction(QStringLiteral("Export twice")).dynamicCast<NamedAction>();
        QVERIFY(found);
        QCOMPARE(found->tag(), 1);
        QVERIFY(!factory->findSessionAction(QStringLiteral("No such action")));
    }

    void importAsksForTheFile()
    {
        QTemporaryDir settingsDir;
        KyReference<KyGlobalSettings> settings(new KyGlobalSettings(settingsDir.path()));
        settings->setString(QStringLiteral("SessionImportTestDirectory"), QStringLiteral("/start/here"), false);
        KyReference<RecordingImporter> importer(new RecordingImporter);
        QSignalSpy updated(importer.data(), &KyGlobalImporter::updateSession);
        KyTestDialogProvider dialogs;

        QAction* global = importer->getGlobalAction();
        QCOMPARE(global->text(), QStringLiteral("Import Test log"));
        QCOMPARE(importer->getGlobalAction(), global);

        // Cancelled: nothing imported, nothing remembered, nothing emitted.
        KyReference<KySession> session = kyMakeTestSession(m_project.data(), QStringLiteral("s1"), {});
        importer->import(m_project.data(), session.data(), nullptr);
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests.at(0).title, QStringLiteral("Select Test log file"));
        QCOMPARE(dialogs.requests.at(0).text, QStringLiteral("/start/here"));
        QCOMPARE(dialogs.requests.at(0).filter, QStringLiteral("Test log (*.tlog)"));
        QVERIFY(importer->calls.isEmpty());
        QCOMPARE(updated.count(), 0);
        QCOMPARE(settings->getString(QStringLiteral("SessionImportTestDirectory")), QStringLiteral("/start/here"));

        // Into a session: imported, directory remembered, session updated.
        QTemporaryDir logs;
        const QString file = logs.filePath(QStringLiteral("trace.tlog"));
        QFile(file).open(QIODevice::WriteOnly);
        dialogs.fileAnswers << QStringList{file};
        importer->import(m_project.data(), session.data(), m_source.data());
        QCOMPARE(importer->calls.size(), 1);
        QCOMPARE(importer->calls.at(0).path, file);
        QCOMPARE(importer->calls.at(0).session, session.data());
        QCOMPARE(importer->calls.at(0).source, static_cast<KySource*>(m_source.data()));
        QCOMPARE(updated.count(), 1);
        QCOMPARE(settings->getString(QStringLiteral("SessionImportTestDirectory")), logs.path());

        // The global import has no session: no update.
        dialogs.fileAnswers << QStringList{file};
        importer->import(m_project.data(), nullptr, nullptr);
        QCOMPARE(importer->calls.size(), 2);
        QVERIFY(!importer->calls.at(1).session);
        QCOMPARE(updated.count(), 1);
    }

    void sessionImportMenu()
    {
        KyReference<KyTestPacketSource> second(new KyTestPacketSource(m_project.data(), KyComponent::InvalidObjectID));
        m_project->addDataSource(second.data());
        KyReference<RecordingImporter> importer(new RecordingImporter);
        KyTestDialogProvider dialogs;

        // The session holds a file of the first source: only the second is
        // offered besides a new source.
        KyReference<KySession> session = kyMakeTestSession(m_project.data(), QStringLiteral("s1"), {m_source.data()});
        QMenu menu;
        importer->constructSessionImportMenu(m_project.data(), &menu, session.data());
        QCOMPARE(menu.actions().size(), 1);
        QMenu* sub = menu.actions().at(0)->menu();
        QVERIFY(sub);
        QCOMPARE(sub->title(), QStringLiteral("Import Test log"));
        QCOMPARE(actionTexts(sub),
                 (QStringList{QStringLiteral("To new Test source"), QStringLiteral("To  ") + second->getDisplayText()}));
        QCOMPARE(sub->actions().at(1)->data().value<quint64>(), second->getObjectID());

        // Choosing an entry imports into that source of the session.
        QTemporaryDir logs;
        const QString file = logs.filePath(QStringLiteral("a.tlog"));
        QFile(file).open(QIODevice::WriteOnly);
        dialogs.fileAnswers << QStringList{file} << QStringList{file};
        sub->actions().at(1)->trigger();
        sub->actions().at(0)->trigger();
        QCOMPARE(importer->calls.size(), 2);
        QCOMPARE(importer->calls.at(0).source, static_cast<KySource*>(second.data()));
        QCOMPARE(importer->calls.at(0).session, session.data());
        QVERIFY(!importer->calls.at(1).source);

        // Every source has its file: only the entry for a new source.
        KyReference<KySession> full =
            kyMakeTestSession(m_project.data(), QStringLiteral("s2"), {m_source.data(), second.data()});
        QMenu fullMenu;
        importer->constructSessionImportMenu(m_project.data(), &fullMenu, full.data());
        QCOMPARE(actionTexts(fullMenu.actions().at(0)->menu()), QStringList{QStringLiteral("To new Test source")});
    }
};

QTEST_MAIN(TestKySessionActions)
#include "tst_kysessionactions.moc"
