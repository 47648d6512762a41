// The settings dialog's form, its opening from the settings file, its
// Network and Application tabs, the theme, OK and Cancel. GUI thread.

#include "kysettingsdialog.h"

#include "kycredentialstore.h"
#include "kyfiledialog.h"
#include "kyfilterlineedit.h"
#include "kyglobalsettings.h"
#include "kystartup.h"
#include "kytimerbase.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QIntValidator>
#include <QtGui/QRegularExpressionValidator>
#include <QtNetwork/QNetworkProxy>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// The remote console's port when the settings hold none.
const QString RemoteServerPortKey = QStringLiteral("RemoteServerPort");
const QString DefaultRemoteServerPort = QStringLiteral("14776");

template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* buddyLabel(const QString& text, const char* name, QWidget* buddy)
{
    auto* label = named(new QLabel(text), name);
    label->setBuddy(buddy);
    return label;
}

} // namespace

KySettingsDialog::KySettingsDialog(QWidget* parent)
    : QDialog(parent)
    , m_settings(KyGlobalSettings::instance())
{
    Q_ASSERT(m_settings);
    // 1. The form and the shortcut editor.
    buildForm();
    setUpShortcutEditor();

    // 2. Browse, OK and Cancel.
    connect(sdkInstallationPathBrowseButton, &QPushButton::clicked, this, &KySettingsDialog::onSDKBrowseButtonClicked);
    connect(this, &QDialog::rejected, this, &KySettingsDialog::onRejected);
    connect(this, &QDialog::accepted, this, &KySettingsDialog::onAccepted);

    // 3.-5. Network and Application tabs.
    fillProxy();
    fillRemoteAccess();
    fillApplicationTab();
    // 6. Virtual CAN (changes apply at once).
    setUpVirtualCAN();
    // 8. Theme (applied and stored at once).
    fillTheme();
}

KySettingsDialog::~KySettingsDialog() = default;

void KySettingsDialog::buildForm()
{
    setObjectName(QStringLiteral("SettingsDialog"));
    setWindowTitle(tr("Settings"));
    resize(711, 635);
    auto* layout = new QVBoxLayout(this);
    settingsGroupWidget = named(new QTabWidget(this), "settingsGroupWidget");
    settingsGroupWidget->addTab(buildKeyboardTab(), tr("Keyboard"));
    settingsGroupWidget->addTab(buildNetworkTab(), tr("Network"));
    settingsGroupWidget->addTab(buildApplicationTab(), tr("Application"));
    settingsGroupWidget->addTab(buildVirtualCANTab(), tr("Virtual CAN"));
    settingsGroupWidget->setCurrentIndex(0);
    layout->addWidget(settingsGroupWidget);
    // No Apply button: every value is stored by OK or applied at once.
    buttonBox = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this),
                      "buttonBox");
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttonBox);
}

QWidget* KySettingsDialog::buildKeyboardTab()
{
    auto* tab = named(new QWidget, "keyboardTab");
    auto* layout = new QVBoxLayout(tab);
    auto* commands = named(new QGroupBox(tr("Keyboard Shortcuts")), "keyboardShortcutsGroup");
    auto* commandsLayout = new QVBoxLayout(commands);
    commandList = named(new QTreeWidget, "commandList");
    commandList->setHeaderLabels({tr("Command"), tr("Label"), tr("Target")});
    commandList->setRootIsDecorated(false);
    commandsLayout->addWidget(commandList);
    layout->addWidget(commands, 1);

    auto* shortcut = named(new QGroupBox(tr("Shortcut")), "shortcutGroup");
    auto* shortcutLayout = new QHBoxLayout(shortcut);
    keyboardSequenceEdit = named(new KyFilterLineEdit, "keyboardSequenceEdit");
    shortcutLayout->addWidget(buddyLabel(tr("Keyboard sequence:"), "keyboardSequenceLabel", keyboardSequenceEdit));
    shortcutLayout->addWidget(keyboardSequenceEdit, 1);
    resetButton = named(new QPushButton(tr("&Reset")), "resetButton");
    shortcutLayout->addWidget(resetButton);
    layout->addWidget(shortcut);
    return tab;
}

