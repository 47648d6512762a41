// The frame-grabber settings dialog offscreen, over the simulated kit: the
// cards' texts, the enabling rules, the settings round trip through
// KyDialogRunner, the INI-file chooser and INI runs with their log lines.
#include "kysolectrixsettingsdialog.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"
#include "kytestsxpf.h"

#include <core/kyglobalsettings.h>
#include <ui/kydialogrunner.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtXml/QDomDocument>

namespace {
template <typename T>
T* child(QWidget* dialog, const char* name)
{
    T* w = dialog->findChild<T*>(QLatin1String(name));
    if (!w)
        qWarning("no widget %s", name);
    return w;
}
QString text(QWidget* dialog, const char* name) { return child<QLabel>(dialog, name)->text(); }
bool enabled(QWidget* dialog, const char* name) { return child<QWidget>(dialog, name)->isEnabled(); }
void click(QWidget* dialog, QDialogButtonBox::StandardButton which)
{
    child<QDialogButtonBox>(dialog, "buttonBox")->button(which)->click();
}

const char* const kGoodIni = "#! sxproframe-init-sequence version=1.0\n[event-list]\n0 = init\n2 = start\n";
} // namespace

class tst_KySolectrixSettingsDialog : public QObject
{
    Q_OBJECT
private:
    KyTestSxpf fake;
    QTemporaryDir dir;
    KyReference<KyGlobalSettings> global;
    KyReference<KySolectrixDiscovery> discovery;

    // Card 0 records only (list positions 0-3); card 1 records and plays
    // back (positions 4-7), firmware 3.3.1 of 2018-06-27, bandwidth 8.
    void addCards(int adapterType = 16, int adapterVersion = 5, bool playbackCard = true)
    {
        fake.fake_sxpf_reset();
        const uint32_t date = 2018u | (6u << 16) | (27u << 24);
        fake.fake_sxpf_add_card(1 << 20, date, 0x09010001, 1, 4, 4);
        fake.fake_sxpf_add_card(1 << 20, date, 0x03030001, playbackCard ? 3 : 1, 4, 8);
        fake.fake_sxpf_set_adapter(1, 1, adapterType, adapterVersion);
        discovery = new KySolectrixDiscovery;
        discovery->update();
    }
    KyReference<KySolectrixDevice> at(int position) { return discovery->getDeviceAtIndex(position); }

private slots:
    void initTestCase()
    {
        QVERIFY(fake.load());
        QVERIFY(dir.isValid());
        global = new KyGlobalSettings(dir.path());
    }
    void init() { addCards(); }

