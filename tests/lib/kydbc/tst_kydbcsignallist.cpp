// The database chooser (KyCANDBCSetupWidget) and the signal list dialog
// (KyDBCSignalListDialog with its rows and filter interface), including the
// pick mode behind the components' pickSignalName and the rows of every
// sample DBC file.

#include "kycandbcsetupwidget.h"
#include "kycanstatisticsmessage.h"
#include "kydbccomponentfactory.h"
#include "kydbcfilterinterface.h"
#include "kydbcparsertesthelpers.h"
#include "kydbcsignallistdialog.h"
#include "kydbcsignallistitem.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"
#include "kytestpaths.h"
#include "kytestproject.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

namespace {

// Six signals in four messages, each there for a test: Engine and Body have periods of 100 and 20,
// Abc and abc have none and differ only in case, and Abc lists z before a so that sorting shows.
// Rpm has no unit and no comment. A signal added here changes the row count expected in
// rowColumnsAndToolTips().
const char* const ListDBC = R"(VERSION ""

BU_: ECU1 ECU2

BO_ 256 Engine: 8 ECU1
 SG_ Speed : 0|8@1+ (1,0) [0|255] "km/h" ECU2
 SG_ Rpm : 8|16@1+ (0.5,0) [0|32767] "" ECU2

BO_ 512 Body: 8 ECU2
 SG_ Door : 0|1@1+ (1,0) [0|1] "" ECU1

BO_ 768 Abc: 8 ECU1
 SG_ z : 0|8@1+ (1,0) [0|255] "" ECU2
 SG_ a : 8|8@1+ (1,0) [0|255] "" ECU2

BO_ 769 abc: 8 ECU1
 SG_ a : 0|8@1+ (1,0) [0|255] "" ECU2

CM_ BO_ 256 "123456789012345678901234567890123456789012345678901234567890123456789012345678901";
CM_ SG_ 256 Speed "Vehicle speed";

BA_DEF_ BO_ "GenMsgCycleTime" INT 0 65535;
BA_ "GenMsgCycleTime" BO_ 256 100;
BA_ "GenMsgCycleTime" BO_ 512 20;
)";

// Every call of the filter interface, in order; a fixed answer to the
// blocked question.
class RecordingFilter : public KyDBCFilterInterface
{
public:
    // The same answer goes to every row. A test may change it while a dialog is open to see
    // whether the dialog asks again.
    bool blockedAnswer = false;
    QStringList asked;
    QStringList changed; // "<id in hex> <signal> <0|1>"

    bool isSignalBlocked(quint32 frameId, const KyDBCSignal* signal) override
    {
        // A null signal is recorded with an empty name. Ids are in hexadecimal without a prefix,
        // so frame 256 with Speed becomes "100 Speed".
        asked << QStringLiteral("%1 %2").arg(frameId, 0, 16).arg(signal ? signal->getName() : QString());
        return blockedAnswer;
    }
    void setSignalBlocked(quint32 frameId, KyDBCSignal* signal, bool blocked) override
    {
        // Blocking Speed of frame 256 is recorded as "100 Speed 1", unblocking it as "100 Speed
        // 0".
        changed << QStringLiteral("%1 %2 %3").arg(frameId, 0, 16).arg(signal->getName()).arg(int(blocked));
    }
};

QTreeWidget* treeOf(QWidget* dialog)
{
    // Finds the tree by its object name and returns null if that name changes; the callers use the
    // result without a check.
    return dialog->findChild<QTreeWidget*>(QStringLiteral("dbcSignalTreeWidget"));
}

KyDBCSignalListItem* rowAt(QTreeWidget* tree, int index)
{
    // The cast is unchecked, so each top-level item must be a KyDBCSignalListItem. An index out of
    // range gives null.
    return static_cast<KyDBCSignalListItem*>(tree->topLevelItem(index));
}

// Returns the first row in the current sort order whose combined name, such as "Engine.Speed",
// matches exactly including case, or null if there is none.
KyDBCSignalListItem* rowNamed(QTreeWidget* tree, const QString& combinedName)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (rowAt(tree, i)->getCombinedName() == combinedName)
            return rowAt(tree, i);
    }
    return nullptr;
}

// Lists the names in the current sort order. Hidden rows would be included as well, since they
// still count as top-level items.
QStringList rowNames(QTreeWidget* tree)
{
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        names << rowAt(tree, i)->getCombinedName();
    return names;
}

} // namespace