QWidget* KySettingsDialog::buildNetworkTab()
{
    auto* tab = named(new QWidget, "networkTab");
    auto* layout = new QVBoxLayout(tab);

    auto* proxy = named(new QGroupBox(tr("Configure proxy")), "groupBox");
    auto* proxyLayout = new QGridLayout(proxy);
    noProxyButton = named(new QRadioButton(tr("&No proxy")), "noProxyButton");
    noProxyButton->setChecked(true);
    webProxyButton = named(new QRadioButton(tr("&Web proxy configuration")), "webProxyButton");
    proxyLayout->addWidget(noProxyButton, 0, 0, 1, 4);
    proxyLayout->addWidget(webProxyButton, 1, 0, 1, 4);
    httpProxyEdit = named(new QLineEdit, "httpProxyEdit");
    httpProxyLabel = buddyLabel(tr("&HTTP Proxy:"), "httpProxyLabel", httpProxyEdit);
    httpProxyPortEdit = named(new QLineEdit, "httpProxyPortEdit");
    httpProxyPortLabel = buddyLabel(tr("P&ort:"), "httpProxyPortLabel", httpProxyPortEdit);
    httpProxyUserEdit = named(new QLineEdit, "httpProxyUserEdit");
    httpProxyUserLabel = buddyLabel(tr("&User:"), "httpProxyUserLabel", httpProxyUserEdit);
    httpProxyPasswordEdit = named(new QLineEdit, "httpProxyPasswordEdit");
    httpProxyPasswordEdit->setEchoMode(QLineEdit::Password);
    httpProxyPasswordLabel = buddyLabel(tr("&Password:"), "httpProxyPasswordLabel", httpProxyPasswordEdit);
    proxyLayout->addWidget(httpProxyLabel, 2, 0);
    proxyLayout->addWidget(httpProxyEdit, 2, 1);
    proxyLayout->addWidget(httpProxyPortLabel, 2, 2);
    proxyLayout->addWidget(httpProxyPortEdit, 2, 3);
    proxyLayout->addWidget(httpProxyUserLabel, 3, 0);
    proxyLayout->addWidget(httpProxyUserEdit, 3, 1);
    proxyLayout->addWidget(httpProxyPasswordLabel, 3, 2);
    proxyLayout->addWidget(httpProxyPasswordEdit, 3, 3);
    layout->addWidget(proxy);

    auto* remote = named(new QGroupBox(tr("&Remote connection")), "remoteConnectionGroupBox");
    auto* remoteLayout = new QGridLayout(remote);
    remoteAccessPortLineEdit = named(new QLineEdit, "remoteAccessPortLineEdit");
    remoteLayout->addWidget(buddyLabel(tr("Port:"), "remoteAccessPortLabel", remoteAccessPortLineEdit), 0, 0);
    remoteLayout->addWidget(remoteAccessPortLineEdit, 0, 1);
    // The console has no login: empty means this computer only (127.0.0.1
    // and ::1); "*" means every interface.
    remoteListenAddressLineEdit = named(new QLineEdit, "remoteListenAddressLineEdit");
    remoteListenAddressLineEdit->setPlaceholderText(tr("this computer only"));
    remoteListenAddressLineEdit->setToolTip(
        tr("Address to accept remote control connections on; empty: this computer only, "
           "\"*\": every network interface. Remote control has no login."));
    remoteLayout->addWidget(buddyLabel(tr("&Listen address:"), "remoteListenAddressLabel", remoteListenAddressLineEdit),
                            1, 0);
    remoteLayout->addWidget(remoteListenAddressLineEdit, 1, 1);
    enableRemoteAccessCheckBox = named(new QCheckBox(tr("&Enable remote control access")), "enableRemoteAccessCheckBox");
    remoteLayout->addWidget(enableRemoteAccessCheckBox, 2, 0, 1, 2);
    layout->addWidget(remote);
    layout->addStretch(1);
    return tab;
}

