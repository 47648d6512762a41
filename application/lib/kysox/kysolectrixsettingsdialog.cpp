#include "kysolectrixsettingsdialog.h"
#include "ui_kysolectrixsettingsdialog.h"

#include <core/kysystemutil.h>
#include <ui/kydialogprovider.h>
#include <ui/kyfiledialog.h>

#include <QtCore/QDebug>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtGui/QIntValidator>
#include <QtWidgets/QPushButton>

namespace {
const char* const kIniDirectoryKey = "SXIniFileDirectory";

const char* const kFormatNames[] = {"RAW 16 bits/pixel", "YUY422 16 bits/px U-Y-V-Y", "YUY422 16 bits/px Y-U-Y-V",
    "YUY422 16 bits/px Y-V-Y-U", "YUY422 16 bits/px Inverted", "RGB 16bit/pixelt", "CSI-2"};

struct NamedCode {
    const char* name;
    int code;
};
const NamedCode kCaptureDebayer[] = {{"BG2 -> BGR", 46}, {"GB2 -> BGR", 47}, {"RG2 -> BGR", 48},
    {"GR2 -> BGR", 49}, {"BG2 -> GRAY", 86}, {"GB2 -> GRAY", 87}, {"RG2 -> GRAY", 88}, {"GR2 -> GRAY", 89},
    {"BG2 -> BGR (VNG)", 62}, {"GB2 -> BGR (VNG)", 63}, {"RG2 -> BGR (VNG)", 64}, {"GR2 -> BGR (VNG)", 65},
    {"BG2 -> BGR (EA)", 135}, {"GB2 -> BGR (EA)", 136}, {"RG2 -> BGR (EA)", 137}, {"GR2 -> BGR (EA)", 138}};
const NamedCode kReplayDebayer[] = {{"BGR -> BG2", 46}, {"BGR -> GB2", 47}, {"BGR -> RG2", 48}, {"BGR -> GR2", 49}};

template <size_t N>
void fillCodes(QComboBox* combo, const NamedCode (&codes)[N], unsigned int stored)
{
    for (const NamedCode& c : codes)
        combo->addItem(QString::fromLatin1(c.name), c.code);
    const int found = combo->findData(int(stored));
    combo->setCurrentIndex(found >= 0 ? found : 0);
}

void fillFormats(QComboBox* combo, unsigned int stored)
{
    for (const char* name : kFormatNames)
        combo->addItem(QString::fromLatin1(name));
    combo->setCurrentIndex(stored < 7 ? int(stored) : 0);
}

QString firmwareText(int version)
{
    return QString::asprintf("Firmware version %d.%d.%d", (version >> 24) & 0xFF, (version >> 16) & 0xFF, version & 0xFFFF);
}

QString buildDateText(int date)
{
    return QString::asprintf("build date %d-%02d-%02d", date & 0xFFFF, (date >> 16) & 0xFF, (date >> 24) & 0xFF);
}

QString adapterText(const KySolectrixDevice& device)
{
    QString text = QStringLiteral("port #") + QString::number(device.getAdapaterIndex()) + QLatin1Char(' ')
        + device.getAdapterTypeName();
    if (device.getAdapterType() >= 0)
        text += QStringLiteral(" adpater (type ") + QString::number(device.getAdapterType()) + QLatin1Char(')');
    if (device.getAdapterVersion() >= 0)
        text += QStringLiteral(", version ") + QString::number(device.getAdapterVersion());
    return text;
}

QString bandwidthText(const KySolectrixDevice& device)
{
    return QStringLiteral("Available bandwidth at slot ") + QString::number(device.getSpeedInMb())
        + QStringLiteral("MByte/s");
}
} // namespace