// init() and cleanup() run around each test function and each data row, so every test starts with
// a new directory, a new Car.dbc and a project without databases.
class TestKyDBCSignalList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void statisticsSignalsAreOneRowEachBlockedUnderSixIds();
    void rowColumnsAndToolTips();
    void quickFilterAndItsValidator_data();
    void quickFilterAndItsValidator();
    void sortsPeriodsAsNumbersAndCaseTiesStrictly();
    void pickModeReturnsTheActivatedRow();
    void contextMenuAsksTheOwnerForTheSelection();
    void setupWidgetChoosesTypedOrListedDatabase();
    void setupWidgetBrowse();
    void sampleFileRows_data();
    void sampleFileRows();

private:
    // Rows of a database that holds only the built-in messages.
    static int builtInRowCount();

    QTemporaryDir* m_dir = nullptr;
    QString m_dbcPath;
    KyReference<KyTestProject> m_project;
};

void TestKyDBCSignalList::init()
{
    // The subdirectory is created before the project that is given its path, and Car.dbc lies
    // beside it, not inside it.
    m_dir = new QTemporaryDir;
    QDir(m_dir->path()).mkpath(QStringLiteral("project"));
    m_dbcPath = m_dir->filePath(QStringLiteral("Car.dbc"));
    QFile file(m_dbcPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ListDBC);
    // Closing writes out the buffered text; the tests open the same path through other objects
    // while this QFile is out of use.
    file.close();
    m_project = new KyTestProject(QStringLiteral("P"), m_dir->filePath(QStringLiteral("project")));
}

void TestKyDBCSignalList::cleanup()
{
    // The project is released before the directory that holds its path is deleted.
    m_project.reset();
    delete m_dir;
    m_dir = nullptr;
}

// Counts the rows by filling a real dialog from an empty database. Tests add their own signals to
// this number, so they keep working when the set of built-in messages changes.
int TestKyDBCSignalList::builtInRowCount()
{
    KyReference<KyCANDBC> empty(new KyCANDBC);
    KyDBCSignalListDialog dialog(empty.data(), nullptr, nullptr);
    return treeOf(&dialog)->topLevelItemCount();
}

void TestKyDBCSignalList::statisticsSignalsAreOneRowEachBlockedUnderSixIds()
{
    KyReference<KyCANDBC> dbc(new KyCANDBC);
    RecordingFilter filter;
    filter.blockedAnswer = true;
    {
        // Without a filter the "Blocked" column is hidden.
        KyDBCSignalListDialog plain(dbc.data(), nullptr, nullptr);
        QVERIFY(treeOf(&plain)->isColumnHidden(KyDBCSignalListItem::BlockedColumn));
        // Setting the interface on an existing dialog must show the column, just as passing it to
        // the constructor does further down.
        plain.setDBCFilterInterface(&filter);
        QVERIFY(!treeOf(&plain)->isColumnHidden(KyDBCSignalListItem::BlockedColumn));
    }
    // Drops the questions asked on behalf of the first dialog, so that the count below covers only
    // the filling of the second.
    filter.asked.clear();
    KyDBCSignalListDialog dialog(dbc.data(), nullptr, &filter);
    QTreeWidget* tree = treeOf(&dialog);
    QVERIFY(!tree->isColumnHidden(KyDBCSignalListItem::BlockedColumn));

    QStringList statistics = rowNames(tree).filter(QRegularExpression(QStringLiteral("^Statistics\\.")));
    // removeDuplicates() returns how many entries it removed, so 0 proves that the six names
    // differ. Signals of the same name in several statistics messages must have been merged into
    // one row.
    QCOMPARE(statistics.size(), 6);
    QCOMPARE(statistics.removeDuplicates(), 0);
    KyDBCSignalListItem* load = rowNamed(tree, QStringLiteral("Statistics.Load"));
    QVERIFY(load);
    // The row stands for the Load signal of six messages and keeps all their ids, yet it asks the
    // filter only once, as the count of questions below shows.
    QCOMPARE(load->getMessageIds().size(), 6);
    QCOMPARE(load->checkState(KyDBCSignalListItem::BlockedColumn), Qt::Checked);
    // Filling asks once per row and never changes the view's table.
    QCOMPARE(filter.asked.size(), tree->topLevelItemCount());
    QVERIFY(filter.changed.isEmpty());

    // Changing the check box of the merged row must reach the filter once for each of its ids.
    load->setCheckState(KyDBCSignalListItem::BlockedColumn, Qt::Unchecked);
    QStringList expected;
    // The ids from BusLoadId to OverrunCountId have to be consecutive and ascending, because the
    // calls are compared in order, each as "<id> Load 0".
    for (quint32 id = KyCANStatisticsMessage::BusLoadId; id <= KyCANStatisticsMessage::OverrunCountId; ++id)
        expected << QStringLiteral("%1 Load 0").arg(id, 0, 16);
    QCOMPARE(filter.changed, expected);
    // Setting the state the row already has calls nothing.
    load->setCheckState(KyDBCSignalListItem::BlockedColumn, Qt::Unchecked);
    QCOMPARE(filter.changed.size(), 6);
}

