// The question asked before the scripts of a project this user has not
// trusted may run. GUI thread.
#include "kyprojecttrustdialog.h"

#include <QtCore/QDir>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

KyProjectTrustDialog::KyProjectTrustDialog(const QString& projectFolder, QWidget* parent) : KyDialog(parent)
{
    setObjectName(QStringLiteral("ProjectTrustDialog"));
    setWindowTitle(QStringLiteral("Run the project's scripts?"));
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("textLabel"));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setText(
        QStringLiteral("The project in\n\n%1\n\nholds scripts (expression triggers, scriptlets or QML views) that "
                       "have not run on this computer in their present form. Scripts can read and write files "
                       "and start programs with your rights.\n\n"
                       "Run its scripts only if you trust where the project comes from. With its scripts off, "
                       "sources, recording, traces and replay still work.")
            .arg(QDir::toNativeSeparators(projectFolder)));
    layout->addWidget(m_text);

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    m_run = buttons->addButton(QStringLiteral("Run its scripts"), QDialogButtonBox::AcceptRole);
    m_run->setObjectName(QStringLiteral("runScriptsButton"));
    m_off = buttons->addButton(QStringLiteral("Open with scripts off"), QDialogButtonBox::RejectRole);
    m_off->setObjectName(QStringLiteral("scriptsOffButton"));
    // Enter keeps the scripts off: running them takes a deliberate click.
    m_run->setAutoDefault(false);
    m_off->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

KyProjectTrustDialog::~KyProjectTrustDialog() = default;
