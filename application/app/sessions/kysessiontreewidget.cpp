// The session tree: building the items, following the project and its
// groups, selection, renaming, drag and drop and the expanded state.
// GUI thread only.
#include "kysessiontreewidget.h"

#include "kycommandmap.h"
#include "kycomponentmimedata.h"
#include "kyglobalimporter.h"
#include "kyglobalsettings.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kysessiongroup.h"
#include "kysessiontreeitem.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QSet>
#include <QtGui/QPainter>
#include <QtWidgets/QAction>
#include <QtWidgets/QHeaderView>

// Mirrors the project's session groups, sessions and log data files as tree items and turns
// selection, renaming and drops back into calls on those components. setProject builds the whole
// tree; afterwards the slots connected to the project, groups and components add, move, refresh or
// remove single items. These paths share m_items, which maps a component to its items, several
// when a session is in several groups, so an item must be entered when built and taken out before
// it is deleted. The highlight, a frame around the session last chosen, is kept apart from Qt's
// selection and must be cleared before its item goes.
Q_LOGGING_CATEGORY(lcSessionTree, "pelkora.app.sessiontree", QtWarningMsg)

namespace {
const char* const SessionExpandedStateKey = "SessionTreeExpandedState";

// Leaves the action unbound when there are no global settings or the command id is not known, so
// the tree still works without the command map.
void bindCommand(QAction* action, const char* commandId)
{
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    if (!settings)
        return;
    const KyReference<KyCommand> command = settings->getCommandMap()->getCommand(QLatin1String(commandId));
    if (command)
        command->setAction(action);
}

// Pre-order walk: an item before its children, collapsed ones included.
template <typename F>
void walk(QTreeWidgetItem* item, F&& f)
{
    f(item);
    for (int i = 0; i < item->childCount(); ++i)
        walk(item->child(i), f);
}
} // namespace

KySessionTreeWidget::KySessionTreeWidget(QWidget* parent) : QTreeWidget(parent)
{
    // The five header labels that follow raise the column count to five, since QTreeWidget adds
    // columns when it gets more labels than it has. The fifth, "F", is then hidden.
    setColumnCount(4);
    setHeaderLabels({QString(), QStringLiteral("Date/Time"), QStringLiteral("Length"), QStringLiteral("Size"),
                     QStringLiteral("F")});
    hideColumn(4);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column <= 4; ++column)
        header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // Column 0 takes the spare width; a stretched last section would compete with it for that
    // space.
    header()->setStretchLastSection(false);
    header()->setStyleSheet(QStringLiteral("QHeaderView {  font: normal 8px;}"));
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // No click or key opens an editor by itself. Renaming starts only through editItem in
    // onItemActivated, which Qt allows despite this setting.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A double click activates the item and so starts a rename; expanding on the same gesture
    // would do both at once.
    setExpandsOnDoubleClick(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);

    // A shortcut fires only if its action has been added to a widget, so an action made with a
    // shortcut also needs onWidget true. The actions made with false appear only where they are
    // added to an item or menu.
    const auto make = [this](const QString& text, const char* shortcut, bool onWidget) {
        QAction* action = new QAction(text, this);
        if (shortcut) {
            action->setShortcut(QKeySequence(QLatin1String(shortcut)));
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        if (onWidget)
            addAction(action);
        return action;
    };
    m_searchAction = make(QStringLiteral("Search"), "Ctrl+F", true);
    m_importVideoAction = make(QStringLiteral("Import video to new session"), nullptr, true);
    m_importSessionAction = make(QStringLiteral("Import session"), "Ctrl+I", true);
    m_syncAction = make(QStringLiteral("Synchronize with Android device ..."), nullptr, true);
    m_newGroupAction = make(QStringLiteral("New session group"), nullptr, true);
    m_removeFromGroupAction = make(QStringLiteral("Remove from group"), nullptr, true);
    m_checkIntegrityAction = make(QStringLiteral("Check session integrity"), nullptr, false);
    m_cloneAction = make(QStringLiteral("Clone/Duplicate session"), nullptr, false);
    m_createProjectFromGroupAction = make(QStringLiteral("Create new project with this group"), nullptr, false);
    m_createProjectFromSessionAction = make(QStringLiteral("Create new project with this session"), nullptr, false);
    m_showUTCAction = make(QStringLiteral("Show UTC date/time"), nullptr, false);
    m_showUTCAction->setCheckable(true);

    connect(m_searchAction, &QAction::triggered, this, &KySessionTreeWidget::onSearchActionTriggered);
    connect(m_importVideoAction, &QAction::triggered, this, &KySessionTreeWidget::onImportVideoActionTriggered);
    connect(m_importSessionAction, &QAction::triggered, this, &KySessionTreeWidget::onSessionImportActionTriggered);
    connect(m_syncAction, &QAction::triggered, this, &KySessionTreeWidget::onSessionSyncActionTriggered);
    connect(m_newGroupAction, &QAction::triggered, this, &KySessionTreeWidget::onNewSessionGroupTriggered);
    connect(m_removeFromGroupAction, &QAction::triggered, this,
            &KySessionTreeWidget::onRemoveSessionFromGroupTriggered);
    connect(m_checkIntegrityAction, &QAction::triggered, this, &KySessionTreeWidget::onCheckSessionIntegrity);
    connect(m_cloneAction, &QAction::triggered, this, &KySessionTreeWidget::onCloneSession);
    connect(m_createProjectFromGroupAction, &QAction::triggered, this,
            &KySessionTreeWidget::onCreateProjectFromSessionGroup);
    connect(m_createProjectFromSessionAction, &QAction::triggered, this,
            &KySessionTreeWidget::onCreateProjectFromSession);
    updateServiceActions();

    connect(this, &QTreeWidget::currentItemChanged, this, &KySessionTreeWidget::currentItemChanged);
    connect(this, &QWidget::customContextMenuRequested, this, &KySessionTreeWidget::showContextMenu);
    connect(this, &QTreeWidget::itemActivated, this, &KySessionTreeWidget::onItemActivated);
}

