/*
 * Mirrors the project's components as items under five fixed groups and turns user actions on them
 * into signals or calls on the project. setProject() connects the project's signals and calls
 * rebuild(), which fills the tree through the same add functions that those signals use later.
 * m_items maps each object to its items and is the way back from a component to the tree, so an
 * item must leave the map before it is deleted. Items hold counted references, which keep their
 * components alive while they are shown.
 */
#include "kyprojecttreewidget.h"

#include "kycomponentmimedata.h"
#include "kydatasource.h"
#include "kydbccomponent.h"
#include "kydbccomponentfactory.h"
#include "kyfiledialog.h"
#include "kyglobalsettings.h"
#include "kypresenter.h"
#include "kyproject.h"
#include "kyprojecttreeitem.h"
#include "kyscriptengine.h"
#include "kyscriptletcomponent.h"
#include "kysource.h"
#include "kysystemutil.h"
#include "kytrigger.h"

#include <QtCore/QDebug>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSet>
#include <QtGui/QIcon>
#include <QtWidgets/QAction>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>

// The threshold is warning level, so the qCDebug() output below stays silent unless this category
// is switched on.
Q_LOGGING_CATEGORY(lcProjectTree, "pelkora.app.projecttree", QtWarningMsg)

namespace {

const char* const ExpandedStateKey = "TreeExpandedState";

// Every item of the subtree of root, each before its children.
void collectPreOrder(QTreeWidgetItem* root, QList<QTreeWidgetItem*>& out)
{
    // A null root leaves the list empty, which covers a tree that has no project item.
    if (!root)
        return;
    out << root;
    for (int i = 0; i < root->childCount(); ++i)
        collectPreOrder(root->child(i), out);
}

// The type test makes the static_cast valid. The result is null for a group, and for an object
// that is not a KyComponent.
KyComponent* componentOf(QTreeWidgetItem* item)
{
    if (!item || item->type() != KyProjectTreeItem::ItemType)
        return nullptr;
    return qobject_cast<KyComponent*>(static_cast<KyProjectTreeItem*>(item)->getComponent());
}

KyObject* objectOf(QTreeWidgetItem* item)
{
    if (!item || item->type() != KyProjectTreeItem::ItemType)
        return nullptr;
    return static_cast<KyProjectTreeItem*>(item)->getComponent();
}

} // namespace

KyProjectTreeWidget::KyProjectTreeWidget(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(4);
    setHeaderLabels({QString(), QStringLiteral("Rx/Tx"), QStringLiteral("Xrun"), QStringLiteral("Err")});
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column <= 3; ++column)
        header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // Otherwise the last section would take up spare width that is meant for column 0.
    header()->setStretchLastSection(false);
    header()->setStyleSheet(QStringLiteral("QHeaderView {  font: normal 8px;}"));
    setDragDropMode(QAbstractItemView::DragDrop);

    m_addScriptAction = new QAction(QStringLiteral("Add script"), this);
    m_stopScriptExecutionAction = new QAction(QStringLiteral("Stop script execution"), this);
    // Not connected here, because its receiver is the project; setProject() makes that connection
    // and renews it for each project.
    m_restartScriptEngineAction = new QAction(QStringLiteral("Restart script engine"), this);
    m_addDBCAction = new QAction(QStringLiteral("Add DBC"), this);
    connect(m_addScriptAction, &QAction::triggered, this, &KyProjectTreeWidget::onAddScriptActionTriggered);
    connect(m_stopScriptExecutionAction, &QAction::triggered, this,
            &KyProjectTreeWidget::onStopScriptExecutionActionTriggered);
    connect(m_addDBCAction, &QAction::triggered, this, &KyProjectTreeWidget::onAddDBCActionTriggered);

    connect(this, &QTreeWidget::currentItemChanged, this, &KyProjectTreeWidget::currentItemChanged);
    connect(this, &QTreeWidget::itemClicked, this, &KyProjectTreeWidget::onItemClicked);
    connect(this, &QTreeWidget::itemDoubleClicked, this, &KyProjectTreeWidget::onItemDoubleClicked);
    connect(this, &QWidget::customContextMenuRequested, this, &KyProjectTreeWidget::showContextMenu);
}

