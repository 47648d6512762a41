#include <QtTest/QtTest>

#include "kycommandmap.h"
#include "kycredentialstore.h"
#include "kyglobalsettings.h"
#include "kysystemutil.h"
#include "kytimerbase.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QLockFile>
#include <QtNetwork/QNetworkProxy>

namespace {
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// A settings object owned by the test, as the main program keeps it.
KyReference<KyGlobalSettings> makeSettings(const QString& dir)
{
    return KyReference<KyGlobalSettings>(new KyGlobalSettings(dir));
}

const char* const kPassword = "pr0xy-S3cret!";
} // namespace

class TestKyGlobalSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        // Keep the old-location check and the standard paths away from the
        // real home directory.
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toUtf8());
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName("Drevant");
        QCoreApplication::setApplicationName("Pelkora");
        // Deterministic: the password lives in memory (a secret service on a
        // developer's desktop is tested separately in credentialStoreFailover).
        KyCredentialStore::setSecretServiceEnabled(false);
    }

    void init() { QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy)); }

    void firstStartAndDefaultLocation()
    {
        QVERIFY(KyGlobalSettings::instance().isNull());
        auto settings = makeSettings(QString());
        QCOMPARE(KyGlobalSettings::instance().data(), settings.data());
        QCOMPARE(settings->refCount(), 1); // instance() hands out and takes back its own reference

        const QString dir = settings->getSettingsDirectory();
        QVERIFY(dir.startsWith(m_home.path()));
        QVERIFY(dir.endsWith("Drevant/Pelkora/"));
        QVERIFY(QFileInfo(dir).isDir());

        settings->load();
        QVERIFY(!settings->loadFailed());
        QVERIFY(!settings->getSwitch("anything"));
        QVERIFY(settings->getString("anything").isEmpty());
        QVERIFY(settings->getRecentProjectPathList().isEmpty());

        // A default taken with getString reaches the file at the next save.
        QCOMPARE(settings->getString("theme", "dark"), QString("dark"));
        QVERIFY(settings->save());
        QVERIFY(!QFileInfo::exists(settings->getSettingsFilePath() + ".lock"));
        {
            auto reread = makeSettings(QString());
            reread->load();
            QCOMPARE(reread->getString("theme"), QString("dark"));
        }

        QVERIFY(QFile::remove(settings->getSettingsFilePath()));
        settings.reset();
        QVERIFY(KyGlobalSettings::instance().isNull());
    }

    void roundTrip()
    {
        QTemporaryDir dir;
        {
            auto settings = makeSettings(dir.path());
            settings->load();
            settings->setString("SdkInstallationPath", "/opt/sdk", false);
            settings->setString("special", "a<b>&\"c\" ä€", false);
            settings->setString("empty", "", false);
            settings->setSwitch("LoadSdkPlugin", true, false);
            settings->setSwitch("offSwitch", false, false);
            settings->addFTPLocation("Server A", QUrl("ftp://user@a.example/logs"));
            settings->addFTPLocation("Server B", QUrl("ftp://b.example:2121/x y"));
            settings->addFTPLocation("Server A", QUrl("ftp://a2.example/")); // replaces A, appended
            settings->addToRecentProjectList("/p/one.kyp", "One");
            settings->addToRecentProjectList("/p/two.kyp", "Two");

            KyReference<KyCommand> save(new KyCommand("file.save", "Save", QKeySequence("Ctrl+S")));
            KyReference<KyCommand> open(new KyCommand("file.open", "Open", QKeySequence("Ctrl+O")));
            settings->getCommandMap()->addCommand(save);
            settings->getCommandMap()->addCommand(open);
            save->setTargetShortcut(QKeySequence("Ctrl+Shift+S"));

            QNetworkProxy::setApplicationProxy(
                QNetworkProxy(QNetworkProxy::HttpProxy, "proxy.example", 3128, "alice", kPassword));
            QVERIFY(settings->save());
        }

        const QByteArray bytes = readFile(dir.filePath("Pelkora.global"));
        QVERIFY(bytes.startsWith("<!DOCTYPE Pelkora>"));
        QVERIFY(!bytes.contains(kPassword));
        QVERIFY(bytes.contains("<Password/>"));
        QVERIFY(bytes.contains("\n    <RecentProjectList>")); // indentation 4

        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        auto settings = makeSettings(dir.path());
        KyReference<KyCommand> save(new KyCommand("file.save", "Save", QKeySequence("Ctrl+S")));
        settings->getCommandMap()->addCommand(save);
        settings->load();
        QVERIFY(!settings->loadFailed());

        QCOMPARE(settings->getString("SdkInstallationPath"), QString("/opt/sdk"));
        QCOMPARE(settings->getString("special"), QString("a<b>&\"c\" ä€"));
        QCOMPARE(settings->getString("empty", "default"), QString());
        QVERIFY(settings->getSwitch("LoadSdkPlugin"));
        QVERIFY(!settings->getSwitch("offSwitch", true));

        const auto ftp = settings->getFTPLocationList();
        QCOMPARE(ftp.size(), 2);
        QCOMPARE(ftp[0].displayName, QString("Server B"));
        QCOMPARE(ftp[0].url, QUrl("ftp://b.example:2121/x y"));
        QCOMPARE(ftp[1].displayName, QString("Server A"));
        QCOMPARE(ftp[1].url, QUrl("ftp://a2.example/"));

        QCOMPARE(settings->getRecentProjectPathList(), QStringList({"/p/two.kyp", "/p/one.kyp"}));
        QCOMPARE(settings->getRecentProjectDisplayList(), QStringList({"Two - /p/two.kyp", "One - /p/one.kyp"}));

        QCOMPARE(save->getTargetShortcut(), QString("Ctrl+Shift+S"));
        QVERIFY(save->isTargetCustomized());

        const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
        QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(proxy.hostName(), QString("proxy.example"));
        QCOMPARE(proxy.port(), quint16(3128));
        QCOMPARE(proxy.user(), QString("alice"));
        QCOMPARE(proxy.password(), QString(kPassword)); // from the credential store

        // The command map can be reloaded alone, for commands registered late.
        KyReference<KyCommand> open(new KyCommand("file.open", "Open", QKeySequence("Ctrl+O")));
        settings->getCommandMap()->addCommand(open);
        open->setTargetShortcut(QKeySequence());
        settings->loadCommandMap();
        QCOMPARE(open->getTargetShortcut(), QString("Ctrl+O"));
    }

    // A password found in the file (written by an older version) is applied,
    // moved to the credential store and left out by the next save.
    void passwordInFileIsMoved()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Pelkora.global");
        writeFile(path, "<!DOCTYPE Pelkora>\n<KyApplicationSettings><NetworkSettings>"
                        "<ProxyType>3</ProxyType><Host>h</Host><Port>8080</Port>"
                        "<Username>bob</Username><Password>legacy-pw</Password>"
                        "</NetworkSettings></KyApplicationSettings>\n");
        auto settings = makeSettings(dir.path());
        settings->load();
        QCOMPARE(QNetworkProxy::applicationProxy().password(), QString("legacy-pw"));
        QCOMPARE(KyCredentialStore::readSecret(settings->proxyPasswordKey()), QString("legacy-pw"));
        QVERIFY(settings->save());
        QVERIFY(!readFile(path).contains("legacy-pw"));

        // Cleared password: the store forgets it too.
        QNetworkProxy proxy = QNetworkProxy::applicationProxy();
        proxy.setPassword(QString());
        QNetworkProxy::setApplicationProxy(proxy);
        QVERIFY(settings->save());
        QVERIFY(KyCredentialStore::readSecret(settings->proxyPasswordKey()).isEmpty());
    }

    // FTP locations: a password in an older file moves to the credential
    // store under the location's display name and out of the file; one
    // handed to addFTPLocation never reaches the list or the file; removing
    // the location drops it.
    void ftpPasswordsKeptApart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Pelkora.global");
        writeFile(path, "<!DOCTYPE Pelkora>\n<KyApplicationSettings><FTPLocationList>"
                        "<FTPLocation display_name=\"Old\" ftp_url=\"ftp://carl:old-ftp-pw@old.example/s\"/>"
                        "</FTPLocationList></KyApplicationSettings>\n");
        auto settings = makeSettings(dir.path());
        settings->load();
        QCOMPARE(settings->getFTPLocationList().size(), 1);
        QCOMPARE(settings->getFTPLocationList().first().url, QUrl("ftp://carl@old.example/s"));
        QCOMPARE(KyCredentialStore::readSecret(settings->ftpPasswordKey("Old")), QString("old-ftp-pw"));
        settings->addFTPLocation("New", QUrl("ftp://dora:new-ftp-pw@new.example:2121/"));
        QCOMPARE(settings->getFTPLocationList().last().url, QUrl("ftp://dora@new.example:2121/"));
        QCOMPARE(KyCredentialStore::readSecret(settings->ftpPasswordKey("New")), QString("new-ftp-pw"));
        const QByteArray bytes = readFile(path);
        QVERIFY(!bytes.contains("old-ftp-pw"));
        QVERIFY(!bytes.contains("new-ftp-pw"));
        QVERIFY(bytes.contains("ftp://carl@old.example/s"));
        settings->removeFTPLocation("Old");
        QVERIFY(KyCredentialStore::readSecret(settings->ftpPasswordKey("Old")).isEmpty());
        QCOMPARE(KyCredentialStore::readSecret(settings->ftpPasswordKey("New")), QString("new-ftp-pw"));
    }

    void readingDetails()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Pelkora.global");
        QByteArray recent;
        for (int i = 0; i < 15; ++i)
            recent += QString("<RecentProject project_name=\"P%1\" project_path=\"/p/%1\"/>").arg(i).toUtf8();
        // The root wrapped in another element is still found.
        writeFile(path, "<Wrapper><KyApplicationSettings>"
                        "<RecentProjectList>" + recent + "<RecentProject project_name=\"R\" project_path=\":/res\"/>"
                        "</RecentProjectList>"
                        "<ApplicationSwitches>"
                        "<Switch key=\"word\" value=\"yes\"/>"
                        "<Switch key=\"num\" value=\"7\"/>"
                        "<Switch key=\"dup\" value=\"1\"/><Switch key=\"dup\" value=\"0\"/>"
                        "<Switch key=\"useMicroSecondsResolutionForTimeStamps\" value=\"1\"/>"
                        "</ApplicationSwitches>"
                        "<ApplicationStrings><String key=\"s\" value=\"1\"/><String key=\"s\" value=\"2\"/></ApplicationStrings>"
                        "<NetworkSettings><ProxyType>1</ProxyType><Host>h</Host></NetworkSettings>"
                        "</KyApplicationSettings></Wrapper>");
        KyTimerBase::setDefaultTimeFormatToMicroSeconds(false);
        auto settings = makeSettings(dir.path());
        settings->load();
        QVERIFY(!settings->loadFailed());
        QVERIFY(!settings->getSwitch("word"));
        QVERIFY(settings->getSwitch("num"));
        QVERIFY(!settings->getSwitch("dup"));
        QCOMPARE(settings->getString("s"), QString("2"));
        QVERIFY(KyTimerBase::isDefaultTimeFormatMicroSeconds());
        KyTimerBase::setDefaultTimeFormatToMicroSeconds(false);
        QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);

        // 15 read whole (":/" dropped); the next addition cuts to 10.
        QCOMPARE(settings->getRecentProjectPathList().size(), 15);
        settings->addToRecentProjectList("/p/3", "again"); // moves to the front
        QStringList paths = settings->getRecentProjectPathList();
        QCOMPARE(paths.size(), 10);
        QCOMPARE(paths.first(), QString("/p/3"));
        QCOMPARE(paths.count("/p/3"), 1);
        QCOMPARE(paths.last(), QString("/p/9"));

        // A built-in project changes nothing and writes nothing.
        const QByteArray before = readFile(path);
        QVERIFY(before.contains("project_path=\"/p/3\""));
        writeFile(path, "marker");
        settings->addToRecentProjectList(":/builtin/demo.kyp", "Demo");
        QCOMPARE(readFile(path), QByteArray("marker"));
        QCOMPARE(settings->getRecentProjectPathList(), paths);
        writeFile(path, before);

        // Missing sections leave memory unchanged.
        writeFile(path, "<KyApplicationSettings/>");
        settings->load();
        QCOMPARE(settings->getRecentProjectPathList(), paths);
        QCOMPARE(settings->getString("s"), QString("2"));
    }

    void editing()
    {
        QTemporaryDir dir;
        auto settings = makeSettings(dir.path());
        settings->load();
        const QString path = settings->getSettingsFilePath();

        settings->setString("importer.asc.dir", "/a", false);
        settings->setString("importer.blf.dir", "/b", false);
        settings->setString("Importer.other", "/c", false);
        settings->removeAllKeyMatching("importer.", true);
        QCOMPARE(readFile(path).count("<String "), 1);
        QCOMPARE(settings->getString("Importer.other"), QString("/c"));

        // setDirectoryPart: only for a file that exists.
        settings->setDirectoryPart("dbc", dir.filePath("missing.dbc"));
        QVERIFY(settings->getString("dbc").isEmpty());
        writeFile(dir.filePath("real.dbc"), "x");
        settings->setDirectoryPart("dbc", dir.filePath("real.dbc"));
        QCOMPARE(settings->getString("dbc"), dir.path());

        // removeFTPLocation does not save: lost when nothing else saves.
        settings->addFTPLocation("A", QUrl("ftp://a/"));
        settings->removeFTPLocation("A");
        QVERIFY(settings->getFTPLocationList().isEmpty());
        auto reread = makeSettings(dir.path());
        reread->load();
        QCOMPARE(reread->getFTPLocationList().size(), 1);
    }

    void oldFileInHomeIsMoved()
    {
        QTemporaryDir dir;
        const QString old = m_home.filePath("Pelkora.global");
        writeFile(old, "<KyApplicationSettings><ApplicationStrings><String key=\"k\" value=\"old\"/>"
                       "</ApplicationStrings></KyApplicationSettings>");
        auto settings = makeSettings(dir.path());
        settings->loadStartupSettings();
        QCOMPARE(settings->getString("k"), QString("old"));
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(QFileInfo::exists(dir.filePath("Pelkora.global")));
    }

    // Another process holds the lock past the wait: the read fails, and the
    // file is not overwritten by later saves until a load succeeds.
    void lockedFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Pelkora.global");
        {
            auto writer = makeSettings(dir.path());
            writer->setString("keep", "me", true);
        }
        const QByteArray original = readFile(path);
        QVERIFY(original.contains("keep"));

        QLockFile other(path + ".lock");
        QVERIFY(other.tryLock(0));

        auto settings = makeSettings(dir.path());
        QElapsedTimer timer;
        timer.start();
        settings->load();
        QVERIFY(timer.elapsed() >= 400);
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(settings->loadFailed());
        QVERIFY(settings->getString("keep").isEmpty());

        settings->setString("other", "value", true);
        QCOMPARE(readFile(path), original);
        other.unlock();
        QVERIFY(!settings->save()); // the failure is remembered
        QCOMPARE(readFile(path), original);

        // A successful load lifts the refusal.
        settings->load();
        QVERIFY(!settings->loadFailed());
        QCOMPARE(settings->getString("keep"), QString("me"));
        settings->setString("other", "value", false);
        QVERIFY(settings->save());
        QVERIFY(readFile(path).contains("other"));

        // Saving while the lock is held writes nothing.
        const QByteArray saved = readFile(path);
        QVERIFY(other.tryLock(0));
        settings->setString("third", "x", false);
        QVERIFY(!settings->save());
        QCOMPARE(readFile(path), saved);
        other.unlock();
    }

    // The stored proxy password follows the file: a save that is refused
    // (lock held, or the file could not be read) leaves the secret as it was.
    void refusedSaveKeepsSecret_data()
    {
        QTest::addColumn<bool>("lockHeld");
        QTest::newRow("lock held") << true;
        QTest::newRow("unreadable file") << false;
    }
    void refusedSaveKeepsSecret()
    {
        QFETCH(bool, lockHeld);
        QTemporaryDir dir;
        const QString path = dir.filePath("Pelkora.global");
        auto settings = makeSettings(dir.path());
        QNetworkProxy proxy(QNetworkProxy::HttpProxy, "h", 8080, "bob", "old-pw");
        QNetworkProxy::setApplicationProxy(proxy);
        QVERIFY(settings->save());
        QCOMPARE(KyCredentialStore::readSecret(settings->proxyPasswordKey()), QString("old-pw"));

        QLockFile other(path + ".lock");
        if (lockHeld) {
            QVERIFY(other.tryLock(0));
        } else {
            writeFile(path, "<KyApplicationSettings><ApplicationStrings><String key=");
            settings->load();
            QVERIFY(settings->loadFailed());
        }
        proxy.setPassword("new-pw");
        QNetworkProxy::setApplicationProxy(proxy);
        QVERIFY(!settings->save());
        QCOMPARE(KyCredentialStore::readSecret(settings->proxyPasswordKey()), QString("old-pw"));
        if (lockHeld) {
            other.unlock();
            QVERIFY(settings->save());
            QCOMPARE(KyCredentialStore::readSecret(settings->proxyPasswordKey()), QString("new-pw"));
        }
    }

    void unreadableFileIsNotOverwritten_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("unparsable") << QByteArray("<KyApplicationSettings><ApplicationStrings><String key=");
        QTest::newRow("no root") << QByteArray("<OtherRoot><ApplicationStrings/></OtherRoot>");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("binary") << QByteArray("\x00\x01\x02garbage", 10);
        // The document parser overflowed the stack on these.
        const QByteArray deep = "<KyApplicationSettings>" + QByteArray("<X>").repeated(50000)
            + QByteArray("</X>").repeated(50000) + "</KyApplicationSettings>";
        QTest::newRow("50,000 levels") << deep;
        QTest::newRow("50,000 levels, unknown encoding") << "<?xml version=\"1.0\" encoding=\"utf-6\"?>" + deep;
    }
    void unreadableFileIsNotOverwritten()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("Pelkora.global");
        writeFile(path, content);

        auto settings = makeSettings(dir.path());
        settings->load();
        QVERIFY(settings->loadFailed());
        settings->setString("k", "v", true);
        settings->setSwitch("s", true, true);
        settings->addToRecentProjectList("/p/x", "X");
        settings->addFTPLocation("A", QUrl("ftp://a/"));
        QVERIFY(!settings->save());
        QCOMPARE(readFile(path), content);
        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList("Pelkora.global")); // no temporary or lock file left

        // Once the user repaired (or removed) the file, load and save work.
        QVERIFY(QFile::remove(path));
        settings->load();
        QVERIFY(settings->save());
        QVERIFY(readFile(path).contains("\"k\""));
    }

    void credentialStoreMemory()
    {
        QVERIFY(!KyCredentialStore::isSecretServiceEnabled());
        QVERIFY(KyCredentialStore::readSecret("test-key").isEmpty());
        KyCredentialStore::writeSecret("test-key", "one");
        KyCredentialStore::writeSecret("other-key", "two");
        QCOMPARE(KyCredentialStore::readSecret("test-key"), QString("one"));
        QCOMPARE(KyCredentialStore::readSecret("other-key"), QString("two"));
        KyCredentialStore::writeSecret("test-key", QString());
        QVERIFY(KyCredentialStore::readSecret("test-key").isEmpty());
    }

    // With the secret service switched on but not reachable, requests fall
    // back to memory within one short wait, and the secret stays usable.
    void credentialStoreFailover()
    {
        const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ky-test-bus");
        KyCredentialStore::setSecretServiceEnabled(true);

        QElapsedTimer timer;
        timer.start();
        KyCredentialStore::writeSecret("failover-key", "secret");
        const QString read = KyCredentialStore::readSecret("failover-key");
        KyCredentialStore::writeSecret("failover-key", "secret2");
        const qint64 elapsed = timer.elapsed();

        if (savedBus.isNull())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);

        QCOMPARE(read, QString("secret"));
        QCOMPARE(KyCredentialStore::readSecret("failover-key"), QString("secret2"));
        QVERIFY2(elapsed < KyCredentialStore::secretServiceTimeoutMs() + 1500, qPrintable(QString::number(elapsed)));
        QVERIFY(!KyCredentialStore::isSecretServiceEnabled()); // gave up for the process
        KyCredentialStore::setSecretServiceEnabled(false);
    }
};

QTEST_GUILESS_MAIN(TestKyGlobalSettings)
#include "tst_kyglobalsettings.moc"
