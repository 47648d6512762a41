// Video sources through the project file as the main program keeps it: a
// network camera with a password and two sources locked to one camera are
// saved, closed and opened again through KyProject::openProject, which
// builds them through the plug-in and runs the second loading pass. Local
// cameras come from a test back end. Main thread.
#include "kycredentialstore.h"
#include "kygigaevisiondiscovery.h"
#include "kyglobalsettings.h"
#include "kylocalcamerabackend.h"
#include "kytestlocalcameras.h"
#include "kysourcefactory.h"
#include "kytestproject.h"
#include "kyvideosource.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtXml/QDomDocument>

namespace {

const QString CamA = KyTestLocalCameras::camA();
const QString CamB = KyTestLocalCameras::camB();

} // namespace

class TestKyVideoSourceProject : public QObject
{
    Q_OBJECT

    // A project in `directory` with one network camera without user info
    // (rtsp://192.0.2.7:554/h264), saved and closed.
    static bool saveNetworkCameraProject(const QString& directory)
    {
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), directory));
        KyReference<KyVideoSource> net(new KyVideoSource(-2, QStringLiteral("rtsp://192.0.2.7:554/h264")));
        project->addDataSource(net.data());
        const bool saved = project->saveProject();
        project->stop();
        return saved;
    }

    QTemporaryDir m_settingsDir;
    KyReference<KyGlobalSettings> m_settings;
    KyTestLocalCameras m_cameras {300};

