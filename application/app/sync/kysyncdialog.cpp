// The sync dialog: protocol, device or location list, session tree,
// download run and FTP locations. GUI thread only.
#include "kysyncdialog.h"

#include "kyandroidimporttreewidgetitem.h"
#include "kycredentialstore.h"
#include "kydialogrunner.h"
#include "kyftplocationeditdialog.h"
#include "kyftptransfercontroller.h"
#include "kyglobalsettings.h"
#include "kyproject.h"
#include "kywifitransfercontroller.h"

#include "ui_kysyncdialog.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>

Q_LOGGING_CATEGORY(lcSyncDialog, "pelkora.app.sync.dialog", QtWarningMsg)

namespace {
const int DisplayNameRole = Qt::UserRole + 1;
}

KySyncDialog::KySyncDialog(QWidget* parent, const KyTransferController::SessionImporter& importer)
    : QDialog(parent), m_ui(new Ui::KySyncDialog), m_importer(importer)
{
    m_ui->setupUi(this);
    setWindowTitle(QStringLiteral("Synchronize with Android device"));
    m_ui->addButton->setIcon(QIcon(QStringLiteral(":/gui/plus.png")));
    m_ui->deleteButton->setIcon(QIcon(QStringLiteral(":/gui/delete.png")));
    m_ui->refreshButton->setIcon(QIcon(QStringLiteral(":/gui/refresh.png")));
    m_ui->protocolTypeComboBox->addItem(QIcon(QStringLiteral(":/icons/session/wifi.png")), QStringLiteral("WiFi"));
    m_ui->protocolTypeComboBox->addItem(QIcon(QStringLiteral(":/icons/session/ftp.png")), QStringLiteral("FTP"));
    m_ui->deviceList->clear();
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(1000);
    connect(m_progressTimer, &QTimer::timeout, this, &KySyncDialog::updateProgressBar);
    m_discoverer = new KyBroadcastDiscoverer();
    setProtocolType(0);

    connect(m_ui->closeButton, &QPushButton::clicked, this, &QDialog::close);
    connect(m_ui->downloadButton, &QPushButton::clicked, this, &KySyncDialog::downloadData);
    connect(m_ui->syncButton, &QPushButton::clicked, this, &KySyncDialog::synchronizeWithDevice);
    connect(m_discoverer.data(), &KyBroadcastDiscoverer::deviceListUpdated, this, &KySyncDialog::updateDeviceList);
    connect(m_discoverer.data(), &KyBroadcastDiscoverer::newStatusMessage, m_ui->actionLabel, &QLabel::setText);
    connect(m_ui->deviceList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KySyncDialog::onDeviceSelected);
    connect(m_ui->protocolTypeComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KySyncDialog::setProtocolType);
    connect(m_ui->androidImportTreeWidget, &QTreeWidget::itemChanged, this, &KySyncDialog::onItemChanged);
    connect(m_ui->addButton, &QPushButton::clicked, this, &KySyncDialog::onAddFTPLocation);
    connect(m_ui->deleteButton, &QPushButton::clicked, this, &KySyncDialog::onDeleteFTPLocation);
    connect(m_ui->refreshButton, &QPushButton::clicked, this, &KySyncDialog::refreshList);

    m_ui->downloadButton->setEnabled(false);
    m_ui->syncButton->setEnabled(false);
    m_ui->progressBar->setRange(0, 100);
    m_ui->progressBar->hide();
    m_ui->progressBar->setValue(int(m_controller->getProgress()));
}

KySyncDialog::~KySyncDialog()
{
    qCDebug(lcSyncDialog) << "kySync: closing sync dialog";
    if (m_controller)
        m_controller->disconnect(this);
    m_discoverer->disconnect(this);
    m_discoverer->stopDiscovery();
    m_controller = nullptr;
    m_discoverer = nullptr;
}

void KySyncDialog::setProject(KyProject* project)
{
    m_project = project;
    if (m_controller)
        m_controller->setProject(project);
}

bool KySyncDialog::ftpChosen() const
{
    return m_ui->protocolTypeComboBox->currentIndex() != 0;
}

