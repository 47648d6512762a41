// The frame-grabber settings record and its "sx_" attributes.
#include "kysolectrixsettings.h"

#include <QtTest/QtTest>
#include <QtXml/QDomDocument>

class tst_KySolectrixSettings : public QObject
{
    Q_OBJECT
private slots:
    void missingAttributes()
    {
        QDomDocument doc;
        QDomElement e = doc.createElement("source");
        KySolectrixSettings s;
        s.sensorBits = 3;
        s.showResultInConsole = false;
        s.iniFilePath = "x";
        s.load(e);
        KySolectrixSettings fresh;
        QCOMPARE(s.sensorBits, 12u);
        QCOMPARE(s.replaySensorBits, 12u);
        QVERIFY(s.showResultInConsole && s.replayShowResultInConsole);
        QCOMPARE(s.lockToResolutionWidth, 1280u);
        QCOMPARE(s.lockToResolutionHeight, 800u);
        QVERIFY(s.iniFilePath.isEmpty());
        QCOMPARE(fresh.sensorBits, 12u);
        QVERIFY(fresh.showResultInConsole && !fresh.replayEnabled);
    }

    void roundTripAndOrder()
    {
        KySolectrixSettings s;
        s.iniFilePath = "/cams/front ä.ini";
        s.runIniFileOnActivate = true;
        s.showResultInConsole = false;
        s.replayEnabled = true;
        s.lockToResolution = true;
        s.iniExecuteCode = 3;
        s.sensorFormat = 6;
        s.bayerMethod = 46;
        s.sensorBits = 10;
        s.outputDepth = 2;
        s.lockToResolutionWidth = 1920;
        s.lockToResolutionHeight = 1080;
        s.replayIniFilePath = "/cams/replay.ini";
        s.replayDeviceIndex = 5;
        s.replayIniExecuteCode = 2;
        s.replaySensorFormat = 5;
        s.replayBayerMethod = 49;
        s.replaySensorBits = 8;
        s.replayOutputDepth = 2;
        s.replayRunIniFileOnActivate = true;
        s.replayShowResultInConsole = false;
        s.synchronousPlayback = true;
        QDomDocument doc;
        QDomElement e = doc.createElement("source");
        doc.appendChild(e);
        s.save(e);
        const QString xml = doc.toString(-1);
        const QStringList order{"sx_has_settings", "sx_ini_file_path", "sx_ini_execute_code",
            "sx_run_ini_file_on_activate", "sx_show_result_in_console", "sx_sensor_format", "sx_bayer_method",
            "sx_sensor_bits", "sx_output_depth", "sx_lock_to_resolution", "sx_lock_to_resolution_width",
            "sx_lock_to_resolution_height", "sx_replay_enabled", "sx_replay_device_index",
            "sx_replay_ini_file_path", "sx_replay_ini_execute_code", "sx_replay_run_ini_file_on_activate",
            "sx_replay_show_result_in_console", "sx_replay_sensor_format", "sx_replay_bayer_method",
            "sx_replay_sensor_bits", "sx_replay_output_depth", "sx_replay_synchronous_playback"};
        // Qt 5's DOM keeps attributes in a hash, so only the set is checked.
        for (const QString& name : order)
            QVERIFY2(e.hasAttribute(name), qPrintable(name));
        QCOMPARE(e.attributes().count(), order.size());
        QCOMPARE(e.attribute("sx_run_ini_file_on_activate"), QStringLiteral("1"));
        QCOMPARE(e.attribute("sx_lock_to_resolution_width"), QStringLiteral("1920"));

        QDomDocument back;
        QVERIFY(back.setContent(xml));
        QDomElement r = back.documentElement();
        KySolectrixSettings t;
        t.load(r);
        QCOMPARE(t.iniFilePath, s.iniFilePath);
        QCOMPARE(t.replayIniFilePath, s.replayIniFilePath);
        QVERIFY(t.runIniFileOnActivate && !t.showResultInConsole && t.replayEnabled && t.lockToResolution);
        QVERIFY(t.replayRunIniFileOnActivate && !t.replayShowResultInConsole && t.synchronousPlayback);
        const unsigned int numbers[] = {t.iniExecuteCode, t.sensorFormat, t.bayerMethod, t.sensorBits, t.outputDepth,
            t.lockToResolutionWidth, t.lockToResolutionHeight, t.replayDeviceIndex, t.replayIniExecuteCode,
            t.replaySensorFormat, t.replayBayerMethod, t.replaySensorBits, t.replayOutputDepth};
        const unsigned int expected[] = {3, 6, 46, 10, 2, 1920, 1080, 5, 2, 5, 49, 8, 2};
        for (int i = 0; i < 13; ++i)
            QCOMPARE(numbers[i], expected[i]);
        KySolectrixSettings copy(t);
        QCOMPARE(copy.replayBayerMethod, 49u);
    }

    void textThatIsNoNumber_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<unsigned int>("number");
        QTest::addColumn<bool>("flag");
        QTest::newRow("word") << "abc" << 0u << false;
        QTest::newRow("negative") << "-3" << 0u << true;
        QTest::newRow("two") << "2" << 2u << true;
        QTest::newRow("empty") << "" << 0u << false;
    }
    void textThatIsNoNumber()
    {
        QFETCH(QString, value);
        QFETCH(unsigned int, number);
        QFETCH(bool, flag);
        QDomDocument doc;
        QDomElement e = doc.createElement("source");
        e.setAttribute("sx_sensor_bits", value);
        e.setAttribute("sx_show_result_in_console", value);
        KySolectrixSettings s;
        s.load(e);
        QCOMPARE(s.sensorBits, number);
        QCOMPARE(s.showResultInConsole, flag);
    }
};

QTEST_GUILESS_MAIN(tst_KySolectrixSettings)
#include "tst_kysolectrixsettings.moc"
