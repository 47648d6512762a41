// The program a user starts records sound on the device a new sound source
// takes, ALSA's "default" (through ALSA's PulseAudio plug-in to the test's
// own daemon), and the daemon is killed in the middle of the record. The
// program has libasound among its own dependencies (the web engine's), so
// its sound devices bind as they do for a user: the program must stay
// alive, the record end, its WAV log be completed, and the console say so
// once. The built Pelkora is checked for the first three; ky_pelkora_child,
// the program's start-up linked like it that reports its console as it
// quits, for all four. A remote console client on loopback drives both,
// offscreen. Main thread.

#include "kydatasource.h"
#include "kyglobalsettings.h"
#include "kyproject.h"
#include "kysourcefactory.h"
#include "kytestpulseaudio.h"
#include "kytestremoteconsole.h"

#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <memory>

namespace {

// The WAV's length fields say what the file holds.
bool wavCompleted(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(44);
    return header.size() == 44 && qFromLittleEndian<quint32>(header.constData() + 4) == quint32(file.size() - 8)
           && qFromLittleEndian<quint32>(header.constData() + 40) == quint32(file.size() - 44);
}

// A port nobody listens on now, for the program's console (the real program
// does not tell which free port it took).
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

using KyTestRemoteConsole::command;
using KyTestRemoteConsole::readLine;

class TestSoundServerLost : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<KyTestPulseAudio> m_pulse;
    std::unique_ptr<QProcess> m_program;

    QString projectDirectory() const { return m_home.path() + QStringLiteral("/projects/sound"); }
    QString programLogPath() const { return m_home.path() + QStringLiteral("/program.log"); }
    QString reportPath() const { return m_home.path() + QStringLiteral("/report.json"); }