QWidget* KySettingsDialog::buildApplicationTab()
{
    auto* tab = named(new QWidget, "applicationTab");
    auto* layout = new QVBoxLayout(tab);
    const auto box = [](const QString& text, const char* name) { return named(new QCheckBox(text), name); };

    showExclusionMessageAtStartupCheckBox =
        box(tr("Show exclusion of liability message at startup"), "showExclusionMessageAtStartupCheckBox");
    layout->addWidget(showExclusionMessageAtStartupCheckBox);

    auto* project = named(new QGroupBox(tr("Project")), "projectGroupBox");
    auto* projectLayout = new QVBoxLayout(project);
    openLastProjectAtStartup = box(tr("Open last used project when Pelkora starts"), "openLastProjectAtStartup");
    activateProjectOnStartupCheckBox = box(tr("Activate project on startup"), "activateProjectOnStartupCheckBox");
    directlyStartRecordOnStartup = box(tr("Directly start record  on startup"), "directlyStartRecordOnStartup");
    projectLayout->addWidget(openLastProjectAtStartup);
    projectLayout->addWidget(activateProjectOnStartupCheckBox);
    projectLayout->addWidget(directlyStartRecordOnStartup);
    layout->addWidget(project);

    auto* sdk = named(new QGroupBox(tr("SDK")), "sdkGroupBox");
    auto* sdkLayout = new QGridLayout(sdk);
    sdkInstallationPathlineEdit = named(new QLineEdit, "sdkInstallationPathlineEdit");
    sdkLayout->addWidget(buddyLabel(tr("&SDK installation path:"), "sdkPathlabel", sdkInstallationPathlineEdit), 0, 0);
    sdkLayout->addWidget(sdkInstallationPathlineEdit, 0, 1);
    sdkInstallationPathBrowseButton = named(new QPushButton(tr("&Browse...")), "sdkInstallationPathBrowseButton");
    sdkLayout->addWidget(sdkInstallationPathBrowseButton, 0, 2);
    loadPluginsCheckBox = box(tr("Load custom SDK &plugins"), "loadPluginsCheckBox");
    sdkLayout->addWidget(loadPluginsCheckBox, 1, 0, 1, 3);
    layout->addWidget(sdk);

    auto* graphics = named(new QGroupBox(tr("Graphics")), "applGraphicsGroupsBox");
    auto* graphicsLayout = new QVBoxLayout(graphics);
    useHWacceleratedVideoRenderingByDefault =
        box(tr("Use HW accelerated video rendering by default"), "useHWacceleratedVideoRenderingByDefault");
    startApplicationWinodwInMaximizedModeCheckBox =
        box(tr("Start application windows in maximized mode"), "startApplicationWinodwInMaximizedModeCheckBox");
    confirmToQuitPelkoraCheckBox = box(tr("Confirm to quit Pelkora"), "confirmToQuitPelkoraCheckBox");
    graphicsLayout->addWidget(useHWacceleratedVideoRenderingByDefault);
    graphicsLayout->addWidget(startApplicationWinodwInMaximizedModeCheckBox);
    graphicsLayout->addWidget(confirmToQuitPelkoraCheckBox);
    layout->addWidget(graphics);

    auto* display = named(new QGroupBox(tr("Display")), "applDisplayGroupBox");
    auto* displayLayout = new QVBoxLayout(display);
    useMicroSecondsResolutionForTimeStamps = box(tr("Use micro-seconds resolution for timestamps by default"),
                                                 "useMicroSecondsResolutionForTimeStamps");
    displayLayout->addWidget(useMicroSecondsResolutionForTimeStamps);
    layout->addWidget(display);

    auto* ui = named(new QGroupBox(tr("&User interface")), "userInterfaceGroupBox");
    auto* uiLayout = new QHBoxLayout(ui);
    themeComboBox = named(new QComboBox, "themeComboBox");
    uiLayout->addWidget(buddyLabel(tr("&Theme:"), "themeLabel", themeComboBox));
    uiLayout->addWidget(themeComboBox, 1);
    layout->addWidget(ui);
    layout->addStretch(1);
    return tab;
}

