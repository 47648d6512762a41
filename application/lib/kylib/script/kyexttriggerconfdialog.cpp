#include "kyexttriggerconfdialog.h"

#include "kyproject.h"
#include "kyscripttrigger.h"
#include "kysource.h"

#include <QtGui/QRegExpValidator>
#include <QtWidgets/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>

KyJSVarEditItemDelegate::KyJSVarEditItemDelegate(QObject* parent)
    : QItemDelegate(parent)
    , m_validator(new QRegExpValidator(QRegExp(QStringLiteral("[a-zA-Z_]+[a-zA-Z0-9_]*"), Qt::CaseSensitive,
                                               QRegExp::RegExp),
                                       this))
{
}

KyJSVarEditItemDelegate::~KyJSVarEditItemDelegate() = default;

QWidget* KyJSVarEditItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    auto* edit = new QLineEdit(parent);
    edit->setValidator(m_validator);
    return edit;
}

KyExtTriggerConfDialog::KyExtTriggerConfDialog(KyScriptTrigger* trigger, QWidget* parent)
    : QDialog(parent)
    , m_trigger(trigger)
{
    setObjectName(QStringLiteral("ExtTriggerConfDialog"));
    resize(818, 472);
    setWindowTitle(QStringLiteral("Dialog"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto* row0 = new QHBoxLayout;
    row0->setObjectName(QStringLiteral("horizontalLayout"));
    auto* label = new QLabel(QStringLiteral("&Source:"), this);
    label->setObjectName(QStringLiteral("sourceLabel"));
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_sourceComboBox = new QComboBox(this);
    m_sourceComboBox->setObjectName(QStringLiteral("sourceComboBox"));
    label->setBuddy(m_sourceComboBox);
    row0->addWidget(label);
    row0->addWidget(m_sourceComboBox);
    grid->addLayout(row0, 0, 0, 1, 1);
    m_addButton = new QPushButton(QStringLiteral("&Add"), this);
    m_addButton->setObjectName(QStringLiteral("sourceAddButton"));
    m_addButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    grid->addWidget(m_addButton, 0, 1, 1, 1);
    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("sourceListTableWidget"));
    grid->addWidget(m_table, 1, 0, 1, 2);
    m_synchronizeCheckBox = new QCheckBox(QStringLiteral("Synchronize data on sources"), this);
    m_synchronizeCheckBox->setObjectName(QStringLiteral("syncrhonizeDataCheckBox"));
    grid->addWidget(m_synchronizeCheckBox, 2, 0, 1, 1);
    m_removeButton = new QPushButton(QStringLiteral("Remove "), this);
    m_removeButton->setObjectName(QStringLiteral("removePushButton"));
    m_removeButton->setEnabled(false);
    grid->addWidget(m_removeButton, 2, 1, 1, 1);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, Qt::Horizontal, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(m_buttonBox, 3, 0, 1, 2);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setTabOrder(m_sourceComboBox, m_addButton);
    setTabOrder(m_addButton, m_table);
    setTabOrder(m_table, m_synchronizeCheckBox);
    setTabOrder(m_synchronizeCheckBox, m_removeButton);

    m_resetAction = new QAction(QStringLiteral("Reset to defaults"), this);
    m_resizeAction = new QAction(QStringLiteral("Resize to contents"), this);
    m_deleteAction = new QAction(QStringLiteral("Delete"), this);
    addAction(m_resetAction);
    addAction(m_resizeAction);
    addAction(m_deleteAction);

    if (KyProject* project = m_trigger->getProject()) {
        const auto sources = project->getSourceList();
        for (const auto& source : sources)
            m_sourceComboBox->addItem(source->getIcon(), source->getObjectText(), source->getObjectID());
    }

    m_synchronizeCheckBox->setChecked(m_trigger->m_synchronizeData);
    connect(m_synchronizeCheckBox, &QCheckBox::toggled, this, [this](bool on) { m_trigger->m_synchronizeData = on; });

    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, &KyExtTriggerConfDialog::onCustomContextMenuRequested);
    m_table->setItemDelegate(new KyJSVarEditItemDelegate(m_table));

    const QList<KyReference<KySource>> sources = m_trigger->getExtSourceList();
    m_table->setRowCount(sources.size());
    m_table->setColumnCount(2);
    for (int row = 0; row < sources.size(); ++row)
        fillRow(row, sources.at(row).data());
    setHeaders();
    m_table->resizeColumnsToContents();

    connect(m_addButton, &QPushButton::clicked, this, &KyExtTriggerConfDialog::addSource);
    connect(m_removeButton, &QPushButton::clicked, this, [this]() {
        removeSource();
        m_table->setFocus();
    });
    connect(m_resetAction, &QAction::triggered, this, &KyExtTriggerConfDialog::resetToDefaults);
    connect(m_resizeAction, &QAction::triggered, m_table, &QTableWidget::resizeColumnsToContents);
    connect(m_deleteAction, &QAction::triggered, this, &KyExtTriggerConfDialog::removeSource);
    connect(m_table, &QTableWidget::currentCellChanged, this, [this]() { m_removeButton->setEnabled(true); });
    connect(m_table, &QTableWidget::itemChanged, this, &KyExtTriggerConfDialog::renameParameter);
}

