// The project explorer tree: its shape, items following the project's
// components (add, rename, move, remove), the statistics columns fed from
// worker threads, context menus by state, adding a script, drag and drop of
// one component onto another, and the saved expanded state.

#include "kyarxmlcomponent.h"
#include "kycomponentmimedata.h"
#include "kyglobalsettings.h"
#include "kyprojecttreeitem.h"
#include "kyprojecttreewidget.h"
#include "kyscriptletcomponent.h"
#include "kytestdialogprovider.h"
#include "kytestpacketsource.h"
#include "kytestpresenter.h"
#include "kytestproject.h"
#include "kytestslavesource.h"
#include "kytesttrigger.h"
#include "kywindowtestfixture.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>

#include <memory>
#include <thread>

namespace {

// Only column 0 of the direct children is read, in tree order, so a comparison with the result
// checks the order as well as the names. The item must not be null.
QStringList childTexts(QTreeWidgetItem* item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

// A null menu gives an empty list, which lets menuTextsOn() serve for items that have no menu at
// all. The menu stays the caller's.
QStringList menuTexts(QMenu* menu)
{
    return menu ? kyActionTexts(menu->actions()) : QStringList();
}

} // namespace

// A presenter that takes what is dropped on it.
class DropPresenter : public KyTestPresenter
{
    Q_OBJECT
public:
    // The drop flag is what sets this presenter apart from its base: dragAndDrop() expects the
    // tree to turn it into Qt::ItemIsDropEnabled on the presenter's item.
    explicit DropPresenter(KyProject* project) : KyTestPresenter(project, nullptr, true) { setDropEnabled(true); }
    // Accepts whatever arrives and records it, so a drop that the tree refuses can be told from
    // one it passed on: a refused drop leaves the list untouched.
    bool dropMimeData(KyProject*, KyComponentMimeData* data, int) override
    {
        dropped << data->getComponent();
        return true;
    }
    // One entry per call, in call order. The pointers are not owned.
    QList<KyComponent*> dropped;

protected:
    // Protected, so a test can neither put a DropPresenter on the stack nor delete it;
    // dragAndDrop() creates it with new and adds it to the project.
    ~DropPresenter() override = default;
};

// Qt Test calls initTestCase() once, then init() before and cleanup() after each test slot, so
// every test starts with its own empty project, fresh settings and a new tree. The helpers above
// the slots are not slots themselves and are therefore not run as tests.
class TestProjectExplorer : public QObject
{
    Q_OBJECT

private:
    // Holds the files a test writes and the settings path. The directory is deleted with this
    // object, so it has to go last.
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyGlobalSettings> m_settings;
    // Stands in for the user in file dialogs: fileAnswers supplies the choices and requests keeps
    // what was asked.
    std::unique_ptr<KyTestDialogProvider> m_dialogs;
    KyReference<KyTestProject> m_project;
    std::unique_ptr<KyProjectTreeWidget> m_tree;

    // The source is made without an object id of its own and joins the project at once. The caller
    // gets a plain pointer that holds no reference.
    KyTestPacketSource* addSource()
    {
        auto* source = new KyTestPacketSource(m_project.data(), KyComponent::InvalidObjectID);
        m_project->addDataSource(source);
        return source;
    }

    // The parent is set before the presenter joins the project, so whatever reacts to the addition
    // already sees it and can place the item under the parent's item instead of in the group.
    KyTestPresenter* addPresenter(const QString& nickName, KyPresenter* parent = nullptr)
    {
        auto* presenter = new KyTestPresenter(m_project.data(), nullptr, true);
        presenter->setNickName(nickName);
        if (parent)
            presenter->setParentPresenter(parent);
        m_project->addPresenter(presenter);
        return presenter;
    }

    // createContextMenu() takes a position, not an item, so the item is scrolled into view first
    // and the centre of its rectangle is used. This needs the size and the show() from init(); an
    // item out of view would have no usable rectangle. The caller owns the returned menu, which
    // may be null.
    QMenu* menuOn(QTreeWidgetItem* item)
    {
        m_tree->scrollToItem(item);
        return m_tree->createContextMenu(m_tree->visualItemRect(item).center());
    }