QWidget* KySettingsDialog::buildVirtualCANTab()
{
    auto* tab = named(new QWidget, "virtualCANTab");
    auto* layout = new QGridLayout(tab);
    virtualCANTreeWidget = named(new QTreeWidget, "virtualCANTreeWidget");
    virtualCANTreeWidget->setHeaderLabels({tr("Channel"), tr("Bus/Network")});
    virtualCANTreeWidget->setRootIsDecorated(false);
    virtualCANTreeWidget->setExpandsOnDoubleClick(false);
    virtualCANTreeWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    virtualCANTreeWidget->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    virtualCANTreeWidget->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    layout->addWidget(virtualCANTreeWidget, 0, 0, 1, 2);
    enableVirtualCANCheckBox = named(new QCheckBox(tr("&Enable Virtual CAN")), "enableVirtualCANCheckBox");
    layout->addWidget(enableVirtualCANCheckBox, 1, 0, 1, 2);
    numberOfChannelsSpinBox = named(new QSpinBox, "numberOfChannelsSpinBox");
    numberOfCHannelsLabel = buddyLabel(tr("&Number of channels:"), "numberOfCHannelsLabel", numberOfChannelsSpinBox);
    layout->addWidget(numberOfCHannelsLabel, 2, 0);
    layout->addWidget(numberOfChannelsSpinBox, 2, 1);
    forwardCANTrafficOnNetworkCheckbox =
        named(new QCheckBox(tr("&Forward CAN traffic on network")), "forwardCANTrafficOnNetworkCheckbox");
    layout->addWidget(forwardCANTrafficOnNetworkCheckbox, 3, 0, 1, 2);
    broadcastOnUDPPortSpinBox = named(new QSpinBox, "broadcastOnUDPPortSpinBox");
    broadcastOnUDPPortLabel =
        buddyLabel(tr("&Broadcast on UDP port:"), "broadcastOnUDPPortLabel", broadcastOnUDPPortSpinBox);
    layout->addWidget(broadcastOnUDPPortLabel, 4, 0);
    layout->addWidget(broadcastOnUDPPortSpinBox, 4, 1);
    return tab;
}

void KySettingsDialog::setProxyWidgetsEnabled(bool enabled)
{
    for (QWidget* w : {static_cast<QWidget*>(httpProxyLabel), static_cast<QWidget*>(httpProxyEdit),
                       static_cast<QWidget*>(httpProxyPortLabel), static_cast<QWidget*>(httpProxyPortEdit),
                       static_cast<QWidget*>(httpProxyUserLabel), static_cast<QWidget*>(httpProxyUserEdit),
                       static_cast<QWidget*>(httpProxyPasswordLabel), static_cast<QWidget*>(httpProxyPasswordEdit)})
        w->setEnabled(enabled);
}

void KySettingsDialog::fillProxy()
{
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    if (proxy.type() == QNetworkProxy::HttpProxy) {
        webProxyButton->setChecked(true);
        setProxyWidgetsEnabled(true);
        httpProxyEdit->setText(proxy.hostName());
        httpProxyPortEdit->setText(QString::number(proxy.port()));
        httpProxyUserEdit->setText(proxy.user());
        httpProxyPasswordEdit->setText(proxy.password());
    } else {
        noProxyButton->setChecked(true);
        setProxyWidgetsEnabled(false);
    }
    httpProxyEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[a-zA-Z0-9\\.\\-_]*")), httpProxyEdit));
    // One port validator for the proxy and the remote console.
    auto* portValidator = new QIntValidator(1, 65535, this);
    httpProxyPortEdit->setValidator(portValidator);
    remoteAccessPortLineEdit->setValidator(portValidator);
    connect(noProxyButton, &QRadioButton::clicked, this, &KySettingsDialog::onNoProxyClicked);
    connect(webProxyButton, &QRadioButton::clicked, this, &KySettingsDialog::onWebProxyConfigurationClicked);
}

