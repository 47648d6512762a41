// The Virtual CAN tab of the settings dialog. Every change goes to the
// virtual CAN driver at once (the driver stores it in the settings file);
// without that plug-in the tab stays empty and its controls change nothing.
// GUI thread.

#include "kysettingsdialog.h"

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kyglobalsettings.h"

#include <QtCore/QDebug>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTreeWidget>

namespace {
void warnNoDriver()
{
    qWarning("ERROR: virtual-can-driver not loaded");
}
} // namespace

void KySettingsDialog::setUpVirtualCAN()
{
    for (KyCANDriver* driver : KyCANDriverFactory::instance()->getDriverList()) {
        if (driver->getName() == QLatin1String("virtual-can-driver")) {
            m_virtualDriver = driver;
            break;
        }
    }
    refillChannelList();

    const bool enabled = m_settings->getSwitch(QStringLiteral("virtualCANEnabled"), true);
    setVirtualCANControlsEnabled(enabled);
    connect(enableVirtualCANCheckBox, &QCheckBox::toggled, this, &KySettingsDialog::onVirtualCANEnabledToggled);
    numberOfChannelsSpinBox->setRange(1, 42);
    numberOfChannelsSpinBox->setValue(
        m_settings->getString(QStringLiteral("numberOfVirtualCANChannels"), QStringLiteral("4")).toInt());
    connect(numberOfChannelsSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &KySettingsDialog::onNumberOfChannelsChanged);
    enableVirtualCANCheckBox->setChecked(enabled);
    connect(virtualCANTreeWidget, &QTreeWidget::itemActivated, this, &KySettingsDialog::onChannelItemActivated);
    connect(virtualCANTreeWidget, &QTreeWidget::itemChanged, this, &KySettingsDialog::onChannelItemChanged);

    const bool forward = m_settings->getSwitch(QStringLiteral("virtualCANForwardOnNetworkEnabled"), false);
    forwardCANTrafficOnNetworkCheckbox->setChecked(forward);
    if (enabled) {
        broadcastOnUDPPortSpinBox->setEnabled(forward);
        broadcastOnUDPPortLabel->setEnabled(forward);
    }
    broadcastOnUDPPortSpinBox->setRange(1, 65535);
    broadcastOnUDPPortSpinBox->setValue(
        m_settings->getString(QStringLiteral("virtualCANForwardUDPPort"), QStringLiteral("42014")).toInt());
    connect(forwardCANTrafficOnNetworkCheckbox, &QCheckBox::toggled, this, &KySettingsDialog::onForwardToggled);
    connect(broadcastOnUDPPortSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &KySettingsDialog::onForwardPortChanged);
}

void KySettingsDialog::refillChannelList()
{
    virtualCANTreeWidget->clear();
    if (!m_virtualDriver) {
        warnNoDriver();
        return;
    }
    const QIcon icon(QStringLiteral(":/icons/session/car.png"));
    // No itemChanged handling while the list is built.
    const QSignalBlocker blocker(virtualCANTreeWidget);
    for (int i = 0; i < m_virtualDriver->getChannelCount(); ++i) {
        KyCANChannel* channel = m_virtualDriver->getChannel(i);
        if (!channel)
            continue;
        auto* item = new QTreeWidgetItem(virtualCANTreeWidget);
        item->setText(0, channel->getObjectText());
        item->setIcon(0, icon);
        item->setText(1, channel->property("network").toString());
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
}

void KySettingsDialog::setVirtualCANControlsEnabled(bool enabled)
{
    for (QWidget* w : {static_cast<QWidget*>(virtualCANTreeWidget), static_cast<QWidget*>(numberOfChannelsSpinBox),
                       static_cast<QWidget*>(numberOfCHannelsLabel), static_cast<QWidget*>(broadcastOnUDPPortSpinBox),
                       static_cast<QWidget*>(broadcastOnUDPPortLabel),
                       static_cast<QWidget*>(forwardCANTrafficOnNetworkCheckbox)})
        w->setEnabled(enabled);
}

void KySettingsDialog::onVirtualCANEnabledToggled(bool checked)
{
    if (!m_virtualDriver)
        return;
    QMetaObject::invokeMethod(m_virtualDriver, "setVirtualCANEnabled", Qt::AutoConnection, Q_ARG(bool, checked));
    refillChannelList();
    setVirtualCANControlsEnabled(checked);
}

void KySettingsDialog::onNumberOfChannelsChanged(int value)
{
    if (!m_virtualDriver)
        return;
    QMetaObject::invokeMethod(m_virtualDriver, "setNumberOfChannels", Qt::AutoConnection, Q_ARG(int, value));
    refillChannelList();
}

void KySettingsDialog::onForwardToggled(bool checked)
{
    if (!m_virtualDriver)
        return;
    QMetaObject::invokeMethod(m_virtualDriver, "setForwardOnNetworkEnabked", Qt::AutoConnection,
                              Q_ARG(bool, checked));
    broadcastOnUDPPortSpinBox->setEnabled(checked);
    broadcastOnUDPPortLabel->setEnabled(checked);
}

void KySettingsDialog::onForwardPortChanged(int value)
{
    if (!m_virtualDriver)
        return;
    QMetaObject::invokeMethod(m_virtualDriver, "setForwardNetworkPort", Qt::AutoConnection, Q_ARG(int, value));
}

void KySettingsDialog::onChannelItemActivated(QTreeWidgetItem* item, int column)
{
    if (!m_virtualDriver || column != 1)
        return;
    virtualCANTreeWidget->editItem(item, 1);
}

void KySettingsDialog::onChannelItemChanged(QTreeWidgetItem* item, int column)
{
    if (!m_virtualDriver || column != 1)
        return;
    const int row = virtualCANTreeWidget->indexOfTopLevelItem(item);
    if (row < 0 || row >= m_virtualDriver->getChannelCount())
        return;
    KyCANChannel* channel = m_virtualDriver->getChannel(row);
    if (!channel)
        return;
    const QString current = channel->property("network").toString();
    const QString text = item->text(1).trimmed();
    if (text.isEmpty()) {
        // A network name cannot be blanked: the cell gets it back.
        item->setText(1, current);
    } else if (text != current) {
        channel->setProperty("network", text);
    }
}