    void cardTexts_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("adapter");
        QTest::newRow("MAX96705, version 5") << 16 << 5 << "port #1 MAX96705/MAX96706 adpater (type 16), version 5";
        QTest::newRow("type 40, no version") << 40 << -1 << "port #1 unknown adpater (type 40)";
        QTest::newRow("no adapter") << -1 << -1 << "port #1 ";
    }
    void cardTexts()
    {
        QFETCH(int, type);
        QFETCH(int, version);
        QFETCH(QString, adapter);
        addCards(type, version);
        KyReference<KySolectrixSettings> held(new KySolectrixSettings);
        KySolectrixSettings& settings = *held;
        KySolectrixSettingsDialog dialog(at(5).data(), &settings, discovery.data(), nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("SX ProFrame REPLAY RECORD card #1"));
        QCOMPARE(dialog.size(), QSize(560, 699));
        QVERIFY(dialog.isModal());
        QCOMPARE(text(&dialog, "sx_card_text"), dialog.windowTitle());
        QCOMPARE(text(&dialog, "sx_bandwidth_text"), QStringLiteral("Available bandwidth at slot 1600MByte/s"));
        QCOMPARE(text(&dialog, "sx_fw_version_text"), QStringLiteral("Firmware version 3.3.1"));
        QCOMPARE(text(&dialog, "sx_build_date_text"), QStringLiteral("build date 2018-06-27"));
        QCOMPARE(text(&dialog, "sx_adapter_text"), adapter);
        QCOMPARE(text(&dialog, "sx_buffer_text"), QStringLiteral("31 buffers, max. frame size = 8388608 "));
        QVERIFY(!child<QLabel>(&dialog, "sx_logo")->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(!child<QLabel>(&dialog, "sx_playback_logo")->pixmap(Qt::ReturnByValue).isNull());
        auto* tabs = child<QTabWidget>(&dialog, "tabWidget");
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Capture"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Replay"));
        QCOMPARE(tabs->currentIndex(), 0);
        // The replay tab shows the first playback device: position 4.
        QCOMPARE(text(&dialog, "sx_replay_card_text"), QStringLiteral("SX ProFrame REPLAY card #1"));
        QCOMPARE(text(&dialog, "sx_replay_adapter_text"), QStringLiteral("port #0 "));
        auto* devices = child<QComboBox>(&dialog, "replay_device_combo");
        QCOMPARE(devices->count(), 4);
        QCOMPARE(devices->itemData(0).toInt(), 4);
        QCOMPARE(devices->itemText(1), at(5)->getDescription());
        devices->setCurrentIndex(1);
        QCOMPARE(text(&dialog, "sx_replay_adapter_text"), adapter);
    }

    void recordOnlyCard()
    {
        KyReference<KySolectrixSettings> held(new KySolectrixSettings);
        KySolectrixSettings& settings = *held;
        KySolectrixSettingsDialog dialog(at(2).data(), &settings, discovery.data(), nullptr);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("SX ProFrame RECORD card #0"));
        QCOMPARE(text(&dialog, "sx_fw_version_text"), QStringLiteral("Firmware version 9.1.1"));
        QCOMPARE(text(&dialog, "sx_bandwidth_text"), QStringLiteral("Available bandwidth at slot 800MByte/s"));
    }

    void noCaptureDevice_data()
    {
        QTest::addColumn<bool>("playbackCard");
        QTest::newRow("playback devices") << true;
        QTest::newRow("no playback device") << false;
    }
    void noCaptureDevice()
    {
        QFETCH(bool, playbackCard);
        addCards(16, 5, playbackCard);
        KyReference<KySolectrixSettings> held(new KySolectrixSettings);
        KySolectrixSettings& settings = *held;
        KySolectrixSettingsDialog dialog(nullptr, &settings, discovery.data(), nullptr);
        auto* tabs = child<QTabWidget>(&dialog, "tabWidget");
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Replay"));
        QCOMPARE(enabled(&dialog, "replayTab"), playbackCard);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
    }

    void enablingRules_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("debayer");
        QTest::addColumn<bool>("bits");
        QTest::newRow("RAW") << 0 << true << true;
        QTest::newRow("UYVY") << 1 << false << false;
        QTest::newRow("inverted") << 4 << false << false;
        QTest::newRow("RGB") << 5 << false << false;
        QTest::newRow("CSI-2") << 6 << true << false;
    }
    void enablingRules()
    {
        QFETCH(int, format);
        QFETCH(bool, debayer);
        QFETCH(bool, bits);
        KyReference<KySolectrixSettings> held(new KySolectrixSettings);
        KySolectrixSettings& settings = *held;
        settings.replayEnabled = true;
        // At opening ...
        settings.sensorFormat = settings.replaySensorFormat = unsigned(format);
        {
            KySolectrixSettingsDialog dialog(at(4).data(), &settings, discovery.data(), nullptr);
            QCOMPARE(enabled(&dialog, "debayer_method_combo_box"), debayer);
            QCOMPARE(enabled(&dialog, "sensor_bits_spin_box"), bits);
            QCOMPARE(enabled(&dialog, "replay_debayer_method_combo_box"), debayer);
            QCOMPARE(enabled(&dialog, "replay_sensor_bits_spin_box"), bits);
        }
        // ... and after a change from the opposite state.
        settings.sensorFormat = settings.replaySensorFormat = format == 0 ? 1 : 0;
        KySolectrixSettingsDialog dialog(at(4).data(), &settings, discovery.data(), nullptr);
        child<QComboBox>(&dialog, "sensor_format_combo_box")->setCurrentIndex(format);
        child<QComboBox>(&dialog, "replay_sensor_mode_combo_box")->setCurrentIndex(format);
        QCOMPARE(enabled(&dialog, "debayer_method_combo_box"), debayer);
        QCOMPARE(enabled(&dialog, "sensor_bits_spin_box"), bits);
        QCOMPARE(enabled(&dialog, "replay_debayer_method_combo_box"), debayer);
        QCOMPARE(enabled(&dialog, "replay_sensor_bits_spin_box"), bits);
    }

    void lockAndReplaySwitches_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("stored off") << false;
        QTest::newRow("stored on") << true;
    }
    void lockAndReplaySwitches()
    {
        QFETCH(bool, on);
        KyReference<KySolectrixSettings> held(new KySolectrixSettings);
        KySolectrixSettings& settings = *held;
        settings.lockToResolution = on;
        settings.replayEnabled = on;
        KySolectrixSettingsDialog dialog(at(4).data(), &settings, discovery.data(), nullptr);
        for (int round = 0; round < 2; ++round) {
            const bool now = round == 0 ? on : !on;
            QCOMPARE(enabled(&dialog, "lock_to_width_edit"), now);
            QCOMPARE(enabled(&dialog, "lock_to_height_edit"), now);
            QCOMPARE(enabled(&dialog, "init_replay_group_box"), now);
            QCOMPARE(enabled(&dialog, "replay_output_format_settings_group_box"), now);
            QVERIFY(enabled(&dialog, "replay_device_combo"));
            child<QCheckBox>(&dialog, "lock_to_resolution_checkbox")->toggle();
            child<QCheckBox>(&dialog, "replay_enable_checkbox")->toggle();
        }
    }

    void roundTrip()
    {
        KyReference<KySolectrixSettings> settings(new KySolectrixSettings);
        KySolectrixSettings& s = *settings;
        s.iniFilePath = "/cams/front.ini";
        s.runIniFileOnActivate = true;
        s.showResultInConsole = false;
        s.replayEnabled = true;
        s.lockToResolution = true;
        s.iniExecuteCode = 7;
        s.sensorFormat = 6;
        s.bayerMethod = 0; // no code: the first item, stored back as 46
        s.sensorBits = 10;
        s.outputDepth = 2;
        s.lockToResolutionWidth = 1920;
        s.lockToResolutionHeight = 1080;
        s.replayIniFilePath = "/cams/replay.ini";
        s.replayDeviceIndex = 6;
        s.replayIniExecuteCode = 3;
        s.replaySensorFormat = 5;
        s.replayBayerMethod = 48;
        s.replaySensorBits = 14;
        s.replayOutputDepth = 2;
        s.replayRunIniFileOnActivate = true;
        s.replayShowResultInConsole = false;
        s.synchronousPlayback = true;
        KySolectrixSettings expected = s;
        expected.bayerMethod = 46;

        KyTestDialogRunner runner;
        QStringList shown;
        runner.answers << [&shown](QDialog* d) {
            shown << child<QComboBox>(d, "debayer_method_combo_box")->currentText()
                  << child<QComboBox>(d, "replay_device_combo")->currentData().toString()
                  << child<QComboBox>(d, "replay_debayer_method_combo_box")->currentText()
                  << child<QComboBox>(d, "output_depth_combo_box")->currentText();
            click(d, QDialogButtonBox::Ok);
            return d->result();
        };
        // Edited, applied, then cancelled: the applied values stay.
        runner.answers << [](QDialog* d) {
            child<QLineEdit>(d, "ini_file_line_edit")->setText("  /cams/rear.ini ");
            child<QComboBox>(d, "sensor_format_combo_box")->setCurrentIndex(0);
            child<QComboBox>(d, "debayer_method_combo_box")->setCurrentText("GR2 -> BGR (EA)");
            child<QComboBox>(d, "output_depth_combo_box")->setCurrentIndex(0);
            child<QLineEdit>(d, "lock_to_width_edit")->setText("640");
            child<QComboBox>(d, "replay_device_combo")->setCurrentIndex(3);
            child<QComboBox>(d, "replay_sensor_mode_combo_box")->setCurrentIndex(0);
            child<QComboBox>(d, "replay_debayer_method_combo_box")->setCurrentIndex(3);
            child<QCheckBox>(d, "replay_synchronous_playback_checkbox")->setChecked(false);
            child<QSpinBox>(d, "execute_spin_box")->setValue(5);
            click(d, QDialogButtonBox::Apply);
            child<QLineEdit>(d, "ini_replay_file_line_edit")->setText("/not/stored.ini");
            click(d, QDialogButtonBox::Cancel);
            return d->result();
        };
        {
            KySolectrixSettingsDialog dialog(at(4).data(), settings.data(), discovery.data(), nullptr);
            QCOMPARE(KyDialogRunner::exec(&dialog), int(QDialog::Accepted));
        }
        QCOMPARE(shown, QStringList({"BG2 -> BGR", "6", "BGR -> RG2", "16bit"}));
        QDomDocument doc;
        QDomElement a = doc.createElement("a"), b = doc.createElement("b");
        settings->save(a);
        expected.save(b);
        QCOMPARE(a.attributes().count(), b.attributes().count());
        for (int i = 0; i < b.attributes().count(); ++i) {
            const QString name = b.attributes().item(i).nodeName();
            QCOMPARE(name + "=" + a.attribute(name), name + "=" + b.attribute(name));
        }
        {
            KySolectrixSettingsDialog dialog(at(4).data(), settings.data(), discovery.data(), nullptr);
            QCOMPARE(KyDialogRunner::exec(&dialog), int(QDialog::Rejected));
        }
        QCOMPARE(s.iniFilePath, QStringLiteral("/cams/rear.ini"));
        QCOMPARE(s.sensorFormat, 0u);
        QCOMPARE(s.bayerMethod, 138u);
        QCOMPARE(s.outputDepth, 0u);
        QCOMPARE(s.lockToResolutionWidth, 640u);
        QCOMPARE(s.replayDeviceIndex, 7u);
        QCOMPARE(s.replaySensorFormat, 0u);
        QCOMPARE(s.replayBayerMethod, 49u);
        QVERIFY(!s.synchronousPlayback);
        QCOMPARE(s.replayIniFilePath, QStringLiteral("/cams/replay.ini"));
        // The dialog leaves the execute codes and the replay depth alone.
        QCOMPARE(s.iniExecuteCode, 7u);
        QCOMPARE(s.replayIniExecuteCode, 3u);
        QCOMPARE(s.replayOutputDepth, 2u);
        QCOMPARE(runner.titles, QStringList({"SX ProFrame REPLAY RECORD card #1", "SX ProFrame REPLAY RECORD card #1"}));
    }

    void replayOnlyStoresReplay()
    {
        KyReference<KySolectrixSettings> held(new KySolectrixSettings);
        KySolectrixSettings& settings = *held;
        settings.iniFilePath = "/kept.ini";
        settings.sensorBits = 9;
        KySolectrixSettingsDialog dialog(nullptr, &settings, discovery.data(), nullptr);
        child<QComboBox>(&dialog, "replay_device_combo")->setCurrentIndex(2);
        click(&dialog, QDialogButtonBox::Ok);
        QCOMPARE(settings.replayDeviceIndex, 6u);
        QCOMPARE(settings.iniFilePath, QStringLiteral("/kept.ini"));
        QCOMPARE(settings.sensorBits, 9u);
        QCOMPARE(settings.replayBayerMethod, 46u);
    }

    void browse_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("edit");
        QTest::newRow("capture") << "ini_file_browse_button" << "ini_file_line_edit";
        QTest::newRow("replay") << "ini_replay_file_browse_button" << "ini_replay_file_line_edit";
    }
    void browse()
    {
        QFETCH(QString, button);
        QFETCH(QString, edit);
        QTemporaryDir iniDir;
        const QString path = iniDir.filePath("front.ini");
        global->setString("SXIniFileDirectory", "/start/here", false);
        KyReference<KySolectrixSettings> held(new KySolectrixSettings);
        KySolectrixSettings& settings = *held;
        settings.replayEnabled = true;
        settings.iniFilePath = settings.replayIniFilePath = "/old.ini";
        KySolectrixSettingsDialog dialog(at(4).data(), &settings, discovery.data(), nullptr);
        KyTestDialogProvider dialogs;
        dialogs.fileAnswers << QStringList() << QStringList{path};
        auto* browseButton = child<QPushButton>(&dialog, button.toLatin1().constData());
        auto* line = child<QLineEdit>(&dialog, edit.toLatin1().constData());
        browseButton->click(); // nothing chosen
        QCOMPARE(line->text(), QStringLiteral("/old.ini"));
        QCOMPARE(global->getString("SXIniFileDirectory"), QStringLiteral("/start/here"));
        browseButton->click();
        QCOMPARE(line->text(), path);
        QCOMPARE(global->getString("SXIniFileDirectory"), iniDir.path());
        QCOMPARE(dialogs.requests.size(), 2);
        const KyTestDialogProvider::Request& r = dialogs.requests.at(0);
        QCOMPARE(int(r.kind), int(KyTestDialogProvider::Request::Files));
        QCOMPARE(r.fileMode, int(KyDialogProvider::OpenFile));
        QCOMPARE(r.title, QStringLiteral("Select INI file"));
        QCOMPARE(r.text, QStringLiteral("/start/here"));
        QCOMPARE(r.filter, QStringLiteral("INI files (*.ini)"));
        // Saved at once.
        QFile file(global->getSettingsFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        QVERIFY(saved.contains("SXIniFileDirectory"));
        QVERIFY(saved.contains(iniDir.path().toUtf8()));
    }

    void runIni_data()
    {
        QTest::addColumn<bool>("replayTab");
        QTest::addColumn<QString>("file"); // in the test's directory; empty: no path
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("show");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("capture, console") << false << "good.ini" << kGoodIni << true
                                          << QStringList{"compiled @", "port 1: sent sequence start",
                                                 "INI file: good.ini successfully executed"};
        QTest::newRow("capture, no console") << false << "good.ini" << kGoodIni << false
                                             << QStringList{"INI file: good.ini successfully executed"};
        QTest::newRow("capture, broken file") << false << "broken.ini" << "[event-list]\n2 = start\n" << true
                                              << QStringList{"cannot compile @", "Failed to load INI file",
                                                     "ERROR - INI file: broken.ini failed to execute"};
        QTest::newRow("capture, empty path") << false << "" << "" << false
                                             << QStringList{"ERROR - INI file:  failed to execute"};
        QTest::newRow("replay, console") << true << "good.ini" << kGoodIni << true
                                         << QStringList{"compiled @", "port 2: sent sequence start",
                                                "INI file: good.ini successfully executed"};
        QTest::newRow("replay, empty path: nothing") << true << "" << "" << true << QStringList();
    }
    void runIni()
    {
        QFETCH(bool, replayTab);
        QFETCH(QString, file);
        QFETCH(QString, content);
        QFETCH(bool, show);
        QFETCH(QStringList, lines);
        QString path;
        if (!file.isEmpty()) {
            path = dir.filePath(file);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content.toUtf8());
        }
        lines.replaceInStrings("@", path);
        KyReference<KySolectrixSettings> held(new KySolectrixSettings);
        KySolectrixSettings& settings = *held;
        settings.replayEnabled = true;
        settings.replayDeviceIndex = 6; // card 1, port 2
        settings.iniFilePath = settings.replayIniFilePath = "  " + path + " ";
        settings.showResultInConsole = settings.replayShowResultInConsole = show;
        KySolectrixSettingsDialog dialog(at(5).data(), &settings, discovery.data(), nullptr);
        QStringList log;
        connect(&dialog, &KySolectrixSettingsDialog::logMessage, this, [&log](QString line) { log << line; });
        KyTestDialogProvider dialogs;
        child<QSpinBox>(&dialog, replayTab ? "replay_execute_spin_box" : "execute_spin_box")->setValue(2);
        child<QPushButton>(&dialog, replayTab ? "ini_replay_file_run_button" : "ini_file_run_button")->click();
        QTRY_COMPARE(log, lines);
        QCOMPARE(dialogs.requests.size(), lines.isEmpty() ? 0 : 1);
        if (!lines.isEmpty()) {
            const KyTestDialogProvider::Request& r = dialogs.requests.at(0);
            QCOMPARE(int(r.kind), int(KyTestDialogProvider::Request::Progress));
            QCOMPARE(r.title, QStringLiteral("Running INI sequence %1...").arg(file));
            QVERIFY(r.text.isNull()); // no cancel button
            QCOMPARE(r.minimum, 0);
            QCOMPARE(r.maximum, 0);
        }
        QCOMPARE(fake.fake_sxpf_open_count(), 0);
    }
};

QTEST_MAIN(tst_KySolectrixSettingsDialog)
#include "tst_kysolectrixsettingsdialog.moc"