KySessionTreeWidget::~KySessionTreeWidget()
{
    if (m_project)
        disconnect(m_project.data(), nullptr, this, nullptr);
}

void KySessionTreeWidget::setProject(KyProject* project)
{
    // The old project is disconnected while m_project still refers to it; after the assignment
    // below there would be no pointer left to disconnect.
    if (m_project)
        disconnect(m_project.data(), nullptr, this, nullptr);
    clear();
    m_project = KyReference<KyProject>(project);

    m_root = new KySessionTreeItem(QStringLiteral("Sessions"));
    // The root's constructor leaves dropping off. It is needed here so that a group can be dropped
    // on the root, which dropMimeData turns into a move to the top level.
    m_root->setFlags(m_root->flags() | Qt::ItemIsDropEnabled);
    m_root->setIcon(0, QIcon(QStringLiteral(":/icons/session/session.png")));
    addTopLevelItem(m_root);

    bindCommand(m_newGroupAction, "Session.NewGroup");
    m_root->addAction(m_newGroupAction);
    bindCommand(m_removeFromGroupAction, "Session.RemoveFromGroup");
    m_root->addAction(m_searchAction);
    bindCommand(m_searchAction, "Session.Search");
    addGlobalImporterActions(m_root);
    m_root->addAction(m_importVideoAction);
    m_root->addAction(m_importSessionAction);
    bindCommand(m_importSessionAction, "Session.Import");
    m_root->addAction(m_syncAction);
    updateServiceActions();

    // Without a project the tree is left with the bare root and its actions.
    if (!project)
        return;
    connect(project, &KyProject::newSessionGroupAdded, this,
            qOverload<KySessionGroup*, int>(&KySessionTreeWidget::addSessionGroup));
    connect(project, &KyProject::stateChanged, this, &KySessionTreeWidget::onStateChange);
    connect(project, &KyProject::componentRemoved, this, &KySessionTreeWidget::deleteComponent);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Repainting is held back while the items are added one by one, and must be switched on again
    // below or the tree stays blank.
    setUpdatesEnabled(false);
    for (const KyReference<KySessionGroup>& group : project->getTopLevelSessionGroupList()) {
        // A listed group that has a parent goes under the parent's item and is passed over if that
        // parent has no item yet, so the order of the list matters.
        if (KySessionGroup* parentGroup = group->getParentGroup()) {
            if (KySessionTreeItem* parentItem = itemFor(parentGroup))
                buildGroupItem(parentItem, group.data(), -1);
        } else {
            buildGroupItem(m_root, group.data(), -1);
        }
    }
    // Spanning and expansion are kept by the view, not the item, so both calls take effect only
    // after the root has been added to the tree.
    m_root->setFirstColumnSpanned(true);
    m_root->setExpanded(true);
    setUpdatesEnabled(true);
}

