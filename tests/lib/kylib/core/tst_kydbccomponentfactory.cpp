#include <QtTest/QtTest>

#include "kydbccomponent.h"
#include "kydbccomponentdescriptor.h"
#include "kydbccomponentfactory.h"
#include "kydialogprovider.h"
#include "kyglobalsettings.h"
#include "kyproject.h"
#include "kyreference.h"

#include <QtGui/QIcon>
#include <QtWidgets/QAction>
#include <QtXml/QDomDocument>

namespace {

class TestDatabase : public KyDBCComponent
{
    Q_OBJECT
public:
    TestDatabase(KyProject* project, const QString& kind, const QString& path, const QString& fallback)
        : KyDBCComponent(project), m_kind(kind), m_path(path), m_fallback(fallback)
    {
    }

    const QString getObjectText() override { return m_kind; }
    QIcon getIcon() override { return QIcon(); }
    void save(QDomDocument&, QDomElement&) override {}
    void load(QDomElement&) override {}
    QString getFilePath() const override { return m_path; }
    QObject* getDBC() override { return nullptr; }
    void reload() override { ++reloads; }
    void setFilePath(const QString& path) override { m_path = path; }
    QString pickSignalName(QWidget*) override { return QString(); }

    QString kind() const { return m_kind; }
    QString fallback() const { return m_fallback; }
    int reloads = 0;

private:
    QString m_kind;
    QString m_path;
    QString m_fallback;
};

// Accepts files whose suffix is its extension, as the database libraries do.
class TestDatabaseDescriptor : public KyDBCComponentDescriptor
{
public:
    using KyDBCComponentDescriptor::KyDBCComponentDescriptor;

    KyDBCComponent* createFromFile(KyProject* project, const QString& path, const QString& fallback) override
    {
        if (QFileInfo(path).suffix() != getFileExtension())
            return nullptr;
        return new TestDatabase(project, getName(), path, fallback);
    }
    KyDBCComponent* load(KyProject*, QDomElement&) override { return nullptr; }
};

// Answers the file dialog with a scripted path and records the request.
class ScriptedDialogs : public KyDialogProvider
{
public:
    QString reply;
    int requests = 0;
    QString caption;
    QString dir;
    QString filter;

    bool askYesNo(QWidget*, const QString&, const QString&) override { return false; }
    void showMessage(MessageKind, QWidget*, const QString&, const QString&) override {}
    QStringList chooseFiles(FileMode mode, QWidget*, const QString& c, const QString& d, const QString& f,
                            QString*, QFileDialog::Options) override
    {
        ++requests;
        if (mode != OpenFile)
            return {};
        caption = c;
        dir = d;
        filter = f;
        return reply.isEmpty() ? QStringList() : QStringList{reply};
    }
    std::unique_ptr<Progress> openProgress(QWidget*, const QString&, const QString&, int, int) override
    {
        return nullptr;
    }
};

KyReference<TestDatabase> adopt(KyDBCComponent* component)
{
    return KyReference<TestDatabase>(static_cast<TestDatabase*>(component));
}

} // namespace

class TestKyDBCComponentFactory : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(m_settingsDir.isValid());
        m_settings = new KyGlobalSettings(m_settingsDir.path());
        m_previousDialogs = KyDialogProvider::setCurrent(&m_dialogs);
    }

    void cleanup()
    {
        KyDialogProvider::setCurrent(m_previousDialogs);
        m_settings.reset();
    }

    void kindChosenByFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind");
        QTest::newRow("dbc") << "/data/net.dbc" << "can-dbc";
        QTest::newRow("xml") << "/data/net.xml" << "fibex-dbc";
        // Two kinds share "arxml": the one whose name sorts first wins.
        QTest::newRow("shared extension") << "/data/ecu.arxml" << "autosar-a";
        QTest::newRow("no kind accepts") << "/data/notes.txt" << "";
    }

    void kindChosenByFile()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        TestDatabaseDescriptor dbc("can-dbc", "dbc", "Vector Signal Database");
        TestDatabaseDescriptor autosarB("autosar-b", "arxml", "AUTOSAR B");
        TestDatabaseDescriptor fibex("fibex-dbc", "xml", "Fibex Signal Database");
        TestDatabaseDescriptor autosarA("autosar-a", "arxml", "AUTOSAR A");

        const auto component = adopt(KyDBCComponentFactory::instance()->createFromFile(nullptr, file, "/fallback"));
        if (kind.isEmpty()) {
            QVERIFY(component.isNull());
            return;
        }
        QVERIFY(component);
        QCOMPARE(component->kind(), kind);
        QCOMPARE(component->getFilePath(), file);
        QCOMPARE(component->fallback(), QStringLiteral("/fallback"));
    }

    void fileDialog()
    {
        TestDatabaseDescriptor fibex("fibex-dbc", "xml", "Fibex Signal Database");
        TestDatabaseDescriptor dbc("can-dbc", "dbc", "Vector Signal Database");
        QTemporaryDir dataDir;
        const QString file = dataDir.filePath("net.dbc");
        QFile(file).open(QIODevice::WriteOnly);

        // First time: the home directory; the chosen file's directory is kept.
        m_dialogs.reply = file;
        const auto component = adopt(KyDBCComponentFactory::instance()->create(nullptr, nullptr));
        QVERIFY(component);
        QCOMPARE(component->kind(), QStringLiteral("can-dbc"));
        QCOMPARE(m_dialogs.caption, QStringLiteral("Select database file"));
        QCOMPARE(m_dialogs.dir, QDir::homePath());
        QCOMPARE(m_dialogs.filter, QStringLiteral("Databases (*.dbc *.xml);;Vector Signal Database(*.dbc);;"
                                                  "Fibex Signal Database(*.xml)"));
        QCOMPARE(m_settings->getString("selectDBCDirectory"), dataDir.path());

        // Cancelled: nothing made, the directory stays, and it was offered.
        m_settings->setString("selectDBCDirectory", "/elsewhere", false);
        m_dialogs.reply.clear();
        QVERIFY(!KyDBCComponentFactory::instance()->create(nullptr, nullptr));
        QCOMPARE(m_dialogs.requests, 2);
        QCOMPARE(m_dialogs.dir, QStringLiteral("/elsewhere"));
        QCOMPARE(m_settings->getString("selectDBCDirectory"), QStringLiteral("/elsewhere"));
    }

    void componentBase()
    {
        KyReference<KyProject> project(new KyProject("p", m_settingsDir.path()));
        KyReference<TestDatabase> component(new TestDatabase(project.data(), "can-dbc", "/a.dbc", QString()));
        QCOMPARE(component->getProject(), project.data());
        QVERIFY(component->getNetworks().isEmpty());
        QCOMPARE(component->getParent(), nullptr);
        QCOMPARE(component->property("dbcFilePath").toString(), QStringLiteral("/a.dbc"));

        const QList<QAction*> actions = component->actions(nullptr);
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions.at(0)->text(), QStringLiteral("Delete"));
        QCOMPARE(actions.at(1)->text(), QStringLiteral("Reload"));
        actions.at(1)->trigger();
        QCOMPARE(component->reloads, 1);

        // The component may outlive its project while references are released.
        project.reset();
        QCOMPARE(component->getProject(), nullptr);
    }

private:
    QTemporaryDir m_settingsDir;
    KyReference<KyGlobalSettings> m_settings;
    ScriptedDialogs m_dialogs;
    KyDialogProvider* m_previousDialogs = nullptr;
};

QTEST_MAIN(TestKyDBCComponentFactory)
#include "tst_kydbccomponentfactory.moc"
