// The "Channel" column's delegate: event names of selected elements, which
// nodes get an event editor, and what choosing an event changes.
#include <QtTest/QtTest>

#include "kyxcpa2ltreefixture.h"
#include "kyxcpcheckboxdelegate.h"
#include "kyxcpdaqitem.h"
#include "kyxcpeventchanneldelegate.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QTreeView>

namespace {

// Call this after read() has succeeded: the list comes from the parsed description, and the tests
// below fill the delegate from it.
QList<A2lXCP::DaqEvent> events(const KyXCPA2lTreeFixture& f)
{
    return f.reader.parser.getXCP().getDAQEventList();
}

} // namespace

class TestKyXCPEventChannelDelegate : public QObject
{
    Q_OBJECT

private slots:
    void eventName_data()
    {
        QTest::addColumn<int>("channel"); // of EngineRpm's item; -1: not selected
        QTest::addColumn<bool>("withEvents");
        QTest::addColumn<QString>("name");
        // Channel -1 skips the selection step below, so the name has to come from the list's first
        // entry.
        QTest::newRow("not selected: the first event") << -1 << true << "e0";
        QTest::newRow("on channel 2") << 2 << true << "e2";
        // The list holds e0, e1 and e2, so channel 7 matches nothing and the name falls back to e0
        // instead of staying empty.
        QTest::newRow("no event on the channel: the first") << 7 << true << "e0";
        QTest::newRow("no events") << 2 << false << "";
    }
    void eventName()
    {
        QFETCH(int, channel);
        QFETCH(bool, withEvents);
        QFETCH(QString, name);
        KyXCPA2lTreeFixture f;
        QVERIFY(f.read());
        if (channel >= 0) {
            f.select("EngineRpm", 0, 0);
            // The item's own event name is set to "x", which no row expects. A result of "e2"
            // therefore shows that the delegate looked channel 2 up in its list and did not take
            // the name stored in the item.
            f.selection.getDaqItem("EngineRpm_0")->setEvent(channel, QStringLiteral("x"));
        }
        KyXCPEventChannelDelegate delegate;
        if (withEvents)
            delegate.setEventList(events(f));
        QCOMPARE(delegate.eventNameFor(f.node("EngineRpm", 2)), name);
    }

    // Editors exist for selected elements only; choosing an entry on a
    // measurement sets the event of each of its selected elements at once.
    void editor()
    {
        KyXCPA2lTreeFixture f;
        QVERIFY(f.read());
        KyXCPEventChannelDelegate delegate;
        delegate.setEventList(events(f));
        QWidget parent;
        const QStyleOptionViewItem option;
        // Nothing is selected yet, so an array, a plain measurement and a characteristic are all
        // refused an editor, and the size hint is invalid too.
        QVERIFY(!delegate.createEditor(&parent, option, f.node("VehicleSpeed", 2)));
        QVERIFY(!delegate.createEditor(&parent, option, f.node("EngineRpm", 2)));
        QVERIFY(!delegate.createEditor(&parent, option, f.node("RevLimit", 2)));
        QVERIFY(!delegate.sizeHint(option, f.node("EngineRpm", 2)).isValid());

        // Elements 1 and 3 are put on different channels, which gives the parent node no common
        // event to show.
        f.select("VehicleSpeed", 1, 1);
        f.select("VehicleSpeed", 3, 2);
        const QModelIndex speed = f.node("VehicleSpeed", 2);
        auto* box = qobject_cast<QComboBox*>(delegate.createEditor(&parent, option, speed));
        QVERIFY(box);
        QCOMPARE(box->count(), 3);
        QCOMPARE(box->itemText(2), QStringLiteral("e2"));
        // The elements differ: the box stays as created.
        delegate.setEditorData(box, speed);
        QCOMPARE(box->currentIndex(), 0);

        // The spy starts after setEditorData, so it counts just the signals caused by the choice
        // below.
        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        // Changing the index is enough here: setModelData is not called for this box, yet both
        // elements must move to channel 2.
        box->setCurrentIndex(2);
        QCOMPARE(f.selection.getDaqItem("VehicleSpeed_1")->getEventChannel(), 2);
        QCOMPARE(f.selection.getDaqItem("VehicleSpeed_1")->getEventName(), QStringLiteral("e2"));
        QCOMPARE(f.selection.getDaqItem("VehicleSpeed_3")->getEventChannel(), 2);
        // Choosing an event must not select further elements, and the two changes are announced by
        // a single dataChanged.
        QVERIFY(!f.selection.getDaqItem("VehicleSpeed_0"));
        QCOMPARE(changed.count(), 1);
        // The model's column 2 holds the channel number; the event name comes from the delegate.
        QCOMPARE(f.node("VehicleSpeed[3]", 2).data(), QVariant(2));
        QVERIFY(delegate.sizeHint(option, f.node("VehicleSpeed[3]", 2)).isValid());

        // An element's editor shows its event; the model data sets it too.
        const QModelIndex element = f.node("VehicleSpeed[1]", 2);
        auto* elementBox = qobject_cast<QComboBox*>(delegate.createEditor(&parent, option, element));
        QVERIFY(elementBox);
        delegate.setEditorData(elementBox, element);
        QCOMPARE(elementBox->currentText(), QStringLiteral("e2"));
        // With the box's signals blocked, setModelData alone can carry the change to e1.
        // Unblocked, the index change could set the event first and hide a setModelData that does
        // nothing.
        const QSignalBlocker block(elementBox);
        elementBox->setCurrentIndex(1);
        delegate.setModelData(elementBox, &f.model, element);
        QCOMPARE(f.selection.getDaqItem("VehicleSpeed_1")->getEventName(), QStringLiteral("e1"));
        // Editing one element leaves its sibling alone, unlike the choice on the parent node
        // above.
        QCOMPARE(f.selection.getDaqItem("VehicleSpeed_3")->getEventName(), QStringLiteral("e2"));
    }

    // Both delegates paint every node of a tree view, selected or not,
    // whatever the selection of the elements (mixed events included).
    void paintInView()
    {
        KyXCPA2lTreeFixture f;
        QVERIFY(f.read());
        f.select("EngineRpm", 0, 1);
        f.select("VehicleSpeed", 0, 1);
        f.select("VehicleSpeed", 2, 2);
        f.selection.addCharacteristic(f.reader.parser.findCharacteristic("RevLimit"), quint64(-1));
        // The view does not take ownership of delegates or model, so they are declared before it
        // and outlive it.
        KyXCPCheckBoxDelegate checkBoxes;
        KyXCPEventChannelDelegate channels;
        channels.setEventList(events(f));
        QTreeView view;
        view.setModel(&f.model);
        view.setItemDelegateForColumn(1, &checkBoxes);
        view.setItemDelegateForColumn(2, &channels);
        view.resize(400, 600);
        view.expandAll();
        view.selectAll();
        QVERIFY(!view.grab().isNull());
        // A second grab makes both delegates paint the tree again with the filter in force.
        f.model.setSearchFilter(QStringLiteral("speed"));
        view.expandAll();
        QVERIFY(!view.grab().isNull());
    }
};

QTEST_MAIN(TestKyXCPEventChannelDelegate)
#include "tst_kyxcpeventchanneldelegate.moc"