KyProjectTreeWidget::~KyProjectTreeWidget()
{
    // Items first: they hold the components, some of which the project
    // reference below may be keeping alive.
    clear();
    m_project.reset();
}

// --- Project ------------------------------------------------------------

void KyProjectTreeWidget::setProject(KyProject* project)
{
    // The first disconnect covers only signals from the old project to this widget. The restart
    // action is connected to the project itself, so it needs its stored connection handle; without
    // that, one click would also restart the engine of the old project.
    if (m_project) {
        disconnect(m_project.data(), nullptr, this, nullptr);
        disconnect(m_restartConnection);
    }
    // The items go while the old project is still referenced, the same order as in the destructor.
    clear();
    m_project = project;
    if (!project)
        return;

    connect(project, &KyProject::newSourceAdded, this, &KyProjectTreeWidget::addSource);
    connect(project, &KyProject::newPresenterAdded, this, &KyProjectTreeWidget::addPresenter);
    connect(project, &KyProject::newTriggerAdded, this, &KyProjectTreeWidget::addTrigger);
    connect(project, &KyProject::newScriptletAdded, this, &KyProjectTreeWidget::addScriptlet);
    connect(project, &KyProject::newDBCAdded, this, &KyProjectTreeWidget::addDBC);
    connect(project, &KyProject::dbcReloaded, this, &KyProjectTreeWidget::refreshDBCNetworks);
    connect(project, &KyProject::componentRemoved, this, &KyProjectTreeWidget::deleteComponent);
    connect(project, &KyProject::projectNameChanged, this, &KyProjectTreeWidget::updateProjectName);
    m_restartConnection =
        connect(m_restartScriptEngineAction, &QAction::triggered, project, &KyProject::restartScriptEngine);
    // customContextMenuRequested is emitted only under this policy, so there is no menu before the
    // first project is set.
    setContextMenuPolicy(Qt::CustomContextMenu);
    rebuild();
}

QString KyProjectTreeWidget::projectItemText() const
{
    if (!m_project)
        return QStringLiteral("Project");
    return QStringLiteral("Project (") + m_project->getProjectName() + QStringLiteral(")");
}

void KyProjectTreeWidget::updateProjectName()
{
    if (m_projectItem)
        m_projectItem->setText(0, projectItemText());
}

// The map and the group pointers are emptied before the items are deleted, so a slot that runs
// during the deletion cannot reach an item that is going away. The add functions treat a null
// group pointer as "no tree" and return.
void KyProjectTreeWidget::clear()
{
    m_items.clear();
    m_projectItem = m_sourcesItem = m_presentationsItem = m_scriptletsItem = m_dbcItem = m_triggersItem = nullptr;
    QTreeWidget::clear();
}

