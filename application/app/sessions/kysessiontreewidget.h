#ifndef KYSESSIONTREEWIDGET_H
#define KYSESSIONTREEWIDGET_H

#include "kyproject.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QMultiHash>
#include <QtCore/QPersistentModelIndex>
#include <QtWidgets/QTreeWidget>

class KyComponent;
class KyDataSource;
class KyExporter;
class KyGlobalImporter;
class KyLogDataFile;
class KyObject;
class KySession;
class KySessionGroup;
class KySessionTreeItem;
class QAction;
class QMenu;

// The "Sessions" dock: the open project's session groups, the sessions of
// each group and the log data files of each session, following the
// project's and the groups' signals. A session in several groups has one
// item per group. Items are renamed in place, user groups and sessions are
// dragged between groups, and the context menus offer searching, grouping,
// imports, exports, clones, integrity checks and new projects (the actions
// are in kysessiontreewidget_actions.cpp).
//
// The highlighted session is the session last selected (directly or through
// one of its log data files); the session actions work on it.
//
// Holds the project and every shown component by counted reference (the
// items hold the components). GUI thread only.
class KySessionTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit KySessionTreeWidget(QWidget* parent = nullptr);
    ~KySessionTreeWidget() override;

    // Rebuilds the tree for the project; null leaves only the root.
    void setProject(KyProject* project);
    KyProject* getProject() const { return m_project.data(); }

    // "SessionTreeExpandedState" in the project's application settings.
    void saveExpandedState();
    void restoreExpandedState();

    KySessionTreeItem* rootItem() const { return m_root; }
    // The item of the object registered last; null when it has none.
    KySessionTreeItem* itemFor(KyObject* object) const;
    // Every item of the object.
    QList<KySessionTreeItem*> itemsFor(KyObject* object) const;
    // The session the session actions work on; null when none.
    KySession* highlightedSession() const;

    // The context menu of the item at point (viewport coordinates); null
    // when none is shown there. The caller owns the menu.
    QMenu* createContextMenu(const QPoint& point);

    QAction* searchAction() const { return m_searchAction; }
    QAction* importVideoAction() const { return m_importVideoAction; }
    QAction* importSessionAction() const { return m_importSessionAction; }
    QAction* syncAction() const { return m_syncAction; }
    QAction* newSessionGroupAction() const { return m_newGroupAction; }
    QAction* removeFromGroupAction() const { return m_removeFromGroupAction; }
    QAction* checkIntegrityAction() const { return m_checkIntegrityAction; }
    QAction* cloneSessionAction() const { return m_cloneAction; }
    QAction* createProjectFromGroupAction() const { return m_createProjectFromGroupAction; }
    QAction* createProjectFromSessionAction() const { return m_createProjectFromSessionAction; }
    QAction* showUTCAction() const { return m_showUTCAction; }

    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;

signals:
    void objectSelected(KyObject* object);
    void sessionSelected(KySession* session);
    void openNewProject(QString new_project_dir);

public slots:
    void updateSession(KySession* session);
    void addSessionGroup(KySessionGroup* session_group, int index);
    void addSessionGroup(KySessionGroup* session_group);
    void deleteComponent(KyComponent* component);
    void clear();
    void selectItem(KyObject* object);
    void currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onItemActivated(QTreeWidgetItem* item, int column);
    void onObjectUpdated(KyObject* object);
    void showContextMenu(QPoint point);
    void onStateChange(KyProject::State prev_state, KyProject::State new_state);
    void onSessionAddedToGroup(KySession* session, int index);
    void onSessionRemovedFromGroup(KySession* session);
    void onSessionGroupParentChanged(KySessionGroup* from_session_group, KySessionGroup* to_session_group,
                                     int index);

    void onSearchActionTriggered();
    void onImportVideoActionTriggered();
    void onSessionImportActionTriggered();
    void onSessionSyncActionTriggered();
    void onNewSessionGroupTriggered();
    void onRemoveSessionFromGroupTriggered();
    void onCheckSessionIntegrity();
    void onCloneSession();
    void onCreateProjectFromSessionGroup();
    void onCreateProjectFromSession();
    void onSessionImportToNewVideo();
    void onSessionImportToVideoSource();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const override;
    QMimeData* mimeData(const QList<QTreeWidgetItem*> items) const override;
    bool dropMimeData(QTreeWidgetItem* parent, int index, const QMimeData* data, Qt::DropAction action) override;

private:
    // --- Building and removing (kysessiontreewidget.cpp) ----------------
    KySessionTreeItem* buildGroupItem(QTreeWidgetItem* parent, KySessionGroup* group, int index);
    KySessionTreeItem* buildSessionItem(KySessionTreeItem* groupItem, KySession* session, int index);
    void addLogDataFileItems(KySessionTreeItem* sessionItem, KySession* session);
    void registerItem(KyComponent* component, KySessionTreeItem* item);
    void removeItem(KySessionTreeItem* item);
    void clearHighlight();
    void handleCurrent(QTreeWidgetItem* current);
    QString expandKey(QTreeWidgetItem* item) const;
    bool isUserGroup(KySessionGroup* group) const;
    // The project numbers top-level groups among the user's groups (the
    // "Cloned sessions" group itself comes with index 0); under the root the
    // built-in groups shown ("All sessions", "Cloned sessions") come first.
    int fixedGroupCount() const;
    int rootRow(int index) const;
    // Lets go of the component's signals once no item shows it any more.
    void releaseComponent(KyComponent* component);

    // --- Actions (kysessiontreewidget_actions.cpp) ----------------------
    void addGlobalImporterActions(KySessionTreeItem* item);
    void updateServiceActions();
    void addImportVideoMenu(QMenu* menu, KySession* session);
    void addExportAllMenu(QMenu* menu, KySessionGroup* group);
    void exportFilesOfSource(KyExporter* exporter, const QList<KyReference<KyLogDataFile>>& files);
    void exportGroupToVector(KySessionGroup* group, const QString& actionName, const QString& directoryKey,
                             const QString& title, const QString& suffix);
    QString chooseVideoFile();
    void offerToOpen(const QString& directory);
    // Logs and shows (message box) the targets that the export what did
    // not write; nothing when the list is empty.
    void reportUnwritten(const QString& what, const QStringList& unwritten);

    KyReference<KyProject> m_project;
    KySessionTreeItem* m_root = nullptr;
    // Component -> its items; QMultiHash::value gives the latest insertion.
    QMultiHash<KyComponent*, KySessionTreeItem*> m_items;
    KySessionTreeItem* m_highlightItem = nullptr;
    QPersistentModelIndex m_highlightIndex;
    QList<KyReference<KyGlobalImporter>> m_connectedImporters;

    QAction* m_searchAction = nullptr;
    QAction* m_importVideoAction = nullptr;
    QAction* m_importSessionAction = nullptr;
    QAction* m_syncAction = nullptr;
    QAction* m_newGroupAction = nullptr;
    QAction* m_removeFromGroupAction = nullptr;
    QAction* m_checkIntegrityAction = nullptr;
    QAction* m_cloneAction = nullptr;
    QAction* m_createProjectFromGroupAction = nullptr;
    QAction* m_createProjectFromSessionAction = nullptr;
    QAction* m_showUTCAction = nullptr;
};

#endif // KYSESSIONTREEWIDGET_H
