// The A2L explorer's measurement and memory segment pages, and the page
// switching of its tree driven by clicks and keys. Runs under Xvfb: the
// characteristic page it switches to holds an OpenGL surface.
#include <QtTest/QtTest>

#include "a2lmemsegment.h"
#include "a2ltestreader.h"
#include "kyxcpa2lexplorer.h"
#include "kyxcpa2ltreemodel.h"
#include "kyxcpa2ltreewidget.h"
#include "kyxcpcharacteristicpagewidget.h"
#include "kyxcpmeasurementpagewidget.h"
#include "kyxcpmemsegmentpagewidget.h"
#include "kyxcptestselection.h"

#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>

namespace {

// The form's rows as "label|value text|word wrap", top to bottom.
QStringList formRows(QWidget* page)
{
    // A page without a form layout yields one telling row, so the caller's comparison fails with
    // readable text instead of dereferencing null.
    auto* form = qobject_cast<QFormLayout*>(page->layout());
    if (!form)
        return {QStringLiteral("no form layout")};
    QStringList rows;
    // Each row needs a QLabel in both the label and the field role, because the items and casts
    // are used unchecked.
    for (int r = 0; r < form->rowCount(); ++r) {
        auto* label = qobject_cast<QLabel*>(form->itemAt(r, QFormLayout::LabelRole)->widget());
        auto* value = qobject_cast<QLabel*>(form->itemAt(r, QFormLayout::FieldRole)->widget());
        // The three texts go in with one arg() call, so a percent sign in a label or value is not
        // taken for a place marker. Without word wrap the row ends in a bare "|", as in
        // "Size:|<size>|".
        rows << QStringLiteral("%1|%2|%3").arg(label->text(), value->text(), value->wordWrap() ? "wrap" : "");
    }
    return rows;
}

} // namespace

class TestKyXCPObjectPages : public QObject
{
    Q_OBJECT

private slots:
    // The forms before any object arrives, and their label alignment.
    void placeholders()
    {
        KyXCPMeasurementPageWidget measurement;
        QCOMPARE(formRows(&measurement), (QStringList{"Name:|<name>|wrap", "Description:|<description>|wrap"}));
        KyXCPMemSegmentPageWidget segment;
        QCOMPARE(formRows(&segment), (QStringList{"Name:|<name>|wrap", "Memory type:|<mem-type>|",
                                                  "Program type:|<prg-type>|", "Attribute:|<attribute>|",
                                                  "Start address:|<start-address>|", "End address:|<end-address>|",
                                                  "Size:|<size>|"}));
        // The comparisons above return from the test unless both pages have a form layout, which
        // is what allows the static_cast here. The casts to QWidget* give the braced list one
        // element type. Top alignment keeps a label level with the first line of a wrapped value.
        for (QWidget* page : {static_cast<QWidget*>(&measurement), static_cast<QWidget*>(&segment)})
            QCOMPARE(static_cast<QFormLayout*>(page->layout())->labelAlignment(), Qt::AlignLeft | Qt::AlignTop);
    }

    void measurementPage_data()
    {
        QTest::addColumn<QByteArray>("a2l");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("name and long identifier")
            << QByteArray("/begin MEASUREMENT EngineRpm \"engine speed\" UWORD NO_COMPU_METHOD 1 0 0 8000"
                          " /end MEASUREMENT")
            << QStringList{"Name:|EngineRpm|wrap", "Description:|engine speed|wrap"};
        // An empty identifier has to replace the "<description>" placeholder, not leave it
        // standing.
        QTest::newRow("without long identifier the description is empty")
            << QByteArray("/begin MEASUREMENT Bare \"\" UWORD NO_COMPU_METHOD 1 0 0 8000 /end MEASUREMENT")
            << QStringList{"Name:|Bare|wrap", "Description:||wrap"};
    }