KySolectrixSettingsDialog::KySolectrixSettingsDialog(KySolectrixDevice* device, KySolectrixSettings* settings,
    KySolectrixDiscovery* discovery, QWidget* parent)
    : KyDialog(parent), ui(new Ui::KySolectrixSettingsDialog), m_device(device), m_settings(settings),
      m_discovery(discovery)
{
    ui->setupUi(this);
    setModal(true);
    if (m_device) {
        initCaptureUI();
    } else {
        ui->captureTab->setEnabled(false);
        ui->tabWidget->removeTab(ui->tabWidget->indexOf(ui->captureTab));
    }
    initReplayUI();
    connect(ui->buttonBox, &QDialogButtonBox::clicked, this, [this](QAbstractButton* button) {
        const QDialogButtonBox::ButtonRole role = ui->buttonBox->buttonRole(button);
        if (role == QDialogButtonBox::AcceptRole || role == QDialogButtonBox::ApplyRole)
            store();
    });
}

KySolectrixSettingsDialog::~KySolectrixSettingsDialog() = default;

void KySolectrixSettingsDialog::initCaptureUI()
{
    const KySolectrixDevice& device = *m_device;
    QString title = QStringLiteral("SX ProFrame");
    if (device.isPlaybackCapable())
        title += QStringLiteral(" REPLAY");
    if (device.isRecordCapable())
        title += QStringLiteral(" RECORD");
    title += QStringLiteral(" card #") + QString::number(device.getCardIndex());
    setWindowTitle(title);
    ui->sx_card_text->setText(title);
    ui->sx_bandwidth_text->setText(bandwidthText(device));
    ui->sx_fw_version_text->setText(firmwareText(device.getFWVersion()));
    ui->sx_build_date_text->setText(buildDateText(device.getFWDate()));
    ui->sx_adapter_text->setText(adapterText(device));

    const KySolectrixSettings& s = *m_settings;
    ui->ini_file_line_edit->setText(s.iniFilePath);
    ui->run_ini_file_on_project_activation_check_box->setChecked(s.runIniFileOnActivate);
    ui->show_result_in_console_checkbox->setChecked(s.showResultInConsole);
    fillFormats(ui->sensor_format_combo_box, s.sensorFormat);
    fillCodes(ui->debayer_method_combo_box, kCaptureDebayer, s.bayerMethod);
    ui->sensor_bits_spin_box->setRange(1, 32);
    ui->sensor_bits_spin_box->setValue(int(s.sensorBits));
    ui->output_depth_combo_box->addItem(QStringLiteral("8bit"), 0);
    ui->output_depth_combo_box->addItem(QStringLiteral("16bit"), 2);
    const int depth = ui->output_depth_combo_box->findData(int(s.outputDepth));
    ui->output_depth_combo_box->setCurrentIndex(depth >= 0 ? depth : 0);
    ui->lock_to_resolution_checkbox->setChecked(s.lockToResolution);
    ui->lock_to_width_edit->setValidator(new QIntValidator(100, 40000, ui->lock_to_width_edit));
    ui->lock_to_height_edit->setValidator(new QIntValidator(100, 40000, ui->lock_to_height_edit));
    ui->lock_to_width_edit->setText(QString::number(s.lockToResolutionWidth));
    ui->lock_to_height_edit->setText(QString::number(s.lockToResolutionHeight));
    applyCaptureRules();
    ui->lock_to_width_edit->setEnabled(s.lockToResolution);
    ui->lock_to_height_edit->setEnabled(s.lockToResolution);

    connect(ui->ini_file_browse_button, &QPushButton::clicked, this, [this] { browse(ui->ini_file_line_edit); });
    connect(ui->ini_file_run_button, &QPushButton::clicked, this, [this] {
        runINISequence(ui->ini_file_line_edit->text().trimmed(), m_device.data(),
            ui->show_result_in_console_checkbox->isChecked(), ui->execute_spin_box->value());
    });
    connect(ui->sensor_format_combo_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        [this] { applyCaptureRules(); });
    connect(ui->lock_to_resolution_checkbox, &QCheckBox::toggled, this, [this](bool on) {
        ui->lock_to_width_edit->setEnabled(on);
        ui->lock_to_height_edit->setEnabled(on);
    });
    connect(this, &QDialog::rejected, this, [] { qCDebug(kySox) << "Rejected"; });
}

