// The "New GPS Source" dialog of the GPS source plug-in. GUI thread.
#include "kynewgpssourcedialog.h"

#include "kydatasource.h"
#include "kydbccomponent.h"
#include "kygpsdeviceenumerator.h"
#include "kyproject.h"
#include "kysource.h"
#include "ui_newgpssourcedialog.h"

#include <QtGui/QIcon>
#include <QtWidgets/QPushButton>

namespace {
// The interface of the sources that decode with a network database.
const char* const SourceDBCInterface = "com.drevant.dbc.SourceDBCInterface";
const char* const SocketSourceClass = "KyGenericSocketSource";
enum { Unchanged = -1, Off = 0, On = 1 };
} // namespace

KyNewGPSSourceDialog::KyNewGPSSourceDialog(KyProject* project, QWidget* parent)
    : KyDialog(parent)
    , m_ui(new Ui::NewGPSSourceDialog)
    , m_project(project)
{
    m_ui->setupUi(this);
    m_okButton = m_ui->buttonBox->button(QDialogButtonBox::Ok);

    KyGPSDeviceEnumerator::enumerate(m_serialDevices);
    for (const KyReference<KyGPSDevice>& device : m_serialDevices)
        m_ui->deviceListComboBox->addItem(device->getFriendlyName());

    connect(m_ui->systemLocationServiceButton, &QRadioButton::toggled, this,
            &KyNewGPSSourceDialog::onSystemLocationServiceChecked);
    connect(m_ui->serialConnectionButton, &QRadioButton::toggled, this,
            &KyNewGPSSourceDialog::onSerialConnectionSelected);
    connect(m_ui->networkConnectionButton, &QRadioButton::toggled, this,
            &KyNewGPSSourceDialog::onNetworkConnectionSelected);
    connect(m_ui->gpsdConnectionButton, &QRadioButton::toggled, this, &KyNewGPSSourceDialog::onGPSDConnectionSelected);
    connect(m_ui->eTestaNetworkConnectionButton, &QRadioButton::toggled, this,
            &KyNewGPSSourceDialog::onETestaGPSConnectionSelected);
    connect(m_ui->busNetworkConnectionButton, &QRadioButton::toggled, this,
            &KyNewGPSSourceDialog::onBusConnectionSelected);
    connect(m_ui->networkLineEdit, &QLineEdit::textChanged, this, &KyNewGPSSourceDialog::onNetworkTextEdited);
    connect(m_ui->networkPortLineEdit, &QLineEdit::textChanged, this, &KyNewGPSSourceDialog::onNetworkPortEdited);

    m_ui->serialConnectionButton->setChecked(true);
    enableGroups(false, true, true, Unchanged, false, true);
    updateOkButton();

    m_ui->updateRateSpinBox->setRange(50, 10000);
    m_ui->updateRateSpinBox->setSingleStep(10);
    m_ui->updateRateSpinBox->setValue(1000);

    // Bus-network candidates. The choice itself stays disabled: a GPS source
    // made from it would have no address and never capture.
    if (m_project) {
        for (const KyReference<KySource>& source : m_project->getDataSourceList()) {
            if (source && source->qt_metacast(SourceDBCInterface))
                m_ui->sourceComboBox->addItem(source->getIcon(), source->getObjectText(),
                                              QVariant::fromValue<quint64>(source->getObjectID()));
        }
        for (const KyReference<KyDBCComponent>& dbc : m_project->getNetworkDBCList()) {
            if (dbc)
                m_ui->dbcComboBox->addItem(dbc->getIcon(), dbc->getObjectText());
        }
    }
    m_ui->busNetworkConnectionButton->setEnabled(false);

    m_ui->networkSourceComboBox->addItem(QStringLiteral("Direct connection"));
    if (m_project) {
        for (const KyReference<KySource>& source : m_project->getDataSourceList()) {
            if (source && source->inherits(SocketSourceClass))
                m_ui->networkSourceComboBox->addItem(source->getIcon(), source->getObjectText(),
                                                     QVariant::fromValue<quint64>(source->getObjectID()));
        }
    }
    connect(m_ui->networkSourceComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KyNewGPSSourceDialog::onNetworkSourceChanged);
}

KyNewGPSSourceDialog::~KyNewGPSSourceDialog()
{
    delete m_ui;
}

void KyNewGPSSourceDialog::enableGroups(bool network, bool rs232, bool deviceList, int protocol, bool bus,
                                        bool device)
{
    m_ui->networkSettingsGroupBox->setEnabled(network);
    m_ui->portSettingsgroupBox->setEnabled(rs232);
    m_ui->deviceListComboBox->setEnabled(deviceList);
    if (protocol != Unchanged)
        m_ui->protocolGroupBox->setEnabled(protocol == On);
    m_ui->busNetworkGroupBox->setEnabled(bus);
    m_ui->deviceGroupBox->setEnabled(device);
}

void KyNewGPSSourceDialog::updateOkButton()
{
    bool usable = false;
    if (m_ui->systemLocationServiceButton->isChecked())
        usable = true;
    else if (m_ui->serialConnectionButton->isChecked())
        usable = !m_serialDevices.isEmpty();
    else if (m_ui->networkConnectionButton->isChecked() || m_ui->eTestaNetworkConnectionButton->isChecked()
             || m_ui->gpsdConnectionButton->isChecked())
        usable = !m_ui->networkLineEdit->text().isEmpty() && !m_ui->networkPortLineEdit->text().isEmpty();
    m_okButton->setEnabled(usable);
}