    // The texts are copied out before the unique_ptr deletes the menu, so repeated calls leave no
    // menus behind.
    QStringList menuTextsOn(QTreeWidgetItem* item)
    {
        std::unique_ptr<QMenu> menu(menuOn(item));
        return menuTexts(menu.get());
    }

private slots:
    // The spies in selection() store signal arguments as QVariant, which needs these pointer types
    // to be known to the meta-type system.
    void initTestCase()
    {
        qRegisterMetaType<KyObject*>();
        qRegisterMetaType<KyDataSource*>();
        qRegisterMetaType<KyPresenter*>();
        qRegisterMetaType<KyComponent*>();
    }

    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        // The settings path lies inside the temporary directory, so a value stored by one test,
        // such as the script directory, does not reach the next.
        m_settings = KyReference<KyGlobalSettings>(new KyGlobalSettings(m_dir->path() + QStringLiteral("/settings")));
        m_dialogs.reset(new KyTestDialogProvider);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_tree.reset(new KyProjectTreeWidget);
        m_tree->resize(500, 800);
        m_tree->show();
    }

    // Takes the objects down in the reverse order of init(): the tree before the project it
    // displays, and the directory after the settings that live in it.
    void cleanup()
    {
        m_tree.reset();
        m_project.reset();
        m_dialogs.reset();
        m_settings.reset();
        m_dir.reset();
    }

    // An empty project: the project item, expanded, with five empty groups,
    // each with its icon. No project: no item and no menu.
    void shape()
    {
        QCOMPARE(m_tree->columnCount(), 4);
        QCOMPARE(m_tree->headerItem()->text(1), QStringLiteral("Rx/Tx"));
        QCOMPARE(m_tree->headerItem()->text(2), QStringLiteral("Xrun"));
        QCOMPARE(m_tree->headerItem()->text(3), QStringLiteral("Err"));
        m_tree->setProject(m_project.data());
        QCOMPARE(m_tree->topLevelItemCount(), 1);
        QTreeWidgetItem* projectItem = m_tree->topLevelItem(0);
        QCOMPARE(projectItem->text(0), QStringLiteral("Project (P)"));
        QCOMPARE(projectItem->type(), 1042);
        QVERIFY(projectItem->isExpanded());
        QCOMPARE(childTexts(projectItem), (QStringList{QStringLiteral("Sources"), QStringLiteral("Presentations"),
                                                       QStringLiteral("Scriptlets"), QStringLiteral("DBC"),
                                                       QStringLiteral("Triggers")}));
        QVERIFY(!projectItem->icon(0).pixmap(16).isNull());
        for (int i = 0; i < projectItem->childCount(); ++i) {
            QCOMPARE(projectItem->child(i)->childCount(), 0);
            QVERIFY2(!projectItem->child(i)->icon(0).pixmap(16).isNull(), qPrintable(projectItem->child(i)->text(0)));
        }
        // A group stands for no component, so it cannot be dragged; mimeData() refuses it too, as
        // dragAndDrop() checks.
        QVERIFY(!(m_tree->sourcesItem()->flags() & Qt::ItemIsDragEnabled));

        // The item pointer taken before the rename is read again afterwards, so the text has to
        // change in place and not through a rebuilt tree.
        m_project->setProjectName(QStringLiteral("Renamed"));
        QCOMPARE(projectItem->text(0), QStringLiteral("Project (Renamed)"));

        m_tree->setProject(nullptr);
        QCOMPARE(m_tree->topLevelItemCount(), 0);
        QVERIFY(!m_tree->createContextMenu(QPoint(5, 5)));
    }

