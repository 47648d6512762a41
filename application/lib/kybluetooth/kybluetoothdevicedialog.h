// KyBluetoothDeviceDialog ("Select device"): lists the devices discovery
// announces while it runs and lets the user pick one. GUI thread only.
#ifndef KYBLUETOOTHDEVICEDIALOG_H
#define KYBLUETOOTHDEVICEDIALOG_H

#include "kybluetooth_global.h"
#include "kybluetoothdeviceinfo.h"
#include "kydialog.h"
#include "kyreference.h"

#include <memory>

class KyBluetoothDiscoveryAgent;
class QTreeWidgetItem;

namespace Ui {
class BluetoothDeviceListDialog;
}

class KYBLUETOOTH_EXPORT KyBluetoothDeviceDialog : public KyDialog
{
    Q_OBJECT
public:
    // Discovers over Qt Bluetooth and BlueZ.
    explicit KyBluetoothDeviceDialog(QWidget* parent);
    // Discovers with agent (a floating agent is adopted). Discovery starts
    // here: the known LE devices are listed before the constructor returns.
    KyBluetoothDeviceDialog(QWidget* parent, KyBluetoothDiscoveryAgent* agent);
    // Releases the agent; the last reference stops discovery promptly.
    ~KyBluetoothDeviceDialog() override;

    // The device chosen when the dialog was accepted; an empty info when it
    // was not, or when the chosen device had left the latest report.
    KyBluetoothDeviceInfo getSelectedBTDeviceInfo() const;

private slots:
    void onDeviceDiscovered(const KyBluetoothDeviceInfo& device_info);
    void onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onAccepted();

private:
    std::unique_ptr<Ui::BluetoothDeviceListDialog> m_ui;
    KyReference<KyBluetoothDiscoveryAgent> m_agent;
    KyBluetoothDeviceInfo m_selectedDevice;
};

#endif // KYBLUETOOTHDEVICEDIALOG_H