// Counts the leading children of the root that are the all-sessions or cloned-sessions group,
// stopping at the first user group. It is counted afresh on each call because the tree changes;
// without a root the result is 0.
int KySessionTreeWidget::fixedGroupCount() const
{
    int n = 0;
    while (m_root && n < m_root->childCount()) {
        KySessionGroup* group = qobject_cast<KySessionGroup*>(KySessionTreeItem::componentOf(m_root->child(n)));
        if (!group || isUserGroup(group))
            break;
        ++n;
    }
    return n;
}

// Turns an index among the user groups into a row under the root: with two fixed groups, index 0
// becomes row 2. An index of -1 would become row 1, so callers must test the index itself for
// "append", not the row.
int KySessionTreeWidget::rootRow(int index) const
{
    return index + fixedGroupCount();
}

// Without a project no group counts as a user group, so none becomes editable.
bool KySessionTreeWidget::isUserGroup(KySessionGroup* group) const
{
    return m_project && group != m_project->getAllSessionsGroup().data()
           && group != m_project->getClonedSessionsGroup().data();
}

KySessionTreeItem* KySessionTreeWidget::buildGroupItem(QTreeWidgetItem* parent, KySessionGroup* group, int index)
{
    KySessionTreeItem* item = new KySessionTreeItem(group, m_project.data());
    if (isUserGroup(group)) {
        item->addAction(m_newGroupAction);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    item->addAction(m_searchAction);
    if (m_project && group == m_project->getAllSessionsGroup().data()) {
        addGlobalImporterActions(item);
        item->addAction(m_importVideoAction);
        item->addAction(m_importSessionAction);
        item->addAction(m_syncAction);
    }
    // Only rows under the root are shifted past the fixed groups. With two fixed and three user
    // groups, index 1 gives row 3, in front of the second user group; a negative index or a row at
    // or past the child count appends.
    const int row = parent == m_root ? rootRow(index) : index;
    if (index < 0 || row >= parent->childCount())
        parent->addChild(item);
    else
        parent->insertChild(row, item);

    // Subgroups are built before the sessions, so they come first under the group. Both calls rely
    // on the item having joined its parent already.
    for (const KyReference<KySessionGroup>& sub : group->getSubGroupList())
        buildGroupItem(item, sub.data(), -1);
    for (const KyReference<KySession>& session : group->getSessionList())
        buildSessionItem(item, session.data(), -1);

    // The connections are unique because the same group can be built again while still connected;
    // a second connection would run the slot twice and add each new session twice.
    connect(group, &KySessionGroup::sessionAdded, this, &KySessionTreeWidget::onSessionAddedToGroup,
            Qt::UniqueConnection);
    connect(group, &KySessionGroup::sessionRemoved, this, &KySessionTreeWidget::onSessionRemovedFromGroup,
            Qt::UniqueConnection);
    connect(group, &KySessionGroup::parentGroupChanged, this, &KySessionTreeWidget::onSessionGroupParentChanged,
            Qt::UniqueConnection);
    registerItem(group, item);
    // This has no effect on an item outside a tree, so it has to follow the insertion above.
    item->setFirstColumnSpanned(true);
    return item;
}

KySessionTreeItem* KySessionTreeWidget::buildSessionItem(KySessionTreeItem* groupItem, KySession* session,
                                                         int index)
{
    KySessionTreeItem* item = new KySessionTreeItem(session, m_project.data());
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    // The log data file items are added before the item joins the tree, so
    // the view takes the whole sub-tree in one insertion.
    addLogDataFileItems(item, session);
    // Unlike a group under the root, a session takes its index directly as the row; a negative
    // index or one past the last child appends.
    if (index < 0 || index >= groupItem->childCount())
        groupItem->addChild(item);
    else
        groupItem->insertChild(index, item);
    item->addAction(m_searchAction);
    const QString name = session->getDisplayName();
    if (!name.isEmpty())
        item->setToolTip(0, name);
    // The all-sessions group is the one place where removal from the group is not offered.
    if (!m_project || groupItem->getComponent() != m_project->getAllSessionsGroup().data())
        item->addAction(m_removeFromGroupAction);
    return item;
}

// Serves both a new session item and one whose children updateSession has just taken away. It also
// registers the session item itself, so a caller reusing an item must first take its old entry out
// of m_items.
void KySessionTreeWidget::addLogDataFileItems(KySessionTreeItem* sessionItem, KySession* session)
{
    const int n = session->count();
    for (int i = 0; i < n; ++i) {
        const KyReference<KyLogDataFile> file = session->getLogFile(i);
        // A session may return no file for an index; that position gets no item, so child rows
        // need not match file indexes.
        if (!file)
            continue;
        KySessionTreeItem* item = new KySessionTreeItem(file.data(), m_project.data());
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        sessionItem->addChild(item);
        item->setIcon(0, file->getIcon());
        m_items.insert(file.data(), item);
        connect(file.data(), &KyComponent::update, this, &KySessionTreeWidget::onObjectUpdated,
                Qt::UniqueConnection);
    }
    registerItem(session, sessionItem);
}

// Adds an entry beside those already held for the component instead of replacing them. The unique
// connection keeps onObjectUpdated to one call per signal, however many items the component has.
void KySessionTreeWidget::registerItem(KyComponent* component, KySessionTreeItem* item)
{
    connect(component, &KyComponent::update, this, &KySessionTreeWidget::onObjectUpdated, Qt::UniqueConnection);
    m_items.insert(component, item);
    item->setIcon(0, component->getIcon());
}

// When the component has several items, this gives the one entered last. Code that must reach all
// of them, or the one under a certain parent, needs itemsFor.
KySessionTreeItem* KySessionTreeWidget::itemFor(KyObject* object) const
{
    return m_items.value(qobject_cast<KyComponent*>(object));
}

QList<KySessionTreeItem*> KySessionTreeWidget::itemsFor(KyObject* object) const
{
    return m_items.values(qobject_cast<KyComponent*>(object));
}

KySession* KySessionTreeWidget::highlightedSession() const
{
    return m_highlightItem ? qobject_cast<KySession*>(m_highlightItem->getComponent()) : nullptr;
}

// The caller must first take the item's own entry out of m_items; otherwise the component still
// seems to be shown and stays connected.
void KySessionTreeWidget::releaseComponent(KyComponent* component)
{
    // A session in several groups keeps its signals while one of its items
    // is still shown, so the remaining items go on following it.
    if (component && !m_items.contains(component))
        disconnect(component, nullptr, this, nullptr);
}

// Deletes an item and its sub-tree, children first, so that each of them leaves m_items too.
// Deleting the parent alone would free the children but leave their pointers in the map.
void KySessionTreeWidget::removeItem(KySessionTreeItem* item)
{
    while (item->childCount() > 0) {
        QTreeWidgetItem* child = item->takeChild(item->childCount() - 1);
        if (child->type() == KySessionTreeItem::ItemType)
            removeItem(static_cast<KySessionTreeItem*>(child));
        else
            delete child;
    }
    // The item holds a counted reference to its component, so everything done with the component
    // comes before the item is deleted.
    KyComponent* component = item->getComponent();
    if (component) {
        m_items.remove(component, item);
        releaseComponent(component);
    }
    // m_highlightItem is a plain pointer and would dangle after the delete.
    if (item == m_highlightItem)
        clearHighlight();
    delete item;
}

void KySessionTreeWidget::addSessionGroup(KySessionGroup* session_group, int index)
{
    if (!session_group || !m_root)
        return;
    QTreeWidgetItem* parentItem = m_root;
    // A subgroup whose parent has no item is not shown.
    if (KySessionGroup* parentGroup = session_group->getParentGroup()) {
        parentItem = itemFor(parentGroup);
        if (!parentItem)
            return;
    }
    buildGroupItem(parentItem, session_group, index);
}

void KySessionTreeWidget::addSessionGroup(KySessionGroup* session_group)
{
    addSessionGroup(session_group, -1);
}

void KySessionTreeWidget::onSessionAddedToGroup(KySession* session, int index)
{
    // The group is known only from sender(), so this slot works when called through a group's
    // signal; a direct call finds no item and returns.
    KySessionTreeItem* groupItem = itemFor(qobject_cast<KySessionGroup*>(sender()));
    if (!groupItem || !session)
        return;
    buildSessionItem(groupItem, session, index);
    // It is the parent of the group item that is opened, which makes the group visible but leaves
    // its own expansion as it was.
    if (QTreeWidgetItem* parent = groupItem->parent())
        parent->setExpanded(true);
}

void KySessionTreeWidget::onSessionRemovedFromGroup(KySession* session)
{
    KySessionGroup* group = qobject_cast<KySessionGroup*>(sender());
    KySessionTreeItem* groupItem = itemFor(group);
    if (!groupItem)
        return;
    // Looks only at this group's direct children, so items of the same session in other groups
    // stay. It returns after the removal because the child rows have then shifted.
    for (int i = 0; i < groupItem->childCount(); ++i) {
        QTreeWidgetItem* child = groupItem->child(i);
        if (KySessionTreeItem::componentOf(child) == session) {
            qCDebug(lcSessionTree) << "Session removed:" << group->getObjectText() << session->getObjectText();
            removeItem(static_cast<KySessionTreeItem*>(child));
            return;
        }
    }
}

void KySessionTreeWidget::onSessionGroupParentChanged(KySessionGroup* from_session_group,
                                                      KySessionGroup* to_session_group, int index)
{
    if (!m_root)
        return;
    KySessionGroup* group = qobject_cast<KySessionGroup*>(sender());
    // A null group stands for the top level, here and for the new parent below.
    QTreeWidgetItem* oldParent = from_session_group ? itemFor(from_session_group) : m_root;
    if (!oldParent)
        return;
    QTreeWidgetItem* item = nullptr;
    const QList<KySessionTreeItem*> candidates = itemsFor(group);
    for (KySessionTreeItem* candidate : candidates) {
        // Takes the item that hangs under the old parent, as the group may have more than one.
        if (candidate->parent() == oldParent) {
            item = candidate;
            break;
        }
    }
    if (!item)
        return;
    QTreeWidgetItem* newParent = to_session_group ? itemFor(to_session_group) : m_root;
    if (!newParent)
        return;
    // The view forgets expansion and spanning once an item leaves the tree, so the first is saved
    // here and both are set again after the insertion.
    const bool wasExpanded = item->isExpanded();
    oldParent->removeChild(item);
    // The row applies to the children left after the removal. With two fixed groups and user
    // groups A, B and C, moving A to index 1 gives row 3 of the remaining four, which places it
    // between B and C.
    const int row = newParent == m_root ? rootRow(index) : index;
    if (index < 0 || row >= newParent->childCount())
        newParent->addChild(item);
    else
        newParent->insertChild(row, item);
    item->setFirstColumnSpanned(true);
    item->setExpanded(wasExpanded);
}

void KySessionTreeWidget::deleteComponent(KyComponent* component)
{
    if (!component)
        return;
    // Works on a copy of the list, since removeItem changes m_items during the loop.
    const QList<KySessionTreeItem*> items = m_items.values(component);
    for (KySessionTreeItem* item : items) {
        // An earlier removal may have taken this item along with its parent.
        if (m_items.contains(component, item))
            removeItem(item);
    }
    disconnect(component, nullptr, this, nullptr);
}

void KySessionTreeWidget::onObjectUpdated(KyObject* object)
{
    // Each item of the component is refreshed, so a session in several groups changes in all of
    // them.
    for (KySessionTreeItem* item : itemsFor(object))
        item->refresh(m_project.data());
}

void KySessionTreeWidget::updateSession(KySession* session)
{
    if (!session)
        return;
    const QList<KySessionTreeItem*> items = m_items.values(session);
    // addLogDataFileItems enters each session item again below; with the old entries still there,
    // every item would be listed twice and later removals would leave one behind.
    m_items.remove(session);
    for (KySessionTreeItem* item : items) {
        const QList<QTreeWidgetItem*> children = item->takeChildren();
        for (QTreeWidgetItem* child : children) {
            if (child->type() == KySessionTreeItem::ItemType)
                removeItem(static_cast<KySessionTreeItem*>(child));
            else
                delete child;
        }
        addLogDataFileItems(item, session);
    }
    // With several items there is no single place to show, so the view stays where it is.
    if (items.size() == 1)
        scrollToItem(items.first());
}

void KySessionTreeWidget::clear()
{
    // Comes first because clearing the highlight asks the view for the item's rectangle.
    clearHighlight();
    const QList<KyComponent*> components = m_items.uniqueKeys();
    m_items.clear();
    // The components are disconnected before the base class deletes the items, whose counted
    // references may be the last ones keeping them alive.
    for (KyComponent* component : components)
        disconnect(component, nullptr, this, nullptr);
    QTreeWidget::clear();
    // The base class has deleted the root with the other items; the other methods test this
    // pointer for null.
    m_root = nullptr;
}

// --- Selection and the highlighted session ----------------------------------

void KySessionTreeWidget::clearHighlight()
{
    if (m_highlightIndex.isValid()) {
        // The index is copied and the member reset before the repaint is requested, so drawRow no
        // longer finds a highlight and the old frame disappears.
        const QModelIndex index = m_highlightIndex;
        m_highlightIndex = QPersistentModelIndex();
        viewport()->update(visualRect(index));
    }
    m_highlightItem = nullptr;
}

void KySessionTreeWidget::handleCurrent(QTreeWidgetItem* current)
{
    // While selection is switched off, during recording and playback, a change of the current item
    // is not reported.
    if (!current || selectionMode() == QAbstractItemView::NoSelection)
        return;
    KyComponent* component = KySessionTreeItem::componentOf(current);
    // Sent for the root as well, with a null component.
    emit objectSelected(component);
    if (KySession* session = qobject_cast<KySession*>(component)) {
        clearHighlight();
        m_highlightItem = static_cast<KySessionTreeItem*>(current);
        m_highlightIndex = indexFromItem(current);
        emit sessionSelected(session);
    } else if (KyLogDataFile* file = qobject_cast<KyLogDataFile*>(component)) {
        QTreeWidgetItem* parent = current->parent();
        // A log data file highlights the session above it. Moving between two files of the same
        // session sends objectSelected each time but sessionSelected only once, because the parent
        // is already highlighted.
        if (parent && parent != m_highlightItem && parent->type() == KySessionTreeItem::ItemType) {
            clearHighlight();
            m_highlightItem = static_cast<KySessionTreeItem*>(parent);
            m_highlightIndex = indexFromItem(parent);
            emit sessionSelected(file->getSession());
            viewport()->update(visualRect(m_highlightIndex));
        }
    }
}

void KySessionTreeWidget::currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    Q_UNUSED(previous)
    handleCurrent(current);
}