void KyNewGPSSourceDialog::onSystemLocationServiceChecked(bool checked)
{
    if (!checked)
        return;
    enableGroups(false, false, false, Unchanged, false, false);
    updateOkButton();
}

void KyNewGPSSourceDialog::onSerialConnectionSelected(bool checked)
{
    if (!checked)
        return;
    enableGroups(false, true, true, Unchanged, false, true);
    updateOkButton();
}

void KyNewGPSSourceDialog::onNetworkConnectionSelected(bool checked)
{
    if (!checked)
        return;
    enableGroups(true, false, false, On, false, true);
    updateOkButton();
}

void KyNewGPSSourceDialog::onGPSDConnectionSelected(bool checked)
{
    if (!checked)
        return;
    enableGroups(true, false, false, Off, false, false);
    if (!m_gpsdDefaultsApplied) {
        m_gpsdDefaultsApplied = true;
        if (m_ui->networkLineEdit->text().isEmpty())
            m_ui->networkLineEdit->setText(QStringLiteral("localhost"));
        if (m_ui->networkPortLineEdit->text().isEmpty())
            m_ui->networkPortLineEdit->setText(QStringLiteral("2947"));
    }
    updateOkButton();
}

void KyNewGPSSourceDialog::onETestaGPSConnectionSelected(bool checked)
{
    if (!checked)
        return;
    enableGroups(true, false, false, Off, false, false);
    updateOkButton();
}

void KyNewGPSSourceDialog::onBusConnectionSelected(bool checked)
{
    if (!checked)
        return;
    enableGroups(false, false, false, Off, true, false);
    updateOkButton();
}

void KyNewGPSSourceDialog::onNetworkTextEdited(const QString&)
{
    updateOkButton();
}

void KyNewGPSSourceDialog::onNetworkPortEdited(const QString&)
{
    updateOkButton();
}

void KyNewGPSSourceDialog::onNetworkSourceChanged(int index)
{
    const bool direct = index == 0;
    m_ui->networkLineEdit->setEnabled(direct);
    m_ui->networkPortLineEdit->setEnabled(direct);
    m_ui->protocolGroupBox->setEnabled(direct);
    updateOkButton();
}

QString KyNewGPSSourceDialog::hostAndPort() const
{
    return m_ui->networkLineEdit->text() + QLatin1Char(':') + m_ui->networkPortLineEdit->text();
}

QString KyNewGPSSourceDialog::getConnectionURL() const
{
    if (m_ui->systemLocationServiceButton->isChecked())
        return QStringLiteral("SYSTEM://service@local");
    if (m_ui->serialConnectionButton->isChecked()) {
        const int index = m_ui->deviceListComboBox->currentIndex();
        if (index < 0 || index >= m_serialDevices.size())
            return QString();
        return QStringLiteral("RS232://") + m_serialDevices.at(index)->getPortName();
    }
    if (m_ui->networkConnectionButton->isChecked())
        return (m_ui->udpProtocolButton->isChecked() ? QStringLiteral("UDP://") : QStringLiteral("TCP://"))
               + hostAndPort();
    if (m_ui->eTestaNetworkConnectionButton->isChecked())
        return QStringLiteral("ETESTA://") + hostAndPort();
    if (m_ui->gpsdConnectionButton->isChecked())
        return QStringLiteral("GPSD://") + hostAndPort();
    return QString();
}

QString KyNewGPSSourceDialog::getConnectionDescription() const
{
    if (m_ui->systemLocationServiceButton->isChecked())
        return QStringLiteral("System @ Local");
    if (m_ui->serialConnectionButton->isChecked()) {
        const int index = m_ui->deviceListComboBox->currentIndex();
        if (index < 0 || index >= m_serialDevices.size())
            return QString();
        return m_serialDevices.at(index)->getDeviceDescription();
    }
    if (m_ui->networkConnectionButton->isChecked())
        return (m_ui->udpProtocolButton->isChecked() ? QStringLiteral("UDP connection @")
                                                     : QStringLiteral("TCP connection @"))
               + hostAndPort();
    if (m_ui->gpsdConnectionButton->isChecked())
        return QStringLiteral("GPSD connection @") + hostAndPort();
    return QString();
}

int KyNewGPSSourceDialog::getBaudRateIndex() const
{
    return m_ui->baudRateComboBox->currentIndex();
}

int KyNewGPSSourceDialog::getDataBitsIndex() const
{
    return m_ui->dataComboBox->currentIndex();
}

int KyNewGPSSourceDialog::getStopBitsIndex() const
{
    return m_ui->stopBitsComboBox->currentIndex();
}

QString KyNewGPSSourceDialog::getParityName() const
{
    return m_ui->parityComboBox->currentText();
}

int KyNewGPSSourceDialog::getProprietaryCommandSet() const
{
    return m_ui->propietaryCommandSetComboBox->currentIndex();
}

int KyNewGPSSourceDialog::getUpdateRateInMs() const
{
    return m_ui->updateRateSpinBox->value();
}

KyReference<KyDataSource> KyNewGPSSourceDialog::getNetworkSource() const
{
    const QVariant id = m_ui->networkSourceComboBox->currentData();
    if (!m_project || !id.isValid())
        return KyReference<KyDataSource>();
    KyReference<KyDataSource> source = m_project->getDataSourceMatching(id.value<quint64>());
    if (!source || !source->inherits(SocketSourceClass))
        return KyReference<KyDataSource>();
    return source;
}