void KySyncDialog::setProtocolType(int index)
{
    if (m_controller)
        m_controller->disconnect(this);
    m_discoverer->stopDiscovery();
    m_ui->actionLabel->clear();
    m_ui->deviceList->blockSignals(true);
    if (index != 0) {
        qCDebug(lcSyncDialog) << "-- FTP transfer";
        m_controller = new KyFTPTransferController(m_importer);
        updateFTPLocations();
        m_ui->addButton->setVisible(true);
        m_ui->deleteButton->setVisible(true);
    } else {
        qCDebug(lcSyncDialog) << "-- WiFi transfer";
        m_controller = new KyWiFiTransferController(m_importer);
        updateDeviceList();
        m_discoverer->startDiscovery();
        m_ui->addButton->setVisible(false);
        m_ui->deleteButton->setVisible(false);
    }
    m_ui->refreshButton->setVisible(true);
    m_controller->setProject(m_project);
    connect(m_controller.data(), &KyTransferController::newSessionListLoaded, this, &KySyncDialog::updateDatasetList);
    connect(m_controller.data(), &KyTransferController::newStatusMessage, this, &KySyncDialog::onStatusMessage);
    connect(m_controller.data(), &KyTransferController::importFinished, this, &KySyncDialog::onImportFinished);
    m_ui->deviceList->blockSignals(false);
    m_ui->androidImportTreeWidget->clear();
    refreshList();
}

void KySyncDialog::updateDeviceList()
{
    if (ftpChosen())
        return;
    m_ui->deviceList->clear();
    const QList<KyDiscoveredDevice> devices = m_discoverer->getDeviceList();
    for (const KyDiscoveredDevice& d : devices) {
        qCDebug(lcSyncDialog) << " user data " << d.address.toString();
        m_ui->deviceList->addItem(QIcon(QStringLiteral(":/icons/session/android.png")),
                                  d.name + QLatin1Char(',') + d.key, d.address.toString());
    }
    if (devices.isEmpty())
        m_ui->deviceList->addItem(QStringLiteral("No devices discovered ..."));
    if (m_firstList && !devices.isEmpty()) {
        m_firstList = false;
        refreshList();
    }
}

void KySyncDialog::updateFTPLocations()
{
    // Filled without signals: an item is complete (display name included)
    // before its selection asks for its sessions.
    const bool wasBlocked = m_ui->deviceList->blockSignals(true);
    m_ui->deviceList->clear();
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    const QList<KyGlobalSettings::FTPLocation> locations =
        settings ? settings->getFTPLocationList() : QList<KyGlobalSettings::FTPLocation>();
    for (const KyGlobalSettings::FTPLocation& l : locations) {
        // The list and its data never hold the password (see locationOf).
        m_ui->deviceList->addItem(l.displayName + QStringLiteral(" - ") + l.url.toDisplayString(QUrl::RemovePassword),
                                  l.url.toString(QUrl::RemovePassword));
        m_ui->deviceList->setItemData(m_ui->deviceList->count() - 1, l.displayName, DisplayNameRole);
    }
    if (locations.isEmpty())
        m_ui->deviceList->addItem(QStringLiteral("No FTP locations defined"));
    m_ui->deviceList->blockSignals(wasBlocked);
    if (!wasBlocked)
        onDeviceSelected(m_ui->deviceList->currentIndex());
}

QString KySyncDialog::locationOf(int index) const
{
    const QString data = m_ui->deviceList->itemData(index).toString();
    if (!ftpChosen() || data.isEmpty())
        return data;
    QUrl url(data);
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    if (settings) {
        const QString password = KyCredentialStore::readSecret(
            settings->ftpPasswordKey(m_ui->deviceList->itemData(index, DisplayNameRole).toString()));
        if (!password.isEmpty())
            url.setPassword(password);
    }
    return url.toString();
}

void KySyncDialog::onDeviceSelected(int index)
{
    if (index == -1) {
        m_ui->syncButton->setEnabled(false);
        return;
    }
    m_ui->androidImportTreeWidget->clear();
    if (m_ui->deviceList->itemData(index).isValid()) {
        m_ui->syncButton->setEnabled(true);
        m_controller->requestSessionList(locationOf(index));
    }
}