void KySessionTreeWidget::focusInEvent(QFocusEvent* event)
{
    QTreeWidget::focusInEvent(event);
    // Reports the current item again when the tree regains focus, so receivers hear of a session
    // even though the current item has not changed.
    handleCurrent(currentItem());
}

void KySessionTreeWidget::selectItem(KyObject* object)
{
    // Making the item current leads to handleCurrent through currentItemChanged, so the selection
    // signals follow without being sent here.
    if (KySessionTreeItem* item = itemFor(object))
        setCurrentItem(item);
}

void KySessionTreeWidget::drawRow(QPainter* painter, const QStyleOptionViewItem& options,
                                  const QModelIndex& index) const
{
    QTreeWidget::drawRow(painter, options, index);
    if (m_highlightIndex.isValid() && index.row() == m_highlightIndex.row()
        && index.column() == m_highlightIndex.column() && index.parent() == m_highlightIndex.parent()) {
        const QRect r = visualRect(index);
        // A one-pixel outline covers one pixel more than the given width and height. For a cell
        // 100 pixels wide, 99 keeps the right edge inside the cell, where a repaint of that cell
        // also erases it.
        painter->drawRect(r.x(), r.y(), r.width() - 1, r.height() - 1);
    }
}

// --- Renaming ------------------------------------------------------------------