void TestKyDBCSignalList::rowColumnsAndToolTips()
{
    const KyParsedDBC parsed = kyParseDBC(ListDBC);
    KyDBCSignalListDialog dialog(parsed.dbc(), nullptr, nullptr);
    QVERIFY(dialog.windowTitle().endsWith(QStringLiteral(" - Signal list")));
    QTreeWidget* tree = treeOf(&dialog);
    QCOMPARE(tree->headerItem()->text(KyDBCSignalListItem::PeriodColumn), QStringLiteral("Period(ms)"));
    // ListDBC adds six rows, one for each of its signals.
    QCOMPARE(tree->topLevelItemCount(), builtInRowCount() + 6);

    KyDBCSignalListItem* speed = rowNamed(tree, QStringLiteral("Engine.Speed"));
    QVERIFY(speed);
    // The columns are frame, signal, sender, period and unit. ECU1 is the sender of the message,
    // not the receiver ECU2 named on the signal's line, and 100 comes from the GenMsgCycleTime
    // attribute.
    const QStringList texts{speed->text(0), speed->text(1), speed->text(2), speed->text(3), speed->text(4)};
    QCOMPARE(texts, (QStringList{"Engine", "Speed", "ECU1", "100", "km/h"}));
    // An 81-character comment shows as its first 80 characters and "...".
    QCOMPARE(speed->toolTip(KyDBCSignalListItem::FrameColumn),
             QStringLiteral("12345678901234567890123456789012345678901234567890123456789012345678901234567890..."));
    QCOMPARE(speed->toolTip(KyDBCSignalListItem::SignalColumn), QStringLiteral("Vehicle speed"));
    // Rpm has no comment in ListDBC, so its tool tip must be empty and not fall back to some other
    // text.
    QVERIFY(rowNamed(tree, QStringLiteral("Engine.Rpm"))->toolTip(KyDBCSignalListItem::SignalColumn).isEmpty());
}

void TestKyDBCSignalList::quickFilterAndItsValidator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("rows"); // checked when accepted

    QTest::newRow("lower case finds Load") << "load" << true << QStringList{"Statistics.Load"};
    // The filter text is matched against the combined name without regard to case: "engine.s" is
    // part of "Engine.Speed" but not of "Engine.Rpm".
    QTest::newRow("frame and dot") << "engine.s" << true << QStringList{"Engine.Speed"};
    // An accepted text may match nothing, which must leave an empty list.
    QTest::newRow("underscore first") << "_x" << true << QStringList();
    QTest::newRow("digit first") << "1abc" << false << QStringList();
    QTest::newRow("dot first") << ".Speed" << false << QStringList();
}

void TestKyDBCSignalList::quickFilterAndItsValidator()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QStringList, rows);

    const KyParsedDBC parsed = kyParseDBC(ListDBC);
    KyDBCSignalListDialog dialog(parsed.dbc(), nullptr, nullptr);
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("quickFilterEdit"));
    QVERIFY(edit && edit->validator());
    // validate() takes both arguments by reference and may change them, so it works on copies.
    QString input = text;
    int position = 0;
    // Only Acceptable counts as accepted; an Intermediate result is treated like a rejection.
    QCOMPARE(edit->validator()->validate(input, position) == QValidator::Acceptable, accepted);
    // setText() is not held back by a validator, so setting a rejected text would say nothing
    // about what a user can type.
    if (!accepted)
        return;
    edit->setText(text);
    // rowNames() would also list hidden rows, so this comparison requires that rows which do not
    // match are taken out of the tree.
    QCOMPARE(rowNames(treeOf(&dialog)), rows);
}

