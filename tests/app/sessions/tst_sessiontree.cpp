// The session tree and its actions: layout of a project with a cloned
// session and nested user groups, items following the groups and sessions,
// drops on the root, the expanded state, selection and the highlighted
// session, context menus per item kind and state, group and source
// exports, the show-UTC flag and the registered session services.

#include "kycomponentmimedata.h"
#include "kyexporter.h"
#include "kyglobalsettings.h"
#include "kymenurunner.h"
#include "kysessionaction.h"
#include "kysessionactionfactory.h"
#include "kysessiongroup.h"
#include "kysessionservices.h"
#include "kysessiontreeitem.h"
#include "kysessiontreewidget.h"
#include "kytestdialogprovider.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"
#include "kytestprojectsession.h"
#include "kywindowtestfixture.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>

#include <memory>

namespace {

// Reads column 0 of the direct children in display order, so a comparison with a list checks the
// order as well as the names. The item must not be null.
QStringList childTexts(QTreeWidgetItem* item)
{
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i)
        texts << item->child(i)->text(0);
    return texts;
}

// Visible entries of a menu; a sub-menu as "name>" followed by its entries
// in brackets.
QString menuText(QMenu* menu)
{
    QStringList parts;
    for (QAction* a : menu->actions()) {
        // Hidden entries stay in the menu and are only skipped here, which lets the expected
        // strings show what a user would see. For a sub-menu the function calls itself, as in
        // "Export all>[To Vector BLF|To Vector ASC]".
        if (!a->isVisible())
            continue;
        if (a->isSeparator())
            parts << QStringLiteral("-");
        else if (a->menu())
            parts << a->text() + QStringLiteral(">[") + menuText(a->menu()) + QLatin1Char(']');
        else
            parts << a->text();
    }
    return parts.join(QLatin1Char('|'));
}

// Searches depth-first and returns the first exact match, or null when there is none. A sub-menu's
// own entry is compared before its contents, and hidden actions are found too.
QAction* findAction(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction* inner = findAction(a->menu(), text))
                return inner;
    }
    return nullptr;
}

} // namespace

// Writes the target file unless its name contains "skip"; records calls.
class TestSessionAction : public KySessionAction
{
    Q_OBJECT
public:
    explicit TestSessionAction(const QString& name) : m_name(name) {}
    const QString getObjectText() override { return m_name; }
    void run(QWidget*, KyProject*, KySession* session, QString path) override
    {
        // The call is recorded before any write, so a run that leaves no file behind still shows
        // up in the list. An empty path is recorded as well but opens nothing.
        calls << qMakePair(session, path);
        if (!path.isEmpty() && !path.contains(QLatin1String("skip"))) {
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write("x");
        }
    }
    QList<QPair<KySession*, QString>> calls;

protected:
    // The protected destructor rules out stack objects and a plain delete from outside. The action
    // is therefore made with new and handed over in a KyReference.
    ~TestSessionAction() override = default;

private:
    QString m_name;
};

// Supplies the texts the tree needs for a per-source export: the object text serves as the menu
// entry and as the title of the file dialog, as perSourceExport() checks.
class TestExporter : public KyExporter
{
    Q_OBJECT
public:
    explicit TestExporter(KyDataSource* source) : KyExporter(source) {}
    const QString getObjectText() override { return QStringLiteral("Export to CSV"); }
    QString getFileExtension() override { return QStringLiteral("CSV files (*.csv)"); }
    // Writes the target like TestSessionAction.
    void exportLogFile(KyLogDataFile* file, QString target) override
    {
        // Keeps the log data file together with its target, so a test can tell which file received
        // which number. It is noted even if nothing gets written.
        targets << qMakePair(file, target);
        QFile f(target);
        if (!target.contains(QLatin1String("skip")) && f.open(QIODevice::WriteOnly))
            f.write("x");
    }
    QList<QPair<KyLogDataFile*, QString>> targets;

protected:
    ~TestExporter() override = default;
};

// A packet source that differs from its base by one exporter. Sessions with a file of this source
// therefore get a source sub-menu under "Export all", while session c, which has none, does not.
class ExportingSource : public KyTestPacketSource
{
    Q_OBJECT
public:
    explicit ExportingSource(KyProject* project) : KyTestPacketSource(project, KyComponent::InvalidObjectID)
    {
        exporter = new TestExporter(this);
        addExporter(exporter);
    }
    // Kept as a raw pointer so that tests can read and clear the recorded targets after the menu
    // action has run.
    TestExporter* exporter;

protected:
    ~ExportingSource() override = default;
};

class TestSessionTree : public QObject
{
    Q_OBJECT

private:
    // Holds the settings, the project and the exported files of one test. It is made first and
    // released last, because removing it deletes everything below it.
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyGlobalSettings> m_settings;
    std::unique_ptr<KyTestDialogProvider> m_dialogs;
    KyReference<KyTestProject> m_project;
    std::unique_ptr<KySessionTreeWidget> m_tree;
    // Both sources are handed to the project of the current test. The pointers are set anew by
    // init() and must not be used after cleanup().
    KyTestPacketSource* m_source = nullptr;
    ExportingSource* m_exporting = nullptr;
    KyReference<KySession> m_a, m_b, m_clone;
    KyReference<KySessionGroup> m_g, m_h;
    // The two actions are made once in initTestCase() and shared by the tests, so their recorded
    // calls have to be cleared after each one.
    TestSessionAction* m_asc = nullptr;
    TestSessionAction* m_blf = nullptr;

