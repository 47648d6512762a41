// KyUDPLivePlaybackSettingsDialog: filling the form from the source's
// live-playback settings and writing every edit back. GUI thread.
#include "kyudpliveplaybacksettingsdialog.h"

#include "kydialogrunner.h"
#include "kyfiledialog.h"
#include "kyglobalsettings.h"
#include "kysystemutil.h"
#include "kyudpliveplaybacksettings.h"
#include "kyudpsocketsource.h"
#include "mapitemdelegate.h"
#include "ui_kyudpliveplaybacksettingsdialog.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtGui/QRegularExpressionValidator>
#include <QtNetwork/QNetworkInterface>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace {

const QString AutoInterfaceValue = QStringLiteral("AUTO");
const QString NewRowText = QStringLiteral("0.0.0.0:0");

KyUDPExceptionEntry entryFrom(const QString& originalSender, const QString& sendTo)
{
    KyUDPExceptionEntry entry;
    KyUDPLivePlaybackSettings::parseAddress(originalSender, entry.originalSender, entry.originalSenderPort);
    KyUDPLivePlaybackSettings::parseAddress(sendTo, entry.sendTo, entry.sendToPort);
    return entry;
}

} // namespace

KyUDPLivePlaybackSettingsDialog::KyUDPLivePlaybackSettingsDialog(KyUDPSocketSource* source, QWidget* parent)
    : QDialog(parent)
    , m_source(source)
    , m_ui(new Ui::UDPLivePlaybackSettingsDialog)
    , m_addressValidator(
          new QRegularExpressionValidator(QRegularExpression(KyUDPLivePlaybackSettings::addressPattern()), this))
    , m_delegate(new MapItemDelegate(this))
{
    m_ui->setupUi(this);
    KyUDPLivePlaybackSettings settings = m_source->getLivePlaybackSettings();

    QTreeWidget* list = m_ui->exception_map_list;
    list->setHeaderLabels({QStringLiteral("Original sender"), QStringLiteral("Send to")});
    list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    list->setItemDelegate(m_delegate);
    m_filling = true;
    for (const KyUDPExceptionEntry& e : qAsConst(settings.exceptions))
        list->addTopLevelItem(makeRow(KyUDPLivePlaybackSettings::formatAddress(e.originalSender, e.originalSenderPort),
                                      KyUDPLivePlaybackSettings::formatAddress(e.sendTo, e.sendToPort)));
    m_filling = false;

    m_ui->send_to_address_textbox->setValidator(m_addressValidator);
    m_ui->send_to_address_textbox->setText(
        settings.fixedAddress.isNull() && settings.fixedPort == -1
            ? QString()
            : KyUDPLivePlaybackSettings::formatAddress(settings.fixedAddress, settings.fixedPort));

    fillDevices(settings);

    QRadioButton* modeButton = settings.sendMode == KyUDPLivePlaybackSettings::SendToFixedAddress
                                   ? m_ui->send_to_address_radio_button
                               : settings.sendMode == KyUDPLivePlaybackSettings::Disabled
                                   ? m_ui->disable_live_udp_playback_radio_button
                                   : m_ui->send_to_original_sender_radio_button;
    modeButton->setChecked(true);
    m_ui->ignore_tx_errors_checkbox->setChecked(settings.ignoreTxErrors);
    // The exception list applies while sending; live playback disabled
    // ignores it.
    const bool listEnabled = settings.sendMode != KyUDPLivePlaybackSettings::Disabled;
    for (QWidget* w : {static_cast<QWidget*>(list), static_cast<QWidget*>(m_ui->add_exception_map_button),
                       static_cast<QWidget*>(m_ui->delete_exception_map_button),
                       static_cast<QWidget*>(m_ui->from_csv_button)})
        w->setEnabled(listEnabled);
    updateCloseButton();

    // Connected after filling: the form's initial state is no edit.
    connect(m_ui->send_to_original_sender_radio_button, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            setSendMode(KyUDPLivePlaybackSettings::SendToOriginalSender);
    });
    connect(m_ui->send_to_address_radio_button, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            setSendMode(KyUDPLivePlaybackSettings::SendToFixedAddress);
    });
    connect(m_ui->disable_live_udp_playback_radio_button, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            setSendMode(KyUDPLivePlaybackSettings::Disabled);
    });
    connect(m_ui->send_to_address_textbox, &QLineEdit::textChanged, this,
            &KyUDPLivePlaybackSettingsDialog::onAddressEdited);
    connect(m_ui->ethernetDeviceComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KyUDPLivePlaybackSettingsDialog::onDeviceChosen);
    connect(m_ui->ignore_tx_errors_checkbox, &QCheckBox::toggled, this,
            [this](bool on) { change([on](KyUDPLivePlaybackSettings& s) { s.ignoreTxErrors = on; }); });
    connect(m_ui->add_exception_map_button, &QPushButton::clicked, this,
            &KyUDPLivePlaybackSettingsDialog::addException);
    connect(m_ui->delete_exception_map_button, &QPushButton::clicked, this,
            &KyUDPLivePlaybackSettingsDialog::deleteException);
    connect(m_ui->from_csv_button, &QPushButton::clicked, this, &KyUDPLivePlaybackSettingsDialog::importCSV);
    connect(list, &QTreeWidget::itemChanged, this, &KyUDPLivePlaybackSettingsDialog::onCellEdited);
}

