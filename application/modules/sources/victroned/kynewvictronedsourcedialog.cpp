// The "New Victron Energy Device Source" dialog of the Victron Energy
// device source plug-in. GUI thread.
#include "kynewvictronedsourcedialog.h"

#include "serial/kyserialportlist.h"
#include "ui_newvictronedsourcedialog.h"

KyNewVictronEdSourceDialog::KyNewVictronEdSourceDialog(QWidget* parent)
    : KyDialog(parent)
    , m_ui(new Ui::NewVictronEdSourceDialog)
{
    m_ui->setupUi(this);
    // Taken once: a port plugged in while the dialog is open does not show.
    for (const KySerialPortInfo& port : KySerialPortList::availablePorts())
        m_ui->deviceListComboBox->addItem(port.listEntry());
}

KyNewVictronEdSourceDialog::~KyNewVictronEdSourceDialog() = default;

int KyNewVictronEdSourceDialog::getDeviceIndex() const
{
    return m_ui->deviceListComboBox->currentIndex();
}

int KyNewVictronEdSourceDialog::getBaudRateIndex() const
{
    return m_ui->baudRateComboBox->currentIndex();
}

int KyNewVictronEdSourceDialog::getDataBitsIndex() const
{
    return m_ui->dataComboBox->currentIndex();
}

QString KyNewVictronEdSourceDialog::getParityText() const
{
    return m_ui->parityComboBox->currentText();
}

int KyNewVictronEdSourceDialog::getStopBitsIndex() const
{
    return m_ui->stopBitsComboBox->currentIndex();
}
