/*
 * Operates the two dialogs of the script trigger the way a user would and checks what reaches the
 * trigger. The tests make triggers through the factory on sources of a new project, then open a
 * dialog directly or let the trigger open it while KyTestDialogRunner answers. The edit dialog
 * shows one part of the script at a time, so its tests turn on when the text is stored. The
 * configuration dialog has a row for each source and a column for each parameter name, and edits
 * in the table must match the trigger's parameter list.
 */
#include <QtTest/QtTest>

#include "kycombobox.h"
#include "kyexttriggerconfdialog.h"
#include "kyjseditwidget.h"
#include "kyproject.h"
#include "kyreference.h"
#include "kyscripttrigger.h"
#include "kyscripttriggereditdialog.h"
#include "kytestdialogrunner.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"
#include "kytriggerfactory.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

// A packet source whose name and parameter list are chosen by the test. The list, in parentheses
// and separated by commas, is what the configuration dialog splits into its columns.
class ParamSource : public KyTestPacketSource
{
    Q_OBJECT
public:
    ParamSource(KyProject* project, const QString& parameters, const QString& name)
        : KyTestPacketSource(project, KyComponent::InvalidObjectID)
        , m_parameters(parameters)
        , m_name(name)
    {
    }
    QString getScriptParameters() override { return m_parameters; }
    QString getDisplayText() const override { return m_name; }
    const QString getObjectText() override { return m_name; }

protected:
    ~ParamSource() override = default;

private:
    QString m_parameters;
    QString m_name;
};

QStringList rowTexts(QTableWidget* table, int row)
{
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c)
        texts << (table->item(row, c) ? table->item(row, c)->text() : QStringLiteral("<none>"));
    return texts;
}

// Expects a header item in each column, since the texts are read without a null check.
QStringList headers(QTableWidget* table)
{
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c)
        texts << table->horizontalHeaderItem(c)->text();
    return texts;
}

} // namespace

class TestKyTriggerDialogs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void editDialogForm();
    void editDialogStoresOnSwitchAndClose_data();
    void editDialogStoresOnSwitchAndClose();
    void editDialogSectionKeys_data();
    void editDialogSectionKeys();

    void confDialogAddAndColumns();
    void confDialogRenameAndReset();
    void confDialogRemove();
    void confDialogSynchronisationAndValidator();

private:
    KyScriptTrigger* newTrigger(KySource* source, int action);

    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<ParamSource> m_two;  // 2 parameters
    KyReference<ParamSource> m_four; // 4 parameters
    // With 3 parameters it sets the width of the table once m_four has been removed.
    KyReference<ParamSource> m_three;
    // Owns the triggers made by newTrigger, which hands out bare pointers. Clearing the list ends
    // the life of those pointers.
    QList<KyReference<KyTrigger>> m_triggers;
};

void TestKyTriggerDialogs::init()
{
    m_dir = new QTemporaryDir;
    m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    m_two = new ParamSource(m_project.data(), QStringLiteral("(time,value)"), QStringLiteral("Two"));
    m_four = new ParamSource(m_project.data(), QStringLiteral("(time,id,data,flags)"), QStringLiteral("Four"));
    m_three = new ParamSource(m_project.data(), QStringLiteral("(a,b,c)"), QStringLiteral("Three"));
    // The order matters: the combo box of the configuration dialog lists the sources this way, and
    // the tests pick them by index.
    m_project->addDataSource(m_two.data());
    m_project->addDataSource(m_four.data());
    m_project->addDataSource(m_three.data());
}

void TestKyTriggerDialogs::cleanup()
{
    // Triggers go first because they refer to the sources, and the sources go before their
    // project.
    m_triggers.clear();
    m_two.reset();
    m_four.reset();
    m_three.reset();
    m_project.reset();
    delete m_dir;
}

// The returned pointer is borrowed and stays valid until cleanup. Without the entry in m_triggers
// the local reference would be the last one, and the trigger would be gone on return.
KyScriptTrigger* TestKyTriggerDialogs::newTrigger(KySource* source, int action)
{
    KyReference<KyTrigger> t(
        KyTriggerFactory::instance()->create(m_project.data(), source, QStringLiteral("script-trigger")));
    t->setActionID(action);
    m_triggers << t;
    return qobject_cast<KyScriptTrigger*>(t.data());
}

