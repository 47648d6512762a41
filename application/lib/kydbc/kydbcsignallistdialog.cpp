#include "kydbcsignallistdialog.h"

#include "kydbcfilterinterface.h"
#include "kydbcmessage.h"
#include "kydbcnetworknode.h"
#include "kydbcsignal.h"
#include "kydbcsignallistitem.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

namespace {

// Tool tips show at most 80 characters of a comment.
QString toolTipOf(const QString& comment)
{
    constexpr int MaxLength = 80;
    return comment.size() > MaxLength ? comment.left(MaxLength) + QStringLiteral("...") : comment;
}

} // namespace

KyDBCSignalListDialog::KyDBCSignalListDialog(KyCANDBC* dbc, QWidget* parent, KyDBCFilterInterface* filter)
    : QDialog(parent)
    , m_gridLayout(new QGridLayout(this))
    , m_quickFilterLabel(new QLabel(tr("&Quick filter"), this))
    , m_quickFilterEdit(new QLineEdit(this))
    , m_tree(new QTreeWidget(this))
    , m_buttonBox(new QDialogButtonBox(Qt::Horizontal, this))
    , m_dbc(dbc)
    , m_filter(filter)
{
    setObjectName(QStringLiteral("DBCSignalListDialog"));
    resize(767, 442);
    m_gridLayout->setObjectName(QStringLiteral("gridLayout"));
    m_quickFilterLabel->setObjectName(QStringLiteral("quickFilterLabel"));
    QFont labelFont = m_quickFilterLabel->font();
    labelFont.setWeight(50);
    m_quickFilterLabel->setFont(labelFont);
    m_quickFilterLabel->setBuddy(m_quickFilterEdit);
    m_quickFilterEdit->setObjectName(QStringLiteral("quickFilterEdit"));
    m_tree->setObjectName(QStringLiteral("dbcSignalTreeWidget"));
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setStandardButtons(QDialogButtonBox::Close);
    m_gridLayout->addWidget(m_quickFilterLabel, 0, 0);
    m_gridLayout->addWidget(m_quickFilterEdit, 1, 0);
    m_gridLayout->addWidget(m_tree, 2, 0);
    m_gridLayout->addWidget(m_buttonBox, 3, 0);
    setTabOrder(m_quickFilterEdit, m_tree);
    setTabOrder(m_tree, m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    setWindowTitle((dbc ? dbc->getObjectText() : QString()) + tr(" - Signal list"));
    m_tree->setColumnCount(KyDBCSignalListItem::ColumnCount);
    m_tree->setHeaderLabels({tr("Frame"), tr("Signal"), tr("Sender"), tr("Period(ms)"), tr("Unit"), tr("Blocked")});
    m_tree->setSortingEnabled(true);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setColumnHidden(KyDBCSignalListItem::BlockedColumn, !m_filter);

    updateList();

    m_quickFilterEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[a-zA-Z_]+[a-zA-Z0-9_\\.]*")), m_quickFilterEdit));
    connect(m_quickFilterEdit, &QLineEdit::textChanged, this,
            static_cast<void (KyDBCSignalListDialog::*)(QString)>(&KyDBCSignalListDialog::updateList));
    connect(m_tree, &QWidget::customContextMenuRequested, this, &KyDBCSignalListDialog::showContextMenu);
    connect(m_tree, &QTreeWidget::itemChanged, this, &KyDBCSignalListDialog::onItemChanged);
}

KyDBCSignalListDialog::~KyDBCSignalListDialog() = default;

void KyDBCSignalListDialog::setDBCFilterInterface(KyDBCFilterInterface* filter)
{
    m_filter = filter;
    m_tree->setColumnHidden(KyDBCSignalListItem::BlockedColumn, false);
    updateList(m_quickFilterEdit->text());
}

void KyDBCSignalListDialog::enablePickMode()
{
    m_buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setContextMenuPolicy(Qt::NoContextMenu);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &KyDBCSignalListDialog::onCurrentItemChanged);
    connect(m_tree, &QTreeWidget::itemActivated, this, &KyDBCSignalListDialog::onItemActivated);
}