    QByteArray programLog() const
    {
        QFile file(programLogPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList wavLogs() const
    {
        QStringList logs;
        QDirIterator it(projectDirectory(), {QStringLiteral("*.wav")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            logs << it.next();
        return logs;
    }

    // Settings of the program: no questions, the project opens at start (not
    // activated), the remote console on port.
    bool writeSettings(quint16 port)
    {
        KyReference<KyGlobalSettings> settings(
            new KyGlobalSettings(m_home.path() + QStringLiteral("/Drevant/Pelkora/")));
        for (const char* key : {"doNotShowThisMessageAgain", "doNotStartApplicationWinodwInMaximizedMode",
                                "doNotaskToQuit", "EnableRemoteAccess", "openLastProjectOnStartup"})
            settings->setSwitch(QString::fromLatin1(key), true, false);
        settings->setString(QStringLiteral("RemoteServerPort"), QString::number(port), false);
        if (!settings->save())
            return false;
        settings->addToRecentProjectList(projectDirectory(), QStringLiteral("sound"));
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        init(); // this process lists its devices through the first daemon
        // A project with one sound source as a user adds it: the first
        // devices, which are ALSA's "default".
        KyReference<KyGlobalSettings> settings(new KyGlobalSettings(m_home.path() + QStringLiteral("/maker")));
        KySourceFactory::instance()->loadPlugins();
        QVERIFY(QDir().mkpath(projectDirectory()));
        KyReference<KyProject> project(new KyProject(QStringLiteral("sound"), projectDirectory()));
        KyReference<KyDataSource> source(
            KySourceFactory::instance()->newInstance(QStringLiteral("sound-device"), project.data()));
        QVERIFY2(source, "sound_source not in plugins/source");
        QCOMPARE(source->property("inputDevice").toInt(), 0);
        QCOMPARE(source->property("inputDeviceList").toStringList().value(0), QStringLiteral("default"));
        project->addDataSource(source.data());
        QVERIFY(project->saveProject());
        project->stop();
    }

    void init()
    {
        // A daemon of each run; what a program connects to, ALSA's
        // "default" devices reach through it.
        if (m_pulse)
            return;
        m_pulse.reset(new KyTestPulseAudio);
        QVERIFY2(m_pulse->isReady(), qPrintable(m_pulse->errorString()));
        m_pulse->pactl({QStringLiteral("set-default-source"), KyTestPulseAudio::toneSource()});
        m_pulse->pactl({QStringLiteral("set-default-sink"), KyTestPulseAudio::nullSink()});
    }

    void cleanup()
    {
        if (m_program && m_program->state() != QProcess::NotRunning) {
            m_program->kill();
            m_program->waitForFinished(10000);
        }
        m_program.reset();
        if (QTest::currentTestFailed())
            qWarning("program output:\n%s", programLog().constData());
        QFile::remove(programLogPath());
        m_pulse.reset();
    }

    void serverKilledWhileRecording_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("reportsConsole");
        QTest::newRow("Pelkora") << QStringLiteral("Pelkora") << false;
        QTest::newRow("ky_pelkora_child, its console") << QStringLiteral("ky_pelkora_child") << true;
    }

    void serverKilledWhileRecording()
    {
        QFETCH(QString, program);
        QFETCH(bool, reportsConsole);
        const quint16 port = freePort();
        QVERIFY(port != 0);
        QVERIFY(writeSettings(port));
        const QStringList logsBefore = wavLogs();

        m_program.reset(new QProcess);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // PULSE_SERVER: the daemon
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KY_CHILD_REPORT"), reportPath());
        env.insert(QStringLiteral("KY_CHILD_SERVE"), QStringLiteral("1"));
        m_program->setProcessEnvironment(env);
        m_program->setProcessChannelMode(QProcess::MergedChannels);
        m_program->setStandardOutputFile(programLogPath());
        m_program->start(QCoreApplication::applicationDirPath() + QLatin1Char('/') + program, QStringList());
        QVERIFY(m_program->waitForStarted(30000));

        // The console listens once the window is up.
        QTcpSocket console;
        QElapsedTimer started;
        started.start();
        while (m_program->state() == QProcess::Running && started.elapsed() < 90000) {
            console.connectToHost(QHostAddress::LocalHost, port);
            if (console.waitForConnected(1000))
                break;
            console.abort();
            QTest::qWait(200);
        }
        QVERIFY2(console.state() == QAbstractSocket::ConnectedState, "the program's console did not answer");
        QCOMPARE(readLine(console, 60000), QStringLiteral("Welcome to Pelkora remote console\n"));
        QCOMPARE(command(console, "Activate"), QStringLiteral("OK\n"));
        // The sound may be slow to flow on a loaded machine: ask again while
        // the wait only timed out.
        QString armed;
        do {
            armed = command(console, "WaitForActivated 8000", 20000);
        } while (armed == QLatin1String("ERROR(126) timeout waiting for activate\n") && started.elapsed() < 90000);
        QCOMPARE(armed, QStringLiteral("OK\n"));
        QCOMPARE(command(console, "Record \"lost server\" \"ls\""), QStringLiteral("OK\n"));

        // Sound reaches the log: 2000 bytes are 1/8 s at the lowest rate.
        QString log;
        QTRY_VERIFY_WITH_TIMEOUT(wavLogs().size() == logsBefore.size() + 1, 30000);
        for (const QString& path : wavLogs())
            if (!logsBefore.contains(path))
                log = path;
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(log).size() > 44 + 2000, 30000);

        m_pulse->kill();
        // The record ends with its log completed, or the program is gone.
        QTRY_VERIFY_WITH_TIMEOUT(wavCompleted(log) || m_program->state() != QProcess::Running, 20000);
        // Still there, and no longer armed: the source aborted the record.
        const QString idle = QStringLiteral("ERROR(126) timeout waiting for activate\n");
        const QString reply = command(console, "WaitForActivated 0");
        if (reply != idle)
            m_program->waitForFinished(10000);
        QVERIFY2(m_program->state() == QProcess::Running,
                 qPrintable(QStringLiteral("%1 ended (exit status %2, code %3)")
                                .arg(program)
                                .arg(int(m_program->exitStatus()))
                                .arg(m_program->exitCode())));
        QCOMPARE(reply, idle);
        QVERIFY(wavCompleted(log));
        QCOMPARE(command(console, "Application.Quit"), QStringLiteral("OK\n"));
        QVERIFY(m_program->waitForFinished(60000));
        QCOMPARE(m_program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_program->exitCode(), 0);
        if (!reportsConsole)
            return;

        QFile reportFile(reportPath());
        QVERIFY(reportFile.open(QIODevice::ReadOnly));
        const QStringList lines = QJsonDocument::fromJson(reportFile.readAll())
                                      .object()
                                      .value(QStringLiteral("console"))
                                      .toString()
                                      .split(QLatin1Char('\n'));
        const QStringList lost = lines.filter(QStringLiteral("ERROR: sound input"));
        QVERIFY2(lost.size() == 1 && lost.first().contains(QLatin1String("ERROR: sound input default stopped: ")),
                 qPrintable(lines.join('\n')));
    }
};

QTEST_MAIN(TestSoundServerLost)
#include "tst_soundserverlost.moc"