// --- edit dialog --------------------------------------------------------------------

void TestKyTriggerDialogs::editDialogForm()
{
    // Log event has a reset condition, so all three parts of the script are offered.
    KyScriptTrigger* t = newTrigger(m_two.data(), KyProject::LogEvent);
    t->setBody(QStringLiteral("return value > 1;"));
    KyTestDialogRunner runner;
    // Runs while editTrigger() below has the dialog open. An early return of -1 or -2 skips the
    // edit, so the body stays at "> 1" and the last comparison fails.
    runner.answers << [](QDialog* d) {
        auto* combo = d->findChild<KyComboBox*>(QStringLiteral("triggerPartComboBox"));
        auto* editor = d->findChild<KyJSEditWidget*>(QStringLiteral("jsTextEdit"));
        auto* label = d->findChild<QLabel*>(QStringLiteral("triggerParameterInfoLabel"));
        auto* verify = d->findChild<QPushButton*>(QStringLiteral("verifyButton"));
        auto* box = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!combo || !editor || !label || !verify || !box || !d->findChild<QGridLayout*>(QStringLiteral("gridLayout")))
            return -1;
        const QStringList items{combo->itemText(0), combo->itemText(1), combo->itemText(2)};
        if (items != QStringList{"Trigger Initialization", "Trigger body/condition", "Trigger reset condition"}
            || combo->currentIndex() != 1 || label->text() != QLatin1String("(time,value)") || !label->wordWrap()
            || editor->toPlainText() != QLatin1String("return value > 1;") || editor->tabStopDistance() != 40
            || verify->text() != QLatin1String("&Verify") || box->standardButtons() != QDialogButtonBox::Save)
            return -2;
        verify->click(); // bound to nothing
        editor->setPlainText(QStringLiteral("return value > 2;"));
        box->button(QDialogButtonBox::Save)->click();
        return d->result();
    };
    t->editTrigger();
    // The list has exactly one entry, so this also checks that only one dialog was opened.
    QCOMPARE(runner.titles, QStringList{QStringLiteral("Edit trigger")});
    QCOMPARE(runner.objectNames, QStringList{QStringLiteral("TriggerEditDialog")});
    QCOMPARE(t->getBody(), QStringLiteral("return value > 2;"));
}

void TestKyTriggerDialogs::editDialogStoresOnSwitchAndClose_data()
{
    QTest::addColumn<int>("how"); // 0 Save, 1 Escape, 2 window close
    QTest::newRow("save") << 0;
    QTest::newRow("escape") << 1;
    QTest::newRow("close button") << 2;
}

void TestKyTriggerDialogs::editDialogStoresOnSwitchAndClose()
{
    QFETCH(int, how);
    // Start record has no reset condition, which leaves two parts in the combo box: 0 for the
    // initialization and 1 for the body.
    KyScriptTrigger* t = newTrigger(m_two.data(), KyProject::StartRecord);
    t->setInit(QStringLiteral("var a;"));
    t->setBody(QStringLiteral("return false;"));
    {
        // The block destroys the dialog before the final checks, so they see only what the trigger
        // itself has kept.
        KyScriptTriggerEditDialog dialog(t);
        dialog.show();
        auto* combo = dialog.findChild<KyComboBox*>(QStringLiteral("triggerPartComboBox"));
        auto* editor = dialog.findChild<KyJSEditWidget*>(QStringLiteral("jsTextEdit"));
        QCOMPARE(combo->count(), 2);
        QCOMPARE(t->getBody(), QStringLiteral("return false;")); // building stores nothing
        editor->setPlainText(QStringLiteral("return true;"));
        // Switching first stores the text of the part being left and then loads the other one. In
        // the opposite order the body would be overwritten with "var a;".
        combo->setCurrentIndex(0);
        QCOMPARE(t->getBody(), QStringLiteral("return true;"));
        QCOMPARE(editor->toPlainText(), QStringLiteral("var a;"));
        // This part is not left through the combo box, so only closing can store it. Escape and
        // the window's close button must store it just as Save does; none of the three discards
        // the text.
        editor->setPlainText(QStringLiteral("var b;"));
        if (how == 0)
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
        else if (how == 1)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
        QVERIFY(!dialog.isVisible());
    }
    QCOMPARE(t->getBody(), QStringLiteral("return true;"));
    QCOMPARE(t->getInit(), QStringLiteral("var b;"));
    // Opened again, it shows the body.
    KyScriptTriggerEditDialog again(t);
    QCOMPARE(again.findChild<KyJSEditWidget*>()->toPlainText(), QStringLiteral("return true;"));
    // Part numbers match the combo box: 1 is the body, even though the dialog before was closed on
    // part 0.
    QCOMPARE(again.currentPart(), 1);
}

