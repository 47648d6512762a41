#include <QtTest/QtTest>

#include <QtCore/QDirIterator>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

// The demo project as the build made it, opened by the main program
// offscreen, in a child process: start-up activates it, the replay block
// sends the recorded drive onto the virtual bus, the CAN source captures it
// and the fixed trace shows every demo message decoded within a few
// seconds; the recorded session plays back; the program quits cleanly; the
// copy it opened still counts as untouched. The window is kept as
// demo-fixedtrace.png beside the test program.
class TestDemoProject : public QObject
{
    Q_OBJECT

private slots:
    void driveLastsHalfAnHour();
    void manifestCountsWhatTheUserChanged_data();
    void manifestCountsWhatTheUserChanged();
    void demoRunsInThePelkoraProgram();

private:
    static QString demoDirectory()
    {
        return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../demo"));
    }

    // The manifest that scripts/run.sh compares, of the folder.
    static QByteArray manifest(const QString& folder)
    {
        QProcess process;
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ky_make_demo_project"),
                      {QStringLiteral("--manifest"), folder});
        if (!process.waitForFinished(30000) || process.exitCode() != 0)
            return QByteArray("no manifest");
        return process.readAllStandardOutput();
    }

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

// The replay block sends the session's log once per activation: its last
// frame is due half an hour after the start.
void TestDemoProject::driveLastsHalfAnHour()
{
    QDirIterator it(demoDirectory(), {QStringLiteral("*.clg")}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY2(it.hasNext(), qPrintable(demoDirectory()));
    QFile log(it.next());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const int recordSize = 33;
    QVERIFY(log.size() > 30 * 60 * 160 * recordSize);
    QVERIFY(log.seek(log.size() - recordSize));
    QDataStream stream(&log);
    qint64 lastTimeInUs = 0;
    stream >> lastTimeInUs;
    QVERIFY2(lastTimeInUs >= qint64(29) * 60 * 1000000, qPrintable(QString::number(lastTimeInUs)));
}

// What the program writes by itself (the lock, backups of the project
// file, the window layout in a project file whose attributes come in
// another order) leaves the copy untouched; the user's changes do not.
void TestDemoProject::manifestCountsWhatTheUserChanged_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("counts");
    QTest::newRow("window layout, attribute order") << "layout" << false;
    QTest::newRow("lock file and backup") << "lock" << false;
    QTest::newRow("a component's setting") << "setting" << true;
    QTest::newRow("a new file") << "file" << true;
    QTest::newRow("traffic generator settings never filled") << "generator" << false;
    QTest::newRow("traffic generator with a message") << "generator message" << true;
}

void TestDemoProject::manifestCountsWhatTheUserChanged()
{
    QFETCH(QString, change);
    QFETCH(bool, counts);
    QTemporaryDir home;
    const QString copy = home.path() + QStringLiteral("/Demo");
    QVERIFY(copyTree(demoDirectory(), copy));
    const QByteArray before = manifest(copy);
    QVERIFY(before.contains("  ./Pelkora.project\n"));

    const auto write = [&](const QString& relative, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(copy + QLatin1Char('/') + relative).path());
        QFile file(copy + QLatin1Char('/') + relative);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    };
    QFile projectFile(copy + QStringLiteral("/Pelkora.project"));
    QVERIFY(projectFile.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(projectFile.readAll());
    projectFile.close();
    if (change == QLatin1String("layout")) {
        QVERIFY(text.contains(QLatin1String("<ApplicationSettingsList>")));
        text.replace(QLatin1String("<ApplicationSettingsList>"),
                     QLatin1String("<ApplicationSettingsList>\n<Setting key=\"windowState\" value=\"00ff\"/>"));
        // The database's attributes the other way round.
        const QRegularExpression dbc(QStringLiteral("<DBC ([^>]*)/>"));
        const QRegularExpressionMatch match = dbc.match(text);
        QVERIFY(match.hasMatch());
        QStringList attributes = match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        std::reverse(attributes.begin(), attributes.end());
        text.replace(match.capturedStart(1), match.capturedLength(1), attributes.join(QLatin1Char(' ')));
        QVERIFY(write(QStringLiteral("Pelkora.project"), text.toUtf8()));
    } else if (change == QLatin1String("lock")) {
        QVERIFY(write(QStringLiteral("project.lock"), "1234\nPelkora\nhost\n"));
        QVERIFY(write(QStringLiteral("backup/Pelkora.project.1"), text.toUtf8()));
    } else if (change == QLatin1String("setting")) {
        QVERIFY(text.contains(QLatin1String("disable_symbol_translation=\"0\"")));
        text.replace(QLatin1String("disable_symbol_translation=\"0\""), QLatin1String("disable_symbol_translation=\"1\""));
        QVERIFY(write(QStringLiteral("Pelkora.project"), text.toUtf8()));
    } else if (change.startsWith(QLatin1String("generator"))) {
        const QByteArray items = change.endsWith(QLatin1String("message"))
                                     ? QByteArray("<DBCItemList>\n        <DBCItem can_dbc_component_id=\"2\"/>\n"
                                                  "    </DBCItemList>\n")
                                     : QByteArray("<DBCItemList/>\n");
        QVERIFY(write(QStringLiteral("CANSendTool.settings"),
                      "<!DOCTYPE Pelkora>\n<KyCANSendTool>\n    <Settings start_transmit_on_record=\"0\" tx_id=\"\" "
                      "tx_source=\"CAN 0\" use_raw_values=\"0\" tx_intervall_in_ms=\"\" tx_data=\"\"/>\n    "
                          + items + "</KyCANSendTool>\n"));
    } else {
        QVERIFY(write(QStringLiteral("dbc/Car.dbc"), "VERSION \"\"\n"));
    }
    QCOMPARE(manifest(copy) != before, counts);
}

void TestDemoProject::demoRunsInThePelkoraProgram()
{
    const QString demo = demoDirectory();
    QVERIFY2(QFile::exists(demo + QStringLiteral("/Pelkora.project")), qPrintable(demo));
    const QByteArray made = manifest(demo);
    QVERIFY(made.contains("  ./Pelkora.project\n"));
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
    // The database is attached to the vehicle bus: the traffic generator
    // sends there and the CSV export decodes its log.
    QCOMPARE(result.value(QStringLiteral("dbcSources")).toArray(), QJsonArray{QStringLiteral("Vehicle bus")});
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

    // Opening, running and quitting wrote nothing the manifest counts, so
    // the run script would still refresh this copy.
    QCOMPARE(QString::fromUtf8(manifest(project)), QString::fromUtf8(made));
}

QTEST_MAIN(TestDemoProject)
#include "tst_demoproject.moc"
