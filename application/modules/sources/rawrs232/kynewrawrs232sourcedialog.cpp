// The "New Generic RS232 Source" dialog of the generic serial device source
// plug-in. GUI thread.
#include "kynewrawrs232sourcedialog.h"

#include "kyrawrs232source.h"
#include "serial/kyserialportlist.h"
#include "ui_newrawrs232sourcedialog.h"

#include <QtGui/QRegularExpressionValidator>

KyNewRawRS232SourceDialog::KyNewRawRS232SourceDialog(QWidget* parent)
    : KyDialog(parent)
    , m_ui(new Ui::NewRawRS232SourceDialog)
{
    m_ui->setupUi(this);
    // Qt's list of ports, as the source's own list (KySerialPortList) gives it.
    m_ports = KySerialPortList::availablePorts();
    m_ui->deviceListComboBox->clear();
    for (const KySerialPortInfo& port : m_ports)
        m_ui->deviceListComboBox->addItem(port.listEntry());
    m_ui->customBaudrateLineEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_ui->customBaudrateLineEdit));
    connect(m_ui->customBaudrateCheckBox, &QCheckBox::clicked, this,
            &KyNewRawRS232SourceDialog::onCustomBaudrateChecked);
}

KyNewRawRS232SourceDialog::~KyNewRawRS232SourceDialog() = default;

void KyNewRawRS232SourceDialog::onCustomBaudrateChecked(bool checked)
{
    m_ui->baudRateComboBox->setEnabled(!checked);
    m_ui->customBaudrateLineEdit->setEnabled(checked);
}

int KyNewRawRS232SourceDialog::getDeviceIndex() const
{
    return m_ui->deviceListComboBox->currentIndex();
}

int KyNewRawRS232SourceDialog::getBaudRateIndex() const
{
    return m_ui->baudRateComboBox->currentIndex();
}

int KyNewRawRS232SourceDialog::getCustomBaudRate() const
{
    bool ok = false;
    const int rate = m_ui->customBaudrateLineEdit->text().toInt(&ok, 10);
    return ok ? rate : 0;
}

bool KyNewRawRS232SourceDialog::isCustomBaudRateChecked() const
{
    return m_ui->customBaudrateCheckBox->isChecked();
}

int KyNewRawRS232SourceDialog::getDataBitsIndex() const
{
    return m_ui->dataComboBox->currentIndex();
}

int KyNewRawRS232SourceDialog::getParityIndex() const
{
    // This list puts Mark before Space, the source's Space before Mark: the
    // source gets the position of the same name in its own list.
    return KyRawRS232Source::getParityList().indexOf(m_ui->parityComboBox->currentText());
}

int KyNewRawRS232SourceDialog::getStopBitsIndex() const
{
    return m_ui->stopBitsComboBox->currentIndex();
}