void TestKyTriggerDialogs::editDialogSectionKeys_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("startPart");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("endPart");
    // Two parts: 1 + 1 = 2 is past the end and wraps to 0.
    QTest::newRow("two parts: next from body wraps to init") << int(KyProject::StartRecord) << 1 << true << 0;
    // Three parts: one before 0 wraps to the last, 2.
    QTest::newRow("three parts: previous from init wraps to reset") << int(KyProject::LogEvent) << 0 << false << 2;
    // Three parts: 1 + 1 = 2 still exists, so nothing wraps.
    QTest::newRow("three parts: next from body") << int(KyProject::SetBookmark) << 1 << true << 2;
}

void TestKyTriggerDialogs::editDialogSectionKeys()
{
    QFETCH(int, action);
    QFETCH(int, startPart);
    QFETCH(bool, forward);
    QFETCH(int, endPart);
    KyScriptTrigger* t = newTrigger(m_two.data(), action);
    // Gives the reset part a text of its own, by which the last check can tell that the editor was
    // really reloaded.
    t->setResetCondition(QStringLiteral("return reset;"));
    KyScriptTriggerEditDialog dialog(t);
    auto* combo = dialog.findChild<KyComboBox*>(QStringLiteral("triggerPartComboBox"));
    auto* editor = dialog.findChild<KyJSEditWidget*>(QStringLiteral("jsTextEdit"));
    // The dialog opens on part 1, so this changes something only in the row that starts at 0.
    combo->setCurrentIndex(startPart);
    // The keys go to the editor, where the cursor is while typing, so it must not use them up as
    // text. Qt reports Tab with Shift as Key_Backtab.
    if (forward)
        QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
    else
        QTest::keyClick(editor, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    // The dialog's own part and the combo box are checked separately, since a key press has to
    // move both.
    QCOMPARE(dialog.currentPart(), endPart);
    QCOMPARE(combo->currentIndex(), endPart);
    if (endPart == 2)
        QCOMPARE(editor->toPlainText(), QStringLiteral("return reset;"));
}

// --- configuration dialog ---------------------------------------------------------------

void TestKyTriggerDialogs::confDialogAddAndColumns()
{
    KyScriptTrigger* t = newTrigger(m_two.data(), KyProject::StartRecord);
    // Mode 1 is the extended mode. In it the parameter list starts with "trigger" and can take in
    // several sources.
    t->setTriggerMode(1);
    KyExtTriggerConfDialog dialog(t);
    QCOMPARE(dialog.objectName(), QStringLiteral("ExtTriggerConfDialog"));
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("sourceListTableWidget"));
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("sourceComboBox"));
    auto* add = dialog.findChild<QPushButton*>(QStringLiteral("sourceAddButton"));
    QCOMPARE(combo->count(), 3);
    // The items carry the id of their source, and index 1 is the second source added in init.
    QCOMPARE(combo->itemData(1).value<quint64>(), m_four->getObjectID());
    // The watched source has row 0 from the start, without having been added as an extra one.
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(headers(table), (QStringList{"Source", "P1", "P2"}));
    QCOMPARE(rowTexts(table, 0), (QStringList{"Two", "time", "value"}));
    // Parameter cells also hold the id of their source, so a cell can be traced back without
    // relying on its row.
    QCOMPARE(table->item(0, 1)->data(Qt::UserRole).value<quint64>(), m_two->getObjectID());
    QVERIFY(!(table->item(0, 0)->flags() & Qt::ItemIsEditable));
    QVERIFY(table->item(0, 1)->flags() & Qt::ItemIsEditable);

    // The watched source again: refused, nothing changes.
    combo->setCurrentIndex(0);
    add->click();
    QCOMPARE(table->rowCount(), 1);

    combo->setCurrentIndex(1);
    add->click();
    QCOMPARE(table->rowCount(), 2);
    // The table is as wide as its longest list plus the source column: 4 + 1 = 5. The row for
    // "Two" is filled up with "-".
    QCOMPARE(headers(table), (QStringList{"Source", "P1", "P2", "P3", "P4"}));
    QCOMPARE(rowTexts(table, 0), (QStringList{"Two", "time", "value", "-", "-"}));
    // "time" is already used in row 0, so the new source gets "time1". Its other names are not
    // taken and stay as they are.
    QCOMPARE(rowTexts(table, 1), (QStringList{"Four", "time1", "id", "data", "flags"}));
    // A filler cell has no parameter behind it, so it must not be editable.
    QVERIFY(!(table->item(0, 3)->flags() & Qt::ItemIsEditable));
    add->click(); // already there
    QCOMPARE(table->rowCount(), 2);
    // "trigger" comes first, then the names of both rows in table order. A script sees exactly the
    // names shown in the table.
    QCOMPARE(t->getParameters(), QStringLiteral("(trigger,time,value,time1,id,data,flags)"));
}