void KySyncDialog::refreshList()
{
    const int index = m_ui->deviceList->currentIndex();
    if (index < 0)
        return;
    m_ui->androidImportTreeWidget->clear();
    if (m_ui->deviceList->itemData(index).isValid()) {
        qCDebug(lcSyncDialog) << " request session list" << m_ui->deviceList->itemData(index).toString();
        m_controller->requestSessionList(locationOf(index));
    }
}

void KySyncDialog::updateDatasetList()
{
    QTreeWidget* tree = m_ui->androidImportTreeWidget;
    tree->clear();
    for (const KyReference<KySyncSessionRecord>& s : m_controller->getSessionList())
        tree->addTopLevelItem(new KyAndroidImportTreeWidgetItem(s.data()));
    for (int column : {1, 2, 3, 0})
        tree->resizeColumnToContents(column);
    m_ui->downloadButton->setEnabled(anyItemChecked());
}

bool KySyncDialog::anyItemChecked() const
{
    const QTreeWidget* tree = m_ui->androidImportTreeWidget;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->checkState(0) == Qt::Checked)
            return true;
    }
    return false;
}

void KySyncDialog::onItemChanged(QTreeWidgetItem*, int column)
{
    if (column == 0)
        m_ui->downloadButton->setEnabled(anyItemChecked());
}

void KySyncDialog::onStatusMessage(const QString& text)
{
    m_ui->actionLabel->setText(text);
    if (m_project && (text.startsWith(QLatin1String("ERROR:")) || text.startsWith(QLatin1String("WARNING:"))))
        m_project->logMessage(text);
}

void KySyncDialog::downloadData()
{
    QTreeWidget* tree = m_ui->androidImportTreeWidget;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        auto* item = static_cast<KyAndroidImportTreeWidgetItem*>(tree->topLevelItem(i));
        if (item->checkState(0) == Qt::Checked)
            m_controller->addDownloadJob(item->session());
    }
    m_ui->downloadButton->setEnabled(false);
    m_ui->syncButton->setEnabled(false);
    tree->setEnabled(false);
    m_ui->deviceList->setEnabled(false);
    // A new controller would drop the run without its end reaching us.
    m_ui->protocolTypeComboBox->setEnabled(false);
    m_ui->progressBar->show();
    m_progressTimer->start();
    m_controller->downloadNext();
}

void KySyncDialog::updateProgressBar()
{
    m_ui->progressBar->setValue(int(m_controller->getProgress()));
}

void KySyncDialog::onImportFinished()
{
    m_ui->downloadButton->setEnabled(anyItemChecked());
    m_ui->syncButton->setEnabled(true);
    m_ui->androidImportTreeWidget->setEnabled(true);
    m_ui->deviceList->setEnabled(true);
    m_ui->protocolTypeComboBox->setEnabled(true);
    m_ui->progressBar->hide();
    m_progressTimer->stop();
}

void KySyncDialog::synchronizeWithDevice()
{
    const int index = m_ui->deviceList->currentIndex();
    if (index < 0)
        return;
    qCDebug(lcSyncDialog) << " device selected " << m_ui->deviceList->itemData(index).toString();
    m_controller->setLocationLabel(m_ui->deviceList->itemText(index));
    m_controller->synchronizeDevice(locationOf(index));
}

void KySyncDialog::onAddFTPLocation()
{
    if (!ftpChosen())
        return;
    KyFTPLocationEditDialog dialog(this);
    if (KyDialogRunner::exec(&dialog) != QDialog::Accepted)
        return;
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    if (!settings)
        return;
    const QString name = dialog.getDisplayName();
    QUrl url = dialog.getURL();
    // The password goes to the credential store only (an empty one removes
    // the one a replaced location had).
    KyCredentialStore::writeSecret(settings->ftpPasswordKey(name), url.password());
    url.setPassword(QString());
    settings->addFTPLocation(name, url);
    updateFTPLocations();
}

void KySyncDialog::onDeleteFTPLocation()
{
    if (!ftpChosen())
        return;
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    if (!settings)
        return;
    const QList<KyGlobalSettings::FTPLocation> locations = settings->getFTPLocationList();
    const int index = m_ui->deviceList->currentIndex();
    if (index < 0 || index >= locations.size())
        return;
    settings->removeFTPLocation(locations.at(index).displayName);
    updateFTPLocations();
}