private slots:
    void initTestCase()
    {
        KyCredentialStore::setSecretServiceEnabled(false);
        QVERIFY(setGigaEVisionDiscoveryInstance(new KyGigaEVisionDiscovery(
            {QHostAddress(QStringLiteral("127.0.76.1"))}, QHostAddress(QStringLiteral("127.0.76.2")))));
        m_cameras.entries = QStringList{CamA, CamB};
        KyLocalCameraBackend::setCurrent(&m_cameras);
        m_settings = new KyGlobalSettings(m_settingsDir.path());
        KySourceFactory::instance()->loadPlugins();
        QVERIFY2(KySourceFactory::instance()->getDescriptorByName(QStringLiteral("video-stream")),
                 "video_source not in plugins/source");
    }
    void cleanupTestCase()
    {
        KyLocalCameraBackend::setCurrent(nullptr);
        m_settings.reset();
    }

    void saveAndReopen()
    {
        QTemporaryDir dir;
        QStringList log;
        quint64 networkId = 0;
        {
            KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
            KyReference<KyVideoSource> net(
                new KyVideoSource(-2, QStringLiteral("rtsp://admin:Pa55word@192.0.2.7:554/h264")));
            connect(net.data(), &KyComponent::newLogMessage, this, [&](const QString& m) { log << m; });
            net->setUserDisplayText(QStringLiteral("Gate"));
            net->setForceTCPOption(true);
            project->addDataSource(net.data());
            networkId = net->getObjectID();
            for (int i = 0; i < 2; ++i) {
                KyReference<KyVideoSource> camera(new KyVideoSource(0, CamA));
                camera->lockConfiguration();
                camera->setFrameRate(30);
                project->addDataSource(camera.data());
            }
            QVERIFY(project->saveProject());
            project->stop();
        }
        QFile file(dir.filePath(QStringLiteral("Pelkora.project")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("network_url=\"rtsp://admin@192.0.2.7:554/h264\""));
        QVERIFY(!text.contains("Pa55word"));
        for (const QString& line : log)
            QVERIFY2(!line.contains(QLatin1String("Pa55word")), qPrintable(line));

        KyReference<KyProject> project = KyProject::openProject(dir.path(), nullptr);
        QVERIFY(project);
        QList<KyVideoSource*> cameras;
        KyVideoSource* net = nullptr;
        for (const KyReference<KySource>& source : project->getDataSourceList()) {
            auto* video = qobject_cast<KyVideoSource*>(source.data());
            QVERIFY(video);
            if (video->getDeviceNumber() == -2)
                net = video;
            else
                cameras << video;
        }
        QVERIFY(net);
        QCOMPARE(net->getObjectID(), networkId);
        QCOMPARE(net->getObjectText(), QStringLiteral("Gate - Video @"));
        QVERIFY(net->getForceTCPOption());
        QCOMPARE(net->getCaptureNetworkURL(), QStringLiteral("rtsp://admin:Pa55word@192.0.2.7:554/h264"));
        QCOMPARE(cameras.size(), 2);
        // The first keeps the camera both were locked to; the second loaded
        // takes the free one.
        QCOMPARE(cameras.at(0)->getRawDeviceName(), CamA);
        QCOMPARE(cameras.at(1)->getRawDeviceName(), CamB);
        QCOMPARE(cameras.at(1)->getDeviceNumber(), 1);
        QCOMPARE(cameras.at(1)->getConfiguredDeviceNumber(), 0);
        QCOMPARE(cameras.at(1)->getFrameRate(), 30);
        project->stop();
    }

    // A project file of an older version holds the camera's password in its
    // URL, and so do its backups: the first save after opening it moves the
    // password into the store and takes it out of every backup (the one
    // that save makes of the old file among them), which still restore.
    void passwordOfAnOlderFileLeavesTheBackups()
    {
        QTemporaryDir dir;
        QVERIFY(saveNetworkCameraProject(dir.path()));
        const QString path = dir.filePath(QStringLiteral("Pelkora.project"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        // As the older version wrote it: the password in the URL, its '&'
        // escaped.
        QVERIFY(text.contains("network_url=\"rtsp://192.0.2.7:554/h264\""));
        text.replace("network_url=\"rtsp://192.0.2.7:554/h264\"",
                     "network_url=\"rtsp://admin:Pa55&amp;word@192.0.2.7:554/h264\"");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("backup")));
        for (int n : {1, 2}) {
            QFile backup(dir.filePath(QStringLiteral("backup/Pelkora.project.%1").arg(n)));
            QVERIFY(backup.open(QIODevice::WriteOnly));
            backup.write(text);
        }
        // A damaged backup with the password in it cannot be cleaned: it goes.
        QFile damaged(dir.filePath(QStringLiteral("backup/Pelkora.project.3")));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(text.left(text.indexOf("h264\"") + 5));
        damaged.close();

        KyReference<KyProject> project = KyProject::openProject(dir.path(), nullptr);
        QVERIFY(project);
        QCOMPARE(project->getDataSourceList().size(), 1);
        auto* net = qobject_cast<KyVideoSource*>(project->getDataSourceList().at(0).data());
        QVERIFY(net);
        QCOMPARE(net->getCaptureNetworkURL(), QStringLiteral("rtsp://admin:Pa55&word@192.0.2.7:554/h264"));
        QVERIFY(project->saveProject());
        project->stop();
        project.reset();

        const QStringList backups = QDir(dir.filePath(QStringLiteral("backup"))).entryList(QDir::Files);
        QCOMPARE(backups, (QStringList{QStringLiteral("Pelkora.project.1"), QStringLiteral("Pelkora.project.2"),
                                       QStringLiteral("Pelkora.project.3")}));
        for (const QString& name : QStringList{QStringLiteral("Pelkora.project"), QStringLiteral("backup/Pelkora.project.1"),
                                               QStringLiteral("backup/Pelkora.project.2"),
                                               QStringLiteral("backup/Pelkora.project.3")}) {
            QFile f(dir.filePath(name));
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(name));
            const QByteArray content = f.readAll();
            QVERIFY2(!content.contains("Pa55"), qPrintable(name));
            QVERIFY2(content.contains("network_url=\"rtsp://admin@192.0.2.7:554/h264\""), qPrintable(name));
        }

        // A backup restores a project that still finds its password.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(dir.filePath(QStringLiteral("backup/Pelkora.project.3")), path));
        project = KyProject::openProject(dir.path(), nullptr);
        QVERIFY(project);
        net = qobject_cast<KyVideoSource*>(project->getDataSourceList().at(0).data());
        QVERIFY(net);
        QCOMPARE(net->getCaptureNetworkURL(), QStringLiteral("rtsp://admin:Pa55&word@192.0.2.7:554/h264"));
        project->stop();
    }

    // The first save after a project is opened takes every camera password
    // out of every backup, whatever the file holds (a password the loading
    // moves into the store, a URL without one, no camera at all): older URLs
    // of the camera (another password, another path, one the URL parser
    // refuses), other cameras, and a damaged backup holding one, whole or
    // cut short, goes. Each row is one backup beside the file.
    void everyCameraPasswordLeavesTheBackups_data()
    {
        QTest::addColumn<QByteArray>("loaded"); // the camera URL of the file opened (empty: no video source)
        QTest::addColumn<QByteArray>("backup"); // the first camera's URL in the backup, as the file has it
        QTest::addColumn<int>("cut");           // -1: whole; 0: cut in the middle of the secret; N: N bytes after the URL
        QTest::addColumn<QString>("secret");    // as the file has it; must be gone
        QTest::addColumn<QString>("kept");      // the URL a cleaned backup holds (empty: the backup goes)
        const QByteArray withPassword("rtsp://admin:Pa55&amp;word@192.0.2.7:554/h264");
        const QByteArray plain("rtsp://admin@192.0.2.7:554/h264");
        QTest::newRow("the same URL") << withPassword << withPassword << -1 << "Pa55&amp;word"
                                      << "rtsp://admin@192.0.2.7:554/h264";
        QTest::newRow("an older password") << withPassword << QByteArray("rtsp://admin:0ld-Secret@192.0.2.7:554/h264")
                                           << -1 << "0ld-Secret" << "rtsp://admin@192.0.2.7:554/h264";
        QTest::newRow("another path and user") << withPassword
                                               << QByteArray("rtsp://viewer:Path%40Pw@192.0.2.7/live/main") << -1
                                               << "Path%40Pw" << "rtsp://viewer@192.0.2.7/live/main";
        QTest::newRow("damaged, cut inside the password") << withPassword << withPassword << 0 << "Pa55&amp;word"
                                                          << QString();
        QTest::newRow("damaged, an older password only it holds")
            << withPassword << QByteArray("rtsp://admin:Unseen-42@192.0.2.7:554/h264") << 40 << "Unseen-42" << QString();
        QTest::newRow("damaged, cut inside an older password")
            << withPassword << QByteArray("rtsp://operat0r:Gone-7x@192.0.2.7:554/h264") << 0 << "Gone-7x" << QString();
        QTest::newRow("file without a password, an older password")
            << plain << QByteArray("rtsp://admin:0ld-Secret@192.0.2.7:554/h264") << -1 << "0ld-Secret"
            << "rtsp://admin@192.0.2.7:554/h264";
        QTest::newRow("file without a password, damaged, cut inside an older password")
            << plain << QByteArray("rtsp://operat0r:Gone-7x@192.0.2.7:554/h264") << 0 << "Gone-7x" << QString();
        QTest::newRow("file without a password, one the URL parser refuses")
            << plain << QByteArray("rtsp://admin:Pa/5#x@192.0.2.7:554/h264") << -1 << "Pa/5#x"
            << "rtsp://admin@192.0.2.7:554/h264";
        QTest::newRow("no camera in the file, an older password")
            << QByteArray() << QByteArray("rtsp://admin:0ld-Secret@192.0.2.7:554/h264") << -1 << "0ld-Secret"
            << "rtsp://admin@192.0.2.7:554/h264";
    }
    void everyCameraPasswordLeavesTheBackups()
    {
        QFETCH(QByteArray, loaded);
        QFETCH(QByteArray, backup);
        QFETCH(int, cut);
        QFETCH(QString, secret);
        QFETCH(QString, kept);
        QTemporaryDir dir;
        QVERIFY(saveNetworkCameraProject(dir.path()));
        const QString path = dir.filePath(QStringLiteral("Pelkora.project"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        file.close();
        const QByteArray plain("network_url=\"rtsp://192.0.2.7:554/h264\"");
        QVERIFY(text.contains(plain));
        QByteArray current = text;
        current.replace(plain, "network_url=\"" + loaded + "\"");
        if (loaded.isEmpty()) {
            QDomDocument document;
            QVERIFY(document.setContent(text));
            const QDomNodeList sources = document.elementsByTagName(QStringLiteral("Source"));
            QCOMPARE(sources.size(), 1);
            sources.at(0).parentNode().removeChild(sources.at(0));
            current = document.toByteArray();
        }
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(current);
        file.close();
        QByteArray old = text;
        const QByteArray value = "network_url=\"" + backup + "\"";
        old.replace(plain, value);
        if (cut == 0)
            old = old.left(old.indexOf(secret.toUtf8()) + secret.size() / 2);
        else if (cut > 0)
            old = old.left(old.indexOf(value) + value.size() + cut);
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("backup")));
        QFile backupFile(dir.filePath(QStringLiteral("backup/Pelkora.project.1")));
        QVERIFY(backupFile.open(QIODevice::WriteOnly));
        backupFile.write(old);
        backupFile.close();

        KyReference<KyProject> project = KyProject::openProject(dir.path(), nullptr);
        QVERIFY(project);
        QCOMPARE(project->getDataSourceList().size(), loaded.isEmpty() ? 0 : 1);
        QVERIFY(project->saveProject());
        project->stop();
        project.reset();

        // Backup 1 is the file as it was opened, backup 2 the row's.
        const QDir backups(dir.filePath(QStringLiteral("backup")));
        const QByteArray part = secret.left(secret.size() / 2).toUtf8();
        for (const QString& name : backups.entryList(QDir::Files)) {
            QFile f(backups.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray content = f.readAll();
            QVERIFY2(!content.contains("Pa55") && !content.contains(part), qPrintable(name));
        }
        QCOMPARE(backups.exists(QStringLiteral("Pelkora.project.2")), !kept.isEmpty());
        if (kept.isEmpty())
            return;
        // A cleaned backup keeps the URL with its user name and still
        // restores a project.
        QFile cleaned(backups.filePath(QStringLiteral("Pelkora.project.2")));
        QVERIFY(cleaned.open(QIODevice::ReadOnly));
        QVERIFY(cleaned.readAll().contains("network_url=\"" + kept.toUtf8() + "\""));
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(cleaned.fileName(), path));
        project = KyProject::openProject(dir.path(), nullptr);
        QVERIFY(project);
        QCOMPARE(project->getDataSourceList().size(), 1);
        project->stop();
    }
};

QTEST_MAIN(TestKyVideoSourceProject)
#include "tst_kyvideosourceproject.moc"
