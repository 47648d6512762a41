#ifndef KYNEWGPSSOURCEDIALOG_H
#define KYNEWGPSSOURCEDIALOG_H

// The "New GPS Source" dialog: the connection kind (system location service,
// serial port, NMEA over a network socket, eTesta, gpsd, bus network) with
// its settings, and the connection URL and description the choice yields.
// The descriptor reads the values after the dialog was accepted. GUI thread.

#include "kydialog.h"
#include "kygpsdevice.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QString>

class KyDataSource;
class KyProject;
class QPushButton;

namespace Ui {
class NewGPSSourceDialog;
}

class KyNewGPSSourceDialog : public KyDialog
{
    Q_OBJECT
public:
    // Lists the serial ports (KyGPSDeviceEnumerator), the project's socket
    // sources as network sources and the bus-network candidates. project is
    // not owned and outlives the dialog.
    KyNewGPSSourceDialog(KyProject* project, QWidget* parent);
    ~KyNewGPSSourceDialog() override;

    // The URL and description of the checked connection: "SYSTEM://service@local",
    // "RS232://<port>", "TCP://<host>:<port>", "UDP://...", "ETESTA://...",
    // "GPSD://..."; both empty for the bus network and for serial without
    // a device.
    QString getConnectionURL() const;
    QString getConnectionDescription() const;

    int getBaudRateIndex() const;
    int getDataBitsIndex() const;
    int getStopBitsIndex() const;
    // The chosen parity's name ("None", "Even", "Odd", "Mark", "Space"): the
    // source's parity list orders Mark and Space the other way round, so the
    // dialog's index would name the other one there.
    QString getParityName() const;
    // 0 none, 1 PMTK, 2 SiRF.
    int getProprietaryCommandSet() const;
    int getUpdateRateInMs() const;
    // The chosen socket source of the project; null for "Direct connection".
    KyReference<KyDataSource> getNetworkSource() const;

private slots:
    void onSystemLocationServiceChecked(bool checked);
    void onSerialConnectionSelected(bool checked);
    void onNetworkConnectionSelected(bool checked);
    void onGPSDConnectionSelected(bool checked);
    void onETestaGPSConnectionSelected(bool checked);
    void onBusConnectionSelected(bool checked);
    void onNetworkTextEdited(const QString& text);
    void onNetworkPortEdited(const QString& text);
    void onNetworkSourceChanged(int index);

private:
    // Switches the settings groups on and off for a connection kind.
    void enableGroups(bool network, bool rs232, bool deviceList, int protocol, bool bus, bool device);
    // OK is enabled when the checked connection can be used: serial needs a
    // device, the network kinds a host and a port; the system location
    // service always can. Run after every choice and every edit.
    void updateOkButton();
    QString hostAndPort() const;

    Ui::NewGPSSourceDialog* m_ui;
    QList<KyReference<KyGPSDevice>> m_serialDevices; // in the order of the device list
    KyProject* const m_project;
    QPushButton* m_okButton;
    bool m_gpsdDefaultsApplied = false;
};

#endif // KYNEWGPSSOURCEDIALOG_H