void TestKyTriggerDialogs::confDialogRenameAndReset()
{
    KyScriptTrigger* t = newTrigger(m_two.data(), KyProject::StartRecord);
    t->setTriggerMode(1);
    // Added before the dialog exists, so the table must be filled from the trigger and not by its
    // own Add button.
    QVERIFY(t->addExtSource(m_four.data()));
    KyExtTriggerConfDialog dialog(t);
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("sourceListTableWidget"));
    // "value" is taken by the first source: the trigger numbers it.
    table->item(1, 2)->setText(QStringLiteral("value"));
    QCOMPARE(table->item(1, 2)->text(), QStringLiteral("value1"));
    table->item(1, 3)->setText(QStringLiteral("payload"));
    QCOMPARE(table->item(1, 3)->text(), QStringLiteral("payload"));
    // The current name again: nothing changes.
    table->item(0, 1)->setText(QStringLiteral("time"));
    // The list shows both renames: "id" became "value1" and "data" became "payload", while "time1"
    // and "flags" were not touched.
    QCOMPARE(t->getParameters(), QStringLiteral("(trigger,time,value,time1,value1,payload,flags)"));

    // The action works on the row of the current cell, so this has to be set first.
    table->setCurrentCell(1, 2);
    dialog.actions().at(0)->trigger(); // "Reset to defaults"
    // The defaults go through the same check for clashes, so "time" comes back as "time1" and not
    // as the bare name.
    QCOMPARE(rowTexts(table, 1), (QStringList{"Four", "time1", "id", "data", "flags"}));
    QCOMPARE(t->getParameters(), QStringLiteral("(trigger,time,value,time1,id,data,flags)"));
    QCOMPARE(dialog.actions().at(1)->text(), QStringLiteral("Resize to contents"));
    QCOMPARE(dialog.actions().at(2)->text(), QStringLiteral("Delete"));
}

