// KyXCPProtocolSettingsPageWidget: the A2L explorer's page for the
// "Protocol" node; edits the CAN, CAN FD, TCP and UDP transport parameters of
// an XCP source's A2L description and keeps them as the source's own. GUI thread.
#ifndef KYXCPPROTOCOLSETTINGSPAGEWIDGET_H
#define KYXCPPROTOCOLSETTINGSPAGEWIDGET_H

#include "kyxcp_global.h"

#include <QtWidgets/QWidget>

class A2lParser;
class KyXCPSource;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class KYXCP_EXPORT KyXCPProtocolSettingsPageWidget : public QWidget
{
    Q_OBJECT
public:
    // The source is not owned and outlives the page; null leaves "&Save" and
    // "&Reset to A2L" working on the description alone.
    KyXCPProtocolSettingsPageWidget(KyXCPSource* source, QWidget* parent);
    ~KyXCPProtocolSettingsPageWidget() override;

    // Stores the parser (not owned) and shows its description's XCP
    // transport parameters; a description without valid XCP data leaves the
    // controls as they are. A bit rate, data bit rate or maximum DLC that is
    // not in its list shows as an extra entry, so that saving keeps it.
    void loadFromA2L(A2lParser* parser);

public slots:
    // Writes the controls into the XCP data of the parser's default module
    // and has the source keep them as its protocol parameter override.
    void saveParameters();

private slots:
    // The module's XCP data back to the file's, shown again, override off.
    void resetToA2L();
    void setCanFdControlsEnabled(bool on);

private:
    void buildForm();

    KyXCPSource* m_source;
    A2lParser* m_parser = nullptr;

    QGroupBox* m_canGroup;
    QComboBox* m_canBaudrate;
    QLineEdit* m_canSamplePoint;
    QLineEdit* m_canSjw;
    QLineEdit* m_canMasterId;
    QLineEdit* m_canSlaveId;
    QCheckBox* m_canUseMaxDlc;

    QGroupBox* m_canFdGroup;
    QCheckBox* m_enableCanFd;
    QComboBox* m_canFdBaudrate;
    QLineEdit* m_canFdSamplePoint;
    QLineEdit* m_canFdSjw;
    QComboBox* m_canFdMaxDlc;
    QCheckBox* m_canFdUseMaxDlc;
    // The labels and controls that "Enable CAN FD" switches.
    QList<QWidget*> m_canFdSwitched;

    QLineEdit* m_tcpAddress;
    QLineEdit* m_tcpPort;
    QLineEdit* m_udpAddress;
    QLineEdit* m_udpPort;

    QPushButton* m_resetButton;
    QPushButton* m_saveButton;
};

#endif // KYXCPPROTOCOLSETTINGSPAGEWIDGET_H