// Starts from an empty tree each time. With no project it still builds the project item and the
// five empty groups.
void KyProjectTreeWidget::rebuild()
{
    clear();
    if (m_project) {
        // The project item stands for the project itself.
        m_projectItem = new KyProjectTreeItem(m_project.data());
        // Replaces the text that the item's constructor took from the project object.
        m_projectItem->setText(0, projectItemText());
        // Makes the project selectable through selectItem() like a component. It does not pass
        // through registerItem(), so its text is changed by updateProjectName() and not by
        // onObjectUpdated().
        m_items.insert(m_project.data(), m_projectItem);
    } else {
        m_projectItem = new KyProjectTreeItem(QStringLiteral("Project"));
    }
    m_projectItem->setIcon(0, QIcon(QStringLiteral(":/icons/session/project.png")));
    const auto group = [](const QString& text, const char* icon) {
        KyProjectTreeItem* item = new KyProjectTreeItem(text);
        item->setIcon(0, QIcon(QLatin1String(icon)));
        return item;
    };
    m_sourcesItem = group(QStringLiteral("Sources"), ":/icons/session/source.png");
    m_presentationsItem = group(QStringLiteral("Presentations"), ":/icons/session/film_camera.png");
    m_scriptletsItem = group(QStringLiteral("Scriptlets"), ":/icons/session/scriptlet-folder.png");
    m_dbcItem = group(QStringLiteral("DBC"), ":/icons/session/dbc.png");
    m_triggersItem = group(QStringLiteral("Triggers"), ":/icons/session/script.png");
    m_projectItem->addChildren({m_sourcesItem, m_presentationsItem, m_scriptletsItem, m_dbcItem, m_triggersItem});
    addTopLevelItem(m_projectItem);
    // Spanning has an effect only on items that are already in a tree, so this has to follow
    // addTopLevelItem().
    for (QTreeWidgetItem* item : {static_cast<QTreeWidgetItem*>(m_projectItem),
                                  static_cast<QTreeWidgetItem*>(m_presentationsItem),
                                  static_cast<QTreeWidgetItem*>(m_scriptletsItem),
                                  static_cast<QTreeWidgetItem*>(m_dbcItem),
                                  static_cast<QTreeWidgetItem*>(m_triggersItem)})
        item->setFirstColumnSpanned(true);

    if (m_project) {
        // Sources fed by another source after all the others, so that their
        // parent's item exists.
        QList<KyReference<KySource>> later;
        for (const KyReference<KySource>& source : m_project->getSourceList()) {
            if (source->getParentSource())
                later << source;
            else
                addSource(source.data());
        }
        for (const KyReference<KySource>& source : qAsConst(later))
            addSource(source.data());
        for (const KyReference<KyPresenter>& presenter : m_project->getPresenterList())
            addPresenter(presenter.data());
        for (const KyReference<KyTrigger>& trigger : m_project->getTriggerList())
            addTrigger(trigger.data());
        for (const KyReference<KyScriptletComponent>& scriptlet : m_project->getScriptletList())
            addScriptlet(scriptlet.data());
        for (const KyReference<KyDBCComponent>& dbc : m_project->getDBCList())
            addDBC(dbc.data());
    }
    m_projectItem->setExpanded(true);
}

// --- Items --------------------------------------------------------------

KyProjectTreeItem* KyProjectTreeWidget::itemFor(KyObject* object) const
{
    // When an object has several items, this gives the one inserted last.
    return object ? m_items.value(object) : nullptr;
}

// Connects a component's updates to its item. The connection is unique because the same component
// can be registered again, for example after a rebuild, and one update should lead to one call of
// onObjectUpdated().
void KyProjectTreeWidget::registerItem(KyComponent* component, KyProjectTreeItem* item)
{
    connect(component, &KyComponent::update, this, &KyProjectTreeWidget::onObjectUpdated, Qt::UniqueConnection);
    m_items.insert(component, item);
    item->setIcon(0, component->getIcon());
}

// Shared path for new component items. The item joins its parent first, since expanding, spanning
// and the palette colour all depend on being in the tree.
KyProjectTreeItem* KyProjectTreeWidget::newChild(KyComponent* component, QTreeWidgetItem* parent)
{
    KyProjectTreeItem* item = new KyProjectTreeItem(component);
    parent->addChild(item);
    registerItem(component, item);
    parent->setExpanded(true);
    item->setFirstColumnSpanned(true);
    // The foreground of an enabled item follows the tree once it is in it.
    item->updateText();
    return item;
}

void KyProjectTreeWidget::addSource(KySource* source)
{
    if (!source || !m_sourcesItem)
        return;
    // A source whose parent has no item goes directly under the Sources group.
    // onSourceParentChanged() applies the same rule, so both place a source alike.
    QTreeWidgetItem* parent = m_sourcesItem;
    if (const KyReference<KySource> parentSource = source->getParentSource()) {
        if (KyProjectTreeItem* parentItem = itemFor(parentSource.data()))
            parent = parentItem;
    }
    // Unique for the same reason as in registerItem(): a source added again must not have its
    // signals handled twice.
    connect(source, &KySource::parentSourceChanged, this, &KyProjectTreeWidget::onSourceParentChanged,
            Qt::UniqueConnection);
    connect(source, &KySource::updateStatisticCounts, this, &KyProjectTreeWidget::onUpdateStatisticCounts,
            Qt::UniqueConnection);
    newChild(source, parent);
}

