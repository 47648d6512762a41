// The main program (ky_pelkora_child, offscreen) records the fake local
// camera of the device seam through the video source plug-in, started by a
// remote console client on loopback, and is killed by SIGKILL in the middle
// of the record. A second start of the program on the same settings and
// project runs the session integrity check while it loads the project; the
// check has the video source remux the H.264 log and repair its index. The
// recovered log is then read by ffprobe, which must count as many frames as
// the index holds.

#include "kyglobalsettings.h"
#include "kygigaevisiondiscovery.h"
#include "kyproject.h"
#include "kysessionmetadatafile.h"
#include "kysourcefactory.h"
#include "kytestchildcamera.h"
#include "kytestmedia.h"
#include "kytestremoteconsole.h"
#include "kyvideologhost.h"
#include "kyvideosource.h"
#include "kyvideoycapturelog.h"

#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <memory>

namespace {

class ReadHost : public KyVideoLogHost
{
public:
    void logVideoMessage(const QString&) override {}
    int getVideoSyncDelayInMs() const override { return 0; }
    qint64 getVideoStartPhaseInUs() const override { return 0; }
};

qint64 fileSize(const QString& path)
{
    return QFileInfo(path).size();
}

} // namespace

using KyTestRemoteConsole::command;
using KyTestRemoteConsole::readLine;