void KySolectrixSettingsDialog::applyCaptureRules()
{
    const int format = ui->sensor_format_combo_box->currentIndex();
    ui->debayer_method_combo_box->setEnabled(format == 0 || format == 6);
    ui->sensor_bits_spin_box->setEnabled(format == 0);
}

void KySolectrixSettingsDialog::applyReplayRules()
{
    const int format = ui->replay_sensor_mode_combo_box->currentIndex();
    ui->replay_debayer_method_combo_box->setEnabled(format == 0 || format == 6);
    ui->replay_sensor_bits_spin_box->setEnabled(format == 0);
}

void KySolectrixSettingsDialog::initReplayUI()
{
    const KySolectrixSettings& s = *m_settings;
    const QList<KyReference<KySolectrixDevice>> devices =
        m_discovery ? m_discovery->getDeviceList() : QList<KyReference<KySolectrixDevice>>();
    for (int i = 0; i < devices.size(); ++i)
        if (devices.at(i)->isPlaybackCapable())
            ui->replay_device_combo->addItem(devices.at(i)->getDescription(), i);
    if (ui->replay_device_combo->count() > 0) {
        const int stored = ui->replay_device_combo->findData(int(s.replayDeviceIndex));
        ui->replay_device_combo->setCurrentIndex(stored >= 0 ? stored : 0);
        updateReplayInfo(ui->replay_device_combo->currentData().toInt());
        connect(ui->replay_device_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
            qCDebug(kySox) << "Index:" << index;
            updateReplayInfo(ui->replay_device_combo->itemData(index).toInt());
        });
    } else {
        ui->replayTab->setEnabled(false);
    }

    fillFormats(ui->replay_sensor_mode_combo_box, s.replaySensorFormat);
    fillCodes(ui->replay_debayer_method_combo_box, kReplayDebayer, s.replayBayerMethod);
    ui->replay_sensor_bits_spin_box->setRange(1, 32);
    ui->replay_sensor_bits_spin_box->setValue(int(s.replaySensorBits));
    applyReplayRules();
    connect(ui->replay_sensor_mode_combo_box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        [this] { applyReplayRules(); });

    ui->replay_enable_checkbox->setChecked(s.replayEnabled);
    auto enableGroups = [this](bool on) {
        ui->init_replay_group_box->setEnabled(on);
        ui->replay_output_format_settings_group_box->setEnabled(on);
    };
    enableGroups(s.replayEnabled);
    connect(ui->replay_enable_checkbox, &QCheckBox::toggled, this, enableGroups);

    ui->ini_replay_file_line_edit->setText(s.replayIniFilePath);
    ui->run_replay_ini_file_on_project_activation_check_box->setChecked(s.replayRunIniFileOnActivate);
    ui->replay_show_result_in_console_checkbox->setChecked(s.replayShowResultInConsole);
    ui->replay_synchronous_playback_checkbox->setChecked(s.synchronousPlayback);
    connect(ui->ini_replay_file_browse_button, &QPushButton::clicked, this,
        [this] { browse(ui->ini_replay_file_line_edit); });
    connect(ui->ini_replay_file_run_button, &QPushButton::clicked, this, [this] {
        const QString path = ui->ini_replay_file_line_edit->text().trimmed();
        if (path.isEmpty())
            return;
        const bool show = ui->replay_show_result_in_console_checkbox->isChecked();
        qCDebug(kySox) << "Show in console" << show;
        const KyReference<KySolectrixDevice> device =
            m_discovery ? m_discovery->getDeviceAtIndex(ui->replay_device_combo->currentData().toInt())
                        : KyReference<KySolectrixDevice>();
        if (!device)
            return;
        runINISequence(path, device.data(), show, ui->replay_execute_spin_box->value());
    });
}