void KySessionTreeWidget::onItemActivated(QTreeWidgetItem* item, int column)
{
    if (column != 0)
        return;
    KyComponent* component = KySessionTreeItem::componentOf(item);
    if (!qobject_cast<KySession*>(component) && !qobject_cast<KySessionGroup*>(component)
        && !qobject_cast<KyLogDataFile*>(component))
        return;
    // The fixed groups never received the editable flag in buildGroupItem, so activating them does
    // nothing.
    if (item->flags() & Qt::ItemIsEditable)
        editItem(item, 0);
}

void KySessionTreeWidget::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTreeWidget::closeEditor(editor, hint);
    // The edited item is taken to be the current one. With no current item, componentOf gives null
    // and none of the branches below applies.
    QTreeWidgetItem* item = currentItem();
    KyComponent* component = KySessionTreeItem::componentOf(item);
    if (KySessionGroup* group = qobject_cast<KySessionGroup*>(component)) {
        // Read before setName overwrites it, because both the new and the old name are passed on
        // for numbering.
        const QString oldName = group->getName();
        group->setName(item->text(0));
        if (m_project) {
            m_project->enumerateSessionGroups(group->getName());
            m_project->enumerateSessionGroups(oldName);
        }
    } else if (KySession* session = qobject_cast<KySession*>(component)) {
        session->setDisplayName(item->text(0).trimmed());
        // The shown text is read back from the session, as it can differ from the trimmed name
        // just stored.
        item->setText(0, session->getDisplayNameText());
        emit session->propertyChanged(QStringLiteral("displayName"));
    } else if (KyLogDataFile* file = qobject_cast<KyLogDataFile*>(component)) {
        file->setDisplayName(item->text(0).trimmed());
        item->setText(0, file->getDisplayText());
        emit file->propertyChanged(QStringLiteral("displayName"));
    }
}