void TestKyDBCSignalList::sortsPeriodsAsNumbersAndCaseTiesStrictly()
{
    const KyParsedDBC parsed = kyParseDBC(ListDBC);
    KyDBCSignalListDialog dialog(parsed.dbc(), nullptr, nullptr);
    QTreeWidget* tree = treeOf(&dialog);

    // Frame order: "Abc" before "abc" (a tie of letters broken by case),
    // each frame's rows by signal.
    QStringList byFrame = rowNames(tree).filter(QRegularExpression(QStringLiteral("^(Abc|abc)\\.")));
    // If case were ignored altogether, the two frames would mix as Abc.a, abc.a, Abc.z. The file
    // lists z before a, so the order within Abc comes from sorting.
    QCOMPARE(byFrame, (QStringList{"Abc.a", "Abc.z", "abc.a"}));
    // The order is a strict weak order over all rows: irreflexive,
    // asymmetric, and "neither is less" is transitive.
    const int n = tree->topLevelItemCount();
    // Sorting needs such an order; with an inconsistent comparison its result is unreliable. The
    // third loop runs only for pairs where neither is less, which keeps the cost well below n * n
    // * n when ties are rare.
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem& a = *tree->topLevelItem(i);
        QVERIFY(!(a < a));
        for (int j = 0; j < n; ++j) {
            QTreeWidgetItem& b = *tree->topLevelItem(j);
            QVERIFY2(!(a < b && b < a), qPrintable(rowAt(tree, i)->getCombinedName()));
            if (a < b || b < a)
                continue;
            for (int k = 0; k < n; ++k) {
                QTreeWidgetItem& c = *tree->topLevelItem(k);
                if (!(b < c) && !(c < b))
                    QVERIFY2(!(a < c) && !(c < a),
                             qPrintable(QStringLiteral("%1 ~ %2 ~ %3")
                                            .arg(rowAt(tree, i)->getCombinedName(), rowAt(tree, j)->getCombinedName(),
                                                 rowAt(tree, k)->getCombinedName())));
            }
        }
    }

    // Compared as text, "100" would come before "20". Body.Door with 20 ahead of the Engine rows
    // with 100 therefore shows a numeric comparison, and the two Engine rows, equal in period, are
    // ordered by signal name.
    tree->sortByColumn(KyDBCSignalListItem::PeriodColumn, Qt::AscendingOrder);
    const QStringList names = rowNames(tree);
    QVERIFY(names.indexOf(QStringLiteral("Body.Door")) < names.indexOf(QStringLiteral("Engine.Rpm")));
    QVERIFY(names.indexOf(QStringLiteral("Engine.Rpm")) < names.indexOf(QStringLiteral("Engine.Speed")));
    // Rows without a period (0) come first.
    QCOMPARE(rowAt(tree, 0)->text(KyDBCSignalListItem::PeriodColumn), QString());
}

// Runs the dialog through the component as a user would: a click selects a row and enables OK, and
// a double click accepts it.
void TestKyDBCSignalList::pickModeReturnsTheActivatedRow()
{
    KyReference<KyDBCComponent> component(
        KyDBCComponentFactory::instance()->createFromFile(m_project.data(), m_dbcPath, QString()));
    QVERIFY(component);

    // The runner answers the dialogs that pickSignalName() opens, so the lambda runs inside that
    // call and not at the point where it is added.
    KyTestDialogRunner runner;
    // The states seen inside the lambda are kept in flags and verified later, because a failing
    // QVERIFY returns without a value and the lambda has to return the dialog's result.
    bool okDisabledFirst = false;
    bool okEnabledAfter = false;
    runner.answers << [&](QDialog* dialog) {
        QTreeWidget* tree = treeOf(dialog);
        QPushButton* ok = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
        okDisabledFirst = ok && !ok->isEnabled() && tree->selectionMode() == QAbstractItemView::SingleSelection;
        // The dialog must be shown and the row scrolled into view before its rectangle is taken;
        // otherwise the clicks could miss the row.
        dialog->show();
        KyDBCSignalListItem* row = rowNamed(tree, QStringLiteral("Engine.Rpm"));
        tree->scrollToItem(row);
        const QPoint centre = tree->visualItemRect(row).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        okEnabledAfter = ok->isEnabled();
        // The double click is expected to close the dialog by itself, so the result returned is
        // the one the dialog set.
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        return dialog->result();
    };
    QCOMPARE(component->pickSignalName(nullptr), QStringLiteral("Engine.Rpm"));
    QVERIFY(okDisabledFirst);
    QVERIFY(okEnabledAfter);

    // Cancelled (the runner rejects without answers): no name.
    QCOMPARE(component->pickSignalName(nullptr), QString());
    // Both calls must have opened the dialog, including the one that was cancelled.
    QCOMPARE(runner.objectNames, (QStringList{"DBCSignalListDialog", "DBCSignalListDialog"}));
}