void KyProjectTreeWidget::addPresenter(KyPresenter* presenter)
{
    if (!presenter || !m_presentationsItem)
        return;
    QTreeWidgetItem* parent = m_presentationsItem;
    // itemFor() gives null both for no parent presenter and for one without an item; either way
    // the presenter lands under the Presentations group.
    if (KyProjectTreeItem* parentItem = itemFor(presenter->getParentPresenter()))
        parent = parentItem;
    newChild(presenter, parent);
}

void KyProjectTreeWidget::addTrigger(KyTrigger* trigger)
{
    if (trigger && m_triggersItem)
        newChild(trigger, m_triggersItem);
}

void KyProjectTreeWidget::addScriptlet(KyScriptletComponent* scriptlet)
{
    if (scriptlet && m_scriptletsItem)
        newChild(scriptlet, m_scriptletsItem);
}

void KyProjectTreeWidget::addDBC(KyDBCComponent* dbc_component)
{
    if (!dbc_component || !m_dbcItem)
        return;
    KyProjectTreeItem* item = newChild(dbc_component, m_dbcItem);
    addDBCNetworks(dbc_component, item);
}

// Network items are registered like other components, so their updates and their removal find them
// through m_items.
void KyProjectTreeWidget::addDBCNetworks(KyDBCComponent* dbc, KyProjectTreeItem* item)
{
    for (const KyReference<KyDBCComponent>& network : dbc->getNetworks()) {
        if (!network)
            continue;
        KyProjectTreeItem* child = new KyProjectTreeItem(network.data());
        item->addChild(child);
        registerItem(network.data(), child);
    }
    item->setExpanded(true);
}

void KyProjectTreeWidget::refreshDBCNetworks(KyDBCComponent* dbc)
{
    // A database file of several networks makes new network components on
    // every load: the items of the old ones go.
    KyProjectTreeItem* item = itemFor(dbc);
    // A null database has no item, so the test returns before dbc is used. A database that had no
    // network items and still has no networks needs no work.
    if (!item || (item->childCount() == 0 && dbc->getNetworks().isEmpty()))
        return;
    const QList<QTreeWidgetItem*> children = item->takeChildren();
    // Goes through deleteItem() so that the map entries of the old networks disappear with their
    // items.
    for (QTreeWidgetItem* child : children)
        deleteItem(static_cast<KyProjectTreeItem*>(child));
    addDBCNetworks(dbc, item);
}

// Removes a whole subtree, children first. Deleting the item directly would make Qt delete its
// children too, but their entries in m_items would remain and point to freed items.
void KyProjectTreeWidget::deleteItem(KyProjectTreeItem* item)
{
    const QList<QTreeWidgetItem*> children = item->takeChildren();
    for (QTreeWidgetItem* child : children)
        deleteItem(static_cast<KyProjectTreeItem*>(child));
    // The entry is removed by key and item, so other items of the same component keep theirs. It
    // comes before the delete because the item's reference keeps the component alive.
    if (KyObject* component = item->getComponent())
        m_items.remove(component, item);
    delete item;
}

void KyProjectTreeWidget::deleteComponent(KyComponent* component)
{
    if (!component)
        return;
    // A snapshot of the items, because deleteItem() changes m_items during the loop.
    const QList<KyProjectTreeItem*> items = m_items.values(component);
    for (KyProjectTreeItem* item : items) {
        // An earlier pass may have removed it with its parent.
        if (!m_items.contains(component, item))
            continue;
        deleteItem(item);
    }
}

// Refreshes the text of each item of the object. For a database it also replaces the network
// items, so pointers to those must not be kept across an update.
void KyProjectTreeWidget::onObjectUpdated(KyObject* object)
{
    for (KyProjectTreeItem* item : m_items.values(object))
        item->updateText();
    // A database given another file (setFilePath) may hold other networks.
    if (auto* dbc = qobject_cast<KyDBCComponent*>(object))
        refreshDBCNetworks(dbc);
}