// --- Drag and drop ---------------------------------------------------------------

QStringList KySessionTreeWidget::mimeTypes() const
{
    return {QLatin1String(KyComponentMimeData::MimeType)};
}

Qt::DropActions KySessionTreeWidget::supportedDropActions() const
{
    // After a move action Qt's view would remove the dragged rows itself. Copy leaves the source
    // items alone, and the tree changes only through the signals of the groups.
    return Qt::CopyAction;
}

QMimeData* KySessionTreeWidget::mimeData(const QList<QTreeWidgetItem*> items) const
{
    // Exactly one item can be dragged; for a null result the view starts no drag. The root has no
    // component and gives null too.
    if (items.size() != 1)
        return nullptr;
    KyComponent* component = KySessionTreeItem::componentOf(items.first());
    return component ? new KyComponentMimeData(component) : nullptr;
}

bool KySessionTreeWidget::dropMimeData(QTreeWidgetItem* parent, int index, const QMimeData* data,
                                       Qt::DropAction action)
{
    // The cast needs the very object made by mimeData; other data that merely carries the same
    // type name is refused.
    const KyComponentMimeData* componentData = qobject_cast<const KyComponentMimeData*>(data);
    if (!parent || action == Qt::IgnoreAction || !componentData)
        return false;
    if (parent == m_root) {
        KySessionGroup* group = qobject_cast<KySessionGroup*>(componentData->getComponent());
        if (!group)
            return false;
        // Holds the group while it changes parents, since the old parent may give up its reference
        // in removeSubGroup.
        const KyReference<KySessionGroup> keep(group);
        KySessionGroup* oldParent = group->getParentGroup();
        // The drop row counts the fixed groups, the group index does not: with two of them, row 3
        // becomes index 1, while a drop at row 1 would give -1 and is raised to 0.
        group->setParentGroup(nullptr, qMax(index - fixedGroupCount(), 0));
        if (oldParent)
            oldParent->removeSubGroup(group);
        // The item is not moved here; that is left to onSessionGroupParentChanged.
        return false;
    }
    KyComponent* target = KySessionTreeItem::componentOf(parent);
    if (!target)
        return false;
    // Below the root the target component decides whether it takes the drop and what the index
    // means.
    return target->dropMimeData(m_project.data(), const_cast<KyComponentMimeData*>(componentData), index);
}

