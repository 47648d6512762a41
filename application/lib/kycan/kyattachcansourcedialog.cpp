/*
 * Lets the user pick one of the project's CAN sources from a combo box. The constructor builds the
 * widgets and fills m_sources and the combo box in the same order, so a row number is valid in
 * both. chooseCANSource() is the whole run: it makes the dialog on the stack, turns an empty list
 * away with a message, and reads the choice after OK.
 */
#include "kyattachcansourcedialog.h"

#include "kycansource.h"
#include "kydialogprovider.h"
#include "kydialogrunner.h"
#include "kyproject.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpacerItem>

KyAttachCANSourceDialog::KyAttachCANSourceDialog(KyProject* project, QWidget* parent) : KyDialog(parent)
{
    // The object name is the one the J1939 source's dialog has always had;
    // both transport sources share this dialog.
    setObjectName(QStringLiteral("NewJ1939SourceDialog"));
    setWindowTitle(QStringLiteral("Attach to CAN source"));
    setFixedSize(292, 121);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto* label = new QLabel(QStringLiteral("&Select CAN source:"), this);
    label->setObjectName(QStringLiteral("label"));
    grid->addWidget(label, 0, 0);
    m_comboBox = new QComboBox(this);
    m_comboBox->setObjectName(QStringLiteral("canSourceComboBox"));
    grid->addWidget(m_comboBox, 1, 0);
    grid->addItem(new QSpacerItem(103, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 1);
    auto* presenterPropertyWidget = new QWidget(this);
    presenterPropertyWidget->setObjectName(QStringLiteral("presenterPropertyWidget"));
    grid->addWidget(presenterPropertyWidget, 2, 0, 1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(buttons, 3, 0, 1, 2);
    // The buddy makes the label's shortcut (Alt+S) move the focus to the combo box, which
    // therefore has to exist by now.
    label->setBuddy(m_comboBox);
    setTabOrder(m_comboBox, buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    if (project) {
        for (const KyReference<KySource>& source : project->getDataSourceList()) {
            // The cast gives null for sources of other types and for a null reference, so both are
            // passed over.
            auto* can = qobject_cast<KyCANSource*>(source.data());
            if (!can)
                continue;
            // Both lists grow together and only here; adding to one alone, or sorting the combo
            // box, would make getSelectedCANSource() return the wrong source.
            m_sources << KyReference<KyCANSource>(can);
            m_comboBox->addItem(can->getObjectText());
        }
    }
}

KyAttachCANSourceDialog::~KyAttachCANSourceDialog() = default;

KyReference<KyCANSource> KyAttachCANSourceDialog::getSelectedCANSource() const
{
    const int index = m_comboBox->currentIndex();
    // An empty combo box has the index -1, which gives a null reference.
    return index >= 0 && index < m_sources.size() ? m_sources.at(index) : KyReference<KyCANSource>();
}

KyReference<KyCANSource> KyAttachCANSourceDialog::chooseCANSource(KyProject* project, QWidget* parent)
{
    KyAttachCANSourceDialog dialog(project, parent);
    if (dialog.getCANSourceCount() == 0) {
        KyDialogProvider::current()->showMessage(KyDialogProvider::Critical, parent, QStringLiteral("Error"),
                                                 QStringLiteral("No CAN sources in the project"));
        return KyReference<KyCANSource>();
    }
    if (KyDialogRunner::exec(&dialog) != QDialog::Accepted)
        return KyReference<KyCANSource>();
    // The reference is returned by value, so it outlives the dialog.
    return dialog.getSelectedCANSource();
}