void KySolectrixSettingsDialog::updateReplayInfo(int deviceIndex)
{
    const KyReference<KySolectrixDevice> device =
        m_discovery ? m_discovery->getDeviceAtIndex(deviceIndex) : KyReference<KySolectrixDevice>();
    if (!device)
        return;
    ui->sx_replay_card_text->setText(QStringLiteral("SX ProFrame") + QStringLiteral(" REPLAY") + QStringLiteral(" card #")
        + QString::number(device->getCardIndex()));
    ui->sx_replay_bandwidth_text->setText(bandwidthText(*device));
    ui->sx_replay_fw_version_text->setText(firmwareText(device->getFWVersion()));
    ui->sx_replay_build_date_text->setText(buildDateText(device->getFWDate()));
    ui->sx_replay_adapter_text->setText(adapterText(*device));
}

void KySolectrixSettingsDialog::browse(QLineEdit* target)
{
    const QString path = KyFileDialog::getOpenFileName(this, QStringLiteral("Select INI file"),
        KySystemUtil::getGlobalSettingString(QLatin1String(kIniDirectoryKey)), QStringLiteral("INI files (*.ini)"));
    if (path.isEmpty())
        return;
    target->setText(path);
    KySystemUtil::setGlobalSettingString(QLatin1String(kIniDirectoryKey), QFileInfo(path).absolutePath());
}

void KySolectrixSettingsDialog::runINISequence(const QString& path, KySolectrixDevice* device, bool showInConsole,
    int executeValue)
{
    if (!device)
        return;
    const QString name = QFileInfo(path).fileName();
    std::unique_ptr<KyDialogProvider::Progress> progress = KyDialogProvider::current()->openProgress(
        this, QStringLiteral("Running INI sequence %1...").arg(name), QString(), 0, 0);
    const KyReference<KySolectrixDevice> held(device);
    QThread* worker = QThread::create([this, held, path, name, showInConsole, executeValue] {
        const bool ok = held->executeINIFile(path, executeValue, [this, showInConsole](QString line) {
            if (showInConsole)
                emit logMessage(line);
        });
        if (ok)
            emit logMessage(QStringLiteral("INI file: ") + name + QStringLiteral(" successfully executed"));
        else
            emit logMessage(QStringLiteral("ERROR - INI file: ") + name + QStringLiteral(" failed to execute"));
    });
    QEventLoop loop;
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    progress.reset();
    worker->wait();
    delete worker;
}

void KySolectrixSettingsDialog::store()
{
    qCDebug(kySox) << "*** Accept or Apply";
    KySolectrixSettings& s = *m_settings;
    if (m_device) {
        s.iniFilePath = ui->ini_file_line_edit->text().trimmed();
        s.runIniFileOnActivate = ui->run_ini_file_on_project_activation_check_box->isChecked();
        s.showResultInConsole = ui->show_result_in_console_checkbox->isChecked();
        s.bayerMethod = ui->debayer_method_combo_box->currentData().toUInt();
        s.sensorFormat = unsigned(ui->sensor_format_combo_box->currentIndex());
        s.sensorBits = unsigned(ui->sensor_bits_spin_box->value());
        s.outputDepth = ui->output_depth_combo_box->currentData().toUInt();
        s.lockToResolution = ui->lock_to_resolution_checkbox->isChecked();
        s.lockToResolutionWidth = ui->lock_to_width_edit->text().toUInt();
        s.lockToResolutionHeight = ui->lock_to_height_edit->text().toUInt();
    }
    s.replayEnabled = ui->replay_enable_checkbox->isChecked();
    s.replayDeviceIndex = ui->replay_device_combo->currentData().toUInt();
    s.replayIniFilePath = ui->ini_replay_file_line_edit->text().trimmed();
    s.replayRunIniFileOnActivate = ui->run_replay_ini_file_on_project_activation_check_box->isChecked();
    s.replayShowResultInConsole = ui->replay_show_result_in_console_checkbox->isChecked();
    s.replayBayerMethod = ui->replay_debayer_method_combo_box->currentData().toUInt();
    s.replaySensorFormat = unsigned(ui->replay_sensor_mode_combo_box->currentIndex());
    s.replaySensorBits = unsigned(ui->replay_sensor_bits_spin_box->value());
    s.synchronousPlayback = ui->replay_synchronous_playback_checkbox->isChecked();
}