    // Items follow the project: sources (a slave source under its parent,
    // moved with it), presenters (a child under its parent), triggers;
    // renames and the disabled mark; removal takes the item and its
    // children. A project with components is listed when set.
    void itemsFollowTheProject()
    {
        m_tree->setProject(m_project.data());
        KyTestPacketSource* first = addSource();
        KyTestPacketSource* second = addSource();
        QCOMPARE(m_tree->sourcesItem()->childCount(), 2);
        // Held across the disabling and enabling below, which must update this same item. It is
        // not used after the later setProject(), which builds new items.
        KyProjectTreeItem* firstItem = m_tree->itemFor(first);
        QCOMPARE(firstItem->text(0), QStringLiteral("Test packet source"));
        // With no statistics yet the name may use the full width; statisticsColumns() covers the
        // switch.
        QVERIFY(firstItem->isFirstColumnSpanned());

        // The reference keeps the slave source alive after its parent is removed, so it can still
        // be looked up at the end of the test.
        KyReference<KyTestSlaveSource> slave(new KyTestSlaveSource(first, QStringLiteral("speed")));
        m_project->addSlaveSource(slave.data());
        QCOMPARE(m_tree->itemFor(slave.data())->parent(), firstItem);
        // No call to the tree follows: the item has to move because the tree hears of the change
        // from the project or the source.
        slave->setParentSource(KyReference<KySource>(second));
        QCOMPARE(m_tree->itemFor(slave.data())->parent(), m_tree->itemFor(second));
        m_tree->onSourceParentChanged(slave.data()); // same parent: stays
        QCOMPARE(m_tree->itemFor(slave.data())->parent(), m_tree->itemFor(second));

        first->setDisabled(true);
        QCOMPARE(firstItem->text(0), QStringLiteral("Test packet source (disabled)"));
        QCOMPARE(firstItem->foreground(0).color(), QColor(Qt::gray));
        first->setDisabled(false);
        QCOMPARE(firstItem->text(0), QStringLiteral("Test packet source"));

        KyTestPresenter* parent = addPresenter(QStringLiteral("parent"));
        KyTestPresenter* child = addPresenter(QStringLiteral("child"), parent);
        QCOMPARE(m_tree->itemFor(child)->parent(), m_tree->itemFor(parent));
        parent->setNickName(QStringLiteral("renamed"));
        QCOMPARE(m_tree->itemFor(parent)->text(0), QStringLiteral("renamed"));
        auto* trigger = new KyTestTrigger(m_project.data(), first);
        m_project->addTrigger(trigger);
        QCOMPARE(m_tree->itemFor(trigger)->parent(), m_tree->triggersItem());

        // The same project set again lists the same shape.
        m_tree->setProject(m_project.data());
        QCOMPARE(m_tree->sourcesItem()->childCount(), 2);
        QCOMPARE(m_tree->itemFor(slave.data())->parent(), m_tree->itemFor(second));
        QCOMPARE(m_tree->itemFor(child)->parent(), m_tree->itemFor(parent));
        // A count of one shows that setting the same project again replaced the old items instead
        // of adding to them.
        QCOMPARE(m_tree->triggersItem()->childCount(), 1);

        // Removal: the item and everything below it.
        m_project->removeComponentFromProject(parent);
        QVERIFY(!m_tree->itemFor(parent));
        QVERIFY(!m_tree->itemFor(child));
        // Zero also rules out that the child moved up into the group when its parent went.
        QCOMPARE(m_tree->presentationsItem()->childCount(), 0);
        m_project->removeComponentFromProject(second);
        QVERIFY(!m_tree->itemFor(slave.data()));
        QCOMPARE(m_tree->sourcesItem()->childCount(), 1);
    }

