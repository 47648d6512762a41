// KyBluetoothDeviceDialog: GUI thread. LE rows arrive directly from start(),
// classic rows and status texts queued from the discovery thread.
#include "kybluetoothdevicedialog.h"

#include "kybluetoothdiscoveryagent.h"
#include "ui_kybluetoothdevicedialog.h"

#include <QtCore/QDebug>
#include <QtWidgets/QPushButton>

// Lists devices as discovery announces them and keeps the info of the one the user accepts. The
// constructor builds the form, connects the agent's signals and then starts the agent; each
// announcement becomes a row, and the current row decides whether OK is enabled. Accepting uses
// the row's address to fetch the full info from the agent, then stops discovery.
KyBluetoothDeviceDialog::KyBluetoothDeviceDialog(QWidget* parent)
    : KyBluetoothDeviceDialog(parent, new KyBluetoothDiscoveryAgent)
{
}

KyBluetoothDeviceDialog::KyBluetoothDeviceDialog(QWidget* parent, KyBluetoothDiscoveryAgent* agent)
    : KyDialog(parent), m_ui(new Ui::BluetoothDeviceListDialog), m_agent(agent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("BluetoothDeviceListDialog"));
    m_ui->setupUi(this);
    // The form's context, so that one context holds all of the dialog's texts.
    m_ui->deviceListWidget->setHeaderLabels({QCoreApplication::translate("BluetoothDeviceListDialog", "Address"),
                                             QCoreApplication::translate("BluetoothDeviceListDialog", "Device name")});
    m_ui->statusLabel->clear();
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);

    // All connections are made before start(), which announces the known LE devices while it runs;
    // connected later, those rows would be lost.
    connect(m_agent.data(), &KyBluetoothDiscoveryAgent::deviceDiscovered, this,
            &KyBluetoothDeviceDialog::onDeviceDiscovered);
    connect(m_agent.data(), &KyBluetoothDiscoveryAgent::newStatusText, m_ui->statusLabel, &QLabel::setText);
    connect(m_ui->deviceListWidget, &QTreeWidget::currentItemChanged, this,
            &KyBluetoothDeviceDialog::onCurrentItemChanged);
    connect(this, &QDialog::accepted, this, &KyBluetoothDeviceDialog::onAccepted);

    m_agent->start();
}

KyBluetoothDeviceDialog::~KyBluetoothDeviceDialog()
{
    // Stop before the widgets go: no queued row or status text is left to
    // arrive for them.
    if (m_agent)
        m_agent->stop();
}

KyBluetoothDeviceInfo KyBluetoothDeviceDialog::getSelectedBTDeviceInfo() const
{
    return m_selectedDevice;
}

void KyBluetoothDeviceDialog::onDeviceDiscovered(const KyBluetoothDeviceInfo& device_info)
{
    auto* item = new QTreeWidgetItem(m_ui->deviceListWidget);
    // Column 0 is more than display: onAccepted() reads this text back as the lookup key, so it
    // must stay the exact address the agent reported.
    item->setText(0, device_info.getAddress());
    item->setText(1, device_info.getName());
    m_ui->deviceListWidget->resizeColumnToContents(0);
}

void KyBluetoothDeviceDialog::onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    // current is null when the list has no current row, and OK is then disabled again.
    Q_UNUSED(previous)
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(current != nullptr);
}

void KyBluetoothDeviceDialog::onAccepted()
{
    QTreeWidgetItem* current = m_ui->deviceListWidget->currentItem();
    if (!current)
        return;
    const QString address = current->text(0);
    // Rows stay in the list, but each report replaces the agent's table. A device listed by the
    // first inquiry and absent from the second can still be picked here, and the lookup then gives
    // an empty info.
    m_selectedDevice = m_agent->getDeviceInfo(address);
    qCDebug(kyBluetooth) << "Selected device" << m_selectedDevice.getName() << address;
    m_agent->stop();
}