// --- Project state ------------------------------------------------------------------

void KySessionTreeWidget::onStateChange(KyProject::State prev_state, KyProject::State new_state)
{
    Q_UNUSED(prev_state)
    switch (new_state) {
    case KyProject::Idle:
        if (m_root)
            m_root->setDisabled(false);
        setSelectionMode(QAbstractItemView::SingleSelection);
        break;
    case KyProject::Preparing:
    case KyProject::Armed:
    case KyProject::Recording:
        if (m_root)
            m_root->setDisabled(false);
        // The highlight and selection are dropped before selection is switched off, so no earlier
        // session stays marked during a recording.
        clearHighlight();
        clearSelection();
        setSelectionMode(QAbstractItemView::NoSelection);
        break;
    case KyProject::Playing:
    case KyProject::Pause:
    case KyProject::Rewind:
        // Disabling the root disables all items below it. The highlight is kept, so the session
        // chosen before playback remains framed.
        if (m_root)
            m_root->setDisabled(true);
        setSelectionMode(QAbstractItemView::NoSelection);
        break;
    default:
        // An unknown state leaves the root and the selection mode as they were.
        qCWarning(lcSessionTree) << "KySessionTreeWidget::onStateChange" << ": Unexpected state: " << int(new_state);
        break;
    }
}

