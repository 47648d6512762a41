// The "New Ethernet source" dialog. GUI thread.
#include "kynewethernetsourcedialog.h"

#include "ui_newethernetsource.h"

#include <QtGui/QIcon>
#include <QtWidgets/QPushButton>

KyNewEthernetSourceDialog::KyNewEthernetSourceDialog(const QList<KyEthernetSource::NetworkDeviceInfo>& devices,
                                                     const QString& errorText, QWidget* parent)
    : KyDialog(parent), m_form(new Ui::NewEthernetSource), m_devices(devices)
{
    m_form->setupUi(this);
    for (const KyEthernetSource::NetworkDeviceInfo& device : qAsConst(m_devices))
        m_form->ethernetDeviceComboBox->addItem(QIcon(), deviceText(device),
                                                device.friendlyName);
    // Connected after filling: the info line stays empty until the user
    // picks another adapter.
    connect(m_form->ethernetDeviceComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KyNewEthernetSourceDialog::onCurrentDeviceChanged);
    m_form->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!m_devices.isEmpty());
    m_form->networdDeviceInfoText->setText(errorText);
}

KyNewEthernetSourceDialog::~KyNewEthernetSourceDialog()
{
    delete m_form;
}

QString KyNewEthernetSourceDialog::deviceText(const KyEthernetSource::NetworkDeviceInfo& device)
{
    return QString::number(device.index + 1) + QLatin1Char(' ') + device.friendlyName + QLatin1Char(' ')
        + device.description;
}

bool KyNewEthernetSourceDialog::selectedDevice(KyEthernetSource::NetworkDeviceInfo& device) const
{
    const int index = m_form->ethernetDeviceComboBox->currentIndex();
    if (index < 0 || index >= m_devices.size())
        return false;
    device = m_devices.at(index);
    return true;
}

void KyNewEthernetSourceDialog::onCurrentDeviceChanged(int index)
{
    if (index >= 0 && index < m_devices.size())
        m_form->networdDeviceInfoText->setText(QStringLiteral("Device: ") + m_devices.at(index).deviceName);
}