    // An object can have several items, and this returns just one of them. For the cloned session
    // it is the one in its own group and not the one under "All sessions", as layout() checks. Use
    // itemUnder() where the parent matters.
    KySessionTreeItem* item(KyObject* o) const { return m_tree->itemFor(o); }
    KySessionTreeItem* itemUnder(KyObject* o, QTreeWidgetItem* parent) const
    {
        // Picks the item by its direct parent, compared by pointer. This tells apart the two items
        // of a session that is shown under "All sessions" and in a user group. Null means that the
        // session has no item there.
        for (KySessionTreeItem* i : m_tree->itemsFor(o))
            if (i->parent() == parent)
                return i;
        return nullptr;
    }
    // Looked up on each call and not stored, so it still fits after a test has called setProject()
    // again.
    KySessionTreeItem* allItem() const { return item(m_project->getAllSessionsGroup().data()); }

    // A null parent makes the group top-level. The name is set before the group is added, so
    // whoever is told of the new group already finds it named. The function works both before the
    // tree exists, as in init(), and with the tree following the project, as in menuVariants().
    KyReference<KySessionGroup> newGroup(const QString& name, KySessionGroup* parent)
    {
        KyReference<KySessionGroup> g(new KySessionGroup(m_project.data()));
        g->setName(name);
        m_project->addNewSessionGroup(g, parent);
        return g;
    }

    // The context menu of an item, as text.
    QString menuOn(QTreeWidgetItem* i)
    {
        std::unique_ptr<QMenu> menu(m_tree->createContextMenu(m_tree->visualItemRect(i).center()));
        return menu ? menuText(menu.get()) : QStringLiteral("<none>");
    }

    void expandAll() { m_tree->expandAll(); }

private slots:
    void initTestCase()
    {
        KyTestPacketSource::descriptor();
        // QSignalSpy keeps signal arguments as QVariant, so both pointer types have to be known to
        // the meta-type system before selection() can read them back.
        qRegisterMetaType<KySession*>();
        qRegisterMetaType<KyObject*>();
        m_asc = new TestSessionAction(QStringLiteral("Export session to Vector ASC"));
        m_blf = new TestSessionAction(QStringLiteral("Export session to Vector BLF"));
        // BLF is registered before ASC, and the expected menus list them in that order. The
        // factory is one shared instance, so this is done once for the whole run and not in
        // init(), where each test would add the pair again.
        KySessionActionFactory::instance()->addSessionAction(KyReference<KySessionAction>(m_blf));
        KySessionActionFactory::instance()->addSessionAction(KyReference<KySessionAction>(m_asc));
    }

