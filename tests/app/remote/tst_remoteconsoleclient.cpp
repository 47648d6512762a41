// A test-bench script (python3, tests/app/remote/remote_console_client.py) drives
// the main program, running as a child process offscreen, over the remote
// console on loopback: activate, wait until armed, record a named session,
// stop, rename it, save and quit. The session folder is then checked on
// disk: the peer's "../../" stays inside the project. A client that
// connects during start-up has its lines run once the start-up project is
// open, also when it has ended its sending meanwhile.

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kycansource.h"
#include "kyglobalsettings.h"
#include "kyproject.h"
#include "kytestpaths.h"

#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <memory>

#include <sys/socket.h>

class TestRemoteConsoleClient : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QProcess> m_child;
    KyReference<KyGlobalSettings> m_settings;

    QString settingsDirectory() const { return m_home->path() + QStringLiteral("/Drevant/Pelkora/"); }

    // A project with one CAN source on virtual channel 0; session names go
    // into the session folders' names.
    QString makeProject()
    {
        KyReference<KyGlobalSettings> settings(new KyGlobalSettings(m_home->path() + QStringLiteral("/maker")));
        KyCANDriver* driver = nullptr;
        for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList())
            if (d->getName() == QLatin1String("virtual-can-driver"))
                driver = d;
        if (!driver)
            return QString();
        const QList<KyReference<KyCANChannel>> channels = KyCANDriverFactory::instance()->getChannelList();
        const QString directory = m_home->path() + QStringLiteral("/projects/bench");
        QDir().mkpath(directory);
        KyReference<KyProject> project(new KyProject(QStringLiteral("bench"), directory));
        project->setMolvaneSessionLayout(true);
        KyReference<KyCANSource> source(new KyCANSource(
            driver->getChannel(0), channels.indexOf(KyReference<KyCANChannel>(driver->getChannel(0))),
            project.data()));
        project->addDataSource(source.data());
        if (!project->saveProject())
            return QString();
        return directory;
    }

    QString childLogPath() const { return m_home->path() + QStringLiteral("/program.log"); }
    QByteArray childLog() const
    {
        QFile file(childLogPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QJsonObject readReport() const
    {
        QFile file(m_home->path() + QStringLiteral("/report.json"));
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // The child's settings: no questions, remote console on a free port;
    // the last project opens at start when asked for.
    void writeSettings(bool openLastProject)
    {
        KyReference<KyGlobalSettings> settings(new KyGlobalSettings(settingsDirectory()));
        for (const char* key : {"doNotShowThisMessageAgain", "doNotStartApplicationWinodwInMaximizedMode",
                                "doNotaskToQuit", "EnableRemoteAccess"})
            settings->setSwitch(QString::fromLatin1(key), true, false);
        settings->setSwitch(QStringLiteral("openLastProjectOnStartup"), openLastProject, false);
        settings->setString(QStringLiteral("RemoteServerPort"), QStringLiteral("0"), false); // a free port
        QVERIFY(settings->save());
        m_settings = settings;
    }
    KyGlobalSettings& settings() { return *m_settings; }

    void startChild(const QStringList& arguments, const QString& holdFile)
    {
        m_settings.reset();
        m_child.reset(new QProcess);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KY_CHILD_REPORT"), m_home->path() + QStringLiteral("/report.json"));
        env.insert(QStringLiteral("KY_CHILD_SERVE"), QStringLiteral("1"));
        if (!holdFile.isEmpty())
            env.insert(QStringLiteral("KY_CHILD_HOLD_FILE"), holdFile);
        m_child->setProcessEnvironment(env);
        m_child->setProcessChannelMode(QProcess::MergedChannels);
        m_child->setStandardOutputFile(childLogPath());
        m_child->start(QCoreApplication::applicationDirPath() + QStringLiteral("/ky_pelkora_child"), arguments);
        QVERIFY(m_child->waitForStarted(10000));
    }

private slots:
    void init()
    {
        m_home.reset(new QTemporaryDir);
        QVERIFY(m_home->isValid());
    }

    void cleanup()
    {
        if (m_child && m_child->state() != QProcess::NotRunning) {
            m_child->kill();
            m_child->waitForFinished(5000);
        }
        m_child.reset();
        m_settings.reset();
        m_home.reset();
    }

    // A test bench that connects right after start-up, while the project
    // given on the command line is not open yet: its lines wait for that
    // project (which start-up activates) and are never told there is none.
    // One that ends its sending behind its lines (as "nc -N" does) gets
    // them answered too, and then the end of the connection.
    void earlyClientWaitsForTheStartupProject_data()
    {
        QTest::addColumn<bool>("endsSending");
        QTest::newRow("stays connected") << false;
        QTest::newRow("ends its sending") << true;
    }
    void earlyClientWaitsForTheStartupProject()
    {
        QFETCH(bool, endsSending);
        const QString project = makeProject();
        QVERIFY2(!project.isEmpty(), "project with a virtual CAN source not made");
        writeSettings(false);
        const QString holdFile = m_home->path() + QStringLiteral("/go");
        startChild({project}, holdFile);
        QTRY_VERIFY_WITH_TIMEOUT(readReport().contains(QStringLiteral("earlyRemotePort")), 60000);
        const int port = readReport().value(QStringLiteral("earlyRemotePort")).toInt();
        QVERIFY(port > 0);

        QTcpSocket client;
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(port));
        QVERIFY(client.waitForConnected(10000));
        QByteArray received;
        // What arrived until `lines` line feeds are in or `ms` passed.
        const auto readLines = [&](int lines, int ms) {
            QElapsedTimer t;
            t.start();
            received += client.readAll();
            while (received.count('\n') < lines && t.elapsed() < ms) {
                client.waitForReadyRead(int(qBound<qint64>(1, ms - t.elapsed(), 100)));
                received += client.readAll();
            }
            const QByteArray out = received;
            received.clear();
            return out;
        };
        QCOMPARE(readLines(1, 10000), QByteArray("Welcome to Pelkora remote console\n"));
        client.write("Activate\nWaitForActivated 8000\n");
        QVERIFY(client.waitForBytesWritten(5000));
        if (endsSending)
            QCOMPARE(::shutdown(int(client.socketDescriptor()), SHUT_WR), 0);
        // The program's event loop runs meanwhile; the lines wait.
        QCOMPARE(readLines(1, 500), QByteArray());
        QVERIFY(!readReport().contains(QStringLiteral("remotePort")));
        QFile go(holdFile);
        QVERIFY(go.open(QIODevice::WriteOnly));
        go.close();
        QCOMPARE(readLines(2, 30000), QByteArray("ERROR(118) not in IDLE state\nOK\n"));
        QCOMPARE(readReport().value(QStringLiteral("project")).toString(), project);
        if (endsSending) {
            // Then the program closes; the next client is served.
            QVERIFY(client.state() == QAbstractSocket::UnconnectedState || client.waitForDisconnected(10000));
            QCOMPARE(received, QByteArray());
            client.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(port));
            QVERIFY(client.waitForConnected(10000));
            QCOMPARE(readLines(1, 10000), QByteArray("Welcome to Pelkora remote console\n"));
        }
        client.write("Stop\n");
        QCOMPARE(readLines(1, 10000), QByteArray("OK\n"));
        client.write("Application.Quit\n");
        QVERIFY(client.waitForBytesWritten(5000));
        QVERIFY2(m_child->waitForFinished(30000), childLog().constData());
        QCOMPARE(m_child->exitCode(), 0);
    }

    void scriptDrivesTheProgram()
    {
        const QString project = makeProject();
        QVERIFY2(!project.isEmpty(), "project with a virtual CAN source not made");
        writeSettings(true);
        settings().addToRecentProjectList(project, QStringLiteral("bench"));
        startChild({}, QString());
        QTRY_VERIFY_WITH_TIMEOUT(readReport().contains(QStringLiteral("remotePort")), 60000);
        const QJsonObject report = readReport();
        QCOMPARE(report.value(QStringLiteral("project")).toString(), project);
        const int port = report.value(QStringLiteral("remotePort")).toInt();
        QVERIFY(port > 0);

        QProcess client;
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QStringLiteral("/usr/bin/python3"),
                     {kyTestSourceDir() + QStringLiteral("/app/remote/remote_console_client.py"), QString::number(port),
                      QStringLiteral("../../drive1"), QStringLiteral("../d1"), QStringLiteral("renamed-drive")});
        QVERIFY(client.waitForFinished(90000));
        const QByteArray clientOutput = client.readAll();
        QVERIFY2(client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0,
                 (clientOutput + "\nprogram output:\n" + childLog()).constData());

        // Application.Quit ended the program.
        QVERIFY2(m_child->waitForFinished(30000), childLog().constData());
        QCOMPARE(m_child->exitCode(), 0);

        // One session folder, inside the project, named from the safe parts.
        QStringList named;
        QDirIterator it(m_home->path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName().contains(QLatin1String("drive")))
                named << path;
        }
        QVERIFY2(named.size() == 1, qPrintable(named.join(QLatin1Char(' '))));
        QVERIFY2(named.first().startsWith(project + QLatin1Char('/')), qPrintable(named.first()));
        QVERIFY(!named.first().contains(QLatin1String("..")));
        QVERIFY(QFileInfo(named.first()).fileName().endsWith(QLatin1String("_d1")));

        // The rename was saved with the session.
        QFile file(named.first() + QStringLiteral("/Pelkora.session"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray metadata = file.readAll();
        QVERIFY2(metadata.contains("display_name=\"renamed-drive\""), metadata.constData());
    }
};

QTEST_MAIN(TestRemoteConsoleClient)
#include "tst_remoteconsoleclient.moc"