// --- Expanded state ------------------------------------------------------------------

QString KySessionTreeWidget::expandKey(QTreeWidgetItem* item) const
{
    // An object id is preferred because it survives a rename: id 42 gives "OBJECT:42". Items
    // without one, such as the root, are known by their text, here "Sessions".
    KyComponent* component = KySessionTreeItem::componentOf(item);
    if (component && component->isObjectIDSet())
        return QStringLiteral("OBJECT:") + QString::number(component->getObjectID());
    return item->text(0);
}

void KySessionTreeWidget::saveExpandedState()
{
    if (!m_project || !m_root)
        return;
    QStringList keys;
    // Items inside a collapsed parent are visited too, so their own state is kept. An open root
    // and an open group with id 42 are stored as "Sessions,OBJECT:42".
    walk(m_root, [&](QTreeWidgetItem* item) {
        if (item->isExpanded())
            keys << expandKey(item);
    });
    m_project->addApplicationSetting(QLatin1String(SessionExpandedStateKey), keys.join(QLatin1Char(',')).toUtf8());
}

void KySessionTreeWidget::restoreExpandedState()
{
    // With nothing stored, the method returns before collapseAll and the present expansion stays.
    if (!m_project || !m_root || !m_project->hasApplicationSettingKey(QLatin1String(SessionExpandedStateKey)))
        return;
    collapseAll();
    const QStringList parts =
        QString::fromUtf8(m_project->getApplicationSetting(QLatin1String(SessionExpandedStateKey))).split(QLatin1Char(','));
    const QSet<QString> keys(parts.cbegin(), parts.cend());
    walk(m_root, [&](QTreeWidgetItem* item) {
        // Keys with no matching item are ignored, so groups or sessions deleted since the state
        // was saved do no harm.
        if (keys.contains(expandKey(item)))
            item->setExpanded(true);
    });
}
