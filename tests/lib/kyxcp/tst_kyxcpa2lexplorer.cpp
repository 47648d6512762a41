// The A2L explorer dialog: its form, and the filter edit and selected-only
// switch driving the tree.
#include <QtTest/QtTest>

#include "a2ltestreader.h"
#include "kyxcpa2lexplorer.h"
#include "kyxcpa2ltreemodel.h"
#include "kyxcpa2ltreewidget.h"
#include "kyxcptestselection.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

// Runs one dialog through its widgets and reads the effect back from the tree's model, so the
// wiring between form, filter and selection is tested without ever showing the window.
class TestKyXCPA2LExplorer : public QObject
{
    Q_OBJECT

private slots:
    void filterAndSwitch()
    {
        A2lTestReader reader;
        QCOMPARE(reader.readText(A2lTestReader::inModule(
                     "/begin MEASUREMENT EngineRpm \"\" UWORD NO_COMPU_METHOD 1 0 0 8000 /end MEASUREMENT\n"
                     "/begin MEASUREMENT Speed \"\" UWORD NO_COMPU_METHOD 1 0 0 300 /end MEASUREMENT\n")),
                 0);
        KyXCPTestSelection selection(&reader.parser);
        // Speed is selected before the dialog is built, and EngineRpm stays unselected, so the two
        // filters below each leave a different row.
        selection.addMeasurment(reader.parser.findMeasurement("Speed"), 0, 0, quint64(-1));
        KyXCPA2LExplorer dialog(&selection, nullptr);
        // The form's widgets by their object names.
        struct {
            QLineEdit* searchFilterEdit;
            QCheckBox* showSelectedItemsOnlyCheckBox;
            QDialogButtonBox* buttonBox;
            QStackedWidget* a2lObjectArea;
            KyXCPA2LTreeWidget* a2lTreeWidget;
        } form{dialog.findChild<QLineEdit*>("searchFilterEdit"),
               dialog.findChild<QCheckBox*>("showSelectedItemsOnlyCheckBox"),
               dialog.findChild<QDialogButtonBox*>("buttonBox"), dialog.findChild<QStackedWidget*>("a2lObjectArea"),
               dialog.findChild<KyXCPA2LTreeWidget*>("a2lTreeWidget")};
        const auto* ui = &form;
        // A failed QVERIFY returns from the test at once, which keeps the lines below from using a
        // null pointer when a widget's object name has changed.
        QVERIFY(ui->searchFilterEdit && ui->showSelectedItemsOnlyCheckBox && ui->buttonBox && ui->a2lTreeWidget);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("A2L Explorer"));
        QCOMPARE(dialog.objectName(), QStringLiteral("A2lExplorerDialog"));
        QCOMPARE(ui->searchFilterEdit->placeholderText(), QStringLiteral("Search filter <Ctrl+F>"));
        QCOMPARE(ui->buttonBox->standardButtons(), QDialogButtonBox::StandardButtons(QDialogButtonBox::Close));
        QVERIFY(ui->a2lObjectArea);

        KyXCPA2lTreeModel* model = ui->a2lTreeWidget->treeModel();
        const QModelIndex measurements = model->measurementsIndex();
        QCOMPARE(model->rowCount(measurements), 2);
        // The text arrives key by key and is compared with no wait, so the edit has to pass it to
        // the model synchronously.
        QTest::keyClicks(ui->searchFilterEdit, QStringLiteral("rpm"));
        QCOMPARE(model->searchFilter(), QStringLiteral("rpm"));
        QCOMPARE(model->rowCount(measurements), 1);
        ui->searchFilterEdit->clear();
        // The text has to be cleared first: Speed does not contain "rpm", so both filters together
        // would leave no row.
        ui->showSelectedItemsOnlyCheckBox->setChecked(true);
        QCOMPARE(model->rowCount(measurements), 1);
        // The count is 1 under either filter; only the name shows that the row changed from
        // EngineRpm to Speed.
        QCOMPARE(model->index(0, 0, measurements).data().toString(), QStringLiteral("Speed"));

        // Close rejects the dialog.
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        ui->buttonBox->button(QDialogButtonBox::Close)->click();
        QCOMPARE(rejected.count(), 1);
    }
};

// Supplies main() with the application object that widgets need. The moc include follows because
// the Q_OBJECT class is defined in this source.
QTEST_MAIN(TestKyXCPA2LExplorer)
#include "tst_kyxcpa2lexplorer.moc"
