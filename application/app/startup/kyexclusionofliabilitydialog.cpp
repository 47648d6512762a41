#include "kyexclusionofliabilitydialog.h"

#include "kyglobalsettings.h"

#include <QtCore/QDebug>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>

namespace {

const char* const NoticeHtml =
    "<h3>EXCLUSION OF LIABILITY</h3>"
    "<p>Pelkora can send data into live vehicle networks. Replaying a log or generating traffic on a "
    "network that is connected to a vehicle or a machine can trigger <b>dangerous events</b>: "
    "actuators may move, control units may change their state and safety functions may react.</p>"
    "<p>Do not use this program in any setting where it can cause a malfunction of a network, a "
    "vehicle or a machine, or put people or property at risk.</p>"
    "<p>The maker of this program accepts no liability for any damage or injury that results from "
    "its use.</p>"
    "<p>By pressing <b>OK</b> you accept full liability for the use of this program, on behalf of "
    "yourself and of your employer.</p>";

} // namespace

KyExclusionOfLiabilityDialog::KyExclusionOfLiabilityDialog(QWidget* parent) : KyDialog(parent)
{
    setObjectName(QStringLiteral("ExclusionOfLiabilityDialog"));
    setWindowTitle(QStringLiteral("Exclusion of liability"));
    resize(501, 374);
    QVBoxLayout* layout = new QVBoxLayout(this);
    m_text = new QTextBrowser(this);
    m_text->setObjectName(QStringLiteral("textBrowser"));
    m_text->setHtml(QLatin1String(NoticeHtml));
    layout->addWidget(m_text);
    m_doNotShow = new QCheckBox(QStringLiteral("Do not show this message again"), this);
    m_doNotShow->setObjectName(QStringLiteral("doNotShowCheckBox"));
    m_doNotShow->setChecked(false);
    layout->addWidget(m_doNotShow);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Abort, Qt::Horizontal, this);
    m_buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(m_buttons);
    setTabOrder(m_text, m_doNotShow);
    connect(m_buttons->button(QDialogButtonBox::Ok), &QAbstractButton::clicked, this, &QDialog::accept);
    connect(m_buttons->button(QDialogButtonBox::Abort), &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_doNotShow, &QCheckBox::toggled, this, &KyExclusionOfLiabilityDialog::onDoNotShowToggled);
}

KyExclusionOfLiabilityDialog::~KyExclusionOfLiabilityDialog() = default;

void KyExclusionOfLiabilityDialog::onDoNotShowToggled(bool checked)
{
    if (const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance())
        settings->setSwitch(QStringLiteral("doNotShowThisMessageAgain"), checked, false);
    qInfo() << "toggled" << checked;
}