    // An AUTOSAR XML file shows one item per cluster below its own; a
    // reload makes new network components, whose items replace the old.
    void arxmlNetworksFollowReload()
    {
        m_tree->setProject(m_project.data());
        const QString path = m_dir->filePath(QStringLiteral("net.arxml"));
        // WriteOnly truncates, so each call replaces the whole file with one cluster per name. The
        // QFile closes when the lambda returns, so the next load or reload reads the complete
        // text.
        auto write = [&path](const QStringList& clusters) {
            QByteArray text = "<AUTOSAR xmlns=\"http://autosar.org/schema/r4.0\"><AR-PACKAGES><AR-PACKAGE>"
                              "<SHORT-NAME>N</SHORT-NAME><ELEMENTS>";
            for (const QString& name : clusters)
                text += "<CAN-CLUSTER><SHORT-NAME>" + name.toUtf8() + "</SHORT-NAME></CAN-CLUSTER>";
            text += "</ELEMENTS></AR-PACKAGE></AR-PACKAGES></AUTOSAR>";
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        write({ QStringLiteral("Body"), QStringLiteral("Chassis") });
        KyReference<KyARXMLComponent> arxml(new KyARXMLComponent(m_project.data()));
        // Loaded before it is added to the project, so its networks already exist when the tree
        // makes the item.
        arxml->loadARXML(path);
        m_project->addDBC(arxml.data());
        KyProjectTreeItem* item = m_tree->itemFor(arxml.data());
        QVERIFY(item);
        QCOMPARE(item->childCount(), 2);
        // Holding the old network keeps its address from being reused by a component made in the
        // reload, so the later lookup really asks for the old one.
        KyReference<KyDBCComponent> oldBody = arxml->getNetworks().first();
        QVERIFY(m_tree->itemFor(oldBody.data()));

        write({ QStringLiteral("Body") });
        arxml->reload();
        QCOMPARE(item->childCount(), 1);
        QVERIFY(!m_tree->itemFor(oldBody.data()));
        // Compares identity, because the old and the new network are both named Body and the text
        // alone could not tell them apart.
        QCOMPARE(static_cast<KyProjectTreeItem*>(item->child(0))->getComponent(),
                 static_cast<KyObject*>(arxml->getNetworks().first().data()));
        QCOMPARE(item->child(0)->text(0), QStringLiteral("Body"));
    }

    // Statistics arrive from a worker thread without waiting for the GUI
    // thread; the item then shows rx + tx, overruns and errors of the
    // latest report and its name no longer spans the columns.
    void statisticsColumns()
    {
        m_tree->setProject(m_project.data());
        KyTestPacketSource* source = addSource();
        KyProjectTreeItem* item = m_tree->itemFor(source);
        QVERIFY(item->text(1).isEmpty());

        // The last report is rx 5000, tx 10000, 5000 % 7 and 5000 % 3, so the columns must end at
        // 15000, 2 and 2. None of them is zero, so a column that was never filled fails.
        constexpr int Reports = 5000;
        std::thread worker([source]() {
            for (int i = 1; i <= Reports; ++i)
                emit source->updateStatisticCounts(i, 2 * i, i % 7, i % 3);
        });
        // If an emission waited for the GUI thread, this join would never return, since the GUI
        // thread is blocked here. The column is still empty afterwards because the update needs
        // the event loop.
        worker.join(); // the GUI thread ran no event meanwhile
        QVERIFY(item->text(1).isEmpty());
        QCoreApplication::processEvents();
        QVERIFY(!item->isFirstColumnSpanned());
        QCOMPARE(item->text(1), QString::number(3 * Reports));
        QCOMPARE(item->text(2), QString::number(Reports % 7));
        QCOMPARE(item->text(3), QString::number(Reports % 3));

        // A source without item is ignored.
        KyReference<KyTestPacketSource> stranger(new KyTestPacketSource(nullptr, 99));
        connect(stranger.data(), &KySource::updateStatisticCounts, m_tree.get(),
                &KyProjectTreeWidget::onUpdateStatisticCounts);
        emit stranger->updateStatisticCounts(1, 1, 1, 1);
        QCoreApplication::processEvents();
        QCOMPARE(item->text(1), QString::number(3 * Reports));
    }

    // Menus: the Scriptlets and DBC groups offer their actions in Idle; a
    // component offers its own. Outside Idle only presenters (also those
    // made from another presenter, under its item) and scriptlets have
    // menus. Add script makes a scriptlet from the chosen file and remembers
    // its directory.
    void contextMenusAndScripts()
    {
        m_tree->setProject(m_project.data());
        KyTestPacketSource* source = addSource();
        KyTestPresenter* top = addPresenter(QStringLiteral("top"));
        // Three levels, top, nested and deeper, so that the menus outside Idle are checked for a
        // presenter in the group and for presenters below another presenter.
        KyTestPresenter* nested = addPresenter(QStringLiteral("nested"), top);
        KyTestPresenter* deeper = addPresenter(QStringLiteral("deeper"), nested);

        const QString script = m_dir->path() + QStringLiteral("/scripts/hello.js");
        // QFile does not create missing directories, so opening the script for writing would fail
        // without this.
        QDir().mkpath(m_dir->path() + QStringLiteral("/scripts"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("var hello = 1;\n");
        // Closing flushes the text to disk before the action below opens the file.
        file.close();
        // One answer serves one dialog. The first trigger uses it up, so the second finds none and
        // counts as cancelled.
        m_dialogs->fileAnswers << QStringList{script};
        m_tree->addScriptAction()->trigger();
        QCOMPARE(m_dialogs->requests.last().title, QStringLiteral("Select script file"));
        QCOMPARE(m_dialogs->requests.last().filter, QStringLiteral("JavaScript (*.js)"));
        QCOMPARE(m_tree->scriptletsItem()->childCount(), 1);
        QCOMPARE(m_project->getScriptletList().size(), 1);
        QCOMPARE(m_settings->getString(QStringLiteral("selectScriptDirectory")),
                 m_dir->path() + QStringLiteral("/scripts"));
        m_tree->addScriptAction()->trigger(); // cancelled
        // The directory exists and only the file is absent, so the failure comes from reading the
        // script.
        m_dialogs->fileAnswers << QStringList{m_dir->path() + QStringLiteral("/scripts/missing.js")};
        m_tree->addScriptAction()->trigger(); // unreadable: no scriptlet
        QCOMPARE(m_project->getScriptletList().size(), 1);
        QTreeWidgetItem* scriptletItem = m_tree->scriptletsItem()->child(0);

        QCOMPARE(menuTextsOn(m_tree->scriptletsItem()),
                 (QStringList{QStringLiteral("Add script"), QStringLiteral("Restart script engine")}));
        QCOMPARE(menuTextsOn(m_tree->dbcItem()), QStringList{QStringLiteral("Add DBC")});
        // The Sources group has no menu even in Idle, unlike the two groups above.
        QVERIFY(menuTextsOn(m_tree->sourcesItem()).isEmpty());
        QVERIFY(menuTextsOn(m_tree->itemFor(source)).contains(QStringLiteral("Delete")));

        for (KyProject::State state : {KyProject::Recording, KyProject::Playing, KyProject::Pause}) {
            m_project->setCurrentState(state);
            // The state's name is the failure message, so a failed check tells which round of the
            // loop it came from.
            const char* name = QMetaEnum::fromType<KyProject::State>().valueToKey(state);
            QVERIFY2(!menuTextsOn(m_tree->itemFor(top)).isEmpty(), name);
            QVERIFY2(!menuTextsOn(m_tree->itemFor(nested)).isEmpty(), name);
            QVERIFY2(!menuTextsOn(m_tree->itemFor(deeper)).isEmpty(), name);
            QVERIFY2(!menuTextsOn(scriptletItem).isEmpty(), name);
            QVERIFY2(menuTextsOn(m_tree->itemFor(source)).isEmpty(), name);
            QVERIFY2(menuTextsOn(m_tree->scriptletsItem()).isEmpty(), name);
            QVERIFY2(menuTextsOn(m_tree->presentationsItem()).isEmpty(), name);
            QVERIFY2(menuTextsOn(m_tree->projectItem()).isEmpty(), name);
        }
        m_project->setCurrentState(KyProject::Idle);
    }

    // One dragged component travels as "application/pelkora.component"; it
    // is handed to the component it is dropped on, never to itself, never
    // to empty space.
    void dragAndDrop()
    {
        m_tree->setProject(m_project.data());
        KyTestPacketSource* source = addSource();
        auto* target = new DropPresenter(m_project.data());
        m_project->addPresenter(target);
        KyProjectTreeItem* sourceItem = m_tree->itemFor(source);
        KyProjectTreeItem* targetItem = m_tree->itemFor(target);
        QVERIFY(targetItem->flags() & Qt::ItemIsDropEnabled);
        QVERIFY(!(sourceItem->flags() & Qt::ItemIsDropEnabled));
        QCOMPARE(m_tree->mimeTypes(), QStringList{QStringLiteral("application/pelkora.component")});
        QCOMPARE(m_tree->supportedDropActions(), Qt::CopyAction);

        // Only a single component can be dragged: two items or a group give null. For one
        // component the caller owns the returned object.
        QVERIFY(!m_tree->mimeData({sourceItem, targetItem}));
        QVERIFY(!m_tree->mimeData({m_tree->sourcesItem()}));
        std::unique_ptr<QMimeData> data(m_tree->mimeData({sourceItem}));
        auto* payload = qobject_cast<KyComponentMimeData*>(data.get());
        QVERIFY(payload);
        QCOMPARE(payload->getComponent(), source);

        // Each refusal changes one thing from the accepted drop further down: no target item, an
        // ignored action, a group as target, foreign mime data, and a component dropped on itself.
        QVERIFY(!m_tree->dropMimeData(nullptr, 0, payload, Qt::CopyAction));
        QVERIFY(!m_tree->dropMimeData(targetItem, 0, payload, Qt::IgnoreAction));
        QVERIFY(!m_tree->dropMimeData(m_tree->presentationsItem(), 0, payload, Qt::CopyAction));
        QMimeData plain;
        QVERIFY(!m_tree->dropMimeData(targetItem, 0, &plain, Qt::CopyAction));
        std::unique_ptr<QMimeData> self(m_tree->mimeData({targetItem}));
        QVERIFY(!m_tree->dropMimeData(targetItem, 0, self.get(), Qt::CopyAction));
        // The five refusals must not have reached the presenter at all, which their false results
        // alone would not show.
        QVERIFY(target->dropped.isEmpty());

        QVERIFY(m_tree->dropMimeData(targetItem, 0, payload, Qt::CopyAction));
        QCOMPARE(target->dropped, QList<KyComponent*>{source});
        // The tree itself moved nothing.
        QCOMPARE(sourceItem->parent(), m_tree->sourcesItem());
    }

    // The expanded state is kept by object id (renames keep it) and by text
    // for items without one; without a saved state the tree stays as built.
    void expandedState()
    {
        m_tree->setProject(m_project.data());
        KyTestPresenter* parent = addPresenter(QStringLiteral("parent"));
        addPresenter(QStringLiteral("child"), parent);
        addSource();
        m_tree->restoreExpandedState(); // nothing saved: unchanged
        QVERIFY(m_tree->itemFor(parent)->isExpanded());
        QVERIFY(m_tree->sourcesItem()->isExpanded());

        // One group is collapsed so that the saved state differs from the fully expanded tree that
        // setProject() builds.
        m_tree->sourcesItem()->setExpanded(false);
        m_tree->saveExpandedState();
        // The key is the prefix plus the decimal id: a parent with id 7 would be stored as
        // OBJECT:7.
        QVERIFY(m_project->getApplicationSetting(QStringLiteral("TreeExpandedState"))
                    .contains(QByteArray("OBJECT:") + QByteArray::number(parent->getObjectID())));

        // Renamed between saving and restoring, so an entry kept by text would no longer match
        // this presenter.
        parent->setNickName(QStringLiteral("renamed"));
        m_tree->setProject(m_project.data()); // rebuilt: everything expanded
        // Shows that the rebuild forgot the collapse, so the collapsed group after
        // restoreExpandedState() can only come from the saved state.
        QVERIFY(m_tree->sourcesItem()->isExpanded());
        m_tree->restoreExpandedState();
        QVERIFY(!m_tree->sourcesItem()->isExpanded());
        QVERIFY(m_tree->itemFor(parent)->isExpanded());
        QVERIFY(m_tree->presentationsItem()->isExpanded());
        QVERIFY(m_tree->projectItem()->isExpanded());
    }

    // Selection: the current item's component (null for a group); a click
    // on a presenter selects it again; a double click names the component.
    void selection()
    {
        m_tree->setProject(m_project.data());
        KyTestPacketSource* source = addSource();
        KyTestPresenter* presenter = addPresenter(QStringLiteral("p"));
        // The spies are made after the components are added, so signals sent while the tree was
        // filled do not enter the counts.
        QSignalSpy objects(m_tree.get(), &KyProjectTreeWidget::objectSelected);
        QSignalSpy sources(m_tree.get(), &KyProjectTreeWidget::sourceSelected);
        QSignalSpy presenters(m_tree.get(), &KyProjectTreeWidget::presenterSelected);
        QSignalSpy doubles(m_tree.get(), &KyProjectTreeWidget::componentDoubleClicked);

        m_tree->selectItem(source);
        QCOMPARE(objects.last().first().value<KyObject*>(), static_cast<KyObject*>(source));
        QCOMPARE(sources.count(), 1);
        m_tree->setCurrentItem(m_tree->dbcItem());
        QCOMPARE(objects.last().first().value<KyObject*>(), static_cast<KyObject*>(nullptr));
        m_tree->selectItem(presenter);
        QCOMPARE(presenters.count(), 1);
        // The presenter is already the current item, so no change of selection occurs; the count
        // going from 1 to 2 comes from the click itself.
        m_tree->onItemClicked(m_tree->itemFor(presenter), 0);
        QCOMPARE(presenters.count(), 2);
        m_tree->onItemDoubleClicked(m_tree->itemFor(presenter), 0);
        QCOMPARE(doubles.count(), 1);
        // A group has no component to name, so the count stays at 1.
        m_tree->onItemDoubleClicked(m_tree->sourcesItem(), 0);
        QCOMPARE(doubles.count(), 1);
    }
};

// Widgets need a QApplication, which this macro creates in a Qt Widgets build before it runs the
// slots. The .moc file is included below because the classes with Q_OBJECT are defined in this
// source file and not in a header.
QTEST_MAIN(TestProjectExplorer)
#include "tst_projectexplorer.moc"