class TestVideoRecordingCrash : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QProcess> m_child;

    QString settingsDirectory() const { return m_home->path() + QStringLiteral("/Drevant/Pelkora/"); }
    QString projectDirectory() const { return m_home->path() + QStringLiteral("/projects/crash"); }
    QString childLogPath() const { return m_home->path() + QStringLiteral("/program.log"); }
    QString reportPath() const { return m_home->path() + QStringLiteral("/report.json"); }

    QByteArray childLog() const
    {
        QFile file(childLogPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QJsonObject readReport() const
    {
        QFile file(reportPath());
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

    // A project with one video source on the child's camera: H.264, a key
    // frame each second, the fastest preset (a loaded machine keeps up).
    // sourceText receives the source's object text.
    bool makeProject(KyTestFFmpegCamera& cameras, QString* sourceText)
    {
        KyReference<KyGlobalSettings> settings(new KyGlobalSettings(m_home->path() + QStringLiteral("/maker")));
        KySourceFactory::instance()->loadPlugins();
        if (!KySourceFactory::instance()->getDescriptorByName(QStringLiteral("video-stream")))
            return false;
        if (!KyTestChildCamera::plug(cameras) || !QDir().mkpath(projectDirectory()))
            return false;
        KyReference<KyProject> project(new KyProject(QStringLiteral("crash"), projectDirectory()));
        KyReference<KyVideoSource> source(new KyVideoSource(0, KyTestChildCamera::entry()));
        source->setFrameRate(KyTestChildCamera::Fps);
        source->setVideoEncoder(1);
        source->setH264GOPSize(KyTestChildCamera::Fps);
        source->setH264PresetIndex(0);
        project->addDataSource(source.data());
        *sourceText = source->getObjectText();
        const bool saved = project->saveProject();
        project->stop();
        return saved;
    }

    void startChild(bool serve)
    {
        QFile::remove(reportPath());
        m_child.reset(new QProcess);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KY_CHILD_REPORT"), reportPath());
        env.insert(QStringLiteral("KY_CHILD_FAKE_CAMERA"), QStringLiteral("1"));
        if (serve)
            env.insert(QStringLiteral("KY_CHILD_SERVE"), QStringLiteral("1"));
        m_child->setProcessEnvironment(env);
        m_child->setProcessChannelMode(QProcess::MergedChannels);
        m_child->setStandardOutputFile(childLogPath(), QIODevice::Append);
        m_child->start(QCoreApplication::applicationDirPath() + QStringLiteral("/ky_pelkora_child"), QStringList());
        QVERIFY(m_child->waitForStarted(30000));
    }

    // The video logs below the project directory.
    QStringList videoLogs() const
    {
        QStringList logs;
        QDirIterator it(projectDirectory(), {QStringLiteral("*.mkv")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            logs << it.next();
        return logs;
    }

private slots:
    void initTestCase()
    {
        if (!KyTestFFmpegCamera::ffmpegAvailable())
            QSKIP("ffmpeg is not installed");
        QVERIFY(setGigaEVisionDiscoveryInstance(
            new KyGigaEVisionDiscovery({QHostAddress(KyTestChildCamera::gigeLocalAddress())},
                                       QHostAddress(KyTestChildCamera::gigeTargetAddress()))));
    }

    void init()
    {
        m_home.reset(new QTemporaryDir);
        QVERIFY(m_home->isValid());
    }

    void cleanup()
    {
        if (m_child && m_child->state() != QProcess::NotRunning) {
            m_child->kill();
            m_child->waitForFinished(10000);
        }
        m_child.reset();
        if (QTest::currentTestFailed())
            qWarning("program output:\n%s", childLog().constData());
        m_home.reset();
    }

    void killedRecordingIsRecoveredAtRestart()
    {
        QString sourceText;
        {
            KyTestFFmpegCamera cameras;
            QVERIFY2(makeProject(cameras, &sourceText), "project with a video source on the fake camera not made");
        }
        {
            KyReference<KyGlobalSettings> settings(new KyGlobalSettings(settingsDirectory()));
            for (const char* key : {"doNotShowThisMessageAgain", "doNotStartApplicationWinodwInMaximizedMode",
                                    "doNotaskToQuit", "EnableRemoteAccess", "openLastProjectOnStartup"})
                settings->setSwitch(QString::fromLatin1(key), true, false);
            settings->setString(QStringLiteral("RemoteServerPort"), QStringLiteral("0"), false); // a free port
            QVERIFY(settings->save());
            settings->addToRecentProjectList(projectDirectory(), QStringLiteral("crash"));
        }

        // First start: armed and recording through the remote console.
        startChild(true);
        QTRY_VERIFY_WITH_TIMEOUT(readReport().contains(QStringLiteral("remotePort")), 90000);
        QJsonObject report = readReport();
        QCOMPARE(report.value(QStringLiteral("fakeCameraPlugged")).toBool(), true);
        QCOMPARE(report.value(QStringLiteral("project")).toString(), projectDirectory());
        const int port = report.value(QStringLiteral("remotePort")).toInt();
        QVERIFY(port > 0);

        QTcpSocket console;
        console.connectToHost(QHostAddress::LocalHost, quint16(port));
        QVERIFY(console.waitForConnected(30000));
        QCOMPARE(readLine(console, 30000), QStringLiteral("Welcome to Pelkora remote console\n"));
        QCOMPARE(command(console, "Activate"), QStringLiteral("OK\n"));
        // The camera's first frames may be slow on a loaded machine: ask
        // again while the wait only timed out.
        QString armed;
        QElapsedTimer waited;
        waited.start();
        do {
            armed = command(console, "WaitForActivated 8000", 20000);
        } while (armed == QLatin1String("ERROR(126) timeout waiting for activate\n") && waited.elapsed() < 90000);
        QCOMPARE(armed, QStringLiteral("OK\n"));
        QCOMPARE(command(console, "Record \"crash drive\" \"cd\""), QStringLiteral("OK\n"));

        // The log grows: the index (38 bytes a frame) past 100 frames, the
        // video past its writer's first buffers.
        QStringList logs;
        QTRY_VERIFY_WITH_TIMEOUT((logs = videoLogs()).size() == 1, 60000);
        const QString log = logs.first();
        const QString index = KyVideoYCaptureLog::indexFileName(log);
        QTRY_VERIFY_WITH_TIMEOUT(fileSize(index) > 100 * 38 && fileSize(log) > 64 * 1024, 90000);

        m_child->kill(); // SIGKILL
        QVERIFY(m_child->waitForFinished(30000));
        QCOMPARE(m_child->exitStatus(), QProcess::CrashExit);
        const QString sessionDirectory = QFileInfo(log).absolutePath();
        const QString marker = sessionDirectory + QLatin1Char('/') + KySessionMetadataFile::recordStateFileName();
        QVERIFY(QFile::exists(marker));

        // Second start: the project loads, its session was recording.
        startChild(false);
        QVERIFY(m_child->waitForFinished(180000));
        QCOMPARE(m_child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_child->exitCode(), 0);
        report = readReport();
        QCOMPARE(report.value(QStringLiteral("project")).toString(), projectDirectory());
        const QString console2 = report.value(QStringLiteral("console")).toString();
        QVERIFY2(console2.contains(QLatin1String("WARNING: session was recording when Pelkora was closed, "
                                                 "recovering session: ")),
                 qPrintable(console2));
        QVERIFY2(console2.contains(QStringLiteral("INFO: video file %1 succesfully remuxed")
                                       .arg(QFileInfo(log).fileName())),
                 qPrintable(console2));
        QVERIFY2(console2.contains(QLatin1String(" has been fixed and recovered")), qPrintable(console2));
        // The remux ran under its progress dialog, asked through the seam.
        QCOMPARE(report.value(QStringLiteral("dialogs")).toArray().toVariantList(), QVariantList{sourceText});
        QVERIFY(!QFile::exists(marker));
        QCOMPARE(videoLogs(), QStringList{log});

        // The program has closed its project as it ended: the repaired index
        // stays beside the video for the next opening.
        QVERIFY2(QFile::exists(index), qPrintable(index));
        ReadHost host;
        KyReference<KyVideoYCaptureLog> recovered(new KyVideoYCaptureLog(&host, log, QIODevice::ReadOnly));
        QVERIFY(recovered->hasIndex());
        const qint64 frames = recovered->getFrameCount();
        QVERIFY2(frames > 0, qPrintable(QString::number(frames)));
        const QJsonObject probe = kyProbeVideo(log);
        QCOMPARE(probe.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
        QCOMPARE(probe.value(QStringLiteral("nb_read_frames")).toString().toLongLong(), frames);
    }
};

QTEST_MAIN(TestVideoRecordingCrash)
#include "tst_videorecordingcrash.moc"