void TestKyDBCSignalList::contextMenuAsksTheOwnerForTheSelection()
{
    const KyParsedDBC parsed = kyParseDBC(ListDBC);
    RecordingFilter filter;
    KyDBCSignalListDialog dialog(parsed.dbc(), nullptr, &filter);
    dialog.show();
    QTreeWidget* tree = treeOf(&dialog);
    QSignalSpy spy(&dialog, &KyDBCSignalListDialog::showContextMenuFor);
    // The owner's menu blocks the signal; the list shows it afterwards.
    connect(&dialog, &KyDBCSignalListDialog::showContextMenuFor, this, [&filter] { filter.blockedAnswer = true; });

    rowNamed(tree, QStringLiteral("Engine.Speed"))->setSelected(true);
    rowNamed(tree, QStringLiteral("Body.Door"))->setSelected(true);
    KyDBCSignalListItem* speed = rowNamed(tree, QStringLiteral("Engine.Speed"));
    tree->scrollToItem(speed);
    const QPoint point = tree->visualItemRect(speed).center();
    // The point is in viewport coordinates, while the emitted signal carries global ones, ready
    // for opening a menu.
    dialog.showContextMenu(point);
    QCOMPARE(spy.size(), 1);
    QStringList names = spy.at(0).at(1).toStringList();
    // The order of the selected names is not part of the test, so they are sorted before the
    // comparison.
    names.sort();
    QCOMPARE(names, (QStringList{"Body.Door", "Engine.Speed"}));
    QCOMPARE(spy.at(0).at(0).toPoint(), tree->viewport()->mapToGlobal(point));
    // The row is looked up again instead of using the earlier pointer, so the check also holds if
    // the list rebuilds its rows after the menu.
    QCOMPARE(rowNamed(tree, QStringLiteral("Engine.Speed"))->checkState(KyDBCSignalListItem::BlockedColumn),
             Qt::Checked);

    // Nowhere near a row: nothing.
    dialog.showContextMenu(QPoint(5, tree->viewport()->height() + 500));
    QCOMPARE(spy.size(), 1);
}

void TestKyDBCSignalList::setupWidgetChoosesTypedOrListedDatabase()
{
    {
        KyCANDBCSetupWidget fresh(m_project.data());
        auto* combo = fresh.findChild<QComboBox*>(QStringLiteral("dbcSelect"));
        QCOMPARE(fresh.objectName(), QStringLiteral("SelectCanDatabse"));
        // A project without databases leaves a single entry, the one for choosing none, and it is
        // the current one.
        QCOMPARE(combo->count(), 1);
        QCOMPARE(combo->currentText(), QStringLiteral("<without database>"));
        QVERIFY(!fresh.getDBCComponent());
        // A typed path of no file: still none, nothing added.
        combo->setEditText(m_dir->filePath(QStringLiteral("missing.dbc")));
        QVERIFY(!fresh.getDBCComponent());
        QVERIFY(m_project->getNetworkDBCList().isEmpty());
    }

    KyCANDBCSetupWidget typed(m_project.data());
    auto* combo = typed.findChild<QComboBox*>(QStringLiteral("dbcSelect"));
    combo->setEditText(m_dbcPath);
    // This call does more than read: for a typed path of an existing file it creates the component
    // and adds it to the project.
    const KyReference<KyDBCComponent> created = typed.getDBCComponent();
    QVERIFY(created);
    QCOMPARE(created->getFilePath(), m_dbcPath);
    QCOMPARE(m_project->getNetworkDBCList().size(), 1);
    // A second call must find the component by its path and return it; otherwise every call would
    // add another database.
    QCOMPARE(typed.getDBCComponent().data(), created.data());
    QCOMPARE(m_project->getNetworkDBCList().size(), 1);

    // A new widget lists it with its path; choosing the item returns it.
    KyCANDBCSetupWidget listed(m_project.data());
    combo = listed.findChild<QComboBox*>(QStringLiteral("dbcSelect"));
    QCOMPARE(combo->count(), 2);
    // Index 0 is the entry without a database, so the first database is at index 1 with its path
    // as item data.
    QCOMPARE(combo->itemData(1).toString(), m_dbcPath);
    QVERIFY(!listed.getDBCComponent());
    combo->setCurrentIndex(1);
    QCOMPARE(listed.getDBCComponent().data(), created.data());
}

