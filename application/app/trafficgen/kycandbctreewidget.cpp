// The traffic generator's tree widget and its spin-box editors. GUI thread.
#include "kycandbctreewidget.h"

#include "kydbcsignal.h"
#include "kydbctreeitems.h"

#include <QtWidgets/QAction>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

#include <cmath>

// --- delegate ---------------------------------------------------------------

KyDBCSpinBoxDelegate::KyDBCSpinBoxDelegate(QTreeWidget* tree) : QItemDelegate(tree), m_tree(tree) {}

QWidget* KyDBCSpinBoxDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                            const QModelIndex& index) const
{
    auto* tree = static_cast<KyCANDBCTreeWidget*>(m_tree);
    QTreeWidgetItem* item = tree->itemAtIndex(index);
    if (!item)
        return nullptr;
    if (item->type() == KyDBCFrameTreeItem::Type && index.column() == 2) {
        auto* box = new QSpinBox(parent);
        box->setRange(0, 30000);
        box->setSingleStep(100);
        return box;
    }
    if (item->type() != KyDBCSignalTreeItem::Type || index.column() != 3)
        return nullptr;
    auto* signalItem = static_cast<KyDBCSignalTreeItem*>(item);
    KyDBCSignal* s = signalItem->signal();
    const int length = int(s->getNumberOfBits());
    if (tree->useRawValues()) {
        auto* box = new QSpinBox(parent);
        // Longer signals are edited in slider steps (the raw value shifted
        // right by the slider's shift).
        const int maximum = signalItem->shift() == 0 && length <= 31
                                ? int((qint64(1) << length) - 1)
                                : (signalItem->slider() ? signalItem->slider()->maximum() : INT_MAX);
        box->setRange(0, maximum);
        box->setSingleStep(32);
        return box;
    }
    auto* box = new QDoubleSpinBox(parent);
    const double factor = s->getFactor();
    const double q = factor == 0 ? 0 : (s->getMaximum() - s->getOffset()) / factor;
    if (q != 0 && std::isfinite(q)) {
        box->setRange(s->getMinimum(), s->getMaximum());
        box->setSingleStep((s->getMaximum() - s->getMinimum()) / q);
    } else {
        box->setRange(0, std::ldexp(1.0, qMin(length, 64)) - 1);
        box->setSingleStep(1);
    }
    box->setDecimals(qMax(2, s->getDecimalCount()));
    return box;
}

void KyDBCSpinBoxDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    QTreeWidgetItem* item = static_cast<KyCANDBCTreeWidget*>(m_tree)->itemAtIndex(index);
    if (auto* box = qobject_cast<QSpinBox*>(editor)) {
        if (item->type() == KyDBCFrameTreeItem::Type) {
            const QString text = item->text(2);
            box->setValue(text == QLatin1String("*") ? 0 : text.toInt());
        } else if (auto* signalItem = static_cast<KyDBCSignalTreeItem*>(item); signalItem->slider()) {
            box->setValue(signalItem->slider()->value());
        }
    } else if (auto* dbox = qobject_cast<QDoubleSpinBox*>(editor)) {
        dbox->setValue(static_cast<KyDBCSignalTreeItem*>(item)->value());
    }
}

void KyDBCSpinBoxDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const
{
    QTreeWidgetItem* item = static_cast<KyCANDBCTreeWidget*>(m_tree)->itemAtIndex(index);
    if (auto* box = qobject_cast<QSpinBox*>(editor)) {
        box->interpretText();
        if (item->type() == KyDBCFrameTreeItem::Type) {
            static_cast<KyDBCFrameTreeItem*>(item)->setInterval(box->value());
        } else {
            auto* signalItem = static_cast<KyDBCSignalTreeItem*>(item);
            if (signalItem->shift() == 0)
                signalItem->setSliderValue(box->value());
            else if (signalItem->slider())
                signalItem->slider()->setValue(box->value());
        }
    } else if (auto* dbox = qobject_cast<QDoubleSpinBox*>(editor)) {
        dbox->interpretText();
        auto* signalItem = static_cast<KyDBCSignalTreeItem*>(item);
        signalItem->setSliderFromValue(dbox->value());
        signalItem->setValue(dbox->value());
    }
}

void KyDBCSpinBoxDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

// --- tree -------------------------------------------------------------------