KyUDPLivePlaybackSettingsDialog::~KyUDPLivePlaybackSettingsDialog() = default;

template <typename Change>
void KyUDPLivePlaybackSettingsDialog::change(Change&& edit)
{
    KyUDPLivePlaybackSettings settings = m_source->getLivePlaybackSettings();
    edit(settings);
    m_source->setLivePlaybackSettings(settings);
}

void KyUDPLivePlaybackSettingsDialog::fillDevices(KyUDPLivePlaybackSettings& settings)
{
    QComboBox* box = m_ui->ethernetDeviceComboBox;
    box->addItem(QStringLiteral("Auto"), AutoInterfaceValue);
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        QString text = i.humanReadableName();
        for (const QNetworkAddressEntry& entry : i.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                text += QStringLiteral(" (") + entry.ip().toString() + QLatin1Char(')');
                break;
            }
        }
        box->addItem(text, i.name());
    }
    const int current = box->findData(settings.interfaceName);
    if (current >= 0) {
        box->setCurrentIndex(current);
    } else if (!interfaces.isEmpty()) {
        box->setCurrentIndex(0);
        settings.setInterfaceName(AutoInterfaceValue);
        change([](KyUDPLivePlaybackSettings& s) { s.setInterfaceName(AutoInterfaceValue); });
    }
}

void KyUDPLivePlaybackSettingsDialog::setSendMode(int mode)
{
    change([mode](KyUDPLivePlaybackSettings& s) { s.sendMode = mode; });
    const bool listEnabled = mode != KyUDPLivePlaybackSettings::Disabled;
    m_ui->exception_map_list->setEnabled(listEnabled);
    m_ui->add_exception_map_button->setEnabled(listEnabled);
    m_ui->delete_exception_map_button->setEnabled(listEnabled);
    m_ui->from_csv_button->setEnabled(listEnabled);
    updateCloseButton();
}

void KyUDPLivePlaybackSettingsDialog::onAddressEdited(const QString& text)
{
    const bool acceptable = KyUDPLivePlaybackSettings::isAcceptableAddress(text);
    MapItemDelegate::showAcceptable(m_ui->send_to_address_textbox, acceptable);
    if (acceptable) {
        change([&text](KyUDPLivePlaybackSettings& s) {
            KyUDPLivePlaybackSettings::parseAddress(text, s.fixedAddress, s.fixedPort);
        });
    }
    updateCloseButton();
}

void KyUDPLivePlaybackSettingsDialog::updateCloseButton()
{
    const bool enabled = m_ui->send_to_original_sender_radio_button->isChecked()
                         || m_ui->disable_live_udp_playback_radio_button->isChecked()
                         || (m_ui->send_to_address_radio_button->isChecked()
                             && KyUDPLivePlaybackSettings::isAcceptableAddress(m_ui->send_to_address_textbox->text()));
    if (QPushButton* close = m_ui->buttonBox->button(QDialogButtonBox::Close))
        close->setEnabled(enabled);
}

void KyUDPLivePlaybackSettingsDialog::onDeviceChosen(int index)
{
    const QString name = m_ui->ethernetDeviceComboBox->itemData(index).toString();
    change([&name](KyUDPLivePlaybackSettings& s) { s.setInterfaceName(name); });
}

QTreeWidgetItem* KyUDPLivePlaybackSettingsDialog::makeRow(const QString& originalSender, const QString& sendTo)
{
    auto* row = new QTreeWidgetItem(QStringList{originalSender, sendTo});
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    return row;
}

void KyUDPLivePlaybackSettingsDialog::appendRow(const QString& originalSender, const QString& sendTo)
{
    m_filling = true;
    m_ui->exception_map_list->addTopLevelItem(makeRow(originalSender, sendTo));
    m_filling = false;
}

