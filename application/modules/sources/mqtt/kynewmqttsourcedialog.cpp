// The new MQTT source dialog. GUI thread.
#include "kynewmqttsourcedialog.h"

#include "ui_newmqttsourcedialog.h"

KyNewMQTTSourceDialog::KyNewMQTTSourceDialog(QWidget* parent) : KyDialog(parent), ui(new Ui::NewMQTTSourceDialog)
{
    ui->setupUi(this);
    ui->mqttBrokerURLLineEdit->setText(QStringLiteral("tcp://localhost:1883"));
    ui->topicsLineEdit->setText(QStringLiteral("#"));
    connect(ui->tcpRadioButton, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            setScheme(QStringLiteral("tcp"));
    });
    connect(ui->webSocketRadioButton, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            setScheme(QStringLiteral("ws"));
    });
}

KyNewMQTTSourceDialog::~KyNewMQTTSourceDialog()
{
    delete ui;
}

QString KyNewMQTTSourceDialog::getBrokerURL() const
{
    return ui->mqttBrokerURLLineEdit->text();
}

QString KyNewMQTTSourceDialog::getTopics() const
{
    return ui->topicsLineEdit->text();
}

void KyNewMQTTSourceDialog::setScheme(const QString& scheme)
{
    const QString url = ui->mqttBrokerURLLineEdit->text();
    const int colon = url.indexOf(QLatin1Char(':'));
    ui->mqttBrokerURLLineEdit->setText(colon < 0 ? scheme + QStringLiteral("://") + url : scheme + url.mid(colon));
}
