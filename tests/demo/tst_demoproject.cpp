#include <QtTest/QtTest>

#include "kytestpaths.h"

#include <QtCore/QDirIterator>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

// The demo project of the repository opened by the main program offscreen,
// in a child process: start-up activates it, the replay block sends the
// recorded drive onto the virtual bus, the CAN source captures it and the
// fixed trace shows every demo message decoded within a few seconds; the
// recorded session plays back; the program quits cleanly. The window is
// kept as demo-fixedtrace.png beside the test program.
class TestDemoProject : public QObject
{
    Q_OBJECT

private slots:
    void demoRunsInThePelkoraProgram();

private:
    static bool copyTree(const QString& from, const QString& to)
    {
        QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
            if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file, target))
                return false;
        }
        return true;
    }
};

void TestDemoProject::demoRunsInThePelkoraProgram()
{
    const QString demo = QDir::cleanPath(kyTestSourceDir() + QStringLiteral("/../demo/project"));
    QVERIFY2(QFile::exists(demo + QStringLiteral("/Pelkora.project")), qPrintable(demo));
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // A writable copy, as the run script makes it.
    const QString project = home.path() + QStringLiteral("/Demo");
    QVERIFY(copyTree(demo, project));

    const QString shot = QCoreApplication::applicationDirPath() + QStringLiteral("/demo-fixedtrace.png");
    QFile::remove(shot);
    const QString report = home.path() + QStringLiteral("/report.json");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KY_DEMO_REPORT"), report);
    env.insert(QStringLiteral("KY_DEMO_SHOT"), shot);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ky_demo_child"), {project});
    QVERIFY(child.waitForStarted(5000));
    QVERIFY2(child.waitForFinished(90000), "the program did not quit");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    QFile file(report);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject result = QJsonDocument::fromJson(file.readAll()).object();
    QVERIFY2(!result.contains(QStringLiteral("error")), qPrintable(result.value(QStringLiteral("error")).toString()));
    // EngineData, VehicleSpeed and BodyStatus, decoded, within a few seconds.
    QCOMPARE(result.value(QStringLiteral("decodedRows")).toInt(), 3);
    QVERIFY(result.value(QStringLiteral("liveMs")).toDouble() < 10000);
    const QJsonArray values = result.value(QStringLiteral("values")).toArray();
    QCOMPARE(values.size(), 7);
    bool rpm = false;
    for (const QJsonValue& v : values)
        rpm = rpm || v.toString().endsWith(QStringLiteral(" rpm"));
    QVERIFY(rpm);
    QVERIFY(result.value(QStringLiteral("playStarted")).toBool());
    QCOMPARE(result.value(QStringLiteral("playedRows")).toInt(), 3);
    QVERIFY(QImage(shot).width() > 0);
}

QTEST_MAIN(TestDemoProject)
#include "tst_demoproject.moc"