    void measurementPage()
    {
        QFETCH(QByteArray, a2l);
        QFETCH(QStringList, rows);
        // A new reader and page per row keep one row's texts from showing up in the next.
        A2lTestReader reader;
        QCOMPARE(reader.readText(A2lTestReader::inModule(a2l)), 0);
        KyXCPMeasurementPageWidget page;
        page.setMeasurement(reader.parser.measurements().value(0));
        QCOMPARE(formRows(&page), rows);
    }

    void memSegmentPage_data()
    {
        QTest::addColumn<QByteArray>("block"); // name, long id, program type, memory type, attribute, address, size
        QTest::addColumn<QStringList>("values");
        // The end is start plus size, one past the last byte: 0x40000 + 0x1000 = 0x41000.
        // Addresses appear as eight lower-case hex digits with an "h", the size in decimal. The
        // page puts the memory type before the program type, the reverse of the A2L text.
        QTest::newRow("0x40000 size 0x1000")
            << QByteArray("Cal \"\" CALIBRATION_VARIABLES FLASH INTERN 0x40000 0x1000")
            << QStringList{"Cal", "FLASH", "CALIBRATION_VARIABLES", "INTERN", "00040000h", "00041000h", "4096"};
        // With size 0 nothing is added, so both addresses read 00002000h. The keyword RAM is
        // displayed as "xRAM".
        QTest::newRow("size 0: end equals start")
            << QByteArray("Empty \"\" VARIABLES RAM EXTERN 0x2000 0")
            << QStringList{"Empty", "xRAM", "VARIABLES", "EXTERN", "00002000h", "00002000h", "0"};
        // 0xFFFFF000 + 0x2000 is 0x100001000; the low 32 bits give 00001000h, below the start
        // address. The size still shows the full 8192.
        QTest::newRow("end past 32 bits wraps")
            << QByteArray("Top \"\" SERAM REGISTER INTERN 0xFFFFF000 0x2000")
            << QStringList{"Top", "REGISTER", "SERAM", "INTERN", "fffff000h", "00001000h", "8192"};
        // The size is written in decimal here: 0xABCDEF + 16 = 0xABCDFF, padded to eight digits.
        QTest::newRow("remaining codes") << QByteArray("E \"\" CODE EEPROM EXTERN 0xABCDEF 16")
                                         << QStringList{"E", "EEPROM", "CODE", "EXTERN", "00abcdefh", "00abcdffh", "16"};
    }

    void memSegmentPage()
    {
        QFETCH(QByteArray, block);
        QFETCH(QStringList, values);
        A2lTestReader reader;
        QCOMPARE(reader.readText(A2lTestReader::inModule("/begin MOD_PAR \"\"\n/begin MEMORY_SEGMENT " + block
                                                         + " -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n/end MOD_PAR\n")),
                 0);
        // This check must come before first(), which needs a non-empty list.
        QCOMPARE(reader.parser.memorySegments().size(), 1);
        const QSharedPointer<A2lMemSegment> segment = reader.parser.memorySegments().first();
        KyXCPMemSegmentPageWidget page;
        page.setMemorySegment(segment);
        QCOMPARE(page.memorySegment(), segment);
        QStringList shown;
        // Section 1 is the value between the two bars; labels and wrap flags are already checked
        // by placeholders().
        for (const QString& row : formRows(&page))
            shown << row.section('|', 1, 1);
        QCOMPARE(shown, values);
    }

