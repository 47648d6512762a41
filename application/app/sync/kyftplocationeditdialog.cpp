#include "kyftplocationeditdialog.h"

#include "ui_kyftplocationeditdialog.h"

#include <QtWidgets/QPushButton>

KyFTPLocationEditDialog::KyFTPLocationEditDialog(QWidget* parent)
    : KyDialog(parent), m_ui(new Ui::FTPLocationEditDialog)
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("FTPLocationEditDialog"));
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_ui->displayNameEdit, &QLineEdit::textChanged, this, &KyFTPLocationEditDialog::onTextChanged);
    connect(m_ui->serverAddressEdit, &QLineEdit::textChanged, this, &KyFTPLocationEditDialog::onTextChanged);
    connect(m_ui->remoteDirectoryEdit, &QLineEdit::textChanged, this, &KyFTPLocationEditDialog::onTextChanged);
    m_ui->remoteDirectoryEdit->setText(QStringLiteral("/"));
}

KyFTPLocationEditDialog::~KyFTPLocationEditDialog() = default;

void KyFTPLocationEditDialog::onTextChanged(const QString&)
{
    const bool ok = !m_ui->displayNameEdit->text().trimmed().isEmpty()
                    && !m_ui->serverAddressEdit->text().trimmed().isEmpty()
                    && !m_ui->remoteDirectoryEdit->text().trimmed().isEmpty();
    m_ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(ok);
}

QString KyFTPLocationEditDialog::getDisplayName() const
{
    return m_ui->displayNameEdit->text();
}

QUrl KyFTPLocationEditDialog::getURL() const
{
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    // "host:port": the port is kept (connections use 21 when none is given).
    const QString server = m_ui->serverAddressEdit->text().trimmed();
    const int colon = server.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const int port = colon > 0 && !server.contains(QLatin1Char(']')) && server.count(QLatin1Char(':')) == 1
                         ? server.mid(colon + 1).toInt(&portOk)
                         : 0;
    if (portOk && port > 0 && port < 65536) {
        url.setHost(server.left(colon), QUrl::DecodedMode);
        url.setPort(port);
    } else {
        url.setHost(server, QUrl::DecodedMode);
    }
    url.setPath(m_ui->remoteDirectoryEdit->text().trimmed(), QUrl::DecodedMode);
    url.setUserName(m_ui->userEdit->text().trimmed(), QUrl::DecodedMode);
    url.setPassword(m_ui->passwordEdit->text().trimmed(), QUrl::DecodedMode);
    return url;
}
