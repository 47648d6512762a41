#ifndef KYCANDBCTREEWIDGET_H
#define KYCANDBCTREEWIDGET_H

// The traffic generator's tree of databases, messages and signals with its
// value and interval editors and the Disable/Delete context menu. GUI thread.

#include <QtWidgets/QItemDelegate>
#include <QtWidgets/QTreeWidget>

class KyDBCTreeItem;
class KySAEDBCComponent;
class QAction;

class KyDBCSpinBoxDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit KyDBCSpinBoxDelegate(QTreeWidget* tree);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    QTreeWidget* m_tree;
};

class KyCANDBCTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit KyCANDBCTreeWidget(QWidget* parent = nullptr);

    bool useRawValues() const { return m_useRawValues; }
    QList<KyDBCTreeItem*> dbcItems() const;
    // The top-level item of component, created when missing.
    KyDBCTreeItem* findOrAddDBCItem(KySAEDBCComponent* component);
    KyDBCTreeItem* findDBCItem(KySAEDBCComponent* component) const;
    QAction* disableAction() const { return m_disableAction; }
    QAction* deleteAction() const { return m_deleteAction; }
    QTreeWidgetItem* itemAtIndex(const QModelIndex& index) const { return itemFromIndex(index); }
    QModelIndex indexOfItem(QTreeWidgetItem* item, int column) const { return indexFromItem(item, column); }
    // Deletes every top-level item (stopping gateways first).
    void clearItems();

signals:
    void itemDeleted();

public slots:
    void setUseRawValues(bool b);
    void onItemActivated(QTreeWidgetItem* item, int column);
    void showContextMenu(QPoint point);
    void onDisableItemAction();
    void onDeleteItemAction();

private:
    bool m_useRawValues = false;
    QAction* m_disableAction;
    QAction* m_deleteAction;
    KyDBCSpinBoxDelegate* m_delegate;
};

#endif // KYCANDBCTREEWIDGET_H