KyExtTriggerConfDialog::~KyExtTriggerConfDialog() = default;

QTableWidgetItem* KyExtTriggerConfDialog::newItem(const QString& text, KySource* source, bool editable) const
{
    auto* item = new QTableWidgetItem(text);
    item->setData(Qt::UserRole, QVariant::fromValue<quint64>(source ? source->getObjectID() : 0));
    if (!editable)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

KySource* KyExtTriggerConfDialog::sourceOf(const QTableWidgetItem* item) const
{
    KyProject* project = m_trigger->getProject();
    if (!item || !project)
        return nullptr;
    return project->getSourceMatching(item->data(Qt::UserRole).value<quint64>()).data();
}

void KyExtTriggerConfDialog::fillRow(int row, KySource* source)
{
    m_filling = true;
    QTableWidgetItem* first = newItem(source->getObjectText(), source, false);
    first->setIcon(source->getIcon());
    m_table->setItem(row, 0, first);
    const QStringList names = m_trigger->getSourceParameters(source);
    if (m_table->columnCount() < names.size() + 1)
        m_table->setColumnCount(names.size() + 1);
    for (int c = 1; c <= names.size(); ++c)
        m_table->setItem(row, c, newItem(names.at(c - 1), source, true));
    m_filling = false;
    updateFillers();
    setHeaders();
}

void KyExtTriggerConfDialog::updateFillers()
{
    m_filling = true;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        QTableWidgetItem* first = m_table->item(row, 0);
        if (!first)
            continue;
        const quint64 id = first->data(Qt::UserRole).value<quint64>();
        const int m = m_trigger->m_parameterNames.value(id).size();
        if (m == 0 || m + 1 >= m_table->columnCount())
            continue;
        KySource* source = sourceOf(first);
        for (int c = m + 1; c < m_table->columnCount(); ++c)
            m_table->setItem(row, c, newItem(QStringLiteral("-"), source, false));
    }
    m_filling = false;
}

void KyExtTriggerConfDialog::setHeaders()
{
    QStringList headers{QStringLiteral("Source")};
    for (int c = 1; c < m_table->columnCount(); ++c)
        headers << QStringLiteral("P%1").arg(c);
    m_table->setHorizontalHeaderLabels(headers);
}

void KyExtTriggerConfDialog::addSource()
{
    if (m_sourceComboBox->count() == 0)
        return;
    KyProject* project = m_trigger->getProject();
    if (!project)
        return;
    const KyReference<KySource> source =
        project->getSourceMatching(m_sourceComboBox->currentData().value<quint64>());
    if (!source || !m_trigger->addExtSource(source.data()))
        return;
    const int row = m_table->rowCount();
    m_table->setRowCount(row + 1);
    fillRow(row, source.data());
    m_table->resizeColumnsToContents();
}

void KyExtTriggerConfDialog::removeSource()
{
    QTableWidgetItem* item = m_table->currentItem();
    if (!item)
        return;
    const int row = m_table->row(item);
    const int column = m_table->column(item);
    KySource* source = sourceOf(item);
    if (source) {
        m_trigger->removeExtSource(source);
        m_table->removeRow(row);
        int largest = 0;
        for (const QStringList& names : qAsConst(m_trigger->m_parameterNames))
            largest = qMax(largest, names.size());
        m_table->setColumnCount(1 + largest);
        setHeaders();
        m_table->resizeColumnsToContents();
    }
    if (m_table->rowCount() > 0) {
        m_table->setCurrentCell(qMin(row, m_table->rowCount() - 1), qMin(column, m_table->columnCount() - 1));
    } else {
        m_removeButton->setEnabled(false);
    }
}

void KyExtTriggerConfDialog::renameParameter(QTableWidgetItem* item)
{
    if (m_filling || !item || m_table->column(item) == 0 || item->text().isEmpty())
        return;
    KySource* source = sourceOf(item);
    if (!source)
        return;
    const QString result = m_trigger->setSourceParameter(source, m_table->column(item) - 1, item->text());
    if (!result.isEmpty() && result != item->text()) {
        m_filling = true;
        item->setText(result);
        m_filling = false;
    }
}

void KyExtTriggerConfDialog::resetToDefaults()
{
    QTableWidgetItem* item = m_table->currentItem();
    if (!item)
        return;
    KySource* source = sourceOf(item);
    if (!source)
        return;
    const int row = m_table->row(item);
    const QStringList names = m_trigger->resetSourceParametersToDefault(source);
    m_filling = true;
    if (m_table->columnCount() < names.size() + 1)
        m_table->setColumnCount(names.size() + 1);
    for (int c = 1; c <= names.size(); ++c)
        m_table->setItem(row, c, newItem(names.at(c - 1), source, true));
    m_filling = false;
    updateFillers();
    setHeaders();
}

void KyExtTriggerConfDialog::onCustomContextMenuRequested(QPoint pos)
{
    QMenu menu(this);
    menu.addActions(actions());
    menu.exec(m_table->viewport()->mapToGlobal(pos));
}