void TestKyTriggerDialogs::confDialogRemove()
{
    KyScriptTrigger* t = newTrigger(m_two.data(), KyProject::StartRecord);
    t->setTriggerMode(1);
    QVERIFY(t->addExtSource(m_four.data()));
    QVERIFY(t->addExtSource(m_three.data()));
    KyExtTriggerConfDialog dialog(t);
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("sourceListTableWidget"));
    auto* remove = dialog.findChild<QPushButton*>(QStringLiteral("removePushButton"));
    QCOMPARE(remove->text(), QStringLiteral("Remove "));
    // No cell is current yet, so there is nothing to remove.
    QVERIFY(!remove->isEnabled());
    // Rows are Two, Four and Three. The longest list has 4 names, which gives 4 + 1 = 5 columns.
    QCOMPARE(table->columnCount(), 5);
    // The only source with four names goes: the table shrinks to three.
    table->setCurrentCell(1, 4);
    QVERIFY(remove->isEnabled());
    remove->click();
    QCOMPARE(table->rowCount(), 2);
    // Three is now the longest with 3 names: 3 + 1 = 4 columns. Row 1 stays current and holds
    // Three, while column 4 moves back to the last one, 3.
    QCOMPARE(table->columnCount(), 4);
    QCOMPARE(table->currentRow(), 1);
    QCOMPARE(table->currentColumn(), 3);
    QVERIFY(!t->hasExtSource(m_four.data()));
    // The watched source goes: the next one takes its place.
    table->setCurrentCell(0, 0);
    dialog.actions().at(2)->trigger(); // "Delete"
    // Only Two and Three were left, so Three moves up and becomes the trigger's own source.
    QCOMPARE(t->getSource().data(), static_cast<KySource*>(m_three.data()));
    table->setCurrentCell(0, 0);
    remove->click();
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(!remove->isEnabled());
    // Removing the last row is allowed and leaves the trigger without a source.
    QVERIFY(!t->getSource());
}

void TestKyTriggerDialogs::confDialogSynchronisationAndValidator()
{
    KyScriptTrigger* t = newTrigger(m_two.data(), KyProject::StartRecord);
    t->setTriggerMode(1);
    KyTestDialogRunner runner;
    bool checkedAtOpen = false;
    // Captures by reference, which holds because the function runs inside
    // openExtConfigurationDialog(), while the local variables still exist.
    runner.answers << [&](QDialog* d) {
        auto* box = d->findChild<QCheckBox*>(QStringLiteral("syncrhonizeDataCheckBox"));
        // Read before the box is changed. A new trigger has synchronisation on, so it must open
        // checked.
        checkedAtOpen = box->isChecked();
        box->setChecked(false);
        // Applied before the dialog closes.
        QDomDocument doc;
        // The setting is read in its saved form, using a scratch document.
        QDomElement e = doc.createElement(QStringLiteral("Trigger"));
        t->save(doc, e);
        if (e.attribute(QStringLiteral("synchronize_trigger_data")) != QLatin1String("0"))
            return -1;

        auto* table = d->findChild<QTableWidget*>(QStringLiteral("sourceListTableWidget"));
        // Asks the table's delegate for an editor directly, to reach its validator without
        // starting an edit. Column 1 is the first one with a parameter name.
        QWidget* editor = table->itemDelegate()->createEditor(table->viewport(), QStyleOptionViewItem(),
                                                              table->model()->index(0, 1));
        auto* edit = qobject_cast<QLineEdit*>(editor);
        // Names have to work as script identifiers: a leading digit is refused, while "_ok9" with
        // a leading underscore and a later digit is fine. validate() takes both arguments by
        // reference, so they need to be variables.
        QString name = QStringLiteral("1abc");
        int pos = 0;
        const bool digitRefused = edit && edit->validator()->validate(name, pos) == QValidator::Invalid;
        name = QStringLiteral("_ok9");
        const bool identifierTaken = edit && edit->validator()->validate(name, pos) == QValidator::Acceptable;
        // The editor came straight from the delegate and not from the view, so it is deleted here.
        delete editor;
        return digitRefused && identifierTaken ? int(QDialog::Rejected) : -2;
    };
    // Connected after the mode was set, so that it records only what happens while the dialog is
    // used.
    QSignalSpy changed(t, &KyComponent::propertyChanged);
    t->openExtConfigurationDialog();
    QVERIFY(checkedAtOpen);
    QCOMPARE(runner.titles, QStringList{QStringLiteral("Configure trigger")});
    QCOMPARE(runner.objectNames, QStringList{QStringLiteral("ExtTriggerConfDialog")});
    QStringList names;
    for (const QList<QVariant>& args : qAsConst(changed))
        names << args.at(0).toString();
    // The whole list is compared, so another announcement or a different order would fail.
    QCOMPARE(names, (QStringList{"parameters", "source"}));
}

QTEST_MAIN(TestKyTriggerDialogs)
#include "tst_kytriggerdialogs.moc"