KyCANDBCTreeWidget::KyCANDBCTreeWidget(QWidget* parent)
    : QTreeWidget(parent), m_disableAction(new QAction(QStringLiteral("Disable"), this)),
      m_deleteAction(new QAction(QStringLiteral("Delete"), this)), m_delegate(new KyDBCSpinBoxDelegate(this))
{
    m_disableAction->setCheckable(true);
    setColumnCount(5);
    setHeaderLabels({QStringLiteral("Signal"), QStringLiteral("Type"), QStringLiteral("Interval(ms)"),
                     QStringLiteral("Value"), QString()});
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setItemDelegateForColumn(2, m_delegate);
    setItemDelegateForColumn(3, m_delegate);
    connect(this, &QTreeWidget::itemActivated, this, &KyCANDBCTreeWidget::onItemActivated);
    connect(this, &QWidget::customContextMenuRequested, this, &KyCANDBCTreeWidget::showContextMenu);
    connect(m_disableAction, &QAction::triggered, this, &KyCANDBCTreeWidget::onDisableItemAction);
    connect(m_deleteAction, &QAction::triggered, this, &KyCANDBCTreeWidget::onDeleteItemAction);
}

QList<KyDBCTreeItem*> KyCANDBCTreeWidget::dbcItems() const
{
    QList<KyDBCTreeItem*> list;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->type() == KyDBCTreeItem::Type)
            list << static_cast<KyDBCTreeItem*>(topLevelItem(i));
    }
    return list;
}

KyDBCTreeItem* KyCANDBCTreeWidget::findDBCItem(KySAEDBCComponent* component) const
{
    for (KyDBCTreeItem* item : dbcItems()) {
        if (item->component() == component)
            return item;
    }
    return nullptr;
}

KyDBCTreeItem* KyCANDBCTreeWidget::findOrAddDBCItem(KySAEDBCComponent* component)
{
    if (KyDBCTreeItem* item = findDBCItem(component))
        return item;
    auto* item = new KyDBCTreeItem(component);
    addTopLevelItem(item);
    item->setExpanded(true);
    return item;
}

void KyCANDBCTreeWidget::clearItems()
{
    while (topLevelItemCount() > 0)
        delete takeTopLevelItem(0);
}

void KyCANDBCTreeWidget::setUseRawValues(bool b)
{
    m_useRawValues = b;
    for (KyDBCTreeItem* item : dbcItems()) {
        for (KyDBCFrameTreeItem* frame : item->frameItems()) {
            for (KyDBCSignalTreeItem* signal : frame->signalItems())
                signal->updateValueText();
        }
    }
}

void KyCANDBCTreeWidget::onItemActivated(QTreeWidgetItem* item, int column)
{
    if (!item)
        return;
    if ((item->type() == KyDBCFrameTreeItem::Type && column == 2)
        || (item->type() == KyDBCSignalTreeItem::Type && column == 3))
        editItem(item, column);
}

void KyCANDBCTreeWidget::showContextMenu(QPoint point)
{
    QTreeWidgetItem* item = itemAt(point);
    if (!item || (item->type() != KyDBCTreeItem::Type && item->type() != KyDBCFrameTreeItem::Type))
        return;
    setCurrentItem(item);
    m_disableAction->setChecked(item->isDisabled());
    QMenu menu(this);
    menu.addAction(m_disableAction);
    menu.addAction(m_deleteAction);
    menu.exec(viewport()->mapToGlobal(point));
}

void KyCANDBCTreeWidget::onDisableItemAction()
{
    QTreeWidgetItem* item = currentItem();
    if (!item)
        return;
    // Triggering has toggled the action already.
    const bool disable = m_disableAction->isChecked();
    item->setDisabled(disable);
    if (item->type() == KyDBCTreeItem::Type) {
        auto* dbc = static_cast<KyDBCTreeItem*>(item);
        if (disable)
            dbc->setupGatewayControls();
        else
            dbc->stopTrafficGeneration();
    } else if (item->type() == KyDBCFrameTreeItem::Type) {
        auto* frame = static_cast<KyDBCFrameTreeItem*>(item);
        if (disable)
            frame->setGatewayMode(frame->isGatewayMode());
        else
            frame->stopSending();
    }
}

void KyCANDBCTreeWidget::onDeleteItemAction()
{
    QTreeWidgetItem* item = currentItem();
    if (!item)
        return;
    if (item->type() == KyDBCTreeItem::Type) {
        delete item; // stops its gateway threads first
    } else if (item->type() == KyDBCFrameTreeItem::Type) {
        static_cast<KyDBCTreeItem*>(item->parent())->deleteFrameItem(static_cast<KyDBCFrameTreeItem*>(item));
    } else {
        return;
    }
    emit itemDeleted();
}