// Moves the existing item, together with its children, rather than making a new one, so map
// entries, texts and references survive.
void KyProjectTreeWidget::onSourceParentChanged(KySource* new_parent_source)
{
    KySource* source = new_parent_source; // the source whose parent changed
    KyProjectTreeItem* item = itemFor(source);
    if (!item)
        return;
    QTreeWidgetItem* target = m_sourcesItem;
    if (const KyReference<KySource> parent = source->getParentSource()) {
        if (KyProjectTreeItem* parentItem = itemFor(parent.data()))
            target = parentItem;
    }
    if (!target)
        return;
    // The item already sits in the right place, so moving it would only disturb the selection and
    // the expanded state.
    if (item->parent() == target) {
        qCDebug(lcProjectTree).noquote() << "WARNING - TreeWidget: Attemp to re-parent source to the parent: "
                                                 + source->getObjectText();
        return;
    }
    // Taking the current item out of the tree makes another one current, so the fact is noted here
    // and the selection is put back after the move.
    const bool wasCurrent = currentItem() == item;
    // Qt ignores addChild() for an item that still has a parent, so it has to be detached first.
    if (QTreeWidgetItem* oldParent = item->parent())
        oldParent->removeChild(item);
    target->addChild(item);
    // Spanning is lost when an item leaves the tree. A source without counts spans the row again,
    // while one with counts needs its columns to stay visible.
    item->setFirstColumnSpanned(item->text(1).isEmpty());
    if (wasCurrent)
        setCurrentItem(item);
}

void KyProjectTreeWidget::onUpdateStatisticCounts(qlonglong rx_count, qlonglong tx_count, qlonglong x_run_count,
                                                  int error_count)
{
    // Looked up by the sender's address only: the item, when there is one,
    // keeps the source alive.
    KyProjectTreeItem* item = m_items.value(sender());
    if (!item)
        return;
    // A spanned first column would cover the counts, so spanning ends with the first statistics
    // update.
    item->setFirstColumnSpanned(false);
    // Both directions are added into one figure: 120 received and 30 sent show as 150.
    item->setText(1, QString::number(rx_count + tx_count));
    item->setText(2, QString::number(x_run_count));
    item->setText(3, QString::number(error_count));
}

// --- Selection ----------------------------------------------------------

void KyProjectTreeWidget::selectItem(KyObject* item)
{
    // Making an item current leads to the selection signals through currentItemChanged(). An
    // object without an item changes nothing.
    if (KyProjectTreeItem* treeItem = itemFor(item))
        setCurrentItem(treeItem);
}

// objectSelected is emitted for groups too, with a null object, so receivers have to accept null.
// The more specific signal follows only for a data source or a presenter.
void KyProjectTreeWidget::emitSelection(QTreeWidgetItem* item)
{
    KyObject* object = objectOf(item);
    emit objectSelected(object);
    if (KyDataSource* source = qobject_cast<KyDataSource*>(object))
        emit sourceSelected(source);
    else if (KyPresenter* presenter = qobject_cast<KyPresenter*>(object))
        emit presenterSelected(presenter);
}

void KyProjectTreeWidget::currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    Q_UNUSED(previous)
    if (current)
        emitSelection(current);
}

// Announces the current item again when the tree regains focus, although the current item has not
// changed. Receivers can therefore get the same selection repeatedly.
void KyProjectTreeWidget::focusInEvent(QFocusEvent* event)
{
    QTreeWidget::focusInEvent(event);
    if (QTreeWidgetItem* current = currentItem())
        emitSelection(current);
}

void KyProjectTreeWidget::onItemClicked(QTreeWidgetItem* current, int column)
{
    Q_UNUSED(column)
    if (KyPresenter* presenter = qobject_cast<KyPresenter*>(objectOf(current))) {
        // Clicking a presenter that is already current does not trigger currentItemChanged(), so
        // the click itself announces it.
        emit objectSelected(presenter);
        emit presenterSelected(presenter);
    }
}

void KyProjectTreeWidget::onItemDoubleClicked(QTreeWidgetItem* current, int column)
{
    Q_UNUSED(column)
    if (KyComponent* component = componentOf(current))
        emit componentDoubleClicked(component);
}

// --- Context menu -------------------------------------------------------