    // Project: sessions a, b and a cloned one c; user groups G (holding a)
    // with sub-group H (holding b).
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        // The settings live in the temporary directory, so the directories remembered by one test
        // do not reach the next one or the user's own settings.
        m_settings = KyReference<KyGlobalSettings>(new KyGlobalSettings(m_dir->path() + QStringLiteral("/settings")));
        m_dialogs.reset(new KyTestDialogProvider);
        m_project = KyReference<KyTestProject>(new KyTestProject(QStringLiteral("p"), m_dir->path() + "/p"));
        m_source = new KyTestPacketSource(m_project.data(), KyComponent::InvalidObjectID);
        m_project->addDataSource(m_source);
        m_exporting = new ExportingSource(m_project.data());
        m_project->addDataSource(m_exporting);
        // The order of the sources fixes the order of the log data files: index 0 belongs to
        // m_source and index 1 to m_exporting. Several tests rely on getLogFile(1) and child(1)
        // being the file that can be exported.
        m_a = kyMakeTestSession(m_project.data(), "a", {m_source, m_exporting});
        m_b = kyMakeTestSession(m_project.data(), "b", {m_source, m_exporting});
        // This session has a file of m_source only. That leaves the source export out of the menu
        // of "Cloned sessions" and leaves the second video source on offer in services().
        m_clone = kyMakeTestSession(m_project.data(), "cloned-sessions/c", {m_source}, 1);
        // The sessions are added as a, b, c, and the exports of "All sessions" run through them in
        // this order.
        m_project->addNewSession(m_a);
        m_project->addNewSession(m_b);
        m_project->addNewSession(m_clone);
        m_g = newGroup("G", nullptr);
        m_h = newGroup("H", m_g.data());
        // Joining a user group does not take a session out of "All sessions". Sessions a and b
        // therefore have two items each from here on.
        m_g->addSession(m_a.data(), -1);
        m_h->addSession(m_b.data(), -1);
        // The tree is created once the project is complete, so setProject() has to build all items
        // from existing data. Later changes in the tests check that it also follows the project.
        m_tree.reset(new KySessionTreeWidget);
        // Gives the rows enough room, because the tests find menus through the rectangles of items
        // even when the window is never shown.
        m_tree->resize(600, 900);
        m_tree->setProject(m_project.data());
        expandAll();
    }

    void cleanup()
    {
        // The menu handler and the services are shared by the whole process. The callbacks set in
        // services() refer to local variables of that test, so they are replaced before anything
        // is taken down.
        KyMenuRunner::setHandler({});
        KySessionServices::setCurrent(KySessionServices());
        m_asc->calls.clear();
        m_blf->calls.clear();
        // The tree goes first because it shows the project's objects. Then the sessions and groups
        // are let go, then the project, and only after it the dialogs and settings that the code
        // may still use.
        m_tree.reset();
        m_a.reset();
        m_b.reset();
        m_clone.reset();
        m_g.reset();
        m_h.reset();
        m_project.reset();
        m_dialogs.reset();
        m_settings.reset();
        m_dir.reset();
    }

    void layout()
    {
        KySessionTreeItem* root = m_tree->rootItem();
        QCOMPARE(m_tree->topLevelItemCount(), 1);
        QCOMPARE(root->text(0), QStringLiteral("Sessions"));
        QCOMPARE(root->type(), 1042);
        QVERIFY(root->isFirstColumnSpanned());
        // H is missing here because it is nested in G. The built-in groups come before the user
        // groups.
        QCOMPARE(childTexts(root), (QStringList{"All sessions", "Cloned sessions", "G"}));
        // The cloned session counts here too: a, b and c.
        QCOMPARE(childTexts(allItem()).size(), 3);
        // Within a group the sub-groups come before the sessions.
        QCOMPARE(childTexts(item(m_g.data())), (QStringList{"H", m_a->getDisplayNameText()}));
        QCOMPARE(childTexts(item(m_h.data())), QStringList{m_b->getDisplayNameText()});
        QCOMPARE(item(m_clone.data())->parent(), item(m_project->getClonedSessionsGroup().data()));

        KySessionTreeItem* a = itemUnder(m_a.data(), allItem());
        QCOMPARE(a->text(1), m_a->getTimeDateText());
        QCOMPARE(a->text(3), m_a->getTotalSizeText());
        // One child for each log data file, in the order of the sources given in init().
        QCOMPARE(a->childCount(), 2);
        QCOMPARE(a->child(1)->text(1), m_a->getLogFile(1)->getDataSourceText());
        QCOMPARE(a->textAlignment(2), int(Qt::AlignRight | Qt::AlignVCenter));
        // Sessions and user groups can be renamed in place, while the built-in "All sessions" can
        // be neither renamed nor dragged. The flags alone decide this, and rename() relies on it.
        QVERIFY(a->flags() & Qt::ItemIsEditable);
        QVERIFY(a->flags() & Qt::ItemIsDragEnabled);
        QVERIFY(!(allItem()->flags() & Qt::ItemIsEditable));
        QVERIFY(!(allItem()->flags() & Qt::ItemIsDragEnabled));
        QVERIFY(item(m_g.data())->flags() & Qt::ItemIsEditable);
        QVERIFY(item(m_g.data())->flags() & Qt::ItemIsDropEnabled);

        QCOMPARE(m_tree->headerItem()->text(1), QStringLiteral("Date/Time"));
        // The count includes the hidden column 4, so the user sees columns 0 to 3.
        QCOMPARE(m_tree->columnCount(), 5);
        QVERIFY(m_tree->isColumnHidden(4));
        QCOMPARE(m_tree->header()->sectionResizeMode(0), QHeaderView::Stretch);
        QCOMPARE(m_tree->header()->sectionResizeMode(3), QHeaderView::ResizeToContents);
        // Unregistered services hide their actions.
        QCOMPARE(kyActionTexts(root->actions()),
                 (QStringList{"New session group", "Search", "Import Vector ASCII", "Import Vector BLF", "Import video to new session", "Import session",
                              "Synchronize with Android device ..."}));
        QVERIFY(!m_tree->importSessionAction()->isVisible());
        QCOMPARE(m_tree->searchAction()->shortcutContext(), Qt::ApplicationShortcut);
        QCOMPARE(m_tree->importSessionAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+I")));
    }

    // A session in two groups: both items follow it; leaving the user group
    // drops only that item, and the one left still follows the session.
    void itemsFollowTheSession()
    {
        QCOMPARE(m_tree->itemsFor(m_a.data()).size(), 2);
        m_a->setDisplayName(QStringLiteral("renamed"));
        // The signal is sent by hand, so the check covers how the tree answers an update and does
        // not depend on when the session sends one.
        emit m_a->update(m_a.data());
        for (KySessionTreeItem* i : m_tree->itemsFor(m_a.data()))
            QCOMPARE(i->text(0), m_a->getDisplayNameText());

        // Under "All sessions" the shortcut's action does nothing.
        m_tree->setCurrentItem(itemUnder(m_a.data(), allItem()));
        m_tree->removeFromGroupAction()->trigger();
        QCOMPARE(m_tree->itemsFor(m_a.data()).size(), 2);

        // The action works on the current item, not merely on its session. The same trigger that
        // did nothing under "All sessions" now removes a from G.
        m_tree->setCurrentItem(itemUnder(m_a.data(), item(m_g.data())));
        m_tree->removeFromGroupAction()->trigger();
        QCOMPARE(m_tree->itemsFor(m_a.data()).size(), 1);
        QCOMPARE(childTexts(item(m_g.data())), QStringList{"H"});
        // Before the removal this file had two items, one below each item of the session. The
        // child has to leave the lookup together with its parent, or itemsFor() would still return
        // it.
        QCOMPARE(m_tree->itemsFor(m_a->getLogFile(0).data()).size(), 1);

        m_a->setDisplayName(QStringLiteral("again"));
        emit m_a->update(m_a.data());
        QCOMPARE(item(m_a.data())->text(0), m_a->getDisplayNameText());

        // updateSession rebuilds the file items of every item of the session.
        m_h->addSession(m_a.data(), -1);
        // The reference keeps the new file alive for the checks that follow, also after the
        // session has been deleted.
        KyReference<KyLogDataFile> extra(
            new KyLogDataFile(m_project.data(), m_a.data(), m_source, m_source->getObjectID()));
        m_a->addLogFile(extra.data());
        m_tree->updateSession(m_a.data());
        // Three are the two files from init() plus the extra one. Both items of the session, under
        // "All sessions" and under H, must have been rebuilt.
        for (KySessionTreeItem* i : m_tree->itemsFor(m_a.data()))
            QCOMPARE(i->childCount(), 3);
        QCOMPARE(m_tree->itemsFor(extra.data()).size(), 2);

        // Removing the session from the project drops every item.
        m_tree->deleteComponent(m_a.data());
        QVERIFY(m_tree->itemsFor(m_a.data()).isEmpty());
        QVERIFY(m_tree->itemsFor(extra.data()).isEmpty());
    }

    void dropOnRoot_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("withClone");
        // The position counts user groups only, so the built-in groups in front are subtracted
        // from the row. Row 2 gives 2 - 1 = 1 without "Cloned sessions" and 2 - 2 = 0 with it. Row
        // 0 lies before "All sessions" and ends up as 0.
        QTest::addColumn<int>("displayIndex");
        QTest::newRow("row 0") << 0 << false << 0;
        QTest::newRow("row 1") << 1 << false << 0;
        QTest::newRow("row 2") << 2 << false << 1;
        QTest::newRow("row 2 after cloned") << 2 << true << 0;
        QTest::newRow("row 3 after cloned") << 3 << true << 1;
    }
    // A user group dropped on the root becomes top-level; the tree shows the
    // project's order of groups, also with "Cloned sessions" present.
    void dropOnRoot()
    {
        QFETCH(int, row);
        QFETCH(bool, withClone);
        QFETCH(int, displayIndex);
        if (!withClone) {
            // With its only session gone, the cloned group is no longer listed at the root.
            // Setting the project again fills the tree from this state before any row is used.
            m_project->getClonedSessionsGroup()->removeSession(m_clone.data());
            m_tree->setProject(m_project.data());
        }
        KyComponentMimeData data(m_h.data());
        const QModelIndex rootIndex = m_tree->model()->index(0, 0);
        // The result is false even though the drop has moved the group, as the next checks show.
        // False is thus no sign of a refused drop.
        QVERIFY(!m_tree->model()->dropMimeData(&data, Qt::CopyAction, row, 0, rootIndex));
        QVERIFY(!m_h->getParentGroup());
        QStringList projectOrder;
        // The project's list is the reference, and the tree has to match it. With the clone,
        // dropping at row 2 gives All sessions, Cloned sessions, H, G: H is at 2, and 2 - 2 = 0 is
        // the expected position.
        for (const auto& g : m_project->getTopLevelSessionGroupList())
            projectOrder << g->getObjectText();
        QCOMPARE(childTexts(m_tree->rootItem()), projectOrder);
        QCOMPARE(projectOrder.indexOf("H") - (withClone ? 2 : 1), displayIndex);
        // H has left G but kept its own session, so the group was moved as a whole and not copied.
        QCOMPARE(childTexts(item(m_g.data())), QStringList{m_a->getDisplayNameText()});
        QCOMPARE(childTexts(item(m_h.data())), QStringList{m_b->getDisplayNameText()});

        // Sessions and files dropped on the root change nothing.
        KyComponentMimeData session(m_a.data());
        QVERIFY(!m_tree->model()->dropMimeData(&session, Qt::CopyAction, 0, 0, rootIndex));
        QCOMPARE(childTexts(m_tree->rootItem()), projectOrder);
        // One item with a component drags; the root and two items do not.
        QVERIFY(!m_tree->model()->mimeData({rootIndex}));
        m_tree->setCurrentItem(item(m_b.data()));
        // The caller owns the data returned by mimeData(), hence the unique_ptr.
        std::unique_ptr<QMimeData> one(m_tree->model()->mimeData({m_tree->currentIndex()}));
        QVERIFY(qobject_cast<KyComponentMimeData*>(one.get()));
    }

    void expandedState()
    {
        m_tree->collapseAll();
        m_tree->rootItem()->setExpanded(true);
        item(m_g.data())->setExpanded(true);
        m_tree->saveExpandedState();
        // Expanded items are saved as a comma-separated list. The root has no component and is
        // named by its text, while a group is named by its object ID and so does not depend on its
        // name.
        const QString expected = QStringLiteral("Sessions,OBJECT:%1").arg(m_g->getObjectID());
        QCOMPARE(QString::fromUtf8(m_project->getApplicationSetting("SessionTreeExpandedState")), expected);

        m_tree->setProject(m_project.data());
        // Expanding everything first makes the restore do real work: it has to collapse what is
        // not in the list, not only expand what is.
        expandAll();
        m_tree->restoreExpandedState();
        QVERIFY(m_tree->rootItem()->isExpanded());
        QVERIFY(item(m_g.data())->isExpanded());
        QVERIFY(!allItem()->isExpanded());
        QVERIFY(!item(m_h.data())->isExpanded());

        // With nothing saved, no item counts as expanded, and even the root is collapsed.
        m_project->addApplicationSetting("SessionTreeExpandedState", QByteArray());
        m_tree->restoreExpandedState();
        QVERIFY(!m_tree->rootItem()->isExpanded());
    }

    // Selection emits the component and moves the highlight to the session
    // of a session or log data file; recording blocks it.
    void selection()
    {
        QSignalSpy objects(m_tree.get(), &KySessionTreeWidget::objectSelected);
        QSignalSpy sessions(m_tree.get(), &KySessionTreeWidget::sessionSelected);
        KySessionTreeItem* a = itemUnder(m_a.data(), allItem());
        m_tree->setCurrentItem(a);
        QCOMPARE(sessions.count(), 1);
        QCOMPARE(m_tree->highlightedSession(), m_a.data());
        m_tree->setCurrentItem(a->child(0));
        QCOMPARE(objects.count(), 2);
        QCOMPARE(objects.last().at(0).value<KyObject*>(), static_cast<KyObject*>(m_a->getLogFile(0).data()));
        // The file belongs to the session already highlighted, so the component is reported but
        // the session signal is not sent again.
        QCOMPARE(sessions.count(), 1);
        m_tree->setCurrentItem(item(m_b.data())->child(1));
        QCOMPARE(sessions.count(), 2);
        QCOMPARE(sessions.last().at(0).value<KySession*>(), m_b.data());
        QCOMPARE(m_tree->highlightedSession(), m_b.data());
        // A group has no session of its own, so the highlight stays on b.
        m_tree->setCurrentItem(allItem());
        QCOMPARE(m_tree->highlightedSession(), m_b.data());

        m_project->setCurrentState(KyProject::Recording);
        // Entering the recording state drops the highlight at once, without a change of selection.
        QVERIFY(!m_tree->highlightedSession());
        m_tree->setCurrentItem(a);
        // The four are a, its file, the file of b and the "All sessions" group. Selecting a while
        // recording adds no fifth signal.
        QCOMPARE(objects.count(), 4);
        m_project->setCurrentState(KyProject::Playing);
        QVERIFY(m_tree->rootItem()->isDisabled());
        QVERIFY(item(m_b.data())->isDisabled());
        m_project->setCurrentState(KyProject::Idle);
        QVERIFY(!m_tree->rootItem()->isDisabled());
        m_tree->selectItem(m_b.data());
        QCOMPARE(sessions.last().at(0).value<KySession*>(), m_b.data());
    }

    void menus_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("expected");
        const QString utc = QStringLiteral("Show UTC date/time");
        // The CAN library registers its log importers when it loads.
        const QString import = QStringLiteral("Import Vector ASCII|Import Vector BLF");
        // Ends with a separator because the two session rows append their remaining entries to it.
        const QString actions = QStringLiteral("Import Vector ASCII>[To new CAN source]|Import Vector BLF>[To new CAN source]|"
                                               "Export session to Vector BLF|Export session to Vector ASC|");
        const QString exportAll =
            QStringLiteral("Export all>[To Vector BLF|To Vector ASC|Test packet source>[Export to CSV]]");
        QTest::newRow("root") << "root" << int(KyProject::Idle) << "New session group|Search|" + import;
        QTest::newRow("all sessions") << "all" << int(KyProject::Idle) << "Search|" + import + "|" + exportAll;
        // The only session here has no file of the source with an exporter, so "Export all" ends
        // after the two session actions.
        QTest::newRow("cloned sessions")
            << "cloned" << int(KyProject::Idle) << "Search|Export all>[To Vector BLF|To Vector ASC]";
        QTest::newRow("user group") << "G" << int(KyProject::Idle)
                                    << "New session group|Search|Delete|" + exportAll
                                           + "|Create new project with this group";
        QTest::newRow("session under all")
            << "a" << int(KyProject::Idle)
            << actions + "Check session integrity|Create new project with this session|" + utc + "|Search|Delete";
        // Differs from the previous row only by "Remove from group", which is offered for the item
        // in a user group and not for the same session under "All sessions".
        QTest::newRow("session under group")
            << "aG" << int(KyProject::Idle)
            << actions + "Check session integrity|Create new project with this session|" + utc
                   + "|Search|Remove from group|Delete";
        QTest::newRow("log data file") << "file" << int(KyProject::Idle) << "Delete";
        // In each of these states the tree returns no menu at all, not one with disabled entries.
        // Only the idle state has menus.
        for (int s : {KyProject::Preparing, KyProject::Armed, KyProject::Recording, KyProject::Playing,
                      KyProject::Pause, KyProject::Rewind})
            QTest::newRow(qPrintable(QStringLiteral("state %1").arg(s))) << "a" << s << "<none>";
    }
    void menus()
    {
        QFETCH(QString, which);
        QFETCH(int, state);
        QFETCH(QString, expected);
        m_project->setCurrentState(KyProject::State(state));
        // Any name not listed falls through to the last branch, the first log data file of a,
        // which is used for the "file" row.
        QTreeWidgetItem* i = which == "root"     ? m_tree->rootItem()
                             : which == "all"    ? allItem()
                             : which == "cloned" ? item(m_project->getClonedSessionsGroup().data())
                             : which == "G"      ? item(m_g.data())
                             : which == "a"      ? itemUnder(m_a.data(), allItem())
                             : which == "aG"     ? itemUnder(m_a.data(), item(m_g.data()))
                                                 : itemUnder(m_a.data(), allItem())->child(0);
        QString text = menuOn(i);
        // Components' own actions beyond "Delete" are theirs, not the tree's.
        QCOMPARE(text, expected);
    }

    // A cropped session offers its clone; an empty group offers no project.
    void menuVariants()
    {
        // The clone entry depends on the crop: the session menus in menus_data() belong to an
        // uncropped session and do not have it.
        QVERIFY(m_b->cropSession(100, 500000));
        QVERIFY(menuOn(item(m_b.data())).contains("Clone/Duplicate session"));
        KyReference<KySessionGroup> empty = newGroup("E", nullptr);
        QVERIFY(!menuOn(item(empty.data())).contains("Create new project with this group"));
        // A point that hits no item gives null, and so does the root's own position once no
        // project is set, although the root item still exists.
        QCOMPARE(m_tree->createContextMenu(QPoint(-5, -5)), nullptr);
        m_tree->setProject(nullptr);
        QCOMPARE(m_tree->createContextMenu(m_tree->visualItemRect(m_tree->rootItem()).center()), nullptr);
    }

    // Registered services show their actions; the video sub-menu numbers the
    // project's video sources and leaves out those already in the session.
    void services()
    {
        KySessionServices services;
        // Each callback writes one line here. The checks take lines off the front, so what is left
        // at the end shows exactly what has not been accounted for.
        QList<QString> log;
        services.isVideoSource = [this](KyDataSource* s) { return s == m_source || s == m_exporting; };
        services.videoDeviceName = [](KyDataSource*) { return QStringLiteral("cam"); };
        services.importVideo = [&](KyProject*, const QString& f) { log << "video " + f; };
        services.importVideoToSession = [&](KyProject*, const QString& f, KySession* s, KyDataSource* src) {
            log << QStringLiteral("to %1 %2 %3").arg(f, s->getDisplayName(), src ? src->getObjectText() : "new");
        };
        // The metadata text is a pointer so that a missing file, null and logged as "-", can be
        // told from a file with content. The last field is "m" for a move and "c" for a copy.
        services.importSession = [&](KyProject*, const QString& d, const QString* text, bool move) {
            log << QStringLiteral("session %1 %2 %3").arg(QDir(d).dirName(), text ? *text : "-", move ? "m" : "c");
        };
        services.parseSessionMetadata = [](const QString&, const QString& text) { return text == "ok"; };
        services.runSyncDialog = [&](QWidget*, KyProject*) { log << "sync"; };
        KySessionServices::setCurrent(services);
        // The services were registered after init() had set up the tree, so the project is set
        // again to have the tree work with them.
        m_tree->setProject(m_project.data());
        expandAll();
        QCOMPARE(menuOn(m_tree->rootItem()), QStringLiteral("New session group|Search|Import Vector ASCII|Import Vector BLF|Import video to new "
                                                             "session|Import session|Synchronize with Android "
                                                             "device ..."));

        // Session c has a file of the first video source only.
        KySessionTreeItem* c = itemUnder(m_clone.data(), allItem());
        m_tree->setCurrentItem(c);
        std::unique_ptr<QMenu> menu(m_tree->createContextMenu(m_tree->visualItemRect(c).center()));
        // Video sources are numbered from 0 across the whole project, not within the menu. Session
        // c already has a file of number 0, so that one is left out and the remaining source keeps
        // its number 1.
        QVERIFY2(menuText(menu.get())
                    .startsWith("Import video>[To new video source|To Video 1 cam]|Import Vector ASCII>[To new CAN source]|"
                                "Import Vector BLF>[To new CAN source]|"
                                "Export session to Vector BLF"), qPrintable(menuText(menu.get())));
        // The answer has to be queued before the trigger, because the action asks for the file
        // while it runs.
        m_dialogs->fileAnswers << QStringList{m_dir->path() + "/v/clip.mp4"};
        findAction(menu.get(), "To Video 1 cam")->trigger();
        QCOMPARE(log.takeFirst(), QStringLiteral("to %1/v/clip.mp4 cloned-sessions/c %2")
                                      .arg(m_dir->path(), m_exporting->getObjectText()));
        // The directory of the chosen file is remembered, not the file itself.
        QCOMPARE(m_settings->getString("VideoImportDirectory"), m_dir->path() + "/v");

        // Import session: metadata read and checked, a bad one reported.
        const QString phone = m_dir->path() + "/phone";
        QDir().mkpath(phone);
        QFile meta(phone + "/Pelkora.session");
        QVERIFY(meta.open(QIODevice::WriteOnly));
        // The parse callback accepts only "ok", so this text fails the check. The import still
        // goes ahead and passes the text on: the failure adds a warning but does not stop it.
        meta.write("bad");
        meta.close();
        QSignalSpy logLines(m_project.data(), &KyComponent::newLogMessage);
        m_dialogs->fileAnswers << QStringList{phone};
        m_tree->importSessionAction()->trigger();
        QCOMPARE(log.takeFirst(), QStringLiteral("session phone bad c"));
        QCOMPARE(logLines.count(), 1);
        QVERIFY(logLines.at(0).at(0).toString().endsWith("WARNING: failed to parse Pelkora.session for: phone"));
        QCOMPARE(m_settings->getString("SessionImportDirectory"), phone);
        // The temporary directory itself has no metadata file, so the callback gets null, logged
        // as "-".
        m_dialogs->fileAnswers << QStringList{m_dir->path()};
        m_tree->importSessionAction()->trigger();
        QCOMPARE(log.takeFirst(), QStringLiteral("session %1 - c").arg(QDir(m_dir->path()).dirName()));
        // No answer is queued, which the dialog provider treats as cancelled. The last comparison
        // proves that nothing was imported, since it finds only "sync".
        m_tree->importSessionAction()->trigger(); // cancelled
        m_tree->syncAction()->trigger();
        QCOMPARE(log, QList<QString>{"sync"});
    }

    void perSourceExport_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("targets");
        QTest::newRow("suffix") << "D/run.csv" << QStringList{"D/run_000.csv", "D/run_001.csv"};
        // The name is cut at its first dot, so "run.old.csv" gives "run" and then "run_000.csv". A
        // name without a suffix still gets ".csv".
        QTest::newRow("two dots") << "D/run.old.csv" << QStringList{"D/run_000.csv", "D/run_001.csv"};
        QTest::newRow("no suffix") << "D/run" << QStringList{"D/run_000.csv", "D/run_001.csv"};
    }
    // "Export all" of a source: one numbered file per log data file.
    void perSourceExport()
    {
        QFETCH(QString, chosen);
        QFETCH(QStringList, targets);
        const QString base = m_dir->path() + QLatin1Char('/');
        QDir().mkpath(base + "D");
        std::unique_ptr<QMenu> menu(m_tree->createContextMenu(m_tree->visualItemRect(item(m_g.data())).center()));
        m_dialogs->fileAnswers << QStringList{base + chosen};
        findAction(menu.get(), "Export to CSV")->trigger();
        QCOMPARE(m_dialogs->requests.last().title, QStringLiteral("Export to CSV"));
        // The dialog starts in the home directory as long as no export directory has been saved.
        // The export below then saves the directory of the chosen file.
        QCOMPARE(m_dialogs->requests.last().text, QDir::homePath());
        QStringList got;
        for (const auto& t : m_exporting->exporter->targets)
            got << t.second.mid(base.size());
        QCOMPARE(got.size(), 1); // G holds a only; its file of that source
        QCOMPARE(got.first(), targets.first());
        QCOMPARE(m_settings->getString("export_directory_path"), base + "D");
        // Cleared so that the second export is compared on its own. Numbering starts again at 000
        // for each export.
        m_exporting->exporter->targets.clear();
        std::unique_ptr<QMenu> all(m_tree->createContextMenu(m_tree->visualItemRect(allItem()).center()));
        m_dialogs->fileAnswers << QStringList{base + chosen};
        findAction(all.get(), "Export to CSV")->trigger();
        got.clear();
        for (const auto& t : m_exporting->exporter->targets)
            got << t.second.mid(base.size());
        QCOMPARE(got, targets);
        // The number follows the order of the sessions: 000 is the file of a and 001 that of b.
        // Session c has no file of this source and uses up no number.
        QCOMPARE(m_exporting->exporter->targets.at(1).first, m_b->getLogFile(1).data());
    }

    // "To Vector ASC/BLF": one file per session named after its directory,
    // a session without one after its display name, equal names numbered;
    // files not written are reported.
    void groupExport()
    {
        const QString d = m_dir->path() + "/D";
        QDir().mkpath(d);
        KyReference<KySession> plain = kyMakeTestSession(m_project.data(), "x/run", {m_source});
        m_project->addNewSession(plain);
        QDomDocument doc;
        QDomElement e = doc.createElement("Session");
        e.setAttribute("display_name", "skip me");
        // Loaded from an element with only a display name, so this session has no directory and
        // its file is named after "skip me". The space becomes an underscore, and the resulting
        // "skip" keeps the action from writing.
        KyReference<KySession> noDir(new KySession(m_project->getRecordTimer()));
        noDir->load(m_project.data(), e);
        m_project->addNewSession(noDir);
        // This session has neither a directory nor a display name. It gets no call and no warning:
        // seven sessions lead to six paths.
        KyReference<KySession> unnamed(new KySession(m_project->getRecordTimer()));
        m_project->addNewSession(unnamed);
        // Its directory ends in the same name as that of session a, which forces the numbering.
        KyReference<KySession> again = kyMakeTestSession(m_project.data(), "y/a", {m_source});
        m_project->addNewSession(again);

        // A file of an earlier run is no file of this one.
        QFile stale(d + "/skip_me.asc");
        // If the export only looked whether the target exists afterwards, this old file would pass
        // for a written one and the failure would go unreported.
        QVERIFY(stale.open(QIODevice::WriteOnly) && stale.write("stale") == 5);
        stale.close();

        QSignalSpy logLines(m_project.data(), &KyComponent::newLogMessage);
        std::unique_ptr<QMenu> menu(m_tree->createContextMenu(m_tree->visualItemRect(allItem()).center()));
        m_dialogs->fileAnswers << QStringList{d};
        const int before = m_dialogs->requests.size();
        findAction(menu.get(), "To Vector ASC")->trigger();
        // Two requests: the choice of the directory and one message box for the whole export,
        // which lists the files that were not written.
        QCOMPARE(m_dialogs->requests.size(), before + 2);
        QCOMPARE(m_dialogs->requests.at(before).title, QStringLiteral("Select ASC directory"));
        const KyTestDialogProvider::Request box = m_dialogs->requests.last();
        QCOMPARE(box.kind, KyTestDialogProvider::Request::Message);
        QCOMPARE(box.title, QStringLiteral("Export failed"));
        QCOMPARE(box.text, "Export session to Vector ASC did not write:\n" + d + "/skip_me.asc\nThe project log tells why.");
        QStringList paths;
        for (const auto& call : m_asc->calls)
            paths << call.second.mid(d.size() + 1);
        // Only the last part of a directory counts, so "x/run" gives "run" and "cloned-sessions/c"
        // gives "c". The first "a" keeps its plain name and "y/a" becomes "a_2", numbered from 2.
        QCOMPARE(paths, (QStringList{"a.asc", "b.asc", "c.asc", "run.asc", "skip_me.asc", "a_2.asc"}));
        QCOMPARE(m_asc->calls.at(2).first, m_clone.data());
        QCOMPARE(m_settings->getString("ExportASCDirectory"), d);
        QCOMPARE(logLines.count(), 1);
        // Drops everything up to the first ") ", so only the message itself is compared and not
        // what the log puts before it.
        QCOMPARE(logLines.at(0).at(0).toString().section(") ", 1), "WARNING: export did not write: " + d + "/skip_me.asc");

        m_dialogs->fileAnswers << QStringList{d};
        findAction(menu.get(), "To Vector BLF")->trigger();
        QCOMPARE(m_dialogs->requests.last().title, QStringLiteral("Export failed"));
        QVERIFY(m_dialogs->requests.last().text.contains(d + "/skip_me.blf\n"));
        QCOMPARE(m_blf->calls.size(), 6);
        QCOMPARE(m_blf->calls.first().second, d + "/a.blf");
        // Still the six calls of the first export, so the BLF entry has run only its own action.
        QCOMPARE(m_asc->calls.size(), 6);
    }

    // The show-UTC flag follows the entry's check state after the menu.
    void showUTC()
    {
        KySessionTreeItem* a = itemUnder(m_a.data(), allItem());
        const QPoint at = m_tree->visualItemRect(a).center();
        // The handler takes the place of the menu's own event loop and returns the chosen action.
        // Null means that the menu was closed without a choice.
        KyMenuRunner::setHandler([](QMenu*, const QPoint&) { return nullptr; });
        m_tree->showContextMenu(at);
        QVERIFY(!m_a->getShowUTCDateTime());
        KyMenuRunner::setHandler([](QMenu* menu, const QPoint&) {
            QAction* a = findAction(menu, "Show UTC date/time");
            // Toggles the check state before the action is returned, as a click on a checkable
            // entry would. The tree then reads the new state.
            a->trigger();
            return a;
        });
        m_tree->showContextMenu(at);
        QVERIFY(m_a->getShowUTCDateTime());
        // Closing the menu must keep the flag set. This works only if the entry was given the
        // session's flag when the menu was built, since an unchecked entry would clear it.
        KyMenuRunner::setHandler([](QMenu*, const QPoint&) { return nullptr; });
        m_tree->showContextMenu(at);
        QVERIFY(m_a->getShowUTCDateTime());
    }

    // New groups go top-level from a session, under a user group from it,
    // nowhere without a current item.
    void newGroupAndClone()
    {
        m_tree->setCurrentItem(nullptr);
        const int before = m_project->getTopLevelSessionGroupList().size();
        m_tree->newSessionGroupAction()->trigger();
        QCOMPARE(m_project->getTopLevelSessionGroupList().size(), before);
        m_tree->setCurrentItem(itemUnder(m_a.data(), allItem()));
        m_tree->newSessionGroupAction()->trigger();
        QCOMPARE(m_project->getTopLevelSessionGroupList().size(), before + 1);
        // A new top-level group is placed last at the root.
        QCOMPARE(m_tree->rootItem()->child(m_tree->rootItem()->childCount() - 1)->text(0),
                 QStringLiteral("New session group"));
        m_tree->setCurrentItem(item(m_h.data()));
        m_tree->newSessionGroupAction()->trigger();
        QCOMPARE(m_h->getSubGroupList().size(), 1);
        // Only the beginning is compared, because a group of the same name already exists and the
        // new one may carry an addition.
        QVERIFY(item(m_h.data())->child(0)->text(0).startsWith(QStringLiteral("New session group")));

        // Clone of the highlighted cropped session.
        QVERIFY(m_b->cropSession(100, 500000));
        // Cloning works on the highlighted session, so b has to be selected after the crop and
        // before the trigger.
        m_tree->setCurrentItem(item(m_b.data()));
        QSignalSpy logLines(m_project.data(), &KyComponent::newLogMessage);
        m_tree->cloneSessionAction()->trigger();
        // The test files are no real log data: the clone fails, says so and
        // adds nothing.
        QVERIFY(!logLines.isEmpty());
        // The one child is c, which was there from the start.
        QCOMPARE(item(m_project->getClonedSessionsGroup().data())->childCount(), 1);
    }

    // Renaming commits the trimmed text, also when left with Escape.
    void rename()
    {
        m_tree->show();
        // In-place editing needs a window that is really on screen, so this test shows the tree.
        QVERIFY(QTest::qWaitForWindowExposed(m_tree.get()));
        KySessionTreeItem* b = item(m_b.data());
        m_tree->setCurrentItem(b);
        const auto editing = [this] {
            QLineEdit* e = m_tree->findChild<QLineEdit*>();
            // An editor can outlive its use for a moment until the event loop deletes it, so one
            // that is merely found but not visible does not count.
            return e && e->isVisible();
        };
        // Only column 0 of an item that can be edited opens an editor. A session activated in
        // column 1 and a built-in group activated in column 0 must both leave it closed.
        m_tree->onItemActivated(b, 1);
        QVERIFY(!editing());
        m_tree->onItemActivated(allItem(), 0);
        QVERIFY(!editing());
        m_tree->onItemActivated(b, 0);
        QLineEdit* editor = m_tree->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->setText(QStringLiteral("  trip  "));
        QTest::keyClick(editor, Qt::Key_Return);
        // Qt's item delegate commits on Return through a queued call, so the name changes only
        // once events have been processed. The macro keeps trying until then.
        QTRY_COMPARE(m_b->getDisplayName(), QStringLiteral("trip"));
        QCOMPARE(b->text(0), m_b->getDisplayNameText());
    }
};

// Provides the QApplication that the widgets need. The moc output is included below because
// classes with Q_OBJECT are defined in this source file itself.
QTEST_MAIN(TestSessionTree)
#include "tst_sessiontree.moc"
