// The "New video source" dialog. GUI thread.
#include "kynewvideosourcedialog.h"

#include "kygigaevisiondiscovery.h"
#include "kyhalmanager.h"
#include "kysolectrixdiscovery.h"
#include "kyvideosource.h"

#include "ui_newvideosourcedialog.h"

#include <QtGui/QIcon>
#include <QtWidgets/QPushButton>

KyNewVideoSourceDialog::KyNewVideoSourceDialog(QWidget* parent)
    : KyDialog(parent)
    , ui(new Ui::NewVideoSourceDialog)
{
    ui->setupUi(this);
    setModal(true);
    connect(KyHALManager::instance(), &KyHALManager::deviceAdded, this,
            &KyNewVideoSourceDialog::updateVideoDeviceList);
    connect(KyHALManager::instance(), &KyHALManager::deviceRemoved, this,
            &KyNewVideoSourceDialog::updateVideoDeviceList);
    KyGigaEVisionDiscovery* gige = getGigaEVisionDiscoveryInstance();
    connect(gige, &KyGigaEVisionDiscovery::deviceListUpdated, this, &KyNewVideoSourceDialog::updateVideoDeviceList);
    connect(ui->videoDeviceComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KyNewVideoSourceDialog::onCurrentDeviceIndexChanged);
    connect(ui->networkURLEdit, &QLineEdit::textChanged, this, &KyNewVideoSourceDialog::onNetworkTextChanged);
    updateVideoDeviceList();
    // The GigE Vision answers arrive later and rebuild the list.
    gige->update();
    getSolectrixDiscoveryInstance()->update();
    onCurrentDeviceIndexChanged(ui->videoDeviceComboBox->currentIndex());
}

KyNewVideoSourceDialog::~KyNewVideoSourceDialog()
{
    delete ui;
}

void KyNewVideoSourceDialog::updateVideoDeviceList()
{
    QStringList enumerated;
    KyVideoSource::enumerateVideoDevices(enumerated, true);
    m_entries = QStringList{QStringLiteral("Video playback only")} + enumerated;

    ui->videoDeviceComboBox->clear();
    const QIcon camera(QStringLiteral(":/icons/session/camera.png"));
    for (int i = 0; i < m_entries.size(); ++i) {
        const QString display = KyVideoSource::formatVideoDeviceName(m_entries.at(i));
        if (i == 0)
            ui->videoDeviceComboBox->addItem(display);
        else
            ui->videoDeviceComboBox->addItem(camera, QString::number(i) + QLatin1Char(' ') + display);
    }
    m_entries << QStringLiteral("Network camera");
    ui->videoDeviceComboBox->addItem(QIcon(QStringLiteral(":/icons/session/ethernet.png")), m_entries.last());
}

bool KyNewVideoSourceDialog::isNetworkEntrySelected() const
{
    return ui->videoDeviceComboBox->currentIndex() == ui->videoDeviceComboBox->count() - 1;
}

void KyNewVideoSourceDialog::onCurrentDeviceIndexChanged(int index)
{
    Q_UNUSED(index)
    const bool network = isNetworkEntrySelected();
    ui->networkUrlLabel->setVisible(network);
    ui->networkURLEdit->setVisible(network);
    updateOkButton();
}

void KyNewVideoSourceDialog::onNetworkTextChanged(QString text)
{
    Q_UNUSED(text)
    updateOkButton();
}

void KyNewVideoSourceDialog::updateOkButton()
{
    const bool ok = !isNetworkEntrySelected() || !ui->networkURLEdit->text().trimmed().isEmpty();
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(ok);
}

int KyNewVideoSourceDialog::getDeviceIndex() const
{
    if (isNetworkEntrySelected())
        return -2;
    return ui->videoDeviceComboBox->currentIndex() - 1;
}

QString KyNewVideoSourceDialog::getDeviceName() const
{
    if (isNetworkEntrySelected())
        return ui->networkURLEdit->text();
    return m_entries.value(ui->videoDeviceComboBox->currentIndex());
}

int KyNewVideoSourceDialog::getFrameRate() const
{
    return ui->framesPerSecondComboBox->currentText().toInt();
}

int KyNewVideoSourceDialog::getSyncDelay() const
{
    return ui->syncDelaySpinBox->value();
}