void KyUDPLivePlaybackSettingsDialog::addException()
{
    QTreeWidget* list = m_ui->exception_map_list;
    QTreeWidgetItem* current = list->currentItem();
    const int index = current ? list->indexOfTopLevelItem(current) + 1 : list->topLevelItemCount();
    QTreeWidgetItem* row = makeRow(NewRowText, NewRowText);
    m_filling = true;
    list->insertTopLevelItem(index, row);
    list->setCurrentItem(row);
    m_filling = false;
    const KyUDPExceptionEntry entry = entryFrom(row->text(0), row->text(1));
    change([index, &entry](KyUDPLivePlaybackSettings& s) { s.exceptions.insert(qMin(index, s.exceptions.size()), entry); });
}

void KyUDPLivePlaybackSettingsDialog::deleteException()
{
    QTreeWidget* list = m_ui->exception_map_list;
    QTreeWidgetItem* current = list->currentItem();
    if (!current)
        return;
    const int index = list->indexOfTopLevelItem(current);
    delete list->takeTopLevelItem(index);
    change([index](KyUDPLivePlaybackSettings& s) {
        if (index >= 0 && index < s.exceptions.size())
            s.exceptions.removeAt(index);
    });
}

void KyUDPLivePlaybackSettingsDialog::onCellEdited(QTreeWidgetItem* item, int column)
{
    if (m_filling)
        return;
    qCDebug(kyEthernet) << "Exception map changed" << item->text(column) << column;
    QString texts[2];
    for (int c = 0; c < 2; ++c) {
        const QString text = item->text(c).trimmed();
        if (KyUDPLivePlaybackSettings::isAcceptableAddress(text)) {
            texts[c] = text;
        } else {
            m_source->logMessage(QStringLiteral("ERROR: not a valid IP address: ") + text);
            texts[c] = NewRowText;
        }
    }
    const KyUDPExceptionEntry entry = entryFrom(texts[0], texts[1]);
    const int index = m_ui->exception_map_list->indexOfTopLevelItem(item);
    change([index, &entry](KyUDPLivePlaybackSettings& s) {
        if (index >= 0 && index < s.exceptions.size())
            s.exceptions[index] = entry;
        else if (index == s.exceptions.size())
            s.exceptions.append(entry);
    });
}

void KyUDPLivePlaybackSettingsDialog::importCSV()
{
    const KyReference<KyGlobalSettings> global = KyGlobalSettings::instance();
    const QString fileName =
        KyFileDialog::getOpenFileName(KySystemUtil::getApplicationTopLevelWindow(), QStringLiteral("Select CSV file"),
                                      global ? global->getString(QStringLiteral("CSVImportDirectory")) : QString(),
                                      QStringLiteral("CSV (*.csv)"));
    if (fileName.isEmpty())
        return;
    if (global)
        global->setString(QStringLiteral("CSVImportDirectory"), QFileInfo(fileName).absolutePath(), true);

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_source->logMessage(QStringLiteral("Failed to open file %1 - %2").arg(fileName, file.errorString()));
        return;
    }
    const QString header = QString::fromUtf8(file.readLine());
    if (file.atEnd()) {
        m_source->logMessage(QStringLiteral("ERROR: CSV file has no data"));
        return;
    }
    QString separator = QStringLiteral(";");
    if (header.split(separator).size() < 2) {
        separator = QStringLiteral(",");
        if (header.split(separator).size() < 2) {
            m_source->logMessage(QStringLiteral("ERROR: could not detect the field separator of the CSV file"));
            return;
        }
    }
    if (!m_source->getLivePlaybackSettings().exceptions.isEmpty()) {
        QMessageBox question(QMessageBox::Question, QStringLiteral("CSV import"),
                             QStringLiteral("Do you want to clear the exceptions list before importing CSV data?"),
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        const int answer = KyDialogRunner::exec(&question);
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            return;
        if (answer == QMessageBox::Yes) {
            m_ui->exception_map_list->clear();
            change([](KyUDPLivePlaybackSettings& s) { s.exceptions.clear(); });
        }
    }

    int lineNumber = 1;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine());
        ++lineNumber;
        const QStringList fields = line.split(separator);
        if (fields.size() < 2) {
            m_source->logMessage(QStringLiteral("ERROR: CSV file is expected to have 2 columns of data at line: ")
                                 + QString::number(lineNumber));
            continue;
        }
        const QString from = fields.at(0).trimmed();
        const QString to = fields.at(1).trimmed();
        bool valid = true;
        for (const QString& field : {from, to}) {
            if (!KyUDPLivePlaybackSettings::isAcceptableAddress(field)) {
                m_source->logMessage(QStringLiteral("Ignoring invalid IP address ") + field
                                     + QStringLiteral(" at line: ") + QString::number(lineNumber));
                valid = false;
            }
        }
        if (!valid)
            continue;
        const KyUDPExceptionEntry entry = entryFrom(from, to);
        appendRow(from, to);
        change([&entry](KyUDPLivePlaybackSettings& s) { s.exceptions.append(entry); });
    }
}
