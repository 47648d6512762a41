#ifndef KYSETTINGSDIALOG_H
#define KYSETTINGSDIALOG_H

#include <QtCore/QHash>
#include <QtWidgets/QDialog>

#include "kycommand.h"
#include "kyfancylineedit.h"
#include "kyglobalsettings.h"
#include "kyreference.h"

class KyCANDriver;
class KyFilterLineEdit;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QDialogButtonBox;

// The application-wide settings of the global settings file in one modal
// dialog (object name "SettingsDialog"): the commands' shortcuts (Keyboard
// tab), proxy and remote console (Network), start-up, SDK, graphics, display
// and theme (Application), and the virtual CAN bus (Virtual CAN).
//
// Most values are stored by OK. Applied at once instead: the theme, a
// directory chosen with "Browse...", the shortcut edits (Cancel puts back
// every command's sequence as it was when the dialog opened) and every
// virtual CAN change (the driver stores those itself).
//
// The remote-service credentials have no tab; OK stores them empty, the
// password only in the credential store.
//
// Lives for one exec. GUI thread only; a KyGlobalSettings must exist.
class KySettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit KySettingsDialog(QWidget* parent = nullptr);
    ~KySettingsDialog() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onResetButtonClicked();
    void clearKeySequence();
    void onSDKBrowseButtonClicked();
    void onAccepted();
    void onRejected();
    void onNoProxyClicked();
    void onWebProxyConfigurationClicked();

private:
    // kysettingsdialog_form.cpp
    void buildForm();
    QWidget* buildKeyboardTab();
    QWidget* buildNetworkTab();
    QWidget* buildApplicationTab();
    QWidget* buildVirtualCANTab();

    void setProxyWidgetsEnabled(bool enabled);
    void fillProxy();
    void fillRemoteAccess();
    void fillApplicationTab();
    void fillTheme();
    void onThemeChanged(int index);

    // kysettingsdialog_virtualcan.cpp
    void setUpVirtualCAN();
    void refillChannelList();
    void setVirtualCANControlsEnabled(bool enabled);
    void onVirtualCANEnabledToggled(bool checked);
    void onNumberOfChannelsChanged(int value);
    void onForwardToggled(bool checked);
    void onForwardPortChanged(int value);
    void onChannelItemActivated(QTreeWidgetItem* item, int column);
    void onChannelItemChanged(QTreeWidgetItem* item, int column);

    // kysettingsdialog_shortcuts.cpp
    void setUpShortcutEditor();
    void updateTargetColumn(QTreeWidgetItem* item, KyCommand* command);
    void loadKeyBuffer(KyCommand* command);
    void handleKeyPress(QKeyEvent* event);
    void restoreShortcutsOfOpening();

    KyReference<KyGlobalSettings> m_settings;
    KyCANDriver* m_virtualDriver = nullptr; // owned by the driver factory

    // Shortcut editor.
    KyReference<KyCommand> m_currentCommand;
    int m_keyCount = 0;
    int m_keys[4] = {0, 0, 0, 0};
    // Every command's sequence (portable text) when the dialog opened, by id.
    QHash<QString, QString> m_shortcutsAtOpening;

public:
    // The form's widgets, by their object names.
    QTabWidget* settingsGroupWidget = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    QTreeWidget* commandList = nullptr;
    KyFilterLineEdit* keyboardSequenceEdit = nullptr;
    QPushButton* resetButton = nullptr;

    QRadioButton* noProxyButton = nullptr;
    QRadioButton* webProxyButton = nullptr;
    QLabel* httpProxyLabel = nullptr;
    QLineEdit* httpProxyEdit = nullptr;
    QLabel* httpProxyPortLabel = nullptr;
    QLineEdit* httpProxyPortEdit = nullptr;
    QLabel* httpProxyUserLabel = nullptr;
    QLineEdit* httpProxyUserEdit = nullptr;
    QLabel* httpProxyPasswordLabel = nullptr;
    QLineEdit* httpProxyPasswordEdit = nullptr;
    QLineEdit* remoteAccessPortLineEdit = nullptr;
    QLineEdit* remoteListenAddressLineEdit = nullptr;
    QCheckBox* enableRemoteAccessCheckBox = nullptr;

    QCheckBox* showExclusionMessageAtStartupCheckBox = nullptr;
    QCheckBox* openLastProjectAtStartup = nullptr;
    QCheckBox* activateProjectOnStartupCheckBox = nullptr;
    QCheckBox* directlyStartRecordOnStartup = nullptr;
    QLineEdit* sdkInstallationPathlineEdit = nullptr;
    QPushButton* sdkInstallationPathBrowseButton = nullptr;
    QCheckBox* loadPluginsCheckBox = nullptr;
    QCheckBox* useHWacceleratedVideoRenderingByDefault = nullptr;
    QCheckBox* startApplicationWinodwInMaximizedModeCheckBox = nullptr;
    QCheckBox* confirmToQuitPelkoraCheckBox = nullptr;
    QCheckBox* useMicroSecondsResolutionForTimeStamps = nullptr;
    QComboBox* themeComboBox = nullptr;

    QTreeWidget* virtualCANTreeWidget = nullptr;
    QCheckBox* enableVirtualCANCheckBox = nullptr;
    QLabel* numberOfCHannelsLabel = nullptr;
    QSpinBox* numberOfChannelsSpinBox = nullptr;
    QCheckBox* forwardCANTrafficOnNetworkCheckbox = nullptr;
    QLabel* broadcastOnUDPPortLabel = nullptr;
    QSpinBox* broadcastOnUDPPortSpinBox = nullptr;
};

#endif // KYSETTINGSDIALOG_H
