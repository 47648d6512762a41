/*
 * Builds the quit confirmation in a two-column grid: picture on the left, question and check box
 * on the right, buttons across both columns. The answer leaves by two ways. Yes and No end the
 * dialog as accepted or rejected, while doNotAskAgain() is read separately by the main window once
 * the dialog has run.
 */
#include "kyquitquestiondialog.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

KyQuitQuestionDialog::KyQuitQuestionDialog(QWidget* parent) : KyDialog(parent)
{
    setObjectName(QStringLiteral("QuitQuestionDialog"));
    setWindowTitle(QStringLiteral("Quit Pelkora?"));
    resize(428, 151);
    QGridLayout* layout = new QGridLayout(this);
    QLabel* image = new QLabel(this);
    image->setPixmap(QPixmap(QStringLiteral(":/icons/session/Question-mark-icon.png")));
    layout->addWidget(image, 0, 0, 2, 1, Qt::AlignTop);
    QLabel* text = new QLabel(QStringLiteral("Are you really sure that you want to quit Pelkora?"), this);
    text->setWordWrap(true);
    layout->addWidget(text, 0, 1);
    m_doNotAsk = new QCheckBox(QStringLiteral("Do not ask me this question next time"), this);
    m_doNotAsk->setObjectName(QStringLiteral("doNotAskCheckBox"));
    layout->addWidget(m_doNotAsk, 1, 1);
    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttons, 2, 0, 1, 2);
    // Each button is wired on its own, so the result does not depend on the box's accepted and
    // rejected signals.
    connect(buttons->button(QDialogButtonBox::Yes), &QAbstractButton::clicked, this, &QDialog::accept);
    connect(buttons->button(QDialogButtonBox::No), &QAbstractButton::clicked, this, &QDialog::reject);
}

KyQuitQuestionDialog::~KyQuitQuestionDialog() = default;

bool KyQuitQuestionDialog::doNotAskAgain() const
{
    // Still valid after the dialog has closed, as closing it does not destroy its children.
    return m_doNotAsk->isChecked();
}