void KyDBCSignalListDialog::updateList(QString quick_filter)
{
    m_tree->clear();
    if (!m_dbc)
        return;
    // Rows are inserted one by one with the tree's sorting on; the tree
    // sorts once at the end.
    const bool sorting = m_tree->isSortingEnabled();
    m_tree->setSortingEnabled(false);
    QHash<QString, KyDBCSignalListItem*> rows;
    for (quint32 id : m_dbc->getMessageIDList()) {
        const KyReference<KyDBCMessage> message = m_dbc->getMessage(id);
        if (!message)
            continue;
        const QString period = message->getPropertyValue(QStringLiteral("GenMsgCycleTime")).toString();
        const KyDBCNetworkNode* sender = message->getSenderNode();
        for (const KyReference<KyDBCSignal>& signal : message->getSignalVector()) {
            const QString name = signal->getFrameName() + QLatin1Char('.') + signal->getName();
            if (!quick_filter.isEmpty() && !name.contains(quick_filter, Qt::CaseInsensitive))
                continue;
            if (KyDBCSignalListItem* existing = rows.value(name)) {
                existing->addMessageId(id);
                continue;
            }
            const bool blocked = m_filter && m_filter->isSignalBlocked(id, signal.data());
            auto* row = new KyDBCSignalListItem(signal.data(), blocked, id);
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            row->setText(KyDBCSignalListItem::FrameColumn, message->getObjectText());
            row->setText(KyDBCSignalListItem::SignalColumn, signal->getObjectText());
            row->setText(KyDBCSignalListItem::SenderColumn, sender ? sender->getName() : QString());
            row->setText(KyDBCSignalListItem::PeriodColumn, period);
            row->setText(KyDBCSignalListItem::UnitColumn, signal->getUnit());
            row->setCheckState(KyDBCSignalListItem::BlockedColumn, blocked ? Qt::Checked : Qt::Unchecked);
            if (!message->getComment().isEmpty())
                row->setToolTip(KyDBCSignalListItem::FrameColumn, toolTipOf(message->getComment()));
            if (!signal->getComment().isEmpty())
                row->setToolTip(KyDBCSignalListItem::SignalColumn, toolTipOf(signal->getComment()));
            m_tree->addTopLevelItem(row);
            rows.insert(name, row);
        }
    }
    for (int c = 0; c < KyDBCSignalListItem::ColumnCount; ++c)
        m_tree->resizeColumnToContents(c);
    m_tree->setSortingEnabled(sorting);
    m_tree->sortByColumn(KyDBCSignalListItem::FrameColumn, Qt::AscendingOrder);
}

void KyDBCSignalListDialog::showContextMenu(QPoint point)
{
    if (!m_tree->itemAt(point))
        return;
    QStringList names;
    for (QTreeWidgetItem* item : m_tree->selectedItems()) {
        if (auto* row = dynamic_cast<KyDBCSignalListItem*>(item))
            names << row->getCombinedName();
    }
    emit showContextMenuFor(m_tree->viewport()->mapToGlobal(point), names);
    // The owner's menu may have blocked or passed signals.
    updateList(m_quickFilterEdit->text());
}

void KyDBCSignalListDialog::onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    QPushButton* ok = m_buttonBox->button(QDialogButtonBox::Ok);
    auto* row = dynamic_cast<KyDBCSignalListItem*>(current);
    if (!row || !ok)
        return;
    ok->setEnabled(true);
    m_pickedSignalName = row->getCombinedName();
}

void KyDBCSignalListDialog::onItemChanged(QTreeWidgetItem* item, int column)
{
    auto* row = dynamic_cast<KyDBCSignalListItem*>(item);
    if (!row || column != KyDBCSignalListItem::BlockedColumn)
        return;
    const bool blocked = row->checkState(column) == Qt::Checked;
    if (blocked == row->isBlocked())
        return;
    row->setBlocked(blocked);
    if (!m_filter)
        return;
    const KyReference<KyDBCSignal> signal(row->getSignal());
    for (quint32 id : row->getMessageIds())
        m_filter->setSignalBlocked(id, signal.data(), blocked);
}

void KyDBCSignalListDialog::onItemActivated(QTreeWidgetItem*, int)
{
    accept();
}
