// The A2L explorer's tree model: node layout and texts, the search and
// selected-only filters, the selection columns and calls, and a filter over
// a large description, checked by QAbstractItemModelTester throughout.
#include <QtTest/QtTest>

#include "a2lmemsegment.h"
#include "a2ltestreader.h"
#include "kyxcpa2ltreemodel.h"
#include "kyxcpdaqitem.h"
#include "kyxcptestselection.h"

#include <QtTest/QAbstractItemModelTester>

namespace {

using Model = KyXCPA2lTreeModel;

// Measurements EngineRpm (scalar), VehicleSpeed (4 elements), Lambda (array
// size 1) and Torque; characteristics RevLimit ("max rpm limit") and
// IdleTarget; memory segments RPM_Tables, Calibration and ram_rpm.
const QByteArray engineBody =
    "/begin MOD_PAR \"\"\n"
    "/begin MEMORY_SEGMENT RPM_Tables \"\" DATA FLASH INTERN 0x1000 0x100 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n"
    "/begin MEMORY_SEGMENT Calibration \"\" DATA FLASH INTERN 0x2000 0x100 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n"
    "/begin MEMORY_SEGMENT ram_rpm \"\" VARIABLES RAM INTERN 0x3000 0x100 -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n"
    "/end MOD_PAR\n"
    "/begin MEASUREMENT EngineRpm \"engine speed\" UWORD NO_COMPU_METHOD 1 0 0 8000 /end MEASUREMENT\n"
    "/begin MEASUREMENT VehicleSpeed \"wheel speeds\" UWORD NO_COMPU_METHOD 1 0 0 300 ARRAY_SIZE 4"
    " /end MEASUREMENT\n"
    "/begin MEASUREMENT Lambda \"oxygen ratio\" UWORD NO_COMPU_METHOD 1 0 0 2 ARRAY_SIZE 1 /end MEASUREMENT\n"
    "/begin MEASUREMENT Torque \"crank torque at rpm\" SWORD NO_COMPU_METHOD 1 0 -500 500 /end MEASUREMENT\n"
    "/begin CHARACTERISTIC RevLimit \"max rpm limit\" VALUE 0x1000 RL 0 NO_COMPU_METHOD 0 9000"
    " /end CHARACTERISTIC\n"
    "/begin CHARACTERISTIC IdleTarget \"idle speed target\" VALUE 0x1004 RL 0 NO_COMPU_METHOD 0 2000"
    " /end CHARACTERISTIC\n"
    "/begin RECORD_LAYOUT RL FNC_VALUES 1 UWORD COLUMN_DIR DIRECT /end RECORD_LAYOUT\n";

// Column 0 texts of the rows under a node.
QStringList childTexts(const QAbstractItemModel& model, const QModelIndex& parent)
{
    // A node without rows gives an empty list, so the tests can compare hidden or childless nodes
    // directly with QStringList().
    QStringList texts;
    for (int row = 0; row < model.rowCount(parent); ++row)
        texts << model.index(row, 0, parent).data().toString();
    return texts;
}

// Rows under the file node are fixed: 0 Network, 1 Measurements, 2 Characteristics, 3 Memory.
// skeleton() checks this order, and the other tests rely on the numbers.
QModelIndex group(const Model& model, int row)
{
    return model.index(row, 0, model.index(0, 0));
}

// The row of a measurement by name under "Measurements", column as given.
QModelIndex measurementRow(const Model& model, const QString& name, int column = 0)
{
    const QModelIndex measurements = group(model, 1);
    // The search sees just the rows the current filters leave, always comparing the text of column
    // 0 even when another column is asked for.
    for (int row = 0; row < model.rowCount(measurements); ++row) {
        if (model.index(row, 0, measurements).data().toString() == name)
            return model.index(row, column, measurements);
    }
    // A hidden or unknown name gives an invalid index, whose data is invalid too, so a mistyped
    // name shows up in the caller's comparisons.
    return QModelIndex();
}

// Member order matters: selection points into reader, model is given selection, and tester watches
// model. Destruction runs in reverse, so each one goes before what it refers to.
struct Fixture
{
    A2lTestReader reader;
    KyXCPTestSelection selection{&reader.parser};
    Model model;
    // Watches the model's signals for the fixture's whole life and reports a broken model rule as
    // a failure of the running test.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};

