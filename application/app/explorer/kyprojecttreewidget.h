#ifndef KYPROJECTTREEWIDGET_H
#define KYPROJECTTREEWIDGET_H

#include "kyreference.h"

#include <QtCore/QMultiHash>
#include <QtWidgets/QTreeWidget>

class KyComponent;
class KyDataSource;
class KyDBCComponent;
class KyObject;
class KyPresenter;
class KyProject;
class KyProjectTreeItem;
class KyScriptletComponent;
class KySource;
class KyTrigger;
class QAction;
class QMenu;

// The project explorer: the project item with the groups Sources,
// Presentations, Scriptlets, DBC and Triggers and one item per component,
// following the project's signals. Three narrow columns show each source's
// frame statistics ("Rx/Tx", "Xrun", "Err"), fed by the sources' statistics
// signal, which may come from their worker threads (queued into the GUI
// thread). Offers each component's context menu and drags one component
// at a time ("application/pelkora.component") onto another.
//
// Holds the project and every listed component by counted reference (the
// items hold the components). GUI thread only.
class KyProjectTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit KyProjectTreeWidget(QWidget* parent = nullptr);
    ~KyProjectTreeWidget() override;

    // Shows the project (rebuilt from its lists), or an empty tree for null.
    void setProject(KyProject* project);
    KyProject* getProject() const { return m_project.data(); }

    // "TreeExpandedState" in the project's application settings.
    void saveExpandedState();
    void restoreExpandedState();

    // The most recently registered item of the object; null when none.
    KyProjectTreeItem* itemFor(KyObject* object) const;
    KyProjectTreeItem* projectItem() const { return m_projectItem; }
    KyProjectTreeItem* sourcesItem() const { return m_sourcesItem; }
    KyProjectTreeItem* presentationsItem() const { return m_presentationsItem; }
    KyProjectTreeItem* scriptletsItem() const { return m_scriptletsItem; }
    KyProjectTreeItem* dbcItem() const { return m_dbcItem; }
    KyProjectTreeItem* triggersItem() const { return m_triggersItem; }

    // The context menu of the item at point (tree coordinates); null when
    // that item gets none. The caller owns the menu.
    QMenu* createContextMenu(const QPoint& point);

    QAction* addScriptAction() const { return m_addScriptAction; }
    QAction* stopScriptExecutionAction() const { return m_stopScriptExecutionAction; }
    QAction* restartScriptEngineAction() const { return m_restartScriptEngineAction; }
    QAction* addDBCAction() const { return m_addDBCAction; }

    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    // One dragged item with a component: a KyComponentMimeData; else null.
    QMimeData* mimeData(const QList<QTreeWidgetItem*> items) const override;
    // Hands a dropped component to the component of parent.
    bool dropMimeData(QTreeWidgetItem* parent, int index, const QMimeData* data, Qt::DropAction action) override;

signals:
    void objectSelected(KyObject* object);
    void sourceSelected(KyDataSource* source);
    void presenterSelected(KyPresenter* presenter);
    void componentDoubleClicked(KyComponent* component);

public slots:
    void addSource(KySource* source);
    void addPresenter(KyPresenter* presenter);
    void addTrigger(KyTrigger* trigger);
    void addScriptlet(KyScriptletComponent* scriptlet);
    void addDBC(KyDBCComponent* dbc_component);
    void deleteComponent(KyComponent* component);
    void updateProjectName();
    void clear();
    void selectItem(KyObject* item);
    void currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onObjectUpdated(KyObject* object);
    void showContextMenu(QPoint point);
    void onItemClicked(QTreeWidgetItem* current, int column);
    void onItemDoubleClicked(QTreeWidgetItem* current, int column);
    void onSourceParentChanged(KySource* new_parent_source);
    void onAddScriptActionTriggered();
    void onStopScriptExecutionActionTriggered();
    void onAddDBCActionTriggered();
    void onUpdateStatisticCounts(qlonglong rx_count, qlonglong tx_count, qlonglong x_run_count, int error_count);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    void rebuild();
    void registerItem(KyComponent* component, KyProjectTreeItem* item);
    KyProjectTreeItem* newChild(KyComponent* component, QTreeWidgetItem* parent);
    void addDBCNetworks(KyDBCComponent* dbc, KyProjectTreeItem* item);
    // Replaces the network items below the database's item.
    void refreshDBCNetworks(KyDBCComponent* dbc);
    void deleteItem(KyProjectTreeItem* item);
    void emitSelection(QTreeWidgetItem* item);
    QString projectItemText() const;
    QString expandKey(QTreeWidgetItem* item) const;

    KyReference<KyProject> m_project;
    KyProjectTreeItem* m_projectItem = nullptr;
    KyProjectTreeItem* m_sourcesItem = nullptr;
    KyProjectTreeItem* m_presentationsItem = nullptr;
    KyProjectTreeItem* m_scriptletsItem = nullptr;
    KyProjectTreeItem* m_dbcItem = nullptr;
    KyProjectTreeItem* m_triggersItem = nullptr;
    // Component -> its items; QMultiHash::value gives the latest insertion.
    // Keyed by QObject so that a queued signal's sender can be looked up
    // without touching it; the items keep the components alive.
    QMultiHash<QObject*, KyProjectTreeItem*> m_items;
    QAction* m_addScriptAction = nullptr;
    QAction* m_stopScriptExecutionAction = nullptr;
    QAction* m_restartScriptEngineAction = nullptr;
    QAction* m_addDBCAction = nullptr;
    QMetaObject::Connection m_restartConnection;
};

#endif // KYPROJECTTREEWIDGET_H