void KySettingsDialog::fillRemoteAccess()
{
    connect(enableRemoteAccessCheckBox, &QCheckBox::toggled, remoteAccessPortLineEdit, &QWidget::setEnabled);
    connect(enableRemoteAccessCheckBox, &QCheckBox::toggled, remoteListenAddressLineEdit, &QWidget::setEnabled);
    const QString port = m_settings->getString(RemoteServerPortKey);
    remoteAccessPortLineEdit->setText(port.isEmpty() ? DefaultRemoteServerPort : port);
    remoteListenAddressLineEdit->setText(m_settings->getString(QStringLiteral("RemoteServerListenAddress")));
    const bool enabled = m_settings->getSwitch(QStringLiteral("EnableRemoteAccess"));
    enableRemoteAccessCheckBox->setChecked(enabled);
    remoteAccessPortLineEdit->setEnabled(enabled);
    remoteListenAddressLineEdit->setEnabled(enabled);
}

void KySettingsDialog::fillApplicationTab()
{
    const auto on = [this](const char* key) { return m_settings->getSwitch(QString::fromLatin1(key)); };
    showExclusionMessageAtStartupCheckBox->setChecked(!on("doNotShowThisMessageAgain"));
    startApplicationWinodwInMaximizedModeCheckBox->setChecked(!on("doNotStartApplicationWinodwInMaximizedMode"));
    confirmToQuitPelkoraCheckBox->setChecked(!on("doNotaskToQuit"));
    useHWacceleratedVideoRenderingByDefault->setChecked(on("useHWacceleratedVideoRenderingByDefault"));
    useMicroSecondsResolutionForTimeStamps->setChecked(on("useMicroSecondsResolutionForTimeStamps"));
    loadPluginsCheckBox->setChecked(on("LoadSdkPlugin"));

    // The dependent boxes follow the box above them; connected before the
    // values are set so that a stored "on" enables the box below.
    activateProjectOnStartupCheckBox->setEnabled(false);
    directlyStartRecordOnStartup->setEnabled(false);
    connect(openLastProjectAtStartup, &QCheckBox::toggled, activateProjectOnStartupCheckBox, &QWidget::setEnabled);
    connect(activateProjectOnStartupCheckBox, &QCheckBox::toggled, directlyStartRecordOnStartup, &QWidget::setEnabled);
    openLastProjectAtStartup->setChecked(on("openLastProjectOnStartup"));
    activateProjectOnStartupCheckBox->setChecked(on("activateProjectOnStartup"));
    directlyStartRecordOnStartup->setChecked(on("startRecordOnStartup"));

    sdkInstallationPathlineEdit->setText(m_settings->getString(QStringLiteral("SdkInstallationPath")));
}

void KySettingsDialog::fillTheme()
{
    themeComboBox->addItem(tr("Fusion (Default)"));
    themeComboBox->addItem(tr("Dark theme"));
    themeComboBox->addItem(tr("Light theme"));
    const QString theme = m_settings->getString(QStringLiteral("UITheme"));
    if (theme == QLatin1String("Ydark"))
        themeComboBox->setCurrentIndex(1);
    else if (theme == QLatin1String("Ylight"))
        themeComboBox->setCurrentIndex(2);
    connect(themeComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KySettingsDialog::onThemeChanged);
}

void KySettingsDialog::onThemeChanged(int index)
{
    static const char* const stored[] = {"default", "Ydark", "Ylight"};
    if (index < 0 || index > 2)
        return;
    const QString value = QString::fromLatin1(stored[index]);
    applyUITheme(value);
    m_settings->setString(QStringLiteral("UITheme"), value, true);
}

void KySettingsDialog::onNoProxyClicked()
{
    setProxyWidgetsEnabled(false);
}

void KySettingsDialog::onWebProxyConfigurationClicked()
{
    setProxyWidgetsEnabled(true);
}

