#include <QtTest/QtTest>

#include "kyglobalsettings.h"
#include "kyplugindescriptor.h"
#include "kypluginloader.h"
#include "kyreference.h"

// The plug-ins of this test live in plugins/kytest beside the test program
// (built by this folder's CMakeLists.txt):
//   libkytest_a_good        com.drevant.kytest.Good        descriptor "kytest-good"
//   libkytest_b_duplicate   com.drevant.kytest.Good        descriptor "kytest-duplicate"
//   libkytest_c_unresolved  com.drevant.kytest.Unresolved  fails to load
//   libkytest_d_wrongroot   com.drevant.kytest.Root        root is a plain QObject
//   libkytest_e_rightroot   com.drevant.kytest.Root        descriptor "kytest-rightroot"
//   notes.so.txt            not a library name
// and in KYTEST_SDK_DIR/output/release/plugins/kytest:
//   libkytest_sdk_a_good    com.drevant.kytest.Good        descriptor "kytest-good-sdk"
//   libkytest_sdk_b_extra   com.drevant.kytest.Sdk         descriptor "kytest-sdk"
//   libkytest_sdk_c_garbage.so  not a library

namespace {

class TestLoader : public KyPluginLoader
{
public:
    explicit TestLoader(const QString& prefix = QStringLiteral("com.drevant.kytest"))
        : KyPluginLoader(QStringLiteral("kytest"), prefix)
    {
    }

    QStringList names() const
    {
        QStringList list;
        for (const KyPluginDescriptor* descriptor : getPluginInstances())
            list.append(descriptor->getName());
        return list;
    }

    KyPluginDescriptor* first() const { return getPluginInstances().value(0); }
};

// Collects the loader's warning lines while alive.
class LoaderWarnings
{
public:
    LoaderWarnings() { m_previous = qInstallMessageHandler(&LoaderWarnings::handle); }
    ~LoaderWarnings() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type == QtWarningMsg && message.startsWith(QLatin1String("KyPluginLoader::loadPlugins")))
            s_lines.append(message);
    }

    QtMessageHandler m_previous = nullptr;
    static QStringList s_lines;

public:
    static void clear() { s_lines.clear(); }
};
QStringList LoaderWarnings::s_lines;

} // namespace

class TestKyPluginLoader : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        LoaderWarnings::clear();
        QVERIFY(m_settingsDir.isValid());
    }

    void cleanup() { m_settings.reset(); }

    void discovery_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("expected");

        // First id wins; a refused root object leaves its id free for a later library.
        QTest::newRow("own prefix") << "com.drevant.kytest" << QStringList{"kytest-good", "kytest-rightroot"};
        // A plain string prefix: no dot needed after it.
        QTest::newRow("prefix without dot") << "com.drevant.kytest.Go" << QStringList{"kytest-good"};
        QTest::newRow("other factory's prefix") << "com.drevant.source" << QStringList{};
    }

    void discovery()
    {
        QFETCH(QString, prefix);
        QFETCH(QStringList, expected);

        LoaderWarnings warnings;
        TestLoader loader(prefix);
        QSignalSpy notifications(&loader, &KyPluginLoader::sdkPluginLoadNotification);
        loader.loadPlugins();

        QCOMPARE(loader.names(), expected);
        // Only the unresolved library is reported (the text file is no candidate),
        // with the dynamic linker's reason; it is not in an SDK tree.
        QCOMPARE(warnings.lines().size(), 1);
        const QString line = warnings.lines().first();
        QVERIFY2(line.startsWith(QStringLiteral("KyPluginLoader::loadPlugins: Failed to load plugin: ")
                                 + QCoreApplication::applicationDirPath() + "/plugins/kytest/libkytest_c_unresolved.so ("),
                 qPrintable(line));
        QVERIFY2(line.contains("kyTestUndefinedSymbol"), qPrintable(line));
        QCOMPARE(notifications.count(), 0);
    }

    void sdkScan_data()
    {
        QTest::addColumn<bool>("loadSdk");
        QTest::addColumn<QString>("sdkPath");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("notificationCount");

        const QStringList appOnly{"kytest-good", "kytest-rightroot"};
        QTest::newRow("switch off") << false << KYTEST_SDK_DIR << appOnly << 0;
        QTest::newRow("switch on, no path") << true << "" << appOnly << 0;
        // The program's copy of com.drevant.kytest.Good wins over the SDK's.
        QTest::newRow("switch on") << true << KYTEST_SDK_DIR << (appOnly + QStringList{"kytest-sdk"}) << 1;
    }

    void sdkScan()
    {
        QFETCH(bool, loadSdk);
        QFETCH(QString, sdkPath);
        QFETCH(QStringList, expected);
        QFETCH(int, notificationCount);

        m_settings = new KyGlobalSettings(m_settingsDir.path());
        m_settings->setSwitch("LoadSdkPlugin", loadSdk, false);
        m_settings->setString("SdkInstallationPath", sdkPath, false);

        LoaderWarnings warnings;
        TestLoader loader;
        QSignalSpy notifications(&loader, &KyPluginLoader::sdkPluginLoadNotification);
        loader.loadPlugins();

        QCOMPARE(loader.names(), expected);
        QCOMPARE(warnings.lines().size(), 1 + notificationCount);
        QCOMPARE(notifications.count(), notificationCount);
        if (notificationCount) {
            const QString garbage = QStringLiteral(KYTEST_SDK_DIR) + "/output/release/plugins/kytest/libkytest_sdk_c_garbage.so";
            QCOMPARE(notifications.first().at(0).toString(), garbage);
            QVERIFY(!notifications.first().at(1).toString().isEmpty());
            QVERIFY(warnings.lines().last().contains(garbage));
        }
    }

    void repeatedLoadTakesOnlyNewIds()
    {
        LoaderWarnings warnings;
        m_settings = new KyGlobalSettings(m_settingsDir.path());
        TestLoader loader;
        loader.loadPlugins();
        loader.loadPlugins();
        QCOMPARE(loader.names(), (QStringList{"kytest-good", "kytest-rightroot"}));

        m_settings->setSwitch("LoadSdkPlugin", true, false);
        m_settings->setString("SdkInstallationPath", KYTEST_SDK_DIR, false);
        loader.loadPlugins();
        loader.loadPlugins();
        QCOMPARE(loader.names(), (QStringList{"kytest-good", "kytest-rightroot", "kytest-sdk"}));
    }

    void destroyedRootObjectIsDropped()
    {
        LoaderWarnings warnings;
        TestLoader loader;
        auto* added = new KyPluginDescriptor("kytest-added", "Added");
        loader.addPluginInstance(added);
        loader.loadPlugins();
        QCOMPARE(loader.names(), (QStringList{"kytest-added", "kytest-good", "kytest-rightroot"}));

        delete added;
        QCOMPARE(loader.names(), (QStringList{"kytest-good", "kytest-rightroot"}));

        // A destroyed plug-in's id stays taken: neither it nor the duplicate
        // library with that id comes back.
        delete loader.first();
        QCOMPARE(loader.names(), QStringList{"kytest-rightroot"});
        loader.loadPlugins();
        QCOMPARE(loader.names(), QStringList{"kytest-rightroot"});
    }

private:
    QTemporaryDir m_settingsDir;
    KyReference<KyGlobalSettings> m_settings;
};

QTEST_GUILESS_MAIN(TestKyPluginLoader)
#include "tst_kypluginloader.moc"