void TestKyDBCSignalList::setupWidgetBrowse()
{
    KyReference<KyDBCComponent> component(
        KyDBCComponentFactory::instance()->createFromFile(m_project.data(), m_dbcPath, QString()));
    // Added before the widget is built, so that the widget lists it at index 1.
    m_project->addDBC(component.data());
    const QString other = m_dir->filePath(QStringLiteral("Other.dbc"));
    // The copy has the same content under another path, so the test can tell whether databases are
    // told apart by their path.
    QVERIFY(QFile::copy(m_dbcPath, other));

    KyTestDialogProvider dialogs;
    // One answer for each click, in order: the listed file, another file, and an empty list for a
    // cancelled dialog.
    dialogs.fileAnswers << QStringList{m_dbcPath} << QStringList{other} << QStringList();
    KyCANDBCSetupWidget widget(m_project.data());
    auto* combo = widget.findChild<QComboBox*>(QStringLiteral("dbcSelect"));
    auto* browse = widget.findChild<QPushButton*>(QStringLiteral("browseDbcFileButton"));

    browse->click(); // a listed file: its item
    QCOMPARE(combo->currentIndex(), 1);
    QCOMPARE(widget.getDBCComponent().data(), component.data());
    browse->click(); // another file: its path in the edit text
    QCOMPARE(combo->currentText(), other);
    browse->click(); // cancelled: unchanged
    QCOMPARE(combo->currentText(), other);
    // The cancelled dialog counts as a request too, so each click must have asked exactly once.
    QCOMPARE(dialogs.requests.size(), 3);
    // Browsing only sets the edit text. The component for Other.dbc is created by this call and
    // must be a new one.
    const KyReference<KyDBCComponent> added = widget.getDBCComponent();
    QVERIFY(added && added.data() != component.data());
    QCOMPARE(added->getFilePath(), other);
}

// Makes one row per entry under "files" in the fixture, with the number of signals recorded there
// for that file. The expected counts thus come from the fixture and not from the reader under
// test.
void TestKyDBCSignalList::sampleFileRows_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("signalCount");

    QFile fixture(kyTestSourceDir() + QStringLiteral("/lib/kydbc/fixtures/dbc-independent-reading.json"));
    if (!fixture.open(QIODevice::ReadOnly)) {
        // A count of -1 cannot come from counting signals; it makes sampleFileRows() fail and name
        // the fixture path.
        QTest::newRow("missing fixture") << fixture.fileName() << -1;
        return;
    }
    const QJsonObject files =
        QJsonDocument::fromJson(fixture.readAll()).object().value(QStringLiteral("files")).toObject();
    const QDir dir(kyTestDataDir() + QStringLiteral("/dbc/opendbc"));
    for (auto it = files.begin(); it != files.end(); ++it)
        QTest::newRow(qPrintable(it.key())) << dir.filePath(it.key())
                                            << it.value().toObject().value(QStringLiteral("signals")).toInt();
}

void TestKyDBCSignalList::sampleFileRows()
{
    QFETCH(QString, path);
    QFETCH(int, signalCount);

    QFile file(path);
    // The count is tested first, so for a missing fixture no attempt is made to open its path.
    QVERIFY2(signalCount >= 0 && file.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("missing fixture: ") + path));
    const KyParsedDBC parsed = kyParseDBC(file.readAll());
    KyDBCSignalListDialog dialog(parsed.dbc(), nullptr, nullptr);
    QTreeWidget* tree = treeOf(&dialog);
    // Each signal of the file must have a row of its own, on top of the built-in rows. Merged or
    // dropped signals would make the sum too small.
    QCOMPARE(tree->topLevelItemCount(), signalCount + builtInRowCount());
    // Sorted by frame, case-insensitively first.
    for (int i = 1; i < tree->topLevelItemCount(); ++i)
        QVERIFY(QString::compare(tree->topLevelItem(i - 1)->text(0), tree->topLevelItem(i)->text(0), Qt::CaseInsensitive)
                <= 0);
}

// The dialogs and widgets need a QApplication, which this macro creates when Qt Widgets is in use.
// The moc output is included after it because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestKyDBCSignalList)
#include "tst_kydbcsignallist.moc"
