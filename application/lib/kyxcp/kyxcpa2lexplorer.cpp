// KyXCPA2LExplorer: builds the form and wires the filter edit and the
// selected-only switch to the tree model. GUI thread.
#include "kyxcpa2lexplorer.h"

#include "kyxcpa2ltreemodel.h"
#include "kyxcpa2ltreewidget.h"
#include "ui_kyxcpa2lexplorer.h"

KyXCPA2LExplorer::KyXCPA2LExplorer(KyXCPSelection* source, QWidget* parent)
    : KyDialog(parent), m_source(source), m_ui(std::make_unique<Ui::A2lExplorerDialog>())
{
    m_ui->setupUi(this);
    setWindowTitle(tr("A2L Explorer"));
    m_ui->a2lTreeWidget->setPageStack(m_ui->a2lObjectArea);
    m_ui->a2lTreeWidget->setSource(source);
    KyXCPA2lTreeModel* model = m_ui->a2lTreeWidget->treeModel();
    connect(m_ui->searchFilterEdit, &QLineEdit::textChanged, model, &KyXCPA2lTreeModel::setSearchFilter);
    connect(m_ui->showSelectedItemsOnlyCheckBox, &QCheckBox::toggled, model,
            &KyXCPA2lTreeModel::setShowOnlySelected);
}

KyXCPA2LExplorer::~KyXCPA2LExplorer() = default;