void KySettingsDialog::onSDKBrowseButtonClicked()
{
    const QString directory = KyFileDialog::getExistingDirectory(
        this, tr("Select SDK directory"), sdkInstallationPathlineEdit->text(), QFileDialog::ShowDirsOnly);
    if (directory.isEmpty())
        return;
    sdkInstallationPathlineEdit->setText(directory);
    m_settings->setString(QStringLiteral("SdkInstallationPath"), directory, true);
}

void KySettingsDialog::onAccepted()
{
    // 1. The application's proxy; the settings file keeps it on save.
    QNetworkProxy proxy(noProxyButton->isChecked() ? QNetworkProxy::NoProxy : QNetworkProxy::HttpProxy);
    if (!noProxyButton->isChecked()) {
        proxy.setHostName(httpProxyEdit->text());
        proxy.setPort(quint16(httpProxyPortEdit->text().toUInt()));
        proxy.setUser(httpProxyUserEdit->text());
        proxy.setPassword(httpProxyPasswordEdit->text());
    }
    QNetworkProxy::setApplicationProxy(proxy);

    // 2. Remote console and Application tab, exactly as the boxes stand.
    KyGlobalSettings* s = m_settings.data();
    s->setString(RemoteServerPortKey, remoteAccessPortLineEdit->text(), false);
    s->setString(QStringLiteral("RemoteServerListenAddress"), remoteListenAddressLineEdit->text().trimmed(), false);
    s->setSwitch(QStringLiteral("EnableRemoteAccess"), enableRemoteAccessCheckBox->isChecked(), false);
    s->setSwitch(QStringLiteral("doNotaskToQuit"), !confirmToQuitPelkoraCheckBox->isChecked(), false);
    s->setSwitch(QStringLiteral("doNotShowThisMessageAgain"), !showExclusionMessageAtStartupCheckBox->isChecked(),
                 false);
    s->setSwitch(QStringLiteral("doNotStartApplicationWinodwInMaximizedMode"),
                 !startApplicationWinodwInMaximizedModeCheckBox->isChecked(), false);
    s->setSwitch(QStringLiteral("useHWacceleratedVideoRenderingByDefault"),
                 useHWacceleratedVideoRenderingByDefault->isChecked(), false);
    s->setSwitch(QStringLiteral("useMicroSecondsResolutionForTimeStamps"),
                 useMicroSecondsResolutionForTimeStamps->isChecked(), false);
    KyTimerBase::setDefaultTimeFormatToMicroSeconds(useMicroSecondsResolutionForTimeStamps->isChecked());
    s->setSwitch(QStringLiteral("openLastProjectOnStartup"), openLastProjectAtStartup->isChecked(), false);
    s->setSwitch(QStringLiteral("activateProjectOnStartup"), activateProjectOnStartupCheckBox->isChecked(), false);
    s->setSwitch(QStringLiteral("startRecordOnStartup"), directlyStartRecordOnStartup->isChecked(), false);
    s->setSwitch(QStringLiteral("LoadSdkPlugin"), loadPluginsCheckBox->isChecked(), false);
    s->setString(QStringLiteral("SdkInstallationPath"), sdkInstallationPathlineEdit->text(), false);

    // 3. The remote-service credentials have no tab: stored empty. The
    // password goes to the credential store only, never into the file.
    s->setString(QStringLiteral("RemoteServiceUser"), QString(), false);
    KyCredentialStore::writeSecret(QStringLiteral("RemoteServicePassword"), QString());
    s->removeKey(QStringLiteral("RemoteServicePassword"), false);
    s->setString(QStringLiteral("RemoteServiceUnitInstanceName"), QString(), false);
    s->setSwitch(QStringLiteral("RemoteServiceConnectOnApplStartup"), false, false);

    // 4. The shortcuts were applied while typing; 5. one write.
    s->save();
}

void KySettingsDialog::onRejected()
{
    restoreShortcutsOfOpening();
}