QMenu* KyProjectTreeWidget::createContextMenu(const QPoint& point)
{
    // Gives null when there is nothing to show: no item at the point, no project, a state that
    // forbids the menu, or no actions. Otherwise the caller owns the menu and deletes it.
    QTreeWidgetItem* item = itemAt(point);
    if (!item || !m_project)
        return nullptr;
    if (m_project->getCurrentState() != KyProject::Idle) {
        // Outside Idle only presenters and scriptlets offer their menus. A
        // presenter made from another one (a graph of a trace's signals)
        // sits under its parent's item, not directly under Presentations.
        QTreeWidgetItem* parent = item->parent();
        // Scriptlets count only directly under their group, while presenters are searched for
        // through all their ancestors. For a graph under a trace, the first step sees the trace,
        // the second sees Presentations and allows the menu.
        bool allowed = parent && parent == m_scriptletsItem;
        for (QTreeWidgetItem* above = parent; above && !allowed; above = above->parent())
            allowed = above == m_presentationsItem;
        if (!allowed)
            return nullptr;
    }
    QMenu* menu = new QMenu(this);
    if (item == m_scriptletsItem) {
        menu->addAction(m_addScriptAction);
        // Stop and restart exclude each other: stop is offered while the engine is evaluating,
        // restart otherwise, including when there is no engine.
        KyScriptEngine* engine = m_project->getScriptEngine();
        if (engine && engine->isEvaluating())
            menu->addAction(m_stopScriptExecutionAction);
        else
            menu->addAction(m_restartScriptEngineAction);
    } else if (item == m_dbcItem) {
        menu->addAction(m_addDBCAction);
    }
    if (KyComponent* component = componentOf(item)) {
        // Called by name and as a direct connection, so that the presenter has finished updating
        // before its actions are collected below.
        if (component->inherits("KyPresenter"))
            QMetaObject::invokeMethod(component, "updateFullscreenMenu", Qt::DirectConnection);
        menu->addActions(component->actions(menu));
    }
    // An empty menu is deleted here, since the caller gets null and has nothing to delete.
    if (menu->actions().isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

void KyProjectTreeWidget::showContextMenu(QPoint point)
{
    QMenu* menu = createContextMenu(point);
    if (!menu)
        return;
    // exec() blocks until the menu closes, so the menu can be deleted right after it. The tree's
    // own actions belong to the tree and survive that.
    menu->exec(viewport()->mapToGlobal(point));
    delete menu;
}

// --- Scripts and databases ----------------------------------------------

void KyProjectTreeWidget::onAddScriptActionTriggered()
{
    if (!m_project)
        return;
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    // The dialog opens in the directory of the last script chosen, or in the project's directory
    // when none is stored or there are no settings.
    QString start = settings ? settings->getString(QStringLiteral("selectScriptDirectory")) : QString();
    if (start.isEmpty())
        start = m_project->getDirectory();
    const QString path =
        KyFileDialog::getOpenFileName(KySystemUtil::getApplicationTopLevelWindow(this),
                                      QStringLiteral("Select script file"), start, QStringLiteral("JavaScript (*.js)"));
    // An empty path means that the user cancelled the dialog.
    if (path.isEmpty())
        return;
    const KyReference<KyScriptletComponent> scriptlet = KyScriptletComponent::create(m_project.data(), path);
    if (!scriptlet)
        return;
    // No item is made here; the tree follows the project's newScriptletAdded signal.
    m_project->addScriptlet(scriptlet.data());
    // The directory is remembered only once a scriptlet was made from the file, so a cancelled or
    // failed attempt leaves the stored one unchanged.
    if (settings)
        settings->setDirectoryPart(QStringLiteral("selectScriptDirectory"), path);
}

void KyProjectTreeWidget::onStopScriptExecutionActionTriggered()
{
    if (!m_project)
        return;
    if (KyScriptEngine* engine = m_project->getScriptEngine())
        engine->endRunningScripts();
}

void KyProjectTreeWidget::onAddDBCActionTriggered()
{
    if (!m_project)
        return;
    // The result may be null, in which case the project stays as it is. The new database's item
    // comes through the newDBCAdded signal.
    KyDBCComponent* dbc =
        KyDBCComponentFactory::instance()->create(m_project.data(), KySystemUtil::getApplicationTopLevelWindow(this));
    if (dbc)
        m_project->addDBC(dbc);
}

// --- Drag and drop ------------------------------------------------------

QStringList KyProjectTreeWidget::mimeTypes() const
{
    return {QString::fromLatin1(KyComponentMimeData::MimeType)};
}

Qt::DropActions KyProjectTreeWidget::supportedDropActions() const
{
    // Copy only: after a move, Qt's view would remove the dragged item from the tree.
    return Qt::CopyAction;
}

QMimeData* KyProjectTreeWidget::mimeData(const QList<QTreeWidgetItem*> items) const
{
    // Drags carry exactly one component. For several items, or for an item without a component,
    // the null result means that no drag starts.
    if (items.size() != 1)
        return nullptr;
    KyComponent* component = componentOf(items.first());
    if (!component)
        return nullptr;
    return new KyComponentMimeData(component);
}

bool KyProjectTreeWidget::dropMimeData(QTreeWidgetItem* parent, int index, const QMimeData* data,
                                       Qt::DropAction action)
{
    if (!parent || action == Qt::IgnoreAction)
        return false;
    // The cast succeeds only for the payload object made by mimeData(), because it needs the
    // component pointer and not just a matching MIME type.
    const KyComponentMimeData* payload = qobject_cast<const KyComponentMimeData*>(data);
    if (!payload)
        return false;
    // Drops on groups are refused because they have no component, and so is dropping a component
    // on itself. Otherwise the target component decides what the drop means and whether it
    // succeeded.
    KyComponent* target = componentOf(parent);
    if (!target || target == payload->getComponent())
        return false;
    return target->dropMimeData(m_project.data(), const_cast<KyComponentMimeData*>(payload), index);
}

// --- Expanded state -----------------------------------------------------

QString KyProjectTreeWidget::expandKey(QTreeWidgetItem* item) const
{
    // An object ID is preferred because it stays the same when the text changes: ID 17 gives
    // "OBJECT:17". Groups, and components without an ID, use their text, such as "Sources".
    if (KyComponent* component = componentOf(item)) {
        if (component->isObjectIDSet())
            return QStringLiteral("OBJECT:") + QString::number(component->getObjectID());
    }
    return item->text(0);
}

void KyProjectTreeWidget::saveExpandedState()
{
    if (!m_project)
        return;
    QList<QTreeWidgetItem*> items;
    // Walks the whole tree from the project item, so expanded items inside a collapsed parent are
    // recorded too.
    collectPreOrder(m_projectItem, items);
    QStringList keys;
    for (QTreeWidgetItem* item : qAsConst(items))
        if (item->isExpanded())
            keys << expandKey(item);
    // The keys are stored in the project as one comma-separated UTF-8 string, for example
    // "Sources,OBJECT:17", which restoreExpandedState() splits again.
    m_project->addApplicationSetting(QLatin1String(ExpandedStateKey), keys.join(QLatin1Char(',')).toUtf8());
}

void KyProjectTreeWidget::restoreExpandedState()
{
    // A project without a stored state keeps the expansion that building the tree gave it.
    if (!m_project || !m_project->hasApplicationSettingKey(QLatin1String(ExpandedStateKey)))
        return;
    // Adding items expands their parents, so all are collapsed first; otherwise an item that was
    // saved as collapsed would stay open.
    collapseAll();
    const QStringList stored =
        QString::fromUtf8(m_project->getApplicationSetting(QLatin1String(ExpandedStateKey))).split(QLatin1Char(','));
    const QSet<QString> keys(stored.begin(), stored.end());
    QList<QTreeWidgetItem*> items;
    collectPreOrder(m_projectItem, items);
    // Stored keys that match no item are passed over, so a component removed since saving does no
    // harm. The items must exist already, so this has to run after the tree is filled.
    for (QTreeWidgetItem* item : qAsConst(items))
        if (keys.contains(expandKey(item)))
            item->setExpanded(true);
}