    // Parses the body and attaches the selection only when the parser returns 0. Callers wrap it
    // in QVERIFY, since after a failure the model still has no source and its lists are empty.
    bool read(const QByteArray& body)
    {
        if (reader.readText(A2lTestReader::inModule(body)) != 0)
            return false;
        model.setSource(&selection);
        return true;
    }
};

} // namespace

// Each test function builds its own Fixture, once per data row where there is a _data function, so
// no selection or filter carries over from one case to the next.
class TestKyXCPA2lTreeModel : public QObject
{
    Q_OBJECT

private slots:
    // The fixed nodes with their kinds, texts, icons and parents; an empty
    // description and a missing source both leave the three lists empty.
    void skeleton_data()
    {
        QTest::addColumn<bool>("withSource");
        QTest::newRow("empty description") << true;
        QTest::newRow("no source") << false;
    }
    void skeleton()
    {
        QFETCH(bool, withSource);
        Fixture f;
        // The description is read in both cases, so the data rows differ only in whether the model
        // is given the selection.
        QCOMPARE(f.reader.readText(A2lTestReader::inModule("")), 0);
        if (withSource)
            f.model.setSource(&f.selection);

        QCOMPARE(f.model.rowCount(), 1);
        QCOMPARE(f.model.columnCount(), 3);
        const QModelIndex file = f.model.index(0, 0);
        QCOMPARE(Model::kindOf(file), Model::KindFile);
        QCOMPARE(file, f.model.fileIndex());
        // The file's name reaches the model through its source: without one the text is empty,
        // although the reader has parsed the same description.
        QCOMPARE(file.data().toString(), withSource ? QStringLiteral("test.a2l") : QString());
        QCOMPARE(childTexts(f.model, file),
                 (QStringList{"Network", "Measurements", "Characteristics", "Memory"}));
        QCOMPARE(group(f.model, 1), f.model.measurementsIndex());
        QCOMPARE(group(f.model, 2), f.model.characteristicsIndex());
        // Starts at row 1 because Network at row 0 keeps its two fixed children, Protocol and
        // Event, even with no source.
        for (int row = 1; row < 4; ++row)
            QCOMPARE(f.model.rowCount(group(f.model, row)), 0);
        const QModelIndex network = group(f.model, 0);
        QCOMPARE(childTexts(f.model, network), (QStringList{"Protocol", "Event"}));
        QCOMPARE(Model::kindOf(f.model.index(1, 0, network)), Model::KindEventList);
        QCOMPARE(f.model.index(1, 0, network).parent(), network);

        // Icons of this library in column 0 only; labels in column 0 only.
        QVERIFY(!file.data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(!f.model.index(0, 0, network).data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(!f.model.index(0, 1).data(Qt::DecorationRole).isValid());
        // This is column 1 of the Network row; the check before it takes column 1 of the file row.
        QVERIFY(!f.model.index(0, 1, file).data().isValid());
        QCOMPARE(f.model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(f.model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("*"));
        QCOMPARE(f.model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Channel"));
        QVERIFY(!f.model.headerData(0, Qt::Vertical).isValid());
    }

    // Which objects each filter shows, in the parser's order.
    void filters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("selectedOnly");
        QTest::addColumn<QStringList>("measurements");
        QTest::addColumn<QStringList>("characteristics");
        QTest::addColumn<QStringList>("segments");
        // Segments come sorted by name with capitals before small letters, so ram_rpm is last, and
        // Calibration precedes RPM_Tables although engineBody declares them the other way round.
        const QStringList allSegments{"Calibration", "RPM_Tables", "ram_rpm"};
        QTest::newRow("no filter") << QString() << false
                                   << QStringList{"EngineRpm", "Lambda", "Torque", "VehicleSpeed"}
                                   << QStringList{"IdleTarget", "RevLimit"} << allSegments;
        // EngineRpm matches by name, Torque through "crank torque at rpm" and RevLimit through
        // "max rpm limit". Calibration has an empty long identifier and no match in its name.
        QTest::newRow("rpm in names and long identifiers, any case")
            << QStringLiteral("RPM") << false << QStringList{"EngineRpm", "Torque"} << QStringList{"RevLimit"}
            << QStringList{"RPM_Tables", "ram_rpm"};
        // EngineRpm is found through "engine speed" and IdleTarget through "idle speed target"; no
        // segment contains the text.
        QTest::newRow("long identifier only") << QStringLiteral("speed") << false
                                              << QStringList{"EngineRpm", "VehicleSpeed"}
                                              << QStringList{"IdleTarget"} << QStringList();
        QTest::newRow("nothing matches") << QStringLiteral("xyz") << false << QStringList() << QStringList()
                                         << QStringList();
        // Selected: VehicleSpeed element 3 and EngineRpm, characteristic IdleTarget.
        QTest::newRow("selected only, no text") << QString() << true << QStringList{"EngineRpm", "VehicleSpeed"}
                                                << QStringList{"IdleTarget"} << allSegments;
        // An object must pass both filters: Torque matches the text but is not selected,
        // VehicleSpeed is selected but does not match. Segments follow the text alone, as the
        // selected-only switch does not touch them.
        QTest::newRow("selected only and text") << QStringLiteral("rpm") << true << QStringList{"EngineRpm"}
                                                << QStringList() << QStringList{"RPM_Tables", "ram_rpm"};
    }
    void filters()
    {
        QFETCH(QString, filter);
        QFETCH(bool, selectedOnly);
        QFETCH(QStringList, measurements);
        QFETCH(QStringList, characteristics);
        QFETCH(QStringList, segments);
        Fixture f;
        QVERIFY(f.read(engineBody));
        // Only element 3 is selected, which shows that one selected element is enough to keep the
        // whole measurement row in the selected-only view.
        f.selection.addMeasurment(f.reader.parser.findMeasurement("VehicleSpeed"), 3, 0, quint64(-1));
        f.selection.addMeasurment(f.reader.parser.findMeasurement("EngineRpm"), 0, 0, quint64(-1));
        f.selection.addCharacteristic(f.reader.parser.findCharacteristic("IdleTarget"), quint64(-1));
        // A key is the measurement's name and element index joined by an underscore. The keys come
        // back sorted, not in the order of the calls above.
        QCOMPARE(f.selection.daqItemKeys(), (QStringList{"EngineRpm_0", "VehicleSpeed_3"}));

        // Created after read(), so the reset caused by setSource() is not counted.
        QSignalSpy resets(&f.model, &QAbstractItemModel::modelReset);
        f.model.setSearchFilter(filter);
        f.model.setShowOnlySelected(selectedOnly);
        // Setting the text rebuilds the model each time, even in the data rows that pass an empty
        // string. The switch adds a second reset only when it goes from its initial false to true.
        QCOMPARE(resets.count(), selectedOnly ? 2 : 1);
        QCOMPARE(childTexts(f.model, group(f.model, 1)), measurements);
        QCOMPARE(childTexts(f.model, group(f.model, 2)), characteristics);
        QCOMPARE(childTexts(f.model, group(f.model, 3)), segments);
        // Rows must map to segments through the filtered list: with "RPM" row 1 is ram_rpm, while
        // unfiltered row 1 is RPM_Tables.
        for (int row = 0; row < segments.size(); ++row)
            QCOMPARE(f.model.memorySegmentAt(f.model.index(row, 0, group(f.model, 3)))->name(), segments.at(row));

        // Switching off again shows everything; an unchanged switch does not rebuild.
        f.model.setShowOnlySelected(selectedOnly);
        QCOMPARE(resets.count(), selectedOnly ? 2 : 1);
        f.model.setSearchFilter(QString());
        f.model.setShowOnlySelected(false);
        QCOMPARE(f.model.rowCount(group(f.model, 1)), 4);
    }

    // Element rows: only for array sizes above 1, labelled and tipped by index.
    void elements()
    {
        Fixture f;
        QVERIFY(f.read(engineBody));
        const QModelIndex speed = measurementRow(f.model, "VehicleSpeed");
        QCOMPARE(Model::kindOf(speed), Model::KindMeasurement);
        QCOMPARE(childTexts(f.model, speed), (QStringList{"value[0]", "value[1]", "value[2]", "value[3]"}));
        // Row number and element index are the same under a measurement, so row 2 is value[2].
        const QModelIndex element = f.model.index(2, 0, speed);
        QCOMPARE(Model::kindOf(element), Model::KindElement);
        QCOMPARE(element.parent(), speed);
        // An element index resolves to the measurement that owns it; elementOf() then tells which
        // element is meant.
        QCOMPARE(f.model.measurementAt(element).name(), QStringLiteral("VehicleSpeed"));
        QCOMPARE(Model::elementOf(element), 2);
        QCOMPARE(element.data(Qt::ToolTipRole).toString(), QStringLiteral("wheel speeds[2]"));
        QCOMPARE(speed.data(Qt::ToolTipRole).toString(), QStringLiteral("wheel speeds"));
        // Lambda declares ARRAY_SIZE 1 and EngineRpm declares none; both count as scalars and get
        // no element rows.
        QCOMPARE(f.model.rowCount(measurementRow(f.model, "Lambda")), 0);
        QCOMPARE(f.model.rowCount(measurementRow(f.model, "EngineRpm")), 0);
        // Children hang under column 0 only, the usual Qt convention for tree models, so the same
        // row in column 1 reports none.
        QCOMPARE(f.model.rowCount(speed.siblingAtColumn(1)), 0);
    }

    // Columns "*" and "Channel" follow the source's selection; the calls
    // repaint the row (and an element's measurement row) without a rebuild.
    void selection()
    {
        Fixture f;
        QVERIFY(f.read(engineBody));
        // Both spies start after the source is set, so they record just what the selection calls
        // emit.
        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&f.model, &QAbstractItemModel::modelReset);
        const QModelIndex speed = measurementRow(f.model, "VehicleSpeed", 1);
        const QModelIndex element2 = f.model.index(2, 1, measurementRow(f.model, "VehicleSpeed"));
        QCOMPARE(speed.data(), QVariant(false));
        // An unselected measurement has no channel at all: the cell is an invalid QVariant, which
        // differs from channel 0.
        QVERIFY(!speed.siblingAtColumn(2).data().isValid());

        f.model.selectMeasurement(element2);
        QCOMPARE(f.selection.daqItemKeys(), QStringList{"VehicleSpeed_2"});
        QCOMPARE(element2.data(), QVariant(true));
        QCOMPARE(element2.siblingAtColumn(2).data(), QVariant(0));
        QVERIFY(f.model.daqItemFor(element2));
        QCOMPARE(f.model.daqItemFor(element2)->getArrayIndex(), 2);
        // The measurement's own cell stands for element 0.
        QCOMPARE(speed.data(), QVariant(false));
        QVERIFY(!f.model.daqItemFor(speed));
        // One call on an element emits two signals: first for the element's row, then for its
        // measurement's row. Each spans columns 1 to 2, leaving the name column alone.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), element2.siblingAtColumn(1));
        QCOMPARE(changed.at(0).at(1).toModelIndex(), element2.siblingAtColumn(2));
        QCOMPARE(changed.at(1).at(0).toModelIndex(), speed);
        QCOMPARE(changed.at(1).at(1).toModelIndex(), speed.siblingAtColumn(2));

        // Selecting through the measurement's own row adds element 0, hence the key VehicleSpeed_0
        // next to the existing VehicleSpeed_2.
        f.model.selectMeasurement(speed);
        QCOMPARE(f.selection.daqItemKeys(), (QStringList{"VehicleSpeed_0", "VehicleSpeed_2"}));
        QCOMPARE(speed.data(), QVariant(true));
        // Removes element 2 only; element 0 stays selected and is needed by the selected-only
        // check further down.
        f.model.deselectMeasurement(element2);
        QCOMPARE(element2.data(), QVariant(false));
        QVERIFY(!element2.siblingAtColumn(2).data().isValid());
        QCOMPARE(f.selection.daqItemKeys(), QStringList{"VehicleSpeed_0"});

        // Characteristics are sorted by name, so IdleTarget takes row 0 and RevLimit row 1; the
        // next line guards this assumption.
        const QModelIndex revLimit = f.model.index(1, 1, group(f.model, 2));
        QCOMPARE(revLimit.siblingAtColumn(0).data().toString(), QStringLiteral("RevLimit"));
        QCOMPARE(revLimit.data(), QVariant(false));
        f.model.selectCharacteristic(revLimit);
        QCOMPARE(revLimit.data(), QVariant(true));
        // A characteristic has no channel, so this cell stays empty even while the characteristic
        // is selected.
        QVERIFY(!revLimit.siblingAtColumn(2).data().isValid());
        f.model.selectCharacteristic(speed); // not a characteristic
        f.model.selectMeasurement(revLimit); // not a measurement
        // Calls with an index of the wrong kind leave the measurement keys as they were.
        QCOMPARE(f.selection.daqItemKeys(), QStringList{"VehicleSpeed_0"});
        f.model.deselectCharacteristic(revLimit);
        QCOMPARE(revLimit.data(), QVariant(false));
        // No reset so far means the indexes taken at the top stayed valid all along. The switch
        // below does reset the model, so rows are looked up afresh from there on.
        QCOMPARE(resets.count(), 0);

        // Selected-only keeps a deselected item until the next rebuild.
        f.model.setShowOnlySelected(true);
        QCOMPARE(childTexts(f.model, group(f.model, 1)), QStringList{"VehicleSpeed"});
        f.model.deselectMeasurement(measurementRow(f.model, "VehicleSpeed", 1));
        QCOMPARE(childTexts(f.model, group(f.model, 1)), QStringList{"VehicleSpeed"});
        // VehicleSpeed does contain "v", so the text alone would keep it. It disappears because
        // this call rebuilds the list and the measurement is no longer selected.
        f.model.setSearchFilter(QStringLiteral("v"));
        QCOMPARE(childTexts(f.model, group(f.model, 1)), QStringList());
    }

    void flags_data()
    {
        // Each name here must be a key of the nodes map in flags(). An unknown one gives an
        // invalid index, which has no flags and fails the enabled check.
        QTest::addColumn<QString>("node");
        QTest::addColumn<QVector<bool>>("editable"); // per column
        QTest::newRow("file") << "file" << QVector<bool>{false, false, false};
        QTest::newRow("group") << "group" << QVector<bool>{false, false, false};
        QTest::newRow("measurement") << "measurement" << QVector<bool>{false, true, true};
        QTest::newRow("element") << "element" << QVector<bool>{false, true, true};
        // Only "*" is editable here, since a characteristic has no channel to set; measurements
        // and elements allow both columns.
        QTest::newRow("characteristic") << "characteristic" << QVector<bool>{false, true, false};
        QTest::newRow("memory segment") << "segment" << QVector<bool>{false, false, false};
    }
    void flags()
    {
        QFETCH(QString, node);
        QFETCH(QVector<bool>, editable);
        Fixture f;
        QVERIFY(f.read(engineBody));
        const QModelIndex speed = measurementRow(f.model, "VehicleSpeed");
        // All indexes are taken from one unfiltered state of the model and nothing rebuilds it
        // afterwards, so they stay valid through the loop.
        const QMap<QString, QModelIndex> nodes{
            {"file", f.model.fileIndex()},
            {"group", group(f.model, 0)},
            {"measurement", speed},
            {"element", f.model.index(1, 0, speed)},
            {"characteristic", f.model.index(0, 0, group(f.model, 2))},
            {"segment", f.model.index(0, 0, group(f.model, 3))}};
        const QModelIndex index = nodes.value(node);
        for (int column = 0; column < 3; ++column) {
            const Qt::ItemFlags flags = f.model.flags(index.siblingAtColumn(column));
            QVERIFY(flags & Qt::ItemIsEnabled);
            QVERIFY(flags & Qt::ItemIsSelectable);
            QCOMPARE(bool(flags & Qt::ItemIsEditable), editable.at(column));
        }
        QCOMPARE(f.model.flags(QModelIndex()), Qt::ItemFlags());
    }

    // A description of many objects: the filter shows exactly the matching
    // measurements with their element rows, and their elements' parents
    // point back at the right rows.
    void largeDescription()
    {
        constexpr int Count = 20000;
        QByteArray body = "/begin RECORD_LAYOUT RL FNC_VALUES 1 UWORD COLUMN_DIR DIRECT /end RECORD_LAYOUT\n";
        // Reserves the buffer up front, so that appending 20000 entries does not keep reallocating
        // and copying the text.
        body.reserve(Count * 200);
        for (int i = 0; i < Count; ++i) {
            // The name is padded to five digits so that sorting by name equals numeric order,
            // while the long identifier is not: 12 gives M_00012 and "measurement 12".
            body += QStringLiteral("/begin MEASUREMENT M_%1 \"measurement %2\" UWORD NO_COMPU_METHOD 1 0 0 1")
                        .arg(i, 5, 10, QLatin1Char('0'))
                        .arg(i)
                        .toLatin1();
            // Every tenth measurement is an array. The size is at least 2, so it always gets
            // element rows: 1200 has 2, 1210 has 6 and 1220 has 4.
            if (i % 10 == 0)
                body += " ARRAY_SIZE " + QByteArray::number(2 + i % 6);
            body += " /end MEASUREMENT\n";
            // Every fourth number also gets a characteristic, 5000 in all. A single arg() fills
            // both %1 markers, so name and long identifier carry the same padded number.
            if (i % 4 == 0)
                body += QStringLiteral("/begin CHARACTERISTIC C_%1 \"value %1\" VALUE 0 RL 0 NO_COMPU_METHOD 0 1"
                                       " /end CHARACTERISTIC\n")
                            .arg(i, 5, 10, QLatin1Char('0'))
                            .toLatin1();
        }
        Fixture f;
        QVERIFY(f.read(body));
        QCOMPARE(f.model.rowCount(group(f.model, 1)), Count);

        // "m_012" matches the names M_01200..M_01299; "measurement 12" the
        // long identifiers of 12, 120..129 and 1200..1299 too.
        f.model.setSearchFilter(QStringLiteral("m_012"));
        QStringList expected;
        for (int i = 1200; i < 1300; ++i)
            expected << QStringLiteral("M_%1").arg(i, 5, 10, QLatin1Char('0'));
        // Used again after later filter changes, so it relies on the Measurements node keeping its
        // place when the rows below it are rebuilt.
        const QModelIndex measurements = group(f.model, 1);
        QCOMPARE(childTexts(f.model, measurements), expected);
        for (int row = 0; row < expected.size(); ++row) {
            const QModelIndex m = f.model.index(row, 0, measurements);
            const int i = 1200 + row;
            QCOMPARE(f.model.rowCount(m), i % 10 == 0 ? 2 + i % 6 : 0);
            if (f.model.rowCount(m)) {
                // Takes the last element in column 2 on purpose: its parent must still be the
                // measurement's index in column 0, at the filtered row and not at the row it has
                // in the full list.
                const QModelIndex last = f.model.index(f.model.rowCount(m) - 1, 2, m);
                QCOMPARE(last.parent(), m);
                QCOMPARE(f.model.measurementAt(last).name(), expected.at(row));
            }
        }
        QCOMPARE(f.model.rowCount(group(f.model, 2)), 0);

        f.model.setSearchFilter(QStringLiteral("MEASUREMENT 12"));
        // The four terms are 12, 120 to 129, 1200 to 1299 and 12000 to 12999, together 1111.
        // Capitals in the filter show that long identifiers are matched regardless of case.
        QCOMPARE(f.model.rowCount(measurements), 1 + 10 + 100 + 1000);
        // Matches C_19990 to C_19999, of which only the multiples of four exist: 19992 and 19996.
        // C_01999 would not match, because the padding puts a 0 after the underscore.
        f.model.setSearchFilter(QStringLiteral("c_1999"));
        QCOMPARE(childTexts(f.model, group(f.model, 2)), (QStringList{"C_19992", "C_19996"}));
    }
};

// Supplies main() with an application object, which the icons checked in skeleton() need, and runs
// the private slots, calling each _data function before its test.
QTEST_MAIN(TestKyXCPA2lTreeModel)
#include "tst_kyxcpa2ltreemodel.moc"