    // Clicking or moving onto a measurement, characteristic or memory segment
    // shows its page (each made once); groups, the file node and array
    // elements leave the page shown.
    void explorerSwitchesPages()
    {
        A2lTestReader reader;
        QCOMPARE(reader.readText(A2lTestReader::inModule(
                     "/begin MEASUREMENT EngineRpm \"engine speed\" UWORD NO_COMPU_METHOD 1 0 0 8000 /end MEASUREMENT\n"
                     "/begin MEASUREMENT VehicleSpeed \"wheel speeds\" UWORD NO_COMPU_METHOD 1 0 0 300 ARRAY_SIZE 4"
                     " /end MEASUREMENT\n"
                     "/begin CHARACTERISTIC RevLimit \"max rpm limit\" VALUE 0x1000 RL 0 NO_COMPU_METHOD 0 9000"
                     " /end CHARACTERISTIC\n"
                     "/begin CHARACTERISTIC IdleSpeed \"\" CURVE 0x1010 RL 0 NO_COMPU_METHOD 0 9000\n"
                     "/begin AXIS_DESCR FIX_AXIS NO_INPUT_QUANTITY NO_COMPU_METHOD 3 0 300 FIX_AXIS_PAR_DIST 0 1 3"
                     " /end AXIS_DESCR /end CHARACTERISTIC\n"
                     "/begin RECORD_LAYOUT RL FNC_VALUES 1 UWORD COLUMN_DIR DIRECT /end RECORD_LAYOUT\n"
                     "/begin MOD_PAR \"\"\n/begin MEMORY_SEGMENT Seg \"\" DATA FLASH INTERN 0x1000 0x100"
                     " -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n/end MOD_PAR\n")),
                 0);
        // The selection refers to the reader's parser and the dialog to the selection, so this
        // order of declaration destroys the users first.
        KyXCPTestSelection selection(&reader.parser);
        KyXCPA2LExplorer dialog(&selection, nullptr);
        dialog.show();
        // The clicks below are aimed at item rectangles, so the window has to be up and laid out
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* tree = dialog.findChild<KyXCPA2LTreeWidget*>("a2lTreeWidget");
        auto* stack = dialog.findChild<QStackedWidget*>("a2lObjectArea");
        QVERIFY(tree && stack);
        KyXCPA2lTreeModel* model = tree->treeModel();
        const QModelIndex file = model->fileIndex();
        const QModelIndex engineRpm = model->index(0, 0, model->measurementsIndex());
        const QModelIndex speed = model->index(1, 0, model->measurementsIndex());
        // Looking characteristics up by name keeps the test independent of their row order in the
        // group. An unknown name gives an invalid index.
        const auto characteristic = [model](const QString& name) {
            const QModelIndex group = model->characteristicsIndex();
            for (int row = 0; row < model->rowCount(group); ++row) {
                if (model->index(row, 0, group).data().toString() == name)
                    return model->index(row, 0, group);
            }
            return QModelIndex();
        };
        const QModelIndex revLimit = characteristic("RevLimit");
        const QModelIndex idleSpeed = characteristic("IdleSpeed");
        const QModelIndex memory = model->index(3, 0, file);
        const QModelIndex seg = model->index(0, 0, memory);
        const QModelIndex protocolGroup = model->index(0, 0, file);
        // Pages are made on demand: before the first click the stack is empty.
        QCOMPARE(stack->count(), 0);

        // The row is scrolled into view first because an item outside the visible tree has no
        // usable rectangle to click. QCOMPARE returns from the enclosing function on failure, so
        // this lambda must return void, and a failure in it ends the lambda, not the test.
        const auto click = [tree](const QModelIndex& index) {
            tree->scrollTo(index);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(index).center());
            QCOMPARE(tree->currentIndex(), index);
        };
        // The page kinds name their title label alike, so one lookup serves them all. With no page
        // or no such label the result is an empty string, which matches none of the expected
        // names.
        const auto shownName = [stack] {
            auto* label = stack->currentWidget() ? stack->currentWidget()->findChild<QLabel*>("nameLabel") : nullptr;
            return label ? label->text() : QString();
        };

