/*
 * Edits a trigger's init script, body and reset condition in a single text editor, with a combo
 * box choosing the part on show. Text goes back into the trigger whenever the part changes and
 * when the dialog finishes, so there is no way to discard edits: Escape keeps them just as Save
 * does.
 */
#include "kyscripttriggereditdialog.h"

#include "kycombobox.h"
#include "kyjseditwidget.h"
#include "kyscripttrigger.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

KyScriptTriggerEditDialog::KyScriptTriggerEditDialog(KyScriptTrigger* trigger, QWidget* parent)
    : QDialog(parent)
    , m_trigger(trigger)
{
    setObjectName(QStringLiteral("TriggerEditDialog"));
    resize(585, 433);
    setWindowTitle(QStringLiteral("Dialog"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_parameterLabel = new QLabel(QStringLiteral("TextLabel"), this);
    m_parameterLabel->setObjectName(QStringLiteral("triggerParameterInfoLabel"));
    m_parameterLabel->setWordWrap(true);
    grid->addWidget(m_parameterLabel, 0, 0, 1, 1);
    m_partComboBox = new KyComboBox(this);
    m_partComboBox->setObjectName(QStringLiteral("triggerPartComboBox"));
    grid->addWidget(m_partComboBox, 1, 0, 1, 1);
    m_verifyButton = new QPushButton(QStringLiteral("&Verify"), this);
    m_verifyButton->setObjectName(QStringLiteral("verifyButton"));
    m_verifyButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    grid->addWidget(m_verifyButton, 1, 1, 1, 1);
    m_editor = new KyJSEditWidget(this);
    m_editor->setObjectName(QStringLiteral("jsTextEdit"));
    grid->addWidget(m_editor, 2, 0, 1, 2);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Save, Qt::Horizontal, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(m_buttonBox, 3, 0, 1, 2);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setTabOrder(m_partComboBox, m_editor);

    m_partComboBox->addItem(QStringLiteral("Trigger Initialization"));
    m_partComboBox->addItem(QStringLiteral("Trigger body/condition"));
    // Item positions double as the part numbers in store and switchPart. The optional part comes
    // last, so leaving it out shifts no other index.
    if (m_trigger->hasResetCondition())
        m_partComboBox->addItem(QStringLiteral("Trigger reset condition"));
    m_partComboBox->setCurrentIndex(1);
    m_parameterLabel->setText(m_trigger->getParameters());
    m_editor->setPlainText(m_trigger->getBody());
    m_editor->setTabStopDistance(40);

    // Connected only after the initial selection and text are set, so switchPart does not run
    // during construction; m_part must therefore already be 1 when the first store happens.
    connect(m_partComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KyScriptTriggerEditDialog::switchPart);
    connect(this, &QDialog::finished, this, &KyScriptTriggerEditDialog::store);
    connect(m_editor, &KyJSEditWidget::nextSection, this, [this]() {
        // Wraps around: with three parts, index 2 gives (2 + 1) % 3 = 0.
        const int count = m_partComboBox->count();
        m_partComboBox->setCurrentIndex((m_partComboBox->currentIndex() + 1) % count);
    });
    connect(m_editor, &KyJSEditWidget::previousSection, this, [this]() {
        // Adding count first keeps the operand from going negative: index 0 of 3 gives (0 + 3 - 1)
        // % 3 = 2.
        const int count = m_partComboBox->count();
        m_partComboBox->setCurrentIndex((m_partComboBox->currentIndex() + count - 1) % count);
    });
}

KyScriptTriggerEditDialog::~KyScriptTriggerEditDialog() = default;

// Goes by m_part, not the combo box, which already shows the new index when switchPart runs. While
// the project is Armed or Recording, the setters also regenerate the script functions at once.
void KyScriptTriggerEditDialog::store()
{
    const QString text = m_editor->toPlainText();
    switch (m_part) {
    case 0:
        m_trigger->setInit(text);
        break;
    case 1:
        m_trigger->setBody(text);
        break;
    case 2:
        m_trigger->setResetCondition(text);
        break;
    default:
        break;
    }
}

void KyScriptTriggerEditDialog::switchPart(int index)
{
    // Must come before the editor is refilled and m_part changes. Going from 1 to 2 saves the body
    // first, then shows the reset condition; otherwise the body edits would be lost.
    store();
    switch (index) {
    case 0:
        m_editor->setPlainText(m_trigger->getInit());
        break;
    case 1:
        m_editor->setPlainText(m_trigger->getBody());
        break;
    case 2:
        m_editor->setPlainText(m_trigger->getResetCondition());
        break;
    default:
        break;
    }
    m_part = index;
}

void KyScriptTriggerEditDialog::closeEvent(QCloseEvent* event)
{
    store();
    QDialog::closeEvent(event);
}