        click(engineRpm);
        // This pointer is kept so that later comparisons can tell a reused page from a newly made
        // one of the same class.
        auto* measurementPage = qobject_cast<KyXCPMeasurementPageWidget*>(stack->currentWidget());
        QVERIFY(measurementPage);
        QCOMPARE(shownName(), QStringLiteral("EngineRpm"));
        // Element 2 belongs to VehicleSpeed, yet clicking it must leave EngineRpm on the page: an
        // element does not stand in for its measurement.
        for (const QModelIndex& keeps : {model->measurementsIndex(), model->index(2, 0, speed), file}) {
            click(keeps);
            QCOMPARE(stack->currentWidget(), static_cast<QWidget*>(measurementPage));
            QCOMPARE(shownName(), QStringLiteral("EngineRpm"));
        }

        click(revLimit);
        auto* characteristicPage = qobject_cast<KyXCPCharacteristicPageWidget*>(stack->currentWidget());
        QVERIFY(characteristicPage);
        // A characteristic's title carries its type in brackets, unlike the plain name of a
        // measurement or segment.
        QCOMPARE(shownName(), QStringLiteral("RevLimit (VALUE)"));
        // Groups are tried again with the characteristic page in front, since leaving the page
        // alone must not depend on which kind is shown.
        click(memory);
        QCOMPARE(shownName(), QStringLiteral("RevLimit (VALUE)"));
        click(protocolGroup);
        QCOMPARE(shownName(), QStringLiteral("RevLimit (VALUE)"));

        click(seg);
        QVERIFY(qobject_cast<KyXCPMemSegmentPageWidget*>(stack->currentWidget()));
        QCOMPARE(shownName(), QStringLiteral("Seg"));

        // A curve given to the hidden characteristic page: once shown, its
        // form takes the upper half and the chart the lower half.
        click(idleSpeed);
        // The same page object returns although the segment page was in front meanwhile, now
        // filled with the curve.
        QCOMPARE(stack->currentWidget(), static_cast<QWidget*>(characteristicPage));
        QCOMPARE(shownName(), QStringLiteral("IdleSpeed (CURVE)"));
        // Pending layout events have to run before the heights are read.
        QCoreApplication::processEvents();
        const int half = characteristicPage->height() / 2;
        // The lower limit keeps the two comparisons below from passing on a page that was never
        // given a real size.
        QVERIFY(half > 50);
        QCOMPARE(characteristicPage->formPart()->height(), half);
        // The chart starts on the first pixel row under the form: a height of 401 gives half =
        // 200, with the form on rows 0 to 199 and the chart from 200.
        QCOMPARE(characteristicPage->findChild<QWidget*>("chartView")->geometry().top(), half);

        // Keys: down from EngineRpm to VehicleSpeed, then onto its element 0.
        click(engineRpm);
        QCOMPARE(stack->currentWidget(), static_cast<QWidget*>(measurementPage));
        QTest::keyClick(tree, Qt::Key_Down);
        QCOMPARE(tree->currentIndex(), speed);
        QCOMPARE(shownName(), QStringLiteral("VehicleSpeed"));
        // This step reaches element 0 only if VehicleSpeed is expanded; otherwise Down would move
        // on to the next node at its level. The earlier click on its element 2 already needed it
        // open.
        QTest::keyClick(tree, Qt::Key_Down);
        QCOMPARE(tree->currentIndex(), model->index(0, 0, speed));
        // The name stays because an element changes nothing, and the last object shown was
        // VehicleSpeed itself.
        QCOMPARE(shownName(), QStringLiteral("VehicleSpeed"));
        QCOMPARE(stack->currentWidget(), static_cast<QWidget*>(measurementPage));
        // One page of each kind, owned by the stack.
        QCOMPARE(stack->count(), 3);
        // Having the stack as parent means that the pages are destroyed along with it.
        for (int i = 0; i < stack->count(); ++i)
            QCOMPARE(stack->widget(i)->parentWidget(), static_cast<QWidget*>(stack));
    }
};

// The generated main creates the application object that the widgets and their event handling
// need.
QTEST_MAIN(TestKyXCPObjectPages)
#include "tst_kyxcpobjectpages.moc"
